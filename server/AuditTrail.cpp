#include "server/AuditTrail.h"

#include "server/ChainHash.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace kxserver {

namespace {

const char *tableOf(Database::Chain chain)
{
    return chain == Database::Chain::Audit ? "audit_log" : "security_log";
}

const char *chainName(Database::Chain chain)
{
    return chain == Database::Chain::Audit ? "audit" : "security";
}

// The columns each chain hashes, in the order they are hashed; prev_hash and hash follow.
const char *hashedColumns(Database::Chain chain)
{
    return chain == Database::Chain::Audit
               ? "seq, at, user_login, user_name, request, action, book_id, record_id, code, "
                 "changes, client, ref_id"
               : "seq, at, actor, action, subject, detail, client";
}

int hashedColumnCount(Database::Chain chain)
{
    return chain == Database::Chain::Audit ? 12 : 7;
}

// Whether a text goes into JSON as its UTF-8 alone: no mark, control character or surrogate
// (a pair or a lone one) to write another way. Most texts are such.
bool isPlainJsonText(QStringView text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || c == '"' || c == '\\' || QChar::isSurrogate(c))
            return false;
    }
    return true;
}

// Text as a JSON string, written as Qt's compact JSON writes it, so that the rows written
// before and after read and export alike: the two marks and the control characters
// escaped (\u00xx in small letters), a lone surrogate as \uxxxx, everything else as UTF-8.
void appendJsonString(QByteArray &out, QStringView text)
{
    if (isPlainJsonText(text)) {
        // The same bytes as the loop below writes, by the converter's wide steps.
        out.append('"');
        appendUtf8(out, text);
        out.append('"');
        return;
    }
    static const char hex[] = "0123456789abcdef";
    const auto escaped = [&out](unsigned code) {
        out.append("\\u");
        out.append(hex[(code >> 12) & 15]);
        out.append(hex[(code >> 8) & 15]);
        out.append(hex[(code >> 4) & 15]);
        out.append(hex[code & 15]);
    };
    out.append('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                if (c < 0x20)
                    escaped(c);
                else
                    out.append(char(c));
            }
        } else if (c < 0x800) {
            out.append(char(0xc0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3f)));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, text[++i].unicode());
            out.append(char(0xf0 | (u >> 18)));
            out.append(char(0x80 | ((u >> 12) & 0x3f)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (QChar::isSurrogate(c)) {
            escaped(c);
        } else {
            out.append(char(0xe0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        }
    }
    out.append('"');
}

// One field of a record in the trail: a text, an integer (kept as its decimal text) or Null.
struct FieldValue
{
    enum class Kind { Null, Text, Integer } kind = Kind::Null;
    QStringView text;
    qint64 integer = 0;
};

void appendJsonValue(QByteArray &out, const FieldValue &v)
{
    switch (v.kind) {
    case FieldValue::Kind::Null:
        out.append("null");
        return;
    case FieldValue::Kind::Text:
        appendJsonString(out, v.text);
        return;
    case FieldValue::Kind::Integer:
        out.append('"');
        out.append(QByteArray::number(v.integer));
        out.append('"');
        return;
    }
}

// The record's fields in its order, as the trail names and keeps them.
constexpr int FieldCount = 6;
constexpr std::array<const char *, FieldCount> fieldNames = {"l_ztbh",  "vc_qsdm",  "vc_qsmc",
                                                             "vc_xwhy", "vc_bfjzh", "l_qshylx"};

std::array<FieldValue, FieldCount> fieldsOf(const BrokerValues *v)
{
    std::array<FieldValue, FieldCount> out{};
    if (!v)
        return out;
    const auto text = [](const QString &s) {
        return FieldValue{FieldValue::Kind::Text, QStringView(s), 0};
    };
    out[0] = {FieldValue::Kind::Integer, {}, v->bookId};
    out[1] = text(v->code);
    out[2] = text(v->name);
    out[3] = text(v->seat);
    out[4] = text(v->reserve);
    if (v->memberType)
        out[5] = {FieldValue::Kind::Integer, {}, *v->memberType};
    return out;
}

void appendChangesJson(QByteArray &out, const BrokerValues *before, const BrokerValues *after)
{
    const std::array<FieldValue, FieldCount> was = fieldsOf(before);
    const std::array<FieldValue, FieldCount> is = fieldsOf(after);
    out.append('[');
    for (int f = 0; f < FieldCount; ++f) {
        if (f)
            out.append(',');
        out.append("[\"");
        out.append(fieldNames[size_t(f)]);
        out.append("\",");
        appendJsonValue(out, was[size_t(f)]);
        out.append(',');
        appendJsonValue(out, is[size_t(f)]);
        out.append(']');
    }
    out.append(']');
}

// The head of a chain as an append finds it, read with the database's clock in one go.
struct ChainHead
{
    QByteArray at; // UTF-8
    qint64 seq = 0;
    QByteArray hash;
};

// The query readChainHead() runs after the lock, for each engine and chain; built once per
// thread, as prepareCached() finds its statement by the text.
const QByteArray &headSql(Database &db, Database::Chain chain)
{
    thread_local std::array<QByteArray, 4> texts;
    QByteArray &sql = texts[size_t(db.engine() == Database::Engine::Postgres) * 2 +
                            size_t(chain == Database::Chain::Security)];
    if (sql.isEmpty())
        sql = QByteArray("SELECT seq, hash, ") + db.utcTimestampSql() + " FROM " + tableOf(chain) +
              " ORDER BY seq DESC LIMIT 1";
    return sql;
}

// Takes the chain's lock and reads, after it, the seq and hash of its last row (or of the
// anchor an archive left, or the start) and the database's clock: the time of a row is never
// before the row it follows.
bool readChainHead(Database &db, Database::Chain chain, ChainHead &head)
{
    const std::optional<Database::TextRow> last =
        db.lockChainAndQuery(chain, headSql(db, chain), 3);
    if (!last)
        return false;
    if (!last->empty()) {
        head.seq = last->at(0).value_or(QByteArray()).toLongLong();
        head.hash = last->at(1).value_or(QByteArray());
        head.at = last->at(2).value_or(QByteArray());
        return true;
    }
    // No row: the chain is new, or an archive took every row and left its anchor.
    const std::optional<QString> at = db.utcTimestamp();
    const std::optional<ChainStart> start = at ? readAnchor(db, chain) : std::nullopt;
    if (!start)
        return false;
    head.at = at->toUtf8();
    head.seq = start->seq;
    head.hash = start->hash;
    return true;
}

// A batch goes in with as few statements as it can: rows of chunks of these sizes, the
// largest first. A few fixed sizes keep the kept statements few (PostgreSQL prepares each
// text once per connection).
constexpr std::array<int, 4> chunkSizes = {64, 16, 4, 1};
constexpr int AuditColumns = 14;
constexpr const char *auditColumnNames = "seq, at, user_login, user_name, request, action, "
                                         "book_id, record_id, code, changes, client, ref_id, "
                                         "prev_hash, hash";

const QByteArray &auditInsertSql(int chunkIndex)
{
    static const std::array<QByteArray, chunkSizes.size()> sql = [] {
        std::array<QByteArray, chunkSizes.size()> out;
        // ref_id 0 names no record (ids start at 1): binding it as an integer always keeps
        // one statement per size on PostgreSQL, whose prepared statements carry the types.
        const QByteArray row = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, 0), ?, ?)";
        for (size_t i = 0; i < chunkSizes.size(); ++i) {
            QByteArray &s = out[i];
            s = QByteArray("INSERT INTO audit_log (") + auditColumnNames + ") VALUES ";
            for (int r = 0; r < chunkSizes[i]; ++r) {
                if (r)
                    s += ", ";
                s += row;
            }
        }
        return out;
    }();
    return sql[size_t(chunkIndex)];
}

// Larger batches go in by the engine's bulk path (COPY on PostgreSQL). Its start and its end
// are two round trips where kept INSERTs ride with the commit, but the server takes a row of
// COPY for a fraction of what a row of a multi-row INSERT costs it (its parameters bound and
// planned): worth it past one INSERT's rows. On SQLite the bulk path keeps one statement of
// many rows across its batches and binds the texts without copying them again, where the
// INSERTs above bind each text by copy: a tenth less for the trail of 10 000 records.
constexpr size_t BulkRows = size_t(chunkSizes[0]);

// One row appended by PostgreSQL itself: after the chain's lock (sent before it with the
// COMMIT), it reads the head (the last row, or the anchor an archive left, or the start),
// takes the clock and computes the row's hash with sha256() over the same encoding as
// ChainHasher. So the write's COMMIT carries its audit row in one round trip, where reading
// the head first would cost one more. The lengths are of the UTF-8 bytes, whatever the
// database's own encoding. ?1 login, ?2 name, ?3 request, ?4 action, ?5 book, ?6 record,
// ?7 code, ?8 changes, ?9 client, ?10 ref (0 for none), ?11 the hash before the first row.
const QByteArray &serverAppendSql(Database &db)
{
    static const QByteArray sql = [&db] {
        const auto field = [](const char *x) {
            return QByteArray("octet_length(convert_to(") + x + ", 'UTF8')) || ':' || " + x +
                   " || ';'";
        };
        QByteArray encoded = "'kxchain1|' || r.prev || '|'";
        for (const char *x : {"r.seq::text", "r.at", "?1", "?2", "?3", "?4", "?5::text", "?6::text",
                              "?7", "?8", "?9"})
            encoded += " || " + field(x);
        encoded += " || CASE WHEN ?10 = 0 THEN '~;' ELSE " + field("?10::text") + " END";
        return QByteArray("INSERT INTO audit_log (seq, at, user_login, user_name, request, "
                          "action, book_id, record_id, code, changes, client, ref_id, "
                          "prev_hash, hash) "
                          "SELECT r.seq, r.at, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                          "NULLIF(?10, 0), r.prev, encode(sha256(convert_to(") +
               encoded + ", 'UTF8')), 'hex') FROM (SELECT h.seq + 1 AS seq, h.hash AS prev, " +
               db.utcTimestampSql() +
               " AS at FROM (SELECT seq, hash, 1 AS p FROM (SELECT seq, hash FROM audit_log "
               "ORDER BY seq DESC LIMIT 1) l "
               "UNION ALL SELECT seq, hash, 2 FROM audit_anchor WHERE chain = 'audit' "
               "UNION ALL SELECT 0, ?11, 3 ORDER BY p LIMIT 1) h) r";
    }();
    return sql;
}

} // namespace

// What a row holds and hashes besides the chain's head and the actor, made when the batch is
// written (a write that is refused or not audited makes none of it).
struct AuditBatch::Row
{
    QByteArrayView action;
    qint64 bookId = 0;
    qint64 recordId = 0;
    QByteArray code;    // UTF-8
    QByteArray changes; // UTF-8 JSON (changesJson)
    std::optional<qint64> ref;
};

void AuditBatch::fill(const Entry &e, Row &row)
{
    const BrokerValues &record = e.after ? *e.after : *e.before;
    row.action = QByteArrayView(auditActionName(e.action));
    row.bookId = record.bookId;
    row.recordId = record.id;
    row.code.resize(0); // keeps the capacity, from row to row
    appendUtf8(row.code, record.code);
    row.changes.resize(0);
    appendChangesJson(row.changes, e.before ? &*e.before : nullptr, e.after ? &*e.after : nullptr);
    row.ref = e.ref;
}

// The row's hash after `previous`, in the order of the hashed columns.
QByteArray AuditBatch::hashRow(const Head &head, qint64 seq, const QByteArray &previous,
                               const Row &row)
{
    thread_local ChainHasher hasher;
    hasher.start(previous);
    hasher.addInteger(seq);
    hasher.addText(head.at);
    hasher.addText(head.login);
    hasher.addText(head.name);
    hasher.addText(head.request);
    hasher.addText(row.action);
    hasher.addInteger(row.bookId);
    hasher.addInteger(row.recordId);
    hasher.addText(row.code);
    hasher.addText(row.changes);
    hasher.addText(head.client);
    if (row.ref)
        hasher.addInteger(*row.ref);
    else
        hasher.addNull();
    return hasher.finish();
}

void AuditBatch::added(AuditAction action, const BrokerValues &after, std::optional<qint64> ref)
{
    m_entries.push_back({action, std::nullopt, after, ref});
}

void AuditBatch::changed(AuditAction action, const BrokerValues &before, const BrokerValues &after)
{
    m_entries.push_back({action, before, after, std::nullopt});
}

void AuditBatch::deleted(const BrokerValues &before)
{
    m_entries.push_back({AuditAction::Delete, before, std::nullopt, std::nullopt});
}

bool AuditBatch::write(Database &db, const AuditActor &actor)
{
    if (m_entries.empty())
        return true;
    // The writes of one record, most of all: no round trip of their own on PostgreSQL.
    if (m_entries.size() == 1 && db.engine() == Database::Engine::Postgres) {
        Row row;
        fill(m_entries.front(), row);
        const Head head{{},
                        actor.login.toUtf8(),
                        actor.name.toUtf8(),
                        actor.request.toUtf8(),
                        actor.client.toUtf8()};
        if (!appendWithCommit(db, head, row))
            return false;
        m_entries.clear();
        return true;
    }
    ChainHead chain;
    if (!readChainHead(db, Database::Chain::Audit, chain))
        return false;
    const Head head{chain.at, actor.login.toUtf8(), actor.name.toUtf8(), actor.request.toUtf8(),
                    actor.client.toUtf8()};
    const bool bulk = m_entries.size() > BulkRows;
    const bool written = bulk ? copyRows(db, head, chain.seq, chain.hash)
                              : insertRows(db, head, chain.seq, chain.hash);
    if (written)
        m_entries.clear();
    return written;
}

bool AuditBatch::insertRows(Database &db, const Head &head, qint64 seq, QByteArray previous)
{
    std::array<Row, chunkSizes[0]> rows;
    size_t next = 0;
    while (next < m_entries.size()) {
        const size_t left = m_entries.size() - next;
        int chunk = 0;
        while (size_t(chunkSizes[size_t(chunk)]) > left)
            ++chunk;
        const int count = chunkSizes[size_t(chunk)];
        Statement insert = db.prepareCached(auditInsertSql(chunk));
        if (!insert.isValid())
            return false;
        for (int r = 0; r < count; ++r) {
            Row &row = rows[size_t(r)];
            fill(m_entries[next + size_t(r)], row);
            ++seq;
            QByteArray own = hashRow(head, seq, previous, row);
            const int p = r * AuditColumns;
            insert.bindInt(p + 1, seq);
            insert.bindUtf8(p + 2, head.at);
            insert.bindUtf8(p + 3, head.login);
            insert.bindUtf8(p + 4, head.name);
            insert.bindUtf8(p + 5, head.request);
            insert.bindUtf8(p + 6, row.action.toByteArray());
            insert.bindInt(p + 7, row.bookId);
            insert.bindInt(p + 8, row.recordId);
            insert.bindUtf8(p + 9, row.code);
            insert.bindUtf8(p + 10, row.changes);
            insert.bindUtf8(p + 11, head.client);
            insert.bindInt(p + 12, row.ref.value_or(0));
            insert.bindUtf8(p + 13, previous);
            insert.bindUtf8(p + 14, own);
            previous = std::move(own);
        }
        // Sent with the commit where the engine can: one round trip less on every write.
        if (!db.runAtCommit(std::move(insert)))
            return false;
        next += size_t(count);
    }
    return true;
}

bool AuditBatch::appendWithCommit(Database &db, const Head &head, const Row &row)
{
    if (!db.lockChainAtCommit(Database::Chain::Audit))
        return false;
    Statement insert = db.prepareCached(serverAppendSql(db));
    insert.bindUtf8(1, head.login);
    insert.bindUtf8(2, head.name);
    insert.bindUtf8(3, head.request);
    insert.bindUtf8(4, row.action.toByteArray());
    insert.bindInt(5, row.bookId);
    insert.bindInt(6, row.recordId);
    insert.bindUtf8(7, row.code);
    insert.bindUtf8(8, row.changes);
    insert.bindUtf8(9, head.client);
    insert.bindInt(10, row.ref.value_or(0));
    insert.bindUtf8(11, genesisHash());
    return db.runAtCommit(std::move(insert));
}

bool AuditBatch::copyRows(Database &db, const Head &head, qint64 seq, QByteArray previous)
{
    // In seq order, so that the rows land as the chain runs; the chain's lock, held since
    // its head was read, keeps every other writer's rows after these.
    std::unique_ptr<RowAppender> rows = db.appendRows("audit_log", auditColumnNames);
    if (!rows)
        return false;
    Row row;
    for (const Entry &e : m_entries) {
        fill(e, row);
        ++seq;
        QByteArray own = hashRow(head, seq, previous, row);
        rows->addInt(seq);
        rows->addUtf8(head.at);
        rows->addUtf8(head.login);
        rows->addUtf8(head.name);
        rows->addUtf8(head.request);
        rows->addUtf8(row.action);
        rows->addInt(row.bookId);
        rows->addInt(row.recordId);
        rows->addUtf8(row.code);
        rows->addUtf8(row.changes);
        rows->addUtf8(head.client);
        if (row.ref)
            rows->addInt(*row.ref);
        else
            rows->addNull();
        rows->addUtf8(previous);
        rows->addUtf8(own);
        if (!rows->endRow())
            return false;
        previous = std::move(own);
    }
    return rows->finish();
}

QByteArray changesJson(const BrokerValues *before, const BrokerValues *after)
{
    QByteArray out;
    out.reserve(256);
    appendChangesJson(out, before, after);
    return out;
}

BrokerValues BrokerValues::fromRow(const Statement &st, int first)
{
    BrokerValues v;
    v.id = st.columnInt(first);
    v.bookId = st.columnInt(first + 1);
    v.code = st.columnText(first + 2);
    v.name = st.columnText(first + 3);
    v.seat = st.columnText(first + 4);
    v.reserve = st.columnText(first + 5);
    if (!st.isNull(first + 6))
        v.memberType = st.columnInt(first + 6);
    return v;
}

const char *auditActionName(AuditAction action)
{
    switch (action) {
    case AuditAction::Add:
        return "add";
    case AuditAction::Edit:
        return "edit";
    case AuditAction::Delete:
        return "delete";
    case AuditAction::Copy:
        return "copy";
    case AuditAction::Restore:
        return "restore";
    }
    return "";
}

QString auditActionText(const QString &storedName)
{
    static const struct
    {
        const char *name;
        const char *text;
    } texts[] = {{"add", "新增"},
                 {"edit", "修改"},
                 {"delete", "删除"},
                 {"copy", "复制"},
                 {"restore", "恢复"}};
    for (const auto &t : texts) {
        if (storedName == QLatin1String(t.name))
            return QString::fromUtf8(t.text);
    }
    return storedName;
}

QString auditFieldText(const QString &field)
{
    static const struct
    {
        const char *name;
        const char *text;
    } texts[] = {{"l_ztbh", "账套"},      {"vc_qsdm", "券商代码"},    {"vc_qsmc", "券商名称"},
                 {"vc_xwhy", "席位会员"}, {"vc_bfjzh", "备付金账户"}, {"l_qshylx", "券商会员类型"}};
    for (const auto &t : texts) {
        if (field == QLatin1String(t.name))
            return QString::fromUtf8(t.text);
    }
    return field;
}

bool appendSecurityEvent(Database &db, const SecurityEvent &event)
{
    ChainHead head;
    if (!readChainHead(db, Database::Chain::Security, head))
        return false;
    const qint64 seq = head.seq + 1;
    const QByteArray actor = event.actor.toUtf8();
    const QByteArray action = event.action.toUtf8();
    const QByteArray subject = event.subject.toUtf8();
    const QByteArray detail = event.detail.toUtf8();
    const QByteArray client = event.client.toUtf8();
    thread_local ChainHasher hasher;
    hasher.start(head.hash);
    hasher.addInteger(seq);
    for (const QByteArray *f :
         {&std::as_const(head.at), &actor, &action, &subject, &detail, &client})
        hasher.addText(*f);
    const QByteArray own = hasher.finish();
    Statement insert = db.prepareCached("INSERT INTO security_log (seq, at, actor, action, "
                                        "subject, detail, client, prev_hash, hash) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bindInt(1, seq);
    insert.bindUtf8(2, head.at);
    insert.bindUtf8(3, actor);
    insert.bindUtf8(4, action);
    insert.bindUtf8(5, subject);
    insert.bindUtf8(6, detail);
    insert.bindUtf8(7, client);
    insert.bindUtf8(8, head.hash);
    insert.bindUtf8(9, own);
    return insert.step() == Statement::Step::Done;
}

bool recordSecurityEvent(Database &db, const SecurityEvent &event, QString &error)
{
    Transaction tx(db);
    if (!tx.isActive() || !appendSecurityEvent(db, event) || !tx.commit()) {
        error = db.errorText();
        return false;
    }
    return true;
}

QString systemActor()
{
    const char *user = std::getenv("USER");
    if (!user || !*user)
        user = std::getenv("LOGNAME");
    return QStringLiteral("system:%1").arg(QString::fromLocal8Bit(user && *user ? user : "?"));
}

QByteArray chainHash(const QByteArray &previousHash,
                     const std::vector<std::optional<QString>> &fields)
{
    ChainHasher hasher;
    hasher.start(previousHash);
    for (const std::optional<QString> &f : fields) {
        if (f)
            hasher.addText(f->toUtf8());
        else
            hasher.addNull();
    }
    return hasher.finish();
}

QByteArray chainRowsSql(Database::Chain chain)
{
    return QByteArray("SELECT ") + hashedColumns(chain) + ", prev_hash, hash FROM " +
           tableOf(chain);
}

int chainColumnCount(Database::Chain chain)
{
    return hashedColumnCount(chain) + 2;
}

const char *chainTable(Database::Chain chain)
{
    return tableOf(chain);
}

const char *chainAnchorName(Database::Chain chain)
{
    return chainName(chain);
}

std::optional<ChainStart> readAnchor(Database &db, Database::Chain chain)
{
    Statement anchor = db.prepare("SELECT seq, hash FROM audit_anchor WHERE chain = ?");
    anchor.bindText(1, QString::fromLatin1(chainName(chain)));
    switch (anchor.step()) {
    case Statement::Step::Row:
        return ChainStart{anchor.columnInt(0), anchor.columnText(1).toLatin1()};
    case Statement::Step::Done:
        return ChainStart{};
    case Statement::Step::Error:
        break;
    }
    return std::nullopt;
}

ChainWalker::ChainWalker(Database::Chain chain, const ChainStart &start)
    : m_columns(hashedColumnCount(chain))
    , m_expected(start.seq + 1)
    , m_previous(start.hash)
{
    m_report.headHash = QString::fromLatin1(m_previous);
}

bool ChainWalker::check(const Statement &row)
{
    if (!m_report.intact)
        return false;
    const qint64 seq = row.columnInt(0);
    const int n = m_columns;
    const auto broken = [&](const QString &problem) {
        m_report.intact = false;
        m_report.firstBadSeq = seq;
        m_report.problem = problem;
        return false;
    };
    if (seq != m_expected)
        return broken(seq > m_expected
                          ? QStringLiteral("第 %1 行之前缺少第 %2 至 %3 行：已被删除")
                                .arg(seq)
                                .arg(m_expected)
                                .arg(seq - 1)
                          : QStringLiteral("第 %1 行的序号不接续上一行：被插入或被改号").arg(seq));
    int length = 0;
    const char *prev = row.columnUtf8(n, length);
    if (QByteArrayView(prev, length) != QByteArrayView(m_previous))
        return broken(
            QStringLiteral("第 %1 行记下的上一行哈希与上一行不符：前面有行被插入或替换").arg(seq));
    m_hasher.start(m_previous);
    for (int c = 0; c < n; ++c) {
        if (row.isNull(c)) {
            m_hasher.addNull();
            continue;
        }
        int len = 0;
        const char *text = row.columnUtf8(c, len);
        m_hasher.addText(QByteArrayView(text, len));
    }
    QByteArray own = m_hasher.finish();
    const char *stored = row.columnUtf8(n + 1, length);
    if (QByteArrayView(stored, length) != QByteArrayView(own))
        return broken(QStringLiteral("第 %1 行的内容已被改动").arg(seq));
    m_previous = std::move(own);
    ++m_report.rows;
    ++m_expected;
    return true;
}

const ChainReport &ChainWalker::report()
{
    m_report.headHash = QString::fromLatin1(m_previous);
    return m_report;
}

std::optional<ChainReport> verifyChain(Database &db, Database::Chain chain, QString &error)
{
    Transaction tx(db, Transaction::Kind::Read);
    if (!tx.isActive()) {
        error = db.errorText();
        return std::nullopt;
    }
    const std::optional<ChainStart> start = readAnchor(db, chain);
    if (!start) {
        error = db.errorText();
        return std::nullopt;
    }
    ChainWalker walker(chain, *start);
    Statement st = db.prepare((chainRowsSql(chain) + " ORDER BY seq").constData());
    for (;;) {
        const Statement::Step step = st.step();
        if (step == Statement::Step::Done)
            break;
        if (step == Statement::Step::Error) {
            error = db.errorText();
            return std::nullopt;
        }
        if (!walker.check(st))
            break;
    }
    ChainReport report = walker.report();
    if (!tx.commit()) {
        error = db.errorText();
        return std::nullopt;
    }
    return report;
}

} // namespace kxserver
