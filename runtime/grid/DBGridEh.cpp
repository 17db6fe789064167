/*
 * Ties a data set, a set of columns and a scrolling view into the grid control. Events from the
 * data link, the columns and the fonts mostly end in UpdateLayout, which recomputes FLayout, or in
 * a repaint of the viewport; scrolling, hit tests and cell rectangles then all work from FLayout.
 * The data set's record number is the current row, so keys and clicks move the data set, and its
 * scroll event brings that row into view. Public rows and columns count the title and indicator,
 * while the layout uses plain zero-based indexes. FDestroying silences the callbacks during
 * teardown.
 */
#include "runtime/grid/DBGridEh.h"

#include "runtime/grid/GridPainter.h"
#include "runtime/grid/GridView.h"
#include "runtime/ui/Menus.h"

#include <QFontMetrics>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace kxrt {

namespace {

constexpr int kIndicatorWidth = 12;
constexpr int kResizeSlack = 3; // pixels either side of a title edge that start a resize

} // namespace

// Record numbers start at 1 here; every case without a usable current record comes out as -1.
int TDBSumListProducer::RecNo() const
{
    const TDataSet *ds = FLink ? FLink->DataSet() : nullptr;
    if (!griddata::IsActive(ds) || griddata::RecordCount(ds) <= 0)
        return -1;
    const int n = griddata::RecNo(ds);
    return n > 0 ? n : -1;
}

// --- Construction ----------------------------------------------------------------------------

TCustomDBGridEh::TCustomDBGridEh(TComponent *owner)
    : TCustomControl(owner)
    , FSumList(&FDataLink)
    , FColumns(this)
    , FColumnDefValues(this)
    , FOptions(TDBGridOptions(dgEditing) | dgTitles | dgIndicator | dgColumnResize | dgColLines |
               dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit)
    , FOptionsEh(TDBGridEhOptions(dghFixed3D) | dghHighlightFocus | dghClearSelection)
{
    FDataLink.OnActiveChanged = [this] { LinkActiveChanged(); };
    FDataLink.OnDataSetChanged = [this] { LinkDataSetChanged(); };
    FDataLink.OnDataSetScrolled = [this] { LinkDataSetScrolled(); };
    FDataLink.OnRecordChanged = [this] {
        // The handlers are installed before the view is created, hence the test.
        if (FView)
            FView->viewport()->update();
    };
    FDataLink.OnLayoutChanged = [this] { LinkLayoutChanged(); };

    // Row heights follow the fonts.
    Font.OnChange = [this] { UpdateLayout(); };
    TitleFont.OnChange = [this] { UpdateLayout(); };

    // The view must exist before the calls below: SetCtl3D uses FView without a test, and
    // UpdateLayout does nothing while it is null.
    FView = new TGridView(this);
    SetNativeWindow(FView);
    WatchWidget(FView->viewport());
    SetCtl3D(true);
    SetColor(clWindow);
    UpdateLayout();
}

TCustomDBGridEh::~TCustomDBGridEh()
{
    // Set before anything is released, because clearing the columns further down still calls
    // ColumnsChanged, which must not touch the layout or the view any more.
    FDestroying = true;
    FDataLink.OnActiveChanged = nullptr;
    FDataLink.OnDataSetChanged = nullptr;
    FDataLink.OnDataSetScrolled = nullptr;
    FDataLink.OnRecordChanged = nullptr;
    FDataLink.OnLayoutChanged = nullptr;
    // The callbacks are already gone, so letting go of the source does not start another rebuild.
    FDataLink.SetDataSource(nullptr);
    Font.OnChange = nullptr;
    TitleFont.OnChange = nullptr;
    // Done here while the grid's members are all alive, since clearing reports back to the grid.
    FColumns.Clear();
}

TDBGridEh::TDBGridEh(TComponent *owner)
    : TCustomDBGridEh(owner)
{}

// --- Data --------------------------------------------------------------------------------------

TDataSource *TCustomDBGridEh::DataSource() const
{
    return FDataLink.DataSource();
}

void TCustomDBGridEh::SetDataSource(TDataSource *source)
{
    if (source == FDataLink.DataSource())
        return;
    FDataLink.SetDataSource(source);
    // Called directly so that default columns and scroll position follow the new source at once.
    LinkActiveChanged();
}

QObject *TCustomDBGridEh::DataSourceObject() const
{
    return griddata::SourceObject(FDataLink.DataSource());
}

void TCustomDBGridEh::SetDataSourceObject(QObject *o)
{
    SetDataSource(griddata::AsDataSource(o));
}

QObject *TCustomDBGridEh::PopupMenuObject() const
{
    return PopupMenu();
}

void TCustomDBGridEh::SetPopupMenuObject(QObject *o)
{
    // An object of another type gives null from the cast, which removes the current menu.
    SetPopupMenu(qobject_cast<TPopupMenu *>(o));
}

void TCustomDBGridEh::LinkActiveChanged()
{
    if (FDestroying)
        return;
    // Opening, closing or changing the data starts again from the top; the scroll below then
    // brings the current record into view.
    FLayout.TopRow = 0;
    // Customized columns survive a change of data and look up their fields again by name.
    if (FColumns.State() == csDefault)
        FColumns.RebuildDefaultColumns(FDataLink.DataSet());
    // Also needed after a rebuild was skipped, because customized columns send no notice of their
    // own here.
    UpdateLayout();
    ScrollCurrentIntoView();
}

void TCustomDBGridEh::LinkDataSetChanged()
{
    if (FDestroying)
        return;
    UpdateLayout();
    ScrollCurrentIntoView();
}

void TCustomDBGridEh::LinkDataSetScrolled()
{
    if (FDestroying)
        return;
    // ScrollVertically moves the record itself and sets the flag around that. The view has already
    // been placed then, so it is not scrolled a second time.
    if (!FScrollingView)
        ScrollCurrentIntoView();
    FView->viewport()->update();
}

void TCustomDBGridEh::LinkLayoutChanged()
{
    if (FDestroying)
        return;
    if (FColumns.State() == csDefault)
        FColumns.RebuildDefaultColumns(FDataLink.DataSet());
    UpdateLayout();
}

void TCustomDBGridEh::ColumnsChanged(bool layout)
{
    // Columns can report a change before the view exists or during teardown; both are ignored.
    if (FDestroying || !FView)
        return;
    if (layout)
        UpdateLayout();
    else
        FView->viewport()->update();
}

// --- Settings ----------------------------------------------------------------------------------

void TCustomDBGridEh::SetFrozenCols(int n)
{
    n = std::max(0, n);
    if (n == FFrozenCols)
        return;
    FFrozenCols = n;
    UpdateLayout();
}

void TCustomDBGridEh::SetOptions(TDBGridOptions o)
{
    if (o == FOptions)
        return;
    FOptions = o;
    UpdateLayout();
}

void TCustomDBGridEh::SetOptionsEh(TDBGridEhOptions o)
{
    if (o == FOptionsEh)
        return;
    FOptionsEh = o;
    UpdateLayout();
}

void TCustomDBGridEh::SetFlat(bool v)
{
    FFlat = v;
    FView->viewport()->update();
}

void TCustomDBGridEh::SetCtl3D(bool v)
{
    FCtl3D = v;
    FView->setFrameShape(v ? QFrame::StyledPanel : QFrame::NoFrame);
    FView->setFrameShadow(QFrame::Sunken);
}

int TCustomDBGridEh::DefaultRowHeight() const
{
    return QFontMetrics(Font.ToQFont()).height() + 4;
}

int TCustomDBGridEh::RowHeight() const
{
    // The first text line carries the 4 pixel margin and each further line adds only the font's
    // line spacing. With a height and spacing of 15, three lines need 2 * 15 + 19 = 49 pixels.
    return QFontMetrics(Font.ToQFont()).lineSpacing() * (FRowLines - 1) + DefaultRowHeight();
}

void TCustomDBGridEh::SetRowLines(int lines)
{
    lines = std::max(1, lines);
    if (lines == FRowLines)
        return;
    FRowLines = lines;
    UpdateLayout();
}

// --- Layout ------------------------------------------------------------------------------------

void TCustomDBGridEh::UpdateLayout()
{
    // Recomputes everything in FLayout that depends on options, fonts, columns, record count and
    // client size, then corrects the scroll position and the selected column to match. It may be
    // called at any time; without a view it does nothing.
    if (FDestroying || !FView)
        return;
    TGridLayout &l = FLayout;
    l.IndicatorWidth = (FOptions & dgIndicator) ? kIndicatorWidth : 0;
    l.TitleHeight = (FOptions & dgTitles) ? std::max(DefaultRowHeight(),
                                                     QFontMetrics(TitleFont.ToQFont()).height() + 4)
                                          : 0;
    l.RowHeight = RowHeight();
    l.ColLines = FOptions & dgColLines;
    l.RowLines = FOptions & dgRowLines;
    l.FrozenCols = FFrozenCols;
    l.RecordCount = griddata::RecordCount(FDataLink.DataSet());
    const QSize client = FView->viewport()->size();
    l.ClientWidth = client.width();
    l.ClientHeight = client.height();

    // One entry per column, hidden ones included, so that an index into Widths is also an index
    // into FColumns. Zero marks a hidden column.
    l.Widths.assign(size_t(FColumns.Count()), 0);
    int fixedSpace = l.IndicatorWidth > 0 ? l.IndicatorWidth + l.ColLineWidth() : 0;
    int fitDesign = 0;
    std::vector<int> fitting;
    for (int i = 0; i < FColumns.Count(); ++i) {
        const TColumnEh *c = FColumns.Items(i);
        if (!c->Visible())
            continue;
        // A visible column with width 0 still gets one pixel, as zero would make it look hidden to
        // the layout.
        l.Widths[size_t(i)] = std::max(1, c->Width());
        if (c->AutoFitColWidth()) {
            fitting.push_back(i);
            fitDesign += std::max(1, c->Width());
            // A fitting column adds only its grid line to the fixed space; its width is shared out
            // below.
            fixedSpace += l.ColLineWidth();
        } else {
            fixedSpace += l.Widths[size_t(i)] + l.ColLineWidth();
        }
    }
    // Columns that fit share what the others leave of the client width, in proportion to
    // their own widths, each within its minimum and maximum.
    int space = l.ClientWidth - fixedSpace;
    // If the other columns leave nothing over, the fitting ones keep their own widths and the grid
    // scrolls instead.
    if (!fitting.empty() && space > 0) {
        for (size_t k = 0; k < fitting.size(); ++k) {
            const TColumnEh *c = FColumns.Items(fitting[k]);
            // Shares are taken from the full free width, and the last column gets what remains,
            // which absorbs the rounding. With 300 pixels free and own widths of 50 and 100, the
            // first gets 300 * 50 / 150 = 100 and the last 200. The 64-bit product cannot
            // overflow. A minimum of 150 on the first would leave 150 for the last.
            int w = k + 1 == fitting.size() ? space
                                            : int(qint64(l.ClientWidth - fixedSpace) *
                                                  std::max(1, c->Width()) / std::max(1, fitDesign));
            if (c->MinWidth() > 0)
                w = std::max(w, c->MinWidth());
            if (c->MaxWidth() > 0)
                w = std::min(w, c->MaxWidth());
            // Limits on earlier columns can use up more than the free space, which leaves the last
            // one zero or less.
            w = std::max(1, w);
            l.Widths[size_t(fitting[k])] = w;
            space -= w;
        }
    }
    if (l.LeftCol < l.MinLeftCol())
        l.LeftCol = l.MinLeftCol();
    l.Clamp();
    // Without columns the upper bound is 0 and not -1, which keeps the range valid for std::clamp.
    FSelectedIndex = std::clamp(FSelectedIndex, 0, std::max(0, FColumns.Count() - 1));
    if (!ColumnShown(FSelectedIndex)) {
        // A hidden column cannot be the selected one: the next shown column takes over.
        const int next = NextShownColumn(FSelectedIndex, 1);
        // The search goes right first and then left. If every column is hidden, the index stays as
        // it is.
        const int shown = next >= 0 ? next : NextShownColumn(FSelectedIndex, -1);
        if (shown >= 0)
            FSelectedIndex = shown;
    }
    // Comes after the clamping, since the bars are given the final scroll position.
    UpdateScrollBars();
    FView->viewport()->update();
}

void TCustomDBGridEh::ViewResized(bool grew)
{
    UpdateLayout();
    if (!grew || FDestroying || !FView)
        return;
    // More room can show columns further left again. The view only moves back towards the start
    // here, never further right.
    const int fill = FLayout.FillLeftCol();
    if (FLayout.LeftCol > fill)
        ScrollHorizontally(fill);
}

void TCustomDBGridEh::UpdateScrollBars()
{
    // The vertical bar counts records and the horizontal one columns, so a step is a whole row or
    // column and not a pixel.
    FView->SetVerticalRange(FLayout.MaxTopRow(), FLayout.VisibleRowCount(), FLayout.TopRow);
    FView->SetHorizontalRange(FLayout.MinLeftCol(), FLayout.MaxLeftCol(), FLayout.LeftCol);
}

int TCustomDBGridEh::CurrentRecordIndex() const
{
    const TDataSet *ds = FDataLink.DataSet();
    if (!griddata::IsActive(ds) || griddata::RecordCount(ds) <= 0)
        return -1;
    // Turns the record number into a zero-based index. A number of 0 or less in a data set that
    // has records counts as the first row.
    return std::max(0, griddata::RecNo(ds) - 1);
}

void TCustomDBGridEh::ScrollCurrentIntoView()
{
    const int current = CurrentRecordIndex();
    // The count is refreshed first, because this also runs on plain scroll events, which do not go
    // through UpdateLayout.
    FLayout.RecordCount = griddata::RecordCount(FDataLink.DataSet());
    if (current >= 0)
        FLayout.ScrollRowIntoView(current);
    FLayout.Clamp();
    UpdateScrollBars();
    FView->viewport()->update();
}

void TCustomDBGridEh::ScrollVertically(int topRecordIndex)
{
    FLayout.TopRow = topRecordIndex;
    FLayout.Clamp();
    const int current = CurrentRecordIndex();
    if (current >= 0) {
        // Keep the current row on screen: the cursor comes along into the view.
        const int first = FLayout.TopRow;
        const int last = std::min(FLayout.RecordCount - 1, first + FLayout.VisibleRowCount() - 1);
        // The inner max keeps the range valid when no row fits, since std::clamp needs a lower
        // bound that is not above the upper one. With a top row of 20, ten visible rows and
        // current row 5, the target is 20, which is record number 21.
        const int target = std::clamp(current, first, std::max(first, last));
        if (target != current) {
            // Tells LinkDataSetScrolled that this move comes from the view, so it must not scroll
            // the view in turn.
            FScrollingView = true;
            griddata::MoveToRecNo(FDataLink.DataSet(), target + 1);
            FScrollingView = false;
        }
    }
    UpdateScrollBars();
    FView->viewport()->update();
}

void TCustomDBGridEh::ScrollHorizontally(int leftCol)
{
    FLayout.LeftCol = leftCol;
    FLayout.Clamp();
    UpdateScrollBars();
    FView->viewport()->update();
}

bool TCustomDBGridEh::ColumnShown(int index) const
{
    const TColumnEh *c = FColumns.Items(index);
    return c && c->Visible();
}

// The start itself is not tested. So -1 with step 1 finds the first shown column, and Count() with
// step -1 finds the last. The result is -1 when there is none in that direction.
int TCustomDBGridEh::NextShownColumn(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < FColumns.Count(); i += step)
        if (ColumnShown(i))
            return i;
    return -1;
}

bool TCustomDBGridEh::ResizeAllowed() const
{
    // Either of the two options is enough, but titles must be shown, as the edges are dragged in
    // the title row.
    return (FOptions & dgTitles) && ((FOptions & dgColumnResize) || (FOptionsEh & dghColumnResize));
}

// --- Position ----------------------------------------------------------------------------------

void TCustomDBGridEh::SetSelectedIndex(int index)
{
    // An index outside the collection is ignored and not clamped, so a bad value leaves the
    // selection alone.
    if (index < 0 || index >= FColumns.Count())
        return;
    FSelectedIndex = index;
    FLayout.ScrollColumnIntoView(index);
    FLayout.Clamp();
    UpdateScrollBars();
    FView->viewport()->update();
}

TField *TCustomDBGridEh::SelectedField() const
{
    const TColumnEh *c = FColumns.Items(FSelectedIndex);
    return c ? c->Field() : nullptr;
}

void TCustomDBGridEh::SetSelectedField(TField *field)
{
    // A column without a field returns null from Field(), so without this test a null argument
    // would select the first such column.
    if (!field)
        return;
    for (int i = 0; i < FColumns.Count(); ++i)
        if (FColumns.Items(i)->Field() == field) {
            SetSelectedIndex(i);
            return;
        }
}

int TCustomDBGridEh::Col() const
{
    // Grid coordinates include the indicator: with an offset of 1, selected index 2 is Col 3.
    return FColumns.Count() > 0 ? FSelectedIndex + IndicatorOffset() : -1;
}

void TCustomDBGridEh::SetCol(int col)
{
    SetSelectedIndex(col - IndicatorOffset());
}

int TCustomDBGridEh::Row() const
{
    const int current = CurrentRecordIndex();
    return current < 0 ? -1 : TitleOffset() + current;
}

void TCustomDBGridEh::SetRow(int row)
{
    const int record = row - TitleOffset();
    // Rows in the title or past the last record are ignored.
    if (record < 0 || record >= griddata::RecordCount(FDataLink.DataSet()))
        return;
    griddata::MoveToRecNo(FDataLink.DataSet(), record + 1);
}

int TCustomDBGridEh::LeftCol() const
{
    return FLayout.LeftCol + IndicatorOffset();
}

void TCustomDBGridEh::SetLeftCol(int col)
{
    ScrollHorizontally(col - IndicatorOffset());
}

int TCustomDBGridEh::TopRow() const
{
    return FLayout.TopRow + TitleOffset();
}

void TCustomDBGridEh::SetTopRow(int row)
{
    ScrollVertically(row - TitleOffset());
}

int TCustomDBGridEh::VisibleRowCount() const
{
    return FLayout.VisibleRowCount();
}

int TCustomDBGridEh::VisibleColCount() const
{
    int n = 0;
    // A negative left edge means that the layout does not show the column.
    for (int i = 0; i < FLayout.ColumnCount(); ++i)
        n += FLayout.ColumnLeft(i) >= 0 ? 1 : 0;
    return n;
}

int TCustomDBGridEh::DataRowCount() const
{
    return FLayout.PaintRowCount();
}

// --- Hit tests ---------------------------------------------------------------------------------

QPoint TCustomDBGridEh::ToView(int x, int y) const
{
    // Mouse positions arrive relative to the control, while the layout counts from the viewport's
    // corner; a frame around the view makes the two differ.
    return FView->viewport()->mapFrom(this, QPoint(x, y));
}

TGridCoord TCustomDBGridEh::MouseCoord(int x, int y) const
{
    const QPoint p = ToView(x, y);
    return FLayout.HitTest(p.x(), p.y());
}

TRect TCustomDBGridEh::CellRect(int col, int row) const
{
    const int off = IndicatorOffset();
    const int record = row - TitleOffset();
    if (off && col == 0)
        return FLayout.IndicatorCellRect(row < TitleOffset() ? -1 : record);
    // The indicator has been dealt with above, so what remains is a title cell or a data cell,
    // both addressed by plain column index.
    if (row < TitleOffset())
        return FLayout.TitleCellRect(col - off);
    return FLayout.DataCellRect(col - off, record);
}

// --- Painting ----------------------------------------------------------------------------------

void TCustomDBGridEh::RenderTo(QPainter &painter)
{
    TGridPainter(this, painter).Paint();
}

void TCustomDBGridEh::DefaultDrawColumnCell(const TRect &rect, int dataCol, TColumnEh *column,
                                            TGridDrawState state)
{
    if (!column)
        return;
    TColCellParamsEh params;
    column->FillColCellParams(&params);
    // Set after the column has filled in its part and before its event runs, so that a handler
    // sees which cell it is adjusting. Row is not known here and keeps its -1.
    params.Col = dataCol + IndicatorOffset();
    params.State = state;
    column->GetColCellParams(false, &params);
    TGridPainter::DrawCellContent(this, rect, column, params);
}

// --- Keyboard ----------------------------------------------------------------------------------

bool TCustomDBGridEh::WantsKey(Word key) const
{
    switch (key) {
    case VK_TAB:
        // Without dgTabs the key is not claimed and can move the focus as in other controls.
        return FOptions & dgTabs;
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
        return true;
    default:
        return false;
    }
}

void TCustomDBGridEh::KeyDown(Word &key, TShiftState shift)
{
    TCustomControl::KeyDown(key, shift); // OnKeyDown first; it may take the key
    if (key == 0)
        return;
    TDataSet *ds = FDataLink.DataSet();
    const bool ctrl = shift & ssCtrl;
    const bool active = griddata::IsActive(ds);
    const int page = FLayout.VisibleRowCount();
    // NextShownColumn returns -1 at either end; the selection then stays where it is.
    auto toColumn = [this](int index) {
        if (index >= 0)
            SetSelectedIndex(index);
    };
    switch (key) {
    case VK_UP:
    case VK_DOWN:
        if (active)
            griddata::MoveBy(ds, key == VK_UP ? -1 : 1);
        break;
    case VK_PRIOR:
    case VK_NEXT: {
        if (!active)
            break;
        // Paging keeps the current row at its place on the screen.
        const int delta = key == VK_PRIOR ? -page : page;
        // The view moves before the record, so the new current row is already on screen when the
        // data set reports its scroll. With top row 10, current row 13 and a page of 8, they
        // become 18 and 21, still three rows apart. Near either end the clamp and the final scroll
        // correct the position.
        FLayout.TopRow += delta;
        FLayout.Clamp();
        griddata::MoveBy(ds, delta);
        ScrollCurrentIntoView();
        break;
    }
    case VK_HOME:
        // With Ctrl the key moves between records, without it between columns. Ctrl on a closed
        // data set does nothing.
        if (ctrl && active)
            griddata::First(ds);
        else if (!ctrl)
            toColumn(NextShownColumn(-1, 1));
        break;
    case VK_END:
        if (ctrl && active)
            griddata::Last(ds);
        else if (!ctrl)
            toColumn(NextShownColumn(FColumns.Count(), -1));
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        const int step = key == VK_LEFT ? -1 : 1;
        // In row selection no single column is marked, so the arrows scroll the view sideways
        // instead.
        if (FOptions & dgRowSelect)
            ScrollHorizontally(FLayout.LeftCol + step);
        else
            toColumn(NextShownColumn(FSelectedIndex, step));
        break;
    }
    case VK_TAB: {
        // Returns with the key still set, as it has not been used.
        if (!(FOptions & dgTabs))
            return;
        const int step = (shift & ssShift) ? -1 : 1;
        const int next = NextShownColumn(FSelectedIndex, step);
        if (next >= 0) {
            toColumn(next);
        } else if (active) {
            // Past the last column: on to the next record's first column (and back).
            const int before = griddata::RecNo(ds);
            griddata::MoveBy(ds, step);
            // An unchanged record number means that the first or last record was already reached,
            // so the selection does not wrap round within the same row.
            if (griddata::RecNo(ds) != before) {
                toColumn(NextShownColumn(step > 0 ? -1 : FColumns.Count(), step));
                // On to the next record's first column: the view comes back to the start
                // with it, as a frozen first column would not scroll it there.
                if (step > 0)
                    ScrollHorizontally(FLayout.MinLeftCol());
            }
        }
        break;
    }
    default:
        return;
    }
    // Reached only for keys handled above; zero marks the key as used, while the default branch
    // leaves it for others.
    key = 0;
}

// --- Mouse -------------------------------------------------------------------------------------

void TCustomDBGridEh::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (FView && !FView->hasFocus() && CanFocus())
        FView->setFocus(Qt::MouseFocusReason);
    const QPoint p = ToView(x, y);
    // Forgets a press whose release never arrived, before the new one is sorted out.
    FDrag = Drag::None;
    FDragColumn = -1;
    if (button == mbLeft) {
        // Edges are tested before cells, because the slack on either side reaches into the
        // neighbouring titles. A press there resizes and does not count as a title click.
        const int edge = ResizeAllowed() ? FLayout.ColumnEdgeAt(p.x(), p.y(), kResizeSlack) : -1;
        if (edge >= 0 && (shift & ssDouble) && (FOptionsEh & dghDblClickOptimizeColWidth)) {
            OptimizeColumnWidth(edge);
        } else if (edge >= 0) {
            FDrag = Drag::Resize;
            FDragColumn = edge;
            FDragStartX = p.x();
            // Takes the width on screen, which for a fitting column can differ from its own
            // Width(), so the drag starts without a jump.
            FDragStartWidth = FLayout.Widths[size_t(edge)];
        } else {
            const TGridCoord cell = FLayout.HitTest(p.x(), p.y());
            const int column = cell.X - IndicatorOffset();
            if (cell.Y >= 0 && cell.Y < TitleOffset()) {
                if (column >= 0) {
                    FDrag = Drag::Title;
                    FDragColumn = column;
                    FView->viewport()->update(); // the pressed title button
                }
            } else if (cell.Y >= 0) {
                // The record moves before the column is selected. A press on the indicator has a
                // negative column and moves only the record.
                SetRow(cell.Y);
                if (column >= 0)
                    SetSelectedIndex(column);
                FDrag = Drag::Cell;
                // For the indicator this is negative, so MouseUp finds no column and raises no
                // cell click.
                FDragColumn = column;
            }
        }
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomDBGridEh::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    const Drag drag = FDrag;
    const int pressed = FDragColumn;
    // Cleared before any event is raised, so that a handler which runs its own message loop or
    // dialog finds no press pending.
    FDrag = Drag::None;
    FDragColumn = -1;
    if (button == mbLeft && drag != Drag::None && drag != Drag::Resize) {
        const QPoint p = ToView(x, y);
        const TGridCoord cell = FLayout.HitTest(p.x(), p.y());
        const int column = cell.X - IndicatorOffset();
        // A handler may free the column (or the grid's columns): hold it by a guarded pointer.
        QPointer<TColumnEh> target = FColumns.Items(pressed);
        if (drag == Drag::Title) {
            FView->viewport()->update();
            // It counts as a click only if the button is released over the title it was pressed
            // on; sliding off cancels it.
            if (target && cell.Y == 0 && TitleOffset() == 1 && column == pressed) {
                if (target->Title()->TitleButton()) {
                    if (FOptionsEh & dghAutoSortMarking) {
                        // Read before the loop below clears all markers, this one included.
                        // smDownEh turns to smUpEh, and every other state, no marker included,
                        // turns to smDownEh.
                        const TSortMarkerEh m =
                            target->Title()->SortMarker() == smDownEh ? smUpEh : smDownEh;
                        // The other markers survive only when dghMultiSortMarking is set and Ctrl
                        // is held.
                        if (!((FOptionsEh & dghMultiSortMarking) && (shift & ssCtrl)))
                            for (int i = 0; i < FColumns.Count(); ++i)
                                FColumns.Items(i)->Title()->SetSortMarker(smNoneEh);
                        target->Title()->SetSortMarker(m);
                    }
                    OnTitleBtnClick(this, target->Index(), target);
                }
                // Tested again because the handler just called may have deleted the column, which
                // makes the guarded pointer null.
                if (target)
                    OnTitleClick(target);
            }
        } else if (drag == Drag::Cell && target && cell.Y >= TitleOffset() && column == pressed) {
            OnCellClick(target);
        }
    }
    TCustomControl::MouseUp(button, shift, x, y);
}

void TCustomDBGridEh::ViewMouseMove(QPoint viewPos, Qt::MouseButtons buttons)
{
    if (FDrag == Drag::Resize && (buttons & Qt::LeftButton)) {
        // The width is worked out from the start of the drag and not from the last move, so a
        // width held at a limit follows the pointer correctly on the way back. Starting at 80 and
        // x 130, a pointer at 150 gives 100. The column is looked up anew, as it may be gone by
        // now.
        if (TColumnEh *c = FColumns.Items(FDragColumn))
            c->SetWidth(FDragStartWidth + viewPos.x() - FDragStartX);
        return;
    }
    const bool onEdge =
        ResizeAllowed() && FLayout.ColumnEdgeAt(viewPos.x(), viewPos.y(), kResizeSlack) >= 0;
    if (onEdge)
        FView->viewport()->setCursor(Qt::SplitHCursor);
    else
        FView->viewport()->unsetCursor();
}

void TCustomDBGridEh::ViewWheel(int steps)
{
    // Positive steps go down the records; the range is checked in ScrollVertically, which also
    // brings the current record along.
    ScrollVertically(FLayout.TopRow + steps);
}

void TCustomDBGridEh::OptimizeColumnWidth(int index)
{
    TColumnEh *c = FColumns.Items(index);
    if (!c)
        return;
    // Only the rows on screen are measured: the width must not cost a walk over the data.
    const QFontMetrics cellMetrics(Font.ToQFont());
    // The title's width is the starting point, so the caption fits even when no rows are shown.
    int width = QFontMetrics(TitleFont.ToQFont()).horizontalAdvance(c->Title()->Caption());
    TDataSet *ds = FDataLink.DataSet();
    for (int r = 0; r < FLayout.PaintRowCount(); ++r) {
        // DisplayText reads the active record, so each pass needs the scope for its own row.
        // Record numbers start at 1: top row 20 and r = 0 give record 21.
        griddata::PaintRowScope row(ds, FLayout.TopRow + r + 1);
        width = std::max(width, cellMetrics.horizontalAdvance(c->DisplayText()));
    }
    // Adds 8 pixels of room around the text; SetWidth still applies the column's minimum and
    // maximum.
    c->SetWidth(width + 8);
}

} // namespace kxrt
