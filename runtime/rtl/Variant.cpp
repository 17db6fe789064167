/*
 * Holds a tagged value as a type code plus a std::variant payload, together with a scaled decimal,
 * and converts, compares and hashes both. Constructors and factories set code and payload as a
 * pair; the conversions mostly pick their branch by the payload, while toString() goes by the
 * code, so the two must stay in step. Numbers meet either as Decimal, when both sides are exact,
 * or as double. equals(), compare() and hash() share one ranking of kinds and have to be changed
 * together. Arrays sit behind a shared pointer that is cloned before a write if another variant
 * still holds it.
 */
#include "runtime/rtl/Variant.h"

#include "runtime/rtl/DateTime.h"
#include "runtime/rtl/FloatText.h"

#include <QHash>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kxrt {

namespace {

// Valid for n from 0 to 18: 10^18 fits in 64 signed bits, 10^19 does not.
constexpr std::int64_t pow10i(int n)
{
    std::int64_t r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

constexpr int maxDecimalScale = 18;

// Lists the codes whose payload is an int64. fromInt() replaces a code not listed here with
// varInt64, and isNumeric() and isOrdinal() build on the same list.
bool isIntegerCode(TVarType t)
{
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return true;
    default:
        return false;
    }
}

// A text that reads as a number takes part in numeric comparison; the check is strict so
// that codes such as "0012" still compare as numbers only when they really are numbers.
bool textAsNumber(const QString &s, double &out)
{
    return TryStrToFloat(s, out);
}

int cmpDouble(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Ranks for the total order: Empty, Null, numbers (incl. booleans and dates), texts, arrays.
int rank(const Variant &v)
{
    // equals(), compare() and hash() switch on these numbers, so a new or moved rank has to be
    // carried through all three.
    if (v.isEmpty())
        return 0;
    if (v.isNull())
        return 1;
    if (v.isArray())
        return 4;
    if (v.isText())
        return 3;
    return 2;
}

bool bothExact(const Variant &a, const Variant &b)
{
    // Currency, dates and floats are held as double and are therefore left to cmpDouble().
    auto exact = [](const Variant &v) {
        return v.isOrdinal() || v.type() == varDecimal;
    };
    return exact(a) && exact(b);
}

// Compares two exactly representable numbers (integers, booleans, decimals) without
// going through double, so that large ids and long decimals stay exact.
int compareExact(const Variant &a, const Variant &b)
{
    const Decimal x = a.toDecimal().normalized();
    const Decimal y = b.toDecimal().normalized();
    // Both mantissas are raised to the larger scale before comparing: 1.5 (15, scale 1) against 2
    // (2, scale 0) becomes 15 against 20. A 19-digit mantissa times 10^18 has at most 37 digits,
    // which __int128 holds and int64 would not.
    const int scale = std::max(x.scale, y.scale);
    __int128 mx = x.mantissa;
    __int128 my = y.mantissa;
    for (int i = x.scale; i < scale; ++i)
        mx *= 10;
    for (int i = y.scale; i < scale; ++i)
        my *= 10;
    return mx < my ? -1 : (mx > my ? 1 : 0);
}

std::size_t hashDouble(double d)
{
    if (d == 0)
        d = 0; // -0.0 and 0.0 are equal
    return qHash(d);
}

} // namespace

// ---- Decimal ---------------------------------------------------------------------------

bool Decimal::fromString(QStringView text, Decimal &out)
{
    // Accepts one optional sign, digits and at most one point. Exponents, group separators and a
    // decimal comma make the parse fail.
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    __int128 m = 0;
    int scale = 0;
    int digits = 0;
    bool point = false;
    bool anyDigit = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return false;
        anyDigit = true;
        m = m * 10 + (c.unicode() - u'0');
        // Leading zeros before the point do not count as digits, but zeros after it do. "0012.50"
        // counts 4 digits and gives mantissa 1250 with scale 2; "0.05" counts 2 and gives 5 with
        // scale 2.
        if (m != 0 || point)
            ++digits;
        if (point)
            ++scale;
        // Stopping beyond 18 digits keeps m below 10^18, so the narrowing to int64 at the end
        // cannot lose anything.
        if (digits > 18 || scale > maxDecimalScale)
            return false;
    }
    // Refuses "", "+" and ".", which pass the loop without a digit.
    if (!anyDigit)
        return false;
    // The output is written only on success; after a failure the caller's value is unchanged.
    out.mantissa = std::int64_t(negative ? -m : m);
    out.scale = std::uint8_t(scale);
    return true;
}

Decimal Decimal::fromDouble(double v, int scale)
{
    // Clamping keeps pow10i() within its range. With scale 4, 12.34567 becomes 123456.7, rounds to
    // 123457 and reads back as 12.3457.
    scale = std::clamp(scale, 0, maxDecimalScale);
    const double scaled = std::round(v * double(pow10i(scale)));
    Decimal d;
    if (std::fabs(scaled) < 9.2e18) {
        d.mantissa = std::int64_t(scaled);
        d.scale = std::uint8_t(scale);
    }
    return d;
}

double Decimal::toDouble() const
{
    return double(mantissa) / double(pow10i(scale));
}

QString Decimal::toString() const
{
    const bool negative = mantissa < 0;
    // Through unsigned so that the smallest mantissa does not overflow on negation.
    const std::uint64_t mag = negative ? 0 - std::uint64_t(mantissa) : std::uint64_t(mantissa);
    QString digits = QString::number(mag);
    if (scale > 0) {
        // Pads so that a digit stands before the point: mantissa 5 with scale 3 becomes "0005",
        // then "0.005". Trailing zeros stay, so 150 with scale 2 prints as "1.50".
        if (digits.size() <= scale)
            digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

Decimal Decimal::normalized() const
{
    Decimal d = *this;
    // Only zeros after the point go: 1500 with scale 3 becomes 15 with scale 1, while 1500 with
    // scale 0 stays as it is.
    while (d.scale > 0 && d.mantissa % 10 == 0) {
        d.mantissa /= 10;
        --d.scale;
    }
    if (d.mantissa == 0)
        d.scale = 0;
    return d;
}

// ---- Variant construction ----------------------------------------------------------------

Variant::Variant(bool v) : m_type(varBoolean), m_data(v) {}
// Widened because the integer codes share one int64 payload; the code alone remembers the original
// width.
Variant::Variant(int v) : m_type(varInteger), m_data(std::int64_t(v)) {}
Variant::Variant(std::int64_t v) : m_type(varInt64), m_data(v) {}
Variant::Variant(double v) : m_type(varDouble), m_data(v) {}
Variant::Variant(const QString &v) : m_type(varUString), m_data(v) {}
// Without this overload a string literal would convert to bool, since a built-in pointer
// conversion wins over the user-defined one to QString.
Variant::Variant(const char *utf8) : m_type(varUString), m_data(QString::fromUtf8(utf8)) {}
Variant::Variant(const Decimal &v) : m_type(varDecimal), m_data(v) {}
// The vector is moved into shared storage, so copying the variant later copies a pointer and not
// the elements.
Variant::Variant(VariantArray elements)
    : m_type(varArray | varVariant)
    , m_data(std::make_shared<VariantArray>(std::move(elements)))
{}

Variant Variant::null()
{
    return Variant(varNull, NullTag{});
}

// A code outside the integer list would leave an int64 under, say, varDouble, and toString() would
// then throw from std::get. The value itself is not narrowed: 300 under varByte stays 300.
Variant Variant::fromInt(std::int64_t v, TVarType code)
{
    return Variant(isIntegerCode(code) ? code : varInt64, v);
}

Variant Variant::fromDate(double oleDate)
{
    return Variant(varDate, oleDate);
}

// 1.23456 is scaled to 12345.6, rounded to 12346 and stored as 1.2346.
Variant Variant::fromCurrency(double v)
{
    // Currency keeps four decimals; rounding here keeps sums of amounts exact enough.
    return Variant(varCurrency, std::round(v * 10000.0) / 10000.0);
}

Variant Variant::fromBytes(const QByteArray &text)
{
    return Variant(varString, text);
}

bool Variant::isNumeric() const
{
    // Booleans and dates are not numeric here, although rank() places them among the numbers.
    return isIntegerCode(m_type) || m_type == varDouble || m_type == varSingle ||
           m_type == varCurrency || m_type == varDecimal;
}

bool Variant::isOrdinal() const
{
    // Decides, together with varDecimal, which values are compared exactly.
    return isIntegerCode(m_type) || m_type == varBoolean;
}

// ---- conversions ---------------------------------------------------------------------------

double Variant::toDouble(bool *ok) const
{
    bool good = true;
    double r = 0;
    // Testing the payload instead of the code lets one branch serve all integer codes and another
    // serve doubles, currency and dates.
    if (const auto *i = std::get_if<std::int64_t>(&m_data))
        r = double(*i);
    else if (const auto *d = std::get_if<double>(&m_data))
        r = *d;
    else if (const auto *b = std::get_if<bool>(&m_data))
        r = *b ? -1.0 : 0.0; // the runtime's True is -1 when read as a number
    else if (const auto *dec = std::get_if<Decimal>(&m_data))
        r = dec->toDouble();
    else if (isText())
        good = TryStrToFloat(toString(), r);
    else
        good = isEmpty() || isNull();
    // Empty and Null count as a clean 0; an array or unreadable text also gives 0 but with ok
    // false.
    if (ok)
        *ok = good;
    return good ? r : 0.0;
}

std::int64_t Variant::toInt64(bool *ok) const
{
    bool good = true;
    std::int64_t r = 0;
    if (const auto *i = std::get_if<std::int64_t>(&m_data)) {
        r = *i;
    } else if (const auto *b = std::get_if<bool>(&m_data)) {
        r = *b ? -1 : 0;
    } else if (isText()) {
        const QString s = toString().trimmed();
        // Whole numbers are parsed directly first, because a double cannot hold every integer
        // above 2^53. Text such as "12.0" falls through to the float parser.
        r = s.toLongLong(&good);
        if (!good) {
            double d = 0;
            good = TryStrToFloat(s, d) && std::fabs(d) < 9.2e18;
            r = good ? std::llround(d) : 0;
        }
    } else if (isEmpty() || isNull()) {
        r = 0;
    } else if (isArray()) {
        good = false;
    } else {
        const double d = toDouble();
        // The limit lies just below 2^63 (about 9.22e18), so the cast cannot overflow; NaN and
        // infinities are refused as well. In the default rounding mode 2.5 gives 2 and 3.5 gives
        // 4.
        good = std::isfinite(d) && std::fabs(d) < 9.2e18;
        // Banker's rounding, as the runtime rounds a float assigned to an integer.
        r = good ? std::int64_t(std::nearbyint(d)) : 0;
    }
    if (ok)
        *ok = good;
    return r;
}

int Variant::toInt(bool *ok) const
{
    bool good = false;
    const std::int64_t v = toInt64(&good);
    // Out of range is reported, not wrapped: 3000000000 gives 0 with ok false.
    good = good && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    if (ok)
        *ok = good;
    return good ? int(v) : 0;
}

bool Variant::toBool(bool *ok) const
{
    bool good = true;
    bool r = false;
    if (const auto *b = std::get_if<bool>(&m_data)) {
        r = *b;
    } else if (isText()) {
        const QString s = toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            r = true;
        else if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            r = false;
        else {
            // Text other than the two words must read as a number: "0" is false, "2" is true, and
            // "yes" fails.
            double d = 0;
            good = TryStrToFloat(s, d);
            r = good && d != 0;
        }
    } else if (isArray()) {
        good = false;
    } else {
        // Any nonzero number is true, so 0.5 is too; Empty and Null give false with ok true.
        r = toDouble(&good) != 0;
    }
    if (ok)
        *ok = good;
    return r;
}

Decimal Variant::toDecimal(bool *ok) const
{
    bool good = true;
    Decimal r;
    if (const auto *dec = std::get_if<Decimal>(&m_data))
        r = *dec;
    else if (const auto *i = std::get_if<std::int64_t>(&m_data))
        r.mantissa = *i;
    else if (const auto *b = std::get_if<bool>(&m_data))
        r.mantissa = *b ? -1 : 0;
    else if (isText())
        good = Decimal::fromString(toString(), r);
    else if (const auto *d = std::get_if<double>(&m_data)) {
        // Fifteen significant digits are what a double holds reliably.
        good = std::isfinite(*d) && Decimal::fromString(FloatToStr(*d), r);
        // Reached when the float's text does not fit fromString(), for instance because it has an
        // exponent or too many digits. The value is then rounded to four decimals.
        if (!good && std::isfinite(*d)) {
            r = Decimal::fromDouble(*d, 4);
            good = true;
        }
    } else
        good = isEmpty() || isNull();
    if (ok)
        *ok = good;
    return good ? r : Decimal{};
}

double Variant::toDate(bool *ok) const
{
    // Only text needs date parsing; a varDate already holds its day number as a double, and other
    // kinds convert as numbers.
    if (isText()) {
        TDateTime d = 0;
        const bool good = TryStrToDateTime(toString(), d);
        if (ok)
            *ok = good;
        return good ? d : 0.0;
    }
    return toDouble(ok);
}

QString Variant::toString() const
{
    // Here the code decides, because a date and a plain float have the same payload but print
    // differently. Integer codes leave through default and are printed below.
    switch (m_type) {
    case varEmpty:
    case varNull:
        return {};
    case varUString:
        return std::get<QString>(m_data);
    case varString:
        return QString::fromUtf8(std::get<QByteArray>(m_data));
    case varBoolean:
        return std::get<bool>(m_data) ? QStringLiteral("True") : QStringLiteral("False");
    case varDecimal:
        return std::get<Decimal>(m_data).toString();
    case varDate:
        return DateTimeToStr(std::get<double>(m_data));
    case varDouble:
    case varSingle:
    case varCurrency:
        return FloatToStr(std::get<double>(m_data));
    default:
        break;
    }
    if (const auto *i = std::get_if<std::int64_t>(&m_data))
        return QString::number(*i);
    return {}; // arrays have no text
}

QByteArray Variant::toBytes() const
{
    // Returns the stored bytes untouched, without a round trip through UTF-16 that would alter
    // bytes that are not valid UTF-8.
    if (const auto *b = std::get_if<QByteArray>(&m_data))
        return *b;
    return toString().toUtf8();
}

QByteArray Variant::takeBytes()
{
    QByteArray bytes;
    if (auto *b = std::get_if<QByteArray>(&m_data))
        bytes = std::move(*b);
    else
        bytes = toString().toUtf8();
    *this = Variant();
    return bytes;
}

// ---- arrays ------------------------------------------------------------------------------

const VariantArray *Variant::array() const
{
    const auto *p = std::get_if<std::shared_ptr<VariantArray>>(&m_data);
    // The pointer is borrowed from the variant and null for anything but an array.
    return p ? p->get() : nullptr;
}

int Variant::arrayCount() const
{
    const VariantArray *a = array();
    return a ? int(a->size()) : 0;
}

const Variant &Variant::element(int index) const
{
    // One shared empty value lets a failed read return a reference that stays valid. A reference
    // to a real element lasts only as long as the array storage.
    static const Variant empty;
    const VariantArray *a = array();
    if (!a || index < 0 || index >= int(a->size()))
        return empty;
    return (*a)[std::size_t(index)];
}

void Variant::detachArray()
{
    // Arrays have value semantics: copies share storage until one of them is written.
    auto &p = std::get<std::shared_ptr<VariantArray>>(m_data);
    // After b = a, writing to b finds a count of 2 and clones the vector, so a keeps its elements.
    // Nested arrays remain shared until they are written themselves.
    if (p.use_count() > 1)
        p = std::make_shared<VariantArray>(*p);
}

void Variant::setElement(int index, const Variant &value)
{
    // The check must come before detachArray(), whose std::get requires an array payload.
    if (!isArray() || index < 0 || index >= arrayCount())
        throw std::out_of_range("Variant array index out of bounds");
    detachArray();
    (*std::get<std::shared_ptr<VariantArray>>(m_data))[std::size_t(index)] = value;
}

// ---- comparison ----------------------------------------------------------------------------

bool Variant::equals(const Variant &other, Qt::CaseSensitivity cs) const
{
    const int ra = rank(*this);
    const int rb = rank(other);
    if (ra == 3 && rb == 3)
        return toString().compare(other.toString(), cs) == 0;
    // A number and a text can be equal here, as 12 and "0012" are, while compare() still orders
    // them by rank. Do not replace equals() with compare() == 0.
    if ((ra == 2 && rb == 3) || (ra == 3 && rb == 2)) {
        double n = 0;
        const Variant &text = ra == 3 ? *this : other;
        const Variant &num = ra == 3 ? other : *this;
        return textAsNumber(text.toString(), n) && n == num.toDouble();
    }
    if (ra != rb)
        return false;
    if (ra == 4) {
        const VariantArray &a = *array();
        const VariantArray &b = *other.array();
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!a[i].equals(b[i], cs))
                return false;
        return true;
    }
    // Two Empty or two Null values have no payload left to compare.
    if (ra < 2)
        return true;
    return compare(other, cs) == 0;
}

int Variant::compare(const Variant &other, Qt::CaseSensitivity cs) const
{
    const int ra = rank(*this);
    const int rb = rank(other);
    // Kinds are never mixed in the ordering: every number sorts before every text, even 100 before
    // "5".
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 2:
        // Booleans enter as -1 and 0, so True equals the integer -1 and sorts before False.
        if (bothExact(*this, other))
            return compareExact(*this, other);
        return cmpDouble(toDouble(), other.toDouble());
    case 3: {
        const int c = toString().compare(other.toString(), cs);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case 4: {
        const VariantArray &a = *array();
        const VariantArray &b = *other.array();
        // The first differing element decides; if there is none, the shorter array comes first.
        // [1, 2] sorts before [1, 2, 0], and [1, 3] after [1, 2, 9].
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
            if (const int c = a[i].compare(b[i], cs))
                return c;
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    default:
        return 0;
    }
}

std::size_t Variant::hash(Qt::CaseSensitivity cs) const
{
    switch (rank(*this)) {
    case 0:
        return 0x9e3779b9u;
    case 1:
        return 0x7f4a7c15u;
    case 3: {
        const QString s = toString();
        double n = 0;
        // Must agree with equals(): a text that reads as a number hashes as that number.
        if (textAsNumber(s, n))
            return hashDouble(n);
        // Folding gives "Abc" and "ABC" one hash when equals() ignores case, so lookups must use
        // the same case sensitivity for both.
        return cs == Qt::CaseSensitive ? qHash(s) : qHash(s.toCaseFolded());
    }
    case 4: {
        std::size_t h = 0x345678u;
        // Multiplying before mixing in each element makes the hash depend on order. The case
        // sensitivity is passed down, as equals() does.
        for (const Variant &e : *array())
            h = h * 1000003u ^ e.hash(cs);
        return h;
    }
    default:
        if (m_type == varDecimal) {
            // Normalising first gives 1.50 and 1.5 the same hash.
            const Decimal d = std::get<Decimal>(m_data).normalized();
            return hashDouble(d.toDouble());
        }
        // Large integers that round to the same double, such as 2^53 and 2^53 + 1, share a hash;
        // equals() still tells them apart through compareExact().
        return hashDouble(toDouble());
    }
}

// ---- free functions ------------------------------------------------------------------------

QString VarToStr(const Variant &v)
{
    return v.toString();
}

Variant VarArrayOf(std::initializer_list<Variant> values)
{
    return Variant(VariantArray(values));
}

Variant VarArrayOf(VariantArray values)
{
    return Variant(std::move(values));
}

Variant VarArrayCreate(int low, int high)
{
    // A high bound of -1 is allowed and creates an array without elements.
    if (low != 0 || high < -1)
        throw std::invalid_argument("Variant arrays are bounded 0 .. n - 1");
    return Variant(VariantArray(std::size_t(high + 1)));
}

int VarArrayLowBound(const Variant &v, int dim)
{
    if (!v.isArray() || dim != 1)
        throw std::invalid_argument("Variant is not an array");
    return 0;
}

int VarArrayHighBound(const Variant &v, int dim)
{
    if (!v.isArray() || dim != 1)
        throw std::invalid_argument("Variant is not an array");
    // An empty array gives -1, so a loop from low to high bound runs zero times.
    return v.arrayCount() - 1;
}

} // namespace kxrt
