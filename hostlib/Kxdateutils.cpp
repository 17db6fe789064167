/*
 * Converts between date-times and text through the runtime's DateToStr and TryStrToDateTime,
 * trimming surrounding white space before parsing.
 */
#include "hostlib/Kxdateutils.h"

namespace kxlib {

QString kxDateToStr(kxrt::TDateTime value)
{
    return kxrt::DateToStr(value);
}

kxrt::TDateTime kxStrToDateTime(const QString &text, kxrt::TDateTime defaultValue)
{
    kxrt::TDateTime value = 0;
    if (!kxrt::TryStrToDateTime(text.trimmed(), value))
        return defaultValue;
    return value;
}

} // namespace kxlib
