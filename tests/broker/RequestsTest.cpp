/*
 * Checks the parameter documents and id lists behind the broker requests, then how the request
 * calls treat success, failure with a text and failure without one. The BrokerDocuments tests
 * compare built strings or parse them back with the server's own RequestParams. The RequestFixture
 * tests run the real calls against the fake transport, then read what was sent and which message
 * boxes were raised. Tests that loop over cases call reset() before setting the failures or answer
 * of the next case, since the recordings and failures live in the fixture.
 */
#include "broker/ETFQSXXSZ_Requests.h"

#include "server/RequestParams.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "tests/broker/RequestFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kxmod;
using kxrt::Variant;
using kxrt::VariantArray;

TEST(BrokerDocuments, AttributesInOrderAndEmptyOnesPresent)
{
    TBrokerRecord r;
    r.l_ztbh = "3";
    r.vc_qsdm = "ZX01";
    r.vc_qsmc = "中信证券";
    r.vc_xwhy = "000123";
    // The strings are built while this array is initialised, so the later changes to r do not
    // affect them. The comparison is on exact text: attribute order, the case of the element name
    // and the space before the closing of the copy document all count.
    const std::pair<QString, QString> cases[] = {
        {BuildFundParams("3", "沪深300ETF"), R"(<param FundID="3" FundName="沪深300ETF"/>)"},
        {BuildFundParams("", ""), R"(<param FundID="" FundName=""/>)"},
        {BuildItemParams("12"), R"(<Params id="12"/>)"},
        // A new record: empty id, empty reserve account, blank membership type.
        {BuildSaveParams(r), R"(<Param id="" FundID="3" qsdm="ZX01" qsmc="中信证券" )"
                             R"(xwhy="000123" bfjzh="" qshylx=""/>)"},
        {BuildDelParams("'12'"), R"(<Params id="'12'"/>)"},
        {BuildDelParams("'12','15'"), R"(<Params id="'12','15'"/>)"},
        {BuildCopyParams("3", "5", "'12','15'"),
         R"(<param FromFundID="3" ToFundID="5" l_id="'12','15'" />)"},
    };
    for (const auto &[built, expected] : cases)
        EXPECT_EQ(built, expected);

    // The same record with an id and both optional fields filled: the layout stays as it was and
    // only the three values change.
    r.L_ID = "12";
    r.vc_bfjzh = "B-1";
    r.l_qshylx = "2";
    EXPECT_EQ(BuildSaveParams(r), R"(<Param id="12" FundID="3" qsdm="ZX01" qsmc="中信证券" )"
                                  R"(xwhy="000123" bfjzh="B-1" qshylx="2"/>)");
}

TEST(BrokerDocuments, IdLists)
{
    QString list;
    ASSERT_TRUE(BuildIntegerIdList({Variant(12)}, list));
    EXPECT_EQ(list, "'12'");
    ASSERT_TRUE(BuildIntegerIdList({Variant(12), Variant("15"), Variant(std::int64_t(7))}, list));
    EXPECT_EQ(list, "'12','15','7'");
    // The valid 1 in front of each bad value shows that a list is refused as a whole: the output
    // keeps its old text rather than a partial '1', and badId names the value that stopped it.
    for (const Variant &bad : {Variant("x1"), kxrt::Null, Variant(), kxrt::VarArrayOf({1, 2})}) {
        QString badId = "unset";
        list = "kept";
        EXPECT_FALSE(BuildIntegerIdList({Variant(1), bad}, list, &badId));
        EXPECT_EQ(list, "kept");
        EXPECT_EQ(badId, kxrt::VarToStr(bad));
    }
    EXPECT_EQ(BuildTextIdList({Variant(12)}), "'12'");
    EXPECT_EQ(BuildTextIdList({Variant(12), Variant("15")}), "'12','15'");
}

TEST(BrokerDocuments, CopyValuesWithQuotesAndAmpersandsReachTheServerExactly)
{
    // Unescaped, the quote after the 3 would end FromFundID and begin a second ToFundID. The text
    // &amp; in the target must arrive as those five characters, so its ampersand has to be escaped
    // again when the document is built.
    const QString from = R"(3" ToFundID="9)";
    const QString to = "5&amp;<x>";
    const QString ids = R"('12',"15"&'x')";
    const QString text = BuildCopyParams(from, to, ids);
    EXPECT_TRUE(text.startsWith("<param FromFundID=\"")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\" />")) << text.toStdString();

    kxserver::RequestParams params;
    QString error;
    ASSERT_TRUE(params.parse(text, error)) << error.toStdString();
    EXPECT_EQ(params.text("FromFundID"), from);
    EXPECT_EQ(params.text("ToFundID"), to);
    EXPECT_EQ(params.text("l_id"), ids);
}

// ---- Failure messages ---------------------------------------------------------------------

TEST_F(RequestFixture, FailureCaptionsAndFlags)
{
    struct Case
    {
        const char *request;
        std::function<void()> call;
        QString caption;
        int flags;
        // True where a box appears even when the failure carries no text; among these cases only
        // the list request does so.
        bool shownWithoutText;
    };
    const VariantArray ids = {Variant(12)};
    TBrokerRecord record;
    record.L_ID = "12";
    const Case cases[] = {
        {ReqList,
         [] {
             bool ok = true;
             ListBrokers("<param FundID=\"3\"/>", ok);
             EXPECT_FALSE(ok);
         },
         "获取数据错误", 16, true},
        {ReqItem,
         [] {
             bool ok = true;
             LoadBroker("12", ok);
             EXPECT_FALSE(ok);
         },
         "获取ETF券商信息设置", 48, false},
        {ReqAdd, [&] { EXPECT_LT(SaveNewBroker(record), 0); }, "新建ETF券商信息设置记录", 48,
         false},
        {ReqEdit, [&] { EXPECT_LT(SaveBroker(record), 0); }, "修改ETF券商信息设置记录", 48, false},
        {ReqDel, [&] { EXPECT_LT(DeleteBrokers(ids), 0); }, "删除ETF券商信息设置", 48, false},
        {ReqCopy, [&] { EXPECT_LT(CopyBrokers("3", {"5"}, ids), 0); }, "复制ETF券商信息设置记录",
         48, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        // The empty string still makes the request fail: failWith then holds a value, and the
        // transport returns -1 with an empty error text.
        for (const QString &errorText : {QStringLiteral("券商代码已存在"), QString()}) {
            reset();
            failWith = errorText;
            c.call();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].name, QString::fromLatin1(c.request));
            if (errorText.isEmpty() && !c.shownWithoutText) {
                EXPECT_TRUE(boxes.empty());
                continue;
            }
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, errorText);
            EXPECT_EQ(boxes[0].caption, c.caption);
            EXPECT_EQ(boxes[0].flags, c.flags);
        }
    }
}

TEST_F(RequestFixture, SuccessShowsNothing)
{
    TBrokerRecord record;
    record.L_ID = "12";
    EXPECT_EQ(SaveBroker(record), 1);
    EXPECT_EQ(DeleteBrokers({Variant(12), Variant(15)}), 1);
    ASSERT_EQ(sent.size(), 2u);
    // Two ids travel in one delete request, which is why two calls leave two entries in sent.
    EXPECT_EQ(sent[1].params, R"(<Params id="'12','15'"/>)");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RequestFixture, AddSendsAnEmptyIdWhateverTheRecordHolds)
{
    TBrokerRecord record;
    record.L_ID = "99";
    record.l_ztbh = "3";
    SaveNewBroker(record);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].params.startsWith(R"(<Param id="" FundID="3")"))
        << sent[0].params.toStdString();
}

TEST_F(RequestFixture, DeleteWithAnInvalidIdSendsNothing)
{
    // The valid 12 is not deleted on its own: the ids are checked before anything is sent, and the
    // box names the one that was refused.
    EXPECT_LT(DeleteBrokers({Variant(12), Variant("abc")}), 0);
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("abc"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("删除ETF券商信息设置"));
    EXPECT_EQ(boxes[0].flags, 48);
}

TEST_F(RequestFixture, CopySkipsTheSourceAndStopsOnlyAtAFailureWithText)
{
    struct Case
    {
        QStringList targets;
        std::map<QString, QString> failures; // target -> error text ("" = silent failure)
        QStringList expectedTargets;
        int expectedResult;
        int expectedBoxes;
    };
    // The result follows the last request sent: with targets 5 and 7, a silent failure at 5 still
    // gives 1, while one at 7 gives -1. A failure with text at 5 ends the run before 7. In the
    // last case the spaces are trimmed, so "3 " counts as the source and is skipped like the empty
    // entry.
    const Case cases[] = {
        {{"3", "5"}, {}, {"5"}, 1, 0},
        {{"3"}, {}, {}, -1, 0}, // nothing sent
        {{"5", "7"}, {{"5", "目标账套无权限"}}, {"5"}, -1, 1},
        {{"5", "7"}, {{"5", ""}}, {"5", "7"}, 1, 0},
        {{"5", "7"}, {{"7", ""}}, {"5", "7"}, -1, 0},
        {{" 5", "", "3 ", "7"}, {}, {"5", "7"}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.targets.join(',').toStdString());
        reset();
        failures = c.failures;
        EXPECT_EQ(CopyBrokers("3", c.targets, {Variant(12), Variant("15")}), c.expectedResult);
        QStringList targets;
        for (const Sent &s : sent) {
            kxserver::RequestParams p;
            QString error;
            ASSERT_TRUE(p.parse(s.params, error));
            EXPECT_EQ(p.text("FromFundID"), "3");
            EXPECT_EQ(p.text("l_id"), "'12','15'");
            targets << p.text("ToFundID");
        }
        EXPECT_EQ(targets, c.expectedTargets);
        EXPECT_EQ(int(boxes.size()), c.expectedBoxes);
    }
}

TEST_F(RequestFixture, SuccessWithoutARowsetAnswerGivesNoRecordset)
{
    for (const QByteArray &answer : {QByteArray(), QByteArray("<ok/>")}) {
        reset();
        answerBytes = answer;
        bool ok = false;
        EXPECT_FALSE(ListBrokers(BuildFundParams("3", "x"), ok));
        EXPECT_TRUE(ok);
        ok = false;
        EXPECT_FALSE(LoadBroker("12", ok));
        EXPECT_TRUE(ok);
        // Starts with a leftover value to show that a successful add without a rowset clears the
        // id instead of leaving the old one in place.
        QString newId = "stale";
        EXPECT_GE(SaveNewBroker(TBrokerRecord(), &newId), 0);
        EXPECT_EQ(newId, "");
        EXPECT_TRUE(boxes.empty());
    }
}
