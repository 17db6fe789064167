/*
 * Paints the grid from back to front: background, titles, data rows, grid lines, then the cursor
 * frames. Paint lends the painter to the grid's canvas and lists the columns on screen in FShown,
 * which the later steps walk, so they run only after it. For each row the data set is moved to
 * that record for a while, so that column code and event handlers read the right values. Each data
 * cell collects its look in FParams, lets the handlers see it, and draws with the result.
 * Positions come from the grid's layout.
 */
#include "runtime/grid/GridPainter.h"

#include "runtime/grid/CheckBoxPainter.h"
#include "runtime/grid/DBGridEh.h"
#include "runtime/grid/GridView.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace kxrt {

namespace {

const QColor kFixedLine(0x80, 0x80, 0x80);
const QColor kDataLine(0xC0, 0xC0, 0xC0);

// Lends the canvas a painter for one paint and takes it back on every path.
class CanvasLease
{
public:
    // Remembers the painter the canvas had, so a paint nested in another hands the outer one back.
    CanvasLease(TCanvas &canvas, QPainter *painter)
        : FCanvas(canvas)
        , FPrevious(canvas.Painter())
    {
        FCanvas.SetPainter(painter);
    }
    ~CanvasLease() { FCanvas.SetPainter(FPrevious); }
    CanvasLease(const CanvasLease &) = delete;
    CanvasLease &operator=(const CanvasLease &) = delete;

private:
    TCanvas &FCanvas;
    QPainter *FPrevious;
};

// Mixes one part highlight with three parts window colour per channel: 0 and 255 give 765 / 4 =
// 191.
TColor RowHighlightColor()
{
    // A light tint of the highlight colour, so the focused cell still stands out.
    const QColor h = ColorToQColor(clHighlight);
    const QColor w = ColorToQColor(clWindow);
    return QColorToColor(QColor((h.red() + 3 * w.red()) / 4, (h.green() + 3 * w.green()) / 4,
                                (h.blue() + 3 * w.blue()) / 4));
}

unsigned AlignmentFlag(TAlignment a)
{
    switch (a) {
    case taRightJustify:
        return DT_RIGHT;
    case taCenter:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

} // namespace

TGridPainter::TGridPainter(TCustomDBGridEh *grid, QPainter &painter)
    : FGrid(grid)
    , FPainter(painter)
{}

void TGridPainter::Paint()
{
    // Must come first and last for the whole paint, since titles, cell contents and handlers draw
    // through the canvas.
    CanvasLease lease(FGrid->FCanvas, &FPainter);
    const TGridLayout &l = FGrid->FLayout;
    FFocused = FGrid->FView && FGrid->FView->hasFocus();
    // Covers the whole client area, so the space beside the last column and below the last row
    // shows the grid's colour.
    FPainter.fillRect(QRect(0, 0, l.ClientWidth, l.ClientHeight), ColorToQColor(FGrid->Color()));
    FShown.clear();
    for (int i = 0; i < l.ColumnCount(); ++i) {
        const int left = l.ColumnLeft(i);
        // ColumnLeft gives -1 for hidden columns and those scrolled out or past the right edge, so
        // FShown holds just what is on screen, from left to right.
        if (left >= 0)
            FShown.push_back({i, left});
    }
    PaintTitles();
    PaintRows();
    // Drawn last, because the lines and neighbouring cells would otherwise paint over the frames.
    PaintCursor();
}

// Only cells of the current record get a state. All of them are gdRowSelected; gdSelected goes to
// the focus cell, or to the whole row with dgRowSelect or dghRowHighlight; gdFocused needs
// keyboard focus as well.
TGridDrawState TGridPainter::CellState(int column, bool current) const
{
    TGridDrawState state;
    if (!current)
        return state;
    state |= gdRowSelected;
    const bool focusCell = column == FGrid->SelectedIndex();
    const bool wholeRow =
        (FGrid->Options() & dgRowSelect) || (FGrid->OptionsEh() & dghRowHighlight);
    if (focusCell || wholeRow)
        state |= gdSelected;
    if (focusCell && FFocused)
        state |= gdFocused;
    return state;
}

void TGridPainter::PaintFixedCell(const TRect &r, bool pressed)
{
    const QRect q = r.ToQRect();
    FPainter.fillRect(q, ColorToQColor(clBtnFace));
    // Below two pixels in either direction there is no room for opposite edges, so only the fill
    // is drawn.
    if (!(FGrid->OptionsEh() & dghFixed3D) || q.width() < 2 || q.height() < 2)
        return;
    // Swapping the two colours makes the cell look pushed in. A flat grid gets the top and left
    // edges only.
    const QColor light = pressed ? kFixedLine : QColor(Qt::white);
    const QColor dark = pressed ? QColor(Qt::white) : kFixedLine;
    FPainter.setPen(light);
    FPainter.drawLine(q.left(), q.top(), q.right(), q.top());
    FPainter.drawLine(q.left(), q.top(), q.left(), q.bottom());
    if (!FGrid->Flat()) {
        FPainter.setPen(dark);
        FPainter.drawLine(q.left(), q.bottom(), q.right(), q.bottom());
        FPainter.drawLine(q.right(), q.top(), q.right(), q.bottom());
    }
}

void TGridPainter::PaintSortMarker(const TRect &r, TSortMarkerEh marker)
{
    if (marker == smNoneEh)
        return;
    const int cx = r.Left + r.Width() / 2;
    const int cy = r.Top + r.Height() / 2;
    QPolygon tri;
    // The triangle spans 8 by 4 pixels around the centre, with its tip at the top for smUpEh and
    // at the bottom for other markers.
    if (marker == smUpEh)
        tri << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 2);
    else
        tri << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 2);
    FPainter.save();
    FPainter.setPen(Qt::NoPen);
    FPainter.setBrush(kFixedLine);
    FPainter.drawPolygon(tri);
    FPainter.restore();
}

void TGridPainter::PaintTitles()
{
    const TGridLayout &l = FGrid->FLayout;
    if (l.TitleHeight <= 0)
        return;
    TCanvas &canvas = FGrid->FCanvas;
    if (l.IndicatorWidth > 0)
        PaintFixedCell(l.IndicatorCellRect(-1), false);
    for (const ShownColumn &sc : FShown) {
        TColumnEh *column = FGrid->Columns()->Items(sc.Index);
        const TRect r = l.TitleCellRect(sc.Index);
        // A title looks pressed only while the mouse drag that began on it is under way and the
        // title acts as a button.
        const bool pressed = FGrid->FDrag == TCustomDBGridEh::Drag::Title &&
                             FGrid->FDragColumn == sc.Index && column->Title()->TitleButton();
        PaintFixedCell(r, pressed);
        TRect text = r;
        InflateRect(text, -2, -1);
        const TSortMarkerEh marker = column->Title()->SortMarker();
        // The marker takes the right 12 pixels and a gap of 2: a title 60 wide leaves 56 after the
        // inset and 42 for the caption. In a space of 24 or less the caption keeps all the room
        // and no marker is shown.
        if (marker != smNoneEh && text.Width() > 24) {
            PaintSortMarker(Rect(text.Right - 12, text.Top, text.Right, text.Bottom), marker);
            text.Right -= 14;
        }
        // Set anew for each title, since the canvas font is shared with the data cells and
        // handlers.
        canvas.Font = FGrid->TitleFont;
        canvas.DrawText(column->Title()->Caption(), text,
                        AlignmentFlag(column->Title()->Alignment()) | DT_SINGLELINE | DT_VCENTER);
    }
}

void TGridPainter::PaintRows()
{
    const TGridLayout &l = FGrid->FLayout;
    TDataSet *ds = FGrid->FDataLink.DataSet();
    // The records as they are now: under DisableControls the layout has not heard of rows
    // deleted since, and a paint then (an expose) must not reach past the last record.
    const int rows = std::clamp(griddata::RecordCount(ds) - l.TopRow, 0, l.PaintRowCount());
    const int current = FGrid->CurrentRecordIndex();
    for (int r = 0; r < rows; ++r) {
        // Layout records count from 0 and the scope's from 1: with TopRow 5 the first row is
        // record 5 here and 6 for the scope. The scope ends with each pass, before the next row is
        // made active.
        const int record = l.TopRow + r;
        // Handlers read the painted row through the data set, as if it were current.
        griddata::PaintRowScope scope(ds, record + 1);
        PaintRow(record, record == current);
    }
    // Gets the number of rows really painted, so that no row lines appear below the last record.
    PaintLines(rows);
}

void TGridPainter::PaintRow(int recordIndex, bool current)
{
    const TGridLayout &l = FGrid->FLayout;
    if (l.IndicatorWidth > 0) {
        const TRect r = l.IndicatorCellRect(recordIndex);
        PaintFixedCell(r, false);
        // The current row is marked with a small arrow pointing right at the centre of its
        // indicator cell.
        if (current) {
            const int cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
            QPolygon arrow;
            arrow << QPoint(cx - 2, cy - 4) << QPoint(cx + 2, cy) << QPoint(cx - 2, cy + 4);
            FPainter.save();
            FPainter.setPen(Qt::NoPen);
            FPainter.setBrush(Qt::black);
            FPainter.drawPolygon(arrow);
            FPainter.restore();
        }
    }
    for (const ShownColumn &sc : FShown)
        PaintDataCell(sc, recordIndex, current);
}

void TGridPainter::PaintDataCell(const ShownColumn &sc, int recordIndex, bool current)
{
    TCustomDBGridEh *g = FGrid;
    TColumnEh *column = g->Columns()->Items(sc.Index);
    const TRect rect = g->FLayout.DataCellRect(sc.Index, recordIndex);
    const TGridDrawState state = CellState(sc.Index, current);

    // FParams is shared by successive cells, so a value that none of the steps below sets carries
    // over from the cell before.
    TColCellParamsEh &p = FParams;
    column->FillColCellParams(&p);
    p.State = state;
    // Row and Col are grid coordinates, counting the title row and indicator column when shown:
    // record 0 under a title is row 1.
    p.Row = g->TitleOffset() + recordIndex;
    p.Col = g->IndicatorOffset() + sc.Index;
    // Without keyboard focus the selection colours are left out unless dgAlwaysShowSelection is
    // on; State still tells handlers that the cell is selected.
    const bool showSelection = FFocused || (g->Options() & dgAlwaysShowSelection);
    if ((state & gdSelected) && showSelection) {
        const bool focusCell = sc.Index == g->SelectedIndex();
        // The full highlight is tried first, so with both dghHighlightFocus and dghRowHighlight
        // the focus cell gets it and the rest of the row gets the light tint.
        if ((focusCell && (g->OptionsEh() & dghHighlightFocus)) || (g->Options() & dgRowSelect)) {
            p.Background = clHighlight;
            p.Font.SetColor(clHighlightText);
        } else if (g->OptionsEh() & dghRowHighlight) {
            p.Background = RowHighlightColor();
        }
    }
    // Called after the selection colours are set, so the handler sees the cell's selected look.
    // The column's own step follows and has the last word.
    g->OnGetCellParams(g, column, &p.Font, p.Background, state);
    column->GetColCellParams(false, &p);

    TCanvas &canvas = g->FCanvas;
    // The canvas takes its colours only now, after the handlers have run, and keeps them for
    // OnDrawColumnCell.
    canvas.Brush.Color = p.Background;
    canvas.Brush.Style = bsSolid;
    canvas.Font = p.Font;
    FPainter.save();
    // Holds for the default content, the 3D edges and OnDrawColumnCell alike; the restore at the
    // end lifts it before the next cell.
    FPainter.setClipRect(rect.ToQRect());
    if (g->DefaultDrawing())
        DrawCellContent(g, rect, column, p);
    if (g->OptionsEh() & dghData3D) {
        const QRect q = rect.ToQRect();
        FPainter.setPen(Qt::white);
        FPainter.drawLine(q.topLeft(), q.topRight());
        FPainter.drawLine(q.topLeft(), q.bottomLeft());
        FPainter.setPen(kDataLine);
        FPainter.drawLine(q.bottomLeft(), q.bottomRight());
        FPainter.drawLine(q.topRight(), q.bottomRight());
    }
    // Runs even when DefaultDrawing is off, and after everything else in the cell, so a handler
    // can replace the content or add to it.
    g->OnDrawColumnCell(g, rect, sc.Index, column, state);
    FPainter.restore();
}

void TGridPainter::DrawCellContent(TCustomDBGridEh *grid, const TRect &rect,
                                   const TColumnEh *column, const TColCellParamsEh &params)
{
    TCanvas *canvas = grid->Canvas();
    canvas->FillRect(rect);
    // A checkbox column shows its box in place of text, so the text drawing is skipped.
    if (column->GetColumnType() == ctCheckboxes) {
        PaintButtonControlEh(canvas, CheckBoxRectInCell(rect), canvas->Brush.Color, bcsCheckboxEh,
                             0, grid->Flat(), true, grid->isEnabled(), params.CheckboxState);
        return;
    }
    TRect text = rect;
    InflateRect(text, -2, -1);
    // Wrapped text starts at the top of the cell, as vertical centring works for single lines
    // only.
    const unsigned flags = AlignmentFlag(params.Alignment) |
                           (column->WordWrap() ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
    canvas->DrawText(params.Text, text, flags);
}

void TGridPainter::PaintCursor()
{
    const TGridLayout &l = FGrid->FLayout;
    const int current = FGrid->CurrentRecordIndex();
    if (current < 0 || FShown.empty())
        return;
    // The same row limit as in PaintRows, so that no frame is drawn around a row that was not
    // painted.
    const int rows = std::clamp(griddata::RecordCount(FGrid->FDataLink.DataSet()) - l.TopRow, 0,
                                l.PaintRowCount());
    if (current < l.TopRow || current >= l.TopRow + rows)
        return;
    const QColor highlight = ColorToQColor(clHighlight);
    FPainter.save();
    FPainter.setBrush(Qt::NoBrush);
    const bool rowSelect = FGrid->Options() & dgRowSelect;
    if ((FGrid->OptionsEh() & dghRowHighlight) || rowSelect) {
        const TRect first = l.DataCellRect(FShown.front().Index, current);
        const TRect last = l.DataCellRect(FShown.back().Index, current);
        // The last column may run past the right edge; the cap keeps the frame's right side in
        // view.
        const int right = std::min(last.Right, l.ClientWidth);
        if (first.Width() > 0 && right > first.Left) {
            FPainter.setPen(QPen(highlight, 1));
            FPainter.drawRect(
                QRect(first.Left, first.Top, right - first.Left - 1, first.Bottom - first.Top - 1));
        }
    }
    if (FFocused && !rowSelect) {
        const TRect cell = l.DataCellRect(FGrid->SelectedIndex(), current);
        // The rectangle is empty when the selected column is hidden or scrolled away, and then no
        // frame is drawn.
        if (cell.Width() > 2 && cell.Height() > 2) {
            FPainter.setPen(QPen(highlight, 2));
            // A pen 2 wide covers one pixel on each side of its path, so the inset of 1 keeps the
            // frame inside the cell.
            FPainter.drawRect(
                QRectF(cell.Left + 1, cell.Top + 1, cell.Width() - 2, cell.Height() - 2));
        }
    }
    FPainter.restore();
}

void TGridPainter::PaintLines(int rowsPainted)
{
    const TGridLayout &l = FGrid->FLayout;
    const int dataBottom = l.DataTop() + rowsPainted * l.RowStride();
    // With dghExtendVertLines the column lines run on to the bottom of the client area; otherwise
    // they end with the last painted row.
    const int bottom = (FGrid->OptionsEh() & dghExtendVertLines) ? l.ClientHeight : dataBottom;
    // Finds the end of the last shown column with its line, where the horizontal lines stop.
    int right = l.IndicatorWidth > 0 ? l.IndicatorWidth + l.ColLineWidth() : 0;
    for (const ShownColumn &sc : FShown)
        right = std::max(right, sc.Left + l.Widths[size_t(sc.Index)] + l.ColLineWidth());
    if (l.ColLines) {
        // Draws one column line in two parts, darker beside the title and lighter beside the data.
        // The data part is skipped when there is no height for it.
        auto vertical = [&](int x) {
            if (l.TitleHeight > 0) {
                FPainter.setPen(kFixedLine);
                FPainter.drawLine(x, 0, x, l.TitleHeight);
            }
            if (bottom > l.DataTop()) {
                FPainter.setPen(kDataLine);
                FPainter.drawLine(x, l.DataTop(), x, bottom - 1);
            }
        };
        if (l.IndicatorWidth > 0)
            vertical(l.IndicatorWidth);
        for (const ShownColumn &sc : FShown)
            vertical(sc.Left + l.Widths[size_t(sc.Index)]);
        // The end of the frozen columns in the fixed colour, so the user sees where the
        // scrolled part begins.
        if (l.FrozenCount() > 0 && l.ScrollAreaLeft() > 0 && bottom > l.DataTop()) {
            // This pixel is the line after the last shown frozen column, already drawn in the
            // light colour by the loop above, so the order matters.
            FPainter.setPen(kFixedLine);
            FPainter.drawLine(l.ScrollAreaLeft() - 1, l.DataTop(), l.ScrollAreaLeft() - 1,
                              bottom - 1);
        }
    }
    if (l.RowLines) {
        if (l.TitleHeight > 0) {
            FPainter.setPen(kFixedLine);
            FPainter.drawLine(0, l.TitleHeight, right - 1, l.TitleHeight);
        }
        FPainter.setPen(kDataLine);
        for (int r = 0; r < rowsPainted; ++r) {
            // The line lies just under the cell: with DataTop 21 and height 18 the first is at 39,
            // and the next row starts at 40.
            const int y = l.DataTop() + r * l.RowStride() + l.RowHeight;
            FPainter.drawLine(0, y, right - 1, y);
        }
    }
}

} // namespace kxrt
