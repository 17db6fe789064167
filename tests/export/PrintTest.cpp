// The printed pages: layout, direct painting of any page, PDF output and the preview.
#include "hostlib/Kxexportutils.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/RepPrintLayout.h"
#include "tests/export/ExportTestUtil.h"

#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <gtest/gtest.h>

using namespace kxlib;

namespace {

// Reads the page count from the tool's "Pages:" line. Without such a line the result is -1, which
// no real count can match. The check inside is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
int pdfPages(const QString &path)
{
    bool ok = false;
    const QString info = QString::fromUtf8(RunTool(u"pdfinfo"_qs, {path}, &ok));
    EXPECT_TRUE(ok) << info.toStdString();
    for (const QString &line : info.split(u'\n')) {
        if (line.startsWith(u"Pages:"_qs))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

// Gives the rest of the "Page size:" line, which starts with the width in points, or an empty
// string if there is none.
QString pdfPageSize(const QString &path)
{
    const QString info = QString::fromUtf8(RunTool(u"pdfinfo"_qs, {path}));
    for (const QString &line : info.split(u'\n')) {
        if (line.startsWith(u"Page size:"_qs))
            return line.mid(10).trimmed();
    }
    return QString();
}

QString pdfText(const QString &path, int page)
{
    bool ok = false;
    // The same number for -f and -l limits the output to that one page.
    const QByteArray text = RunTool(u"pdftotext"_qs,
                                    {u"-f"_qs, QString::number(page), u"-l"_qs,
                                     QString::number(page), u"-layout"_qs, path, u"-"_qs},
                                    &ok);
    EXPECT_TRUE(ok);
    return QString::fromUtf8(text);
}

// Counts the cursor moves a painting makes.
class CountingSource : public RepMemorySource
{
public:
    using RepMemorySource::RepMemorySource;
    bool MoveTo(int row) override
    {
        // Counted before the call, so a move that fails is counted as well.
        ++moves;
        lastMoveTo = row;
        return RepMemorySource::MoveTo(row);
    }
    bool Next() override
    {
        ++nexts;
        return RepMemorySource::Next();
    }
    int moves = 0;
    int nexts = 0;
    int lastMoveTo = -1;
};

// BrokerTable returns a plain memory source, so its rows are copied into one that counts. The
// moves made here are on `filled` and do not touch the counters of `t`.
std::unique_ptr<CountingSource> countingBrokers(int rows)
{
    auto base = BrokerTable(0);
    auto t = std::make_unique<CountingSource>(base->Columns());
    auto filled = BrokerTable(rows);
    for (int r = 0; r < rows; ++r) {
        filled->MoveTo(r);
        std::vector<kxrt::Variant> values;
        for (int c = 0; c < filled->Columns().size(); ++c)
            values.push_back(filled->CellValue(c));
        t->AppendRow(values);
        // Columns 0 and 5 show a caption that differs from their value, so the text is copied
        // separately, after AppendRow has made the row.
        t->SetLastRowText(0, filled->CellText(0));
        t->SetLastRowText(5, filled->CellText(5));
    }
    return t;
}

} // namespace

TEST(Print, PdfHasTheLaidOutPagesWithHeadersAndPageNumbers)
{
    const QString dir = FreshDir(u"pdf"_qs);
    auto table = BrokerTable(300);
    // A position away from both ends, so the check at the end can tell that printing put the
    // cursor back.
    table->MoveTo(42);
    TRepPrintAction print;
    print.SetSource(table.get());
    print.SetTitle(u"ETF券商信息设置"_qs);
    const QString path = dir + u"/brokers.pdf"_qs;
    ASSERT_TRUE(print.PrintToPdf(path)) << print.LastError().toStdString();

    const int pages = pdfPages(path);
    EXPECT_GT(pages, 2);
    EXPECT_EQ(pages, print.LastPageCount());
    // The broker list is wider than a portrait page.
    const QString size = pdfPageSize(path);
    // The long side of A4 is 297 mm, or 841.89 points. Either rounding is accepted, and a width of
    // this size means landscape.
    EXPECT_TRUE(size.startsWith(u"841"_qs) || size.startsWith(u"842"_qs)) << size.toStdString();

    // The second page is examined because the title and headings must be repeated there, not just
    // printed on the first page.
    const QString second = pdfText(path, 2);
    for (const QString &title :
         {u"券商代码"_qs, u"券商名称"_qs, u"佣金率"_qs, u"ETF券商信息设置"_qs})
        EXPECT_TRUE(second.contains(title)) << title.toStdString();
    // The text tool drops the blanks between Chinese characters.
    QString squeezed = second;
    squeezed.remove(u' ');
    EXPECT_TRUE(squeezed.contains(u"第2页/共%1页"_qs.arg(pages))) << second.toStdString();
    // 600299 is the code of the last row, 600000 + 299. It must be on the last page and not on the
    // second.
    const QString last = pdfText(path, pages);
    EXPECT_TRUE(last.contains(u"600299"_qs)) << last.toStdString();
    EXPECT_FALSE(second.contains(u"600299"_qs));
    EXPECT_EQ(table->CurrentRow(), 42);
    // The PDF is the only entry, so no temporary file was left beside it.
    EXPECT_EQ(DirEntries(dir), QStringList{u"brokers.pdf"_qs});
}

TEST(Print, PdfFailureSaysWhyAndLeavesNothing)
{
    auto table = BrokerTable(3);
    TRepPrintAction print;
    print.SetSource(table.get());
    const QString path = UnwritableDir(u"pdfblocked"_qs) + u"/out.pdf"_qs;
    EXPECT_FALSE(print.PrintToPdf(path));
    EXPECT_TRUE(print.LastError().contains(u"没有写入权限"_qs)) << print.LastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));

    // An action without a source must fail with a message too, even though this folder is
    // writable.
    TRepPrintAction nothing;
    EXPECT_FALSE(nothing.PrintToPdf(FreshDir(u"pdfnothing"_qs) + u"/out.pdf"_qs));
    EXPECT_FALSE(nothing.LastError().isEmpty());
}

TEST(Print, AnyPageIsPaintedFromItsOwnFirstRow)
{
    auto table = countingBrokers(2000);
    RepPrintLayout layout(*table, u"标题"_qs, QFont());
    // The image is both the device whose metrics the layout uses and the surface painted on later.
    QImage image(800, 1100, QImage::Format_RGB32);
    layout.Layout(image, QSizeF(image.size()));
    const int pages = layout.PageCount();
    ASSERT_GT(pages, 10);
    // Rows are split without gaps or overlaps.
    EXPECT_EQ(layout.PageStartRow(0), 0);
    for (int p = 1; p < pages; ++p)
        EXPECT_GT(layout.PageStartRow(p), layout.PageStartRow(p - 1));
    // The start of the page after the last is the row count, so page p covers the rows from
    // PageStartRow(p) up to, but not including, PageStartRow(p + 1).
    EXPECT_EQ(layout.PageStartRow(pages), 2000);

    const int lastStart = layout.PageStartRow(pages - 1);
    const int lastRows = 2000 - lastStart;
    // Resets the counts left by the layout, so that only the painting is measured.
    table->moves = table->nexts = 0;
    QPainter painter(&image);
    layout.PaintPage(painter, pages - 1);
    // One jump to the page's first row, then a step between neighbouring rows: n rows need at most
    // n - 1 steps. Walking there from row 0 would break these limits.
    EXPECT_EQ(table->moves, 1);
    EXPECT_EQ(table->lastMoveTo, lastStart);
    EXPECT_LT(table->nexts, lastRows);

    // Laying out again for the same page reads nothing.
    table->moves = table->nexts = 0;
    layout.Layout(image, QSizeF(image.size()));
    EXPECT_EQ(table->moves + table->nexts, 0);
}

TEST(Print, LongTextsWrapAndWideTablesShrinkToThePage)
{
    QVector<RepColumn> cols = {{u"名称"_qs, 100, Qt::AlignLeft, RepValueKind::Text, -1},
                               {u"代码"_qs, 100, Qt::AlignLeft, RepValueKind::Text, -1}};
    RepMemorySource shortRows(cols), longRows(cols);
    for (int r = 0; r < 200; ++r) {
        shortRows.AppendRow({u"短"_qs, u"1"_qs});
        // Sixty wide characters cannot fit on one line of a 100-pixel column, so every row of this
        // table has to wrap.
        longRows.AppendRow({QString(60, u'长'), u"1"_qs});
    }
    QImage image(600, 800, QImage::Format_RGB32);
    RepPrintLayout a(shortRows, QString(), QFont()), b(longRows, QString(), QFont());
    a.Layout(image, QSizeF(image.size()));
    b.Layout(image, QSizeF(image.size()));
    // Two columns of 100 fit into 600, and a table that fits is not enlarged to fill the page.
    EXPECT_DOUBLE_EQ(a.Scale(), 1.0);
    EXPECT_GT(b.PageCount(), 2 * a.PageCount()) << "wrapped rows are taller";

    QVector<RepColumn> wide(12, {u"列"_qs, 200, Qt::AlignLeft, RepValueKind::Text, -1});
    RepMemorySource w(wide);
    w.AppendRow({u"x"_qs});
    RepPrintLayout c(w, QString(), QFont());
    c.Layout(image, QSizeF(image.size()));
    // Column widths are given for 96 dpi and converted to the device's resolution. At 96 dpi the
    // table is 2400 pixels wide, which gives a scale of 600 / 2400 = 0.25.
    const double pixels = 12 * 200 * image.logicalDpiX() / 96.0;
    EXPECT_NEAR(c.Scale(), 600 / pixels, 1e-9);

    QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12),
                   QPageLayout::Millimeter);
    // Upright A4 less its two 12 mm margins leaves 186 mm, about 703 pixels at 96 dpi. The twelve
    // columns need 2400 and the two need 200.
    EXPECT_TRUE(RepPrintLayout::WantsLandscape(wide, a4));
    EXPECT_FALSE(RepPrintLayout::WantsLandscape(cols, a4));
}

TEST(Print, PreviewShowsThePagesThroughTheHook)
{
    auto table = BrokerTable(120);
    TRepPrintAction print;
    print.SetSource(table.get());
    print.SetTitle(u"ETF券商信息设置"_qs);
    print.SetShowDialog(true);
    int previewPages = -1;
    // Starts as portrait, so landscape can only have come from the dialog's printer.
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    const auto previous = TRepPrintAction::SetPreviewHook([&](QPrintPreviewDialog &dialog) {
        auto *widget = dialog.findChild<QPrintPreviewWidget *>();
        ASSERT_TRUE(widget);
        // Makes the widget generate its pages now, so that the count read next is current.
        widget->updatePreview();
        previewPages = widget->pageCount();
        orientation = dialog.printer()->pageLayout().orientation();
    });
    EXPECT_TRUE(print.Execute());
    TRepPrintAction::SetPreviewHook(previous);
    EXPECT_GT(previewPages, 1);
    EXPECT_EQ(previewPages, print.LastPageCount());
    EXPECT_EQ(orientation, QPageLayout::Landscape);
}

TEST(Print, ActionIsEnabledOnlyWithRowsAndYieldsToItsHandler)
{
    auto empty = BrokerTable(0);
    auto some = BrokerTable(2);
    TRepPrintAction print;
    int previews = 0;
    const auto previous =
        TRepPrintAction::SetPreviewHook([&](QPrintPreviewDialog &) { ++previews; });
    print.SetShowDialog(true);

    print.SetSource(empty.get());
    print.Update();
    EXPECT_FALSE(print.Enabled());
    // With no rows Execute returns false, and the preview count further down shows that no window
    // was opened for it.
    EXPECT_FALSE(print.Execute());

    print.SetSource(some.get());
    // Enabled does not follow SetSource by itself in this test: Update is called after each change
    // of source, before it is read.
    print.Update();
    EXPECT_TRUE(print.Enabled());
    EXPECT_TRUE(print.Execute());
    EXPECT_EQ(previews, 1);

    int handled = 0;
    // A handler takes the place of the built-in action: Execute still returns true, but the
    // preview count stays at 1.
    print.OnExecute = kxrt::TNotifyEvent(&print, [&](QObject *) { ++handled; });
    EXPECT_TRUE(print.Execute());
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(previews, 1);
    // The hook refers to the local `previews`, so it must be replaced before this function
    // returns.
    TRepPrintAction::SetPreviewHook(previous);
}
