#pragma once

// The status line under the list: how many records it shows and how many are ticked, that a
// search hides every row, and, against a service, who is signed in where. It is brought up to
// date on every idle pass from counts the rows and the selection keep (a filtered data set's
// record count, the selection's size), never by walking the rows, and repaints only when its
// text changed.

#include "runtime/ui/ExtCtrls.h"

#include <QString>

namespace kxrt {
class TLabel;
}

namespace kxlib {
struct THostSession;
}

namespace kxmod {

class TBaseListFrame;

// "共 N 条" (with "，已选 M 条" when the list ticks records), or "无匹配记录" in place of the
// count when a search hides every row. Empty without records to speak of (no data set open).
QString ListCountText(int shown, int ticked, bool ticks, bool searchHidesAll);
// "用户：U　服务器：S" against a service; empty on one machine.
QString SessionText(const kxlib::THostSession &session);

class TListStatusLine : public kxrt::TPanel
{
    Q_OBJECT

public:
    explicit TListStatusLine(kxrt::TComponent *owner);

    kxrt::TLabel *lblCount = nullptr;   // owned by the owner, as every component of the form
    kxrt::TLabel *lblSession = nullptr; // owned by the owner

    // The counts of this frame's list (none: empty) and the host's session.
    void UpdateFrom(TBaseListFrame *frame);
    // A word to the user after the counts, until it is replaced or cleared ("").
    void SetNote(const QString &note) { FNote = note; }
    QString Note() const { return FNote; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void SetText(kxrt::TLabel *label, const QString &text);
    void PlaceLabels();

    QString FNote;
};

} // namespace kxmod
