// The host's account-set dialog through SelectFund, with the modal hook ticking and
// clicking as the user would.

#include "host/kxCommon/SelectFundDialog.h"
#include "module/kxPubUtils.h"
#include "tests/pubutils/HostLibraries.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test logs a user in, then calls run() with a lambda that ticks and clicks. What the dialog
// showed and what SelectFund handed over collect in the members below, and a second run in the
// same test adds to shown and received rather than starting afresh.
class SelectFundTest : public kxtest::HostLibrariesTest
{
protected:
    // The hook captures this fixture, so it has to go before the fixture does; the base class then
    // restores the search path and the message box hook.
    void TearDown() override
    {
        kxrt::TCustomForm::SetModalHook(nullptr);
        kxtest::HostLibrariesTest::TearDown();
    }

    // The dialog's rows as shown, and whether each can be ticked.
    static QStringList rows(const kxcommon::TFrmSelectFund &f)
    {
        QStringList out;
        for (int i = 0; i < f.List()->count(); ++i) {
            const QListWidgetItem *item = f.List()->item(i);
            out << (item->flags() & Qt::ItemIsUserCheckable ? "[ ] " : "--- ") + item->text();
        }
        return out;
    }

    // Runs SelectFund as the copy action does, the hook playing the user.
    int run(QString &fundId, int mode, bool editableOnly,
            std::function<void(kxcommon::TFrmSelectFund &)> user)
    {
        // Must be in place before SelectFund is called, since the dialog runs inside that call.
        // Each run replaces the hook of the one before.
        kxrt::TCustomForm::SetModalHook([this, user](kxrt::TCustomForm *form) {
            auto *dialog = dynamic_cast<kxcommon::TFrmSelectFund *>(form);
            EXPECT_NE(dialog, nullptr);
            // EXPECT_NE only records the failure and goes on, so a form of another type is
            // cancelled here instead of being dereferenced.
            if (!dialog)
                return kxrt::mrCancel;
            ++shown;
            title = dialog->Caption();
            // Taken before the user acts, so the rows are those the dialog opened with.
            shownRows = rows(*dialog);
            user(*dialog);
            // Whatever the click left behind decides the outcome: an OK that the dialog refuses
            // leaves no accepting result, and run() gives 0.
            return dialog->ModalResult();
        });
        const kxlib::TSelectFundEvent callback(this, [this](QString &ids) {
            received << ids;
            // Differs from both results the tests expect of SelectFund, 0 and 1, so a callback
            // value passed through by mistake would show.
            return 7;
        });
        return kxmod::SelectFund(fundId, "ETF券商信息设置复制到账套", mode, "ETF基金", callback,
                                 editableOnly);
    }

    // The user ticks a row's check box.
    static void tick(kxcommon::TFrmSelectFund &f, int row)
    {
        f.List()->item(row)->setCheckState(Qt::Checked);
    }
    // Goes through Qt's mouse events, so the button's own click handling runs.
    static void click(kxrt::TButton *b) { QTest::mouseClick(b->ButtonWidget(), Qt::LeftButton); }

    int shown = 0;
    QString title;
    QStringList shownRows;
    QStringList received;
};

} // namespace

TEST_F(SelectFundTest, OkHandsTheTickedSetsToTheCallerAndReturnsTrue)
{
    session.login("admin");
    QString source = "1";
    const int result = run(source, kxlib::SelectFundMulti, true, [](kxcommon::TFrmSelectFund &f) {
        // Rows count from 0: rows 1 and 3 are sets 2 and 4, which arrive as "2,4".
        tick(f, 1);
        tick(f, 3);
        click(f.BtnOk());
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(title, "ETF券商信息设置复制到账套");
    EXPECT_EQ(shownRows, (QStringList{"--- 1_沪深300ETF（当前账套）", "[ ] 2_中证500ETF",
                                      "[ ] 3_创业板ETF", "[ ] 4_上证50ETF"}))
        << "the sets of the kind only; the source cannot be chosen";
    EXPECT_EQ(received, QStringList{"2,4"});
    EXPECT_EQ(source, "1");
}

TEST_F(SelectFundTest, CancelAndAnEmptyChoiceCallNothing)
{
    session.login("admin");
    QString source = "2";
    EXPECT_EQ(run(source, kxlib::SelectFundMulti, true,
                  [](kxcommon::TFrmSelectFund &f) {
                      // With set 2 as the source, row 0 is set 1 and can be ticked; the tick must
                      // be dropped by Cancel.
                      tick(f, 0);
                      click(f.BtnCancel());
                  }),
              0);
    EXPECT_TRUE(received.isEmpty());

    // OK with nothing ticked asks for a choice and keeps the dialog open.
    EXPECT_EQ(run(source, kxlib::SelectFundMulti, true,
                  [](kxcommon::TFrmSelectFund &f) { click(f.BtnOk()); }),
              0);
    EXPECT_TRUE(received.isEmpty());
    // Counts both runs, so it also shows that Cancel raised no message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].flags, kxlib::MB_ICONWARNING);
}

TEST_F(SelectFundTest, OnlySetsTheUserMayEditAndOneAtATimeInSingleMode)
{
    session.login("clerk");
    QString source = "1";
    EXPECT_EQ(run(source, kxlib::SelectFundSingle, true,
                  [](kxcommon::TFrmSelectFund &f) {
                      EXPECT_FALSE(f.BtnAll()->Visible());
                      tick(f, 1);
                      click(f.BtnOk());
                  }),
              1);
    EXPECT_EQ(shownRows, (QStringList{"--- 1_沪深300ETF（当前账套）", "[ ] 2_中证500ETF"}))
        << "set 3 may only be read by the clerk";
    EXPECT_EQ(received, QStringList{"2"});

    // Without the restriction the read-only set is offered; ticking a second set in single
    // mode drops the first.
    received.clear();
    // Row 2 exists only because editableOnly is false here; it holds set 3, the single id expected
    // below.
    EXPECT_EQ(run(source, kxlib::SelectFundSingle, false,
                  [](kxcommon::TFrmSelectFund &f) {
                      tick(f, 1);
                      tick(f, 2);
                      click(f.BtnOk());
                  }),
              1);
    EXPECT_EQ(received, QStringList{"3"});
}

// By keyboard: the dialog opens on the list, Space ticks the current set, Enter moves on to
// the buttons and chooses nothing by itself; Enter on OK then hands the choice over.
TEST_F(SelectFundTest, TheKeyboardTicksInTheListAndEnterMovesOnBeforeItConfirms)
{
    session.login("admin");
    QString source = "1";
    bool openedOnTheList = false, enterConfirmed = true;
    bool movedOn = false;
    const int result = run(source, kxlib::SelectFundMulti, true, [&](kxcommon::TFrmSelectFund &f) {
        QCoreApplication::processEvents(); // the window is up before the first key
        openedOnTheList = QApplication::focusWidget() == f.List();
        f.List()->setFocus();
        f.List()->setCurrentRow(1);
        QTest::keyClick(f.List(), Qt::Key_Space);
        QTest::keyClick(f.List(), Qt::Key_Return);
        enterConfirmed = f.ModalResult() != kxrt::mrNone || !received.isEmpty();
        movedOn = QApplication::focusWidget() && !f.List()->hasFocus();
        f.BtnOk()->SetFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(openedOnTheList);
    EXPECT_FALSE(enterConfirmed) << "Enter in the list chose the sets at once";
    EXPECT_TRUE(movedOn) << "the focus moved on from the list";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(received, QStringList{"2"});
}

TEST_F(SelectFundTest, WithoutTheHostLibraryNothingIsShown)
{
    session.login("admin");
    // Comes after a working login, so the missing library is the only reason for the 0.
    hideHostLibraries();
    QString source = "1";
    EXPECT_EQ(run(source, kxlib::SelectFundMulti, true, [](kxcommon::TFrmSelectFund &) {}), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(messages.empty());

    // A server that refuses the list: its message, no dialog.
    kxlib::SetLibrarySearchPath({});
    // The library can be found again by now, which leaves the failing request as the only cause of
    // the message.
    session.logout();
    EXPECT_EQ(run(source, kxlib::SelectFundMulti, true, [](kxcommon::TFrmSelectFund &) {}), 0);
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].flags, kxlib::MB_ICONERROR);
}
