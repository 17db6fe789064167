/*
 * Draws and drives buttons whose pictures come from a glyph strip cut up by GlyphPart. TBitBtn
 * hands the parts to a real push button as an icon, while TSpeedButton paints itself through the
 * style. Speed buttons with the same parent and group index coordinate their down state by walking
 * the parent's controls; no separate group object exists.
 */
#include "runtime/ui/Buttons.h"

#include "runtime/ui/Actions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace kxrt {

// A strip 64 wide with 4 pictures has parts 16 wide, so index 1 covers columns 16 to 31. Columns
// left over by the division are ignored. A null strip, a bad index or a strip narrower than its
// picture count gives a null pixmap.
QPixmap GlyphPart(const QPixmap &glyph, int numGlyphs, int index)
{
    if (glyph.isNull() || numGlyphs < 1)
        return {};
    const int w = glyph.width() / numGlyphs;
    if (index < 0 || index >= numGlyphs || w <= 0)
        return {};
    return glyph.copy(index * w, 0, w, glyph.height());
}

TBitBtn::TBitBtn(TComponent *owner)
    : TButton(owner)
{}

void TBitBtn::SetGlyph(const QPixmap &glyph)
{
    FGlyph = glyph;
    ApplyGlyph();
}

void TBitBtn::SetNumGlyphs(int n)
{
    FNumGlyphs = std::clamp(n, 1, 4);
    ApplyGlyph();
}

// Rebuilds the icon from scratch, so a null glyph also clears the old one. Just the first two
// pictures are used; without a second one Qt derives the disabled look from the first.
void TBitBtn::ApplyGlyph()
{
    QIcon icon;
    const QPixmap up = GlyphPart(FGlyph, FNumGlyphs, 0);
    if (!up.isNull()) {
        icon.addPixmap(up, QIcon::Normal);
        if (const QPixmap off = GlyphPart(FGlyph, FNumGlyphs, 1); !off.isNull())
            icon.addPixmap(off, QIcon::Disabled);
    }
    ButtonWidget()->setIcon(icon);
    ButtonWidget()->setIconSize(up.isNull() ? QSize() : up.size());
}

TSpeedButton::TSpeedButton(TComponent *owner)
    : TGraphicControl(owner)
{
    resize(23, 22);
}

void TSpeedButton::SetGlyph(const QPixmap &glyph)
{
    FGlyph = glyph;
    update();
}

void TSpeedButton::SetNumGlyphs(int n)
{
    FNumGlyphs = std::clamp(n, 1, 4);
    update();
}

void TSpeedButton::SetFlat(bool v)
{
    FFlat = v;
    update();
}

// Changes the state under the group rules: group 0 never stays down, and going down releases the
// siblings of the same group. If A is down and B goes down, B is set first and A is then cleared.
void TSpeedButton::SetDown(bool v)
{
    if (FGroupIndex == 0)
        v = false;
    if (v == FDown)
        return;
    if (!v && !FAllowAllUp) {
        // The last button of a group that may not be all up stays down.
        bool otherDown = false;
        if (TWinControl *p = Parent())
            for (TControl *c : p->ControlList())
                if (auto *b = qobject_cast<TSpeedButton *>(c);
                    b && b != this && b->FGroupIndex == FGroupIndex && b->FDown)
                    otherDown = true;
        if (!otherDown)
            return;
    }
    FDown = v;
    if (v)
        if (TWinControl *p = Parent())
            for (TControl *c : p->ControlList())
                if (auto *b = qobject_cast<TSpeedButton *>(c);
                    b && b != this && b->FGroupIndex == FGroupIndex) {
                    // Written straight to the field: this button is already down, so the rule
                    // against an all-up group needs no second check.
                    b->FDown = false;
                    b->update();
                }
    update();
}

void TSpeedButton::Click()
{
    // The state changes before any handler runs, so a handler reads the new Down. Without
    // AllowAllUp a click on a button that is down leaves it down.
    if (FGroupIndex != 0)
        SetDown(FAllowAllUp ? !FDown : true);
    TCustomAction *a = Action();
    // The action runs when the button has no OnClick or has the same handler as the action.
    // Returning here keeps that shared handler from running a second time through the inherited
    // Click. A different OnClick takes precedence over the action.
    if (a && (!OnClick || OnClick == a->OnExecute)) {
        a->Execute();
        return;
    }
    TGraphicControl::Click();
}

void TSpeedButton::ActionChanged(TCustomAction *a)
{
    SetCaption(a->Caption());
    SetHint(a->Hint());
    SetEnabled(a->Enabled());
    SetVisible(a->Visible());
}

void TSpeedButton::mousePressEvent(QMouseEvent *e)
{
    // Only the left button gives the pressed look; a press of another button clears it.
    FPressed = e->button() == Qt::LeftButton;
    update();
    TGraphicControl::mousePressEvent(e);
}

void TSpeedButton::mouseReleaseEvent(QMouseEvent *e)
{
    FPressed = false;
    update();
    TGraphicControl::mouseReleaseEvent(e);
}

void TSpeedButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.text = Caption();
    opt.features = FFlat ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    if (FDown || FPressed)
        opt.state |= QStyle::State_Sunken | QStyle::State_On;
    else
        opt.state |= QStyle::State_Raised;
    const QPixmap glyph = GlyphPart(FGlyph, FNumGlyphs, isEnabled() ? 0 : 1);
    if (!glyph.isNull()) {
        opt.icon = QIcon(glyph);
        opt.iconSize = glyph.size();
    }
    // A flat button at rest draws only its label. The frame appears while it is down, pressed or
    // under the mouse.
    if (!FFlat || FDown || FPressed || underMouse())
        style()->drawControl(QStyle::CE_PushButton, &opt, &p, nullptr);
    else
        style()->drawControl(QStyle::CE_PushButtonLabel, &opt, &p, nullptr);
}

} // namespace kxrt
