// Delimited text in any encoding: a table within the limits or a reason; and a table read
// from valid UTF-8 reads the same from its GBK form, since the encoding is told by the bytes.
#include "fuzz/ImportFileFuzz.h"

#include "import/TextTable.h"
#include "runtime/rtl/Codecs.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const kximport::ReadLimits limits = kxfuzz::FuzzLimits();
    kximport::SheetTable t;
    kximport::ReadError error;
    kximport::TextFormat format;
    if (!kximport::ReadTextBytes(bytes, t, error, limits, {}, &format)) {
        if (error.what.isEmpty())
            std::abort();
        return 0;
    }
    if (t.RowCount() > limits.maxRows || t.CellCount() > limits.maxCells)
        std::abort();
    // Text that is valid UTF-8 without a byte-order mark, whose GBK bytes are no valid UTF-8
    // and convert back to the same characters: read as GBK, they give the same table.
    if (format.encoding != kximport::TextEncoding::Utf8 || bytes.contains('\0'))
        return 0;
    const QString text = QString::fromUtf8(bytes);
    const QByteArray gbk = kxrt::UnicodeToGbk(text);
    if (kxrt::IsValidUtf8(gbk) || gbk.startsWith("\xff\xfe") || gbk.startsWith("\xfe\xff") ||
        gbk.startsWith("\xef\xbb\xbf") || kxrt::GbkToUnicode(gbk) != text)
        return 0;
    kximport::SheetTable again;
    if (!kximport::ReadTextBytes(gbk, again, error, limits))
        return 0; // limits count bytes differently; nothing to compare
    if (again.RowCount() != t.RowCount())
        std::abort();
    for (int r = 0; r < t.RowCount(); ++r) {
        for (int c = 0; c < t.ColumnCount(); ++c) {
            if (t.Text(r, c) != again.Text(r, c))
                std::abort();
        }
    }
    return 0;
}
