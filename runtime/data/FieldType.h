#pragma once

#include <QString>

namespace kxrt {

// The field kinds of the data-set layer. The recordset stores fewer physical kinds (see
// RecordsetData.h); this is what a data set shows its users and what the XML writer declares.
// Scoped enumerators cannot clash, but GCC's -Wshadow still flags Word against the UI's
// Word type when both are in sight.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class FieldType {
    Unknown,
    SmallInt,
    Integer,
    Word,
    AutoInc,
    LargeInt,
    Float,
    Currency,
    BCD,
    FMTBCD,
    String,
    WideString,
    Boolean,
    Date,
    Time,
    DateTime
};
#pragma GCC diagnostic pop

// A readable name ("ftInteger", ...) for messages and debugging.
QString fieldTypeName(FieldType t);

inline bool isIntegerType(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word ||
           t == FieldType::AutoInc || t == FieldType::LargeInt;
}

inline bool isNumericType(FieldType t)
{
    return isIntegerType(t) || t == FieldType::Float || t == FieldType::Currency ||
           t == FieldType::BCD || t == FieldType::FMTBCD;
}

inline bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::WideString;
}

inline bool isDateTimeType(FieldType t)
{
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime;
}

} // namespace kxrt
