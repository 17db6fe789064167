// The main window worked by keyboard: Tab walks the grid's cells, Ctrl+Tab and Ctrl+Shift+Tab
// leave the grid for the filter bar and come back, and a control the keyboard reached shows
// that it has the focus.
#include "broker/ETFQSXXSZ.h"

#include "dialogs/Base_DlgForm.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxpubedit.h"
#include "hostlib/Kxwinutils.h"
#include "listframe/Base_ListFrame.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/support/TestSupport.h"
#include "tests/window/WindowFixture.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

using namespace kxrt;
using namespace kxmod;

namespace {

class KeyboardWalk : public kxtest::DemoWindow
{
protected:
    static TWinControl *Focused()
    {
        QWidget *fw = QApplication::focusWidget();
        return fw ? WinControlOfWidget(fw) : nullptr;
    }
    static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
};

TEST_F(KeyboardWalk, CtrlTabLeavesTheGridBothWaysWhileTabWalksItsCells)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    TBaseListFrame *frame = window->SelectedFrame();
    ASSERT_TRUE(kxtest::WaitFor(
        [&] { return frame->dsData->DataSet() && frame->dsData->DataSet()->RecordCount() > 0; }));
    TDBGridEh *grid = frame->DBGridEh1;
    grid->SetFocus();
    ASSERT_EQ(Focused(), grid);

    // Tab and Shift+Tab stay in the grid, a cell on and back.
    const int column = grid->SelectedIndex();
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), grid);
    EXPECT_EQ(grid->SelectedIndex(), column + 1);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedIndex(), column);

    // Ctrl+Tab goes round every control that takes the keyboard and back into the grid; the
    // filter bar is on the way.
    QList<TWinControl *> round;
    Press(Qt::Key_Tab, Qt::ControlModifier);
    for (int i = 0; i < 20 && Focused() != grid; ++i) {
        round << Focused();
        if (!Focused())
            break;
        Press(Qt::Key_Tab);
    }
    EXPECT_EQ(Focused(), grid) << "Tab from the last control comes back into the grid";
    for (TWinControl *bar :
         std::initializer_list<TWinControl *>{window->cbztbh, window->edtName, window->cbbPosType})
        EXPECT_TRUE(round.contains(bar)) << bar->Name().toStdString();
    EXPECT_FALSE(round.contains(nullptr));
    EXPECT_EQ(grid->SelectedIndex(), column) << "leaving the grid walked no cell";

    // Ctrl+Shift+Tab leaves it the other way, to the control just before it.
    ASSERT_FALSE(round.isEmpty());
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Focused(), round.last());
    EXPECT_TRUE(window->testAttribute(Qt::WA_KeyboardFocusChange))
        << "the window shows where the keyboard put the focus";
}

// Shrunk as far as it goes, the window keeps its toolbar and filter bar whole and a few rows
// of the list in view.
TEST_F(KeyboardWalk, TheWindowShrinksNoFurtherThanItsBarsAndAFewRows)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    window->resize(60, 40);
    QCoreApplication::processEvents();
    EXPECT_GE(window->width(), window->cbbPosType->geometry().right() + 1);
    int buttonsEnd = 0;
    for (TToolButton *b : window->ToolBar1->findChildren<TToolButton *>())
        if (b->Visible())
            buttonsEnd = std::max(buttonsEnd, b->geometry().right() + 1);
    EXPECT_GE(window->width(), buttonsEnd) << "every toolbar button in view";
    EXPECT_GE(window->SelectedFrame()->DBGridEh1->VisibleRowCount(), 5);
    EXPECT_TRUE(window->StatusLine->isVisible());
    EXPECT_LE(window->StatusLine->geometry().bottom(), window->height() - 1);
}

// A button reached by the keyboard is drawn with a focus frame: it looks different from the
// same button without the focus.
TEST_F(KeyboardWalk, AButtonTheKeyboardReachedShowsItsFocus)
{
    TBaseDialogForm form;
    TCustomForm::SetModalHook([](TCustomForm *f) {
        kxtest::ShowActive(f);
        auto *d = static_cast<TBaseDialogForm *>(f);
        d->BBtnCancel->SetFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(d->BBtnOK->Focused());
        const QImage focused = d->BBtnOK->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(d->BBtnCancel->Focused());
        const QImage unfocused = d->BBtnOK->grab().toImage();
        EXPECT_NE(focused, unfocused);
        return mrCancel;
    });
    form.ShowModal();
    TCustomForm::SetModalHook({});
}

} // namespace
