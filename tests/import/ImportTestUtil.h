#pragma once

// Shared by the import tests: archives with exactly the parts a case needs (written with
// libzip), minimal workbooks around a sheet's XML, and the Python of Debian (openpyxl, xlwt)
// that writes files the way other programs do.

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

using ZipParts = std::vector<std::pair<QString, QByteArray>>;

// An empty folder for one test under the test folder.
QString ImportTestDir(const QString &name);
void WriteZip(const QString &path, const ZipParts &parts);
void WriteBytes(const QString &path, const QByteArray &bytes);

// A workbook of one sheet "Sheet1" with this sheetData content (rows), and optionally styles
// and shared strings parts, and what follows sheetData (mergeCells).
ZipParts WorkbookParts(const QByteArray &rows, const QByteArray &styles = {},
                       const QByteArray &sharedStrings = {}, const QByteArray &afterData = {});

// Runs Debian's own python3 (not one a developer put first on PATH) on a script with
// arguments; empty when it succeeded, else its error output.
QString RunPython(const QString &script, const QStringList &args);
