/*
 * Puts each input in a temporary file and reads it back through SheetFile, aborting when an answer
 * breaks the rules. A target calls WriteInput first, then ReadAllSheets on the same path. The
 * reader gets its bounds from FuzzLimits, and its tables are checked against those same numbers. A
 * refusal that gives a reason counts as a pass.
 */
#include "fuzz/ImportFileFuzz.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace kxfuzz {

QString ImportInputPath(const char *suffix)
{
    return QDir::tempPath() +
           QStringLiteral("/kx-import-fuzz-%1.%2").arg(::getpid()).arg(QString::fromLatin1(suffix));
}

void WriteInput(const QString &path, const QByteArray &bytes)
{
    // The file closes when f leaves scope, which flushes the bytes before the caller opens the
    // path for reading.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

kximport::ReadLimits FuzzLimits()
{
    kximport::ReadLimits l;
    l.maxFileBytes = 4 * 1024 * 1024;
    l.maxPartBytes = 8 * 1024 * 1024;
    l.maxTotalBytes = 16 * 1024 * 1024;
    l.maxRows = 5000;
    l.maxColumns = 200;
    l.maxCells = 20000;
    l.maxCellChars = 2000;
    l.maxMerges = 500;
    return l;
}

void ReadAllSheets(const QString &path)
{
    const kximport::ReadLimits limits = FuzzLimits();
    kximport::SheetFile file(limits);
    kximport::ReadError error;
    if (!file.Open(path, error)) {
        if (error.what.isEmpty())
            std::abort();
        return;
    }
    const int sheets = int(std::min<qsizetype>(file.SheetNames().size(), 4));
    for (int s = 0; s < sheets; ++s) {
        kximport::SheetTable t;
        if (!file.ReadSheet(s, t, error)) {
            // Nothing here asks for a cancel, so a cancelled read is as wrong as one without a
            // reason.
            if (error.what.isEmpty() || error.cancelled)
                std::abort();
            continue;
        }
        if (t.RowCount() > limits.maxRows || t.CellCount() > limits.maxCells ||
            t.ColumnCount() > limits.maxColumns)
            std::abort();
        for (int r = 0; r < t.RowCount(); ++r) {
            for (int c = 0; c < t.ColumnCount(); ++c) {
                if (t.Cell(r, c).text.size() > limits.maxCellChars)
                    std::abort();
            }
        }
    }
}

} // namespace kxfuzz
