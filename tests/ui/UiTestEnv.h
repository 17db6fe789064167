#pragma once

// A QApplication for the widget tests (offscreen under ctest), and small helpers.

#include <QWidget>

namespace kxtest {

// Shows a top-level widget and makes it the active window, so that focus moves for real.
void ShowActive(QWidget *w);

} // namespace kxtest
