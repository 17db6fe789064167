#pragma once

// Writes the rows of an export source into a real .xlsx (libxlsxwriter).
//
// The sheet holds an optional title row (the title merged across the columns, bold and
// larger), the column titles (bold, frozen with the rows above them and the source's frozen
// columns), then one row per source row. Cells keep their kind: integers and floats are
// numbers with a number format from the column's scale, dates are dates, texts are texts
// (a code "000123" stays text), key-list columns are their shown texts. The title is also the
// workbook's title property and, made valid, the sheet's name.
//
// The target is never half-written: the workbook goes to a temporary file beside the target
// and is renamed over it only once it is complete; a cancelled or failed export removes it
// and leaves an existing target as it was.

#include "hostlib/RepExportSource.h"

#include <QString>

#include <functional>

namespace kxlib {

struct RepXlsxOptions
{
    QString path;
    QString title;
    bool titleRow = false;
    // From this many rows on, rows stream to a temporary file instead of staying in memory
    // until the end (libxlsxwriter's constant-memory mode, texts then inline).
    int constantMemoryRows = 20000;
    QString tmpDir; // for those temporary files; empty: the system's temporary folder
};

struct RepExportResult
{
    enum Status { Done, Cancelled, Failed };
    Status status = Failed;
    int rows = 0;     // data rows written
    QString message;  // for Failed: what went wrong, for the user
    int sysError = 0; // errno of the failure, 0 when it had none
    int lxwError = 0; // libxlsxwriter's code of the failure, 0 when it had none

    bool ok() const { return status == Done; }
};

// Called now and then while rows are written; answering false cancels the export.
using RepProgress = std::function<bool(int rowsDone, int rowsTotal)>;

// Rows the progress callback is called after (and at the end).
inline constexpr int RepProgressStep = 256;
// The most rows a sheet can hold.
inline constexpr int RepMaxSheetRows = 1048576;

RepExportResult RepWriteXlsx(RepExportSource &source, const RepXlsxOptions &options,
                             const RepProgress &progress = {});

// The sheet name made of a title: without the characters a sheet name may not hold, at most
// 31 characters; empty when nothing is left (the writer then uses "Sheet1").
QString RepSheetName(const QString &title);

} // namespace kxlib
