#pragma once

// An .xlsx workbook read for import: its worksheets by name, and one sheet's cells as the
// user sees them (SheetTable.h).
//
// The zip comes through libzip (ZipArchive), every part's XML through pugixml; what is ours
// is only the mapping of cells to texts: shared and inline strings, numbers in their number
// format (leading zeros of "000000" kept), booleans, dates, formulas' cached values, merged
// ranges copied into each of their cells, hidden rows marked.
//
// A sheet's XML is parsed a batch of rows at a time, so that a sheet of a hundred thousand
// rows never stands in memory as one document tree, which would cost several times the text.

#include "import/SheetTable.h"
#include "import/ZipArchive.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace kximport {

struct XlsxStyle; // a cell format: what its number format does to a number

class XlsxWorkbook
{
public:
    explicit XlsxWorkbook(ReadLimits limits = {});
    ~XlsxWorkbook();

    // Reads the list of sheets and the cell formats.
    bool Open(const QString &path, ReadError &error);
    // Worksheets in the workbook's order (chart sheets are not listed).
    QStringList SheetNames() const;
    bool SheetHidden(int index) const;
    bool ReadSheet(int index, SheetTable &out, ReadError &error, const ReadProgress &progress = {});

    // The bytes of the members read so far, unpacked: what "the file's unpacked size" means
    // for the memory bounds.
    qint64 UnpackedBytes() const { return FUnpacked; }

private:
    struct Sheet
    {
        QString name;
        QString part;
        bool hidden = false;
    };
    bool readWorkbook(ReadError &error);
    bool readStyles(ReadError &error);
    bool readSharedStrings(ReadError &error);
    bool readPart(const QString &part, QByteArray &out, ReadError &error,
                  const ReadProgress &progress = {});

    ReadLimits FLimits;
    ZipArchive FZip;
    std::vector<Sheet> FSheets;
    std::vector<XlsxStyle> FStyles;
    bool FDate1904 = false;
    bool FStringsRead = false;
    // Shared strings, all in one buffer: a list of a hundred thousand names must not be a
    // hundred thousand heap objects.
    std::u16string FStrings;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> FStringRefs; // offset, length
    qint64 FUnpacked = 0;

    friend class XlsxSheetParser;
};

} // namespace kximport
