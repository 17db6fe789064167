#pragma once

// Date <-> text in the host's date format (yyyy-MM-dd), as stored in the host's ini file
// and shown in filter conditions.

#include "runtime/rtl/DateTime.h"

#include <QString>

namespace kxlib {

// The day of the value as yyyy-MM-dd; the time of day is not written.
QString kxDateToStr(kxrt::TDateTime value);

// The date-time that the text names (yyyy-MM-dd, optionally with a time of day), or the
// default when the text is not a date. Never throws.
kxrt::TDateTime kxStrToDateTime(const QString &text, kxrt::TDateTime defaultValue);

} // namespace kxlib
