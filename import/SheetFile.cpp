/*
 * Chooses a reader by the file's signature and forwards the later calls to it. Open must have
 * succeeded first, because the other methods use FKind to decide which workbook pointer to
 * dereference. Delimited text has no workbook object: it is read from the stored path at each
 * ReadSheet.
 */
#include "import/SheetFile.h"

#include "import/XlsWorkbook.h"
#include "import/XlsxWorkbook.h"

#include <QFile>
#include <QFileInfo>

namespace kximport {

SheetFile::SheetFile(ReadLimits limits)
    : FLimits(limits)
{}

// Defined here, where both workbook classes are complete; the header only declares them, and
// unique_ptr needs the full type to delete its object.
SheetFile::~SheetFile() = default;

bool SheetFile::Open(const QString &path, ReadError &error)
{
    error = {};
    FPath = path;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        error.what = QStringLiteral("文件不存在或无法读取");
        return false;
    }
    FFileBytes = file.size();
    // Eight bytes cover the longest signature compared below. A shorter file simply matches none
    // and counts as text.
    const QByteArray head = file.read(8);
    file.close();
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        FKind = SheetFileKind::Xlsx;
        FXlsx = std::make_unique<XlsxWorkbook>(FLimits);
        return FXlsx->Open(path, error);
    }
    if (head.startsWith("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")) {
        FKind = SheetFileKind::Xls;
        FXls = std::make_unique<XlsWorkbook>(FLimits);
        return FXls->Open(path, error);
    }
    FKind = SheetFileKind::Text;
    return true;
}

QStringList SheetFile::SheetNames() const
{
    switch (FKind) {
    case SheetFileKind::Xlsx:
        return FXlsx->SheetNames();
    case SheetFileKind::Xls:
        return FXls->SheetNames();
    case SheetFileKind::Text:
        break;
    }
    return {QFileInfo(FPath).completeBaseName()};
}

// Falls back to 0 when every .xlsx sheet is hidden.
int SheetFile::DefaultSheet() const
{
    if (FKind == SheetFileKind::Xlsx) {
        for (int i = 0; i < FXlsx->SheetNames().size(); ++i) {
            if (!FXlsx->SheetHidden(i))
                return i;
        }
    }
    return 0;
}

bool SheetFile::ReadSheet(int index, SheetTable &out, ReadError &error,
                          const ReadProgress &progress)
{
    switch (FKind) {
    case SheetFileKind::Xlsx:
        return FXlsx->ReadSheet(index, out, error, progress);
    case SheetFileKind::Xls:
        return FXls->ReadSheet(index, out, error, progress);
    case SheetFileKind::Text:
        break;
    }
    return ReadTextFile(FPath, out, error, FLimits, progress);
}

qint64 SheetFile::UnpackedBytes() const
{
    return FKind == SheetFileKind::Xlsx ? FXlsx->UnpackedBytes() : FFileBytes;
}

} // namespace kximport
