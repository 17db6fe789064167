// Painting: each painted row is the data set's active record while the cell events run, only
// the rows on screen are painted, key lists show their texts, and a grid under
// DisableControls stays silent until it is enabled again.

#include "GridFixture.h"

#include "runtime/data/MemDataSet.h"

#include <QImage>
#include <QPainter>

#include <set>

using namespace gridtest;

namespace {

// Paints into an off-screen image, so a test decides when a paint happens and can count the
// handler calls of exactly one. RenderTo runs the handlers before it returns, so the locals they
// fill are complete when PaintOnce comes back.
class GridPaint : public GridFixture
{
protected:
    // Paints the grid once, as a paint event does, and returns the painted image.
    QImage PaintOnce()
    {
        QImage image(ViewportOf(*grid)->size(), QImage::Format_RGB32);
        QPainter p(&image);
        grid->RenderTo(p);
        return image;
    }
};

TEST_F(GridPaint, EachPaintedRowIsTheActiveRecordDuringItsEvents)
{
    // Each record's L_ID equals its record number and its code is Q plus that number, so a value
    // read from the wrong record shows itself.
    Open(50);
    ds->SetRecNo(3);
    struct Seen
    {
        int recNo, id;
        QString code;
        int cursor;
    };
    std::vector<Seen> seen;
    grid->OnGetCellParams = TGetCellEhParamsEvent(
        grid.get(), [&](TObject *, TColumnEh *column, TFont *, TColor &, TGridDrawState) {
            if (column->Index() == 0)
                seen.push_back({ds->RecNo(), ds->FieldByName("L_ID")->AsInteger(),
                                ds->FieldByName("VC_QSDM")->AsString(), -1});
        });
    std::vector<int> drawnRecNos;
    grid->OnDrawColumnCell = TDrawColumnEhCellEvent(
        grid.get(), [&](TObject *, const TRect &, int dataCol, TColumnEh *, TGridDrawState) {
            if (dataCol == 0)
                drawnRecNos.push_back(grid->SumList()->RecNo());
        });
    grid->SetTopRow(grid->TitleOffset() + 10); // rows from record 11 on
    // Read after SetTopRow, which already moved the cursor off record 3; taken before it, the
    // check at the end would blame painting for the scroll.
    const int cursor = ds->RecNo();
    PaintOnce();

    ASSERT_EQ(int(seen.size()), grid->DataRowCount());
    for (size_t k = 0; k < seen.size(); ++k) {
        // Ten rows are scrolled away, so k = 0 is record 11 and k = 2 is record 13 with code Q13.
        const int expected = 11 + int(k);
        EXPECT_EQ(seen[k].recNo, expected);
        EXPECT_EQ(seen[k].id, expected);
        EXPECT_EQ(seen[k].code, QStringLiteral("Q%1").arg(expected));
        EXPECT_EQ(drawnRecNos[k], expected);
    }
    // Scrolling the view brought the cursor into it; painting moved it nowhere.
    EXPECT_EQ(ds->RecNo(), cursor);
    // The field value is checked as well as the number: a paint that left the field values on its
    // last row could still give the right RecNo with a wrong L_ID.
    EXPECT_EQ(ds->FieldByName("L_ID")->AsInteger(), cursor);
}

TEST_F(GridPaint, DrawCellHandlersGetTheCanvasAsTheCellParametersLeftIt)
{
    Open(6);
    grid->SetOptionsEh(grid->OptionsEh() | dghRowHighlight);
    ds->SetRecNo(2);
    const TColor even = TColor(0x00336699); // 0x00BBGGRR
    // Odd rows get no values here, so the test also shows that the colour and bold style of record
    // 2 do not carry over to record 3.
    grid->OnGetCellParams = TGetCellEhParamsEvent(
        grid.get(), [&](TObject *, TColumnEh *, TFont *font, TColor &background, TGridDrawState) {
            if (ds->RecNo() % 2 == 0) {
                background = even;
                font->SetStyle(fsBold);
            }
        });
    int checked = 0;
    std::vector<int> selectedRows;
    grid->OnDrawColumnCell = TDrawColumnEhCellEvent(
        grid.get(), [&](TObject *, const TRect &, int, TColumnEh *, TGridDrawState state) {
            TCanvas *c = grid->Canvas();
            // ASSERT_NE leaves only this handler, not the test; the count of 24 cells below then
            // fails too, because checked is not raised for that cell.
            ASSERT_NE(c->Painter(), nullptr);
            const bool isEven = ds->RecNo() % 2 == 0;
            EXPECT_EQ(c->Brush.Color == even, isEven);
            EXPECT_EQ(bool(c->Font.Style() & fsBold), isEven);
            // checked counts cells from 0 and a row has four, so a multiple of 4 is a row's first
            // cell: record 2 has cells 4 to 7 and is added at 4.
            if ((state & gdSelected) && checked % 4 == 0)
                selectedRows.push_back(ds->RecNo());
            ++checked;
        });
    const QImage image = PaintOnce();
    EXPECT_EQ(checked, 6 * 4);
    EXPECT_EQ(selectedRows, std::vector<int>{2});  // the whole current row, once per row
    EXPECT_EQ(grid->Canvas()->Painter(), nullptr); // lent for the paint only
    // The grid's own drawing filled even rows with that colour.
    const TRect cell = grid->CellRect(grid->IndicatorOffset() + 2, grid->TitleOffset() + 3);
    // Row offset 3 is record 4: even, but not the current record 2, whose highlight could hide the
    // colour. The pixel lies near the top right corner, away from the start of the text.
    EXPECT_EQ(image.pixelColor(cell.Right - 2, cell.Top + 2), ColorToQColor(even));
}

TEST_F(GridPaint, WordWrappedColumnsUseTheRowLines)
{
    Open(4, QSize(300, 200));
    TColumnEh *name = grid->Columns()->Items(2);
    name->SetWidth(26);
    name->SetWordWrap(true);
    const int oneLine = grid->CellRect(grid->IndicatorOffset(), grid->TitleOffset()).Height();
    grid->SetRowLines(3);
    const TRect cell = grid->CellRect(grid->IndicatorOffset() + 2, grid->TitleOffset());
    EXPECT_GT(cell.Height(), 2 * oneLine);
    // "券商1" wraps in 26 pixels: ink on more than one line, from the top of the cell.
    const QImage image = PaintOnce();
    int first = -1, last = -1;
    for (int y = cell.Top; y < cell.Bottom; ++y)
        for (int x = cell.Left; x < cell.Right; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                // Rows are scanned from the top, so first keeps the first y with a dark pixel and
                // last ends at the lowest one.
                first = first < 0 ? y : first;
                last = y;
            }
    ASSERT_GE(first, 0);
    EXPECT_LT(first - cell.Top, 6);
    // One line of text fits into oneLine pixels, so a larger spread needs a second line.
    EXPECT_GT(last - first, oneLine);
}

TEST_F(GridPaint, CostOfAPaintDoesNotGrowWithTheRecords)
{
    // The grid shows fewer than 10 rows, so both data sets fill the screen.
    std::vector<int> callsPerPaint;
    for (int rows : {10, 100000}) {
        Open(rows, QSize(500, 150));
        int calls = 0;
        grid->OnGetCellParams =
            TGetCellEhParamsEvent(grid.get(), [&](TObject *, TColumnEh *, TFont *, TColor &,
                                                  TGridDrawState) { ++calls; });
        // At the last record nearly all of the 100000 rows lie above the view; events run for them
        // as well would raise the count.
        ds->Last();
        PaintOnce();
        callsPerPaint.push_back(calls);
        EXPECT_LT(grid->DataRowCount(), 10);
        EXPECT_EQ(calls, grid->DataRowCount() * grid->Columns()->Count());
    }
    EXPECT_EQ(callsPerPaint[0], callsPerPaint[1]);
}

TEST_F(GridPaint, KeyListColumnsShowThePickListTextOfTheStoredKey)
{
    Open(5);
    TColumnEh *kind = grid->Columns()->FindColumnByFieldName("l_qshylx");
    ASSERT_NE(kind, nullptr);
    // The lists pair up by position: key 1 with the first text, key 2 with the second. Filling
    // them is all that is done here to make the column a ctKeyPickList.
    kind->KeyList()->SetCommaText(u"1,2");
    kind->PickList()->SetCommaText(u"甲类,乙类");
    EXPECT_EQ(kind->GetColumnType(), ctKeyPickList);
    struct Case
    {
        int recNo;
        QString shown;
    };
    // Keys 1, 2, 3, 1, 2: key 3 is not in the list and shows nothing.
    for (const Case &c : {Case{1, "甲类"}, Case{2, "乙类"}, Case{3, ""}, Case{4, "甲类"}}) {
        ds->SetRecNo(c.recNo);
        EXPECT_EQ(kind->DisplayText(), c.shown) << "record " << c.recNo;
    }
    // The same texts reach painting, row by row.
    QStringList painted;
    grid->OnDrawColumnCell = TDrawColumnEhCellEvent(
        grid.get(), [&](TObject *, const TRect &, int, TColumnEh *column, TGridDrawState) {
            if (column == kind)
                painted << column->DisplayText();
        });
    PaintOnce();
    EXPECT_EQ(painted, (QStringList{"甲类", "乙类", "", "甲类", "乙类"}));
}

TEST_F(GridPaint, DisableControlsKeepsTheGridSilentUntilEnabled)
{
    Open(200);
    int calls = 0;
    grid->OnGetCellParams = TGetCellEhParamsEvent(
        grid.get(), [&](TObject *, TColumnEh *, TFont *, TColor &, TGridDrawState) { ++calls; });
    // repaint() paints at once. A count above 0 proves that the handler is connected; without
    // that, the zero expected below would prove nothing.
    ViewportOf(*grid)->repaint();
    ASSERT_GT(calls, 0);

    calls = 0;
    ds->DisableControls();
    ds->SetRecNo(150);
    ds->Delete();
    ds->SetRecNo(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(grid->TopRow(), grid->TitleOffset()); // not scrolled after the cursor yet
    // A paint that comes anyway (the window was uncovered) stops at the last record left.
    grid->SetTopRow(grid->TitleOffset() + 180);
    // 200 records less the one deleted above and these ten leave 189, while the view starts at
    // record 181: nine rows are left to paint.
    for (int i = 0; i < 10; ++i) {
        ds->Last();
        ds->Delete();
    }
    std::vector<int> paintedRows;
    grid->OnDrawColumnCell = TDrawColumnEhCellEvent(
        grid.get(), [&](TObject *, const TRect &, int dataCol, TColumnEh *, TGridDrawState) {
            if (dataCol == 0)
                paintedRows.push_back(ds->RecNo());
        });
    PaintOnce();
    ASSERT_EQ(ds->RecordCount(), 189);
    EXPECT_EQ(paintedRows.size(), 189u - 180u);
    EXPECT_EQ(paintedRows.back(), 189);
    // PaintOnce ran the handler too; its calls must not count as the repaint that EnableControls
    // brings.
    calls = 0;
    ds->SetRecNo(120);

    ds->EnableControls();
    QCoreApplication::processEvents();
    EXPECT_GT(calls, 0);
    EXPECT_EQ(grid->Row(), grid->TitleOffset() + 119);
    EXPECT_FALSE(grid->CellRect(1, grid->Row()).IsEmpty()); // scrolled into view
}

TEST_F(GridPaint, FollowsTheCursorAndRepaintsOnChanges)
{
    Open(300);
    std::set<int> painted;
    grid->OnGetCellParams = TGetCellEhParamsEvent(
        grid.get(), [&](TObject *, TColumnEh *, TFont *, TColor &, TGridDrawState state) {
            if (state & gdRowSelected)
                painted.insert(ds->RecNo());
        });
    ds->SetRecNo(250);
    EXPECT_EQ(grid->Row(), grid->TitleOffset() + 249);
    ViewportOf(*grid)->repaint();
    EXPECT_EQ(painted, std::set<int>{250});
    ds->Delete(); // record 251 takes its place
    EXPECT_EQ(grid->Row(), grid->TitleOffset() + 249);
    // Without this the 250 from the first paint would satisfy the second check even if nothing was
    // painted.
    painted.clear();
    ViewportOf(*grid)->repaint();
    EXPECT_EQ(painted, std::set<int>{250});
}

TEST(GridOverMemDataSet, PaintsOtherDataSetsAndShowsBooleansAsCheckBoxes)
{
    // The data set and its source are declared before the grid, so they are destroyed after it and
    // the grid is gone before the data it shows.
    TMemDataSet mem;
    mem.FieldDefs().Add("id", FieldType::Integer);
    mem.FieldDefs().Add("active", FieldType::Boolean);
    mem.CreateDataSet();
    mem.AppendRecord({Variant(1), Variant(true)});
    mem.AppendRecord({Variant(2), Variant(false)});
    // A null is neither true nor false; its box is expected as cbGrayed.
    mem.AppendRecord({Variant(3), Variant::null()});
    TDataSource source;
    source.SetDataSet(&mem);
    TDBGridEh grid;
    grid.resize(300, 200);
    grid.SetDataSource(&source);
    grid.show();
    mem.First();
    TColumnEh *active = grid.Columns()->FindColumnByFieldName("active");
    ASSERT_NE(active, nullptr);
    active->SetCheckboxes(true);
    std::vector<TCheckBoxState> states;
    grid.OnDrawColumnCell = TDrawColumnEhCellEvent(
        &grid, [&](TObject *, const TRect &, int, TColumnEh *column, TGridDrawState) {
            if (column == active)
                states.push_back(column->CheckboxStateOf());
        });
    auto paint = [&grid] {
        QImage image(ViewportOf(grid)->size(), QImage::Format_RGB32);
        QPainter p(&image);
        grid.RenderTo(p);
    };
    paint();
    EXPECT_EQ(states, (std::vector<TCheckBoxState>{cbChecked, cbUnchecked, cbGrayed}));
    EXPECT_EQ(mem.RecNo(), 1);

    // After a posted change the cell shows the new value.
    mem.SetRecNo(3);
    mem.Edit();
    mem.FieldByName("active")->SetAsBoolean(true);
    mem.Post();
    // paint() appends to states, so the three entries of the first paint have to go.
    states.clear();
    paint();
    EXPECT_EQ(states, (std::vector<TCheckBoxState>{cbChecked, cbUnchecked, cbChecked}));
}

} // namespace
