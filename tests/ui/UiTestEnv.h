#pragma once

// A QApplication for the widget tests (offscreen under ctest), and small helpers.

#include <QString>
#include <QWidget>

#include <ostream>

// Readable QStrings in gtest messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kxtest {

// Shows a top-level widget and makes it the active window, so that focus moves for real.
void ShowActive(QWidget *w);

} // namespace kxtest
