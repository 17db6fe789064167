#pragma once

// What the import's fuzz targets share: an input written to a file the readers open by path,
// and the checks every read must pass.

#include "import/SheetFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace kxfuzz {

// One file per process, rewritten for each input.
QString ImportInputPath(const char *suffix);
void WriteInput(const QString &path, const QByteArray &bytes);

// Limits small enough that every input runs in milliseconds, and that the bounds are met.
kximport::ReadLimits FuzzLimits();

// Opens the file and reads every sheet; aborts on a broken promise: a refusal without a
// reason, a table past the limits.
void ReadAllSheets(const QString &path);

} // namespace kxfuzz
