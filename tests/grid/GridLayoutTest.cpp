// Geometry of the grid: hit tests in grid coordinates, frozen columns under horizontal
// scrolling, scroll limits and keeping rows and columns in view.

#include "runtime/grid/GridLayout.h"

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

// Three columns 50, 60, 70 wide, lines on, rows 20 high (+1 line), 100 records.
TGridLayout MakeLayout(bool indicator, bool titles)
{
    TGridLayout l;
    l.IndicatorWidth = indicator ? 12 : 0;
    l.TitleHeight = titles ? 20 : 0;
    l.RowHeight = 20;
    l.Widths = {50, 60, 70};
    l.RecordCount = 100;
    l.ClientWidth = 400;
    l.ClientHeight = 300;
    return l;
}

struct HitCase
{
    const char *name;
    bool indicator;
    bool titles;
    int x, y;
    TGridCoord expected;
};

class HitTest : public ::testing::TestWithParam<HitCase>
{
};

TEST_P(HitTest, GridCoordinates)
{
    const HitCase &c = GetParam();
    const TGridLayout l = MakeLayout(c.indicator, c.titles);
    EXPECT_EQ(l.HitTest(c.x, c.y), c.expected) << c.name;
}

// With indicator and titles: indicator [0,12) line 12, col0 [13,63) line 63, col1 [64,124),
// col2 [125,195); title [0,20) line 20, record 0 at [21,41), record 1 at [42,62) ...
INSTANTIATE_TEST_SUITE_P(
    Layouts, HitTest,
    ::testing::Values(HitCase{"title of first column", true, true, 20, 5, {1, 0}},
                      HitCase{"indicator of first record", true, true, 5, 25, {0, 1}},
                      HitCase{"title corner", true, true, 5, 5, {0, 0}},
                      HitCase{"second record, third column", true, true, 130, 45, {3, 2}},
                      HitCase{"on a column line", true, true, 63, 25, {-1, -1}},
                      HitCase{"on a row line", true, true, 20, 41, {-1, -1}},
                      HitCase{"right of the last column", true, true, 300, 25, {-1, -1}},
                      HitCase{"outside the control", true, true, -1, 25, {-1, -1}},
                      HitCase{"no indicator: first column starts at 0", false, true, 5, 25, {0, 1}},
                      HitCase{"no titles: first record at the top", true, false, 20, 5, {1, 0}},
                      HitCase{"neither: record 1 second row", false, false, 55, 25, {1, 1}}),
    [](const auto &p) {
        std::string n = p.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(GridLayout, RowsBelowTheLastRecordAreNoCells)
{
    TGridLayout l = MakeLayout(true, true);
    l.RecordCount = 2;
    EXPECT_EQ(l.HitTest(20, 45), (TGridCoord{1, 2}));
    EXPECT_EQ(l.HitTest(20, 70), (TGridCoord{-1, -1}));
    EXPECT_EQ(l.PaintRowCount(), 2);
}

TEST(GridLayout, FrozenColumnsStayWhileTheRestScrolls)
{
    TGridLayout l = MakeLayout(true, true);
    l.Widths = {50, 60, 70, 80, 90, 100};
    l.FrozenCols = 2;
    l.ClientWidth = 250;
    l.LeftCol = 4; // columns 2 and 3 scrolled away
    // Frozen columns where they always are.
    EXPECT_EQ(l.HitTest(20, 25), (TGridCoord{1, 1}));
    EXPECT_EQ(l.HitTest(70, 25), (TGridCoord{2, 1}));
    // Right after the frozen area (x = 125) comes column 4, grid column 5.
    EXPECT_EQ(l.ScrollAreaLeft(), 125);
    EXPECT_EQ(l.HitTest(130, 25), (TGridCoord{5, 1}));
    EXPECT_EQ(l.ColumnLeft(2), -1);
    EXPECT_EQ(l.ColumnLeft(3), -1);
    EXPECT_EQ(l.ColumnLeft(4), 125);
    // A hidden column keeps its number but takes no room.
    l.LeftCol = 2;
    l.Widths[2] = 0;
    EXPECT_EQ(l.HitTest(130, 25), (TGridCoord{4, 1}));
}

TEST(GridLayout, ScrollLimits)
{
    TGridLayout l = MakeLayout(true, true);
    // (300 - 21) / 21 = 13 full rows.
    EXPECT_EQ(l.VisibleRowCount(), 13);
    EXPECT_EQ(l.MaxTopRow(), 87);
    l.TopRow = 500;
    l.Clamp();
    EXPECT_EQ(l.TopRow, 87);

    l.Widths = {50, 60, 70, 80, 90, 100};
    l.FrozenCols = 1;
    l.ClientWidth = 250; // 250 - 64 = 186 for scrolled columns
    // From the right: 101 fits, 101 + 91 = 192 does not: the last start is column 5.
    EXPECT_EQ(l.MaxLeftCol(), 5);
    EXPECT_EQ(l.MinLeftCol(), 1);
}

TEST(GridLayout, ScrollIntoView)
{
    TGridLayout l = MakeLayout(true, true);
    l.ScrollRowIntoView(50);
    EXPECT_EQ(l.TopRow, 50 - 13 + 1);
    l.ScrollRowIntoView(10);
    EXPECT_EQ(l.TopRow, 10);
    l.ScrollRowIntoView(15); // already visible: no move
    EXPECT_EQ(l.TopRow, 10);

    l.Widths = {50, 60, 70, 80, 90, 100};
    l.FrozenCols = 1;
    l.ClientWidth = 250;
    l.LeftCol = 1;
    l.ScrollColumnIntoView(4);
    EXPECT_GE(l.ColumnLeft(4), 0);
    EXPECT_LE(l.ColumnLeft(4) + 90, l.ClientWidth);
    l.ScrollColumnIntoView(0); // frozen: nothing to do
    EXPECT_GE(l.ColumnLeft(4), 0);
}

TEST(GridLayout, TitleEdges)
{
    const TGridLayout l = MakeLayout(true, true);
    EXPECT_EQ(l.ColumnEdgeAt(63, 5, 3), 0);
    EXPECT_EQ(l.ColumnEdgeAt(66, 5, 3), 0);
    EXPECT_EQ(l.ColumnEdgeAt(124, 5, 3), 1);
    EXPECT_EQ(l.ColumnEdgeAt(90, 5, 3), -1);
    EXPECT_EQ(l.ColumnEdgeAt(63, 30, 3), -1); // only on the title row
}

} // namespace
