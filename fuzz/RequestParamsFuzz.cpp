// Server request parameters: any bytes are either refused with a reason or give one
// element; every attribute value then goes through the id and integer parsers, whose
// answers must agree with the text they came from.

#include "server/RequestParams.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace kxserver;

namespace {

void checkValue(const QString &text)
{
    if (const std::optional<qint64> n = parseInteger(text)) {
        // Digits only, so the value spelt back differs from the text at most by leading
        // zeros and the sign of zero.
        const bool negative = text.startsWith(QLatin1Char('-'));
        QString digits = negative ? text.mid(1) : text;
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        const QString expected = (negative && *n != 0 ? QStringLiteral("-") : QString()) + digits;
        if (QString::number(*n) != expected)
            std::abort();
    }
    if (const std::optional<std::vector<qint64>> ids = parseQuotedIdList(text)) {
        if (ids->empty() || qsizetype(ids->size()) != text.count(QLatin1Char(',')) + 1)
            std::abort();
    }
    if (characterCount(text) > text.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString xml = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    RequestParams params;
    QString error;
    const bool ok = params.parse(xml, error);
    if (ok == !error.isEmpty())
        std::abort();
    checkValue(xml);
    if (!ok)
        return 0;
    for (const char *name : {"id", "FundID", "FromFundID", "ToFundID", "l_id", "qsdm", "qshylx"})
        checkValue(params.text(name));
    return 0;
}
