/*
 * Paginates a table from an export source and paints its pages. Layout has to run before a page
 * can be painted: it sizes columns and fonts, then walks the rows to store each row's height and
 * the row that starts each page. Painting moves the source to a page's first row and places the
 * cells from those stored sizes, so both steps must use the same device pixels. Print runs the two
 * in that order on one printer.
 */
#include "hostlib/RepPrintLayout.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace kxlib {

namespace {

// Grid widths are pixels of a 96-dpi screen.
constexpr double ScreenDpi = 96.0;
// Below this the text would be too small to read; columns then wrap instead.
constexpr double MinFontScale = 0.6;
const QColor HeaderFill(0xE8, 0xE8, 0xE8);

// Reduces an alignment to one horizontal flag, since a column's value may carry others; centre is
// tested first, and anything neither centred nor right-aligned falls to the left.
int textFlags(Qt::Alignment a)
{
    const int h = (a & Qt::AlignHCenter) ? Qt::AlignHCenter
                  : (a & Qt::AlignRight) ? Qt::AlignRight
                                         : Qt::AlignLeft;
    return h | Qt::AlignVCenter;
}

QFont scaledFont(const QFont &base, double scale, bool bold, double grow = 1.0)
{
    QFont f = base;
    // A grid font given in pixels (a height of -13) is pixels of the 96-dpi screen.
    double pt = base.pointSizeF();
    // Qt answers a point size of -1 for a font set in pixels. 13 pixels become 13 * 72 / 96 = 9.75
    // points; a font with neither size gets 9.
    if (pt <= 0)
        pt = base.pixelSize() > 0 ? base.pixelSize() * 72.0 / ScreenDpi : 9.0;
    // Only the text stops shrinking at MinFontScale. At a scale of 0.4 the columns take 40% of
    // their width while a 9.75 point font stays at 5.85 points, so more cells wrap.
    f.setPointSizeF(pt * std::max(scale, MinFontScale) * grow);
    f.setBold(bold);
    return f;
}

} // namespace

RepPrintLayout::RepPrintLayout(RepExportSource &source, const QString &title, const QFont &font)
    : FSource(source)
    , FTitle(title)
    , FBaseFont(font)
{}

int RepPrintLayout::PageStartRow(int page) const
{
    // Pages outside the range are clamped, so PageStartRow(page + 1) is a valid end row for the
    // last page too.
    if (page < 0)
        return 0;
    if (page >= PageCount())
        return FSource.RowCount();
    return FPageStarts[std::size_t(page)];
}

bool RepPrintLayout::WantsLandscape(const QVector<RepColumn> &columns, const QPageLayout &layout)
{
    double points = 0;
    for (const RepColumn &c : columns)
        points += std::max(c.width, 0) * 72.0 / ScreenDpi;
    QPageLayout portrait = layout;
    portrait.setOrientation(QPageLayout::Portrait);
    // Both sides are in points: columns of 1000 pixels in total come to 750 points, more than the
    // 595 of a whole A4 portrait page. The orientation is changed on a copy, and paintRect leaves
    // the margins out.
    return points > portrait.paintRect(QPageLayout::Point).width();
}

void RepPrintLayout::Layout(const QPaintDevice &device, const QSizeF &pageSize)
{
    const int dpi = device.logicalDpiY();
    if (FLaidOut && pageSize == FPageSize && dpi == FDpi)
        return;
    FPageSize = pageSize;
    FDpi = dpi;
    measure(device, pageSize);

    const int rows = FSource.RowCount();
    FRowHeights.assign(std::size_t(rows), float(FM.line + 2 * FM.pad));
    // Page 0 exists even without rows, so an empty table still gets one page with its title,
    // header and footer.
    FPageStarts.assign(1, 0);
    RepWalkGuard walk(FSource);
    const QFontMetricsF fm(FFont, &device);
    // One slot for each UTF-16 code unit, so boundedWidth can index by character without a range
    // check; the table is released after the walk.
    FAdvances.assign(0x10000, -1.0f);
    double used = 0;
    int r = 0;
    for (bool more = rows > 0 && FSource.MoveTo(0); more && r < rows; more = FSource.Next()) {
        // A row taller than a whole body is cut to the body's height; otherwise it would fit on no
        // page.
        const double h = std::min(rowHeight(fm), FM.body);
        FRowHeights[std::size_t(r)] = float(h);
        // With a body of 100 and rows of 40, the third row would reach 120 and so starts the next
        // page. The test on used keeps a tall first row from leaving an empty page before it.
        if (used + h > FM.body && used > 0) {
            FPageStarts.push_back(r);
            used = 0;
        }
        used += h;
        ++r;
    }
    FRowHeights.resize(std::size_t(r)); // a source that ended early
    FAdvances = {};
    FLaidOut = true;
}

void RepPrintLayout::measure(const QPaintDevice &device, const QSizeF &pageSize)
{
    FColumns = FSource.Columns();
    const double dpi = device.logicalDpiX();
    double total = 0;
    FWidths.clear();
    for (const RepColumn &c : FColumns) {
        FWidths.push_back(std::max(c.width, 0) * dpi / ScreenDpi);
        total += FWidths.back();
    }
    // Columns only shrink: 2000 pixels on a page 1500 wide give 0.75, while narrower grids keep 1.
    FScale = (total > pageSize.width() && total > 0) ? pageSize.width() / total : 1.0;
    for (double &w : FWidths)
        w *= FScale;

    FFont = scaledFont(FBaseFont, FScale, false);
    FBoldFont = scaledFont(FBaseFont, FScale, true);
    // The title keeps a scale of 1 because it spans the page and does not depend on the column
    // widths.
    FTitleFont = scaledFont(FBaseFont, 1.0, true, 1.6);
    const QFontMetricsF fm(FFont, &device);
    const QFontMetricsF bm(FBoldFont, &device);
    const QFontMetricsF tm(FTitleFont, &device);
    // Line and padding are rounded up to whole pixels. One-line heights therefore survive storage
    // as float exactly, and paintRows can tell wrapped rows by comparing with the single height.
    FM.pad = std::ceil(fm.height() * 0.2);
    FM.line = std::ceil(fm.lineSpacing());
    FM.headerRow = std::ceil(bm.lineSpacing()) + 2 * FM.pad;
    FM.titleBlock = FTitle.isEmpty() ? 0 : std::ceil(tm.lineSpacing() * 1.6);
    FM.footer = std::ceil(fm.lineSpacing() * 1.8);
    // The body holds at least one single-line row, even when title, header and footer use up a
    // very low page.
    FM.body = std::max(pageSize.height() - FM.titleBlock - FM.headerRow - FM.footer,
                       FM.line + 2 * FM.pad);
}

double RepPrintLayout::boundedWidth(const QFontMetricsF &fm, const QString &text)
{
    double w = 0;
    for (QChar ch : text) {
        // Half of a surrogate pair has no width of its own, so the caller has to measure the whole
        // text.
        if (ch.isSurrogate())
            return -1;
        float &advance = FAdvances[ch.unicode()];
        if (advance < 0)
            advance = float(fm.horizontalAdvance(ch));
        w += advance;
    }
    return w;
}

double RepPrintLayout::rowHeight(const QFontMetricsF &fm)
{
    const double single = FM.line + 2 * FM.pad;
    const double widest = fm.maxWidth();
    double h = single;
    for (int c = 0; c < FColumns.size(); ++c) {
        const double avail = FWidths[std::size_t(c)] - 2 * FM.pad;
        const QString text = FSource.CellText(c);
        // Most cells are short. Bounds from the widest glyph and from the glyphs' own widths
        // (kerning only narrows a text) spare shaping them.
        if (text.size() * widest <= avail)
            continue;
        const double bound = boundedWidth(fm, text);
        // The cheap sum decides first, with a pixel to spare; the full text is measured only when
        // that sum is unknown or too wide.
        if ((bound >= 0 && bound + 1 <= avail) || fm.horizontalAdvance(text) <= avail)
            continue;
        // The rectangle is practically endless downwards, so the result is the full wrapped
        // height. A column narrower than its padding is measured at one pixel instead of a
        // negative width.
        const QRectF r =
            fm.boundingRect(QRectF(0, 0, std::max(avail, 1.0), 1e9), Qt::TextWordWrap, text);
        h = std::max(h, std::ceil(r.height()) + 2 * FM.pad);
    }
    return h;
}

void RepPrintLayout::PaintPage(QPainter &p, int page) const
{
    if (page < 0 || page >= PageCount())
        return;
    RepWalkGuard walk(FSource); // nested in Print's walk: nothing to do then
    p.save();
    paintTitle(p, FPageSize.width());
    const double bodyTop = paintHeader(p, FM.titleBlock);
    paintRows(p, page, bodyTop);
    paintFooter(p, page, FPageSize);
    p.restore();
}

void RepPrintLayout::paintTitle(QPainter &p, double width) const
{
    if (FTitle.isEmpty())
        return;
    p.setFont(FTitleFont);
    p.drawText(QRectF(0, 0, width, FM.titleBlock), Qt::AlignHCenter | Qt::AlignVCenter, FTitle);
}

double RepPrintLayout::paintHeader(QPainter &p, double top) const
{
    p.setFont(FBoldFont);
    // Width 0 is a cosmetic pen, one device pixel at any resolution. The rows' lines and the
    // footer set no pen and use this one.
    p.setPen(QPen(Qt::black, 0));
    double x = 0;
    for (int c = 0; c < FColumns.size(); ++c) {
        const QRectF cell(x, top, FWidths[std::size_t(c)], FM.headerRow);
        p.fillRect(cell, HeaderFill);
        p.drawRect(cell);
        p.drawText(cell.adjusted(FM.pad, 0, -FM.pad, 0), Qt::AlignCenter | Qt::TextWordWrap,
                   FColumns[c].title);
        x += cell.width();
    }
    return top + FM.headerRow;
}

void RepPrintLayout::paintRows(QPainter &p, int page, double top) const
{
    const int first = PageStartRow(page);
    const int end = PageStartRow(page + 1);
    p.setFont(FFont);
    double y = top;
    double right = 0;
    for (double w : FWidths)
        right += w;
    if (first < end && FSource.MoveTo(first)) {
        const double single = FM.line + 2 * FM.pad;
        for (int r = first; r < end; ++r) {
            const double h = FRowHeights[std::size_t(r)];
            const int wrap = h > single ? Qt::TextWordWrap : 0;
            double x = 0;
            for (int c = 0; c < FColumns.size(); ++c) {
                const double w = FWidths[std::size_t(c)];
                const QRectF cell(x + FM.pad, y + FM.pad, w - 2 * FM.pad, h - 2 * FM.pad);
                p.drawText(cell, textFlags(FColumns[c].alignment) | wrap, FSource.CellText(c));
                x += w;
            }
            y += h;
            p.drawLine(QPointF(0, y), QPointF(right, y));
            // Next is not called after the page's last row. If the source ends early, y stays
            // below the last painted row and the column rules stop there.
            if (r + 1 < end && !FSource.Next())
                break;
        }
    }
    // The column rules run once down the whole body instead of round every cell.
    double x = 0;
    p.drawLine(QPointF(0, top), QPointF(0, y));
    for (double w : FWidths) {
        x += w;
        p.drawLine(QPointF(x, top), QPointF(x, y));
    }
}

void RepPrintLayout::paintFooter(QPainter &p, int page, const QSizeF &size) const
{
    p.setFont(FFont);
    const QString text = u"第 %1 页 / 共 %2 页"_qs.arg(page + 1).arg(PageCount());
    p.drawText(QRectF(0, size.height() - FM.footer, size.width(), FM.footer),
               Qt::AlignHCenter | Qt::AlignBottom, text);
}

bool RepPrintLayout::Print(QPrinter &printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRectF area = printer.pageRect(QPrinter::DevicePixel);
    Layout(printer, area.size());
    int from = printer.fromPage();
    int to = printer.toPage();
    // Printer pages count from 1, and 0 means no range was chosen. A range of 3 to 10 on a table
    // of 5 pages prints 3 to 5.
    if (from <= 0 || to <= 0) {
        from = 1;
        to = PageCount();
    }
    from = std::max(from, 1);
    to = std::min(to, PageCount());
    RepWalkGuard walk(FSource);
    bool ok = true;
    for (int page = from; page <= to; ++page) {
        // Beginning the painter already opened the first sheet, so a new one is requested only
        // between pages.
        if (page > from && !printer.newPage()) {
            ok = false;
            break;
        }
        PaintPage(painter, page - 1);
    }
    // end() stands first so that the painter is closed even when a page failed.
    return painter.end() && ok;
}

} // namespace kxlib
