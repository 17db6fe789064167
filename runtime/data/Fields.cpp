/*
 * Gives typed access to one column of a data set's active record. A field holds no value itself:
 * reads ask the data set through fieldValue, and writes pass the read-only test and the virtual
 * convert before setFieldValue stores them. A value that fails to convert throws EDatabaseError
 * before the data set is touched. The number, boolean and date getters read Null as zero or false,
 * so callers that must tell the two apart ask IsNull first. createField picks the class, and with
 * it the conversion and the text form, from the field definition.
 */
#include "runtime/data/Fields.h"

#include "runtime/rtl/FloatText.h"

#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kxrt {

TField::TField(TDataSet *dataSet, const TFieldDef &def, int defIndex)
    : QObject(dataSet)
    , m_dataSet(dataSet)
    , m_name(def.Name)
    , m_type(def.DataType)
    , m_size(def.Size)
    , m_defIndex(defIndex)
    , m_readOnly(def.Attributes & faReadonly)
{
    setObjectName(def.Name);
}

// Searches the current field list for this object, so the answer follows the list's order, while
// FieldNo stays tied to the definition; -1 means the field is not in the list.
int TField::Index() const
{
    const auto &f = m_dataSet->Fields();
    const auto it = std::find(f.begin(), f.end(), this);
    return it == f.end() ? -1 : int(it - f.begin());
}

Variant TField::Value() const
{
    return m_dataSet->fieldValue(m_defIndex);
}

void TField::SetValue(const Variant &v)
{
    if (m_readOnly)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(m_name));
    // An empty variant is stored as Null without calling convert, so the overrides need to deal
    // with Null but not with empty values from here.
    m_dataSet->setFieldValue(m_defIndex, v.isEmpty() ? Variant::null() : convert(v));
}

bool TField::IsNull() const
{
    const Variant v = Value();
    return v.isNull() || v.isEmpty();
}

QString TField::AsString() const
{
    return VarToStr(Value());
}

void TField::SetAsString(const QString &s)
{
    // An empty text clears a field that is not a text, as a data-aware edit does.
    if (s.isEmpty() && !isTextType(m_type))
        SetValue(Variant::null());
    else
        SetValue(Variant(s));
}

void TField::conversionError(const Variant &v, const char *kind) const
{
    throw EDatabaseError(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                             .arg(VarToStr(v), QLatin1String(kind), m_name));
}

// Reads through AsLargeInt and then checks the 32-bit range, so 3000000000 raises an error instead
// of being cut to a wrong number.
int TField::AsInteger() const
{
    const qint64 v = AsLargeInt();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        conversionError(Value(), "integer");
    return int(v);
}

qint64 TField::AsLargeInt() const
{
    const Variant v = Value();
    if (v.isNull() || v.isEmpty())
        return 0;
    bool ok = false;
    qint64 i = v.toInt64(&ok);
    if (!ok) {
        double d = 0;
        // The bound lies just under the 64-bit limit of about 9.223e18, so llround cannot
        // overflow. Written as a negated "less than", the test also turns away NaN, for which
        // every comparison is false.
        if (!TryStrToFloat(v.toString().trimmed(), d) || !(std::fabs(d) < 9.2e18))
            conversionError(v, "integer");
        // Rounds to the nearest whole number with halves away from zero: a text "2.5" that toInt64
        // refused reads as 3. Storing is stricter, as TIntegerField::convert refuses a fraction on
        // this path.
        i = qint64(std::llround(d));
    }
    return i;
}

double TField::AsFloat() const
{
    const Variant v = Value();
    if (v.isNull() || v.isEmpty())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        conversionError(v, "floating point");
    return d;
}

bool TField::AsBoolean() const
{
    const Variant v = Value();
    if (v.isNull() || v.isEmpty())
        return false;
    bool ok = false;
    const bool b = v.toBool(&ok);
    if (!ok)
        conversionError(v, "boolean");
    return b;
}

TDateTime TField::AsDateTime() const
{
    const Variant v = Value();
    if (v.isNull() || v.isEmpty())
        return 0;
    bool ok = false;
    double d = v.toDate(&ok);
    // A value that is no date by itself gets a second chance as text; the error is raised when
    // both ways fail.
    if (!ok && !TryStrToDateTime(v.toString(), d))
        conversionError(v, "date and time");
    return d;
}

// The base class stores values as they come; the typed fields override this with their own checks.
Variant TField::convert(const Variant &v) const
{
    return v;
}

Variant TStringField::convert(const Variant &v) const
{
    if (v.isNull())
        return v;
    QString s = v.toString();
    // A size of 0 means no limit. The length counts UTF-16 units, so a character outside the basic
    // plane takes two of them.
    if (Size() > 0 && s.size() > Size())
        throw EDatabaseError(QStringLiteral("The text for field '%1' is longer than %2 "
                                            "characters")
                                 .arg(FieldName())
                                 .arg(Size()));
    return Variant(s);
}

// Stores a whole number within the range of the field's kind. The same code serves the small, word
// and auto-increment classes, told apart by DataType.
Variant TIntegerField::convert(const Variant &v) const
{
    if (v.isNull())
        return v;
    bool ok = false;
    std::int64_t i = v.toInt64(&ok);
    if (!ok) {
        double d = 0;
        // Text such as "12.0" is accepted here because its floor equals itself, while "12.5"
        // leaves ok false and ends in the error below.
        ok = TryStrToFloat(v.toString().trimmed(), d) && std::floor(d) == d;
        i = ok ? std::int64_t(d) : 0;
    }
    // The 32-bit range is the default and also covers AutoInc; the two narrower kinds replace it.
    // 70000 passes for an Integer field but fails for a Word field, whose limit is 65535.
    std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    if (DataType() == FieldType::SmallInt)
        lo = -32768, hi = 32767;
    else if (DataType() == FieldType::Word)
        lo = 0, hi = 65535;
    if (!ok || i < lo || i > hi)
        conversionError(v, "integer");
    // The variant is tagged with the width of the field, so a stored value keeps the kind the
    // column declares.
    return Variant::fromInt(i, DataType() == FieldType::SmallInt ? varSmallint
                               : DataType() == FieldType::Word   ? varWord
                                                                 : varInteger);
}

Variant TLargeintField::convert(const Variant &v) const
{
    if (v.isNull())
        return v;
    bool ok = false;
    const std::int64_t i = v.toInt64(&ok);
    // There is no detour through floating point as in TIntegerField: a double holds whole numbers
    // exactly just up to 2^53, so large values could change silently.
    if (!ok)
        conversionError(v, "integer");
    return Variant(i);
}

Variant TFloatField::convert(const Variant &v) const
{
    if (v.isNull())
        return v;
    bool ok = false;
    double d = v.toDouble(&ok);
    if (!ok)
        ok = TryStrToFloat(v.toString().trimmed(), d);
    if (!ok)
        conversionError(v, "floating point");
    // Currency fields share this conversion and differ in the variant they store.
    return DataType() == FieldType::Currency ? Variant::fromCurrency(d) : Variant(d);
}

QString TFloatField::AsString() const
{
    const Variant v = Value();
    return v.isNull() || v.isEmpty() ? QString() : FloatToStr(v.toDouble());
}

Variant TBCDField::convert(const Variant &v) const
{
    if (v.isNull())
        return v;
    bool ok = false;
    Decimal d = v.toDecimal(&ok);
    // The text is parsed straight into a Decimal, not through a double, so decimal digits such as
    // those of 0.1 are not disturbed by binary rounding.
    if (!ok)
        ok = Decimal::fromString(v.toString().trimmed(), d);
    if (!ok)
        conversionError(v, "BCD");
    return Variant(d);
}

QString TBCDField::AsString() const
{
    const Variant v = Value();
    if (v.isNull() || v.isEmpty())
        return QString();
    bool ok = false;
    const Decimal d = v.toDecimal(&ok);
    // A stored value that does not convert to a Decimal is shown as its own text instead of
    // raising an error.
    return ok ? d.normalized().toString() : v.toString();
}

Variant TBooleanField::convert(const Variant &v) const
{
    if (v.isNull())
        return v;
    // The two words are matched first, ignoring case and surrounding blanks, so " TRUE " is stored
    // as true. Any other text is left to toBool, and what that refuses is an error.
    if (v.isText()) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return Variant(true);
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return Variant(false);
    }
    bool ok = false;
    const bool b = v.toBool(&ok);
    if (!ok)
        conversionError(v, "boolean");
    return Variant(b);
}

QString TBooleanField::AsString() const
{
    const Variant v = Value();
    if (v.isNull() || v.isEmpty())
        return QString();
    return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
}

Variant TDateTimeField::convert(const Variant &v) const
{
    if (v.isNull())
        return v;
    bool ok = false;
    // Text skips toDate and leaves ok false, so it goes to the date parser and is not taken for a
    // bare day number. Other values reach the parser when toDate refuses them.
    double d = v.isText() ? 0 : v.toDate(&ok);
    if (!ok)
        ok = TryStrToDateTime(v.toString().trimmed(), d);
    if (!ok)
        conversionError(v, "date and time");
    return Variant::fromDate(d);
}

QString TDateTimeField::AsString() const
{
    const Variant v = Value();
    return v.isNull() || v.isEmpty() ? QString() : DateTimeToStr(v.toDate());
}

QString TDateField::AsString() const
{
    const Variant v = Value();
    return v.isNull() || v.isEmpty() ? QString() : DateToStr(v.toDate());
}

QString TTimeField::AsString() const
{
    const Variant v = Value();
    if (v.isNull() || v.isEmpty())
        return QString();
    // Takes the time of day from the distance to the whole day, so a day number before the epoch
    // works too: -1.25 gives 0.25, shown as 06:00:00.
    const double f = std::fabs(v.toDate() - std::trunc(v.toDate()));
    // Rounding can reach a full 86400000 ms, which is no valid time of day; the remainder turns it
    // into 00:00:00.
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(f * 86400000.0)) % 86400000)
        .toString(QStringLiteral("hh:mm:ss"));
}

// Creates the field with the data set as its QObject parent, which deletes it in the end.
TField *createField(TDataSet *ds, const TFieldDef &def, int defIndex)
{
    switch (def.DataType) {
    case FieldType::SmallInt:
        return new TSmallintField(ds, def, defIndex);
    case FieldType::Integer:
        return new TIntegerField(ds, def, defIndex);
    case FieldType::Word:
        return new TWordField(ds, def, defIndex);
    case FieldType::AutoInc:
        return new TAutoIncField(ds, def, defIndex);
    case FieldType::LargeInt:
        return new TLargeintField(ds, def, defIndex);
    case FieldType::Float:
        return new TFloatField(ds, def, defIndex);
    case FieldType::Currency:
        return new TCurrencyField(ds, def, defIndex);
    case FieldType::BCD:
        return new TBCDField(ds, def, defIndex);
    case FieldType::FMTBCD:
        return new TFMTBCDField(ds, def, defIndex);
    case FieldType::String:
        return new TStringField(ds, def, defIndex);
    case FieldType::Boolean:
        return new TBooleanField(ds, def, defIndex);
    case FieldType::Date:
        return new TDateField(ds, def, defIndex);
    case FieldType::Time:
        return new TTimeField(ds, def, defIndex);
    case FieldType::DateTime:
        return new TDateTimeField(ds, def, defIndex);
    // Unknown shares the wide-string class, so a column of an unrecognised kind can still be read
    // and written as text.
    case FieldType::WideString:
    case FieldType::Unknown:
        break;
    }
    return new TWideStringField(ds, def, defIndex);
}

} // namespace kxrt
