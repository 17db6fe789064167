#pragma once

// The runtime's variant: the value type that travels between data sets, node ids, selection
// lists and host calls. It mirrors the automation variant closely enough that code written for
// it (VarIsNull, VarToStr, VarArrayOf, type codes) reads the same, while holding its payload in
// plain C++ types.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

namespace kxrt {

// Type codes as the automation variant numbers them; the module reads some of them
// (a numeric field value arrives as varDecimal, 14).
using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varDecimal = 0x000E;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;  // 8-bit text (kept as bytes, read as UTF-8)
inline constexpr TVarType varUString = 0x0102; // Unicode text
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

// A scaled decimal: value = mantissa / 10^scale. 18 significant digits cover every numeric
// column the system stores; wider values are refused by the parsers rather than rounded.
struct Decimal
{
    std::int64_t mantissa = 0;
    std::uint8_t scale = 0; // 0..18

    static bool fromString(QStringView text, Decimal &out);
    static Decimal fromDouble(double v, int scale);
    double toDouble() const;
    QString toString() const;
    // The same value with trailing fractional zeros removed; equal values normalise alike.
    Decimal normalized() const;
};

class Variant;
using VariantArray = std::vector<Variant>;

class Variant
{
public:
    Variant() = default; // Empty
    Variant(bool v);
    Variant(int v);
    Variant(std::int64_t v);
    Variant(double v);
    Variant(const QString &v);
    Variant(const char *utf8);
    Variant(const Decimal &v);
    Variant(VariantArray elements);

    static Variant null();
    static Variant fromInt(std::int64_t v, TVarType code); // varSmallint, varByte, varInt64 ...
    static Variant fromDate(double oleDate);
    static Variant fromCurrency(double v);
    static Variant fromBytes(const QByteArray &text); // varString: 8-bit text

    TVarType type() const { return m_type; }
    bool isEmpty() const { return m_type == varEmpty; }
    bool isNull() const { return m_type == varNull; }
    bool isArray() const { return m_type & varArray; }
    bool isNumeric() const; // integers, floats, currency, decimal
    bool isOrdinal() const; // integers and booleans
    bool isText() const { return m_type == varUString || m_type == varString; }

    // Conversions never throw; `ok` tells whether the value converted cleanly.
    // Empty and Null convert to 0, false and "".
    bool toBool(bool *ok = nullptr) const;
    std::int64_t toInt64(bool *ok = nullptr) const;
    int toInt(bool *ok = nullptr) const;
    double toDouble(bool *ok = nullptr) const;
    Decimal toDecimal(bool *ok = nullptr) const;
    double toDate(bool *ok = nullptr) const;
    QString toString() const;
    QByteArray toBytes() const; // the 8-bit text of varString; UTF-8 of anything else
    // The same, leaving the variant empty: the bytes of a varString are handed over, not
    // copied.
    QByteArray takeBytes();

    // Arrays: bounds 0 .. n - 1. Element access on a non-array or out of range gives an
    // empty variant (reads) or throws std::out_of_range (writes through setElement).
    int arrayCount() const;
    const Variant &element(int index) const;
    void setElement(int index, const Variant &value);
    const VariantArray *array() const;

    // Equality by value: numbers across their types, dates as numbers, text with text
    // (a text that reads as a number also equals that number), arrays element by element.
    // Null equals Null and Empty equals Empty, so that lists of ids can hold them.
    bool equals(const Variant &other, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // Total order for sorting: Empty, Null, booleans and numbers (numerically), then texts
    // (by code point or folded case), then arrays.
    int compare(const Variant &other, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // Consistent with equals() for the same case sensitivity.
    std::size_t hash(Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    bool operator==(const Variant &other) const { return equals(other); }
    bool operator!=(const Variant &other) const { return !equals(other); }

private:
    struct NullTag
    {};
    using Storage = std::variant<std::monostate, NullTag, bool, std::int64_t, double, Decimal,
                                 QString, QByteArray, std::shared_ptr<VariantArray>>;
    Variant(TVarType t, Storage s) : m_type(t), m_data(std::move(s)) {}
    void detachArray();

    TVarType m_type = varEmpty;
    Storage m_data;
};

// The runtime's free functions, named as code written for the desktop runtime calls them.
inline bool VarIsNull(const Variant &v) { return v.isNull(); }
inline bool VarIsEmpty(const Variant &v) { return v.isEmpty(); }
inline bool VarIsArray(const Variant &v) { return v.isArray(); }
inline TVarType VarType(const Variant &v) { return v.type(); }
QString VarToStr(const Variant &v); // "" for Null and Empty
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(VariantArray values);
Variant VarArrayCreate(int low, int high); // elements Empty; low must be 0
int VarArrayLowBound(const Variant &v, int dim = 1);
int VarArrayHighBound(const Variant &v, int dim = 1);
inline const Variant Null = Variant::null();
inline const Variant Unassigned = Variant();

struct VariantHash
{
    std::size_t operator()(const Variant &v) const { return v.hash(Qt::CaseSensitive); }
};
struct VariantEqual
{
    bool operator()(const Variant &a, const Variant &b) const { return a.equals(b); }
};

} // namespace kxrt
