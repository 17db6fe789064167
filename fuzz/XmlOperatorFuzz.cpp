// TXMLOperator, the host's XML operator: a document parsed from any text is either valid or
// says why not (and then reads Null and writes nothing); attributes set on a valid one read
// back as set, also after the document is written out and parsed again.
//
// Input: the document's text, then NUL-separated operations "path\x01attribute\x01value",
// each set on the document and read back at once.

#include "hostlib/Kxxmloperate.h"

#include <QList>

#include <cstdint>
#include <cstdlib>

using kxlib::TXMLOperator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    TXMLOperator xml(QString::fromUtf8(parts.first()));
    if (xml.isValid() == !xml.errorText().isEmpty())
        std::abort();
    if (!xml.isValid()) {
        if (!xml.xml().isEmpty() || !xml.GetElementAttr(QString(), QStringLiteral("a")).isNull() ||
            xml.SetElement(QString(), QStringLiteral("a"), kxrt::Variant(QStringLiteral("v"))))
            std::abort();
        return 0;
    }
    struct Set
    {
        QString path, attribute, value;
    };
    std::vector<Set> done;
    for (qsizetype i = 1; i < parts.size() && i < 16; ++i) {
        const QList<QByteArray> fields = parts[i].split('\x01');
        if (fields.size() < 3)
            continue;
        const Set s{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]),
                    QString::fromUtf8(fields[2])};
        if (!xml.SetElement(s.path, s.attribute, kxrt::Variant(s.value)))
            continue; // names that are not XML names are refused
        if (xml.GetElementAttr(s.path, s.attribute).toString() != s.value)
            std::abort();
        done.push_back(s);
    }
    // What was written reads back the same from the text: escaping loses nothing.
    TXMLOperator again(xml.xml());
    if (!again.isValid())
        std::abort();
    for (const Set &s : done) {
        // A later set of the same attribute wins.
        if (xml.GetElementAttr(s.path, s.attribute).toString() !=
            again.GetElementAttr(s.path, s.attribute).toString())
            std::abort();
    }
    return 0;
}
