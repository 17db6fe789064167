/*
 * The XML is gone through twice: first for the merged ranges, which stand after the rows in the
 * file, then for the rows, which need those ranges as they pass. Each row is collected in
 * FPending, with its texts in FRowText, then changed by applyMerges, sorted by column and written
 * to the table. Rows have to come in increasing order, since the merges are followed by a pointer
 * that moves forward only. FMerges and FLastRow are not cleared by Parse, so one parser serves one
 * sheet.
 */
#include "import/XlsxSheetParser.h"

#include "import/XlsxNumberFormat.h"
#include "import/XlsxWorkbook.h"
#include "import/XmlParts.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace kximport {

namespace {

// "AB12" -> column 28 (1-based) and the rest "12"; 0 when it starts with no letter or the
// column is past XFD.
int columnOfRef(const char *ref, const char **rest = nullptr)
{
    // Letters count as digits in base 26 without a zero: "AB" is 1 * 26 + 2 = 28. Leaving inside
    // the loop keeps a long run of letters from overflowing. That exit does not set `rest`, so
    // callers start it as null or test the column first.
    int col = 0;
    const char *p = ref;
    for (; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        col = col * 26 + (c - 'A' + 1);
        if (col > 16384)
            return 0;
    }
    if (rest)
        *rest = p;
    return col;
}

int rowOfRef(const char *digits)
{
    // 0 for an empty text, for anything after the digits and for a number too large. A negative
    // number is returned as it is, and the callers' comparisons refuse it.
    int row = 0;
    const char *end = digits + std::strlen(digits);
    const auto [p, ec] = std::from_chars(digits, end, row);
    return (ec == std::errc() && p == end) ? row : 0;
}

bool parseDouble(const char *text, double &value)
{
    const char *end = text + std::strlen(text);
    // from_chars does not skip white space itself, and XML may hold some before the number. White
    // space after it is refused. The parsing does not depend on the locale, so the decimal sign is
    // a point.
    while (text < end && (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r'))
        ++text;
    const auto [p, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && p == end && text != end;
}

// An absent attribute reads as an empty text and so counts as false.
bool isTrue(const char *v)
{
    return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0;
}

} // namespace

XlsxSheetParser::XlsxSheetParser(const XlsxWorkbook &book, const ReadLimits &limits,
                                 SheetTable &out)
    : FBook(book)
    , FLimits(limits)
    , FOut(out)
{}

// Returns false so that a caller can record the failure and leave in one statement.
bool XlsxSheetParser::fail(ReadError &error, int row, int column, const QString &what)
{
    error.part = FPart;
    error.row = row;
    error.column = column;
    error.what = what;
    return false;
}

bool XlsxSheetParser::Parse(const QByteArray &xml, const QString &part, ReadError &error,
                            const ReadProgress &progress)
{
    FPart = part;
    if (!readMerges(xml, error))
        return false;
    ElementBatches rows(xml, "sheetData", "row");
    if (!rows.Start(error, part))
        return false;
    pugi::xml_document doc;
    while (rows.Next(doc, error, part)) {
        for (pugi::xml_node row : doc.children()) {
            if (isElement(row, "row") && !readRow(row, error))
                return false;
        }
        // Asked once per batch of rows, not per row.
        if (progress && !progress(rows.Done())) {
            error.what = QStringLiteral("已取消");
            error.cancelled = true;
            return false;
        }
    }
    // Next answers false at the end of the rows as well as on a failure; the error tells which it
    // was.
    return !error.isError();
}

bool XlsxSheetParser::readMerges(const QByteArray &xml, ReadError &error)
{
    ElementBatches batches(xml, "mergeCells", "mergeCell");
    if (!batches.Start(error, FPart))
        return false;
    pugi::xml_document doc;
    while (batches.Next(doc, error, FPart)) {
        for (pugi::xml_node m : doc.children()) {
            if (!isElement(m, "mergeCell"))
                continue;
            // In "B2:C5" columns 2 to 3 and rows 2 to 5 are merged. A reference without a colon
            // leaves the right column at 0 and is refused below.
            const QByteArray ref(m.attribute("ref").value());
            const qsizetype colon = ref.indexOf(':');
            // Both ends live to the end of the loop: the parsers keep pointers into them.
            const QByteArray from = ref.left(colon);
            const QByteArray to = colon < 0 ? QByteArray() : ref.mid(colon + 1);
            const char *rest = nullptr;
            Merge merge;
            merge.left = columnOfRef(from.constData(), &rest);
            merge.top = rest ? rowOfRef(rest) : 0;
            // Cleared so that a second half without a usable column cannot take its row from the
            // digits of the first.
            rest = nullptr;
            merge.right = colon < 0 ? 0 : columnOfRef(to.constData(), &rest);
            merge.bottom = rest ? rowOfRef(rest) : 0;
            if (merge.left <= 0 || merge.top <= 0 || merge.right < merge.left ||
                merge.bottom < merge.top)
                return fail(error, 0, 0,
                            QStringLiteral("合并单元格范围“%1”不正确").arg(QString::fromUtf8(ref)));
            if (int(FMerges.size()) >= FLimits.maxMerges)
                return fail(error, 0, 0,
                            QStringLiteral("合并单元格超过%1处").arg(FLimits.maxMerges));
            FMerges.push_back(std::move(merge));
        }
    }
    if (error.isError())
        return false;
    // applyMerges takes the ranges in the order of their first rows.
    std::stable_sort(FMerges.begin(), FMerges.end(),
                     [](const Merge &a, const Merge &b) { return a.top < b.top; });
    return true;
}

bool XlsxSheetParser::readRow(const pugi::xml_node &row, ReadError &error)
{
    // A row without its own number follows the last one.
    int number = FLastRow + 1;
    if (pugi::xml_attribute r = row.attribute("r")) {
        number = rowOfRef(r.value());
        // Also catches an unreadable number, which comes back as 0. Increasing rows are what
        // SheetTable expects and what lets applyMerges drop a range once it has passed.
        if (number <= FLastRow)
            return fail(error, number > 0 ? number : FLastRow + 1, 0,
                        QStringLiteral("行号“%1”不正确（必须大于上一行的行号）")
                            .arg(QString::fromUtf8(r.value())));
    }
    if (number > FLimits.maxRows)
        return fail(error, number, 0, QStringLiteral("行数超过%1行").arg(FLimits.maxRows));
    FLastRow = number;
    // Both buffers hold one row at a time and are reused, which spares new allocations for each
    // row.
    FPending.clear();
    FRowText.clear();
    int column = 0;
    for (pugi::xml_node c : row.children()) {
        if (!isElement(c, "c"))
            continue;
        if (pugi::xml_attribute ref = c.attribute("r")) {
            const char *rest = nullptr;
            const int col = columnOfRef(ref.value(), &rest);
            // The row in a reference may be absent but must not contradict its row: "B7" inside
            // row 8 is refused.
            if (col <= 0 || (*rest && rowOfRef(rest) != number))
                return fail(
                    error, number, column + 1,
                    QStringLiteral("单元格位置“%1”不正确").arg(QString::fromUtf8(ref.value())));
            // Ensures that a column has at most one value in the row. A cell without a reference
            // sits right of the one before it.
            if (col <= column)
                return fail(error, number, col, QStringLiteral("单元格重复或顺序不正确"));
            column = col;
        } else {
            ++column;
        }
        if (column > FLimits.maxColumns)
            return fail(error, number, column,
                        QStringLiteral("列数超过%1列").arg(FLimits.maxColumns));
        if (!readCell(c, number, column, error))
            return false;
    }
    // Merging comes before the count and the sort, because it removes cells and adds copies, and
    // the copies count towards the limit.
    if (!applyMerges(number))
        return fail(error, number, 0, QStringLiteral("合并单元格的范围相互重叠"));
    if (FOut.CellCount() + qint64(FPending.size()) > FLimits.maxCells)
        return fail(error, number, 0, QStringLiteral("单元格超过%1个").arg(FLimits.maxCells));
    // Copies from merged ranges stand at the end of FPending, while the table needs increasing
    // columns.
    std::stable_sort(
        FPending.begin(), FPending.end(),
        [](const PendingCell &a, const PendingCell &b) { return a.column < b.column; });
    FOut.BeginRow(number, isTrue(row.attribute("hidden").value()));
    // The views are made here, when FRowText no longer grows; an earlier one would dangle once an
    // append moved the buffer. Columns count from 1 here and from 0 in the table.
    for (const PendingCell &p : FPending)
        FOut.AddCell(p.column - 1, QStringView(FRowText.data() + p.offset, p.length), p.kind,
                     p.flags);
    return true;
}

bool XlsxSheetParser::readCell(const pugi::xml_node &c, int rowNumber, int column, ReadError &error)
{
    const char *type = c.attribute("t").value();
    const pugi::xml_node v = childElement(c, "v");
    // A missing child gives an empty text here, not a null pointer.
    const char *value = v.text().get();
    std::uint8_t flags = childElement(c, "f") ? CellFormula : 0;
    CellKind kind = CellKind::Text;
    QString text;
    if (std::strcmp(type, "s") == 0) {
        unsigned index = 0;
        const char *end = value + std::strlen(value);
        const auto [p, ec] = std::from_chars(value, end, index);
        // An index past the table would read outside FStringRefs, so a damaged one is refused
        // rather than shown as empty.
        if (ec != std::errc() || p != end || !*value || index >= FBook.FStringRefs.size())
            return fail(error, rowNumber, column,
                        QStringLiteral("共享字符串编号“%1”不存在").arg(QString::fromUtf8(value)));
        const auto &ref = FBook.FStringRefs[index];
        text = QString(reinterpret_cast<const QChar *>(FBook.FStrings.data() + ref.first),
                       qsizetype(ref.second));
    } else if (std::strcmp(type, "inlineStr") == 0) {
        text = stringItemText(childElement(c, "is"));
    } else if (std::strcmp(type, "str") == 0) {
        text = QString::fromUtf8(value);
    } else if (std::strcmp(type, "b") == 0) {
        kind = CellKind::Boolean;
        text = isTrue(value) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else if (std::strcmp(type, "e") == 0) {
        kind = CellKind::Error;
        text = QString::fromUtf8(value);
    } else if (std::strcmp(type, "d") == 0) {
        kind = CellKind::Date;
        text = QString::fromUtf8(value);
        // "2024-03-01T00:00:00" becomes "2024-03-01", the same text a date format gives, while
        // "2024-03-01T08:30:00" keeps its time after a blank.
        if (text.endsWith(u"T00:00:00") || text.endsWith(u"T00:00:00Z"))
            text.truncate(10);
        text.replace(u'T', u' ');
    } else if (std::strcmp(type, "n") == 0 || !*type) {
        if (!v) {
            // A formula without a value is kept as an empty cell with its flag, so that it can be
            // told from a cell with nothing in it.
            if (flags & CellFormula)
                flags |= CellNoCachedValue;
            else
                return true; // a cell with a format only: nothing in it
        } else {
            double number = 0;
            if (!parseDouble(value, number))
                return fail(error, rowNumber, column,
                            QStringLiteral("数值“%1”不正确").arg(QString::fromUtf8(value)));
            // A style number the workbook does not have falls back to General, and the number is
            // shown plain.
            const unsigned s = c.attribute("s").as_uint(0);
            const XlsxStyle style =
                s < FBook.FStyles.size() ? FBook.FStyles[s] : XlsxStyle{XlsxStyle::General, 0};
            bool padded = false;
            text = FormatNumber(number, style, FBook.FDate1904, &padded);
            const bool date = style.kind == XlsxStyle::Date || style.kind == XlsxStyle::DateTime ||
                              style.kind == XlsxStyle::Time;
            kind = date ? CellKind::Date : CellKind::Number;
            // Padding proves that the leading zeros are there; without it the digits may have lost
            // some, and the flag says so. Dates get neither flag.
            if (!date)
                flags |= padded ? CellPadded : CellFromNumber;
        }
    } else {
        return fail(error, rowNumber, column,
                    QStringLiteral("单元格类型“%1”不正确").arg(QString::fromUtf8(type)));
    }
    if (text.size() > FLimits.maxCellChars)
        return fail(error, rowNumber, column,
                    QStringLiteral("单元格内容超过%1个字符").arg(FLimits.maxCellChars));
    // Offset and length are stored, not a pointer, because FRowText can still move while the row
    // is read.
    FPending.push_back(
        {column, std::uint32_t(FRowText.size()), std::uint32_t(text.size()), kind, flags});
    FRowText.append(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
    return true;
}

// A merged range shows its first cell's value across the whole range; the accountant reads
// every row of a merged membership type as having it, and so must the import.
bool XlsxSheetParser::applyMerges(int rowNumber)
{
    // FActive holds the ranges that reach this row. A range whose first row was skipped in the
    // file is picked up at a later row, and one that lies wholly in skipped rows is dropped again
    // by the next statement.
    while (FNextMerge < FMerges.size() && FMerges[FNextMerge].top <= rowNumber)
        FActive.push_back(FNextMerge++);
    std::erase_if(FActive, [&](std::size_t i) { return FMerges[i].bottom < rowNumber; });
    if (FActive.empty())
        return true;
    // Ranges that do not overlap cannot be more on one row than it has columns.
    if (FActive.size() > std::size_t(FLimits.maxColumns))
        return false;
    std::vector<std::pair<int, int>> covered; // columns this row takes from a range's first cell
    std::size_t fills = 0;
    for (std::size_t i : FActive) {
        Merge &m = FMerges[i];
        // The range keeps a copy of its own, because FRowText is cleared for the next row. If the
        // first row is not in the file, `seen` stays false and the range fills nothing.
        if (m.top == rowNumber) {
            for (const PendingCell &p : FPending) {
                if (p.column == m.left) {
                    m.text.assign(FRowText, p.offset, p.length);
                    m.kind = p.kind;
                    m.flags = p.flags;
                }
            }
            m.seen = true;
        }
        // With an empty first cell there is nothing to spread, and the covered cells keep what
        // they hold.
        if (!m.seen || m.text.empty())
            continue;
        // The first cell itself is left alone on the top row. For "A2:A5" row 2 therefore gets
        // nothing, and rows 3 to 5 get column 1.
        const int first = rowNumber == m.top ? m.left + 1 : m.left;
        if (first > m.right)
            continue;
        covered.emplace_back(first, m.right);
        fills += std::size_t(m.right - first + 1);
        if (fills > std::size_t(FLimits.maxColumns))
            return false; // ranges that overlap would copy the same cells again and again
    }
    // Once the spans are sorted by first column, comparing neighbours is enough: 2-4 and 5-6 pass,
    // 2-5 and 5-6 share column 5 and fail.
    std::sort(covered.begin(), covered.end());
    for (std::size_t k = 1; k < covered.size(); ++k) {
        if (covered[k].first <= covered[k - 1].second)
            return false;
    }
    // What the file holds in the covered cells is hidden by the range in every spreadsheet
    // program: the range's value replaces it.
    std::erase_if(FPending, [&](const PendingCell &p) {
        // Finds the last span starting at or before the cell's column; INT_MAX makes a span that
        // starts in that very column count. With spans 2-4 and 7-9, column 3 is dropped and column
        // 5 stays.
        auto it =
            std::upper_bound(covered.begin(), covered.end(), std::make_pair(p.column, INT_MAX));
        return it != covered.begin() && std::prev(it)->second >= p.column;
    });
    // A loop of its own after the removal, which would otherwise take out the new copies too. The
    // first cell's flags go along, so a copy of a formula's value still counts as one.
    for (std::size_t i : FActive) {
        const Merge &m = FMerges[i];
        if (!m.seen || m.text.empty())
            continue;
        for (int col = rowNumber == m.top ? m.left + 1 : m.left; col <= m.right; ++col) {
            FPending.push_back({col, std::uint32_t(FRowText.size()), std::uint32_t(m.text.size()),
                                m.kind, std::uint8_t(m.flags | CellMerged)});
            FRowText.append(m.text);
        }
    }
    return true;
}

} // namespace kximport
