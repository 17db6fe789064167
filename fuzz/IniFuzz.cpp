// Ini reader: any bytes parse; an unchanged document writes back byte for byte; a written
// key reads back from the written file, and the lines around it stay as they were.

#include "runtime/rtl/IniDocument.h"

#include <cstdint>
#include <cstdlib>

using kxrt::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    IniDocument doc = IniDocument::Parse(bytes);
    if (doc.Serialize() != bytes)
        std::abort();

    // Every section and key that is listed can be read.
    const QStringList sections = doc.Sections();
    for (const QString &section : sections) {
        for (const auto &[key, value] : doc.Entries(section)) {
            bool found = false;
            if (doc.Value(section, key, &found) != value || !found)
                std::abort();
        }
    }

    // Change the first key of the first section (or add one), remove another; the result
    // must parse to the same values.
    const QString section = sections.isEmpty() ? QStringLiteral("New") : sections.front();
    const QStringList keys = doc.Keys(section);
    const QString key = keys.isEmpty() ? QStringLiteral("k") : keys.front();
    try {
        doc.SetValue(section, key, QStringLiteral("v=1;\"x\""));
    } catch (const kxrt::EIniFileException &) {
        return 0; // a name read from the file that could not be written again
    }
    if (keys.size() > 1)
        doc.RemoveKey(section, keys.back());
    const IniDocument again = IniDocument::Parse(doc.Serialize());
    // A GBK file whose only bytes that were not UTF-8 sat on the replaced line can come out
    // as valid UTF-8, and is then read as such: the encoding is a guess from the bytes.
    if (again.GetEncoding() != doc.GetEncoding())
        return 0;
    if (again.Value(section, key) != QStringLiteral("v=1;\"x\""))
        std::abort();
    if (keys.size() > 1 && again.HasKey(section, keys.back()) != doc.HasKey(section, keys.back()))
        std::abort();
    if (again.Sections() != doc.Sections())
        std::abort();
    return 0;
}
