#pragma once

// TDBGridEh: the data grid. A windowed control whose native window is a custom-painted
// scroll area (GridView.h) over the data set of its TDataSource.
//
// Rows. The grid holds no copy of the data. It paints only the rows on screen: for each one
// it makes that record the data set's active record (griddata::PaintRowScope) while the cell
// events run, so handlers read the painted row through the data set (FieldByName, RecNo)
// without the cursor moving. Its cost per paint depends on the screen, not on the records.
//
// Coordinates. MouseCoord takes control coordinates (what OnMouseDown hands out and
// ScreenToClient gives); CellRect and the rectangles handed to OnDrawColumnCell are in the
// painted area's coordinates. Without the 3-D border (Ctl3D off) both are the same.
// Grid columns: the indicator column (when shown) is 0, then every column of Columns in
// order, hidden ones keeping their number. Grid rows: the title row (when shown) is 0, then
// one row per record from the first record on (record number = row - title offset + 1).
//
// The cursor. Row and the vertical scroll bar follow the data set's cursor: moving the cursor
// scrolls the current row into view, and scrolling the view moves the cursor into it, so the
// current row is always on screen.

#include "runtime/grid/GridData.h" // first, in a block of its own: see ColumnEh.h

#include "runtime/grid/ColumnEh.h"
#include "runtime/grid/GridLayout.h"
#include "runtime/grid/GridTypes.h"
#include "runtime/ui/Control.h"

#include <memory>

namespace kxrt {

class TDataSource;
class TGridView;
class TPopupMenu;

using TGetCellEhParamsEvent = Event<void(TObject *Sender, TColumnEh *Column, TFont *AFont,
                                         TColor &Background, TGridDrawState State)>;
using TDrawColumnEhCellEvent = Event<void(TObject *Sender, const TRect &Rect, int DataCol,
                                          TColumnEh *Column, TGridDrawState State)>;
using TDBGridEhClickEvent = Event<void(TColumnEh *Column)>;
using TTitleEhClickEvent = Event<void(TObject *Sender, int ACol, TColumnEh *Column)>;

// The record number of the row being painted, for summary and row-number columns.
class TDBSumListProducer
{
public:
    explicit TDBSumListProducer(const TGridDataLink *link)
        : FLink(link)
    {}
    // 1-based number of the data set's active record (the painted row while painting);
    // -1 when the data set is closed or empty.
    int RecNo() const;

private:
    const TGridDataLink *FLink; // the grid's link; not owned
};

class TCustomDBGridEh : public TCustomControl
{
    Q_OBJECT
    Q_PROPERTY(QObject *DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QObject *PopupMenu READ PopupMenuObject WRITE SetPopupMenuObject)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(bool Ctl3D READ Ctl3D WRITE SetCtl3D)
    Q_PROPERTY(int FrozenCols READ FrozenCols WRITE SetFrozenCols)

public:
    explicit TCustomDBGridEh(TComponent *owner = nullptr);
    ~TCustomDBGridEh() override;

    // --- data ---------------------------------------------------------------------------
    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    const TGridDataLink *DataLink() const { return &FDataLink; }
    TDBSumListProducer *SumList() { return &FSumList; }

    // --- columns ------------------------------------------------------------------------
    TDBGridColumnsEh *Columns() { return &FColumns; }
    const TDBGridColumnsEh *Columns() const { return &FColumns; }
    TColumnDefValuesEh *ColumnDefValues() { return &FColumnDefValues; }
    const TColumnDefValuesEh *ColumnDefValues() const { return &FColumnDefValues; }
    int FrozenCols() const { return FFrozenCols; }
    void SetFrozenCols(int n);

    // --- settings -----------------------------------------------------------------------
    TDBGridOptions Options() const { return FOptions; }
    void SetOptions(TDBGridOptions o);
    TDBGridEhOptions OptionsEh() const { return FOptionsEh; }
    void SetOptionsEh(TDBGridEhOptions o);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool v);
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool v);
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool v) { FDefaultDrawing = v; }
    // Fonts of cells, titles and footer. Changing one repaints.
    TFont Font;
    TFont TitleFont;
    TFont FooterFont;
    TColor FooterColor() const { return FFooterColor; }
    void SetFooterColor(TColor c) { FFooterColor = c; }
    TColor GridColor() const { return Color(); }
    int DefaultRowHeight() const; // one line of the cell font
    // Text lines per data row, so that word-wrapped columns have room; 1 by default.
    int RowLines() const { return FRowLines; }
    void SetRowLines(int lines);
    int RowHeight() const; // of every data row

    // --- position -----------------------------------------------------------------------
    // The selected column (index in Columns) and its field.
    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int index);
    TField *SelectedField() const;
    void SetSelectedField(TField *field);
    int Col() const; // grid column of the selected column
    void SetCol(int col);
    int Row() const;      // grid row of the current record; -1 without records
    void SetRow(int row); // moves the data set's cursor
    int LeftCol() const;  // grid column of the first scrolled column shown
    void SetLeftCol(int col);
    int TopRow() const; // grid row of the first data row shown
    void SetTopRow(int row);
    int VisibleRowCount() const;
    int VisibleColCount() const; // columns (frozen included) at least partly on screen
    // Rows of data on screen now, a partly shown last row included: the rows a paint draws.
    int DataRowCount() const;
    int IndicatorOffset() const { return (FOptions & dgIndicator) ? 1 : 0; }
    int TitleOffset() const { return (FOptions & dgTitles) ? 1 : 0; }

    // --- hit tests ----------------------------------------------------------------------
    TGridCoord MouseCoord(int x, int y) const;
    TRect CellRect(int col, int row) const;
    // The data area's canvas; it has a painter only while the grid paints.
    TCanvas *Canvas() { return &FCanvas; }

    // --- painting helpers ---------------------------------------------------------------
    // The grid's own drawing of a data cell: text by the column's kind and alignment, word
    // wrap, or the check box; the canvas's brush and font as set for the cell.
    void DefaultDrawColumnCell(const TRect &rect, int dataCol, TColumnEh *column,
                               TGridDrawState state);
    // Renders the visible part of the grid into a painter (a QImage for export or tests).
    void RenderTo(QPainter &painter);

    // --- events -------------------------------------------------------------------------
    TGetCellEhParamsEvent OnGetCellParams;
    TDrawColumnEhCellEvent OnDrawColumnCell;
    TDBGridEhClickEvent OnTitleClick;
    TTitleEhClickEvent OnTitleBtnClick;
    TDBGridEhClickEvent OnCellClick;

    // Called by the columns and their defaults.
    void ColumnsChanged(bool layout);

protected:
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void KeyDown(Word &key, TShiftState shift) override;
    bool WantsKey(Word key) const override;

private:
    friend class TGridView;
    friend class TGridPainter;

    QObject *DataSourceObject() const;
    void SetDataSourceObject(QObject *o);
    QObject *PopupMenuObject() const;
    void SetPopupMenuObject(QObject *o);

    // Data link callbacks.
    void LinkActiveChanged();
    void LinkDataSetChanged();
    void LinkDataSetScrolled();
    void LinkLayoutChanged();

    // Layout.
    void UpdateLayout(); // rebuilds FLayout from the settings, columns and data
    // The painted area changed size. When it grew, columns scrolled out come back as far as
    // the others then still fill the area: the scroll bar can still show the last column
    // whole, but growing never leaves a column out of view beside empty space.
    void ViewResized(bool grew);
    void UpdateScrollBars();
    int CurrentRecordIndex() const; // 0-based, -1 without records
    void ScrollCurrentIntoView();
    void ScrollVertically(int topRecordIndex); // keeps the cursor inside the view
    void ScrollHorizontally(int leftCol);
    bool ColumnShown(int index) const;
    int NextShownColumn(int from, int step) const;
    bool ResizeAllowed() const;

    // Mouse.
    void ViewMouseMove(QPoint viewPos, Qt::MouseButtons buttons);
    void ViewWheel(int steps);
    QPoint ToView(int x, int y) const;
    void OptimizeColumnWidth(int index);

    TGridDataLink FDataLink;
    TDBSumListProducer FSumList;
    TDBGridColumnsEh FColumns;
    TColumnDefValuesEh FColumnDefValues;
    TGridLayout FLayout;
    TCanvas FCanvas;
    TGridView *FView = nullptr; // native window, owned as a Qt child

    TDBGridOptions FOptions;
    TDBGridEhOptions FOptionsEh;
    int FFrozenCols = 0;
    int FSelectedIndex = 0;
    int FRowLines = 1;
    bool FReadOnly = false;
    bool FFlat = false;
    bool FCtl3D = true;
    bool FDefaultDrawing = true;
    TColor FFooterColor = clWindow;

    // Mouse state between press and release.
    enum class Drag { None, Resize, Title, Cell };
    Drag FDrag = Drag::None;
    int FDragColumn = -1; // the column being resized or whose title is pressed
    int FDragStartX = 0;
    int FDragStartWidth = 0;
    bool FScrollingView = false; // re-entry guard: cursor moves caused by scrolling
    bool FDestroying = false;
};

class TDBGridEh : public TCustomDBGridEh
{
    Q_OBJECT

public:
    explicit TDBGridEh(TComponent *owner = nullptr);
};

} // namespace kxrt
