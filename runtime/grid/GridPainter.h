#pragma once

// One paint of a data grid: titles, indicator, the data cells of the rows on screen with
// their events, and the lines. Made for a single paint and thrown away.

#include "runtime/grid/ColumnEh.h"
#include "runtime/grid/Graphics.h"

#include <vector>

class QPainter;

namespace kxrt {

class TCustomDBGridEh;

class TGridPainter
{
public:
    TGridPainter(TCustomDBGridEh *grid, QPainter &painter);
    void Paint();

    // The grid's drawing of a data cell's content by its cell parameters: the check box, or
    // the text by alignment and word wrap, on the canvas's current brush and font.
    static void DrawCellContent(TCustomDBGridEh *grid, const TRect &rect, const TColumnEh *column,
                                const TColCellParamsEh &params);

private:
    struct ShownColumn
    {
        int Index;
        int Left;
    };

    void PaintTitles();
    void PaintRows();
    void PaintRow(int recordIndex, bool current);
    void PaintDataCell(const ShownColumn &sc, int recordIndex, bool current);
    void PaintLines(int rowsPainted);
    // The frame of the current row and, while the grid has the focus, of its selected cell:
    // drawn over what the cell events painted, so the cursor shows whatever colours they
    // chose.
    void PaintCursor();
    void PaintFixedCell(const TRect &r, bool pressed);
    void PaintSortMarker(const TRect &r, TSortMarkerEh marker);
    TGridDrawState CellState(int column, bool current) const;

    TCustomDBGridEh *FGrid; // not owned
    QPainter &FPainter;
    std::vector<ShownColumn> FShown;
    TColCellParamsEh FParams; // reused for every cell of this paint
    bool FFocused = false;
};

} // namespace kxrt
