/*
 * Settles whether a request may touch an account set, leaving either a filled BookInfo or a
 * refusal already stored in ctx. The order carries the secrecy: the set is looked up, sight is
 * tested, and after that may its kind or name enter a message. checkRecordBook finds the set and
 * hands over to checkRecordInBook, while checkEtfBook starts from request text; both end in
 * checkBookRight. Callers test the results as conditions, so ResultOk has to stay zero.
 */
#include "server/BrokerChecks.h"

#include "server/SeedData.h"
#include "server/rules/BrokerRules.h"

namespace kxserver {

namespace {

// Serves both the missing and the unseen set, which keeps the two answers identical; it quotes
// just the id that the caller sent.
int bookNotFound(RequestContext &ctx, qint64 bookId)
{
    return ctx.fail(ErrorBadParams, QStringLiteral("账套 %1 不存在").arg(bookId));
}

} // namespace

QString rightName(int right)
{
    // The stronger bit is tested first: a mask with RightDelete and RightEdit reads as 删除, and 0
    // falls through to 查看.
    if (right & RightDelete)
        return QStringLiteral("删除");
    if (right & RightEdit)
        return QStringLiteral("修改");
    return QStringLiteral("查看");
}

int recordNotFound(RequestContext &ctx, qint64 id)
{
    return ctx.fail(ErrorNotFound,
                    QStringLiteral("ETF券商信息记录 %1 不存在，可能已被其他用户删除").arg(id));
}

std::optional<bool> canSee(RequestContext &ctx, qint64 bookId)
{
    QString dbError;
    const std::optional<BookRights> rights = ctx.access.bookRights(ctx.user, bookId, dbError);
    // nullopt means that ctx already holds the failure, so callers return ErrorDatabase without
    // failing again. A false leaves ctx alone, since the fitting refusal differs between a set and
    // a record.
    if (!rights) {
        ctx.fail(ErrorDatabase, dbError);
        return std::nullopt;
    }
    return rights->visible;
}

int checkBookRight(RequestContext &ctx, const BookInfo &book, int right)
{
    QString dbError;
    const std::optional<BookRights> rights = ctx.access.bookRights(ctx.user, book.id, dbError);
    if (!rights)
        return ctx.fail(ErrorDatabase, dbError);
    // Sight is not tested here although the refusal prints the set's name, so callers must have
    // passed canSee first.
    if (!rights->has(right))
        return ctx.fail(ErrorNoRight, QStringLiteral("用户“%1”没有%2账套“%3”中ETF券商信息的权限")
                                          .arg(ctx.user.login, rightName(right), book.name));
    return ResultOk;
}

int checkRecordBook(RequestContext &ctx, qint64 recordId, qint64 bookId, int right, BookInfo &book)
{
    QString dbError;
    const std::optional<BookInfo> found = ctx.access.findBook(bookId, dbError);
    // An empty result has two meanings: with dbError set the lookup failed, with it empty there is
    // no such set.
    if (!found) {
        if (!dbError.isEmpty())
            return ctx.fail(ErrorDatabase, dbError);
        // The foreign key makes this unreachable unless the data were edited by hand.
        return recordNotFound(ctx, recordId);
    }
    return checkRecordInBook(ctx, recordId, *found, right, book);
}

int checkRecordInBook(RequestContext &ctx, qint64 recordId, const BookInfo &found, int right,
                      BookInfo &book)
{
    const std::optional<bool> visible = canSee(ctx, found.id);
    if (!visible)
        return ErrorDatabase;
    if (!*visible)
        return recordNotFound(ctx, recordId);
    // Filled before the right is checked, so after ErrorNoRight the caller's book is already
    // overwritten; on the earlier refusals it is untouched.
    book = found;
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
        return bookNotFound(ctx, *id);
    }
    // Sight first: neither the kind nor the name of an unseen set may show.
    const std::optional<bool> visible = canSee(ctx, *id);
    if (!visible)
        return ErrorDatabase;
    if (!*visible)
        return bookNotFound(ctx, *id);
    if (found->kind != QString::fromUtf8(EtfBookKind))
        return ctx.fail(ErrorBadParams, QStringLiteral("账套“%1”不是ETF基金账套").arg(found->name));
    book = *found;
    return checkBookRight(ctx, book, right);
}

int checkMemberType(RequestContext &ctx, const QString &key)
{
    if (key.isEmpty())
        return ResultOk;
    // Built once because a key that is no integer and an integer missing from member_type get the
    // same text.
    const QString message = kxrules::unknownMemberTypeText(key);
    // The field is an integer: a key that is no integer cannot be stored.
    const std::optional<qint64> code = parseInteger(key);
    if (!code)
        return ctx.fail(ErrorBadParams, message);
    Statement st = ctx.db.prepare("SELECT 1 FROM member_type WHERE code = ?");
    st.bindInt(1, *code);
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
