/*
 * Converts between ISO date-time text and day numbers by integer calendar arithmetic. Parsing
 * moves a Cursor over the text, checks each part's range and joins the day with the fraction of
 * the day; formatting splits the number again and prints the parts its field kind asks for. Both
 * directions measure the fraction away from zero, which lets dates before the epoch make the round
 * trip.
 */
#include "runtime/data/IsoDate.h"

#include <cmath>
#include <cstdio>

namespace kxrt {

namespace {

// Howard Hinnant's day-number algorithms, shifted to the OLE epoch.
constexpr long long kOleEpochFromUnix = -25569; // 1899-12-30 in days since 1970-01-01

// Counts days from 1970-01-01 with years that begin in March, which puts the leap day at the end.
// For 1970-01-01 the year becomes 1969, era 4 and yoe 369, doy is 306 and doe 135080; 584388 +
// 135080 - 719468 gives 0.
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down and keep
    // yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

// The inverse of daysFromCivil, for the same day count.
void civilFromDays(long long z, int &y, int &m, int &d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The corrections take out leap days before dividing. Day 1460 closes the fourth year: (1460 -
    // 1) / 365 is 3, where a plain division would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted with the previous March-based year, so they get one back.
    y = int(yy + (m <= 2));
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Needs a month from 1 to 12, as it indexes the table directly.
int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

struct Cursor
{
    const char *p;
    const char *end;
    // Reads exactly n digits. On failure neither the position nor out changes.
    bool digits(int n, int &out)
    {
        if (end - p < n)
            return false;
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
            v = v * 10 + (p[i] - '0');
        }
        p += n;
        out = v;
        return true;
    }
    bool lit(char c)
    {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
};

bool parseTime(Cursor &c, double &fraction)
{
    int h = 0, mi = 0, s = 0;
    if (!c.digits(2, h) || !c.lit(':') || !c.digits(2, mi))
        return false;
    // Seconds may be missing, but a second colon must be followed by two digits: "18:30" passes
    // and "18:30:" does not.
    if (c.lit(':') && !c.digits(2, s))
        return false;
    double ms = 0;
    if (c.lit('.')) {
        double scale = 100;
        const char *start = c.p;
        while (c.p < c.end && *c.p >= '0' && *c.p <= '9') {
            // Each digit weighs a tenth of the one before: ".25" gives 2 * 100 + 5 * 10 = 250 ms.
            // Digits after the third add parts of a millisecond.
            ms += (*c.p - '0') * scale;
            scale /= 10;
            ++c.p;
        }
        if (c.p == start)
            return false;
    }
    if (h > 23 || mi > 59 || s > 59)
        return false;
    fraction = ((h * 60.0 + mi) * 60.0 + s + ms / 1000.0) / 86400.0;
    return true;
}

// Also serves as the end check: text left over after the optional zone makes the parse fail.
bool skipZone(Cursor &c)
{
    if (c.lit('Z'))
        return c.p == c.end;
    if (c.p < c.end && (*c.p == '+' || *c.p == '-')) {
        ++c.p;
        int h = 0, m = 0;
        if (!c.digits(2, h) || !c.lit(':') || !c.digits(2, m))
            return false;
    }
    return c.p == c.end;
}

} // namespace

double oleFromCivil(int year, int month, int day)
{
    return double(daysFromCivil(year, unsigned(month), unsigned(day)) - kOleEpochFromUnix);
}

bool parseIsoDateTime(const char *text, std::size_t len, double &out)
{
    Cursor c{text, text + len};
    // A time of day alone: "hh:mm..." has its colon at index 2.
    if (len >= 5 && text[2] == ':') {
        double f = 0;
        if (!parseTime(c, f) || !skipZone(c))
            return false;
        out = f;
        return true;
    }
    int y = 0, m = 0, d = 0;
    if (!c.digits(4, y) || !c.lit('-') || !c.digits(2, m) || !c.lit('-') || !c.digits(2, d))
        return false;
    // The month is tested before daysInMonth uses it as an index, so this order matters.
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m) || y < 100)
        return false;
    const double day = oleFromCivil(y, m, d);
    double f = 0;
    if (c.lit('T') || c.lit(' ')) {
        if (!parseTime(c, f))
            return false;
    }
    if (!skipZone(c))
        return false;
    // Before the epoch the fraction still counts forward from midnight: -1.25 is
    // 1899-12-29 06:00.
    out = day < 0 ? day - f : day + f;
    return true;
}

int formatIsoDateTime(double ole, FieldType type, char *buf)
{
    if (!std::isfinite(ole))
        ole = 0;
    // Truncating toward zero mirrors the parser: -1.25 splits into day -1 and 0.25, which is
    // 06:00.
    double whole = std::trunc(ole);
    long long ms = std::llround(std::fabs(ole - whole) * 86400000.0);
    // Rounding can fill the whole day, which would print hour 24. For 1.9999999999 the 86400000 ms
    // become 0 and the day becomes 2.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += ole < 0 ? -1 : 1;
    }
    int y = 0, m = 0, d = 0;
    civilFromDays((long long)whole + kOleEpochFromUnix, y, m, d);
    const int h = int(ms / 3600000), mi = int(ms / 60000 % 60), s = int(ms / 1000 % 60),
              milli = int(ms % 1000);
    if (type == FieldType::Date)
        return std::snprintf(buf, 32, "%04d-%02d-%02d", y, m, d);
    if (type == FieldType::Time)
        return milli ? std::snprintf(buf, 32, "%02d:%02d:%02d.%03d", h, mi, s, milli)
                     : std::snprintf(buf, 32, "%02d:%02d:%02d", h, mi, s);
    return milli ? std::snprintf(buf, 32, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, h, mi, s,
                                 milli)
                 : std::snprintf(buf, 32, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, h, mi, s);
}

} // namespace kxrt
