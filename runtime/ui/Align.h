#pragma once

// Layout of child controls: Align (alTop, alBottom, alLeft, alRight, alClient, placed in
// that order into what is left of the client area) and Anchors (a control anchored to the
// right or bottom edge keeps its distance to it when the parent is resized; anchored to both
// edges it stretches).

#include <QList>
#include <QRect>
#include <QSize>

namespace kxrt {

class TControl;

// Moves and sizes the controls without Align after the parent grew by delta.
void ApplyAnchors(const QList<TControl *> &controls, QSize delta);
// Places the visible controls with Align inside client.
void ApplyAlign(const QList<TControl *> &controls, QRect client);

} // namespace kxrt
