#pragma once

// Window messages as Qt events: a number with two parameters and a result. Controls answer
// them in WndProc (Control.h); PostMessage queues one for later.

#include "runtime/ui/Events.h"
#include "runtime/ui/Types.h"

#include <QEvent>

class QObject;

namespace kxrt {

struct TMessage
{
    unsigned Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// A window message in Qt's event queue.
class TMessageEvent : public QEvent
{
public:
    TMessageEvent(unsigned msg, WPARAM wParam, LPARAM lParam);
    static QEvent::Type EventType();
    TMessage Message;
};

using TMessageHandler = Event<void(TMessage &Message)>;

// Queues the message for target; false when there is no target.
bool PostMessage(QObject *target, unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);

} // namespace kxrt
