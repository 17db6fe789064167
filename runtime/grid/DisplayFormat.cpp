/*
 * Turns a date-time number into text by walking a pattern of letter runs: a run's letter picks the
 * date or time part and its length picks the padding or name form. Month names come from the C
 * locale, so the result does not vary with the user's language settings.
 */
#include "runtime/grid/DisplayFormat.h"

#include "runtime/rtl/DateTime.h"

#include <QDateTime>
#include <QLocale>

namespace kxrt {

QString FormatDateTime(const QString &pattern, double dateTime)
{
    const QDateTime dt = ToQDateTime(dateTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QLocale c = QLocale::c();
    QString out;
    // True from an hour run until the next letter run, so a short m run can mean minutes: in
    // "hh:mm" the colon keeps it set, while in "hh:nn mm" the n clears it and mm prints the month.
    bool afterHour = false;
    for (int i = 0; i < pattern.size();) {
        const QChar ch = pattern[i];
        int run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == ch.toLower())
            ++run;
        const QChar lower = ch.toLower();
        auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
        if (ch == u'\'' || ch == u'"') {
            const int end = pattern.indexOf(ch, i + 1);
            // Without a closing quote the rest of the pattern is literal text; stop + 1 then
            // passes the end and stops the loop.
            const int stop = end < 0 ? int(pattern.size()) : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            // Skips the update below, so quoted text between hour and minutes leaves afterHour as
            // it was.
            continue;
        }
        if (lower == u'y') {
            out += run <= 2 ? two(d.year() % 100) : QString::number(d.year());
        } else if (lower == u'm') {
            if (afterHour && run <= 2)
                out += run == 2 ? two(t.minute()) : QString::number(t.minute());
            else if (run >= 4)
                out += c.monthName(d.month(), QLocale::LongFormat);
            else if (run == 3)
                out += c.monthName(d.month(), QLocale::ShortFormat);
            else
                out += run == 2 ? two(d.month()) : QString::number(d.month());
        } else if (lower == u'd') {
            out += run >= 2 ? two(d.day()) : QString::number(d.day());
        } else if (lower == u'h') {
            out += run >= 2 ? two(t.hour()) : QString::number(t.hour());
        } else if (lower == u'n') {
            out += run >= 2 ? two(t.minute()) : QString::number(t.minute());
        } else if (lower == u's') {
            out += run >= 2 ? two(t.second()) : QString::number(t.second());
        } else if (lower == u'z') {
            // Pads to three digits only for zzz or longer: 7 ms gives "007", but "7" for z.
            out += QString::number(t.msec()).rightJustified(run >= 3 ? 3 : 1, u'0');
        } else if (ch == u'/') {
            out += QString(run, u'-');
        } else {
            out += QString(run, ch);
        }
        if (lower == u'h')
            afterHour = true;
        else if (lower.isLetter())
            afterHour = false;
        i += run;
    }
    return out;
}

} // namespace kxrt
