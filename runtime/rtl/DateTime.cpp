/*
 * Converts between Qt's dates and a double counting days from 1899-12-30, and reads and writes
 * such values as text. The two QDateTime conversions and FromQDate hold the arithmetic, and the
 * clock, encoding and text functions go through them. An invalid date turns into 0.0, which is
 * also the value of the epoch itself.
 */
#include "runtime/rtl/DateTime.h"

#include <cmath>

namespace kxrt {

namespace {

const QDate &epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}

// A double, so that dividing whole milliseconds by it keeps the fraction.
constexpr double msecsPerDay = 86400000.0;

} // namespace

TDateTime FromQDate(const QDate &d)
{
    return d.isValid() ? double(epoch().daysTo(d)) : 0.0;
}

TDateTime FromQDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return 0.0;
    const double day = FromQDate(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / msecsPerDay;
    // Before the epoch the fraction counts away from zero, as in the desktop runtime:
    // -1.25 is 1899-12-29 06:00.
    return day < 0 ? day - frac : day + frac;
}

QDateTime ToQDateTime(TDateTime v)
{
    // NaN and infinity have no day number to convert; the invalid result makes DateToStr return an
    // empty string.
    if (!std::isfinite(v))
        return {};
    const double dayPart = std::trunc(v);
    double frac = std::fabs(v - dayPart);
    // Rounding can reach a full day, which QTime cannot hold: 1.999999999 gives 86400000 ms and
    // becomes day 2 at 00:00.
    qint64 ms = std::llround(frac * msecsPerDay);
    qint64 days = qint64(dayPart);
    if (ms >= qint64(msecsPerDay)) { // rounding up to the next midnight
        ms -= qint64(msecsPerDay);
        days += v < 0 ? -1 : 1;
    }
    return QDateTime(epoch().addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime Now()
{
    return FromQDateTime(QDateTime::currentDateTime());
}

TDateTime Date()
{
    return FromQDate(QDate::currentDate());
}

TDateTime DateOf(TDateTime v)
{
    return FromQDate(ToQDateTime(v).date());
}

TDateTime EncodeDate(int year, int month, int day)
{
    return FromQDate(QDate(year, month, day));
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec)
{
    // Qt sets a valid date with an invalid time to midnight, so hour 25 loses only the time, while
    // an invalid date gives 0.0.
    return FromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec)));
}

QString DateToStr(TDateTime v)
{
    return ToQDateTime(v).date().toString(QLatin1String(HostDateFormat));
}

QString DateTimeToStr(TDateTime v)
{
    const QDateTime dt = ToQDateTime(v);
    // 1.0 prints as 1899-12-31 and 1.5 as 1899-12-31 12:00:00.
    if (dt.time().msecsSinceStartOfDay() == 0)
        return dt.date().toString(QLatin1String(HostDateFormat));
    return dt.toString(QLatin1String(HostDateTimeFormat));
}

bool TryStrToDateTime(QStringView text, TDateTime &out)
{
    const QString t = text.trimmed().toString();
    if (t.isEmpty())
        return false;
    static const char *const formats[] = {"yyyy-MM-dd",          "yyyy-MM-dd hh:mm:ss.zzz",
                                          "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm",
                                          "yyyy-MM-ddThh:mm:ss.zzz", "yyyy-MM-ddThh:mm:ss",
                                          "yyyy-MM-ddThh:mm",   "yyyy/M/d",
                                          "yyyy/M/d h:mm:ss"};
    // A format has to match the whole text, so the date-only one does not accept a text with a
    // time. On failure `out` keeps its old value.
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) {
            out = FromQDateTime(dt);
            return true;
        }
    }
    return false;
}

} // namespace kxrt
