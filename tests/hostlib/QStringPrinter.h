#pragma once

// Failure messages show QStrings as text rather than as arrays of characters.

#include <QString>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
