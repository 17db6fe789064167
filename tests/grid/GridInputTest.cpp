// Input: keyboard navigation moves the data set's cursor, scrolling keeps the current row on
// screen, title and title-button clicks, column resizing within MinWidth/MaxWidth, hit tests
// on the control with frozen columns, and the mouse events in the order handlers rely on.

#include "GridFixture.h"

#include "runtime/ui/Menus.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

using namespace gridtest;

namespace {

// One key press, made from record 20 of 100. The page cases put markers in recNo because the page
// size depends on the height of the rows, which is known once the grid is shown.
struct KeyCase
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int startCol; // selected column before the key
    int recNo;    // expected afterwards; 0: the last record, -1/-2: a page down/up
    int column;   // expected selected column afterwards
};

// GridFixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class GridKeys : public GridFixture, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(GridKeys, MoveTheCursorAndTheSelectedColumn)
{
    const KeyCase &c = GetParam();
    Open(100);
    ds->SetRecNo(20);
    grid->SetSelectedIndex(c.startCol);
    // Read before the key press, as the distance a page key has to travel.
    const int page = grid->VisibleRowCount();
    QTest::keyClick(grid->NativeWindow(), c.key, c.mods);
    // Turns the markers into record numbers: with a page of 9 rows, -1 becomes 29 and -2 becomes
    // 11. A page up stops at record 1 when 20 - page would fall below it.
    int expected = c.recNo == 0 ? 100 : c.recNo;
    if (c.recNo == -1)
        expected = 20 + page;
    if (c.recNo == -2)
        expected = std::max(1, 20 - page);
    EXPECT_EQ(ds->RecNo(), expected) << c.name;
    EXPECT_EQ(grid->SelectedIndex(), c.column) << c.name;
    // Wherever the cursor went, its row is on screen.
    EXPECT_FALSE(grid->CellRect(grid->Col(), grid->Row()).IsEmpty()) << c.name;
}

// Plain Home and End, Left, Right and Tab change the column and stay on record 20, until Tab runs
// off a side: from column 3 it goes to column 0 of record 21, and Shift+Tab from column 0 goes to
// column 3 of record 19. The lambda makes the case name part of the test's name, so names must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Navigation, GridKeys,
    ::testing::Values(KeyCase{"Down", Qt::Key_Down, Qt::NoModifier, 1, 21, 1},
                      KeyCase{"Up", Qt::Key_Up, Qt::NoModifier, 1, 19, 1},
                      KeyCase{"PageDown", Qt::Key_PageDown, Qt::NoModifier, 1, -1, 1},
                      KeyCase{"PageUp", Qt::Key_PageUp, Qt::NoModifier, 1, -2, 1},
                      KeyCase{"CtrlEnd", Qt::Key_End, Qt::ControlModifier, 1, 0, 1},
                      KeyCase{"CtrlHome", Qt::Key_Home, Qt::ControlModifier, 1, 1, 1},
                      KeyCase{"End", Qt::Key_End, Qt::NoModifier, 1, 20, 3},
                      KeyCase{"Home", Qt::Key_Home, Qt::NoModifier, 2, 20, 0},
                      KeyCase{"Right", Qt::Key_Right, Qt::NoModifier, 1, 20, 2},
                      KeyCase{"Left", Qt::Key_Left, Qt::NoModifier, 1, 20, 0},
                      KeyCase{"Tab", Qt::Key_Tab, Qt::NoModifier, 1, 20, 2},
                      KeyCase{"ShiftTab", Qt::Key_Backtab, Qt::ShiftModifier, 1, 20, 0},
                      KeyCase{"TabAtLastColumn", Qt::Key_Tab, Qt::NoModifier, 3, 21, 0},
                      KeyCase{"ShiftTabAtFirst", Qt::Key_Backtab, Qt::ShiftModifier, 0, 19, 3}),
    [](const auto &p) { return std::string(p.param.name); });

// With column 2 hidden, Right goes from 1 straight to 3. Hiding the selected column 3 then moves
// the selection back past the hidden 2 to column 1.
TEST_F(GridFixture, NavigationSkipsHiddenColumnsAndLeavesAColumnThatIsHidden)
{
    Open(10);
    grid->Columns()->Items(2)->SetVisible(false);
    grid->SetSelectedIndex(1);
    QTest::keyClick(grid->NativeWindow(), Qt::Key_Right);
    EXPECT_EQ(grid->SelectedIndex(), 3);
    grid->Columns()->Items(3)->SetVisible(false);
    EXPECT_EQ(grid->SelectedIndex(), 1); // the last shown column before it
    EXPECT_EQ(grid->SelectedField(), ds->FieldByName("vc_qsdm"));
}

TEST_F(GridFixture, OnKeyDownSeesTheKeyFirstAndCanTakeIt)
{
    Open(10);
    ds->SetRecNo(5);
    std::vector<Word> keys;
    // The handler gets the key by reference, and setting it to 0 stops the grid's own handling.
    // From record 5, Down is swallowed and Up leads to 4; had both gone through, the cursor would
    // be back at 5.
    grid->OnKeyDown = TKeyEvent(grid.get(), [&](TObject *, Word &key, TShiftState) {
        keys.push_back(key);
        if (key == VK_DOWN)
            key = 0;
    });
    QTest::keyClick(grid->NativeWindow(), Qt::Key_Down);
    QTest::keyClick(grid->NativeWindow(), Qt::Key_Up);
    EXPECT_EQ(keys, (std::vector<Word>{VK_DOWN, VK_UP}));
    EXPECT_EQ(ds->RecNo(), 4); // Down was taken by the handler, Up moved
}

TEST_F(GridFixture, ScrollingKeepsTheCurrentRowOnScreen)
{
    Open(1000);
    QTest::keyClick(grid->NativeWindow(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(ds->RecNo(), 1000);
    // The native window is the scroll area itself, so its scroll bar can be read and set directly.
    auto *view = static_cast<QAbstractScrollArea *>(grid->NativeWindow());
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

    // Dragging the scroll bar to the top brings the cursor along into the view.
    view->verticalScrollBar()->setValue(0);
    // Grid rows count the title row, so with the view at the top the first record sits at
    // TitleOffset() and not at 0.
    EXPECT_EQ(grid->TopRow(), grid->TitleOffset());
    // Coming from record 1000 below the view, the cursor stops at the nearest row shown, which is
    // the last one. With records 1 to n on screen that is record n.
    EXPECT_EQ(ds->RecNo(), grid->VisibleRowCount());
    EXPECT_FALSE(grid->CellRect(1, grid->Row()).IsEmpty());

    // The wheel scrolls three rows a notch; the cursor stays on screen.
    ds->SetRecNo(1);
    QWidget *vp = ViewportOf(*grid);
    // An angle delta of 120 is one notch, so -240 turns two notches down, 2 * 3 = 6 rows. Records
    // 1 to 6 leave the view, and the cursor moves from 1 to 7, the first row still shown.
    QWheelEvent wheel(QPointF(50, 50), vp->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    EXPECT_EQ(grid->TopRow(), grid->TitleOffset() + 6);
    EXPECT_EQ(ds->RecNo(), 7);
}

TEST_F(GridFixture, TitleClicksAndTitleButtonClicks)
{
    Open(10);
    // The handlers below just record their calls and set no marker, so the sort markers seen in
    // the checks come from the grid itself under this option.
    grid->SetOptionsEh(grid->OptionsEh() | dghAutoSortMarking);
    TColumnEh *code = grid->Columns()->Items(1);
    code->Title()->SetTitleButton(true);
    std::vector<std::pair<int, TColumnEh *>> buttons;
    std::vector<TColumnEh *> titles;
    grid->OnTitleBtnClick = TTitleEhClickEvent(grid.get(), [&](TObject *, int col, TColumnEh *c) {
        buttons.push_back({col, c});
    });
    grid->OnTitleClick =
        TDBGridEhClickEvent(grid.get(), [&](TColumnEh *c) { titles.push_back(c); });
    // Takes a grid column, which counts the indicator, and clicks its title in row 0. The
    // title-button handler gets the index within Columns() instead, hence the 1 in the check
    // below.
    auto click = [&](int gridCol) {
        QTest::mouseClick(ViewportOf(*grid), Qt::LeftButton, Qt::NoModifier,
                          ViewportOf(*grid)->mapFrom(grid.get(), CellCentre(gridCol, 0)));
    };
    click(grid->IndicatorOffset() + 1);
    EXPECT_EQ(buttons, (std::vector<std::pair<int, TColumnEh *>>{{1, code}}));
    EXPECT_EQ(titles, (std::vector<TColumnEh *>{code}));
    // The first click on an unmarked title gives smDownEh, and the next one turns it to smUpEh.
    EXPECT_EQ(code->Title()->SortMarker(), smDownEh);
    click(grid->IndicatorOffset() + 1);
    EXPECT_EQ(code->Title()->SortMarker(), smUpEh);

    // A title that is no button raises the title click only.
    buttons.clear();
    titles.clear();
    TColumnEh *name = grid->Columns()->Items(2);
    click(grid->IndicatorOffset() + 2);
    EXPECT_TRUE(buttons.empty());
    EXPECT_EQ(titles, (std::vector<TColumnEh *>{name}));
    // A click on a plain title leaves the other column's marker alone.
    EXPECT_EQ(code->Title()->SortMarker(), smUpEh);

    // The grid's defaults make every title without its own setting a button.
    grid->ColumnDefValues()->Title()->SetTitleButton(true);
    // Column 2 has no setting of its own and now follows the default. It starts at smDownEh like
    // any unmarked title, and column 1 loses its marker in the same click.
    click(grid->IndicatorOffset() + 2);
    EXPECT_EQ(buttons.size(), 1u);
    EXPECT_EQ(code->Title()->SortMarker(), smNoneEh); // one marker at a time
    EXPECT_EQ(name->Title()->SortMarker(), smDownEh);

    // Pressed on one title and released on another: no click.
    titles.clear();
    // The click helper presses and releases at one point, so the two halves are sent separately
    // here. On the release the left button is the cause but is no longer held, hence NoButton for
    // the held set.
    SendMouse(*grid, QEvent::MouseButtonPress, CellCentre(grid->IndicatorOffset() + 1, 0));
    SendMouse(*grid, QEvent::MouseButtonRelease, CellCentre(grid->IndicatorOffset() + 2, 0),
              Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(titles.empty());
}

// A drag of dx pixels from a width of 100. A limit of 0 means no limit, as the free case shows.
struct ResizeCase
{
    const char *name;
    int minWidth, maxWidth, dx, expected;
};

class GridResize : public GridFixture, public ::testing::WithParamInterface<ResizeCase>
{
};

TEST_P(GridResize, DraggingTheTitleEdgeKeepsWithinMinAndMax)
{
    const ResizeCase &c = GetParam();
    Open(5);
    TColumnEh *col = grid->Columns()->Items(0);
    // The start width of 100 lies within the limits of the four cases, so setting them afterwards
    // does not change it and the drag alone decides the result.
    col->SetWidth(100);
    col->SetMinWidth(c.minWidth);
    col->SetMaxWidth(c.maxWidth);
    const TRect title = grid->CellRect(grid->IndicatorOffset(), 0);
    const QPoint edge(title.Right, title.Top + title.Height() / 2);
    SendMouse(*grid, QEvent::MouseButtonPress, edge);
    // Both moves are measured from the press point, so the unlimited width is 100 + dx and not the
    // sum of the steps: for dx = 37 the moves are 18 and 37 and the width is 137. A move names no
    // button as its cause; the held left button is SendMouse's default.
    SendMouse(*grid, QEvent::MouseMove, edge + QPoint(c.dx / 2, 0), Qt::NoButton);
    SendMouse(*grid, QEvent::MouseMove, edge + QPoint(c.dx, 0), Qt::NoButton);
    SendMouse(*grid, QEvent::MouseButtonRelease, edge + QPoint(c.dx, 0), Qt::LeftButton,
              Qt::NoButton);
    EXPECT_EQ(col->Width(), c.expected) << c.name;
    // The data cells must follow the title: row 1 is the first record's row below it.
    EXPECT_EQ(grid->CellRect(grid->IndicatorOffset(), 1).Width(), c.expected) << c.name;
}

// In the limited cases, 100 + 100 = 200 is cut to 120, 100 - 80 = 20 is raised to 40, and 100 - 30
// = 70 lies between the limits and stands.
INSTANTIATE_TEST_SUITE_P(Widths, GridResize,
                         ::testing::Values(ResizeCase{"free", 0, 0, 37, 137},
                                           ResizeCase{"capped", 0, 120, 100, 120},
                                           ResizeCase{"floored", 40, 0, -80, 40},
                                           ResizeCase{"inside", 40, 120, -30, 70}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(GridFixture, ResizingIsOffWithoutTheOption)
{
    Open(5);
    // Clears one flag and keeps the others. With it set, the same drag of 40 would leave a width
    // of 140.
    grid->SetOptions(grid->Options() & ~TDBGridOptions(dgColumnResize));
    TColumnEh *col = grid->Columns()->Items(0);
    col->SetWidth(100);
    const TRect title = grid->CellRect(grid->IndicatorOffset(), 0);
    const QPoint edge(title.Right, title.Top + 3);
    SendMouse(*grid, QEvent::MouseButtonPress, edge);
    SendMouse(*grid, QEvent::MouseMove, edge + QPoint(40, 0), Qt::NoButton);
    SendMouse(*grid, QEvent::MouseButtonRelease, edge + QPoint(40, 0), Qt::LeftButton,
              Qt::NoButton);
    EXPECT_EQ(col->Width(), 100);
}

TEST_F(GridFixture, DoubleClickOnATitleEdgeFitsTheWidthToTheRowsShown)
{
    Open(5);
    grid->SetOptionsEh(grid->OptionsEh() | dghDblClickOptimizeColWidth);
    TColumnEh *code = grid->Columns()->Items(1); // "Q1" .. "Q5"
    code->SetWidth(200);
    const TRect title = grid->CellRect(grid->IndicatorOffset() + 1, 0);
    // QTest sends straight to the viewport, so the point is mapped by hand here, which SendMouse
    // does for its callers.
    const QPoint edge =
        ViewportOf(*grid)->mapFrom(grid.get(), QPoint(title.Right, title.Top + title.Height() / 2));
    QTest::mouseDClick(ViewportOf(*grid), Qt::LeftButton, Qt::NoModifier, edge);
    const QFontMetrics fm(grid->TitleFont.ToQFont());
    // The exact width depends on the font, so the check is a range: well below the former 200, yet
    // wide enough for the caption, which is longer than the values in the rows.
    EXPECT_LT(code->Width(), 100);
    EXPECT_GE(code->Width(), fm.horizontalAdvance(code->Title()->Caption()));
}

TEST_F(GridFixture, MouseCoordFollowsIndicatorTitlesAndFrozenColumns)
{
    // Four columns of 80 need 320 pixels in a control 260 wide, so there is something to scroll
    // sideways in each combination of indicator and titles.
    Open(30, QSize(260, 200));
    for (int i = 0; i < grid->Columns()->Count(); ++i)
        grid->Columns()->Items(i)->SetWidth(80);
    for (bool indicator : {true, false}) {
        for (bool titles : {true, false}) {
            TDBGridOptions o = grid->Options() | dgIndicator | dgTitles;
            if (!indicator)
                o &= ~TDBGridOptions(dgIndicator);
            if (!titles)
                o &= ~TDBGridOptions(dgTitles);
            grid->SetOptions(o);
            // Undoes the frozen columns and the sideways scroll left by the previous round.
            grid->SetFrozenCols(0);
            grid->SetLeftCol(grid->IndicatorOffset());
            const int off = grid->IndicatorOffset(), top = grid->TitleOffset();
            // The first data cell is (off, top); the title row is 0 only when shown.
            const TRect first = grid->CellRect(off, top);
            EXPECT_EQ(grid->MouseCoord(first.Left + 2, first.Top + 2), (TGridCoord{off, top}));
            EXPECT_EQ(grid->MouseCoord(1, first.Top + 2).X, 0); // indicator or first column
            // Frozen columns stay put after scrolling sideways.
            grid->SetFrozenCols(2);
            // Columns off and off + 1 are frozen, so scrolling to off + 3 takes just off + 2 out
            // of view. The last column then starts one pixel after the frozen ones, that pixel
            // being the grid line.
            grid->SetLeftCol(off + 3);
            const TRect frozen = grid->CellRect(off + 1, top + 2);
            ASSERT_FALSE(frozen.IsEmpty());
            EXPECT_EQ(grid->MouseCoord(frozen.Left + 2, frozen.Top + 2),
                      (TGridCoord{off + 1, top + 2}));
            EXPECT_TRUE(grid->CellRect(off + 2, top).IsEmpty()); // scrolled away
            const TRect scrolled = grid->CellRect(off + 3, top);
            ASSERT_FALSE(scrolled.IsEmpty());
            EXPECT_EQ(scrolled.Left, frozen.Right + 1);
            EXPECT_EQ(grid->MouseCoord(scrolled.Left + 2, scrolled.Top + 2),
                      (TGridCoord{off + 3, top}));
            // Below the last record and right of the last column there is no cell.
            EXPECT_EQ(grid->MouseCoord(255, 2).X, -1);
        }
    }
}

TEST_F(GridFixture, WithThe3DBorderMouseCoordStillTakesControlCoordinates)
{
    Open(10);
    grid->SetCtl3D(true);
    QWidget *vp = ViewportOf(*grid);
    // Checks the premise: if the border shifted nothing, control and painted-area coordinates
    // would be the same and there would be nothing to convert.
    ASSERT_NE(vp->mapTo(grid.get(), QPoint(0, 0)), QPoint(0, 0)); // the border moves the cells
    const int off = grid->IndicatorOffset(), top = grid->TitleOffset();
    const TRect cell = grid->CellRect(off + 1, top + 2); // painted-area coordinates
    const QPoint inControl = vp->mapTo(grid.get(), QPoint(cell.Left + 1, cell.Top + 1));
    EXPECT_EQ(grid->MouseCoord(inControl.x(), inControl.y()), (TGridCoord{off + 1, top + 2}));
}

TEST_F(GridFixture, MouseDownMovesTheCursorBeforeHandlersRun)
{
    Open(20);
    int recNoInHandler = -1;
    TGridCoord cellInHandler;
    // State is captured inside the handler, since a check after the click could not tell whether
    // the cursor moved before or after the call. The x and y it gets are control coordinates, as
    // MouseCoord expects.
    grid->OnMouseDown =
        TMouseEvent(grid.get(), [&](TObject *, TMouseButton, TShiftState, int x, int y) {
            recNoInHandler = ds->RecNo();
            cellInHandler = grid->MouseCoord(x, y);
        });
    std::vector<TColumnEh *> cellClicks;
    grid->OnCellClick =
        TDBGridEhClickEvent(grid.get(), [&](TColumnEh *c) { cellClicks.push_back(c); });
    int dblClicks = 0;
    grid->OnDblClick = TNotifyEvent(grid.get(), [&](TObject *) { ++dblClicks; });

    const int off = grid->IndicatorOffset(), top = grid->TitleOffset();
    const QPoint p = ViewportOf(*grid)->mapFrom(grid.get(), CellCentre(off + 2, top + 4));
    QTest::mouseClick(ViewportOf(*grid), Qt::LeftButton, Qt::NoModifier, p);
    // The view starts with record 1 in row top, so row top + 4 is record 5.
    EXPECT_EQ(recNoInHandler, 5);
    EXPECT_EQ(cellInHandler, (TGridCoord{off + 2, top + 4}));
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_EQ(cellClicks, (std::vector<TColumnEh *>{grid->Columns()->Items(2)}));

    QTest::mouseDClick(ViewportOf(*grid), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(dblClicks, 1);

    // A right click leaves the cursor where it is.
    const QPoint other = ViewportOf(*grid)->mapFrom(grid.get(), CellCentre(off, top + 1));
    // This cell belongs to record 2, so a cursor that followed the right button would show in the
    // check.
    QTest::mouseClick(ViewportOf(*grid), Qt::RightButton, Qt::NoModifier, other);
    EXPECT_EQ(ds->RecNo(), 5);
}

TEST_F(GridFixture, AutoFitColumnsShareTheClientWidth)
{
    Open(5, QSize(600, 150));
    TDBGridColumnsEh *cols = grid->Columns();
    cols->Items(0)->SetWidth(50);
    cols->Items(1)->SetWidth(60);
    // The set widths of auto-fit columns act as weights: 100 and 300 split what columns 0 and 1
    // leave in the ratio 1 to 3. The tolerance below takes up the rounding to whole pixels.
    cols->Items(2)->SetAutoFitColWidth(true);
    cols->Items(2)->SetWidth(100);
    cols->Items(3)->SetAutoFitColWidth(true);
    cols->Items(3)->SetWidth(300);
    const int off = grid->IndicatorOffset();
    const TRect a = grid->CellRect(off + 2, 1), b = grid->CellRect(off + 3, 1);
    EXPECT_EQ(b.Right + 1, ViewportOf(*grid)->width());   // up to the edge, line included
    EXPECT_NEAR(double(b.Width()) / a.Width(), 3.0, 0.1); // in proportion
    // The limit beats the share: the two fixed columns leave somewhat less than 600 - 50 - 60 =
    // 490 pixels, and three quarters of that is still well over 200.
    cols->Items(3)->SetMaxWidth(200);
    EXPECT_EQ(grid->CellRect(off + 3, 1).Width(), 200);
}

TEST_F(GridFixture, RightClickPopsUpTheGridsMenuForTheGrid)
{
    Open(5);
    TPopupMenu menu;
    bool popupRan = false;
    menu.OnPopup = TNotifyEvent(&menu, [&](TObject *) { popupRan = true; });
    grid->SetPopupMenu(&menu);
    TComponent *popupFor = nullptr;
    // Runs during the pop-up and notes which component the menu was popped up for; it returns no
    // action.
    TPopupMenu::SetPopupHook([&](TPopupMenu *m, QMenu *) -> QAction * {
        popupFor = m->PopupComponent();
        return nullptr;
    });
    QWidget *vp = ViewportOf(*grid);
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(30, 30), vp->mapToGlobal(QPoint(30, 30)));
    QApplication::sendEvent(vp, &e);
    // The hook is static and its lambda refers to locals of this test, so it must be cleared
    // before they go out of scope.
    TPopupMenu::SetPopupHook(nullptr);
    EXPECT_TRUE(popupRan);
    EXPECT_EQ(popupFor, grid.get()); // the frame's column menu asks who popped it up
    // The menu is a local and dies before TearDown destroys the grid, so the grid lets go of it
    // first.
    grid->SetPopupMenu(nullptr);
}

// Needs no fixture, as the grid starts without a source. The key, mouse and repaint steps mostly
// have no result to compare; getting through them is the test.
TEST(GridWithoutData, AnswersDefaultsAndTakesInputQuietly)
{
    TDBGridEh grid;
    grid.resize(300, 200);
    grid.show();
    EXPECT_EQ(grid.DataSource(), nullptr);
    EXPECT_EQ(grid.SelectedField(), nullptr);
    EXPECT_EQ(grid.Col(), -1);
    EXPECT_EQ(grid.Row(), -1);
    EXPECT_EQ(grid.DataRowCount(), 0);
    EXPECT_EQ(grid.SumList()->RecNo(), -1);
    // Without columns the point hits no cell, so both coordinates are -1. Once a column is added,
    // its title answers as column 1, column 0 being the indicator.
    EXPECT_EQ(grid.MouseCoord(5, 40), (TGridCoord{-1, -1}));
    EXPECT_TRUE(grid.CellRect(1, 1).IsEmpty());
    TColumnEh *c = grid.Columns()->Add();
    c->SetFieldName("nothing");
    EXPECT_EQ(c->Field(), nullptr);
    EXPECT_EQ(c->DisplayText(), "");
    EXPECT_EQ(grid.MouseCoord(20, 5), (TGridCoord{1, 0})); // its title is there
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Tab, Qt::Key_Right})
        QTest::keyClick(grid.NativeWindow(), k);
    QTest::mouseClick(ViewportOf(grid), Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
    ViewportOf(grid)->repaint();
    // A data source without a data set, then a closed data set.
    TDataSource source;
    grid.SetDataSource(&source);
    TADODataSet ds;
    source.SetDataSet(&ds);
    QTest::keyClick(grid.NativeWindow(), Qt::Key_Down);
    ViewportOf(grid)->repaint();
    // A closed data set has no current record, so the row is -1 just as without a source.
    EXPECT_EQ(grid.Row(), -1);
    // The source and the data set are declared after the grid and so are destroyed before it; the
    // grid is detached while both still exist.
    grid.SetDataSource(nullptr);
}

// Destroys the data set and the source ahead of the grid, against TearDown's order, so the grid
// has to drop its links when the far ends die. TearDown later resets two pointers that are already
// empty, which does nothing.
TEST_F(GridFixture, OutlivesItsDataSetAndDataSource)
{
    Open(20);
    ds->SetRecNo(7);
    ds.reset(); // the data set goes first
    ViewportOf(*grid)->repaint();
    EXPECT_EQ(grid->Row(), -1);
    EXPECT_EQ(grid->DataRowCount(), 0);
    source.reset(); // then its source
    EXPECT_EQ(grid->DataSource(), nullptr);
    QTest::keyClick(grid->NativeWindow(), Qt::Key_Down);
    ViewportOf(*grid)->repaint();
}

TEST_F(GridFixture, IsAWindowedControlWithPropertiesByName)
{
    Open(3);
    EXPECT_NE(dynamic_cast<TWinControl *>(grid.get()), nullptr);
    EXPECT_EQ(grid->property("DataSource").value<QObject *>(), source.get());
    TPopupMenu menu;
    // setProperty returns true for a declared property that takes the value; an unknown name would
    // create a dynamic property and return false.
    EXPECT_TRUE(grid->setProperty("PopupMenu", QVariant::fromValue<QObject *>(&menu)));
    EXPECT_EQ(grid->PopupMenu(), &menu);
    grid->SetPopupMenu(nullptr);
}

} // namespace

namespace {

TEST_F(GridFixture, GrowingBringsBackColumnsScrolledOut)
{
    // Four columns of 120 need 480 pixels: a width of 300 holds two whole ones, 420 holds three,
    // and 500 holds the four beside the indicator.
    Open(3, QSize(300, 230));
    ASSERT_EQ(grid->Columns()->Count(), 4);
    for (int i = 0; i < 4; ++i)
        grid->Columns()->Items(i)->SetWidth(120);
    QCoreApplication::processEvents();
    grid->SetLeftCol(10); // as far right as it goes: the last two columns
    ASSERT_EQ(grid->LeftCol(), grid->IndicatorOffset() + 2);

    // Room for three columns and a part of the fourth: the first one comes back rather than
    // leaving empty space beside the last, which the scroll bar still shows whole.
    grid->resize(420, 230);
    QCoreApplication::processEvents();
    // Stopping one column in would show the last three whole with a gap beside them, so the view
    // goes on to the first. A later SetLeftCol(10) is still cut to the position where the last
    // column is whole, which is one column in.
    EXPECT_EQ(grid->LeftCol(), grid->IndicatorOffset());
    grid->SetLeftCol(10);
    EXPECT_EQ(grid->LeftCol(), grid->IndicatorOffset() + 1);

    // Room for all of them: nothing stays scrolled, also when the vertical scroll bar that
    // took part of the width goes with the growth.
    grid->resize(300, 100);
    QCoreApplication::processEvents();
    grid->SetLeftCol(10);
    grid->resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->LeftCol(), grid->IndicatorOffset());
    EXPECT_EQ(grid->VisibleColCount(), 4);
}

TEST_F(GridFixture, TabShowsTheCellCursorAndComesBackAtTheNextRecord)
{
    Open(5, QSize(300, 230));
    for (int i = 0; i < grid->Columns()->Count(); ++i)
        grid->Columns()->Items(i)->SetWidth(120);
    grid->SetOptionsEh(grid->OptionsEh() | dghRowHighlight);
    // Colours chosen by the cell event, as the list frame chooses the host's.
    grid->OnGetCellParams =
        TGetCellEhParamsEvent(grid.get(), [](TObject *, TColumnEh *, TFont *, TColor &bg,
                                             TGridDrawState) { bg = clWhite; });
    // The colour checks need a focused grid. The assertion below ends the test if focus was not
    // granted, rather than letting the pixels fail for that reason.
    QApplication::setActiveWindow(grid.get());
    grid->NativeWindow()->setFocus();
    ASSERT_TRUE(grid->NativeWindow()->hasFocus());

    QWidget *view = grid->NativeWindow();
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Tab);
    ASSERT_EQ(grid->SelectedIndex(), 2);
    QImage img(ViewportOf(*grid)->size(), QImage::Format_RGB32);
    {
        // Painting ends with this block, before the pixels are read. The image has the viewport's
        // size, so rectangles from CellRect index it directly.
        QPainter p(&img);
        grid->RenderTo(p);
    }
    const TRect cell = grid->CellRect(grid->Col(), grid->Row());
    ASSERT_FALSE(cell.IsEmpty()) << "the selected cell is scrolled into view";
    const QColor highlight = ColorToQColor(clHighlight);
    // The cell cursor is a frame and not a fill: highlight one pixel in from the left edge, and at
    // the centre the white chosen by the cell event.
    EXPECT_EQ(img.pixelColor(cell.Left + 1, cell.Top + cell.Height() / 2), highlight);
    EXPECT_EQ(img.pixelColor(cell.Left + cell.Width() / 2, cell.Top + cell.Height() / 2),
              QColor(Qt::white));
    // The current row is framed in the other cells too.
    const TRect first = grid->CellRect(grid->LeftCol(), grid->Row());
    EXPECT_EQ(img.pixelColor(first.Left + first.Width() / 2, first.Top), highlight);

    // Past the last column: the next record's first column, and the view back at the start.
    QTest::keyClick(view, Qt::Key_Tab);
    // The first Tab went from column 2 to 3, and this one wraps to column 0 of record 2. Column 3
    // could not be reached in a 300 pixel view without scrolling, so LeftCol has to come back as
    // well.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(grid->LeftCol(), grid->IndicatorOffset());
}

} // namespace
