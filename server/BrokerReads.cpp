#include "server/BrokerReads.h"

#include "server/BrokerChecks.h"
#include "server/BrokerInput.h"
#include "server/ReadRequest.h"

namespace kxserver {

namespace {

constexpr const char *brokerFields =
    "L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker";

// The account set a record belongs to, read with it; nullopt with rc: no such record (or,
// the foreign key notwithstanding, no such set), or the database failed.
std::optional<BookInfo> currentBook(RequestContext &ctx, qint64 id, int &rc)
{
    Statement owner = ctx.db.prepare("SELECT a.id, a.name, a.kind FROM broker b LEFT JOIN "
                                     "account_set a ON a.id = b.l_ztbh WHERE b.L_ID = ?");
    owner.bindInt(1, id);
    switch (owner.step()) {
    case Statement::Step::Row:
        if (!owner.isNull(0))
            return BookInfo{owner.columnInt(0), owner.columnText(1), owner.columnText(2)};
        rc = recordNotFound(ctx, id);
        break;
    case Statement::Step::Done:
        rc = recordNotFound(ctx, id);
        break;
    case Statement::Step::Error:
        rc = ctx.databaseFailure();
        break;
    }
    return std::nullopt;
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
    ReadRequest read(ctx);
    if (const int rc = read.openBook(ctx.params.text("FundID").trimmed()))
        return rc;
    // Codes are unique in an account set, so the code alone orders the list; the store's
    // list index delivers that order without a sort and without a table read per row.
    Statement st = ctx.db.prepare(
        (QByteArray("SELECT ") + brokerFields + " WHERE l_ztbh = ? ORDER BY vc_qsdm").constData());
    if (!st.isValid())
        return ctx.databaseFailure();
    st.bindInt(1, read.book().id);
    return read.finish(answerRows(ctx, st, brokerColumns()));
}

int brokerItem(RequestContext &ctx)
{
    const QString idText = ctx.params.text("id").trimmed();
    const std::optional<qint64> id = parseInteger(idText);
    if (!id)
        return ctx.fail(ErrorBadParams, QStringLiteral("记录编号“%1”不是整数").arg(idText));
    ReadRequest read(ctx);
    if (const int rc = read.openRecordWithBook(
            *id, [&ctx](qint64 record, int &failure) { return currentBook(ctx, record, failure); }))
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
    return read.finish(answerRows(ctx, st, std::move(columns)));
}

} // namespace kxserver
