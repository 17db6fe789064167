// The history and deleted-records dialogs against the real server on a temporary demo
// database: what they list is read whole, without scrolling sideways.
#include "broker/ETFQSXXSZ_History.h"
#include "broker/ETFQSXXSZ_Requests.h"

#include "hostlib/Kxwinutils.h"
#include "runtime/grid/DBGridEh.h"
#include "tests/pubutils/ServerSession.h"
#include "tests/support/TestSupport.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kxrt;
using namespace kxmod;

namespace {

// Logs a session in as admin before a test and answers message boxes with IDOK, so none waits for
// a user. A test changes a record through the broker calls, loads the dialog that lists the
// change, and passes it to ExpectReadWhole with the expected fields in column order.
class AuditGrid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook in force before is kept, because TearDown has to put it back for whatever test
        // runs next.
        FPreviousBox =
            kxlib::SetMsgBoxHook([](const QString &, const QString &, int) { return kxlib::IDOK; });
        FSession.login(QStringLiteral("admin"));
    }
    void TearDown() override { kxlib::SetMsgBoxHook(std::move(FPreviousBox)); }

    kxtest::ServerSession FSession;
    kxlib::MsgBoxHook FPreviousBox;
};

// Every column shows its title and its longest cell whole, and the columns together fit the
// dialog: no text of a row hides behind the right edge.
void ExpectReadWhole(TFrmAuditGrid &dialog, const QStringList &fields)
{
    kxtest::ShowActive(&dialog);
    // With no rows the loop would measure titles alone and prove nothing about cells.
    ASSERT_GT(dialog.RowCount(), 0);
    auto *columns = dialog.gridRows->Columns();
    // The loop pairs column c with fields[c], so the counts must agree before anything is indexed.
    ASSERT_EQ(columns->Count(), fields.size());
    const QFontMetrics metrics(dialog.gridRows->font());
    for (int c = 0; c < columns->Count(); ++c) {
        TColumnEh *column = columns->Items(c);
        int widest = metrics.horizontalAdvance(column->Title()->Caption());
        for (int r = 0; r < dialog.RowCount(); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(dialog.CellText(r, fields[c])));
        // Strictly greater: text 80 pixels wide needs a column of at least 81.
        EXPECT_GT(column->Width(), widest) << fields[c].toStdString();
    }
    const auto *view = dialog.gridRows->findChild<QAbstractScrollArea *>();
    ASSERT_TRUE(view);
    // A maximum of 0 means the scroll range is empty, so no part of the columns lies outside the
    // view.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "the columns are wider than the dialog";
}

TEST_F(AuditGrid, TheDeletedRecordsAndWhoDeletedThemShowWhole)
{
    bool ok = false;
    const RecordsetPtr rs = ListBrokers(BuildFundParams(u"1"_qs, QString()), ok);
    ASSERT_TRUE(ok && rs && rs->RecordCount() > 0);
    TBrokerRecord first;
    rs->MoveFirst();
    ASSERT_TRUE(ReadBroker(rs, first));
    VariantArray ids;
    // The record holds its id as text, while the delete call is given a 64-bit integer.
    ids.push_back(Variant(std::int64_t(first.L_ID.toLongLong())));
    ASSERT_GE(DeleteBrokers(ids), 0);

    TFrmETFQSXXSZ_Deleted dialog;
    ASSERT_TRUE(dialog.Load(u"1"_qs, u"沪深300ETF"_qs));
    // The cell shows the user's display name, not the login name admin.
    EXPECT_EQ(dialog.CellText(0, u"deleted_by"_qs), u"系统管理员"_qs);
    ExpectReadWhole(dialog, {u"vc_qsdm"_qs, u"vc_qsmc"_qs, u"vc_xwhy"_qs, u"vc_bfjzh"_qs,
                             u"deleted_at"_qs, u"deleted_by"_qs});
}

TEST_F(AuditGrid, TheHistoryOfAnEditShowsWhole)
{
    bool ok = false;
    const RecordsetPtr rs = ListBrokers(BuildFundParams(u"1"_qs, QString()), ok);
    ASSERT_TRUE(ok && rs && rs->RecordCount() > 0);
    TBrokerRecord record;
    rs->MoveFirst();
    ASSERT_TRUE(ReadBroker(rs, record));
    // The other fields stay as read, so the name is the change the history has to list.
    record.vc_qsmc = u"改名证券股份有限公司"_qs;
    ASSERT_GE(SaveBroker(record), 0);

    TFrmETFQSXXSZ_History dialog;
    ASSERT_TRUE(dialog.Load(record.L_ID, record.vc_qsdm));
    ExpectReadWhole(dialog, {u"at"_qs, u"user_name"_qs, u"action"_qs, u"field"_qs, u"change"_qs});
}

} // namespace
