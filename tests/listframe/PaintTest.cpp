// Cell painting in the host's colours, read from a real shared block that the host library
// creates and fills: row bands, highlighted (ticked) rows, the state font colour, the bold
// row number, greyed check boxes, word wrap. Saves <build>/test-output/listframe.png.

#include "tests/listframe/ListFrameFixture.h"

#include "hostlib/LibProc.h"
#include "module/kxPubUtils.h"
#include "tests/pubutils/ServerSession.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <unistd.h>

using namespace lftest;

namespace {

// The four values differ from one another, so a sampled pixel tells which of them the painting
// chose.
constexpr TColor kCell = 0x00FAFAFA;
constexpr TColor kEven = 0x00E0ECF4;
constexpr TColor kHighlight = 0x0080C8FF;
constexpr TColor kStateFont = 0x002020D0;

// Puts a colour block under the frame: colors goes through FillBlock into a block the host library
// keeps under FHandle, and OpenGlobalMemory opens it for the module under the same handle. Tests
// then sample a grabbed picture of the grid, or ask the cell parameter handler directly.
class Paint : public ListFrameFixture
{
protected:
    void SetUp() override
    {
        ListFrameFixture::SetUp();
        // The process id keeps test processes that run side by side on separate blocks: process
        // 1234 uses 1234417.
        FHandle = qint64(getpid()) * 1000 + 417;
        colors.gridCell = kCell;
        colors.gridEvenRow = kEven;
        colors.gridHighlight = kHighlight;
        colors.gridStateFont = kStateFont;
        // The block has to exist before it is opened by its handle.
        FillBlock();
        OpenGlobalMemory(FHandle);
        // A failed ASSERT inside FillBlock leaves only that function and SetUp would carry on, so
        // this check also stops a test whose block was never made.
        ASSERT_TRUE(GlobalMemory().IsOpen());
    }
    void TearDown() override
    {
        // The module closes its view before the host library is told to release the block.
        CloseGlobalMemory();
        // TearDown also runs after a SetUp that failed, so a release function that cannot be found
        // is skipped rather than called.
        if (auto release = reinterpret_cast<kxlib::TReleaseHostColorBlock>(
                kxlib::GetLibProcAddress(kxlib::KxCommonLib, kxlib::ReleaseHostColorBlockName)))
            release(FHandle);
        ListFrameFixture::TearDown();
    }
    // The host writes its colours (again).
    void FillBlock()
    {
        auto create = reinterpret_cast<kxlib::TCreateHostColorBlock>(
            kxlib::GetLibProcAddress(kxlib::KxCommonLib, kxlib::CreateHostColorBlockName));
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void.
        ASSERT_NE(create, nullptr);
        QString error;
        ASSERT_TRUE(create(FHandle, &colors, &error)) << error.toStdString();
    }
    QImage Shot()
    {
        grid()->repaint();
        // The picture covers the whole grid control, so CellRect coordinates index it directly,
        // provided the device pixel ratio is 1.
        return grid()->grab().toImage();
    }
    // The background of a cell: its top-left pixel inside the text margin.
    QColor Background(const QImage &img, int col, int row) const
    {
        const TRect r = grid()->CellRect(col, row);
        return img.pixelColor(r.Left + 1, r.Top + 1);
    }
    // The first pixel row from the top of a cell that holds text (not the background).
    int FirstInkRow(const QImage &img, int col, int row) const
    {
        const TRect r = grid()->CellRect(col, row);
        const QColor bg = Background(img, col, row);
        // The margins keep cell borders from counting as ink. The result is an offset from the
        // cell's own top, so different cells compare: a top of 40 with ink at y = 47 gives 7, and
        // a cell without ink gives -1.
        for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
            for (int x = r.Left + 2; x < r.Right - 2; ++x)
                if (img.pixelColor(x, y) != bg)
                    return y - r.Top;
        return -1;
    }
    // The copy holds the cell background as well as the box, so compare only rows of the same band
    // and tick state, such as rows 1 and 3.
    QImage BoxOf(const QImage &img, int row) const
    {
        const TRect r = grid()->CellRect(ColOf("_Select"), row);
        return img.copy(r.ToQRect().adjusted(1, 1, -1, -1));
    }
    kxlib::THostColors colors;

private:
    qint64 FHandle = 0;
};

TEST_F(Paint, RowBandsHighlightsAndColoursReadAfresh)
{
    for (const char *f : {"L_ID", "vc_code", "vc_name"})
        frame->FindColumn(QString::fromUtf8(f), true);
    Load(8);
    frame->SetMultiSelect(true); // row 1 is current, hence ticked
    // Ctrl adds to the selection, so rows 1 and 6 are ticked. Row 6 is even and must still show
    // the highlight rather than its band.
    ClickRow(6, Qt::ControlModifier);
    const int col = ColOf("vc_code");
    QImage img = Shot();
    EXPECT_EQ(Background(img, col, 1), ColorToQColor(kHighlight));
    EXPECT_EQ(Background(img, col, 3), ColorToQColor(kCell));
    EXPECT_EQ(Background(img, col, 4), ColorToQColor(kEven));
    EXPECT_EQ(Background(img, col, 6), ColorToQColor(kHighlight)) << "ticked, even or not";
    ASSERT_EQ(ds->RecNo(), 6);
    // The pair of clicks leaves the ticks as they were but moves the cursor to row 2, which
    // separates being current from being ticked.
    ClickRow(2, Qt::ControlModifier); // current now, ticked
    ClickRow(2, Qt::ControlModifier); // current, no longer ticked
    img = Shot();
    EXPECT_EQ(Background(img, col, 2), ColorToQColor(kEven))
        << "the current row alone counts nothing";

    colors.gridEvenRow = 0x00C0FFC0;
    // Rewrites the open block without telling the frame. The new band colour can show up only if
    // painting reads the block again.
    FillBlock();
    img = Shot();
    EXPECT_EQ(Background(img, col, 4), ColorToQColor(0x00C0FFC0));
}

TEST_F(Paint, WithoutMultiSelectTheGridsSelectedRowIsHighlighted)
{
    Load(5);
    // No selection list exists here, so the highlight has to follow the grid's current row, and
    // even row 2 keeps its band.
    ds->SetRecNo(3);
    const QImage img = Shot();
    const int col = ColOf("vc_name");
    EXPECT_EQ(Background(img, col, 3), ColorToQColor(kHighlight));
    EXPECT_EQ(Background(img, col, 2), ColorToQColor(kEven));
}

// One state with verification on or off, and the font colour the cell should get.
struct FontCase
{
    int state;
    bool verify;
    TColor colour;
};

class StateFont : public Paint, public ::testing::WithParamInterface<FontCase>
{
};

TEST_P(StateFont, FollowsTheVerificationState)
{
    const FontCase c = GetParam();
    // Sets the model directly instead of calling Load, because MakeRows alone would give the
    // single row state 1.
    model = MakeRows(1);
    model[0].state = c.state;
    frame->RefreshCurrent();
    frame->SetVerifyEnabled(c.verify);
    // The handler reads the record being painted from the data set, so record 1 is made active for
    // it as it would be during painting.
    TActiveRecordScope scope(ds.get(), 1);
    TFont font;
    TColor bg = clNone;
    // Asking the handler gives the exact font colour, which antialiased glyph pixels would not.
    frame->DBGridEh1GetCellParams(grid(), frame->FindColumn("vc_name", true), &font, bg, {});
    EXPECT_EQ(font.Color(), c.colour);
}

// With verification on, state 1 alone keeps black text. States 0 and 3 appear again with it off,
// to show that the state does not colour the text by itself.
INSTANTIATE_TEST_SUITE_P(
    States, StateFont,
    ::testing::Values(FontCase{0, true, kStateFont}, FontCase{1, true, clBlack},
                      FontCase{2, true, kStateFont}, FontCase{3, true, kStateFont},
                      FontCase{4, true, kStateFont}, FontCase{5, true, kStateFont},
                      FontCase{0, false, clBlack}, FontCase{3, false, clBlack}));

TEST_F(Paint, SerialNumberOfAHighlightedRowIsBold)
{
    Load(3);
    frame->SetbShowSerialNO(true);
    // Ticks the current row 1 and leaves row 2 unticked, so the loop sees one row of each kind.
    frame->SetMultiSelect(true);
    TColumnEh *serial = frame->FindColumn("_SerialNO", false);
    TColumnEh *name = frame->FindColumn("vc_name", false);
    for (int row : {1, 2}) {
        TActiveRecordScope scope(ds.get(), row);
        TFont font;
        TColor bg = clNone;
        frame->DBGridEh1GetCellParams(grid(), serial, &font, bg, {});
        EXPECT_EQ(bool(font.Style() & fsBold), row == 1) << row;
        // A fresh font, so bold set for the serial number cannot carry over into the name cell.
        TFont other;
        frame->DBGridEh1GetCellParams(grid(), name, &other, bg, {});
        EXPECT_FALSE(other.Style() & fsBold);
    }
}

TEST_F(Paint, RefusedRowsShowAGreyedBoxAndWrappedTextStartsAtTheTop)
{
    Load(4);
    frame->SetMultiSelect(true);
    // Rows 1 and 3 have to differ in nothing but the refusal: with no ticks and the cursor on row
    // 4, neither is highlighted or current.
    frame->Selection()->Clear();
    ds->SetRecNo(4);
    QImage img = Shot();
    const QImage allowed = BoxOf(img, 3);
    // Set without a refresh; the next painting has to ask the handler for each box.
    frame->OnCanSelect =
        TCanSelectEvent(this, [](const Variant &id, bool &can) { can = id.toInt() != 3; });
    img = Shot();
    EXPECT_NE(BoxOf(img, 3), allowed) << "a refused row's box is greyed";
    EXPECT_EQ(BoxOf(img, 1), allowed);

    grid()->SetRowLines(3);
    TColumnEh *name = frame->FindColumn("vc_name", false);
    TColumnEh *code = frame->FindColumn("vc_code", false);
    name->SetWordWrap(true);
    // Narrow enough for the name to break over several lines, while the short code in the next
    // column stays on one.
    name->SetWidth(40);
    img = Shot();
    const int wrappedTop = FirstInkRow(img, ColOf("vc_name"), 1);
    const int singleTop = FirstInkRow(img, ColOf("vc_code"), 1);
    ASSERT_GE(wrappedTop, 0);
    ASSERT_GE(singleTop, 0);
    EXPECT_LT(wrappedTop, singleTop) << "one line is centred, wrapped text starts on top";
    // Shows that the single line is really centred and not just a little lower: in a row 60 high
    // it must start below 15.
    EXPECT_GT(singleTop, grid()->RowHeight() / 4);
    (void)code;
}

TEST_F(Paint, SavesAPictureOfTheFrame)
{
    // Verification builds its user columns from the server's dictionary, so the login comes before
    // SetVerifyEnabled.
    kxtest::ServerSession session;
    session.login(QStringLiteral("admin"));
    for (const char *f : {"L_ID", "vc_code", "vc_name"})
        frame->FindColumn(QString::fromUtf8(f), true);
    frame->ApplyColumnDescriptor(frame->FindColumn("L_ID", false), "Title=编号;Width=50");
    frame->ApplyColumnDescriptor(frame->FindColumn("vc_code", false), "Title=代码;Width=80");
    frame->ApplyColumnDescriptor(frame->FindColumn("vc_name", false), "Title=名称;Width=160");
    Load(12);
    frame->SetSortEnabled(true);
    frame->SetMultiSelect(true);
    frame->SetbShowSerialNO(true);
    frame->SetVerifyEnabled(true);
    frame->OnCanSelect =
        TCanSelectEvent(this, [](const Variant &id, bool &can) { can = id.toInt() != 9; });
    Click(Cell(ColOf("vc_code"), 0)); // sorting is off with serial numbers: nothing happens
    frame->SortByField(grid(), "vc_code");
    ClickRow(2);
    // Spans rows 2 to 5 from the anchor set by the plain click. If the codes sort as text (c1,
    // c10, c11, c12, c2), these are records 10, 11, 12 and 2; the refused record 9 comes last, so
    // four are ticked.
    ClickRow(5, Qt::ShiftModifier);
    const QImage img = Shot();
    // The folder is a sibling of the temporary one: with KX_TEST_TMP at /b/tmp the pictures go to
    // /b/test-output.
    const QString dir = QDir(qEnvironmentVariable("KX_TEST_TMP", QDir::tempPath()))
                            .absoluteFilePath(QStringLiteral("../test-output"));
    QDir().mkpath(dir);
    EXPECT_TRUE(img.save(dir + QStringLiteral("/listframe.png")));
    // The action pictures beside it, in index order, for the eye.
    QImage strip(36 * 31, 34, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    strip.fill(Qt::white);
    QPainter painter(&strip);
    // Each picture gets a slot 36 pixels wide and the strip has 31 of them, so pictures from index
    // 31 on would fall outside it.
    for (int i = 0; i < frame->ImageList->Count(); ++i)
        frame->ImageList->Draw(painter, i * 36, 0, i);
    // Ends painting before the image is saved.
    painter.end();
    EXPECT_TRUE(strip.save(dir + QStringLiteral("/listframe-images.png")));
    EXPECT_EQ(frame->FindColumn("vc_code", false)->Title()->SortMarker(), smUpEh);
    EXPECT_EQ(Selected().size(), 4u);
}

} // namespace
