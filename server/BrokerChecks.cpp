#include "server/BrokerChecks.h"

#include "server/SeedData.h"

namespace kxserver {

QString rightName(int right)
{
    if (right & RightDelete)
        return QStringLiteral("删除");
    if (right & RightEdit)
        return QStringLiteral("修改");
    return QStringLiteral("查看");
}

int checkBookRight(RequestContext &ctx, const BookInfo &book, int right)
{
    QString dbError;
    const std::optional<BookRights> rights = ctx.access.bookRights(ctx.user, book.id, dbError);
    if (!rights)
        return ctx.fail(ErrorDatabase, dbError);
    if (!rights->visible || !rights->has(right))
        return ctx.fail(ErrorNoRight, QStringLiteral("用户“%1”没有%2账套“%3”中ETF券商信息的权限")
                                          .arg(ctx.user.login, rightName(right), book.name));
    return ResultOk;
}

int checkRecordBook(RequestContext &ctx, qint64 bookId, int right, BookInfo &book)
{
    QString dbError;
    const std::optional<BookInfo> found = ctx.access.findBook(bookId, dbError);
    if (!found) {
        if (!dbError.isEmpty())
            return ctx.fail(ErrorDatabase, dbError);
        // The foreign key makes this unreachable unless the file was edited by hand.
        return ctx.fail(ErrorNotFound, QStringLiteral("账套 %1 不存在").arg(bookId));
    }
    book = *found;
    return checkBookRight(ctx, book, right);
}

int checkEtfBook(RequestContext &ctx, const QString &fundIdText, int right, BookInfo &book)
{
    if (fundIdText.isEmpty())
        return ctx.fail(ErrorBadParams, QStringLiteral("没有指定账套"));
    const std::optional<qint64> id = parseInteger(fundIdText);
    if (!id)
        return ctx.fail(ErrorBadParams, QStringLiteral("账套编号“%1”不是整数").arg(fundIdText));
    QString dbError;
    const std::optional<BookInfo> found = ctx.access.findBook(*id, dbError);
    if (!found) {
        if (!dbError.isEmpty())
            return ctx.fail(ErrorDatabase, dbError);
        return ctx.fail(ErrorBadParams, QStringLiteral("账套 %1 不存在").arg(*id));
    }
    if (found->kind != QString::fromUtf8(EtfBookKind))
        return ctx.fail(ErrorBadParams, QStringLiteral("账套“%1”不是ETF基金账套").arg(found->name));
    book = *found;
    return checkBookRight(ctx, book, right);
}

int checkMemberType(RequestContext &ctx, const QString &key)
{
    if (key.isEmpty())
        return ResultOk;
    const QString message = QStringLiteral("券商会员类型“%1”不存在").arg(key);
    // The field is an integer: a key that is no integer cannot be stored.
    if (!parseInteger(key))
        return ctx.fail(ErrorBadParams, message);
    Statement st = ctx.db.prepare("SELECT 1 FROM dictionary WHERE kind = ? AND code = ?");
    st.bindText(1, QString::fromUtf8(MemberTypeDictionary));
    st.bindText(2, key);
    switch (st.step()) {
    case Statement::Step::Row:
        return ResultOk;
    case Statement::Step::Done:
        return ctx.fail(ErrorBadParams, message);
    case Statement::Step::Error:
        break;
    }
    return ctx.databaseFailure();
}

} // namespace kxserver
