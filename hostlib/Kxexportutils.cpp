#include "hostlib/Kxexportutils.h"

#include "hostlib/FileDialogs.h"
#include "hostlib/Kxwaitform.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/RepExportError.h"
#include "hostlib/RepExportFile.h"
#include "hostlib/RepExportGrid.h"
#include "hostlib/RepExportXlsx.h"
#include "hostlib/RepPrintLayout.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QStandardPaths>

#include <cerrno>

namespace kxlib {

namespace {

const QString ExportCaption = u"导出到Excel"_qs;
const QString PrintCaption = u"打印"_qs;

// The progress window is kept responsive this often; more often only costs time.
constexpr qint64 ProgressIntervalMs = 50;
// From this many rows on, printing shows the waiting window while it lays out and paints.
constexpr int WaitFormRows = 5000;

// The waiting window for a scope, closed on every path out.
class WaitScope
{
public:
    WaitScope(bool show, const QString &text)
        : FShown(show)
    {
        if (FShown)
            ShowWaitForm(text);
    }
    ~WaitScope()
    {
        if (FShown)
            CloseWaitForm();
    }
    WaitScope(const WaitScope &) = delete;
    WaitScope &operator=(const WaitScope &) = delete;

private:
    bool FShown;
};

TRepExportExcel::SaveFileHook &saveFileHook()
{
    static TRepExportExcel::SaveFileHook hook;
    return hook;
}

TRepExportExcel::ProgressHook &progressHook()
{
    static TRepExportExcel::ProgressHook hook;
    return hook;
}

TRepPrintAction::PreviewHook &previewHook()
{
    static TRepPrintAction::PreviewHook hook;
    return hook;
}

// The folder of the last export, so that the next one is offered there.
QString &lastExportDir()
{
    static QString dir;
    return dir;
}

} // namespace

QString RepSafeFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (QChar ch : name) {
        const bool reserved = QStringView(u"/\\:*?\"<>|").contains(ch) || ch.unicode() < 0x20;
        out += reserved ? u'_' : ch;
    }
    out = out.trimmed();
    // "." and ".." name folders, and a leading dot hides the file.
    while (out.startsWith(u'.'))
        out.replace(0, 1, u'_');
    return out;
}

// --- TRepExportAction ----------------------------------------------------------------------

TRepExportAction::TRepExportAction(kxrt::TComponent *owner)
    : kxrt::TAction(owner)
{}

TRepExportAction::~TRepExportAction() = default;

RepExportSource *TRepExportAction::ResolveSource(std::unique_ptr<RepExportSource> &made,
                                                 QFont &font)
{
    font = QApplication::font();
    if (FSource)
        return FSource;
    made = RepMakeGridSource(FGrid ? FGrid.data() : RepFindGrid(FControl));
    if (made)
        font = RepSourceFont(*made, font);
    return made.get();
}

bool TRepExportAction::HasRows()
{
    std::unique_ptr<RepExportSource> made;
    QFont font;
    RepExportSource *source = ResolveSource(made, font);
    return source && source->RowCount() > 0;
}

bool TRepExportAction::Execute()
{
    // Update, the enabled state, the action list's hooks and an assigned OnExecute first.
    if (kxrt::TAction::Execute())
        return true;
    if (!Enabled())
        return false;
    std::unique_ptr<RepExportSource> made;
    QFont font;
    RepExportSource *source = ResolveSource(made, font);
    if (!source)
        return false;
    ExecuteTarget(*source, font);
    return true;
}

bool TRepExportAction::Update()
{
    if (kxrt::TAction::Update())
        return true;
    SetEnabled(HasRows());
    return true;
}

QWidget *TRepExportAction::DialogParent() const
{
    if (FGrid)
        return FGrid->window();
    if (FControl)
        return FControl->window();
    return QApplication::activeWindow();
}

// --- TRepExportExcel -----------------------------------------------------------------------

TRepExportExcel::TRepExportExcel(kxrt::TComponent *owner)
    : TRepExportAction(owner)
{}

TRepExportExcel::SaveFileHook TRepExportExcel::SetSaveFileHook(SaveFileHook hook)
{
    return std::exchange(saveFileHook(), std::move(hook));
}

TRepExportExcel::ProgressHook TRepExportExcel::SetProgressHook(ProgressHook hook)
{
    return std::exchange(progressHook(), std::move(hook));
}

QString TRepExportExcel::proposedPath() const
{
    QString name = DefaultFileName().isEmpty() ? Title() : DefaultFileName();
    QString dir;
    if (QDir::isAbsolutePath(name)) {
        const QFileInfo fi(name);
        dir = fi.absolutePath();
        name = fi.fileName();
    } else if (!lastExportDir().isEmpty()) {
        dir = lastExportDir();
    } else {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QFileInfo(dir).isDir())
            dir = QDir::homePath();
    }
    name = RepSafeFileName(name);
    if (name.isEmpty())
        name = u"导出"_qs;
    if (name.endsWith(u".xls"_qs, Qt::CaseInsensitive))
        name += u'x'; // the old format's name from older callers: the file is a workbook
    else if (!name.endsWith(u".xlsx"_qs, Qt::CaseInsensitive))
        name += u".xlsx"_qs;
    return QDir(dir).filePath(name);
}

// Asks before an existing file is replaced; true when it may be written.
static bool mayReplace(const QString &path)
{
    return !QFileInfo::exists(path) ||
           kxMsgBox(u"文件“%1”已存在，是否覆盖？"_qs.arg(path), ExportCaption,
                    MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}

QString TRepExportExcel::choosePath()
{
    const QString proposed = proposedPath();
    if (!ShowDialog())
        return mayReplace(proposed) ? proposed : QString();

    QString path;
    if (saveFileHook()) {
        path = saveFileHook()(proposed);
    } else {
        // The dialog itself asks before it lets the user pick an existing file.
        path = GetSaveFileName(DialogParent(), u"导出到Excel文件"_qs, proposed,
                               u"Excel 文件 (*.xlsx)"_qs);
    }
    if (path.isEmpty() || path.endsWith(u".xlsx"_qs, Qt::CaseInsensitive))
        return path;
    // Excel opens a workbook by its suffix. The dialog asked about the name as typed, so the
    // name with the suffix is asked about here.
    path += u".xlsx"_qs;
    return mayReplace(path) ? path : QString();
}

void TRepExportExcel::ExecuteTarget(RepExportSource &source, const QFont &)
{
    const QString path = choosePath();
    if (path.isEmpty())
        return;

    const int total = source.RowCount();
    QProgressDialog dialog(u"正在导出到 Excel 文件…"_qs, u"取消"_qs, 0, total, DialogParent());
    dialog.setWindowTitle(ExportCaption);
    // No loop of its own; it only keeps the user from changing the list being walked.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(500);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);

    QElapsedTimer clock;
    clock.start();
    qint64 lastStep = -ProgressIntervalMs;
    const RepProgress progress = [&](int done, int) {
        if (clock.elapsed() - lastStep >= ProgressIntervalMs || done == total) {
            lastStep = clock.elapsed();
            dialog.setValue(done);
            if (done == total && !dialog.wasCanceled()) {
                // Compressing and saving, most of the time of a long export, can neither
                // report nor stop: no cancel button and no bar that pretends to move.
                dialog.setLabelText(u"正在压缩并保存文件，请稍候…"_qs);
                dialog.setCancelButtonText(QString());
                dialog.setRange(0, 0);
            }
            QCoreApplication::processEvents();
            if (progressHook())
                progressHook()(dialog, done);
        }
        return !dialog.wasCanceled();
    };

    RepXlsxOptions options;
    options.path = path;
    options.title = Title();
    options.titleRow = ShowTitle();
    options.constantMemoryRows = FConstantMemoryRows;
    options.tmpDir = FTempDir;
    const RepExportResult result = RepWriteXlsx(source, options, progress);
    dialog.close();

    switch (result.status) {
    case RepExportResult::Done:
        FLastFileName = QFileInfo(path).absoluteFilePath();
        lastExportDir() = QFileInfo(path).absolutePath();
        kxMsgBox(u"已导出 %1 条记录到文件“%2”。"_qs.arg(result.rows).arg(path), ExportCaption,
                 MB_OK | MB_ICONINFORMATION);
        break;
    case RepExportResult::Failed:
        kxMsgBox(result.message, ExportCaption, MB_OK | MB_ICONERROR);
        break;
    case RepExportResult::Cancelled:
        break; // the user knows; the old file, if any, is untouched
    }
}

// --- TRepPrintAction -----------------------------------------------------------------------

TRepPrintAction::TRepPrintAction(kxrt::TComponent *owner)
    : TRepExportAction(owner)
{}

TRepPrintAction::PreviewHook TRepPrintAction::SetPreviewHook(PreviewHook hook)
{
    return std::exchange(previewHook(), std::move(hook));
}

void TRepPrintAction::setUpPrinter(QPrinter &printer, const RepExportSource &source) const
{
    printer.setDocName(Title().isEmpty() ? u"打印"_qs : Title());
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    const bool wide = RepPrintLayout::WantsLandscape(source.Columns(), printer.pageLayout());
    printer.setPageOrientation(wide ? QPageLayout::Landscape : QPageLayout::Portrait);
}

void TRepPrintAction::ExecuteTarget(RepExportSource &source, const QFont &font)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, source);
    RepPrintLayout layout(source, Title(), font);
    FLastError.clear();
    auto paint = [&](QPrinter *p) {
        // Thousands of rows take seconds to lay out and paint; say what is going on.
        const WaitScope wait(source.RowCount() >= WaitFormRows, u"正在生成打印页面，请稍候…"_qs);
        if (!layout.Print(*p))
            FLastError =
                u"无法打印：打印机没有准备好。\nCould not print: the printer is not ready."_qs;
        FLastPageCount = layout.PageCount();
    };
    if (!ShowDialog()) {
        paint(&printer);
    } else {
        QPrintPreviewDialog preview(&printer, DialogParent());
        preview.setWindowTitle(u"打印预览"_qs);
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, paint);
        if (previewHook())
            previewHook()(preview);
        else
            preview.exec();
    }
    if (!FLastError.isEmpty())
        kxMsgBox(FLastError, PrintCaption, MB_OK | MB_ICONERROR);
}

bool TRepPrintAction::PrintToPdf(const QString &path)
{
    FLastError.clear();
    std::unique_ptr<RepExportSource> made;
    QFont font;
    RepExportSource *source = ResolveSource(made, font);
    if (!source) {
        FLastError = u"没有可打印的表格。\nThere is no table to print."_qs;
        return false;
    }
    return printPdf(*source, font, path);
}

bool TRepPrintAction::printPdf(RepExportSource &source, const QFont &font, const QString &path)
{
    RepTempFile temp;
    if (!temp.Create(path, u".pdf"_qs)) {
        FLastError = RepWriteErrorText(path, temp.Error());
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(temp.FilePath());
    setUpPrinter(printer, source);
    RepPrintLayout layout(source, Title(), font);
    errno = 0;
    const bool printed = layout.Print(printer);
    FLastPageCount = layout.PageCount();
    if (!printed) {
        FLastError = RepWriteErrorText(path, errno ? errno : EIO);
        return false;
    }
    if (!temp.Commit()) {
        FLastError = RepWriteErrorText(path, temp.Error());
        return false;
    }
    return true;
}

} // namespace kxlib
