#pragma once

// The waiting window: a small modeless window with a text, shown while a long operation
// runs on the user-interface thread.
//
// There is at most one. ShowWaitForm shows it (or, when it is up, replaces its text) and
// paints it at once, since the caller is about to keep the event loop busy; CloseWaitForm
// closes and frees it and does nothing when none is shown.

#include <QString>

class QWidget;

namespace kxlib {

void ShowWaitForm(const QString &text);
void CloseWaitForm();

// The window while it is shown, else null (for tests and for callers that place it).
QWidget *WaitFormWindow();
// Its text, "" when none is shown.
QString WaitFormText();

} // namespace kxlib
