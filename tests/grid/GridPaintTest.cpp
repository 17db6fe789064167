// Painting: each painted row is the data set's active record while the cell events run, only
// the rows on screen are painted, key lists show their texts, and a grid under
// DisableControls stays silent until it is enabled again.

#include "GridFixture.h"

#include <QImage>
#include <QPainter>

#include <set>

using namespace gridtest;

namespace {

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
    const int cursor = ds->RecNo();
    PaintOnce();

    ASSERT_EQ(int(seen.size()), grid->DataRowCount());
    for (size_t k = 0; k < seen.size(); ++k) {
        const int expected = 11 + int(k);
        EXPECT_EQ(seen[k].recNo, expected);
        EXPECT_EQ(seen[k].id, expected);
        EXPECT_EQ(seen[k].code, QStringLiteral("Q%1").arg(expected));
        EXPECT_EQ(drawnRecNos[k], expected);
    }
    // Scrolling the view brought the cursor into it; painting moved it nowhere.
    EXPECT_EQ(ds->RecNo(), cursor);
    EXPECT_EQ(ds->FieldByName("L_ID")->AsInteger(), cursor);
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
    painted.clear();
    ViewportOf(*grid)->repaint();
    EXPECT_EQ(painted, std::set<int>{250});
}

} // namespace
