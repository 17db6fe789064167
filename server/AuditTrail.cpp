#include "server/AuditTrail.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstdlib>

namespace kxserver {

namespace {

constexpr int HashLength = 64; // hex digits of a SHA-256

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

// Every value as its length in bytes and its UTF-8, a Null as "~": no two different rows
// encode alike, whatever their texts hold, and the encoding is the same on both stores
// (integers are hashed in decimal, as both give them as text).
void appendField(QCryptographicHash &hash, const char *utf8, qsizetype length, bool isNull)
{
    if (isNull) {
        hash.addData(QByteArrayView("~;"));
        return;
    }
    const QByteArray prefix = QByteArray::number(length) + ':';
    hash.addData(prefix);
    hash.addData(QByteArrayView(utf8, length));
    hash.addData(QByteArrayView(";"));
}

QByteArray startHash(QCryptographicHash &hash, const QByteArray &previous)
{
    hash.reset();
    hash.addData(QByteArrayView("kxchain1|"));
    hash.addData(previous);
    hash.addData(QByteArrayView("|"));
    return {};
}

QJsonValue jsonText(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

std::optional<QString> memberText(const std::optional<qint64> &code)
{
    if (!code)
        return std::nullopt;
    return QString::number(*code);
}

// [[field, before, after], ...] for every field of the record, in the record's order.
QString changesOf(const BrokerValues *before, const BrokerValues *after)
{
    struct Field
    {
        const char *name;
        std::optional<QString> (*get)(const BrokerValues &);
    };
    static const Field fields[] = {
        {"l_ztbh",
         [](const BrokerValues &v) { return std::optional<QString>(QString::number(v.bookId)); }},
        {"vc_qsdm", [](const BrokerValues &v) { return std::optional<QString>(v.code); }},
        {"vc_qsmc", [](const BrokerValues &v) { return std::optional<QString>(v.name); }},
        {"vc_xwhy", [](const BrokerValues &v) { return std::optional<QString>(v.seat); }},
        {"vc_bfjzh", [](const BrokerValues &v) { return std::optional<QString>(v.reserve); }},
        {"l_qshylx", [](const BrokerValues &v) { return memberText(v.memberType); }},
    };
    QJsonArray out;
    for (const Field &f : fields) {
        QJsonArray item;
        item.append(QString::fromLatin1(f.name));
        item.append(before ? jsonText(f.get(*before)) : QJsonValue(QJsonValue::Null));
        item.append(after ? jsonText(f.get(*after)) : QJsonValue(QJsonValue::Null));
        out.append(item);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// The seq and hash of the chain's last row, or of the anchor an archive left, or the start.
bool chainHead(Database &db, Database::Chain chain, qint64 &seq, QByteArray &hash)
{
    const QByteArray sql =
        QByteArray("SELECT seq, hash FROM ") + tableOf(chain) + " ORDER BY seq DESC LIMIT 1";
    Statement last = db.prepare(sql.constData());
    switch (last.step()) {
    case Statement::Step::Row:
        seq = last.columnInt(0);
        hash = last.columnText(1).toLatin1();
        return true;
    case Statement::Step::Done:
        break;
    case Statement::Step::Error:
        return false;
    }
    Statement anchor = db.prepare("SELECT seq, hash FROM audit_anchor WHERE chain = ?");
    anchor.bindText(1, QString::fromLatin1(chainName(chain)));
    switch (anchor.step()) {
    case Statement::Step::Row:
        seq = anchor.columnInt(0);
        hash = anchor.columnText(1).toLatin1();
        return true;
    case Statement::Step::Done:
        seq = 0;
        hash = genesisHash();
        return true;
    case Statement::Step::Error:
        break;
    }
    return false;
}

} // namespace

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

void AuditBatch::added(AuditAction action, const BrokerValues &after, std::optional<qint64> ref)
{
    m_entries.push_back(
        {action, after.bookId, after.id, after.code, changesOf(nullptr, &after), ref});
}

void AuditBatch::changed(AuditAction action, const BrokerValues &before, const BrokerValues &after)
{
    m_entries.push_back(
        {action, after.bookId, after.id, after.code, changesOf(&before, &after), std::nullopt});
}

void AuditBatch::deleted(const BrokerValues &before)
{
    m_entries.push_back({AuditAction::Delete, before.bookId, before.id, before.code,
                         changesOf(&before, nullptr), std::nullopt});
}

bool AuditBatch::write(Database &db, const AuditActor &actor)
{
    if (m_entries.empty())
        return true;
    if (!db.lockChain(Database::Chain::Audit))
        return false;
    // Read after the lock: the time of a row is never before the row it follows.
    const std::optional<QString> at = db.utcTimestamp();
    if (!at)
        return false;
    qint64 seq = 0;
    QByteArray previous;
    if (!chainHead(db, Database::Chain::Audit, seq, previous))
        return false;
    Statement insert = db.prepare(
        "INSERT INTO audit_log (seq, at, user_login, user_name, request, action, book_id, "
        "record_id, code, changes, client, ref_id, prev_hash, hash) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.isValid())
        return false;
    const QByteArray atUtf8 = at->toUtf8();
    const QByteArray login = actor.login.toUtf8();
    const QByteArray name = actor.name.toUtf8();
    const QByteArray request = actor.request.toUtf8();
    const QByteArray client = actor.client.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const Entry &e : m_entries) {
        ++seq;
        const QByteArray seqText = QByteArray::number(seq);
        const QByteArray action(auditActionName(e.action));
        const QByteArray book = QByteArray::number(e.bookId);
        const QByteArray record = QByteArray::number(e.recordId);
        const QByteArray code = e.code.toUtf8();
        const QByteArray changes = e.changes.toUtf8();
        const QByteArray ref = e.ref ? QByteArray::number(*e.ref) : QByteArray();
        startHash(hash, previous);
        for (const QByteArray *f : {&seqText, &atUtf8, &login, &name, &request, &action, &book,
                                    &record, &code, &changes, &client})
            appendField(hash, f->constData(), f->size(), false);
        appendField(hash, ref.constData(), ref.size(), !e.ref);
        const QByteArray own = hash.result().toHex();

        insert.reset();
        insert.bindInt(1, seq);
        insert.bindText(2, *at);
        insert.bindText(3, actor.login);
        insert.bindText(4, actor.name);
        insert.bindText(5, actor.request);
        insert.bindText(6, QString::fromLatin1(action));
        insert.bindInt(7, e.bookId);
        insert.bindInt(8, e.recordId);
        insert.bindText(9, e.code);
        insert.bindText(10, e.changes);
        insert.bindText(11, actor.client);
        if (e.ref)
            insert.bindInt(12, *e.ref);
        else
            insert.bindNull(12);
        insert.bindText(13, QString::fromLatin1(previous));
        insert.bindText(14, QString::fromLatin1(own));
        if (insert.step() != Statement::Step::Done)
            return false;
        previous = own;
    }
    m_entries.clear();
    return true;
}

bool appendSecurityEvent(Database &db, const SecurityEvent &event)
{
    if (!db.lockChain(Database::Chain::Security))
        return false;
    const std::optional<QString> at = db.utcTimestamp();
    if (!at)
        return false;
    qint64 seq = 0;
    QByteArray previous;
    if (!chainHead(db, Database::Chain::Security, seq, previous))
        return false;
    ++seq;
    const std::vector<std::optional<QString>> fields = {
        QString::number(seq), *at,          event.actor,  event.action,
        event.subject,        event.detail, event.client,
    };
    const QByteArray own = chainHash(previous, fields);
    Statement insert = db.prepare("INSERT INTO security_log (seq, at, actor, action, subject, "
                                  "detail, client, prev_hash, hash) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bindInt(1, seq);
    insert.bindText(2, *at);
    insert.bindText(3, event.actor);
    insert.bindText(4, event.action);
    insert.bindText(5, event.subject);
    insert.bindText(6, event.detail);
    insert.bindText(7, event.client);
    insert.bindText(8, QString::fromLatin1(previous));
    insert.bindText(9, QString::fromLatin1(own));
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

QByteArray genesisHash()
{
    return QByteArray(HashLength, '0');
}

QByteArray chainHash(const QByteArray &previousHash,
                     const std::vector<std::optional<QString>> &fields)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    startHash(hash, previousHash);
    for (const std::optional<QString> &f : fields) {
        const QByteArray utf8 = f ? f->toUtf8() : QByteArray();
        appendField(hash, utf8.constData(), utf8.size(), !f);
    }
    return hash.result().toHex();
}

std::optional<ChainReport> verifyChain(Database &db, Database::Chain chain, QString &error)
{
    Transaction tx(db, Transaction::Kind::Read);
    if (!tx.isActive()) {
        error = db.errorText();
        return std::nullopt;
    }
    ChainReport report;
    qint64 expected = 1;
    QByteArray previous = genesisHash();
    {
        Statement anchor = db.prepare("SELECT seq, hash FROM audit_anchor WHERE chain = ?");
        anchor.bindText(1, QString::fromLatin1(chainName(chain)));
        const Statement::Step step = anchor.step();
        if (step == Statement::Step::Error) {
            error = db.errorText();
            return std::nullopt;
        }
        if (step == Statement::Step::Row) {
            expected = anchor.columnInt(0) + 1;
            previous = anchor.columnText(1).toLatin1();
        }
    }
    const int n = hashedColumnCount(chain);
    const QByteArray sql = QByteArray("SELECT ") + hashedColumns(chain) +
                           ", prev_hash, hash FROM " + tableOf(chain) + " ORDER BY seq";
    Statement st = db.prepare(sql.constData());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto broken = [&](qint64 seq, const QString &problem) {
        report.intact = false;
        report.firstBadSeq = seq;
        report.problem = problem;
    };
    for (;;) {
        const Statement::Step step = st.step();
        if (step == Statement::Step::Done)
            break;
        if (step == Statement::Step::Error) {
            error = db.errorText();
            return std::nullopt;
        }
        const qint64 seq = st.columnInt(0);
        int length = 0;
        const char *prev = st.columnUtf8(n, length);
        const QByteArrayView storedPrevious(prev, length);
        if (seq != expected) {
            broken(seq,
                   seq > expected
                       ? QStringLiteral("第 %1 行之前缺少第 %2 至 %3 行：已被删除")
                             .arg(seq)
                             .arg(expected)
                             .arg(seq - 1)
                       : QStringLiteral("第 %1 行的序号不接续上一行：被插入或被改号").arg(seq));
            break;
        }
        if (storedPrevious != QByteArrayView(previous)) {
            broken(seq, QStringLiteral("第 %1 行记下的上一行哈希与上一行不符：前面有行被插入或替换")
                            .arg(seq));
            break;
        }
        startHash(hash, previous);
        for (int c = 0; c < n; ++c) {
            int len = 0;
            const bool isNull = st.isNull(c);
            const char *text = isNull ? "" : st.columnUtf8(c, len);
            appendField(hash, text, len, isNull);
        }
        const QByteArray own = hash.result().toHex();
        const char *stored = st.columnUtf8(n + 1, length);
        if (QByteArrayView(stored, length) != QByteArrayView(own)) {
            broken(seq, QStringLiteral("第 %1 行的内容已被改动").arg(seq));
            break;
        }
        previous = own;
        ++report.rows;
        ++expected;
    }
    report.headHash = QString::fromLatin1(previous);
    if (!tx.commit()) {
        error = db.errorText();
        return std::nullopt;
    }
    return report;
}

} // namespace kxserver
