// .xls workbooks through FreeXL: whatever the bytes, a table within the limits or a reason.
#include "fuzz/ImportFileFuzz.h"

#include "import/XlsWorkbook.h"

#include <QFileInfo>

#include <cstdint>

// Without its reader program every input would be refused unread.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!QFileInfo(kximport::XlsWorkbook::ReaderProgram()).isExecutable())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = kxfuzz::ImportInputPath("xls");
    kxfuzz::WriteInput(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    kxfuzz::ReadAllSheets(path);
    return 0;
}
