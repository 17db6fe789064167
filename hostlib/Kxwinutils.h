#pragma once

// The host library's message box and small selection helper.
//
// kxMsgBox takes the platform's message-box flags because module code passes them as plain
// numbers (16 error, 48 warning, 289 confirmation) and tests compare those numbers.

#include "runtime/rtl/Variant.h"

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace kxlib {

// Flag bits: the button set in the low nibble, the icon in the second, the default button
// in the third.
inline constexpr int MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2,
                     MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
inline constexpr int MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                     MB_ICONINFORMATION = 0x40;
inline constexpr int MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;

// Pressed-button ids.
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
                     IDNO = 7;

// Shows a modal message box and returns the id of the pressed button. Closing the box
// without a button answers as Escape does: Cancel (or No) where the box has it, else the
// box's only button. Without a widget application nothing can be shown, and the answer is
// that of Escape, so that a confirmation never proceeds unasked.
int kxMsgBox(const QString &text, const QString &caption, int flags);

// Builds the box kxMsgBox shows, without showing it: icon, buttons, default and escape
// buttons follow the flags; each button carries its id in the property "kxButtonId".
// `parent` may be null. The caller owns the box.
std::unique_ptr<QMessageBox> CreateMsgBox(const QString &text, const QString &caption, int flags,
                                          QWidget *parent = nullptr);

// The id kxMsgBox reports for a box that has been closed (see kxMsgBox).
int MsgBoxResult(const QMessageBox &box);

// While a hook is installed kxMsgBox shows nothing and answers with the hook's result, so
// that tests never block on a modal box. Returns the hook that was installed before.
using MsgBoxHook = std::function<int(const QString &text, const QString &caption, int flags)>;
MsgBoxHook SetMsgBoxHook(MsgBoxHook hook);
const MsgBoxHook &CurrentMsgBoxHook();

// The first value when the condition holds, else the second.
inline kxrt::Variant IIF(bool condition, const kxrt::Variant &whenTrue,
                         const kxrt::Variant &whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

} // namespace kxlib
