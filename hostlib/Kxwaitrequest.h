#pragma once

// Waiting for the server without freezing the window. The exchange runs on a thread of its
// own while the user-interface thread goes on with its events: paints, resizes, timers; it
// takes no input meanwhile, so that nothing the user does can start a second request in the
// middle of the first. A wait that lasts past a moment brings up a modal wait window in the
// suite's dialog frame, with 取消: the caller's code keeps its synchronous call, which
// returns when the answer is there or abandoned.

#include "hostlib/Kxdialogform.h"

#include <functional>

namespace kxrt {
class TLabel;
} // namespace kxrt

namespace kxlib {

// How long a wait runs before the wait window shows: shorter waits only keep painting.
inline constexpr int WaitWindowDelayMs = 500;

// The frame's header says what is waited for, the footer has 取消 alone.
class TkxWaitRequestForm : public TkxDialogForm
{
    Q_OBJECT

public:
    explicit TkxWaitRequestForm(kxrt::TComponent *owner = nullptr);

    void SetText(const QString &text);
    QString Text() const;

    // The form's own component, between the frame's head and foot; owned by the form.
    kxrt::TLabel *LabelWait = nullptr;

private:
    void DefineForm();
};

// Runs `work` on a thread of its own and returns once it has returned (true), or once the
// user chose 取消 in the wait window (false): `cancel` was then called, on this thread, and
// `work` has returned too, since what it uses belongs to the caller. `cancel` must make
// `work` return soon. Without an application, or off the user-interface thread, `work`
// runs here and true is returned. The application asked to end (a signal) ends the wait as
// 取消 does.
bool RunWhileWaiting(const QString &text, const std::function<void()> &work,
                     const std::function<void()> &cancel, int delayMs = WaitWindowDelayMs);

// The wait window while it is shown, else null (for tests).
TkxWaitRequestForm *WaitRequestWindow();

} // namespace kxlib
