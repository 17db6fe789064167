/*
 * Implements a tool bar that positions its buttons itself and buttons that paint themselves from
 * the bar's settings. A button finds its bar through its parent widget, and the bar finds its
 * buttons by walking its children, so neither keeps a list that could go stale. Changes to button
 * size, style, action visibility or the set of children lead to ArrangeButtons, while changes of
 * look just ask for a repaint. Mouse events set the pressed and hot flags that the button's
 * paintEvent turns into a raised, sunken or flat panel.
 */
#include "runtime/ui/ComCtrls.h"

#include "runtime/ui/Actions.h"
#include "runtime/ui/ImgList.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace kxrt {

namespace {
constexpr int kSeparatorWidth = 8;
}

// --- TToolButton -----------------------------------------------------------------------------

TToolButton::TToolButton(TComponent *owner)
    : TGraphicControl(owner)
{
    setAttribute(Qt::WA_Hover);
}

TToolBar *TToolButton::ToolBar() const
{
    return qobject_cast<TToolBar *>(parentWidget());
}

void TToolButton::SetStyle(TToolButtonStyle s)
{
    FStyle = s;
    // Separators and dividers have their own width, so a new style can shift the buttons after
    // this one.
    if (TToolBar *bar = ToolBar())
        bar->ArrangeButtons();
    update();
}

void TToolButton::SetImageIndex(int i)
{
    FImageIndex = i;
    update();
}

void TToolButton::SetDown(bool v)
{
    FDown = v;
    update();
}

// Counts hidden buttons too, since Buttons() does not look at visibility; -1 without a bar.
int TToolButton::Index() const
{
    TToolBar *bar = ToolBar();
    if (!bar)
        return -1;
    for (int i = 0; i < bar->ButtonCount(); ++i)
        if (bar->Buttons(i) == this)
            return i;
    return -1;
}

void TToolButton::Click()
{
    if (FStyle == tbsSeparator || FStyle == tbsDivider)
        return;
    // The toggle comes first, so the action or click handler already sees the new Down value.
    if (FStyle == tbsCheck)
        SetDown(!FDown);
    TCustomAction *a = Action();
    // With no click handler of its own, or with the action's own handler, the click goes through
    // Execute(). A different OnClick takes precedence and is left to the inherited Click().
    if (a && (!OnClick || OnClick == a->OnExecute)) {
        a->Execute();
        return;
    }
    TGraphicControl::Click();
}

void TToolButton::ActionChanged(TCustomAction *a)
{
    SetCaption(a->Caption());
    SetHint(a->Hint());
    SetImageIndex(a->ImageIndex());
    SetEnabled(a->Enabled());
    // Compared before SetVisible, because afterwards both sides would be equal and the bar would
    // not close or open the gap.
    const bool visibleChanged = a->Visible() != Visible();
    SetVisible(a->Visible());
    if (FStyle == tbsCheck)
        SetDown(a->Checked());
    if (visibleChanged)
        if (TToolBar *bar = ToolBar())
            bar->ArrangeButtons();
}

void TToolButton::CaptionChanged()
{
    update();
}

void TToolButton::mousePressEvent(QMouseEvent *e)
{
    FPressed = e->button() == Qt::LeftButton;
    update();
    TGraphicControl::mousePressEvent(e);
}

void TToolButton::mouseReleaseEvent(QMouseEvent *e)
{
    FPressed = false;
    update();
    TGraphicControl::mouseReleaseEvent(e);
}

void TToolButton::enterEvent(QEnterEvent *e)
{
    FHot = true;
    update();
    TGraphicControl::enterEvent(e);
}

void TToolButton::leaveEvent(QEvent *e)
{
    FHot = false;
    update();
    TGraphicControl::leaveEvent(e);
}

void TToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (FStyle == tbsSeparator || FStyle == tbsDivider) {
        if (FStyle == tbsDivider) {
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(width() / 2, 2, width() / 2, height() - 3);
        }
        return;
    }
    TToolBar *bar = ToolBar();
    // A button without a bar is drawn as flat: its panel shows while it is pressed, down, or hot
    // and enabled.
    const bool flat = !bar || bar->Flat();
    const bool sunken = FPressed || FDown;
    if (!flat || sunken || (FHot && isEnabled())) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, this);
    }
    TImageList *images = bar ? bar->Images() : nullptr;
    const bool captions = bar && bar->ShowCaptions();
    int textTop = 0;
    // An index outside the list, such as the default -1, draws no image and leaves textTop at 0.
    // In a 22 pixel high button a 16 pixel image goes to y = 3 without captions; with captions it
    // goes to y = 2 and the text starts at 18.
    if (images && FImageIndex >= 0 && FImageIndex < images->Count()) {
        const int x = (width() - images->Width()) / 2;
        const int y = captions ? 2 : (height() - images->Height()) / 2;
        images->Draw(p, x, y, FImageIndex, isEnabled());
        textTop = y + images->Height();
    }
    // Without an image list the caption is drawn even when ShowCaptions is off, so the button is
    // not blank.
    if (captions || !images) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::ButtonText));
        const QRect r(0, textTop, width(), height() - textTop);
        p.drawText(r, int(Qt::AlignHCenter | (textTop ? Qt::AlignTop : Qt::AlignVCenter)),
                   Caption());
    }
}

// --- TToolBar --------------------------------------------------------------------------------

TToolBar::TToolBar(TComponent *owner)
    : TWinControl(owner)
{
    resize(150, 29);
    SetAlign(alTop);
}

void TToolBar::SetImages(TImageList *images)
{
    // Held by a QPointer, so it reads as null once the list is destroyed. The buttons fetch it
    // while painting and need their own repaint.
    FImages = images;
    update();
    for (int i = 0; i < ButtonCount(); ++i)
        Buttons(i)->update();
}

void TToolBar::SetButtonWidth(int w)
{
    FButtonWidth = std::max(1, w);
    ArrangeButtons();
}

void TToolBar::SetButtonHeight(int h)
{
    FButtonHeight = std::max(1, h);
    ArrangeButtons();
}

void TToolBar::SetShowCaptions(bool v)
{
    FShowCaptions = v;
    ArrangeButtons();
}

void TToolBar::SetFlat(bool v)
{
    FFlat = v;
    update();
}

void TToolBar::SetEdgeBottom(bool v)
{
    FEdgeBottom = v;
    update();
}

int TToolBar::ButtonCount() const
{
    int n = 0;
    for (QObject *o : children())
        if (qobject_cast<TToolButton *>(o))
            ++n;
    return n;
}

// The index counts tool buttons alone, in child order, skipping other controls; null when it is
// out of range.
TToolButton *TToolBar::Buttons(int index) const
{
    int n = 0;
    for (QObject *o : children())
        if (auto *b = qobject_cast<TToolButton *>(o))
            if (n++ == index)
                return b;
    return nullptr;
}

void TToolBar::ArrangeButtons()
{
    // SetHeight below can trigger resizeEvent, which calls this method again; the flag stops that
    // recursion.
    if (FArranging)
        return;
    FArranging = true;
    int x = 0;
    for (QObject *o : children()) {
        auto *b = qobject_cast<TToolButton *>(o);
        // Hidden buttons take no room. With the default width, a button, a separator and a button
        // start at x = 0, 23 and 31.
        if (!b || !b->Visible())
            continue;
        const bool sep = b->Style() == tbsSeparator || b->Style() == tbsDivider;
        const int w = sep ? kSeparatorWidth : FButtonWidth;
        b->setGeometry(x, 2, w, FButtonHeight);
        x += w;
    }
    // A bar aligned to the top or bottom grows to fit but is not shrunk here: 22 pixel buttons
    // need 26, or 28 with the edge line.
    if (Align() == alTop || Align() == alBottom)
        if (height() < FButtonHeight + 4 + (FEdgeBottom ? 2 : 0))
            SetHeight(FButtonHeight + 4 + (FEdgeBottom ? 2 : 0));
    FArranging = false;
}

bool TToolBar::event(QEvent *e)
{
    // The base class handles the event first, so the layout works on the state it leaves behind.
    const bool r = TWinControl::event(e);
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved ||
        e->type() == QEvent::LayoutRequest)
        ArrangeButtons();
    return r;
}

void TToolBar::resizeEvent(QResizeEvent *e)
{
    TWinControl::resizeEvent(e);
    ArrangeButtons();
}

void TToolBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(Color()));
    if (FEdgeBottom) {
        // A dark row above a light one gives the edge an etched look.
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(0, height() - 2, width(), height() - 2);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
}

} // namespace kxrt
