#include "server/BrokerReads.h"

#include "server/BrokerChecks.h"
#include "server/BrokerInput.h"

namespace kxserver {

namespace {

constexpr const char *brokerFields =
    "L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker";

int answerRows(RequestContext &ctx, Statement &st, const AnswerColumns &columns)
{
    std::optional<QByteArray> answer = rowsetAnswer(ctx.db, st, columns);
    if (!answer)
        return ctx.databaseFailure();
    ctx.answer = std::move(*answer);
    return ResultOk;
}

int finish(RequestContext &ctx, Transaction &tx, int rc)
{
    // A read commits to end its snapshot; a failed commit of a read loses nothing, but
    // the answer would stand on a snapshot the store no longer vouches for.
    if (rc >= 0 && !tx.commit())
        return ctx.databaseFailure();
    return rc;
}

} // namespace

AnswerColumns brokerColumns()
{
    return {
        idColumn("L_ID"),
        idColumn("l_ztbh"),
        textColumn("vc_qsdm", MaxBrokerCode, false),
        textColumn("vc_qsmc", MaxBrokerName, false),
        textColumn("vc_xwhy", MaxSeatMember, false),
        textColumn("vc_bfjzh", MaxReserveAccount),
        integerColumn("l_qshylx"),
    };
}

int listBrokers(RequestContext &ctx)
{
    Transaction tx(ctx.db, Transaction::Kind::Read);
    if (!tx.isActive())
        return ctx.databaseFailure();
    BookInfo book;
    if (const int rc = checkEtfBook(ctx, ctx.params.text("FundID").trimmed(), 0, book))
        return rc;
    // Codes are unique in an account set, so the code alone orders the list; the store's
    // list index delivers that order without a sort and without a table read per row.
    Statement st = ctx.db.prepare(
        (QByteArray("SELECT ") + brokerFields + " WHERE l_ztbh = ? ORDER BY vc_qsdm").constData());
    if (!st.isValid())
        return ctx.databaseFailure();
    st.bindInt(1, book.id);
    return finish(ctx, tx, answerRows(ctx, st, brokerColumns()));
}

int brokerItem(RequestContext &ctx)
{
    const QString idText = ctx.params.text("id").trimmed();
    const std::optional<qint64> id = parseInteger(idText);
    if (!id)
        return ctx.fail(ErrorBadParams, QStringLiteral("记录编号“%1”不是整数").arg(idText));
    // The owner, the rights and the row from one snapshot: a record moved between the
    // statements cannot be answered from a set the caller does not see.
    Transaction tx(ctx.db, Transaction::Kind::Read);
    if (!tx.isActive())
        return ctx.databaseFailure();
    Statement owner = ctx.db.prepare("SELECT l_ztbh FROM broker WHERE L_ID = ?");
    owner.bindInt(1, *id);
    switch (owner.step()) {
    case Statement::Step::Row:
        break;
    case Statement::Step::Done:
        return recordNotFound(ctx, *id);
    case Statement::Step::Error:
        return ctx.databaseFailure();
    }
    BookInfo book;
    if (const int rc = checkRecordBook(ctx, *id, owner.columnInt(0), 0, book))
        return rc;
    // The Item answer also carries the row's version, which an Edit may send back so that it
    // does not overwrite a change made since.
    Statement st = ctx.db.prepare("SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                                  "l_qshylx, row_version FROM broker WHERE L_ID = ?");
    if (!st.isValid())
        return ctx.databaseFailure();
    st.bindInt(1, *id);
    AnswerColumns columns = brokerColumns();
    columns.push_back(integerColumn("row_version", false));
    return finish(ctx, tx, answerRows(ctx, st, columns));
}

} // namespace kxserver
