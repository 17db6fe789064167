#pragma once

// Date-times as the desktop runtime keeps them: a double counting days since 1899-12-30,
// the fraction being the time of day. The host's date text is yyyy-MM-dd.

#include <QDateTime>
#include <QString>

namespace kxrt {

using TDateTime = double;

inline constexpr const char *HostDateFormat = "yyyy-MM-dd";
inline constexpr const char *HostDateTimeFormat = "yyyy-MM-dd hh:mm:ss";

TDateTime Now();
TDateTime Date(); // today at midnight
TDateTime DateOf(TDateTime v); // the day, time of day cut off (towards the earlier midnight)
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec = 0);

QDateTime ToQDateTime(TDateTime v); // local time, millisecond precision
TDateTime FromQDateTime(const QDateTime &dt);
TDateTime FromQDate(const QDate &d);

QString DateToStr(TDateTime v);     // yyyy-MM-dd
QString DateTimeToStr(TDateTime v); // yyyy-MM-dd, with " hh:mm:ss" when there is a time of day
// Reads yyyy-MM-dd, yyyy-MM-dd hh:mm[:ss[.zzz]] and the ISO form with 'T'.
bool TryStrToDateTime(QStringView text, TDateTime &out);

} // namespace kxrt
