#pragma once

// Small text helpers of the host library that module code calls by their library names.

#include <QFlags>
#include <QString>
#include <QStringList>

namespace kxlib {

enum TReplaceFlag : unsigned {
    rfReplaceAll = 0x1, // every occurrence, not only the first
    rfIgnoreCase = 0x2, // the old piece matches without regard to case
};
Q_DECLARE_FLAGS(TReplaceFlags, TReplaceFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReplaceFlags)

// The pieces between separators, in order. An empty text gives no pieces; a text that ends
// with a separator ends with an empty piece, so that "a|b|" keeps its three columns. An
// empty separator gives the text as the single piece.
QStringList StrToArray(const QString &text, const QString &separator);

// True when the text is a decimal number as the runtime reads floats (sign, digits,
// fraction, exponent; blanks around it allowed). Infinity and NaN texts are not numbers.
bool isNumeric(const QString &text);

// The text with the old piece replaced by the new one: the first occurrence, or every one
// with rfReplaceAll. Replacements are not scanned again, so doubling quotes terminates.
QString kxStrReplace(const QString &text, const QString &oldPiece, const QString &newPiece,
                     TReplaceFlags flags);

} // namespace kxlib
