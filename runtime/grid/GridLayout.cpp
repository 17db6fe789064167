/*
 * Computes positions, hit tests and scroll limits from the public input numbers, keeping no
 * results between calls. Widths become strides (cell plus line), and sums of strides give the left
 * edges on which the cell rectangles rest. The scroll methods change only TopRow and LeftCol.
 * After a change of size, columns or records the caller runs Clamp, since the other methods take
 * those two as they stand.
 */
#include "runtime/grid/GridLayout.h"

#include <algorithm>

namespace kxrt {

// Limits the setting to the columns there are: FrozenCols 3 with two columns gives 2.
int TGridLayout::FrozenCount() const
{
    return std::clamp(FrozenCols, 0, ColumnCount());
}

// The index is not checked, so callers must pass a valid column.
int TGridLayout::Stride(int col) const
{
    const int w = Widths[size_t(col)];
    return w > 0 ? w + ColLineWidth() : 0;
}

int TGridLayout::ScrollAreaLeft() const
{
    int x = IndicatorWidth > 0 ? IndicatorWidth + ColLineWidth() : 0;
    for (int c = 0; c < FrozenCount(); ++c)
        x += Stride(c);
    return x;
}

int TGridLayout::VisibleRowCount() const
{
    const int space = ClientHeight - DataTop();
    // With ClientHeight 200, DataTop 21 and a stride of 19, 179 / 19 gives 9 whole rows.
    return std::max(1, space / std::max(1, RowStride()));
}

int TGridLayout::PaintRowCount() const
{
    const int space = ClientHeight - DataTop();
    if (space <= 0)
        return 0;
    const int stride = std::max(1, RowStride());
    // Rounds up to count a row cut by the bottom edge: a space of 179 and a stride of 19 give 197
    // / 19 = 10, one more than fits entirely.
    const int rows = (space + stride - 1) / stride;
    return std::clamp(RecordCount - TopRow, 0, rows);
}

int TGridLayout::MaxTopRow() const
{
    return std::max(0, RecordCount - VisibleRowCount());
}

int TGridLayout::MaxLeftCol() const
{
    const int first = MinLeftCol();
    const int space = ClientWidth - ScrollAreaLeft();
    int used = 0;
    int result = ColumnCount() - 1;
    // Walk from the right: the leftmost start from which every following column still fits.
    for (int c = ColumnCount() - 1; c >= first; --c) {
        used += Stride(c);
        // Four columns of stride 101 in a space of 250: columns 3 and 2 use 202, column 1 would
        // make 303, so the result stays 2.
        if (used > space && Stride(c) > 0)
            break;
        result = c;
    }
    // A start on a hidden column shows the same as the next shown column: skip them.
    while (result < ColumnCount() - 1 && Widths[size_t(result)] <= 0)
        ++result;
    return std::max(first, result);
}

int TGridLayout::FillLeftCol() const
{
    const int first = MinLeftCol();
    const int space = ClientWidth - ScrollAreaLeft();
    int used = 0;
    for (int c = ColumnCount() - 1; c >= first; --c) {
        used += Stride(c);
        // Stops at the column that reaches or passes the space, where MaxLeftCol stops one short
        // of it: with four strides of 101 and a space of 250 this gives 1, not 2.
        if (used >= space && Stride(c) > 0)
            return c;
    }
    return first;
}

int TGridLayout::ColumnLeft(int col) const
{
    if (col < 0 || col >= ColumnCount() || Widths[size_t(col)] <= 0)
        return -1;
    int x = IndicatorWidth > 0 ? IndicatorWidth + ColLineWidth() : 0;
    const int frozen = FrozenCount();
    if (col < frozen) {
        for (int c = 0; c < col; ++c)
            x += Stride(c);
        return x;
    }
    // Scrolled columns before LeftCol are out of view; the frozen ones were answered above,
    // whatever LeftCol is.
    if (col < LeftCol)
        return -1;
    x = ScrollAreaLeft();
    for (int c = std::max(LeftCol, frozen); c < col; ++c) {
        x += Stride(c);
        // Once the sum passes the right edge no later column can be on screen, so the walk ends
        // early.
        if (x >= ClientWidth)
            return -1;
    }
    return x < ClientWidth ? x : -1;
}

TRect TGridLayout::DataCellRect(int col, int recordIndex) const
{
    const int x = ColumnLeft(col);
    const int row = recordIndex - TopRow;
    // ColumnLeft has already turned away bad and hidden columns, so Widths can be indexed below.
    if (x < 0 || row < 0 || recordIndex >= RecordCount)
        return {};
    const int y = DataTop() + row * RowStride();
    if (y >= ClientHeight)
        return {};
    return Rect(x, y, x + Widths[size_t(col)], y + RowHeight);
}

TRect TGridLayout::TitleCellRect(int col) const
{
    const int x = ColumnLeft(col);
    if (x < 0 || TitleHeight <= 0)
        return {};
    return Rect(x, 0, x + Widths[size_t(col)], TitleHeight);
}

TRect TGridLayout::IndicatorCellRect(int recordIndex) const
{
    if (IndicatorWidth <= 0)
        return {};
    if (recordIndex < 0)
        return TitleHeight > 0 ? Rect(0, 0, IndicatorWidth, TitleHeight) : TRect{};
    const int row = recordIndex - TopRow;
    if (row < 0 || recordIndex >= RecordCount)
        return {};
    const int y = DataTop() + row * RowStride();
    return Rect(0, y, IndicatorWidth, y + RowHeight);
}

TGridCoord TGridLayout::HitTest(int x, int y) const
{
    TGridCoord cell;
    if (x < 0 || y < 0 || x >= ClientWidth || y >= ClientHeight)
        return cell;
    // Row.
    if (TitleHeight > 0 && y < TitleHeight) {
        cell.Y = 0;
    } else if (y >= DataTop()) {
        const int row = (y - DataTop()) / std::max(1, RowStride());
        const int inRow = (y - DataTop()) % std::max(1, RowStride());
        const int record = TopRow + row;
        // The remainder tells cell from line: with height 18 and stride 19, a remainder of 18 is
        // the line and hits no cell.
        if (inRow < RowHeight && record < RecordCount)
            cell.Y = TitleOffset() + record;
    }
    // Column.
    int left = 0;
    if (IndicatorWidth > 0) {
        if (x < IndicatorWidth)
            cell.X = 0;
        left = IndicatorWidth + ColLineWidth();
    }
    if (cell.X < 0) {
        // Tests one column and moves left past it. Both loops below share left, so the frozen
        // columns must be probed before the scrolled ones.
        auto probe = [&](int c) {
            const int w = Widths[size_t(c)];
            if (w <= 0)
                return false;
            if (x >= left && x < left + w) {
                cell.X = IndicatorOffset() + c;
                return true;
            }
            left += w + ColLineWidth();
            return false;
        };
        bool found = false;
        for (int c = 0; c < FrozenCount() && !found; ++c)
            found = probe(c);
        for (int c = std::max(LeftCol, FrozenCount()); c < ColumnCount() && !found; ++c) {
            if (left >= ClientWidth)
                break;
            found = probe(c);
        }
    }
    // A point on a line or beyond the cells in one direction counts as outside in both, so callers
    // never get half a cell.
    if (cell.X < 0 || cell.Y < 0)
        return TGridCoord{};
    return cell;
}

int TGridLayout::ColumnEdgeAt(int x, int y, int slack) const
{
    if (TitleHeight <= 0 || y < 0 || y >= TitleHeight)
        return -1;
    for (int c = 0; c < ColumnCount(); ++c) {
        const int left = ColumnLeft(c);
        if (left < 0)
            continue;
        // The edge is where the line starts, just past the cell's last pixel: a cell at 20 with
        // width 50 has its edge at 70, and a slack of 3 accepts 67 to 73.
        const int edge = left + Widths[size_t(c)];
        if (x >= edge - slack && x <= edge + slack)
            return c;
    }
    return -1;
}

void TGridLayout::ScrollColumnIntoView(int col)
{
    if (col < FrozenCount() || col >= ColumnCount())
        return;
    if (col < LeftCol) {
        LeftCol = col;
        return;
    }
    const int space = ClientWidth - ScrollAreaLeft();
    // Move the start right until col's right edge fits or col is the first shown.
    auto rightEdge = [&](int start) {
        int x = 0;
        for (int c = start; c <= col; ++c)
            x += Stride(c);
        return x;
    };
    // Stops at col itself, so a column wider than the space is shown from its left edge.
    while (LeftCol < col && rightEdge(LeftCol) > space)
        ++LeftCol;
}

void TGridLayout::ScrollRowIntoView(int recordIndex)
{
    if (recordIndex < 0)
        return;
    // Scrolls no further than needed: with 9 whole rows and TopRow 0, record 12 gives TopRow 12 -
    // 9 + 1 = 4 and becomes the last whole row.
    if (recordIndex < TopRow)
        TopRow = recordIndex;
    else if (recordIndex >= TopRow + VisibleRowCount())
        TopRow = recordIndex - VisibleRowCount() + 1;
    Clamp();
}

void TGridLayout::Clamp()
{
    // MaxTopRow is never negative, which keeps the bounds in the order std::clamp requires.
    TopRow = std::clamp(TopRow, 0, MaxTopRow());
    LeftCol = std::clamp(LeftCol, MinLeftCol(), std::max(MinLeftCol(), MaxLeftCol()));
}

} // namespace kxrt
