/*
 * Carries window messages over Qt: a posted one waits in the event queue as a TMessageEvent, a
 * sent one runs the target's Perform at once and returns its result.
 */
#include "runtime/ui/Messages.h"

#include "runtime/ui/Control.h"

#include <QCoreApplication>

namespace kxrt {

TMessageEvent::TMessageEvent(unsigned msg, WPARAM wParam, LPARAM lParam)
    : QEvent(EventType())
    , Message{msg, wParam, lParam, 0}
{}

QEvent::Type TMessageEvent::EventType()
{
    // Registered once, on first use, and the same for later events.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool PostMessage(QObject *target, unsigned msg, WPARAM wParam, LPARAM lParam)
{
    if (!target)
        return false;
    QCoreApplication::postEvent(target, new TMessageEvent(msg, wParam, lParam));
    return true;
}

LRESULT SendMessage(TControl *target, unsigned msg, WPARAM wParam, LPARAM lParam)
{
    return target ? target->Perform(msg, wParam, lParam) : 0;
}

} // namespace kxrt
