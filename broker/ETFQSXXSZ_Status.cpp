/*
 * Words the two texts of the line below the list and shows them in two labels side by side.
 * UpdateFrom reads the frame's data set and selection, has ListCountText and SessionText build the
 * texts, and passes both to SetText. A note joins the counts at the next UpdateFrom, not when it
 * is set. Layout runs apart from this, at construction and on resize.
 */
#include "broker/ETFQSXXSZ_Status.h"

#include "hostlib/HostSession.h"
#include "hostlib/Kxobjutils.h"
#include "listframe/Base_ListFrame.h"
#include "runtime/data/DataSet.h"
#include "runtime/ui/StdCtrls.h"

#include <algorithm>

using namespace kxrt;

namespace kxmod {

QString ListCountText(int shown, int ticked, bool ticks, bool searchHidesAll)
{
    QString text =
        searchHidesAll ? QStringLiteral("无匹配记录") : QStringLiteral("共 %1 条").arg(shown);
    // Ticks are told even when the search hides every row: 0 shown with 2 ticked reads "无匹配记录，已选 2
    // 条".
    if (ticks)
        text += QStringLiteral("，已选 %1 条").arg(ticked);
    return text;
}

QString SessionText(const kxlib::THostSession &session)
{
    if (!session.IsRemote())
        return QString();
    // The two-argument arg() fills both places in one pass, so a "%2" inside a user name stays as
    // it is.
    return QStringLiteral("用户：%1　服务器：%2").arg(session.user, session.server);
}

TListStatusLine::TListStatusLine(TComponent *owner)
    : TPanel(owner)
{
    SetName(QStringLiteral("PanelStatus"));
    SetCaption(QString());
    SetBevelOuter(bvNone);
    SetHeight(22);

    lblCount = new TLabel(owner);
    lblCount->SetName(QStringLiteral("lblCount"));
    lblCount->SetParent(this);
    lblCount->SetCaption(QString());
    lblCount->SetAutoSize(false);

    lblSession = new TLabel(owner);
    lblSession->SetName(QStringLiteral("lblSession"));
    lblSession->SetParent(this);
    lblSession->SetCaption(QString());
    lblSession->SetAlignment(taRightJustify);
    lblSession->SetAutoSize(false);
    PlaceLabels();
}

void TListStatusLine::resizeEvent(QResizeEvent *e)
{
    TPanel::resizeEvent(e);
    PlaceLabels();
}

void TListStatusLine::PlaceLabels()
{
    // The counts at the left, the session at the right, each on half the line, on one
    // baseline and clear of the window's edges.
    const int margin = 8, half = std::max(0, Width() / 2 - margin);
    // At width 400 half is 192: the counts span 8 to 200, the session 200 to 392. Below width 16
    // half stays at 0 instead of going negative.
    lblCount->SetBounds(margin, 5, half, 13);
    lblSession->SetBounds(Width() - margin - half, 5, half, 13);
}

void TListStatusLine::SetText(TLabel *label, const QString &text)
{
    if (label->Caption() != text)
        label->SetCaption(text);
}

void TListStatusLine::UpdateFrom(TBaseListFrame *frame)
{
    QString count;
    TDataSet *ds = frame && frame->dsData ? frame->dsData->DataSet() : nullptr;
    if (ds && ds->Active()) {
        // Zero rows count as hidden by a search only while the data set is filtered; an unfiltered
        // empty list reads "共 0 条".
        const int shown = ds->RecordCount();
        const bool ticks = frame->MultiSelect() && frame->Selection();
        count = ListCountText(shown, ticks ? frame->Selection()->Count() : 0, ticks,
                              shown == 0 && ds->Filtered());
    }
    // With no data set open the note stands alone, without the separating wide space.
    if (!FNote.isEmpty())
        count += (count.isEmpty() ? QString() : QStringLiteral("　")) + FNote;
    SetText(lblCount, count);
    SetText(lblSession, SessionText(kxlib::CurrentHostSession()));
}

} // namespace kxmod
