#pragma once

// What the test executables share: readable QStrings in failure messages and a way to make
// a widget the active window, so that focus and key input move for real.

#include <QString>

#include <ostream>

class QWidget;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kxtest {

// Shows a top-level widget and makes it the active window.
void ShowActive(QWidget *w);

} // namespace kxtest
