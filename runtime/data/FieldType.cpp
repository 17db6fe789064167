/*
 * Turns a field kind into its name by position in a table, so the names must keep the order of the
 * enumerators; a value past the table reads as ftUnknown.
 */
#include "runtime/data/FieldType.h"

namespace kxrt {

QString fieldTypeName(FieldType t)
{
    static const char *const names[] = {"ftUnknown", "ftSmallint", "ftInteger", "ftWord",
                                        "ftAutoInc", "ftLargeint", "ftFloat",   "ftCurrency",
                                        "ftBCD",     "ftFMTBcd",   "ftString",  "ftWideString",
                                        "ftBoolean", "ftDate",     "ftTime",    "ftDateTime"};
    const auto i = std::size_t(t);
    return i < std::size(names) ? QString::fromLatin1(names[i]) : QStringLiteral("ftUnknown");
}

} // namespace kxrt
