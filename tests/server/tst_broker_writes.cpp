// Refusals of the broker requests: invalid input, missing rights, injection attempts.
// Each refusal is checked against a snapshot of the whole file: nothing may change.

#include "ServerFixture.h"

#include "server/RequestResult.h"

using namespace kxserver;
using namespace kxtest;

namespace {

// One row of the tables below: the call to make and the refusal it must meet. The rows are written
// as brace lists, so the order of the fields matters: a new field in the middle would shift the
// values of every row after it.
struct Refusal
{
    // Shown by PrintTo() when a case is printed. It holds blanks, which gtest does not take in a
    // test name, so the suites pass no name generator and their cases are numbered instead.
    const char *label;
    const char *user;
    const char *request;
    QString params;
    int code;
    const char *text; // a piece of the error text
};

// gtest finds this overload through the namespace of Refusal, so it has to stay beside the struct.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Refusal &r, std::ostream *os)
{
    *os << r.label;
}

// Joins the server fixture with a table row for TEST_P. The TEST_F tests further down use
// ServerFixture itself and so run once, not once per row.
class RefusalTest : public ServerFixture, public ::testing::WithParamInterface<Refusal>
{
};

// The one body behind the Validation, Rights and Injection tables. It uses EXPECT throughout, so a
// wrong code or text does not stop the comparison of the snapshots, and one run shows both what
// was answered and whether anything was written.
TEST_P(RefusalTest, FailsWithItsReasonAndChangesNothing)
{
    const Refusal &c = GetParam();
    // Must be taken before the call, as it is the state the refusal has to leave behind.
    const std::string before = snapshot();
    const Reply r = call(c.user, c.request, c.params);
    EXPECT_EQ(r.result, c.code) << r.error.toStdString();
    // The text is a UTF-8 literal and only a piece of the message. An empty piece would match any
    // error, so each row needs one that tells its reason from the others.
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.text)))
        << "error: " << r.error.toStdString() << "\nexpected: " << c.text;
    // Holds for the refused reads (List, Item) as well as for the writes.
    EXPECT_EQ(snapshot(), before);
}

// Builds the parameters of an Add: brokerParams() takes the record's id first, and a new record
// has none. Reserve account and member type may be left out, so a row names them only when they
// are what it tests.
QString add(const QString &fund, const QString &code, const QString &name, const QString &seat,
            const QString &reserve = {}, const QString &type = {})
{
    return brokerParams("", fund, code, name, seat, reserve, type);
}

// Builds the parameters of an Edit with a valid name and seat, so that a refusal comes from the
// id, the set or the code. The default code 7100 serves the rows that are about rights or ids
// rather than codes.
QString edit(const QString &id, const QString &fund, const QString &code = "7100")
{
    return brokerParams(id, fund, code, "名称", "000001");
}

// An Edit that sends back the row version it loaded, after the record's own attributes.
QString versionedEdit(const QString &id, const QString &fund, const QString &code,
                      const QString &version)
{
    // Relies on brokerParams() ending its element with a quote directly followed by the slash. For
    // version 2 that end becomes a quote, then version="2" and the close. If the ending were
    // written otherwise nothing would be replaced, the Edit would carry no version, and it would
    // overwrite where the tests expect a check of the version.
    return edit(id, fund, code).replace("\"/>", "\" version=\"" + version + "\"/>");
}

// The ids bring their own single quotes, as in '1','10'. Nothing is escaped here, which lets the
// Injection rows end an attribute early with a quote of their own. The three values are filled in
// by one arg() call, so a percent sign in one of them is not taken for a placeholder.
QString copy(const QString &from, const QString &to, const QString &ids)
{
    return QString("<param FromFundID=\"%1\" ToFundID=\"%2\" l_id=\"%3\" />").arg(from, to, ids);
}

// One character over the limit of 20 that code, seat and reserve account share.
const QString n21 = QString(21, 'N');
// One character over the name's limit of 100. Each of these characters takes three bytes in UTF-8,
// so the text is 303 bytes long while the limit is stated in characters.
const QString cjk101 = QString(101, QChar(0x5238));

// Input refused for what it says; all but the unknown user's row run as admin, which keeps rights
// out of the way. Some rows rest on the fixture's data: record 1 has code 1005 in set 1 and is at
// version 1, so version 2 does not match; record 10 lies in set 2, so a copy from set 1 does not
// find it. Where a list of ids has one bad entry, the snapshot also proves that the good ones were
// not handled first.
INSTANTIATE_TEST_SUITE_P(
    Validation, RefusalTest,
    ::testing::Values(
        Refusal{"code empty", "admin", "ETFQSXXSZ_Add", add("1", "", "名称", "000001"),
                ErrorBadParams, "券商代码不能为空"},
        Refusal{"name blanks", "admin", "ETFQSXXSZ_Add", add("1", "7101", "   ", "000001"),
                ErrorBadParams, "券商名称不能为空"},
        Refusal{"version changed since loaded", "admin", "ETFQSXXSZ_Edit",
                versionedEdit("1", "1", "1005", "2"), ErrorStale, "该记录已被其他用户修改，请刷新后重试"},
        Refusal{"version no integer", "admin", "ETFQSXXSZ_Edit",
                versionedEdit("1", "1", "1005", "1x"), ErrorBadParams, "记录版本"},
        Refusal{"seat empty", "admin", "ETFQSXXSZ_Edit", brokerParams("1", "1", "1005", "名称", ""),
                ErrorBadParams, "席位会员不能为空"},
        Refusal{"code 21", "admin", "ETFQSXXSZ_Add", add("1", n21, "名称", "000001"),
                ErrorBadParams, "券商代码不能超过20个字符"},
        Refusal{"name 101 characters", "admin", "ETFQSXXSZ_Add", add("1", "7102", cjk101, "1"),
                ErrorBadParams, "券商名称不能超过100个字符"},
        Refusal{"seat 21", "admin", "ETFQSXXSZ_Add", add("1", "7103", "名称", n21), ErrorBadParams,
                "席位会员不能超过20个字符"},
        Refusal{"reserve 21", "admin", "ETFQSXXSZ_Add", add("1", "7104", "名称", "1", n21),
                ErrorBadParams, "备付金账户不能超过20个字符"},
        Refusal{"no account set", "admin", "ETFQSXXSZ_Add", add("", "7105", "名称", "1"),
                ErrorBadParams, "没有指定账套"},
        Refusal{"account set not integer", "admin", "ETFQSXXSZ_Add", add("1a", "7106", "名", "1"),
                ErrorBadParams, "不是整数"},
        Refusal{"account set missing", "admin", "ETFQSXXSZ_Add", add("99", "7107", "名", "1"),
                ErrorBadParams, "账套 99 不存在"},
        Refusal{"account set not ETF", "admin", "ETFQSXXSZ_Add", add("5", "7108", "名", "1"),
                ErrorBadParams, "不是ETF基金账套"},
        Refusal{"member type unknown", "admin", "ETFQSXXSZ_Add",
                add("1", "7109", "名", "1", "", "9"), ErrorBadParams, "券商会员类型“9”不存在"},
        Refusal{"member type text", "admin", "ETFQSXXSZ_Add",
                add("1", "7110", "名", "1", "", "上交所会员"), ErrorBadParams, "券商会员类型"},
        Refusal{"newline by reference", "admin", "ETFQSXXSZ_Add",
                "<Param FundID=\"1\" qsdm=\"7111\" qsmc=\"A&#10;B\" xwhy=\"1\"/>", ErrorBadParams,
                "券商名称中含有换行符"},
        Refusal{"control character by reference", "admin", "ETFQSXXSZ_Add",
                "<Param FundID=\"1\" qsdm=\"7112\" qsmc=\"A\" xwhy=\"1\" bfjzh=\"&#x1;\"/>",
                ErrorBadParams, "备付金账户中含有"},
        Refusal{"code taken", "admin", "ETFQSXXSZ_Add", add("1", "1005", "名称", "1"),
                ErrorConflict, "已存在券商代码“1005”"},
        Refusal{"edit onto a taken code", "admin", "ETFQSXXSZ_Edit", edit("1", "1", "1008"),
                ErrorConflict, "1008"},
        Refusal{"edit id empty", "admin", "ETFQSXXSZ_Edit", edit("", "1"), ErrorBadParams,
                "不是整数"},
        Refusal{"edit id text", "admin", "ETFQSXXSZ_Edit", edit("one", "1"), ErrorBadParams,
                "不是整数"},
        Refusal{"edit id missing", "admin", "ETFQSXXSZ_Edit", edit("999", "1"), ErrorNotFound,
                "999"},
        Refusal{"item id text", "admin", "ETFQSXXSZ_Item", "<Params id=\"1.5\"/>", ErrorBadParams,
                "不是整数"},
        Refusal{"item id missing", "admin", "ETFQSXXSZ_Item", "<Params id=\"999\"/>", ErrorNotFound,
                "999"},
        Refusal{"list without set", "admin", "ETFQSXXSZ_List", "<param FundName=\"x\"/>",
                ErrorBadParams, "没有指定账套"},
        Refusal{"list of a non-ETF set", "admin", "ETFQSXXSZ_List", "<param FundID=\"6\"/>",
                ErrorBadParams, "不是ETF基金账套"},
        Refusal{"del ids unquoted", "admin", "ETFQSXXSZ_Del", "<Params id=\"12,15\"/>",
                ErrorBadParams, "'12','15'"},
        Refusal{"del ids empty", "admin", "ETFQSXXSZ_Del", "<Params id=\"\"/>", ErrorBadParams,
                "格式不正确"},
        Refusal{"del one id missing", "admin", "ETFQSXXSZ_Del", "<Params id=\"'12','999','15'\"/>",
                ErrorNotFound, "999"},
        Refusal{"copy ids blank", "admin", "ETFQSXXSZ_COPY", copy("1", "2", "'1', '5'"),
                ErrorBadParams, "格式不正确"},
        Refusal{"copy from missing set", "admin", "ETFQSXXSZ_COPY", copy("99", "2", "'1'"),
                ErrorBadParams, "不存在"},
        Refusal{"copy to non-ETF set", "admin", "ETFQSXXSZ_COPY", copy("1", "5", "'1'"),
                ErrorBadParams, "不是ETF基金账套"},
        Refusal{"copy of another set's record", "admin", "ETFQSXXSZ_COPY",
                copy("1", "3", "'1','10'"), ErrorNotFound, "10"},
        Refusal{"copy with taken codes", "admin", "ETFQSXXSZ_COPY", copy("1", "2", "'1','3','4'"),
                ErrorConflict, "1011、1013"},
        Refusal{"copy onto itself", "admin", "ETFQSXXSZ_COPY", copy("1", "1", "'1'"), ErrorConflict,
                "1005"},
        Refusal{"unknown request", "admin", "ETFQSXXSZ_Drop", "<Params/>", ErrorUnknownRequest,
                "ETFQSXXSZ_Drop"},
        Refusal{"unknown user", "mallory", "ETFQSXXSZ_List", "<param FundID=\"1\"/>",
                ErrorUnknownUser, "mallory"},
        Refusal{"malformed XML", "admin", "ETFQSXXSZ_Add", "<Param id=\"\" FundID=\"1\"",
                ErrorBadParams, "XML"},
        Refusal{"no XML at all", "admin", "ETFQSXXSZ_Del", "", ErrorBadParams, "XML"}));

// The clerk may edit set 1, edit and delete in set 2, only read set 3, and does not see set 4. A
// set he sees but may not change answers ErrorNoRight with the set's name; an unseen set or record
// answers that it does not exist. That comes before the other checks: set 6 is "not an ETF set" to
// admin above but missing to the clerk. Deleting 10 and 1 together fails for record 1, and record
// 10 must stay too.
INSTANTIATE_TEST_SUITE_P(
    Rights, RefusalTest,
    ::testing::Values(Refusal{"clerk deletes without delete right", "clerk", "ETFQSXXSZ_Del",
                              "<Params id=\"'1'\"/>", ErrorNoRight, "删除"},
                      Refusal{"clerk deletes one allowed and one not", "clerk", "ETFQSXXSZ_Del",
                              "<Params id=\"'10','1'\"/>", ErrorNoRight, "沪深300ETF"},
                      Refusal{"clerk adds to a read-only set", "clerk", "ETFQSXXSZ_Add",
                              add("3", "7200", "名", "1"), ErrorNoRight, "修改"},
                      Refusal{"clerk edits in a read-only set", "clerk", "ETFQSXXSZ_Edit",
                              edit("19", "3"), ErrorNoRight, "创业板ETF"},
                      Refusal{"clerk moves a record into a read-only set", "clerk",
                              "ETFQSXXSZ_Edit", edit("10", "3"), ErrorNoRight, "创业板ETF"},
                      // Moving a record out of a set removes it there: the delete right.
                      Refusal{"clerk moves a record out of a set he may not delete in", "clerk",
                              "ETFQSXXSZ_Edit", edit("1", "2"), ErrorNoRight,
                              "删除账套“沪深300ETF”"},
                      Refusal{"clerk moves a record into a set he cannot see", "clerk",
                              "ETFQSXXSZ_Edit", edit("10", "4"), ErrorBadParams, "账套 4 不存在"},
                      Refusal{"clerk edits a record he cannot see", "clerk", "ETFQSXXSZ_Edit",
                              edit("28", "2"), ErrorNotFound, "记录 28 不存在"},
                      Refusal{"clerk deletes a record he cannot see", "clerk", "ETFQSXXSZ_Del",
                              "<Params id=\"'10','28'\"/>", ErrorNotFound, "记录 28 不存在"},
                      Refusal{"clerk copies into a set he cannot see", "clerk", "ETFQSXXSZ_COPY",
                              copy("2", "4", "'10'"), ErrorBadParams, "账套 4 不存在"},
                      Refusal{"clerk lists a non-ETF set he cannot see", "clerk", "ETFQSXXSZ_List",
                              "<param FundID=\"6\"/>", ErrorBadParams, "账套 6 不存在"},
                      Refusal{"clerk lists a set he cannot see", "clerk", "ETFQSXXSZ_List",
                              "<param FundID=\"4\"/>", ErrorBadParams, "账套 4 不存在"},
                      Refusal{"clerk reads a record he cannot see", "clerk", "ETFQSXXSZ_Item",
                              "<Params id=\"28\"/>", ErrorNotFound, "记录 28 不存在"},
                      Refusal{"clerk copies into a read-only set", "clerk", "ETFQSXXSZ_COPY",
                              copy("1", "3", "'1'"), ErrorNoRight, "创业板ETF"},
                      Refusal{"clerk copies from a set he cannot see", "clerk", "ETFQSXXSZ_COPY",
                              copy("4", "2", "'28'"), ErrorBadParams, "账套 4 不存在"},
                      Refusal{"viewer adds", "viewer", "ETFQSXXSZ_Add", add("1", "7201", "名", "1"),
                              ErrorNoRight, "修改"},
                      Refusal{"viewer edits", "viewer", "ETFQSXXSZ_Edit", edit("1", "1", "1005"),
                              ErrorNoRight, "修改"},
                      Refusal{"viewer deletes", "viewer", "ETFQSXXSZ_Del", "<Params id=\"'10'\"/>",
                              ErrorNoRight, "删除"},
                      Refusal{"viewer copies", "viewer", "ETFQSXXSZ_COPY", copy("1", "2", "'1'"),
                              ErrorNoRight, "修改"},
                      Refusal{"viewer lists a set he cannot see", "viewer", "ETFQSXXSZ_List",
                              "<param FundID=\"3\"/>", ErrorBadParams, "账套 3 不存在"}));

// Outside text in the place of ids and account sets never reaches SQL as SQL.
INSTANTIATE_TEST_SUITE_P(
    Injection, RefusalTest,
    ::testing::Values(
        Refusal{"list set", "admin", "ETFQSXXSZ_List", "<param FundID=\"1 OR 1=1\"/>",
                ErrorBadParams, "不是整数"},
        Refusal{"item id", "admin", "ETFQSXXSZ_Item", "<Params id=\"1; DROP TABLE broker\"/>",
                ErrorBadParams, "不是整数"},
        Refusal{"del ids", "admin", "ETFQSXXSZ_Del", "<Params id=\"'1'); DROP TABLE broker;--\"/>",
                ErrorBadParams, "格式不正确"},
        Refusal{"del ids as entities", "admin", "ETFQSXXSZ_Del",
                "<Params id=\"&apos;1&apos;) OR (&apos;1&apos;=&apos;1\"/>", ErrorBadParams,
                "格式不正确"},
        Refusal{"copy ids", "admin", "ETFQSXXSZ_COPY", copy("1", "2", "'1') OR ('1'='1"),
                ErrorBadParams, "格式不正确"},
        Refusal{"copy target", "admin", "ETFQSXXSZ_COPY", copy("1", "2 OR 1=1", "'1'"),
                ErrorBadParams, "不是整数"},
        Refusal{"copy source", "admin", "ETFQSXXSZ_COPY",
                copy("1); DELETE FROM broker;--", "2", "'1'"), ErrorBadParams, "不是整数"},
        Refusal{"copy pattern broken by a quote", "admin", "ETFQSXXSZ_COPY",
                copy("1", "2\" ToFundID=\"4", "'1'"), ErrorBadParams, "重复"},
        Refusal{"edit id", "admin", "ETFQSXXSZ_Edit", edit("1 OR 1=1", "1"), ErrorBadParams,
                "不是整数"},
        Refusal{"member type", "admin", "ETFQSXXSZ_Add",
                add("1", "7300", "名", "1", "", "1 OR 1=1"), ErrorBadParams, "券商会员类型"},
        Refusal{"entity expansion", "admin", "ETFQSXXSZ_Add",
                "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                "<Param id=\"\" FundID=\"1\" qsdm=\"7301\" qsmc=\"&b;\" xwhy=\"1\"/>",
                ErrorBadParams, "DOCTYPE"},
        Refusal{"external entity", "admin", "ETFQSXXSZ_Add",
                "<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                "<Param id=\"\" FundID=\"1\" qsdm=\"7302\" qsmc=\"&x;\" xwhy=\"1\"/>",
                ErrorBadParams, "DOCTYPE"}));

// Outside text in the place of texts is stored as it stands and answered escaped.
TEST_F(ServerFixture, HostileTextsAreStoredAsDataAndAnsweredIntact)
{
    // Each text tries to end a different context: an SQL literal, an XML attribute, a row of the
    // answer, a CDATA section or comment. The second also holds a written-out &amp; that must come
    // back as those five characters and not as a bare ampersand.
    const QString texts[] = {
        "x'); DROP TABLE broker;--",
        "\"引号\" 'single' <tag> & &amp;",
        "</z:row><z:row L_ID=\"1\"/>",
        "]]><!-- -->",
    };
    // Counts the records added, for the size of the list after the loop.
    size_t n = 0;
    for (const QString &text : texts) {
        // Code, seat and reserve account take 20 characters at most, so they get only the front of
        // the text. The cut can end on a blank, which the server strips, and the comparison below
        // would then fail: in the second text the twentieth character is the blank before the
        // first ampersand, leaving 19. The four cut texts differ, so no Add meets a code already
        // taken.
        const QString shortText = text.left(20).trimmed();
        const Reply r = admin("ETFQSXXSZ_Add", add("1", shortText, text, shortText, shortText));
        // Stops here on a refusal, since the next lines read the id from the answer's first row.
        ASSERT_EQ(r.result, 1) << text.toStdString() << ": " << r.error.toStdString();
        ++n;
        const std::string id = r.rows().at(0).at("L_ID");
        // Reads the record back through a request rather than from the database, so the text
        // passes through both the parsing of the parameters and the escaping of the answer.
        const std::vector<Row> item =
            admin("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(QString::fromStdString(id)))
                .rows();
        ASSERT_EQ(item.size(), 1u);
        EXPECT_EQ(item[0].at("vc_qsmc"), text.toStdString());
        for (const char *field : {"vc_qsdm", "vc_xwhy", "vc_bfjzh"})
            EXPECT_EQ(item[0].at(field), shortText.toStdString()) << field;
    }
    // Set 1 starts with nine records, so four adds make 13. The hostile FundName must not change
    // which rows are listed, and a stored text that broke out of its row would upset the count.
    EXPECT_EQ(admin("ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"'); DROP TABLE broker;--\"/>")
                  .rows()
                  .size(),
              9u + n);
    // Host requests take their texts as data too.
    EXPECT_TRUE(admin("SYS_Dictionary", "<Params Kind=\"' OR '1'='1\"/>").rows().empty());
    // Were the quote to reach the SQL, the condition would hold for every row and could turn up
    // some form's grant. Taken as data it names no form, which is answered by a row with grant 0
    // and not by an error.
    EXPECT_EQ(
        call("viewer", "SYS_FormGrant", "<Params Form=\"x' OR '1'='1\"/>").rows().at(0).at("grant"),
        "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM account_set"), "6") << "every table still there";
    EXPECT_GE(brokerCount(1), 9);
}

// Whether a record exists in a set the caller cannot see must not show: the answer is the
// one for an id that names nothing, word for word but the id.
TEST_F(ServerFixture, RecordsAndSetsTheCallerCannotSeeAnswerExactlyAsMissingOnes)
{
    // Sends the request twice as the clerk, once for something he cannot see and once for
    // something that is not there, and compares code and text. The ids must be given as the
    // message writes them: "记录 9999 不存在" becomes "记录 28 不存在" before the comparison.
    // QString::replace() works in place, hence the copy of the constant reply's error.
    const auto same = [&](const QString &request, const QString &unseen, const QString &missing,
                          const QString &unseenId, const QString &missingId) {
        const Reply a = call("clerk", request, unseen);
        const Reply b = call("clerk", request, missing);
        EXPECT_EQ(a.result, b.result) << request.toStdString();
        EXPECT_EQ(a.error.toStdString(),
                  QString(b.error).replace(missingId, unseenId).toStdString());
        // Two equal answers could both carry this name, which the comparison above would let pass.
        EXPECT_FALSE(a.error.contains("上证50ETF")) << a.error.toStdString();
    };
    same("ETFQSXXSZ_Item", "<Params id=\"28\"/>", "<Params id=\"9999\"/>", "28", "9999");
    // The target is set 2, where the clerk may edit, so only the record itself can be the reason.
    same("ETFQSXXSZ_Edit", edit("28", "2"), edit("9999", "2"), "28", "9999");
    same("ETFQSXXSZ_Del", "<Params id=\"'28'\"/>", "<Params id=\"'9999'\"/>", "28", "9999");
    same("ETFQSXXSZ_List", "<param FundID=\"4\"/>", "<param FundID=\"99\"/>", "4", "99");
    same("ETFQSXXSZ_History", "<Params id=\"28\"/>", "<Params id=\"9999\"/>", "28", "9999");
    same("ETFQSXXSZ_Deleted", "<param FundID=\"4\"/>", "<param FundID=\"99\"/>", "4", "99");
    // Here the unseen part is the source set, so the ids exchanged in the message are the set
    // numbers 4 and 99, not the record's.
    same("ETFQSXXSZ_COPY", copy("4", "2", "'28'"), copy("99", "2", "'28'"), "4", "99");
    // The same for the target set: record 10 and its set 2 are open to the clerk.
    same("ETFQSXXSZ_COPY", copy("2", "4", "'10'"), copy("2", "99", "'10'"), "4", "99");
}

// The counterpart of the Rights table: the same users where their rights do suffice, so that a
// server refusing everything would not pass. The steps share one database and build on each other,
// and the counts at the end depend on all the writes before them.
TEST_F(ServerFixture, AllowedWritesOfTheClerkSucceed)
{
    // Out of set 2 (edit and delete) into set 1 (edit).
    EXPECT_EQ(call("clerk", "ETFQSXXSZ_Edit", edit("12", "1", "7600")).result, 1);
    EXPECT_EQ(scalar("SELECT l_ztbh FROM broker WHERE L_ID = 12"), "1");
    EXPECT_EQ(call("clerk", "ETFQSXXSZ_Add", add("1", "7500", "名称", "1")).result, 1);
    // Keeps the record's own code: 1005 is taken in set 1, but by this very record, which is no
    // conflict.
    EXPECT_EQ(call("clerk", "ETFQSXXSZ_Edit", edit("1", "1", "1005")).result, 1);
    // The result is the number of records deleted, both from set 2, where the clerk has the delete
    // right.
    EXPECT_EQ(call("clerk", "ETFQSXXSZ_Del", "<Params id=\"'10','11'\"/>").result, 2);
    // Reading set 3 is enough to copy from it; the edit right is needed only in the target, set 2.
    EXPECT_EQ(call("clerk", "ETFQSXXSZ_COPY", copy("3", "2", "'26'")).result, 1);
    // Set 2 began with nine records: one moved out, two were deleted and one was copied in, which
    // leaves seven.
    EXPECT_EQ(call("viewer", "ETFQSXXSZ_List", "<param FundID=\"2\"/>").rows().size(), 7u);
    // Record 12 now lies in set 1, which the viewer may read as well.
    EXPECT_EQ(call("viewer", "ETFQSXXSZ_Item", "<Params id=\"12\"/>").rows().size(), 1u);
}

// Two accountants load record 1 (version 1); the first save wins and raises the version, the
// second is refused until reloaded. Edits that send no version overwrite as before.
TEST_F(ServerFixture, AnEditOfAStaleVersionIsRefusedAndOneWithoutAVersionOverwrites)
{
    // Gives "?" when the item is not exactly one row, so the comparison fails with a readable
    // value instead of reading past the end of an empty list.
    const auto version = [this] {
        const std::vector<Row> item = admin("ETFQSXXSZ_Item", "<Params id=\"1\"/>").rows();
        return item.size() == 1 ? item[0].at("row_version") : std::string("?");
    };
    EXPECT_EQ(version(), "1");
    EXPECT_EQ(call("clerk", "ETFQSXXSZ_Edit", versionedEdit("1", "1", "1005", "1")).result, 1);
    EXPECT_EQ(version(), "2");
    // Taken after the clerk's save, so that it differs from the later state only by what the stale
    // edit might write.
    const std::string before = snapshot();
    // The record is at version 2 by now. Code 7777 is free, as the next accepted edit shows, so
    // the version is the only ground for a refusal.
    const Reply stale = admin("ETFQSXXSZ_Edit", versionedEdit("1", "1", "7777", "1"));
    EXPECT_EQ(stale.result, ErrorStale);
    EXPECT_EQ(snapshot(), before) << "nothing written";

    // The same edit as the refused one but with the current version, as after a reload.
    EXPECT_EQ(admin("ETFQSXXSZ_Edit", versionedEdit("1", "1", "7777", "2")).result, 1);
    EXPECT_EQ(admin("ETFQSXXSZ_Edit", edit("1", "1", "7778")).result, 1);
    EXPECT_EQ(admin("ETFQSXXSZ_Edit", versionedEdit("1", "1", "7779", "")).result, 1)
        << "an empty version is no version";
    // Four edits were accepted, taking the version from 1 to 5; the refused one did not count.
    EXPECT_EQ(version(), "5") << "every edit raises the version";
    // The code of the last edit, which shows that the one with the empty version was written and
    // not merely answered with success.
    EXPECT_EQ(scalar("SELECT vc_qsdm FROM broker WHERE L_ID = 1"), "7779");
}

} // namespace
