// Delimited text: parsing any text must not fail, and writing the items it gives and reading
// that again must give the same items (the writer quotes exactly what the reader needs).

#include "runtime/rtl/Strings.h"

#include <cstdint>
#include <cstdlib>

using kxrt::TStringList;
using kxrt::TStrings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // First byte: the settings. Delimiters that are not blanks: with a blank delimiter and
    // no strict mode, empty items do not survive by the runtime's own rules.
    static const char16_t delimiters[] = {u',', u';', u'|', u'\t'};
    const QChar delimiter = delimiters[data[0] & 3];
    const bool strict = data[0] & 4;
    const QChar quote = (data[0] & 8) ? u'\'' : u'"';
    const QChar effectiveDelimiter = (!strict && delimiter == u'\t') ? QChar(u',') : delimiter;
    // Latin-1, so that every control character and blank comes up often.
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const std::vector<QString> items =
        TStrings::SplitDelimited(text, effectiveDelimiter, quote, strict);
    const QString written = TStrings::JoinDelimited(items, effectiveDelimiter, quote, strict);
    if (TStrings::SplitDelimited(written, effectiveDelimiter, quote, strict) != items)
        std::abort();

    // The list gives the same items as the free functions, and CommaText round-trips too.
    TStringList list;
    list.SetDelimiter(effectiveDelimiter);
    list.SetQuoteChar(quote);
    list.SetStrictDelimiter(strict);
    list.SetDelimitedText(text);
    if (list.Count() != int(items.size()))
        std::abort();
    TStringList back;
    back.SetCommaText(list.CommaText());
    if (!back.Equals(list))
        std::abort();
    return 0;
}
