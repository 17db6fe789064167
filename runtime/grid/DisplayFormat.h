#pragma once

// Date-time display formats of grid columns, in the platform's pattern language, so that a
// column's DisplayFormat reads as module code writes it ("yyyy-mm-dd hh:nn"). Numbers use
// the runtime's FormatFloat (runtime/ui/CurrencyEdit.h).

#include <QString>

namespace kxrt {

// Date-time patterns: yyyy yy, m mm (month; minutes right after an hour), mmm mmmm (month
// names), d dd, h hh, n nn, s ss, zzz; '/' and ':' are written as '-' and ':', the host's
// separators; quoted text is copied.
QString FormatDateTime(const QString &pattern, double dateTime);

} // namespace kxrt
