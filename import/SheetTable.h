#pragma once

// What the readers of imported files hand on: the cells of one sheet as texts, row by row,
// with what each cell was in the file, and the limits they read within.
//
// The texts are what the user sees in his spreadsheet program: a number formatted "000000"
// comes back as "001001", a date as "2024-03-01", a formula as its last computed value.
// Storage is one text buffer and one small entry per cell, never one heap object per cell:
// a sheet of a million cells must cost little more than its texts.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <vector>

namespace kximport {

enum class CellKind : std::uint8_t { Text, Number, Boolean, Date, Error };

// What the reader knows about how a cell's text came to be.
enum CellFlag : std::uint8_t {
    CellFormula = 1,       // the text is a formula's cached value
    CellMerged = 2,        // copied from the first cell of a merged range
    CellPadded = 4,        // a number shown with leading zeros by its number format
    CellFromNumber = 8,    // a number written out as its digits: leading zeros may be lost
    CellNoCachedValue = 16 // a formula without a computed value: the text is empty
};

struct CellView
{
    QStringView text;
    CellKind kind = CellKind::Text;
    std::uint8_t flags = 0;
};

// Where a reader stopped and why, for the user. `row` and `column` are 1-based; 0 where the
// failure belongs to no cell (a damaged archive, a missing part).
struct ReadError
{
    QString what;
    QString part; // the archive member or "" for the file itself
    int row = 0;
    int column = 0;
    bool cancelled = false; // the user stopped the reading: no fault of the file

    bool isError() const { return !what.isEmpty(); }
    // One line for a message box: the place, then the cause.
    QString text() const;
};

// Bounds that keep a hostile file from taking the machine: an archive member that unpacks
// to gigabytes, a sheet that claims a million columns, a text of a million characters.
struct ReadLimits
{
    qint64 maxFileBytes = 256LL * 1024 * 1024;
    qint64 maxPartBytes = 512LL * 1024 * 1024;   // one unpacked archive member
    qint64 maxTotalBytes = 1024LL * 1024 * 1024; // all members read, unpacked
    // Unpacked over packed size, past the first mebibyte of a member: sheet XML packs ten
    // to thirty times, a zip bomb thousands of times.
    double maxRatio = 200.0;
    int maxRows = 1048576; // what Excel holds
    int maxColumns = 16384;
    qint64 maxCells = 20'000'000;
    int maxCellChars = 32767; // Excel's own cap on a cell
    int maxMerges = 100000;
};

// Called now and then with the share done (0..1); answering false stops the reading.
using ReadProgress = std::function<bool(double done)>;

class SheetTable
{
public:
    int RowCount() const { return int(FRows.size()); }
    // The widest row's column count.
    int ColumnCount() const { return FColumns; }
    // The row's number in the file: the sheet's row number or the text's line number.
    int SourceRow(int row) const { return FRows[std::size_t(row)].source; }
    bool RowHidden(int row) const { return FRows[std::size_t(row)].hidden; }
    bool RowEmpty(int row) const;
    // An empty view for a cell the row does not hold.
    CellView Cell(int row, int column) const;
    QString Text(int row, int column) const { return Cell(row, column).text.toString(); }

    qint64 CellCount() const { return qint64(FCells.size()); }
    // The bytes the table holds, for the memory bounds and their benchmark.
    qint64 MemoryBytes() const;

    // Building: rows in the order of the file, cells of a row in increasing columns.
    void BeginRow(int sourceRow, bool hidden = false);
    void AddCell(int column, QStringView text, CellKind kind = CellKind::Text,
                 std::uint8_t flags = 0);
    void Reserve(qsizetype cells, qsizetype chars);

private:
    struct Entry
    {
        std::uint32_t offset; // into FText
        std::uint32_t length;
        std::uint16_t column;
        CellKind kind;
        std::uint8_t flags;
    };
    struct Row
    {
        std::uint32_t firstCell;
        int source;
        bool hidden;
    };
    std::vector<Row> FRows;
    std::vector<Entry> FCells;
    std::u16string FText;
    int FColumns = 0;
};

} // namespace kximport
