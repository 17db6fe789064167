#pragma once

// The geometry of the data grid, kept apart from widgets and data so that hit tests, cell
// rectangles and scroll limits are plain arithmetic on a few numbers.
//
// Across: the indicator cell (when shown), the frozen columns, then the scrolled columns from
// LeftCol on. A hidden column has width 0 and takes no line. Down: the title row (when
// shown), then one row per record from TopRow on. Every cell is followed by its line (1 pixel)
// when column or row lines are on. Nothing here depends on the number of records beyond
// RecordCount itself, so the cost of a layout question never grows with the data.

#include "runtime/grid/Graphics.h"
#include "runtime/grid/GridTypes.h"

#include <vector>

namespace kxrt {

class TGridLayout
{
public:
    // --- inputs ---------------------------------------------------------------------------
    int IndicatorWidth = 0; // 0: no indicator column
    int TitleHeight = 0;    // 0: no title row
    int RowHeight = 18;
    bool ColLines = true;
    bool RowLines = true;
    std::vector<int> Widths; // per column, 0 for a hidden column
    int FrozenCols = 0;      // the first FrozenCols columns never scroll
    int LeftCol = 0;         // first scrolled column shown (a column index >= frozen count)
    int TopRow = 0;          // record index (0-based) of the first data row shown
    int RecordCount = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;

    // --- derived --------------------------------------------------------------------------
    int IndicatorOffset() const { return IndicatorWidth > 0 ? 1 : 0; }
    int TitleOffset() const { return TitleHeight > 0 ? 1 : 0; }
    int ColLineWidth() const { return ColLines ? 1 : 0; }
    int RowLineWidth() const { return RowLines ? 1 : 0; }
    int RowStride() const { return RowHeight + RowLineWidth(); }
    int ColumnCount() const { return int(Widths.size()); }
    int FrozenCount() const;
    // x where the frozen area ends and the scrolled columns begin.
    int ScrollAreaLeft() const;
    // y where the data rows begin.
    int DataTop() const { return TitleHeight > 0 ? TitleHeight + RowLineWidth() : 0; }

    // Rows that fit entirely; at least 1 so that paging always moves.
    int VisibleRowCount() const;
    // Rows drawn (the last may be cut by the bottom edge), never beyond the last record.
    int PaintRowCount() const;
    int MaxTopRow() const;
    // The largest LeftCol that still fills the scroll area as far as the columns go.
    int MaxLeftCol() const;
    // The first scrollable column index (LeftCol's smallest value).
    int MinLeftCol() const { return FrozenCount(); }
    // The largest LeftCol from which the columns still fill the scroll area, so that no
    // column is scrolled out beside empty space; MinLeftCol when all of them fit.
    int FillLeftCol() const;

    // Left edge of a column's cell, or -1 when the column is hidden or scrolled away.
    int ColumnLeft(int col) const;
    // Cell rectangles without their lines; empty when the cell is not on screen.
    TRect DataCellRect(int col, int recordIndex) const;
    TRect TitleCellRect(int col) const;
    TRect IndicatorCellRect(int recordIndex) const; // recordIndex -1: the title corner

    // The cell under a client point in grid coordinates (TGridCoord); -1 parts outside.
    TGridCoord HitTest(int x, int y) const;
    // The column whose right edge (its line) is within `slack` pixels of x, on the title row;
    // -1 for none. Used to start a resize drag.
    int ColumnEdgeAt(int x, int y, int slack) const;

    // Adjusts LeftCol so that column col is entirely visible where it can be.
    void ScrollColumnIntoView(int col);
    // Adjusts TopRow so that the record is inside the fully visible rows.
    void ScrollRowIntoView(int recordIndex);
    // Clamps TopRow and LeftCol into their ranges (after a resize or a change of data).
    void Clamp();

private:
    int Stride(int col) const; // width plus its line, 0 for hidden
};

} // namespace kxrt
