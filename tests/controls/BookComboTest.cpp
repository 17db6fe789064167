// The account-set combo against the real server on a demo database.

#include "hostlib/Kxpubedit.h"
#include "tests/support/TestSupport.h"
#include "tests/pubutils/ServerSession.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxlib;

namespace {

// One user's expected view of the account sets of one book type. ids and grants run in parallel:
// the clerk's {"1", "2", "3"} with {1, 3, 0} means that he may edit set 1, edit and delete set 2,
// and do neither with set 3.
struct Sight
{
    const char *user;
    QString bookType;
    QStringList ids;   // in order
    QList<int> grants; // GetBookGrant of each
};

class BookComboSightTest : public ::testing::TestWithParam<Sight>
{
protected:
    // gtest builds a new fixture for each parameter, so no login carries over. The session also
    // outlives the combo, which is local to the test body.
    kxtest::ServerSession session;
};

} // namespace

TEST_P(BookComboSightTest, ListsTheAccountSetsTheUserSeesWithHisRights)
{
    const Sight &s = GetParam();
    session.login(s.user);
    TkxComboBook combo;
    combo.SetEntryID(0);
    combo.SetMultiSelect(false);
    combo.SetBookType(s.bookType);
    // No Reload is called here: the setters above must already have loaded the list. A failed load
    // ends the test, as the comparisons below would then say nothing about rights.
    ASSERT_TRUE(combo.Loaded()) << combo.LoadError().toStdString();

    QStringList ids;
    QList<int> grants;
    for (int i = 0; i < combo.EntryCount(); ++i) {
        ids << combo.KeyOf(i);
        grants << combo.GetBookGrant(combo.KeyOf(i));
    }
    EXPECT_EQ(ids, s.ids);
    EXPECT_EQ(grants, s.grants);
    // The answer follows the list and not the user: the admin gets 3 for set 4 among the "ETF基金"
    // sets, but 0 when the list holds set 6 alone.
    EXPECT_EQ(combo.GetBookGrant("4"), s.ids.contains("4") ? 3 : 0) << "a set not listed";
    EXPECT_EQ(combo.GetSelectedKey(), "") << "nothing is chosen before the user chooses";
    EXPECT_EQ(combo.Grant(), 0);
}

// The clerk's run with an empty type expects the same three sets as his run with "ETF基金", and the
// viewer's empty list must still count as loaded. Users repeat, so the index keeps the test names
// apart, as in clerk_1 and clerk_3.
INSTANTIATE_TEST_SUITE_P(
    Users, BookComboSightTest,
    ::testing::Values(Sight{"admin", "ETF基金", {"1", "2", "3", "4"}, {3, 3, 3, 3}},
                      Sight{"clerk", "ETF基金", {"1", "2", "3"}, {1, 3, 0}},
                      Sight{"viewer", "ETF基金", {"1", "2"}, {0, 0}},
                      Sight{"clerk", "", {"1", "2", "3"}, {1, 3, 0}},
                      Sight{"admin", "管理账套", {"6"}, {3}}, Sight{"viewer", "管理账套", {}, {}}),
    [](const auto &p) { return std::string(p.param.user) + "_" + std::to_string(p.index); });

TEST(BookCombo, ShowsNamesChoosesByIdAndKeepsTheChoiceOverAReload)
{
    kxtest::ServerSession session;
    session.login("clerk");
    TkxComboBook combo;
    combo.SetBookType("ETF基金");
    int changes = 0;
    combo.OnChange = kxrt::TNotifyEvent(&combo, [&](kxrt::TObject *) { ++changes; });

    combo.SetSelectedKey(" 002"); // an id as a host message writes it
    EXPECT_EQ(combo.GetSelectedKey(), "2");
    EXPECT_EQ(combo.Text(), "中证500ETF");
    EXPECT_EQ(combo.Grant(), BookGrantEdit | BookGrantDelete);
    // A choice made from code fires OnChange too, once.
    EXPECT_EQ(changes, 1);

    // A choice by the user's keyboard moves the rights with it.
    combo.show();
    QTest::keyPress(combo.ComboWidget(), Qt::Key_Up);
    EXPECT_EQ(combo.GetSelectedKey(), "1");
    EXPECT_EQ(combo.Grant(), BookGrantEdit);

    ASSERT_TRUE(combo.Reload());
    EXPECT_EQ(combo.GetSelectedKey(), "1");

    // A refused reload keeps what the user sees.
    session.logout();
    changes = 0;
    EXPECT_FALSE(combo.Reload());
    EXPECT_FALSE(combo.LoadError().isEmpty());
    EXPECT_EQ(combo.EntryCount(), 3);
    EXPECT_EQ(combo.GetSelectedKey(), "1");
    EXPECT_EQ(changes, 0);

    // Seen as the viewer, set 3 is gone: the choice of it is dropped and followers learn it.
    session.login("viewer");
    // The refused reload left the clerk's three sets in the list, so set 3 can still be chosen
    // here. The next reload brings only sets 1 and 2.
    combo.SetSelectedKey("3");
    changes = 0;
    ASSERT_TRUE(combo.Reload());
    EXPECT_EQ(combo.GetSelectedKey(), "");
    EXPECT_EQ(changes, 1);
}

TEST(BookCombo, MultiSelectionTicksSetsInTheList)
{
    kxtest::ServerSession session;
    session.login("clerk");
    TkxComboBook combo;
    combo.SetMultiSelect(true);
    combo.SetBookType("ETF基金");
    combo.SetSelectedKey("2,1");
    EXPECT_EQ(combo.GetSelectedKey(), "1,2") << "in list order";
    EXPECT_EQ(combo.SelectedNames(), "沪深300ETF,中证500ETF");
    // Rights of several sets are intersected: 1 for set 1 and 3 for set 2 leave 1, which is
    // BookGrantEdit.
    EXPECT_EQ(combo.Grant(), BookGrantEdit) << "the rights that hold on both";

    // A click on an item in the open list ticks it and leaves the list open.
    combo.show();
    combo.SetDroppedDown(true);
    ASSERT_TRUE(combo.DroppedDown());
    QAbstractItemView *list = combo.ListWidget();
    // Row 2 is set 3. Its rectangle is taken after the list opens, when the view has its final
    // layout.
    const QRect third = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(combo.GetSelectedKey(), "1,2,3");
    EXPECT_TRUE(combo.DroppedDown());
    EXPECT_EQ(combo.Grant(), 0) << "set 3 may only be read";
    combo.SetDroppedDown(false);
    EXPECT_EQ(combo.GetSelectedKey(), "1,2,3");
    // One index cannot stand for three ticked sets, so it stays -1 and the names appear as the
    // placeholder.
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.ComboWidget()->placeholderText(), "沪深300ETF,中证500ETF,创业板ETF");
}
