/*
 * Sends the broker requests as the admin user and checks each outcome through the answer, the
 * broker table or both. Reads answer 0 and rows; writes answer how many records they touched, and
 * a clash of codes answers ErrorConflict. The expected ids, codes and counts come from the seed,
 * in which sets 1 and 2 hold nine brokers each. One test empties set 1 and others edit its first
 * record, so the tests need the seed restored in between.
 */
#include "ServerFixture.h"

#include "server/RequestResult.h"

using namespace kxserver;
using namespace kxtest;

namespace {

TEST_F(ServerFixture, ListAnswersTheAccountSetsBrokersOrderedByCodeThenId)
{
    const Reply r = admin("ETFQSXXSZ_List", "<?xml version=\"1.0\"?>\n"
                                            "<param FundID=\"2\" FundName=\"中证500ETF\"/>\n");
    ASSERT_EQ(r.result, 0) << r.error.toStdString();
    const std::vector<Row> rows = r.rows();
    ASSERT_EQ(rows.size(), 9u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        EXPECT_EQ(row.at("l_ztbh"), "2");
        for (const char *field : {"L_ID", "vc_qsdm", "vc_qsmc", "vc_xwhy"})
            EXPECT_FALSE(row.at(field).empty()) << field;
        if (i > 0) {
            // Strictly less, so a code repeated within the set fails as well as a wrong order.
            EXPECT_LT(rows[i - 1].at("vc_qsdm"), row.at("vc_qsdm"));
        }
    }
    EXPECT_EQ(rows[0].at("vc_qsdm"), "1003");
    // The seed leaves some membership types and reserve accounts blank.
    EXPECT_EQ(admin("ETFQSXXSZ_List", "<param FundID=\"1\"/>").rows()[4].count("l_qshylx"), 0u);
}

TEST_F(ServerFixture, ListOfAnEmptyAccountSetIsAnEmptyRowset)
{
    // Ids 1 to 9 are all of set 1, so the result 9 proves it empty before it is listed.
    ASSERT_EQ(admin("ETFQSXXSZ_Del", "<Params id=\"'1','2','3','4','5','6','7','8','9'\"/>").result,
              9);
    const Reply r = admin("ETFQSXXSZ_List", "<param FundID=\"1\"/>");
    EXPECT_EQ(r.result, 0);
    // Having no rows is no error: the answer still has content that rows() reads as zero records.
    EXPECT_FALSE(r.answer.isEmpty());
    EXPECT_TRUE(r.rows().empty());
}

TEST_F(ServerFixture, ItemAnswersOneRecord)
{
    const Reply r = admin("ETFQSXXSZ_Item", "<Params id=\"15\"/>");
    ASSERT_EQ(r.result, 0) << r.error.toStdString();
    const std::vector<Row> rows = r.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("L_ID"), "15");
    EXPECT_EQ(rows[0].at("l_ztbh"), "2");
    EXPECT_EQ(rows[0].at("vc_qsdm"), "1011");
    EXPECT_EQ(rows[0].at("vc_qsmc"), "南方恒通证券有限责任公司");
}

TEST_F(ServerFixture, AddStoresTheRecordAndAnswersItsNewId)
{
    const Reply r = admin("ETFQSXXSZ_Add", brokerParams("", "1", "8001", "华泰证券股份有限公司",
                                                        "039700", "0800001234", "2"));
    ASSERT_EQ(r.result, 1) << r.error.toStdString();
    const std::vector<Row> rows = r.rows();
    ASSERT_EQ(rows.size(), 1u);
    const int id = brokerId(1, "8001");
    EXPECT_EQ(rows[0].at("L_ID"), std::to_string(id));
    const std::vector<Row> item =
        admin("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id)).rows();
    ASSERT_EQ(item.size(), 1u);
    // Compares the whole row, so a missing or additional column fails too. The leading zeros of
    // 039700 must survive, and a new record starts at row_version 1.
    EXPECT_EQ(item[0], (Row{{"L_ID", std::to_string(id)},
                            {"l_ztbh", "1"},
                            {"vc_qsdm", "8001"},
                            {"vc_qsmc", "华泰证券股份有限公司"},
                            {"vc_xwhy", "039700"},
                            {"vc_bfjzh", "0800001234"},
                            {"l_qshylx", "2"},
                            {"row_version", "1"}}));
}

TEST_F(ServerFixture, AddWithBlankOptionalsStoresNoMembershipType)
{
    ASSERT_EQ(admin("ETFQSXXSZ_Add", brokerParams("", "1", " 8002 ", "名称", "000001")).result, 1);
    // Joining with NULL yields NULL in SQL, so the type needs coalesce to show up at all. Nothing
    // after the bar means vc_bfjzh is stored as empty text; a NULL there would have made the whole
    // expression NULL.
    EXPECT_EQ(
        scalar("SELECT coalesce(CAST(l_qshylx AS TEXT), 'NULL') || '|' || vc_bfjzh FROM broker "
               "WHERE vc_qsdm = '8002'"),
        "NULL|");
    // Blanks around a code do not make a second code.
    EXPECT_EQ(admin("ETFQSXXSZ_Add", brokerParams("", "1", "8002", "名称", "000001")).result,
              ErrorConflict);
}

TEST_F(ServerFixture, IdsAreNeverHandedOutTwice)
{
    // Deleting the highest id is the telling case, as numbering by max(L_ID) + 1 would hand it out
    // again. With 36 as the highest, the next record must get 37.
    const int last = std::stoi(scalar("SELECT max(L_ID) FROM broker"));
    ASSERT_EQ(admin("ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(last)).result, 1);
    const Reply r = admin("ETFQSXXSZ_Add", brokerParams("", "4", "8003", "名称", "000001"));
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.rows().at(0).at("L_ID"), std::to_string(last + 1));
}

TEST_F(ServerFixture, EditChangesTheRecordAndMayMoveItToAnotherAccountSet)
{
    ASSERT_EQ(admin("ETFQSXXSZ_Edit",
                    brokerParams("1", "1", "1005", "国盛泰证券（新）", "204154", "", "3"))
                  .result,
              1);
    EXPECT_EQ(scalar("SELECT vc_qsmc || '|' || CAST(l_qshylx AS TEXT) FROM broker WHERE L_ID = 1"),
              "国盛泰证券（新）|3");
    // Keeping its own code is no conflict; moving it to set 3, where 1005 is free, works.
    ASSERT_EQ(admin("ETFQSXXSZ_Edit", brokerParams("1", "3", "1005", "名称", "204154")).result, 1);
    EXPECT_EQ(scalar("SELECT l_ztbh FROM broker WHERE L_ID = 1"), "3");
    // Into set 2 with a code set 2 has: refused.
    EXPECT_EQ(admin("ETFQSXXSZ_Edit", brokerParams("1", "2", "1011", "名称", "204154")).result,
              ErrorConflict);
}

TEST_F(ServerFixture, DelRemovesEveryNamedRecord)
{
    const Reply r = admin("ETFQSXXSZ_Del", "<Params id=\"'12','15','12'\"/>");
    // Id 12 is named twice but counts once: the result is the number of records removed, not of
    // ids sent. Set 2 then keeps 9 - 2 = 7.
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM broker WHERE L_ID IN (12, 15)"), "0");
    EXPECT_EQ(brokerCount(2), 7);
}

TEST_F(ServerFixture, CopyAddsCopiesOfTheNamedRecordsToTheTarget)
{
    // Set 1's 1005 (id 1) and 1016 (id 5) are not in set 2.
    const Reply r =
        admin("ETFQSXXSZ_COPY", "<param FromFundID=\"1\" ToFundID=\"2\" l_id=\"'1','5'\" />");
    ASSERT_EQ(r.result, 2) << r.error.toStdString();
    EXPECT_EQ(brokerCount(1), 9);
    EXPECT_EQ(brokerCount(2), 11);
    // Compares the copy with its source as one joined string; coalesce keeps a missing type from
    // turning the whole string into NULL.
    EXPECT_EQ(scalar("SELECT vc_qsmc || '|' || vc_xwhy || '|' || vc_bfjzh || '|' || "
                     "coalesce(CAST(l_qshylx AS TEXT), '-') FROM broker WHERE l_ztbh = 2 AND "
                     "vc_qsdm = '1016'"),
              scalar("SELECT vc_qsmc || '|' || vc_xwhy || '|' || vc_bfjzh || '|' || "
                     "coalesce(CAST(l_qshylx AS TEXT), '-') FROM broker WHERE L_ID = 5"));
    EXPECT_GT(brokerId(2, "1005"), 36) << "a copy is a new record";
}

TEST_F(ServerFixture, LongListsOfConflictsAreShortenedForTheMessageBox)
{
    // Codes C00 to C29 go into set 3 and are then copied from set 3 to itself, so all thirty
    // clash. Padding to two digits keeps their text order equal to the order of adding.
    QStringList ids;
    for (int i = 0; i < 30; ++i) {
        const Reply r =
            admin("ETFQSXXSZ_Add",
                  brokerParams("", "3", QString("C%1").arg(i, 2, 10, QChar('0')), "名称", "1"));
        ASSERT_EQ(r.result, 1);
        ids << QString("'%1'").arg(QString::fromStdString(r.rows().at(0).at("L_ID")));
    }
    const Reply r = admin("ETFQSXXSZ_COPY", QString("<param FromFundID=\"3\" ToFundID=\"3\" "
                                                    "l_id=\"%1\" />")
                                                .arg(ids.join(',')));
    EXPECT_EQ(r.result, ErrorConflict);
    EXPECT_TRUE(r.error.contains("C00、C01")) << r.error.toStdString();
    // The message names the first twenty codes, C00 to C19, then the total, so C20 is the first
    // one left out.
    EXPECT_TRUE(r.error.contains("C19 等30个")) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains("C20")) << r.error.toStdString();
}

} // namespace
