/*
 * Turns doubles into text with at most 15 significant digits and reads decimal text back. Reading
 * checks the grammar by hand before strtod computes the value, and StrToFloat wraps that check for
 * callers that want an exception instead of a false result. The NAN and INF texts written here are
 * refused on reading, because a number needs at least one digit.
 */
#include "runtime/rtl/FloatText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kxrt {

QString FloatToStr(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Catches negative zero too, and keeps zero away from log10, whose infinite result has no int
    // value.
    if (v == 0)
        return QStringLiteral("0");

    // General format: fixed notation while the digits before the point fit into the
    // precision and the value is not below 1e-4, scientific otherwise.
    char buf[64];
    const int exponent = int(std::floor(std::log10(std::fabs(v))));
    if (exponent >= 15 || exponent < -4) {
        // One digit before the point and 14 after make 15. For 2.5e-7 the buffer holds
        // 2.50000000000000E-07, which is trimmed to 2.5E-7.
        std::snprintf(buf, sizeof buf, "%.14E", v);
        QString s = QString::fromLatin1(buf);
        const int e = s.indexOf(QLatin1Char('E'));
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        while (mant.endsWith(QLatin1Char('0')))
            mant.chop(1);
        if (mant.endsWith(QLatin1Char('.')))
            mant.chop(1);
        // Exponent as sign and digits without leading zeros: 1E+20, 1E-7.
        const QChar sign = exp.at(0);
        QString digits = exp.mid(1);
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        return mant + QLatin1Char('E') + sign + digits;
    }
    // Fifteen digits hide binary noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.15G", v);
    QString s = QString::fromLatin1(buf);
    // Zeros may go only after a point, or 100 would shrink to 1.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

bool TryStrToFloat(QStringView text, double &out)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return false;
    qsizetype i = 0;
    // Moves `pos` past ASCII digits and returns how many there were.
    auto digitsAt = [&](qsizetype &pos) {
        const qsizetype start = pos;
        while (pos < t.size() && t[pos] >= u'0' && t[pos] <= u'9')
            ++pos;
        return pos - start;
    };
    if (t[i] == u'+' || t[i] == u'-')
        ++i;
    qsizetype intDigits = digitsAt(i);
    qsizetype fracDigits = 0;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        fracDigits = digitsAt(i);
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (intDigits + fracDigits == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        if (digitsAt(i) == 0)
            return false;
    }
    // Leftover characters refuse the text, including the hexadecimal, "inf" and "nan" forms that
    // strtod would take.
    if (i != t.size())
        return false;
    const QByteArray latin = t.toLatin1();
    char *end = nullptr;
    const double v = std::strtod(latin.constData(), &end);
    // An overflow such as 1e999 comes back infinite and is refused, leaving `out` unchanged.
    if (end != latin.constData() + latin.size() || std::isinf(v))
        return false;
    out = v;
    return true;
}

double StrToFloat(QStringView text)
{
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return v;
}

} // namespace kxrt
