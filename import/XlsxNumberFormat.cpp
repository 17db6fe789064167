/*
 * A format is first reduced to an XlsxStyle, from its code or its built-in id, and FormatNumber
 * then applies that style to a value. The style holds no reference to the code, so it can be
 * worked out once per format and used for many cells. What a style cannot show, such as a negative
 * date or a fraction under a zeros format, is passed to PlainNumber, so the stored number is shown
 * instead of a wrong reading.
 */
#include "import/XlsxNumberFormat.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace kximport {

namespace {

// The parts of a format code that carry its meaning: quoted texts, escaped characters and
// bracketed sections (colours, locales, conditions) taken out; [h] [m] [s] elapsed times kept
// as letters. Only the first section counts: it is the one for positive numbers.
QString meaningfulPart(const QString &code)
{
    // For example, "[Red]0.00;0" comes out as "0.00" and "[h]:mm" as "h:mm". Without this the d of
    // "[Red]" would be read as a day. An unclosed quote or bracket swallows the rest of the code.
    QString out;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            i = end < 0 ? code.size() : end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is shown as it is, or is padding
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            const QString inside = code.mid(i + 1, (end < 0 ? code.size() : end) - i - 1).toLower();
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" ||
                inside == u"s" || inside == u"ss")
                out += inside;
            i = end < 0 ? code.size() : end;
        } else {
            out += c.toLower();
        }
    }
    return out;
}

XlsxStyle styleOfCode(const QString &code)
{
    const QString part = meaningfulPart(code);
    if (part.contains(u'@'))
        return {XlsxStyle::Text, 0};
    const bool hasDate = part.contains(u'y') || part.contains(u'd') || part.contains(u'e');
    const bool hasTime = part.contains(u'h') || part.contains(u's');
    if (hasDate && hasTime)
        return {XlsxStyle::DateTime, 0};
    // The letter m stands for months or minutes. Beside h or s it means minutes, so "mm:ss" goes
    // on to Time; alone, as in "mmm", it is a date, unless digit places show that the code formats
    // a number.
    if (hasDate ||
        (part.contains(u'm') && !hasTime && !part.contains(u'0') && !part.contains(u'#')))
        return {XlsxStyle::Date, 0};
    if (hasTime)
        return {XlsxStyle::Time, 0};
    const QString trimmed = part.trimmed();
    // Nothing but zeros: "000000" gives 6 digits and "0" gives 1. One other character, as in
    // "#,##0", rules this out.
    if (!trimmed.isEmpty() && trimmed.count(u'0') == trimmed.size())
        return {XlsxStyle::Zeros, int(trimmed.size())};
    const qsizetype dot = trimmed.indexOf(u'.');
    if (dot >= 0) {
        int decimals = 0;
        for (qsizetype i = dot + 1;
             i < trimmed.size() && (trimmed[i] == u'0' || trimmed[i] == u'#'); ++i)
            ++decimals;
        return {XlsxStyle::Fixed, decimals};
    }
    return {XlsxStyle::General, 0};
}

} // namespace

XlsxStyle StyleOfFormat(int numFmtId, const QString &code)
{
    // A written code wins over the id; the built-in table serves formats that come without one.
    if (!code.isEmpty())
        return styleOfCode(code);
    switch (numFmtId) {
    case 1:
        return {XlsxStyle::Zeros, 1};
    case 2:
    case 4:
        return {XlsxStyle::Fixed, 2};
    case 14:
    case 15:
    case 16:
    case 17:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 34:
    case 35:
    case 36:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 57:
    case 58:
        return {XlsxStyle::Date, 0}; // 27-36 and 50-58 are the Chinese and East Asian dates
    case 22:
        return {XlsxStyle::DateTime, 0};
    // Some of these ids lie within the East Asian ranges above but show a time of day.
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
    case 33:
    case 45:
    case 46:
    case 47:
    case 55:
    case 56:
        return {XlsxStyle::Time, 0};
    case 49:
        return {XlsxStyle::Text, 0};
    default:
        return {XlsxStyle::General, 0};
    }
}

QString PlainNumber(double value)
{
    if (!std::isfinite(value))
        return QString();
    // The bound keeps the value well inside qint64 and within the digits a double holds exactly.
    // So 1001.0 gives "1001", while 1e15 goes on and gives "1E+15".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // Excel keeps 15 significant digits; more would show the binary rounding.
    QString s = QString::number(value, 'g', 15);
    return s.replace(u'e', u'E');
}

QString FormatNumber(double value, const XlsxStyle &style, bool date1904, bool *padded)
{
    if (padded)
        *padded = false;
    switch (style.kind) {
    case XlsxStyle::Date:
    case XlsxStyle::DateTime:
    case XlsxStyle::Time: {
        // The upper bound is 9999-12-31, the last day Excel knows.
        if (!std::isfinite(value) || value < 0 || value > 2958465.0)
            return PlainNumber(value); // Excel itself shows ##### for these
        double serial = value;
        // Both branches move the value to days since 1899-12-30. A 1904 workbook's day 0 becomes
        // 1462, which is 1904-01-01. In the other system 1 becomes 2, which is 1900-01-01, while
        // from 61 (1900-03-01) on the count already agrees.
        if (date1904)
            serial += 1462.0;
        else if (serial < 61.0)
            serial += 1.0; // Excel counts a 29 February 1900 that never was
        const qint64 days = qint64(std::floor(serial));
        // Rounded to whole seconds, since a fraction of a day is rarely exact: 45352.5 gives
        // 43200, noon on 2024-03-01. A fraction just below 1 rounds to 86400, and addSecs carries
        // it into the next day.
        const qint64 seconds = qint64(std::llround((serial - double(days)) * 86400.0));
        const QDateTime when(QDate(1899, 12, 30).addDays(days), QTime(0, 0));
        const QDateTime at = when.addSecs(seconds);
        if (style.kind == XlsxStyle::Time)
            return at.time().toString(u"HH:mm:ss");
        // A date format can hide a time of day in the value; it is shown so that it is not lost.
        if (style.kind == XlsxStyle::DateTime || seconds % 86400 != 0)
            return at.toString(u"yyyy-MM-dd HH:mm:ss");
        return at.date().toString(u"yyyy-MM-dd");
    }
    case XlsxStyle::Zeros:
        if (value == std::floor(value) && std::fabs(value) < 1e15) {
            // Padding works on the digits without their sign: 1001 under six zeros becomes
            // "001001", and -5 under three becomes "-005". A number that already fills the places
            // is not marked as padded.
            QString digits = QString::number(qint64(std::fabs(value)));
            if (digits.size() < style.digits) {
                digits = QString(style.digits - digits.size(), u'0') + digits;
                if (padded)
                    *padded = true;
            }
            return value < 0 ? u'-' + digits : digits;
        }
        return PlainNumber(value);
    case XlsxStyle::Fixed:
        if (std::isfinite(value) && std::fabs(value) < 1e15)
            return QString::number(value, 'f', style.digits);
        return PlainNumber(value);
    case XlsxStyle::General:
    case XlsxStyle::Text:
        break;
    }
    return PlainNumber(value);
}

} // namespace kximport
