#pragma once

// An .xls workbook (BIFF, from older systems) read through FreeXL, which runs in a program of
// its own (kxxlsread, beside the running program): a file that trips FreeXL up costs that
// program, and the user gets a refusal. What it sends back is checked against the limits as
// if it came from the file itself.
//
// FreeXL gives each cell's value and whether it is a date, but not its number format: a code
// stored as a number comes back as its digits and is flagged, since its leading zeros cannot
// be known.

#include "import/SheetTable.h"

#include <QStringList>

namespace kximport {

class XlsWorkbook
{
public:
    explicit XlsWorkbook(ReadLimits limits = {});

    bool Open(const QString &path, ReadError &error);
    QStringList SheetNames() const { return FNames; }
    bool ReadSheet(int index, SheetTable &out, ReadError &error, const ReadProgress &progress = {});

    // Where kxxlsread is; by default beside the running program.
    static QString ReaderProgram();
    static void SetReaderProgram(const QString &path);

private:
    ReadLimits FLimits;
    QString FPath;
    QStringList FNames;
};

} // namespace kximport
