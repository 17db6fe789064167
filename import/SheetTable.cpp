/*
 * Keeps a sheet in three flat arrays: rows, cells and one run of characters that the cells point
 * into by offset and length. A row stores only its first cell and ends where the next row begins,
 * so filling must go row by row, BeginRow before its cells, with columns ascending. Cell relies on
 * that order for its search.
 */
#include "import/SheetTable.h"

#include <algorithm>

namespace kximport {

// Row 3, column 2 and part "A" give "（A）第3行第2列：" before the message. A column without a row is not
// shown.
QString ReadError::text() const
{
    QString where;
    if (row > 0 && column > 0)
        where = QStringLiteral("第%1行第%2列：").arg(row).arg(column);
    else if (row > 0)
        where = QStringLiteral("第%1行：").arg(row);
    if (!part.isEmpty())
        where = QStringLiteral("（%1）").arg(part) + where;
    return where + what;
}

// Cells holding only blanks count as empty. The row must exist, since it is not range-checked here
// as it is in Cell.
bool SheetTable::RowEmpty(int row) const
{
    const std::size_t r = std::size_t(row);
    const std::uint32_t end =
        r + 1 < FRows.size() ? FRows[r + 1].firstCell : std::uint32_t(FCells.size());
    for (std::uint32_t i = FRows[r].firstCell; i < end; ++i) {
        const QStringView t(FText.data() + FCells[i].offset, FCells[i].length);
        if (!t.trimmed().isEmpty())
            return false;
    }
    return true;
}

// The returned text is a view into FText, so it must not be kept across a later AddCell or
// Reserve, which may move the characters.
CellView SheetTable::Cell(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0)
        return {};
    const std::size_t r = std::size_t(row);
    const auto first = FCells.begin() + FRows[r].firstCell;
    const auto last = r + 1 < FRows.size() ? FCells.begin() + FRows[r + 1].firstCell : FCells.end();
    // Cells of a row are few and sorted: a binary search keeps wide rows cheap as well.
    const auto it = std::lower_bound(first, last, column,
                                     [](const Entry &e, int c) { return int(e.column) < c; });
    if (it == last || int(it->column) != column)
        return {};
    return {QStringView(FText.data() + it->offset, it->length), it->kind, it->flags};
}

qint64 SheetTable::MemoryBytes() const
{
    return qint64(FRows.capacity() * sizeof(Row) + FCells.capacity() * sizeof(Entry) +
                  FText.capacity() * sizeof(char16_t));
}

// A row without cells shares its firstCell with the next row, which makes its range empty.
void SheetTable::BeginRow(int sourceRow, bool hidden)
{
    FRows.push_back({std::uint32_t(FCells.size()), sourceRow, hidden});
}

void SheetTable::AddCell(int column, QStringView text, CellKind kind, std::uint8_t flags)
{
    if (FRows.empty())
        BeginRow(1);
    // A repeated column keeps its first value: the readers never write one twice on purpose.
    if (FCells.size() > FRows.back().firstCell && int(FCells.back().column) >= column)
        return;
    Entry e;
    e.offset = std::uint32_t(FText.size());
    e.length = std::uint32_t(text.size());
    e.column = std::uint16_t(column);
    e.kind = kind;
    e.flags = flags;
    FText.append(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
    FCells.push_back(e);
    FColumns = std::max(FColumns, column + 1);
}

void SheetTable::Reserve(qsizetype cells, qsizetype chars)
{
    FCells.reserve(std::size_t(cells));
    FText.reserve(std::size_t(chars));
}

} // namespace kximport
