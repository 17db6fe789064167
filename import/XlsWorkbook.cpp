/*
 * Each operation starts the reader program once, with arguments that ask for the sheet names or
 * for one sheet, and takes its answer as tab-separated lines on standard output. ReaderRun owns
 * the process and its timeouts; the lambdas in Open and ReadSheet interpret the lines and answer
 * whether to go on. A line "D" is the sole mark of a complete answer, so output that breaks off
 * before it is a failure even if each line was good. Open has to succeed before ReadSheet, which
 * relies on the path and the list of names it stored.
 */
#include "import/XlsWorkbook.h"

#include "import/XlsxNumberFormat.h"

#include <QFileInfo>
#include <QProcess>

#include <freexl.h>

#include <charconv>

namespace kximport {

namespace {

// One setting for the whole process, shared by all workbooks and not guarded by a lock: set it
// before readers run on other threads.
QString &readerProgram()
{
    static QString path;
    return path;
}

// The most a line of the reader's output may hold: a cell of the most characters, escaped,
// in UTF-8.
constexpr qsizetype MaxLineBytes = 32767 * 4 * 2 + 64;
// Silence from the reader for this long means it hangs on the file.
constexpr int StallMs = 30000;

QString freexlErrorText(int rc)
{
    // Codes with no text of their own fall to the general message, which shows the number.
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("文件不存在或无法读取");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
        return QStringLiteral("不是有效的Excel 97-2003工作簿（.xls）文件");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("文件中没有Excel工作簿");
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("文件的字符编码无法识别");
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("文件严重损坏或被蓄意篡改");
    default:
        return QStringLiteral("工作簿已损坏（错误 %1）").arg(rc);
    }
}

// Undoes the escapes that keep tabs and line ends out of a line's fields: \t, \n and \r become
// their characters, and any other escaped character stands for itself, so two backslashes give
// one. A lone backslash at the end is kept. The bytes are decoded as UTF-8 after this, which works
// because a backslash byte is never part of a longer UTF-8 character.
QString unescape(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char e = text[++i];
            c = e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        }
        out += c;
    }
    return QString::fromUtf8(out);
}

// The whole field has to be a number: "12" gives 12, while "", "12x" and a value too large for int
// give -1. A minus sign is accepted, so callers also have to refuse negative values; their
// comparisons with the last row or column do that.
int number(QByteArrayView text)
{
    int v = -1;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return (ec == std::errc() && p == text.data() + text.size()) ? v : -1;
}

// One run of the reader: its lines handed to `line` as they come; false with the reason when
// it cannot be started, hangs, dies, or `line` refuses one.
class ReaderRun
{
public:
    // Keeps a reference to the error, which has to outlive the run. The callback given to Run
    // writes its reason into the same object.
    ReaderRun(const QStringList &args, ReadError &error)
        : FArgs(args)
        , FError(error)
    {}

    // The callback returns 0 to go on, a positive value when the answer is complete, and a
    // negative one to refuse the line after setting the reason.
    template <class Line> bool Run(Line &&line)
    {
        QProcess p;
        // Nobody reads the error stream here, and a pipe left full would block the reader.
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(XlsWorkbook::ReaderProgram(), FArgs, QIODevice::ReadOnly);
        if (!p.waitForStarted(StallMs)) {
            FError.what =
                QStringLiteral("无法启动.xls读取程序“%1”").arg(XlsWorkbook::ReaderProgram());
            return false;
        }
        bool ok = true;
        bool done = false;
        for (;;) {
            // Buffered lines are used up before the state is looked at below, so those a finished
            // reader left behind are still handled.
            while (ok && !done && p.canReadLine()) {
                // readLine cuts at the limit, so a longer line comes back without its line end and
                // is refused instead of being taken for a short one.
                const QByteArray l = p.readLine(MaxLineBytes);
                if (!l.endsWith('\n')) {
                    FError.what = QStringLiteral("工作簿已损坏（读取结果不正确）");
                    ok = false;
                    break;
                }
                const int rc = line(l.chopped(1));
                if (rc < 0)
                    ok = false;
                else if (rc > 0)
                    done = true;
            }
            if (!ok || done || p.state() == QProcess::NotRunning)
                break;
            // A false answer means either silence for the whole time or the end of the process. In
            // the second case the loop goes round once more to take what is left in the buffer.
            if (!p.waitForReadyRead(StallMs) && p.state() != QProcess::NotRunning) {
                if (p.bytesAvailable() > MaxLineBytes) {
                    FError.what = QStringLiteral("工作簿已损坏（读取结果不正确）");
                    ok = false;
                } else if (!p.canReadLine()) {
                    FError.what = QStringLiteral("读取.xls文件超时，文件可能已损坏");
                    ok = false;
                }
                if (!ok)
                    break;
            }
        }
        // Covers a refused line, a timeout and a reader that ended before its "D". The kill comes
        // before the wait, as a hanging reader would not end by itself. A reason already set is
        // kept; the general one serves a reader that died silently.
        if (!ok || !done) {
            p.kill();
            p.waitForFinished(StallMs);
            if (ok && FError.what.isEmpty())
                FError.what = QStringLiteral("工作簿已损坏，无法读取");
            return false;
        }
        // The answer is complete, so the exit is awaited just to let the process end in order.
        p.waitForFinished(StallMs);
        return true;
    }

private:
    QStringList FArgs;
    ReadError &FError;
};

// A failure line of the reader: "E\t<code>\t<row>\t<column>", "X" (a password),
// "T\t<rows>\t<cols>".
int failureLine(const QByteArray &l, ReadError &error)
{
    const QList<QByteArray> f = l.split('\t');
    if (l == "X") {
        error.what = QStringLiteral("工作簿有密码保护，请先在Excel中取消密码再导入");
    } else if (f.size() == 3 && f[0] == "T") {
        error.what = QStringLiteral("工作表太大（%1行×%2列）").arg(number(f[1])).arg(number(f[2]));
    } else if (f.size() == 4 && f[0] == "E") {
        // FreeXL's codes are negative, so number() with its -1 for failure does not serve here. An
        // unreadable code stays 0 and gets the general message.
        int code = 0;
        std::from_chars(f[1].constData(), f[1].constData() + f[1].size(), code);
        error.what = freexlErrorText(code);
        // An unreadable place becomes 0, which ReadError takes as belonging to no cell.
        error.row = std::max(0, number(f[2]));
        error.column = std::max(0, number(f[3]));
    } else {
        // Also the end for lines the callers did not recognise or that came out of order: whatever
        // is not understood stops the reading.
        error.what = QStringLiteral("工作簿已损坏（读取结果不正确）");
    }
    return -1;
}

} // namespace

QString XlsWorkbook::ReaderProgram()
{
    // Setting an empty path brings the default back.
    if (!readerProgram().isEmpty())
        return readerProgram();
    // The running program's folder, also where no application object exists (tools, tests).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
           QStringLiteral("/kxxlsread");
}

void XlsWorkbook::SetReaderProgram(const QString &path)
{
    readerProgram() = path;
}

XlsWorkbook::XlsWorkbook(ReadLimits limits)
    : FLimits(limits)
{}

bool XlsWorkbook::Open(const QString &path, ReadError &error)
{
    error = {};
    // Cleared before any check, so that a file refused by the checks below leaves no names of an
    // earlier workbook behind.
    FNames.clear();
    const QFileInfo info(path);
    if (!info.isFile()) {
        error.what = QStringLiteral("文件不存在或不是普通文件");
        return false;
    }
    // FreeXL holds the whole workbook in memory.
    if (info.size() > FLimits.maxFileBytes) {
        error.what = QStringLiteral("文件太大（%1 MB），最多 %2 MB")
                         .arg(info.size() / (1024 * 1024))
                         .arg(FLimits.maxFileBytes / (1024 * 1024));
        return false;
    }
    // The absolute path keeps ReadSheet independent of a later change of the working directory,
    // and a file name starting with a dash cannot pass for an option.
    FPath = info.absoluteFilePath();
    ReaderRun run({QStringLiteral("--sheets"), FPath}, error);
    const bool ok = run.Run([&](const QByteArray &l) {
        if (l == "D")
            return 1;
        // The position in the list is the index ReadSheet sends back to the reader, so a nameless
        // sheet must keep its place: the third one is entered as "Sheet3". A line beyond the cap
        // goes to failureLine and is refused.
        if (l.startsWith("S\t") && FNames.size() < 65535) {
            const QString name = unescape(l.mid(2));
            FNames << (name.isEmpty() ? QStringLiteral("Sheet%1").arg(FNames.size() + 1) : name);
            return 0;
        }
        return failureLine(l, error);
    });
    if (ok && FNames.isEmpty()) {
        error.what = QStringLiteral("工作簿中没有工作表");
        return false;
    }
    return ok;
}

bool XlsWorkbook::ReadSheet(int index, SheetTable &out, ReadError &error,
                            const ReadProgress &progress)
{
    error = {};
    out = SheetTable();
    if (index < 0 || index >= FNames.size()) {
        error.what = QStringLiteral("工作表不存在");
        return false;
    }
    int lastRow = 0;
    int lastColumn = 0;
    // Reports the last good row and returns -1, so that a callback can refuse a line in one
    // statement.
    auto fail = [&](const QString &what) {
        error.row = lastRow;
        error.what = what;
        return -1;
    };
    // The reader is told the cell limit as well, but the lines are still checked against it below.
    ReaderRun run({QStringLiteral("--sheet"), QString::number(index),
                   QString::number(FLimits.maxCells), FPath},
                  error);
    return run.Run([&](const QByteArray &l) {
        if (l == "D")
            return 1;
        const QList<QByteArray> f = l.split('\t');
        if (f[0] == "R" && f.size() == 2) {
            const int row = number(f[1]);
            // Rows have to increase, as SheetTable expects. Since lastRow starts at 0, this also
            // refuses row 0 and the -1 of an unreadable number.
            if (row <= lastRow)
                return fail(QStringLiteral("工作簿已损坏（读取结果不正确）"));
            if (row > FLimits.maxRows || out.RowCount() >= FLimits.maxRows)
                return fail(QStringLiteral("行数超过%1行").arg(FLimits.maxRows));
            lastRow = row;
            lastColumn = 0;
            out.BeginRow(row);
            return 0;
        }
        // A cell before the first row has nowhere to go and falls through to failureLine.
        if (f[0] == "C" && f.size() >= 4 && lastRow > 0) {
            const int column = number(f[1]);
            if (column <= lastColumn)
                return fail(QStringLiteral("工作簿已损坏（读取结果不正确）"));
            lastColumn = column;
            if (column > FLimits.maxColumns)
                return fail(QStringLiteral("列数超过%1列").arg(FLimits.maxColumns));
            if (out.CellCount() >= FLimits.maxCells)
                return fail(QStringLiteral("单元格超过%1个").arg(FLimits.maxCells));
            // A text holds no tab unescaped: the rest of the line is the text.
            const QString text = unescape(l.mid(f[0].size() + f[1].size() + f[2].size() + 3));
            if (text.size() > FLimits.maxCellChars) {
                error.column = column;
                return fail(QStringLiteral("单元格内容超过%1个字符").arg(FLimits.maxCellChars));
            }
            if (f[2] == "n") {
                bool isNumber = false;
                // Written anew through PlainNumber, so that "1001.0" becomes "1001" as it would
                // from an .xlsx file. A text that does not parse is kept as it came.
                const double v = text.toDouble(&isNumber);
                out.AddCell(column - 1, isNumber ? PlainNumber(v) : text, CellKind::Number,
                            CellFromNumber);
            } else {
                out.AddCell(column - 1, text, f[2] == "d" ? CellKind::Date : CellKind::Text);
            }
            return 0;
        }
        if (f[0] == "P" && f.size() == 3) {
            const int done = number(f[1]);
            const int rows = number(f[2]);
            // A total of 0 rows is skipped, as the share could not be computed.
            if (progress && rows > 0 && !progress(double(done) / double(rows))) {
                error.what = QStringLiteral("已取消");
                error.cancelled = true;
                return -1;
            }
            return 0;
        }
        return failureLine(l, error);
    });
}

} // namespace kximport
