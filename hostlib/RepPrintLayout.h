#pragma once

// Pages of a printed table: the title, the column titles repeated on every page, the rows,
// and "第 n 页 / 共 m 页" at the foot.
//
// Layout walks the rows once, measures the rows that need more than one line and keeps the
// first row of every page, so that any page is painted directly: positioned on its first
// row, never walked to from the top. Columns keep the grid's proportions and shrink, with the
// font, to the width of the page when the grid is wider.

#include "hostlib/RepExportSource.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QFontMetricsF;
class QPageLayout;
class QPaintDevice;
class QPainter;
class QPrinter;

namespace kxlib {

class RepPrintLayout
{
public:
    // The source must outlive the layout; the layout does not own it.
    RepPrintLayout(RepExportSource &source, const QString &title, const QFont &font);

    // Lays the pages out for a paintable area of `pageSize` (device pixels of `device`).
    // Cheap when nothing changed since the last call.
    void Layout(const QPaintDevice &device, const QSizeF &pageSize);
    int PageCount() const { return int(FPageStarts.size()); }
    // The first row of a page (0-based), the row count for one past the last page.
    int PageStartRow(int page) const;
    // How much the columns (and the font) were shrunk to fit: 1 when they fit as they are.
    double Scale() const { return FScale; }

    // Paints one laid-out page (0-based) with the painter's origin at the paintable area's
    // top left corner.
    void PaintPage(QPainter &painter, int page) const;

    // Lays out for the printer and prints its page range (all pages when it has none).
    // False when the printer could not be opened or a page could not be started.
    bool Print(QPrinter &printer);

    // Whether the columns need a landscape page of that layout: they are wider than the
    // portrait page's paintable width and a landscape page holds more of them.
    static bool WantsLandscape(const QVector<RepColumn> &columns, const QPageLayout &layout);

private:
    struct Metrics
    {
        double pad = 0;
        double line = 0; // one body line
        double headerRow = 0;
        double titleBlock = 0;
        double footer = 0;
        double body = 0; // height for rows on a page
    };
    void measure(const QPaintDevice &device, const QSizeF &pageSize);
    double rowHeight(const QFontMetricsF &fm);
    // The sum of the glyphs' widths, -1 for texts outside the basic plane.
    double boundedWidth(const QFontMetricsF &fm, const QString &text);
    void paintTitle(QPainter &p, double width) const;
    double paintHeader(QPainter &p, double top) const;
    void paintRows(QPainter &p, int page, double top) const;
    void paintFooter(QPainter &p, int page, const QSizeF &size) const;

    RepExportSource &FSource; // not owned
    QString FTitle;
    QFont FBaseFont;
    QFont FFont;
    QFont FBoldFont;
    QFont FTitleFont;
    QVector<RepColumn> FColumns;
    std::vector<double> FWidths; // device pixels
    std::vector<float> FRowHeights;
    std::vector<float> FAdvances; // glyph widths by character while laying out, -1: unknown
    std::vector<int> FPageStarts;
    Metrics FM;
    QSizeF FPageSize;
    int FDpi = 0;
    double FScale = 1;
    bool FLaidOut = false;
};

} // namespace kxlib
