/*
 * Splits text at a separator, tests whether it reads as a finite number and replaces pieces of it;
 * the functions share no state and return new values.
 */
#include "hostlib/Kxstrutils.h"

#include "runtime/rtl/FloatText.h"

#include <cmath>

namespace kxlib {

QStringList StrToArray(const QString &text, const QString &separator)
{
    // Qt's split would give one empty piece for an empty text, not an empty list.
    if (text.isEmpty())
        return {};
    if (separator.isEmpty())
        return {text};
    return text.split(separator, Qt::KeepEmptyParts);
}

bool isNumeric(const QString &text)
{
    double value = 0;
    return kxrt::TryStrToFloat(text, value) && std::isfinite(value);
}

QString kxStrReplace(const QString &text, const QString &oldPiece, const QString &newPiece,
                     TReplaceFlags flags)
{
    // An empty old piece would otherwise match between all characters.
    if (oldPiece.isEmpty())
        return text;
    const Qt::CaseSensitivity cs =
        flags.testFlag(rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (flags.testFlag(rfReplaceAll)) {
        QString result = text;
        return result.replace(oldPiece, newPiece, cs);
    }
    const qsizetype at = text.indexOf(oldPiece, 0, cs);
    if (at < 0)
        return text;
    QString result = text;
    return result.replace(at, oldPiece.size(), newPiece);
}

} // namespace kxlib
