/*
 * Asks the SYS_ requests as different users and checks which rows and rights come back. Most tests
 * walk a table of cases and use column() to compare one field of the whole rowset, so row order
 * and row count are checked along with the values. An unknown kind is answered with no rows, while
 * a missing or empty required parameter is refused with ErrorBadParams.
 */
#include "ServerFixture.h"

#include "server/RequestResult.h"

#include <QDateTime>

using namespace kxserver;
using namespace kxtest;

namespace {

// A row without the field gives "<null>", which keeps an absent value apart from an empty one and
// avoids the exception at() would throw.
std::vector<std::string> column(const std::vector<Row> &rows, const std::string &name)
{
    std::vector<std::string> out;
    for (const Row &r : rows)
        out.push_back(r.count(name) ? r.at(name) : "<null>");
    return out;
}

using Strings = std::vector<std::string>;

TEST_F(ServerFixture, BookListShowsWhatEachUserMaySeeWithHisRights)
{
    // The two lists run in parallel: clerk has grant 1 on set 1, 3 on set 2 and 0 on set 3. A set
    // can thus be listed with no rights on it, and sets missing from the list are those the user
    // may not see. An empty kind means no filter.
    const struct
    {
        const char *user;
        const char *kind;
        Strings ids;
        Strings grants;
    } cases[] = {
        {"admin", "ETF基金", {"1", "2", "3", "4"}, {"3", "3", "3", "3"}},
        {"admin", "", {"1", "2", "3", "4", "5", "6"}, {"3", "3", "3", "3", "3", "3"}},
        {"admin", "管理账套", {"6"}, {"3"}},
        {"clerk", "ETF基金", {"1", "2", "3"}, {"1", "3", "0"}},
        {"viewer", "ETF基金", {"1", "2"}, {"0", "0"}},
        {"viewer", "开放式基金", {}, {}},
        {"admin", "'); DROP TABLE account_set;--", {}, {}},
    };
    for (const auto &c : cases) {
        const Reply r =
            call(c.user, "SYS_BookList", QString("<Params BookType=\"%1\"/>").arg(xmlAttr(c.kind)));
        ASSERT_EQ(r.result, 0) << r.error.toStdString();
        const std::vector<Row> rows = r.rows();
        EXPECT_EQ(column(rows, "id"), c.ids) << c.user << " " << c.kind;
        EXPECT_EQ(column(rows, "grant"), c.grants) << c.user << " " << c.kind;
    }
    // Runs after the case with SQL in its kind, so these rows also show that account_set still
    // exists.
    const std::vector<Row> one = admin("SYS_BookList", "<Params BookType=\"ETF基金\"/>").rows();
    EXPECT_EQ(one.at(0).at("name"), "沪深300ETF");
    EXPECT_EQ(one.at(0).at("kind"), "ETF基金");
}

TEST_F(ServerFixture, DictionariesAnswerCodesAndNamesInTheirOrder)
{
    const struct
    {
        const char *user;
        const char *kind;
        Strings codes;
    } cases[] = {
        {"admin", "券商会员类型", {"1", "2", "3", "4"}},
        {"admin", "用户账套", {"1", "2", "3", "4", "5", "6"}},
        {"clerk", "用户账套", {"1", "2", "3"}},
        {"admin", "基金账套", {"1", "2", "3", "4", "5"}},
        {"admin", "管理账套", {"6"}},
        {"viewer", "用户列表", {"admin", "clerk", "viewer"}},
        {"admin", "没有这种字典", {}},
    };
    for (const auto &c : cases) {
        const Reply r =
            call(c.user, "SYS_Dictionary", QString("<Params Kind=\"%1\"/>").arg(c.kind));
        ASSERT_EQ(r.result, 0) << r.error.toStdString();
        EXPECT_EQ(column(r.rows(), "code"), c.codes) << c.user << " " << c.kind;
    }
    const std::vector<Row> types =
        admin("SYS_Dictionary", "<Params Kind=\"券商会员类型\"/>").rows();
    EXPECT_EQ(types.at(0).at("name"), "上交所会员");
    EXPECT_EQ(call("admin", "SYS_Dictionary", "<Params/>").result, ErrorBadParams);
}

TEST_F(ServerFixture, DatabaseDateIsNow)
{
    const Reply r = admin("SYS_DBDate", "<Params/>");
    ASSERT_EQ(r.result, 0) << r.error.toStdString();
    const std::vector<Row> rows = r.rows();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].count("date"), 1u);
    // The writer may spell date-times as numbers or as ISO text; both name this moment.
    const std::string text = rows[0].at("date");
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime answered = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!answered.isValid()) {
        const double days = std::stod(text);
        // A number counts days from 30 December 1899, with the time of day as the fraction: 2.25
        // is 1 January 1900, 06:00. Adding 0.5 rounds to the nearest millisecond before the cast
        // cuts off the rest.
        answered =
            QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(days * 86400000.0 + 0.5));
    }
    EXPECT_LT(std::llabs(answered.msecsTo(now)), 60000) << text;
}

TEST_F(ServerFixture, FormGrantAnswersTheUsersRightsOnTheForm)
{
    const struct
    {
        const char *user;
        const char *form;
        const char *grant;
    } cases[] = {
        {"admin", "TFrmETFQSXXSZ", "3"},  {"admin", "AnyForm", "3"},
        {"clerk", "TFrmETFQSXXSZ", "3"},  {"clerk", "AnyForm", "0"},
        {"viewer", "TFrmETFQSXXSZ", "0"},
    };
    for (const auto &c : cases) {
        const Reply r = call(c.user, "SYS_FormGrant", QString("<Params Form=\"%1\"/>").arg(c.form));
        ASSERT_EQ(r.result, 0) << r.error.toStdString();
        // Comparing with a list of one also demands exactly one row, even where the user has no
        // rights and the grant is 0.
        EXPECT_EQ(column(r.rows(), "grant"), Strings{c.grant}) << c.user << " " << c.form;
    }
    EXPECT_EQ(call("viewer", "SYS_FormGrant", "<Params Form=\"\"/>").result, ErrorBadParams);
}

} // namespace
