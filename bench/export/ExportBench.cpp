// Excel export and printing of a broker-list sized table, each against the bare library
// doing the same work in the same run:
//  - .xlsx of 100k rows x 7 columns through the export (grid source and memory source)
//    against libxlsxwriter writing the same cells in constant-memory mode;
//  - the print preview of 10k rows (every page rendered into the preview) and the same pages
//    printed to PDF, against a bare QPainter loop printing the same cells to PDF.

#include "hostlib/RepExportGrid.h"
#include "hostlib/RepExportXlsx.h"
#include "hostlib/RepPrintLayout.h"
#include "runtime/data/MemDataSet.h"
#include "runtime/grid/DBGridEh.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <xlsxwriter.h>

#include <memory>
#include <vector>

using namespace kxlib;

namespace {

// The directory is made on the first call and shared by the benchmarks that write files, so it
// must stay alive until the program ends. File names within it are fixed: each iteration writes
// over the file of the one before, and what is timed includes creating the file again.
QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Indexed by r % 3, so the number of names and that divisor must change together. The row number
// is appended to the name, which keeps the names distinct: row 4 gets the second name followed by
// 4.
const QString Names[] = {QStringLiteral("华泰证券股份有限公司"),
                         QStringLiteral("中信证券股份有限公司"),
                         QStringLiteral("国泰君安证券股份有限公司")};

// The broker list: account set (key list), code, name, seat, reserve account, membership
// type (key list) and a commission rate with four decimals.
struct BrokerData
{
    // Fields are defined first, then the data set is created, and only then are records appended,
    // with their values in the order of the field definitions. The grid is bound last.
    explicit BrokerData(int rows)
    {
        using kxrt::FieldType;
        data.FieldDefs().Add(QStringLiteral("l_ztbh"), FieldType::Integer);
        data.FieldDefs().Add(QStringLiteral("vc_qsdm"), FieldType::String, 16);
        data.FieldDefs().Add(QStringLiteral("vc_qsmc"), FieldType::WideString, 64);
        data.FieldDefs().Add(QStringLiteral("vc_xwhy"), FieldType::String, 32);
        data.FieldDefs().Add(QStringLiteral("vc_bfjzh"), FieldType::String, 32);
        data.FieldDefs().Add(QStringLiteral("l_qshylx"), FieldType::Integer);
        data.FieldDefs().Add(QStringLiteral("en_yj"), FieldType::BCD, 4);
        data.CreateDataSet();
        // The values repeat in short cycles but depend on r alone, so each run sees the same
        // table. Row 5 gets account set 3, code 600005, the third name with 5 appended, seat X5,
        // reserve account B100000005 and membership type 1. The code's modulus keeps it at six
        // digits, 999999 at most.
        for (int r = 0; r < rows; ++r) {
            data.AppendRecord({1 + r % 3, QString::number(600000 + r % 400000),
                               Names[r % 3] + QString::number(r), QStringLiteral("X%1").arg(r % 97),
                               QStringLiteral("B%1").arg(100000000 + r), r % 2,
                               kxrt::Decimal{r % 30, 4}});
        }
        source.SetDataSet(&data);
        grid = new kxrt::TDBGridEh; // owned by the frame
        grid->setParent(&frame);
        const struct
        {
            const char *field;
            const char *title;
            int width;
        } cols[] = {{"l_ztbh", "账套", 200},         {"vc_qsdm", "券商代码", 120},
                    {"vc_qsmc", "券商名称", 300},    {"vc_xwhy", "席位会员", 200},
                    {"vc_bfjzh", "备付金账户", 200}, {"l_qshylx", "券商会员类型", 100},
                    {"en_yj", "佣金率", 80}};
        // The order here fixes the column numbers used elsewhere: 0 and 5 are the key-list columns
        // and 6 is the rate, which the bare .xlsx loop writes as a number.
        for (const auto &c : cols) {
            kxrt::TColumnEh *col = grid->Columns()->Add();
            col->SetFieldName(QString::fromUtf8(c.field));
            col->Title()->SetCaption(QString::fromUtf8(c.title));
            col->SetWidth(c.width);
        }
        // Keys 1 to 3 cover the account sets that 1 + r % 3 produces. A key and its text are
        // paired by position, and both %1 marks are replaced, so key 2 shows as 2_ETF基金2.
        for (int k = 1; k <= 3; ++k) {
            grid->Columns()->Items(0)->KeyList()->Add(QString::number(k));
            grid->Columns()->Items(0)->PickList()->Add(QStringLiteral("%1_ETF基金%1").arg(k));
        }
        // The two keys are the results of r % 2; texts must be added in the same order as the
        // keys.
        grid->Columns()->Items(5)->KeyList()->Add(QStringLiteral("0"));
        grid->Columns()->Items(5)->KeyList()->Add(QStringLiteral("1"));
        grid->Columns()->Items(5)->PickList()->Add(QStringLiteral("A类会员"));
        grid->Columns()->Items(5)->PickList()->Add(QStringLiteral("B类会员"));
        // Bound once its columns are set, so that it makes no default columns of its own.
        grid->SetDataSource(&source);
    }

    // The same table held in memory, texts as the grid shows them.
    std::unique_ptr<RepMemorySource> memory()
    {
        auto shown = RepMakeGridSource(grid);
        auto t = std::make_unique<RepMemorySource>(shown->Columns());
        RepWalkGuard walk(*shown);
        // Each row is copied with its seven raw values first. In the key-list columns 0 and 5 the
        // raw value is not what the grid shows, so their texts are then set on the row just
        // appended; that is why AppendRow has to come before SetLastRowText.
        for (bool more = shown->MoveTo(0); more; more = shown->Next()) {
            std::vector<kxrt::Variant> values;
            for (int c = 0; c < 7; ++c)
                values.push_back(shown->CellValue(c));
            t->AppendRow(values);
            t->SetLastRowText(0, shown->CellText(0));
            t->SetLastRowText(5, shown->CellText(5));
        }
        return t;
    }

    // Members are destroyed in reverse order: the frame goes first and takes the grid with it,
    // then the source the grid is bound to, then the data behind the source. Keep this order when
    // adding members.
    kxrt::TMemDataSet data;
    kxrt::TDataSource source;
    QWidget frame;
    kxrt::TDBGridEh *grid = nullptr;
};

// Tables are kept by row count, because the library may call a benchmark function several times
// while it settles on an iteration count, and several benchmarks use the same size. A new key
// starts as a null pointer and is filled once. The reference stays valid when other sizes are
// added, since the table itself lives on the heap.
BrokerData &brokers(int rows)
{
    static std::map<int, std::unique_ptr<BrokerData>> made;
    auto &d = made[rows];
    if (!d)
        d = std::make_unique<BrokerData>(rows);
    return *d;
}

// Both export benchmarks take their options from here, so that they differ only in the source they
// read from.
RepXlsxOptions xlsxOptions()
{
    RepXlsxOptions o;
    o.path = tempDir().filePath(QStringLiteral("export.xlsx"));
    o.title = QStringLiteral("ETF券商信息设置");
    o.constantMemoryRows = 0;
    return o;
}

// The source is made once, outside the timed loop, and walked again from its start by each export.
// A failed export is reported as an error instead of passing for a fast one.
void BM_ExportXlsxGrid(benchmark::State &state)
{
    BrokerData &d = brokers(int(state.range(0)));
    auto source = RepMakeGridSource(d.grid);
    for (auto _ : state) {
        const RepExportResult r = RepWriteXlsx(*source, xlsxOptions());
        if (!r.ok())
            state.SkipWithError(r.message.toStdString().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Copying the table into memory happens before the timing starts, so the difference from the grid
// export is the cost of reading rows through the grid.
void BM_ExportXlsxMemory(benchmark::State &state)
{
    auto source = brokers(int(state.range(0))).memory();
    for (auto _ : state) {
        const RepExportResult r = RepWriteXlsx(*source, xlsxOptions());
        if (!r.ok())
            state.SkipWithError(r.message.toStdString().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// libxlsxwriter alone: the same cells, formats and widths, from ready UTF-8 texts.
void BM_BareXlsx(benchmark::State &state)
{
    const int rows = int(state.range(0));
    auto source = brokers(rows).memory();
    // Texts lie row after row, six to a row, so row 2, column 3 is at 2 * 6 + 3 = 15. The rate is
    // kept apart as a double because it is written as a number. Conversion to UTF-8 is done here
    // so that the timed loop does not pay for it.
    std::vector<QByteArray> texts;
    std::vector<double> rates;
    texts.reserve(std::size_t(rows) * 6);
    for (bool more = source->MoveTo(0); more; more = source->Next()) {
        for (int c = 0; c < 6; ++c)
            texts.push_back(source->CellText(c).toUtf8());
        rates.push_back(source->CellValue(6).toDouble());
    }
    const QVector<RepColumn> cols = source->Columns();
    const QByteArray path = QFile::encodeName(tempDir().filePath(QStringLiteral("bare.xlsx")));
    // The options hold only a pointer to these bytes, so they must outlive each workbook made in
    // the loop.
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    for (auto _ : state) {
        lxw_workbook_options opts{};
        // In this mode the library keeps only the current row in memory and flushes it when a
        // later one begins, so cells must be written in row order: the header first, then the
        // records from top to bottom.
        opts.constant_memory = LXW_TRUE;
        opts.tmpdir = const_cast<char *>(tmp.constData());
        opts.use_zip64 = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(path.constData(), &opts);
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        lxw_format *bold = workbook_add_format(wb);
        format_set_bold(bold);
        lxw_format *rate = workbook_add_format(wb);
        format_set_num_format(rate, "0.0000");
        for (int c = 0; c < 7; ++c) {
            worksheet_set_column_pixels(ws, lxw_col_t(c), lxw_col_t(c), uint32_t(cols[c].width),
                                        nullptr);
            worksheet_write_string(ws, 0, lxw_col_t(c), cols[c].title.toUtf8().constData(), bold);
        }
        worksheet_freeze_panes(ws, 1, 0);
        // The header takes sheet row 0, so record r goes to sheet row r + 1.
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < 6; ++c)
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c),
                                       texts[std::size_t(r) * 6 + std::size_t(c)].constData(),
                                       nullptr);
            worksheet_write_number(ws, lxw_row_t(r + 1), 6, rates[std::size_t(r)], rate);
        }
        // Closing assembles and writes the file, so it belongs in the timed part and is where
        // write errors appear. It also frees the workbook with its sheets and formats, which is
        // why these are made anew in each iteration.
        if (workbook_close(wb) != LXW_NO_ERROR)
            state.SkipWithError("workbook_close failed");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// Shared by the three print benchmarks so that they fill the same area: landscape A4 less 12 mm on
// each side leaves 273 by 186 mm.
void setUpA4(QPrinter &printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    printer.setPageOrientation(QPageLayout::Landscape);
}

// The preview as the user opens it: every page painted into the preview's pictures.
void BM_PrintPreview(benchmark::State &state)
{
    BrokerData &d = brokers(int(state.range(0)));
    auto source = RepMakeGridSource(d.grid);
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        setUpA4(printer);
        // Declared before the dialog, because the dialog's handler refers to it and must be gone
        // first.
        RepPrintLayout layout(*source, QStringLiteral("ETF券商信息设置"), QApplication::font());
        QPrintPreviewDialog dialog(&printer);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                         [&](QPrinter *p) { layout.Print(*p); });
        auto *preview = dialog.findChild<QPrintPreviewWidget *>();
        // The dialog is never shown. Updating its inner preview widget raises paintRequested, so
        // the handler has to be connected by now, and the page count is read only afterwards.
        preview->updatePreview();
        pages = preview->pageCount();
    }
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

QString pdfPath()
{
    return tempDir().filePath(QStringLiteral("print.pdf"));
}

void BM_PrintPdfLayout(benchmark::State &state)
{
    BrokerData &d = brokers(int(state.range(0)));
    auto source = RepMakeGridSource(d.grid);
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath());
        setUpA4(printer);
        // Built inside the loop, so that working out the layout is timed along with the printing.
        RepPrintLayout layout(*source, QStringLiteral("ETF券商信息设置"), QApplication::font());
        layout.Print(printer);
        pages = layout.PageCount();
    }
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A bare QPainter loop: the same texts, the same rows per page, one line per row, the
// column rules and a page number; no measuring, no data set.
void BM_PrintPdfBare(benchmark::State &state)
{
    const int rows = int(state.range(0));
    auto source = brokers(rows).memory();
    // Seven texts to a row here, since the rate is drawn as text too.
    std::vector<QString> texts;
    for (bool more = source->MoveTo(0); more; more = source->Next()) {
        for (int c = 0; c < 7; ++c)
            texts.push_back(source->CellText(c));
    }
    const QVector<RepColumn> cols = source->Columns();
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath());
        setUpA4(printer);
        // The painter begins the document on an open first page. Being declared after the printer,
        // it is destroyed before it at the end of the iteration, which finishes the PDF within the
        // timed part.
        QPainter p(&printer);
        const QRectF area = printer.pageRect(QPrinter::DevicePixel);
        double total = 0;
        for (const RepColumn &c : cols)
            total += c.width;
        // Grid widths are stretched to fill the page. They add up to 1200, so the 273 mm area
        // gives a font factor of about 0.86 below, whatever the printer's resolution; a much wider
        // table would stop shrinking at 0.6.
        const double scale = area.width() / total;
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * std::max(scale * 96 / printer.logicalDpiX(), 0.6));
        p.setFont(font);
        // Measured against the printer, since the line height must be in the same device pixels as
        // the area.
        const double line = QFontMetricsF(font, &printer).lineSpacing() * 1.4;
        // Five lines are held back: two blank ones at the top, the header, and two at the foot,
        // the last of which carries the page number.
        const int perPage = int((area.height() - 5 * line) / line);
        // The inner loop moves r on, the outer one only the page. A new page is asked for before
        // every page but the first, which the painter has already opened.
        for (int r = 0, page = 0; r < rows; ++page) {
            if (page > 0)
                printer.newPage();
            double y = 2 * line;
            double x = 0;
            for (const RepColumn &c : cols) {
                p.drawText(QRectF(x, y, c.width * scale, line), Qt::AlignCenter, c.title);
                x += c.width * scale;
            }
            y += line;
            // Column rules start here, below the header, and can only be drawn after the rows,
            // when y shows where a short last page ends.
            const double top = y;
            for (int k = 0; k < perPage && r < rows; ++k, ++r) {
                x = 0;
                for (int c = 0; c < 7; ++c) {
                    const double w = cols[c].width * scale;
                    p.drawText(QRectF(x + 4, y, w - 8, line), Qt::AlignLeft | Qt::AlignVCenter,
                               texts[std::size_t(r) * 7 + std::size_t(c)]);
                    x += w;
                }
                y += line;
                p.drawLine(QPointF(0, y), QPointF(area.width(), y));
            }
            x = 0;
            for (const RepColumn &c : cols) {
                p.drawLine(QPointF(x, top), QPointF(x, y));
                x += c.width * scale;
            }
            p.drawText(QRectF(0, area.height() - line, area.width(), line), Qt::AlignCenter,
                       QStringLiteral("第 %1 页").arg(page + 1));
            pages = page + 1;
        }
    }
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * rows);
}

// One page painted after the layout: its cost must not grow with the rows before it.
void BM_PaintLastPage(benchmark::State &state)
{
    BrokerData &d = brokers(int(state.range(0)));
    auto source = RepMakeGridSource(d.grid);
    QImage image(1100, 780, QImage::Format_RGB32);
    RepPrintLayout layout(*source, QStringLiteral("ETF券商信息设置"), QApplication::font());
    layout.Layout(image, QSizeF(image.size()));
    RepWalkGuard walk(*source);
    for (auto _ : state) {
        QPainter p(&image);
        // Pages count from 0, so the last is PageCount() - 1.
        layout.PaintPage(p, layout.PageCount() - 1);
    }
    state.counters["pages"] = layout.PageCount();
}

} // namespace

// The two sizes are meant to be compared: similar times show that reaching the last page does not
// depend on the rows before it.
BENCHMARK(BM_PaintLastPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportXlsxGrid)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsxMemory)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareXlsx)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintPreview)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintPdfLayout)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintPdfBare)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Set before the application object is made, because Qt picks its platform plugin then. An
    // empty value counts as unset and gives offscreen; any other is kept, so the run can still be
    // sent to a real display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
