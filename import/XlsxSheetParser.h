#pragma once

// One worksheet's XML into a SheetTable: the mapping of cells to texts. Used by
// XlsxWorkbook, which owns the shared strings and cell formats it reads them with.

#include "import/SheetTable.h"

#include <QByteArray>

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace kximport {

class XlsxWorkbook;

class XlsxSheetParser
{
public:
    XlsxSheetParser(const XlsxWorkbook &book, const ReadLimits &limits, SheetTable &out);
    bool Parse(const QByteArray &xml, const QString &part, ReadError &error,
               const ReadProgress &progress);

private:
    struct Merge
    {
        int top, left, bottom, right; // 1-based, inclusive
        std::u16string text;
        CellKind kind = CellKind::Text;
        std::uint8_t flags = 0;
        bool seen = false; // its first cell has been read
    };
    struct PendingCell
    {
        int column; // 1-based
        std::uint32_t offset, length;
        CellKind kind;
        std::uint8_t flags;
    };

    bool readMerges(const QByteArray &xml, ReadError &error);
    bool readRow(const pugi::xml_node &row, ReadError &error);
    bool readCell(const pugi::xml_node &c, int rowNumber, int column, ReadError &error);
    bool applyMerges(int rowNumber); // false when ranges overlap
    bool fail(ReadError &error, int row, int column, const QString &what);

    const XlsxWorkbook &FBook;
    const ReadLimits &FLimits;
    SheetTable &FOut;
    QString FPart;
    std::vector<Merge> FMerges; // by top row
    std::size_t FNextMerge = 0; // the first merge not yet reached
    std::vector<std::size_t> FActive;
    std::vector<PendingCell> FPending; // the row being read
    std::u16string FRowText;
    int FLastRow = 0;
};

} // namespace kximport
