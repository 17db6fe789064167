/*
 * Bytes pass through three stages here: they are decoded to one text, the first record settles the
 * delimiter, and a loop cuts the text into records and appends each as a row. Reading from a path
 * adds the size checks and then hands its bytes to the same stages. The first failure ends the
 * reading with false and its reason in the ReadError; the table may then hold the rows read before
 * it, so a caller has to discard it. Lines are counted apart from rows, because a quoted item can
 * stretch one record over several lines.
 */
#include "import/TextTable.h"

#include "runtime/rtl/Codecs.h"
#include "runtime/rtl/Strings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kximport {

namespace {

// The order of the tests matters. A byte-order mark settles the encoding, and bad bytes after it
// are an error, not a reason to try the next encoding. Without a mark UTF-8 is tried before GBK,
// since its strict byte patterns seldom occur by chance in GBK text, while UTF-8 bytes can often
// be read as GBK and would give wrong characters.
bool decode(const QByteArray &bytes, QString &text, TextEncoding &encoding, ReadError &error)
{
    if (bytes.startsWith("\xef\xbb\xbf")) {
        encoding = TextEncoding::Utf8Bom;
        const QByteArrayView body(bytes.constData() + 3, bytes.size() - 3);
        if (!kxrt::IsValidUtf8(body)) {
            error.what = QStringLiteral("文件标明为UTF-8编码，但内容不是有效的UTF-8");
            return false;
        }
        text = QString::fromUtf8(body);
        return true;
    }
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        encoding = TextEncoding::Utf16;
        // The decoder takes the byte order from the mark. Stateless makes an incomplete sequence
        // at the end, such as an odd last byte, an error instead of a state kept for a next call.
        QStringDecoder dec(QStringDecoder::Utf16, QStringDecoder::Flag::Stateless);
        text = dec.decode(bytes);
        if (dec.hasError()) {
            error.what = QStringLiteral("文件标明为UTF-16编码，但内容不是有效的UTF-16");
            return false;
        }
        // A mark left in the text would become part of the first cell.
        if (text.startsWith(QChar(0xfeff)))
            text.remove(0, 1);
        return true;
    }
    if (kxrt::IsValidUtf8(bytes)) {
        encoding = TextEncoding::Utf8;
        text = QString::fromUtf8(bytes);
        return true;
    }
    encoding = TextEncoding::Gbk;
    kxrt::CodecStatus status;
    try {
        text = kxrt::GbkToUnicode(bytes, &status);
    } catch (const kxrt::ECodecError &) {
        error.what = QStringLiteral("系统缺少GBK编码转换，无法读取此文件");
        return false;
    }
    if (!status.ok) {
        // The line of the first bad byte, so that the user can find it.
        const int line = int(bytes.left(status.errorPos).count('\n')) + 1;
        error.row = line;
        error.what = QStringLiteral("文件既不是有效的UTF-8编码，也不是有效的GBK编码");
        return false;
    }
    return true;
}

// The delimiter the first record holds most of, outside quotes; a comma when it holds none.
QChar guessDelimiter(QStringView text)
{
    // Stops at the first line break outside quotes, so a quoted heading with a line break inside
    // still counts as one record. A doubled quote flips the state twice and leaves it as it was.
    int tabs = 0, commas = 0, semicolons = 0;
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u'\t')
            ++tabs;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u';')
            ++semicolons;
    }
    // A tab wins a tie: "a<tab>b,c" has one of each and is split at the tab. A semicolon has to
    // outnumber the commas, so "a;b,c" is split at the comma.
    if (tabs > 0 && tabs >= commas && tabs >= semicolons)
        return u'\t';
    if (semicolons > commas)
        return u';';
    return u',';
}

} // namespace

bool ReadTextBytes(const QByteArray &bytes, SheetTable &out, ReadError &error,
                   const ReadLimits &limits, const ReadProgress &progress, TextFormat *format)
{
    error = {};
    out = SheetTable();
    TextFormat fmt;
    QString text;
    if (!decode(bytes, text, fmt.encoding, error))
        return false;
    // The format is handed out before the rows are read, so the caller has it even when a later
    // row fails, but not when the decoding does.
    fmt.delimiter = guessDelimiter(text);
    if (format)
        *format = fmt;

    const qsizetype n = text.size();
    qsizetype pos = 0;
    int line = 1;
    // A line break at the very end opens no further record: "a\nb\n" gives two rows. A blank line
    // in between still takes a row.
    while (pos < n) {
        // One record: to the first line break outside quotes.
        const int recordLine = line;
        qsizetype end = pos;
        bool quoted = false;
        while (end < n) {
            const QChar c = text[end];
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u'\n' || c == u'\r'))
                break;
            else if (c == u'\n')
                ++line; // inside a quoted item
            ++end;
        }
        // Tested before the row is begun: a text of exactly maxRows records passes and the next
        // record fails.
        if (out.RowCount() >= limits.maxRows) {
            error.row = recordLine;
            error.what = QStringLiteral("行数超过%1行").arg(limits.maxRows);
            return false;
        }
        const QStringView record(text.constData() + pos, end - pos);
        const std::vector<QString> items =
            kxrt::TStrings::SplitDelimited(record, fmt.delimiter, u'"', true);
        if (int(items.size()) > limits.maxColumns) {
            error.row = recordLine;
            error.what = QStringLiteral("列数超过%1列").arg(limits.maxColumns);
            return false;
        }
        // The empty items of this record count here although they are not stored below.
        if (out.CellCount() + qint64(items.size()) > limits.maxCells) {
            error.row = recordLine;
            error.what = QStringLiteral("单元格超过%1个").arg(limits.maxCells);
            return false;
        }
        out.BeginRow(recordLine);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].size() > limits.maxCellChars) {
                error.row = recordLine;
                error.column = int(i) + 1;
                error.what = QStringLiteral("单元格内容超过%1个字符").arg(limits.maxCellChars);
                return false;
            }
            // Empty items are left out to save entries; the next item keeps its own column, so
            // "a,,c" stores columns 0 and 2. Table columns start at 0, those in an error at 1.
            if (!items[i].isEmpty())
                out.AddCell(int(i), items[i]);
        }
        // CR LF, CR and LF each end one line.
        if (end < n && text[end] == u'\r') {
            ++end;
            if (end < n && text[end] == u'\n')
                ++end;
            ++line;
        } else if (end < n) {
            ++end;
            ++line;
        }
        pos = end;
        // Asked once in 4096 rows, with the share of characters consumed.
        if (progress && out.RowCount() % 4096 == 0 && !progress(double(pos) / double(n))) {
            error.what = QStringLiteral("已取消");
            error.cancelled = true;
            return false;
        }
    }
    return true;
}

bool ReadTextFile(const QString &path, SheetTable &out, ReadError &error, const ReadLimits &limits,
                  const ReadProgress &progress, TextFormat *format)
{
    error = {};
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        error.what = QStringLiteral("文件不存在或无法读取");
        return false;
    }
    if (info.size() > limits.maxFileBytes) {
        error.what = QStringLiteral("文件太大（%1 MB），最多 %2 MB")
                         .arg(info.size() / (1024 * 1024))
                         .arg(limits.maxFileBytes / (1024 * 1024));
        return false;
    }
    // One byte more than allowed is asked for, because the file can grow after its size was looked
    // up; getting that byte proves it too large without reading the rest.
    const QByteArray bytes = file.read(limits.maxFileBytes + 1);
    if (bytes.size() > limits.maxFileBytes) {
        error.what =
            QStringLiteral("文件太大，最多 %1 MB").arg(limits.maxFileBytes / (1024 * 1024));
        return false;
    }
    return ReadTextBytes(bytes, out, error, limits, progress, format);
}

} // namespace kximport
