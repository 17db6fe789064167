/*
 * Computes child geometry in two independent ways, split by the Align property. ApplyAnchors
 * shifts or stretches the controls with alNone by the parent's change in size, while ApplyAlign
 * cuts strips off the client rectangle for the others. Neither keeps state between calls.
 */
#include "runtime/ui/Align.h"

#include "runtime/ui/Control.h"

#include <algorithm>

namespace kxrt {

void ApplyAnchors(const QList<TControl *> &controls, QSize delta)
{
    const int dw = delta.width();
    const int dh = delta.height();
    for (TControl *c : controls) {
        if (c->Align() != alNone)
            continue;
        QRect r = c->geometry();
        const TAnchors a = c->Anchors();
        // With dw = 20, a control at x 10 and 100 wide moves to x 30 if it has only akRight, grows
        // to 120 if it has akLeft too, and stays as it is without akRight. The bottom edge works
        // the same way with dh.
        if (a & akRight) {
            if (a & akLeft)
                r.setWidth(std::max(0, r.width() + dw));
            else
                r.translate(dw, 0);
        }
        if (a & akBottom) {
            if (a & akTop)
                r.setHeight(std::max(0, r.height() + dh));
            else
                r.translate(0, dh);
        }
        c->setGeometry(r);
    }
}

void ApplyAlign(const QList<TControl *> &controls, QRect client)
{
    // Runs one pass for one alignment. The place functions shrink client by reference, so each
    // control sees what the earlier ones left; the caller's rectangle is a separate copy.
    auto placeAll = [&](TAlign align, auto less, auto place) {
        QList<TControl *> list;
        for (TControl *c : controls)
            if (c->Align() == align && c->Visible())
                list.append(c);
        // Sorting by present position keeps the visual order from one layout to the next. The
        // stable sort leaves controls at equal positions in the order of the list.
        std::stable_sort(list.begin(), list.end(), less);
        for (TControl *c : list)
            place(c);
    };
    placeAll(
        alTop, [](TControl *a, TControl *b) { return a->y() < b->y(); },
        [&](TControl *c) {
            c->setGeometry(client.left(), client.top(), client.width(), c->height());
            client.setTop(client.top() + c->height());
        });
    placeAll(
        alBottom,
        [](TControl *a, TControl *b) { return a->geometry().bottom() > b->geometry().bottom(); },
        [&](TControl *c) {
            // QRect's bottom is the last row inside, hence the + 1. In a client of rows 0 to 99 a
            // control 20 high goes to y 80, and the new bottom is 79. alRight does the same with
            // columns.
            c->setGeometry(client.left(), client.bottom() + 1 - c->height(), client.width(),
                           c->height());
            client.setBottom(client.bottom() - c->height());
        });
    placeAll(
        alLeft, [](TControl *a, TControl *b) { return a->x() < b->x(); },
        [&](TControl *c) {
            c->setGeometry(client.left(), client.top(), c->width(), std::max(0, client.height()));
            client.setLeft(client.left() + c->width());
        });
    placeAll(
        alRight,
        [](TControl *a, TControl *b) { return a->geometry().right() > b->geometry().right(); },
        [&](TControl *c) {
            c->setGeometry(client.right() + 1 - c->width(), client.top(), c->width(),
                           std::max(0, client.height()));
            client.setRight(client.right() - c->width());
        });
    // The comparison is always false, so the list order stays. Nothing is taken off client, so
    // several alClient controls all get the same rectangle.
    placeAll(
        alClient, [](TControl *, TControl *) { return false; },
        [&](TControl *c) {
            c->setGeometry(client.left(), client.top(), std::max(0, client.width()),
                           std::max(0, client.height()));
        });
}

} // namespace kxrt
