#include "server/BrokerReads.h"

#include "server/BrokerChecks.h"
#include "server/BrokerInput.h"

namespace kxserver {

namespace {

constexpr const char *brokerFields =
    "L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker";

int answerRows(RequestContext &ctx, Statement &st, const AnswerColumns &columns)
{
    QString problem;
    std::optional<QByteArray> answer = rowsetAnswer(st, columns, &problem);
    if (!answer)
        return ctx.answerFailure(problem);
    ctx.answer = std::move(*answer);
    return ResultOk;
}

} // namespace

AnswerColumns brokerColumns()
{
    return {
        integerColumn("L_ID", false),
        integerColumn("l_ztbh", false),
        textColumn("vc_qsdm", MaxBrokerCode, false),
        textColumn("vc_qsmc", MaxBrokerName, false),
        textColumn("vc_xwhy", MaxSeatMember, false),
        textColumn("vc_bfjzh", MaxReserveAccount),
        integerColumn("l_qshylx"),
    };
}

int listBrokers(RequestContext &ctx)
{
    BookInfo book;
    if (const int rc = checkEtfBook(ctx, ctx.params.text("FundID").trimmed(), 0, book))
        return rc;
    // The unique index on (l_ztbh, vc_qsdm) delivers this order without a sort.
    Statement st = ctx.db.prepare(
        (QByteArray("SELECT ") + brokerFields + " WHERE l_ztbh = ? ORDER BY vc_qsdm, L_ID")
            .constData());
    if (!st.isValid())
        return ctx.databaseFailure();
    st.bindInt(1, book.id);
    return answerRows(ctx, st, brokerColumns());
}

int brokerItem(RequestContext &ctx)
{
    const QString idText = ctx.params.text("id").trimmed();
    const std::optional<qint64> id = parseInteger(idText);
    if (!id)
        return ctx.fail(ErrorBadParams, QStringLiteral("记录编号“%1”不是整数").arg(idText));
    Statement owner = ctx.db.prepare("SELECT l_ztbh FROM broker WHERE L_ID = ?");
    owner.bindInt(1, *id);
    switch (owner.step()) {
    case Statement::Step::Row:
        break;
    case Statement::Step::Done:
        return ctx.fail(ErrorNotFound,
                        QStringLiteral("ETF券商信息记录 %1 不存在，可能已被其他用户删除").arg(*id));
    case Statement::Step::Error:
        return ctx.databaseFailure();
    }
    BookInfo book;
    if (const int rc = checkRecordBook(ctx, owner.columnInt(0), 0, book))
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
    return answerRows(ctx, st, columns);
}

} // namespace kxserver
