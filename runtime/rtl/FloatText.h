#pragma once

// Float text as the desktop runtime writes and reads it: general format with up to 15
// significant digits, '.' as the decimal separator, no thousands separators.

#include <QString>

namespace kxrt {

QString FloatToStr(double v);
// Accepts an optional sign, digits with an optional fraction, and an optional exponent;
// surrounding blanks are allowed. Anything else fails and leaves `out` untouched.
bool TryStrToFloat(QStringView text, double &out);
// Throws EConvertError (std::invalid_argument) with a message naming the text.
double StrToFloat(QStringView text);

} // namespace kxrt
