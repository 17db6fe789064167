#pragma once

// Any file the import accepts, told apart by its first bytes rather than its name (a .xls
// that is really an .xlsx, as older systems and mail programs produce, still opens): a zip
// archive is an .xlsx workbook, an OLE compound file an .xls, anything else delimited text.

#include "import/SheetTable.h"
#include "import/TextTable.h"

#include <QStringList>

#include <memory>

namespace kximport {

class XlsxWorkbook;
class XlsWorkbook;

enum class SheetFileKind { Xlsx, Xls, Text };

class SheetFile
{
public:
    explicit SheetFile(ReadLimits limits = {});
    ~SheetFile();
    SheetFile(const SheetFile &) = delete;
    SheetFile &operator=(const SheetFile &) = delete;

    bool Open(const QString &path, ReadError &error);
    SheetFileKind Kind() const { return FKind; }
    // One name for a text file: the file's own.
    QStringList SheetNames() const;
    // The first sheet that is not hidden.
    int DefaultSheet() const;
    bool ReadSheet(int index, SheetTable &out, ReadError &error, const ReadProgress &progress = {});
    // The bytes read, unpacked (the file's size for text and .xls).
    qint64 UnpackedBytes() const;

private:
    ReadLimits FLimits;
    QString FPath;
    SheetFileKind FKind = SheetFileKind::Text;
    std::unique_ptr<XlsxWorkbook> FXlsx;
    std::unique_ptr<XlsWorkbook> FXls;
    qint64 FFileBytes = 0;
};

} // namespace kximport
