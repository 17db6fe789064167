#pragma once

// What the test executables share: readable QStrings in failure messages and a way to make
// a widget the active window, so that focus and key input move for real.

#include <QString>

#include <functional>
#include <ostream>

class QWidget;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kxtest {

// Shows a top-level widget and makes it the active window.
void ShowActive(QWidget *w);

// The folder for a test's temporary files: $KX_TEST_TMP (made when missing), else the system's.
QString TempRoot();

// Processes events until `done` holds; false when `ms` milliseconds pass first.
bool WaitFor(const std::function<bool()> &done, int ms = 5000);

} // namespace kxtest
