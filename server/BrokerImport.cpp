#include "server/BrokerImport.h"

#include "server/AnswerWriter.h"
#include "server/BrokerChecks.h"
#include "server/BrokerInput.h"
#include "server/RequestLog.h"
#include "server/rules/BrokerRules.h"

#include "runtime/data/AdoXmlWriter.h"

#include <QHash>

#include <cstring>
#include <vector>

namespace kxserver {

namespace {

enum class Existing { Update, Skip };

struct StoredRecord
{
    qint64 id = 0;
    QString qsmc, xwhy, bfjzh, qshylx;
};

QString attributeText(const pugi::xml_node &row, const char *name)
{
    return QString::fromUtf8(row.attribute(name).value()).trimmed();
}

BrokerInput recordOf(const pugi::xml_node &row)
{
    BrokerInput in;
    in.qsdm = attributeText(row, "qsdm");
    in.qsmc = attributeText(row, "qsmc");
    in.xwhy = attributeText(row, "xwhy");
    in.bfjzh = attributeText(row, "bfjzh");
    in.qshylx = attributeText(row, "qshylx");
    return in;
}

int failRecord(RequestContext &ctx, int code, std::size_t index, const QString &why)
{
    return ctx.fail(code, QStringLiteral("第%1条记录：%2").arg(index + 1).arg(why));
}

// The records of the request, each checked by the rules that need no database, and no code
// twice: which of two would win is not for the server to guess.
int readRecords(RequestContext &ctx, std::vector<BrokerInput> &records)
{
    QHash<QString, std::size_t> seen;
    for (pugi::xml_node row : ctx.params.element().children()) {
        if (row.type() != pugi::node_element)
            continue;
        if (std::strcmp(row.name(), "row") != 0)
            return ctx.fail(
                ErrorBadParams,
                QStringLiteral("导入参数中不应有元素“%1”").arg(QString::fromUtf8(row.name())));
        BrokerInput in = recordOf(row);
        if (const std::optional<QString> why = checkBrokerTexts(in))
            return failRecord(ctx, ErrorBadParams, records.size(), *why);
        if (seen.contains(in.qsdm))
            return failRecord(ctx, ErrorBadParams, records.size(),
                              kxrules::codeRepeatedText(in.qsdm));
        seen.insert(in.qsdm, records.size());
        records.push_back(std::move(in));
    }
    if (records.empty())
        return ctx.fail(ErrorBadParams, QStringLiteral("没有要导入的记录"));
    return ResultOk;
}

int checkMemberTypes(RequestContext &ctx, const std::vector<BrokerInput> &records)
{
    QHash<QString, bool> known; // each key asked once
    for (std::size_t i = 0; i < records.size(); ++i) {
        const QString &key = records[i].qshylx;
        if (key.isEmpty() || known.contains(key))
            continue;
        if (const int rc = checkMemberType(ctx, key)) {
            if (rc == ErrorDatabase)
                return rc;
            return failRecord(ctx, rc, i, ctx.error);
        }
        known.insert(key, true);
    }
    return ResultOk;
}

// The account set's records by code, locked to the end of the transaction: what is compared
// here is what is updated.
int readStored(RequestContext &ctx, const BookInfo &book, QHash<QString, StoredRecord> &stored)
{
    Statement st = ctx.db.prepareLocking("SELECT L_ID, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                                         "l_qshylx FROM broker WHERE l_ztbh = ?",
                                         Database::RowLock::Update);
    st.bindInt(1, book.id);
    for (;;) {
        switch (st.step()) {
        case Statement::Step::Row: {
            StoredRecord r;
            r.id = st.columnInt(0);
            r.qsmc = st.columnText(2);
            r.xwhy = st.columnText(3);
            r.bfjzh = st.columnText(4);
            r.qshylx = st.isNull(5) ? QString() : QString::number(st.columnInt(5));
            stored.insert(st.columnText(1), r);
            continue;
        }
        case Statement::Step::Done:
            return ResultOk;
        case Statement::Step::Error:
            break;
        }
        return ctx.databaseFailure();
    }
}

bool sameRecord(const StoredRecord &s, const BrokerInput &in)
{
    return s.qsmc == in.qsmc && s.xwhy == in.xwhy && s.bfjzh == in.bfjzh && s.qshylx == in.qshylx;
}

void bindValues(Statement &st, int first, qint64 bookId, const BrokerInput &in)
{
    st.bindInt(first, bookId);
    st.bindText(first + 1, in.qsdm);
    st.bindText(first + 2, in.qsmc);
    st.bindText(first + 3, in.xwhy);
    st.bindText(first + 4, in.bfjzh);
    if (in.qshylx.isEmpty())
        st.bindNull(first + 5);
    else
        st.bindInt(first + 5, *parseInteger(in.qshylx));
}

QByteArray insertSql(int records)
{
    QByteArray sql = "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                     "l_qshylx) VALUES ";
    for (int i = 0; i < records; ++i)
        sql += i ? ", (?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?)";
    return sql + " RETURNING " + brokerValueColumns;
}

int duplicateOrFailure(RequestContext &ctx, const BookInfo &book, const BrokerInput &first)
{
    // Another host wrote one of the codes between our read and our write.
    if (ctx.db.lastErrorIsDuplicate())
        return ctx.fail(ErrorConflict, kxrules::codeTakenText(book.name, first.qsdm));
    return ctx.databaseFailure();
}

// The new records, a batch per statement. Each record is still its own row with its own
// values: an audit of the import sees one Add per record.
int insertRecords(RequestContext &ctx, const BookInfo &book,
                  const std::vector<const BrokerInput *> &added, AuditBatch &audit)
{
    Statement full;
    for (std::size_t start = 0; start < added.size(); start += ImportInsertBatch) {
        const int n = int(std::min<std::size_t>(ImportInsertBatch, added.size() - start));
        Statement last;
        if (n == ImportInsertBatch && !full.isValid())
            full = ctx.db.prepare(insertSql(n).constData());
        else if (n != ImportInsertBatch)
            last = ctx.db.prepare(insertSql(n).constData());
        Statement &st = n == ImportInsertBatch ? full : last;
        if (!st.isValid())
            return ctx.databaseFailure();
        st.reset();
        for (int i = 0; i < n; ++i)
            bindValues(st, 1 + 6 * i, book.id, *added[start + std::size_t(i)]);
        int returned = 0;
        Statement::Step step;
        while ((step = st.step()) == Statement::Step::Row) {
            audit.added(AuditAction::Add, BrokerValues::fromRow(st));
            ++returned;
        }
        if (step != Statement::Step::Done)
            return duplicateOrFailure(ctx, book, *added[start]);
        if (returned != n)
            return ctx.databaseFailure();
    }
    return ResultOk;
}

int updateRecord(RequestContext &ctx, Statement &st, const BookInfo &book,
                 const BrokerValues &before, const BrokerInput &in, AuditBatch &audit)
{
    st.reset();
    bindValues(st, 1, book.id, in);
    st.bindInt(7, before.id);
    const Statement::Step step = st.step();
    if (step == Statement::Step::Done)
        return recordNotFound(ctx, before.id);
    if (step != Statement::Step::Row)
        return duplicateOrFailure(ctx, book, in);
    audit.changed(AuditAction::Edit, before, BrokerValues::fromRow(st));
    if (st.step() != Statement::Step::Done)
        return duplicateOrFailure(ctx, book, in);
    return ResultOk;
}

// The stored record as the trail keeps it, for the before of an update.
BrokerValues storedValues(const BookInfo &book, const QString &code, const StoredRecord &s)
{
    BrokerValues v;
    v.id = s.id;
    v.bookId = book.id;
    v.code = code;
    v.name = s.qsmc;
    v.seat = s.xwhy;
    v.reserve = s.bfjzh;
    if (!s.qshylx.isEmpty())
        v.memberType = parseInteger(s.qshylx);
    return v;
}

QByteArray countsAnswer(qint64 added, qint64 changed, qint64 skipped)
{
    kxrt::AdoXmlWriter writer({integerColumn("added", false), integerColumn("changed", false),
                               integerColumn("skipped", false)});
    writer.beginRow();
    writer.addInt(added);
    writer.addInt(changed);
    writer.addInt(skipped);
    writer.endRow();
    return writer.finish();
}

} // namespace

int importBrokers(RequestContext &ctx)
{
    const QString mode = ctx.params.text("existing").trimmed();
    if (mode != u"update" && mode != u"skip")
        return ctx.fail(
            ErrorBadParams,
            QStringLiteral("已存在的券商代码的处理方式“%1”不正确，应为 update 或 skip").arg(mode));
    const Existing existing = mode == u"update" ? Existing::Update : Existing::Skip;
    std::vector<BrokerInput> records;
    if (const int rc = readRecords(ctx, records))
        return rc;

    Transaction tx(ctx.db);
    if (!tx.isActive())
        return ctx.databaseFailure();
    BookInfo book;
    if (const int rc = checkEtfBook(ctx, ctx.params.text("FundID").trimmed(), RightEdit, book))
        return rc;
    if (const int rc = checkMemberTypes(ctx, records))
        return rc;
    QHash<QString, StoredRecord> stored;
    if (const int rc = readStored(ctx, book, stored))
        return rc;

    std::vector<const BrokerInput *> added;
    std::vector<std::pair<BrokerValues, const BrokerInput *>> changed;
    qint64 skipped = 0;
    for (const BrokerInput &in : records) {
        const auto it = stored.constFind(in.qsdm);
        if (it == stored.constEnd())
            added.push_back(&in);
        else if (existing == Existing::Skip || sameRecord(*it, in))
            ++skipped;
        else
            changed.emplace_back(storedValues(book, in.qsdm, *it), &in);
    }
    // Each record is audited as the Add or Edit it is, under the import's request name.
    AuditBatch audit;
    if (const int rc = insertRecords(ctx, book, added, audit))
        return rc;
    Statement update =
        ctx.db.prepare((QByteArray("UPDATE broker SET l_ztbh = ?, vc_qsdm = ?, vc_qsmc = ?, "
                                   "vc_xwhy = ?, vc_bfjzh = ?, l_qshylx = ?, "
                                   "row_version = row_version + 1 WHERE L_ID = ? RETURNING ") +
                        brokerValueColumns)
                           .constData());
    for (const auto &[before, in] : changed) {
        if (const int rc = updateRecord(ctx, update, book, before, *in, audit))
            return rc;
    }
    if (!ctx.writeAudit(audit))
        return ctx.databaseFailure();
    // The answer goes into the request log with the result: a write sent again after a lost
    // answer is told the same counts.
    ctx.answer = countsAnswer(qint64(added.size()), qint64(changed.size()), skipped);
    return commitWrite(ctx, tx, int(added.size() + changed.size()));
}

} // namespace kxserver
