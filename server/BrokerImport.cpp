#include "server/BrokerImport.h"

#include "server/AnswerWriter.h"
#include "server/BrokerChecks.h"
#include "server/BrokerInput.h"
#include "server/RequestLog.h"
#include "server/rules/BrokerRules.h"

#include "runtime/data/AdoXmlWriter.h"

#include <QHash>

#include <cstring>
#include <memory>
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

std::optional<qint64> memberTypeOf(const BrokerInput &in)
{
    // Checked already: empty or the code of a known type.
    return in.qshylx.isEmpty() ? std::nullopt : parseInteger(in.qshylx);
}

bool sameRecord(const StoredRecord &s, const BrokerInput &in)
{
    // The type is a number to the store: a sheet's "01" for a stored 1 changes nothing, and
    // must not cost an update and an audit row that records no change.
    const std::optional<qint64> storedType =
        s.qshylx.isEmpty() ? std::nullopt : parseInteger(s.qshylx);
    return s.qsmc == in.qsmc && s.xwhy == in.xwhy && s.bfjzh == in.bfjzh &&
           storedType == memberTypeOf(in);
}

int duplicateOrFailure(RequestContext &ctx, const BookInfo &book)
{
    // Another host wrote one of the codes between our read and our write. Which one the
    // database found is not known here: the engine may check a whole batch at once.
    if (ctx.db.lastErrorIsDuplicate())
        return ctx.fail(ErrorConflict,
                        QStringLiteral("导入期间其他用户在账套“%1”中新增了相同的券商代码，本次导入"
                                       "未写入任何记录，请重新导入")
                            .arg(book.name));
    return ctx.databaseFailure();
}

// The new records at the engine's bulk speed (COPY on PostgreSQL), with ids handed out
// first, so that each record's Add is audited without reading the rows back.
int insertRecords(RequestContext &ctx, const BookInfo &book,
                  const std::vector<const BrokerInput *> &added, AuditBatch &audit)
{
    if (added.empty())
        return ResultOk;
    const std::optional<std::vector<qint64>> ids =
        ctx.db.newRowIds("broker", "L_ID", qint64(added.size()));
    if (!ids)
        return ctx.databaseFailure();
    std::unique_ptr<RowAppender> rows =
        ctx.db.appendRows("broker", "L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx");
    if (!rows)
        return ctx.databaseFailure();
    BrokerValues after;
    after.bookId = book.id;
    for (std::size_t i = 0; i < added.size(); ++i) {
        const BrokerInput &in = *added[i];
        after.id = (*ids)[i];
        after.code = in.qsdm;
        after.name = in.qsmc;
        after.seat = in.xwhy;
        after.reserve = in.bfjzh;
        after.memberType = memberTypeOf(in);
        rows->addInt(after.id);
        rows->addInt(book.id);
        rows->addText(in.qsdm);
        rows->addText(in.qsmc);
        rows->addText(in.xwhy);
        rows->addText(in.bfjzh);
        if (after.memberType)
            rows->addInt(*after.memberType);
        else
            rows->addNull();
        if (!rows->endRow())
            return duplicateOrFailure(ctx, book);
        audit.added(AuditAction::Add, after);
    }
    if (!rows->finish())
        return duplicateOrFailure(ctx, book);
    return ResultOk;
}

// "UPDATE ... FROM (VALUES ...)" for `records` records: the VALUES columns are column1..6
// on both engines. The type is sent as text, '' for none, so that every run binds the same
// parameter types and the engine keeps one plan per size.
QByteArray updateSql(int records)
{
    QByteArray sql = "UPDATE broker SET vc_qsmc = v.column2, vc_xwhy = v.column3, "
                     "vc_bfjzh = v.column4, l_qshylx = CAST(NULLIF(v.column5, '') AS bigint), "
                     "row_version = row_version + 1 FROM (VALUES ";
    for (int i = 0; i < records; ++i)
        sql += i ? ", (?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?)";
    return sql + ") AS v WHERE broker.L_ID = v.column1";
}

// The changed records, many to a statement. Batches are ImportUpdateBatch records and, for
// the rest, halves of it down to one, so that a connection never holds more than a few
// prepared forms of the statement whatever the counts of the imports it serves.
int updateRecords(RequestContext &ctx,
                  const std::vector<std::pair<BrokerValues, const BrokerInput *>> &changed,
                  AuditBatch &audit)
{
    std::size_t done = 0;
    for (int size = ImportUpdateBatch; size > 0 && done < changed.size(); size /= 2) {
        if (changed.size() - done < std::size_t(size))
            continue;
        Statement st = ctx.db.prepare(updateSql(size).constData());
        if (!st.isValid())
            return ctx.databaseFailure();
        while (changed.size() - done >= std::size_t(size)) {
            st.reset();
            for (int i = 0; i < size; ++i) {
                const auto &[before, in] = changed[done + std::size_t(i)];
                const int first = 1 + 5 * i;
                st.bindInt(first, before.id);
                st.bindText(first + 1, in->qsmc);
                st.bindText(first + 2, in->xwhy);
                st.bindText(first + 3, in->bfjzh);
                st.bindText(first + 4, in->qshylx);
            }
            if (st.step() != Statement::Step::Done)
                return ctx.databaseFailure();
            // Each record was locked when it was read: none can have gone since.
            if (st.rowsAffected() != size)
                return recordNotFound(ctx, changed[done].first.id);
            for (int i = 0; i < size; ++i) {
                const auto &[before, in] = changed[done + std::size_t(i)];
                BrokerValues after = before;
                after.name = in->qsmc;
                after.seat = in->xwhy;
                after.reserve = in->bfjzh;
                after.memberType = memberTypeOf(*in);
                audit.changed(AuditAction::Edit, before, after);
            }
            done += std::size_t(size);
        }
    }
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
    if (const int rc = updateRecords(ctx, changed, audit))
        return rc;
    if (!ctx.writeAudit(audit))
        return ctx.databaseFailure();
    // The answer goes into the request log with the result: a write sent again after a lost
    // answer is told the same counts.
    ctx.answer = countsAnswer(qint64(added.size()), qint64(changed.size()), skipped);
    return commitWrite(ctx, tx, int(added.size() + changed.size()));
}

} // namespace kxserver
