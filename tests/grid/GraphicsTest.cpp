// The canvas as cell handlers use it: text placement by the platform's flags, and the
// check-box painter's looks and geometry.

#include "runtime/grid/Graphics.h"
#include "runtime/grid/CheckBoxPainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

// First and last row (y) holding a pixel darker than mid-grey; -1, -1 for none.
std::pair<int, int> InkRows(const QImage &img)
{
    // Rows are scanned downwards, so first is set once while last moves on to each later row with
    // ink.
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                if (first < 0)
                    first = y;
                last = y;
                // One dark pixel settles the row.
                break;
            }
    return {first, last};
}

// Draws on white with fixed font settings over the whole image, so that two results differ only by
// text, flags and size.
QImage Draw(const QString &text, unsigned flags, QSize size = QSize(60, 80))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    TCanvas canvas;
    canvas.SetPainter(&p);
    canvas.Font.SetHeight(-12);
    canvas.Font.SetColor(clBlack);
    TRect r = Rect(0, 0, size.width(), size.height());
    canvas.DrawText(text, r, flags);
    return img;
}

TEST(Canvas, WordBreakStartsAtTheTopAndSingleLineCentresVertically)
{
    // Twelve full-width characters at a font height of 12 need roughly 144 pixels, far more than
    // the 60 available, so the text must wrap or be cut off.
    const QString text = QStringLiteral("券商名称很长需要换行显示");
    const auto wrapped = InkRows(Draw(text, DT_LEFT | DT_WORDBREAK));
    const auto single = InkRows(Draw(text, DT_LEFT | DT_SINGLELINE | DT_VCENTER));
    // A blank image gives -1, which would pass the "from the top" check below, so ink is required
    // first.
    ASSERT_GE(wrapped.first, 0);
    ASSERT_GE(single.first, 0);
    EXPECT_LT(wrapped.first, 6);                   // from the top
    EXPECT_GT(wrapped.second - wrapped.first, 20); // more than one line
    // A line about 12 pixels high centred in 80 begins near row 34; text placed at the top would
    // begin far above 25.
    EXPECT_GT(single.first, 25);                   // centred in 80 pixels
    EXPECT_LT(single.second - single.first, 16);   // one line
    // Nothing outside the rectangle: the text is clipped to it.
    QImage wide(200, 20, QImage::Format_RGB32);
    wide.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels of wide are read.
        QPainter p(&wide);
        TCanvas canvas;
        canvas.SetPainter(&p);
        canvas.Font.SetColor(clBlack);
        TRect cell = Rect(0, 0, 60, 20);
        canvas.DrawText(text, cell, DT_LEFT | DT_SINGLELINE);
    }
    // The cell ends at x = 60 and the text is longer than that, so unclipped text would leave ink
    // in this strip.
    for (int x = 60; x < 200; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_GT(qGray(wide.pixel(x, y)), 200) << x << "," << y;

    // DT_CALCRECT measures without drawing.
    TCanvas canvas;
    canvas.Font.SetHeight(-12);
    // Starts with no height; the call must set Bottom to the height it returns, and this canvas
    // has no painter to draw with.
    TRect r = Rect(0, 0, 60, 0);
    const int h = canvas.DrawText(text, r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(r.Bottom, h);
    EXPECT_GT(h, canvas.TextHeight(text));
}

TEST(Canvas, HorizontalPlacement)
{
    // The counterpart of InkRows for columns. It scans the whole image, and a blank one gives its
    // width and -1.
    auto inkColumns = [](const QImage &img) {
        int first = img.width(), last = -1;
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (qGray(img.pixel(x, y)) < 128) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::make_pair(first, last);
    };
    const auto left = inkColumns(Draw("88", DT_LEFT | DT_SINGLELINE, QSize(100, 20)));
    const auto centre = inkColumns(Draw("88", DT_CENTER | DT_SINGLELINE, QSize(100, 20)));
    const auto right = inkColumns(Draw("88", DT_RIGHT | DT_SINGLELINE, QSize(100, 20)));
    EXPECT_LT(left.first, 4);
    EXPECT_GT(right.second, 95);
    // The middle of the ink may be 3 pixels off the centre of the 100-pixel image, which leaves
    // room for the glyphs' own side margins.
    EXPECT_NEAR((centre.first + centre.second) / 2.0, 50, 3);
}

// Without a painter DrawText returns 0 when asked to draw, although measuring with DT_CALCRECT
// works. For the other calls, coming back at all is the check.
TEST(Canvas, NoPainterDrawsNothingAndDoesNotCrash)
{
    TCanvas canvas;
    TRect r = Rect(0, 0, 10, 10);
    canvas.FillRect(r);
    canvas.TextRect(r, 0, 0, "x");
    EXPECT_EQ(canvas.DrawText("x", r, DT_LEFT), 0);
    PaintButtonControlEh(&canvas, r, clWindow, bcsCheckboxEh, 0, true, true, true, cbChecked);
}

TEST(CheckBoxPainter, BoxGeometry)
{
    struct Case
    {
        TRect cell, box;
    };
    // The box is 13 pixels square and centred, with halves rounded up: in a 30 by 18 cell the
    // margins 8.5 and 2.5 become 9 and 3, giving 9, 3, 22, 16. A side shorter than 13 is filled
    // entirely, as with the height of 10 in the last case.
    for (const Case &c : {Case{Rect(0, 0, 30, 18), Rect(9, 3, 22, 16)},
                          Case{Rect(100, 40, 113, 53), Rect(100, 40, 113, 53)},
                          Case{Rect(5, 5, 15, 13), Rect(5, 5, 15, 13)}, // narrower than 13
                          Case{Rect(0, 0, 40, 10), Rect(14, 0, 27, 10)}})
        EXPECT_EQ(CheckBoxRectInCell(c.cell), c.box);
}

TEST(CheckBoxPainter, TickedUntickedGreyedAndDisabledLookDifferent)
{
    auto paint = [](TCheckBoxState s, bool enabled) {
        // The image is exactly one box in size, so the frame lies on its edge pixels.
        QImage img(13, 13, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        TCanvas canvas;
        canvas.SetPainter(&p);
        PaintButtonControlEh(&canvas, Rect(0, 0, 13, 13), clWhite, bcsCheckboxEh, 0, true, true,
                             enabled, s);
        return img;
    };
    auto dark = [](const QImage &img) {
        int n = 0;
        // Counts only the inner 9 by 9 pixels, columns and rows 2 to 10, so that the dark frame is
        // not taken for a tick.
        for (int y = 2; y < 11; ++y)
            for (int x = 2; x < 11; ++x)
                n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    const QImage ticked = paint(cbChecked, true), unticked = paint(cbUnchecked, true);
    const QImage greyed = paint(cbGrayed, true), disabled = paint(cbChecked, false);
    EXPECT_GT(dark(ticked), 5);   // the tick inside the frame
    EXPECT_EQ(dark(unticked), 0); // an empty box
    EXPECT_EQ(dark(greyed), 0);
    // Together with the zero dark count above, this puts the middle pixel between 100 and 199:
    // filled, but not black.
    EXPECT_LT(qGray(greyed.pixel(6, 6)), 200);   // grey fill in the middle
    EXPECT_EQ(dark(disabled), 0);                // drawn in grey only
    // Pixel (0, 6) is halfway down the left edge, on the frame and clear of the corners.
    EXPECT_LT(qGray(unticked.pixel(0, 6)), 100); // enabled frame is dark
    EXPECT_GT(qGray(disabled.pixel(0, 6)), 100); // disabled frame is light
}

} // namespace
