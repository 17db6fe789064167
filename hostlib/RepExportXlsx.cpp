/*
 * Writes the rows of an export source to an Excel workbook through libxlsxwriter. The workbook is
 * built in a temporary file, which is committed only once it has closed without error.
 * XlsxJob::Run takes the steps in a fixed order: checks, temporary file, workbook and sheet,
 * formats, titles, rows, closing, commit. A step that fails or is cancelled records why in the
 * shared FResult and returns false, which ends the run; the destructor then discards a workbook
 * still open. Cells become real numbers, dates or truth values where Excel can hold them exactly
 * enough, and otherwise the text the user sees.
 */
#include "hostlib/RepExportXlsx.h"

#include "hostlib/RepExportError.h"
#include "hostlib/RepExportFile.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>

namespace kxlib {

namespace {

// Excel keeps 15 significant digits; longer numbers are written as their text so that no
// digit is lost (an 18-digit id would otherwise come back rounded).
constexpr double MaxExactNumber = 999999999999999.0;
// The longest text an Excel cell takes; longer titles and cell texts are cut to it.
constexpr int MaxCellChars = 32767;

// Day numbers before 1900-03-01 differ by one between the runtime's dates and Excel's, which
// counts a 29 February 1900 that never was; days before 1900-01-01 Excel cannot show.
bool toExcelSerial(double oleDate, double &serial)
{
    // Day 0 of the runtime's dates is 1899-12-30, so 2.0 is 1900-01-01, the first day Excel can
    // show. NaN and infinities are refused here too.
    if (!std::isfinite(oleDate) || oleDate < 2.0)
        return false;
    // 1900-02-28 is day 60 and becomes serial 59; 1900-03-01 is day 61 and stays 61, because Excel
    // gives 60 to its extra day.
    serial = oleDate < 61.0 ? oleDate - 1.0 : oleDate;
    return true;
}

int significantDigits(kxrt::Decimal d)
{
    // Negated as unsigned, because the smallest 64-bit integer has no positive signed counterpart.
    std::uint64_t m = d.mantissa < 0 ? 0 - std::uint64_t(d.mantissa) : std::uint64_t(d.mantissa);
    int digits = 0;
    while (m) {
        // Digits of the mantissa are counted, trailing zeros included: 1.50 held as 150 with scale
        // 2 counts 3. Zero counts 0.
        ++digits;
        m /= 10;
    }
    return digits;
}

// A grid number format that means the same in Excel: digits, grouping, the decimal point,
// sections, sign and per cent; anything else (quoted text, exponents) is left to the scale.
bool excelCompatible(const QString &format)
{
    if (format.isEmpty())
        return false;
    for (QChar ch : format) {
        if (!QStringView(u"#0,.;-%() ").contains(ch))
            return false;
    }
    return true;
}

QByteArray numberFormat(const RepColumn &col)
{
    const bool numeric = col.kind == RepValueKind::Integer || col.kind == RepValueKind::Float ||
                         col.kind == RepValueKind::Decimal;
    // The grid's own format is used for number kinds only; dates get the fixed ISO patterns below,
    // whatever the grid shows.
    if (numeric && excelCompatible(col.numberFormat))
        return col.numberFormat.toLatin1();
    switch (col.kind) {
    case RepValueKind::Integer:
        return "0"; // General would turn 12 digits into 1.23457E+11
    case RepValueKind::Float:
    case RepValueKind::Decimal:
        if (col.scale < 0)
            return QByteArray();
        // Scale 2 gives "0.00". The zeros stop at 18, and a negative scale has already left with
        // an empty format, which means Excel's default.
        return col.scale == 0 ? QByteArray("0") : "0." + QByteArray(std::min(col.scale, 18), '0');
    case RepValueKind::Date:
        return "yyyy-mm-dd";
    case RepValueKind::DateTime:
        return "yyyy-mm-dd hh:mm:ss";
    default:
        return QByteArray();
    }
}

uint8_t horizontalAlign(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return LXW_ALIGN_CENTER;
    if (a & Qt::AlignRight)
        return LXW_ALIGN_RIGHT;
    return LXW_ALIGN_LEFT;
}

// Drops a workbook without writing it. libxlsxwriter frees everything but the row stream of
// a constant-memory sheet, which is closed here (an unlinked temporary file).
void discardWorkbook(lxw_workbook *wb, lxw_worksheet *ws)
{
    if (ws && ws->optimize_tmpfile) {
        std::fclose(ws->optimize_tmpfile);
        // Both pointers are cleared so that freeing the workbook cannot touch the closed stream.
        ws->optimize_tmpfile = nullptr;
        ws->file = nullptr;
    }
    lxw_workbook_free(wb);
}

class XlsxJob
{
public:
    XlsxJob(RepExportSource &source, const RepXlsxOptions &options, const RepProgress &progress)
        : FSource(source)
        , FOptions(options)
        , FProgress(progress)
    {}
    ~XlsxJob();

    RepExportResult Run();

private:
    bool checkShape();
    bool createTempFile();
    bool openWorkbook();
    void setUpSheet();
    bool writeTitles();
    bool writeRows();
    bool writeCell(lxw_row_t row, int col);
    bool writeText(lxw_row_t row, int col, const QString &text);
    bool closeWorkbook();
    bool replaceTarget();
    bool fail(int sysErrno, int lxwError);
    bool failTemp(int sysErrno);
    bool failText(const QString &message);

    RepExportSource &FSource;
    // Options and progress are held by reference, so both must outlive the job. RepWriteXlsx keeps
    // the job as a local and meets this.
    const RepXlsxOptions &FOptions;
    const RepProgress &FProgress;
    RepExportResult FResult;
    QVector<RepColumn> FColumns;
    RepTempFile FTemp;
    QByteArray FTmpDir;
    lxw_workbook *FWorkbook = nullptr;  // owned until workbook_close
    lxw_worksheet *FSheet = nullptr;    // owned by FWorkbook
    std::vector<lxw_format *> FFormats; // owned by FWorkbook, one per column; null: default
    lxw_format *FHeaderFormat = nullptr;
    lxw_format *FTitleFormat = nullptr;
    lxw_row_t FFirstDataRow = 0;
};

XlsxJob::~XlsxJob()
{
    if (FWorkbook)
        discardWorkbook(FWorkbook, FSheet);
}

RepExportResult XlsxJob::Run()
{
    FColumns = FSource.Columns();
    // With a title, row 0 is the title, row 1 the column headings and row 2 the first data row;
    // without one, headings are row 0 and data starts at row 1. The size check, the headings and
    // the frozen rows all derive from this number.
    FFirstDataRow = (FOptions.titleRow && !FOptions.title.isEmpty()) ? 2 : 1;
    if (!checkShape() || !createTempFile() || !openWorkbook())
        return FResult;
    setUpSheet();
    if (!writeTitles() || !writeRows() || !closeWorkbook() || !replaceTarget())
        return FResult;
    FResult.status = RepExportResult::Done;
    return FResult;
}

bool XlsxJob::checkShape()
{
    if (FOptions.path.isEmpty())
        return failText(u"没有指定导出文件名。\nNo file name was given for the export."_qs);
    if (FColumns.isEmpty())
        return failText(u"没有可导出的列。\nThere are no columns to export."_qs);
    if (FColumns.size() > LXW_COL_MAX)
        return failText(u"列太多：Excel 工作表最多 %1 列。\nToo many columns: a sheet holds "
                        "at most %1."_qs.arg(LXW_COL_MAX));
    // Title and heading rows count against the sheet's limit too. The sum is made in 64 bits so
    // that a huge row count cannot overflow.
    if (qint64(FSource.RowCount()) + FFirstDataRow > RepMaxSheetRows)
        return failText(u"记录太多：Excel 工作表最多 %1 行。\nToo many rows: a sheet holds "
                        "at most %1."_qs.arg(RepMaxSheetRows));
    return true;
}

bool XlsxJob::createTempFile()
{
    if (!FTemp.Create(FOptions.path, u".xlsx"_qs))
        return fail(FTemp.Error(), 0);
    return true;
}

bool XlsxJob::openWorkbook()
{
    lxw_workbook_options opts{};
    // In constant-memory mode libxlsxwriter flushes each row when a later one begins, so cells
    // must be written from top to bottom. writeTitles followed by writeRows keeps to that order; a
    // write to an earlier row would fail.
    opts.constant_memory = FSource.RowCount() >= FOptions.constantMemoryRows;
    // Kept in a member because opts takes only a raw pointer, and because failTemp names the
    // folder again later.
    FTmpDir = QFile::encodeName(FOptions.tmpDir.isEmpty() ? QDir::tempPath() : FOptions.tmpDir);
    opts.tmpdir = FTmpDir.data();
    opts.use_zip64 = LXW_TRUE; // big sheets pass 4 GB uncompressed
    // Cleared first, so that a code read after a failure comes from this call and not from an
    // earlier one.
    errno = 0;
    FWorkbook = workbook_new_opt(FTemp.NativePath(), &opts);
    if (!FWorkbook)
        return fail(errno, LXW_ERROR_MEMORY_MALLOC_FAILED);
    QString sheetName = RepSheetName(FOptions.title);
    QByteArray sheet = sheetName.toUtf8();
    // A title that leaves no usable sheet name is no error: a null name makes libxlsxwriter choose
    // its default one.
    if (sheetName.isEmpty() || workbook_validate_sheet_name(FWorkbook, sheet.constData()))
        sheet.clear();
    errno = 0;
    FSheet = workbook_add_worksheet(FWorkbook, sheet.isEmpty() ? nullptr : sheet.constData());
    // Reported as a temporary-file failure, since a constant-memory sheet opens its row file in
    // this call.
    if (!FSheet)
        return failTemp(errno);
    return true;
}

void XlsxJob::setUpSheet()
{
    QByteArray title = FOptions.title.toUtf8();
    lxw_doc_properties props{};
    props.title = title.data();
    workbook_set_properties(FWorkbook, &props); // copies the texts

    FHeaderFormat = workbook_add_format(FWorkbook);
    format_set_bold(FHeaderFormat);
    format_set_align(FHeaderFormat, LXW_ALIGN_CENTER);
    format_set_align(FHeaderFormat, LXW_ALIGN_VERTICAL_CENTER);
    format_set_bg_color(FHeaderFormat, 0xE8E8E8);
    format_set_border(FHeaderFormat, LXW_BORDER_THIN);

    FTitleFormat = workbook_add_format(FWorkbook);
    format_set_bold(FTitleFormat);
    format_set_font_size(FTitleFormat, 14);
    format_set_align(FTitleFormat, LXW_ALIGN_CENTER);

    // One format per distinct look, none for the default one: libxlsxwriter hashes a
    // format that equals an earlier one again for every cell written with it.
    std::map<std::pair<uint8_t, QByteArray>, lxw_format *> looks;
    FFormats.reserve(std::size_t(FColumns.size()));
    for (int c = 0; c < FColumns.size(); ++c) {
        const RepColumn &col = FColumns[c];
        const auto look = std::make_pair(horizontalAlign(col.alignment), numberFormat(col));
        // A reference into the map: a new look starts as null, and assigning f stores the format
        // for later columns of the same look. Two right-aligned "0.00" columns share one format,
        // while a left-aligned text column stays null.
        lxw_format *&f = looks[look];
        if (!f && (look.first != LXW_ALIGN_LEFT || !look.second.isEmpty())) {
            f = workbook_add_format(FWorkbook);
            format_set_align(f, look.first);
            if (!look.second.isEmpty())
                format_set_num_format(f, look.second.constData());
        }
        FFormats.push_back(f);
        worksheet_set_column_pixels(FSheet, lxw_col_t(c), lxw_col_t(c),
                                    uint32_t(std::max(col.width, 0)), nullptr);
    }
}

bool XlsxJob::writeTitles()
{
    const lxw_row_t header = FFirstDataRow - 1;
    if (header > 0) {
        const QByteArray title = FOptions.title.left(MaxCellChars).toUtf8();
        const lxw_col_t last = lxw_col_t(FColumns.size() - 1);
        // libxlsxwriter refuses to merge a single cell, so a table of one column writes its title
        // plainly.
        const lxw_error e =
            last > 0 ? worksheet_merge_range(FSheet, 0, 0, 0, last, title.constData(), FTitleFormat)
                     : worksheet_write_string(FSheet, 0, 0, title.constData(), FTitleFormat);
        if (e != LXW_NO_ERROR)
            return fail(0, e);
        worksheet_set_row(FSheet, 0, 24, nullptr);
    }
    for (int c = 0; c < FColumns.size(); ++c) {
        const QByteArray text = FColumns[c].title.left(MaxCellChars).toUtf8();
        const lxw_error e =
            worksheet_write_string(FSheet, header, lxw_col_t(c), text.constData(), FHeaderFormat);
        if (e != LXW_NO_ERROR)
            return fail(0, e);
    }
    // Keeps the title and the headings in view while the data rows scroll.
    worksheet_freeze_panes(FSheet, FFirstDataRow, 0);
    return true;
}

bool XlsxJob::writeRows()
{
    const int total = FSource.RowCount();
    // Ends the walk on each return below, so a cancelled or failed export also gives the source
    // its position back.
    RepWalkGuard walk(FSource);
    int done = 0;
    // The total is fixed before the loop and bounds it, so rows that appear meanwhile cannot push
    // the sheet past the size already checked.
    for (bool more = total > 0 && FSource.MoveTo(0); more && done < total; more = FSource.Next()) {
        const lxw_row_t row = FFirstDataRow + lxw_row_t(done);
        for (int c = 0; c < FColumns.size(); ++c) {
            if (!writeCell(row, c))
                return false;
        }
        ++done;
        if (done % RepProgressStep == 0 && FProgress) {
            // Stored before the call, so that a cancelled result tells how many rows had been
            // written.
            FResult.rows = done;
            if (!FProgress(done, total)) {
                FResult.status = RepExportResult::Cancelled;
                return false;
            }
            // The progress window lets events through; the grid may have gone with them.
            if (!FSource.IsValid())
                return failText(u"导出的数据已被关闭。\nThe data being exported was closed."_qs);
        }
    }
    FResult.rows = done;
    // A last call after the loop, so that the count reaches its end between steps and for an empty
    // table too. It can still cancel, because nothing has been committed yet.
    if (FProgress && !FProgress(done, total)) {
        FResult.status = RepExportResult::Cancelled;
        return false;
    }
    return true;
}

bool XlsxJob::writeCell(lxw_row_t row, int c)
{
    const RepColumn &col = FColumns[c];
    const lxw_col_t xc = lxw_col_t(c);
    lxw_format *f = FFormats[std::size_t(c)];
    if (col.kind == RepValueKind::Text)
        return writeText(row, c, FSource.CellText(c));

    const kxrt::Variant v = FSource.CellValue(c);
    if (v.isNull() || v.isEmpty())
        return writeText(row, c, FSource.CellText(c)); // usually "", a key list may name it
    lxw_error e = LXW_NO_ERROR;
    bool ok = false;
    switch (col.kind) {
    case RepValueKind::Integer:
    case RepValueKind::Float: {
        const double d = v.toDouble(&ok);
        // Numbers beyond the limit and NaN or infinite ones clear ok and end up as text: a
        // 16-digit id such as 1234567890123456 keeps all its digits that way.
        ok = ok && std::isfinite(d) && std::fabs(d) <= MaxExactNumber;
        if (ok)
            e = worksheet_write_number(FSheet, row, xc, d, f);
        break;
    }
    case RepValueKind::Decimal: {
        const kxrt::Decimal d = v.toDecimal(&ok);
        // Decimals are judged by digits, not by size: 0.1234567890123456 is small but has 16
        // digits, so it is written as text.
        ok = ok && significantDigits(d) <= 15;
        if (ok)
            e = worksheet_write_number(FSheet, row, xc, d.toDouble(), f);
        break;
    }
    case RepValueKind::Date:
    case RepValueKind::DateTime: {
        const double date = v.toDate(&ok);
        double serial = 0;
        ok = ok && toExcelSerial(date, serial);
        if (ok)
            e = worksheet_write_number(FSheet, row, xc, serial, f);
        break;
    }
    case RepValueKind::Boolean: {
        const bool b = v.toBool(&ok);
        if (ok)
            e = worksheet_write_boolean(FSheet, row, xc, b ? 1 : 0, f);
        break;
    }
    case RepValueKind::Text:
        break;
    }
    // When ok is false no case above has written the cell, so the shown text can still take it.
    // When ok is true, e holds the result of the write.
    if (!ok)
        return writeText(row, c, FSource.CellText(c));
    return e == LXW_NO_ERROR || fail(0, e);
}

bool XlsxJob::writeText(lxw_row_t row, int c, const QString &text)
{
    // An empty text leaves the cell blank instead of storing an empty string.
    if (text.isEmpty())
        return true;
    // Cut before encoding, since the limit counts characters and not UTF-8 bytes.
    const QByteArray utf8 = (text.size() > MaxCellChars ? text.left(MaxCellChars) : text).toUtf8();
    const lxw_error e =
        worksheet_write_string(FSheet, row, lxw_col_t(c), utf8.constData(), FFormats[c]);
    return e == LXW_NO_ERROR || fail(0, e);
}

bool XlsxJob::closeWorkbook()
{
    errno = 0;
    const lxw_error e = workbook_close(FWorkbook); // frees the workbook on every path
    // Saved at once, before another call can change errno.
    const int sysErrno = errno;
    // Cleared before the error tests, so that the destructor does not free the workbook a second
    // time after a failed close.
    FWorkbook = nullptr;
    FSheet = nullptr;
    if (e == LXW_ERROR_CREATING_TMPFILE)
        return failTemp(sysErrno);
    if (e != LXW_NO_ERROR)
        return fail(sysErrno, e);
    return true;
}

bool XlsxJob::replaceTarget()
{
    if (!FTemp.Commit())
        return fail(FTemp.Error(), 0);
    return true;
}

bool XlsxJob::fail(int sysErrno, int lxwError)
{
    FResult.status = RepExportResult::Failed;
    FResult.sysError = sysErrno;
    FResult.lxwError = lxwError;
    // The message is built around the target path, the name the user chose, not the temporary one.
    // The fixed false lets callers write "return fail(...)".
    FResult.message = RepWriteErrorText(FOptions.path, sysErrno, lxwError);
    return false;
}

bool XlsxJob::failTemp(int sysErrno)
{
    fail(sysErrno, LXW_ERROR_CREATING_TMPFILE);
    // Replaces the message that fail has just set, because here the folder for temporary files is
    // at fault and not the target path.
    FResult.message = RepTempFileErrorText(QFile::decodeName(FTmpDir), sysErrno);
    return false;
}

bool XlsxJob::failText(const QString &message)
{
    FResult.status = RepExportResult::Failed;
    // For failures found by the job itself; the system and library error codes are left as they
    // were.
    FResult.message = message;
    return false;
}

} // namespace

RepExportResult RepWriteXlsx(RepExportSource &source, const RepXlsxOptions &options,
                             const RepProgress &progress)
{
    // The result is returned by value, and the job's destructor then cleans up whatever a failed
    // run left open.
    XlsxJob job(source, options, progress);
    return job.Run();
}

QString RepSheetName(const QString &title)
{
    // By code points: Excel counts a character outside the BMP as one.
    std::u32string points;
    for (char32_t ch : title.toUcs4()) {
        // Only ASCII is narrowed to a QChar for the lookup, as a code point above U+FFFF does not
        // fit in one.
        const bool reserved = ch < 0x80 && QStringView(u"[]:*?/\\").contains(QChar(ch));
        if (!reserved && QChar::isPrint(ch))
            points += ch;
    }
    QString name = QString::fromUcs4(points.data(), qsizetype(points.size())).trimmed();
    // Excel allows no apostrophe at either end of a sheet name. "'Q1/Q2 [draft]'" first loses the
    // slash and brackets, then the quotes, and becomes "Q1Q2 draft".
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    while (name.endsWith(u'\''))
        name.chop(1);
    points = name.toStdU32String();
    // Excel's limit is 31 characters, and cutting the code points cannot split a surrogate pair.
    if (points.size() > 31)
        name = QString::fromUcs4(points.data(), 31);
    // Trimmed again, because the cut or the removed apostrophes may leave a space at an end. The
    // result may be empty, which openWorkbook handles.
    return name.trimmed();
}

} // namespace kxlib
