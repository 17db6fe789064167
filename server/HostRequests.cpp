/*
 * Answers four small lookups, each handler reading its parameters from the context and leaving a
 * rowset in ctx.answer. Account sets go through one query, visibleBooks, whose filters
 * prepareBooks binds, so the list and the account-set dictionaries apply the same visibility rule.
 * Statements are handed to answerRows, which tests that they prepared and turns their rows into
 * the answer; the date and the form rights are single values and are built without a statement
 * here. No handler opens a transaction itself.
 */
#include "server/HostRequests.h"

#include "server/AnswerWriter.h"
#include "server/ReadRequest.h"
#include "server/SeedData.h"

namespace kxserver {

namespace {

// The account sets the caller sees, with his rights on each. ?1 admin, ?2 user, ?3 kind
// filter ('' = all kinds), ?4 fund kinds only, ?5 management sets only.
constexpr const char *visibleBooks =
    "SELECT a.id, a.name, a.kind, CASE WHEN ?1 = 1 THEN 3 ELSE g.rights & 3 END "
    "FROM account_set a LEFT JOIN book_grant g ON g.book_id = a.id AND g.user_id = ?2 "
    "WHERE (?1 = 1 OR g.user_id IS NOT NULL) AND (?3 = '' OR a.kind = ?3) "
    "AND (?4 = 0 OR a.kind LIKE '%基金') AND (?5 = 0 OR a.kind = '管理账套') "
    "ORDER BY a.id";

Statement prepareBooks(RequestContext &ctx, const QString &kind, bool funds, bool management)
{
    // An admin gets 3 on every set, and the LEFT JOIN keeps sets he has no grant for. Others need
    // a grant row, whose rights are masked: 6 & 3 gives 2, and a row with rights 0 still lists the
    // set, with 0.
    Statement st = ctx.db.prepare(visibleBooks);
    st.bindInt(1, ctx.user.admin ? 1 : 0);
    st.bindInt(2, ctx.user.id);
    st.bindText(3, kind);
    st.bindInt(4, funds ? 1 : 0);
    st.bindInt(5, management ? 1 : 0);
    return st;
}

// The account-set dictionaries are views of the account sets, never copies that could
// fall behind them: code = id, name = the account set's name.
int bookDictionary(RequestContext &ctx, bool funds, bool management)
{
    // The flags narrow together: with both set, a kind would have to end in 基金 and equal 管理账套,
    // which no row can, so callers set at most one.
    Statement st = prepareBooks(ctx, QString(), funds, management);
    // Two columns are declared for a query that selects four, so id and name must stay first in
    // visibleBooks.
    return answerRows(ctx, st, {textColumn("code", 20, false), textColumn("name", 100, false)});
}

} // namespace

int bookList(RequestContext &ctx)
{
    // A missing or blank BookType becomes the empty filter and lists every kind.
    Statement st = prepareBooks(ctx, ctx.params.text("BookType").trimmed(), false, false);
    return answerRows(ctx, st,
                      {idColumn("id"), textColumn("name", 100, false),
                       textColumn("kind", 20, false), integerColumn("grant", false)});
}

int dictionary(RequestContext &ctx)
{
    const QString kind = ctx.params.text("Kind").trimmed();
    if (kind.isEmpty())
        return ctx.fail(ErrorBadParams, QStringLiteral("没有指定字典类别"));
    // The kinds compared by name come before the general table, so rows stored in it under one of
    // these names are not read.
    if (kind == QStringLiteral("用户账套"))
        return bookDictionary(ctx, false, false);
    if (kind == QStringLiteral("基金账套"))
        return bookDictionary(ctx, true, false);
    if (kind == QStringLiteral("管理账套"))
        return bookDictionary(ctx, false, true);
    if (kind == QStringLiteral("用户列表")) {
        Statement st = ctx.db.prepare("SELECT login, name FROM app_user ORDER BY id");
        return answerRows(ctx, st, {textColumn("code", 20, false), textColumn("name", 100, false)});
    }
    if (kind == QString::fromUtf8(MemberTypeDictionary)) {
        Statement st = ctx.db.prepare("SELECT code, name FROM member_type ORDER BY ord, code");
        return answerRows(ctx, st, {textColumn("code", 20, false), textColumn("name", 100, false)});
    }
    // An unknown kind is a dictionary without entries, as for a kind not yet filled in.
    Statement st =
        ctx.db.prepare("SELECT code, name FROM dictionary WHERE kind = ? ORDER BY ord, code");
    st.bindText(1, kind);
    return answerRows(ctx, st, {textColumn("code", 20, false), textColumn("name", 100, false)});
}

int databaseDate(RequestContext &ctx)
{
    const std::optional<double> now = ctx.db.currentDate();
    if (!now)
        return ctx.databaseFailure();
    kxrt::AdoXmlWriter::Column date;
    date.name = QStringLiteral("date");
    date.type = kxrt::FieldType::DateTime;
    date.nullable = false;
    kxrt::AdoXmlWriter writer({date});
    writer.beginRow();
    writer.addDateTime(*now);
    writer.endRow();
    // Assigned only after the row is closed and the writer finished, so a failed clock read leaves
    // no partial rowset.
    ctx.answer = writer.finish();
    return ResultOk;
}

int formGrant(RequestContext &ctx)
{
    const QString form = ctx.params.text("Form").trimmed();
    if (form.isEmpty())
        return ctx.fail(ErrorBadParams, QStringLiteral("没有指定窗体"));
    QString dbError;
    const std::optional<int> rights = ctx.access.formRights(ctx.user, form, dbError);
    // Tests whether rights were read, not their value: 0 is a valid answer and goes out as a grant
    // of 0.
    if (!rights)
        return ctx.fail(ErrorDatabase, dbError);
    ctx.answer = integerAnswer(integerColumn("grant", false), *rights);
    return ResultOk;
}

} // namespace kxserver
