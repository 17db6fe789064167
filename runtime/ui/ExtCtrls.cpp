/*
 * Paints passive controls with QPainter: filled panels with up to two nested bevels and a caption,
 * free-standing bevel lines or boxes, and pixmaps. The setters only store a value and request a
 * repaint, except that an auto-sized image also changes its bounds. The drawing itself happens
 * later in Paint or paintEvent, which work everything out again from the stored fields. Edge
 * colours come from the widget's palette, so bevels follow it.
 */
#include "runtime/ui/ExtCtrls.h"

#include <QBitmap>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace kxrt {

namespace {

// Draws nested one-pixel rings and shrinks r past each one, so the caller gets back the area left
// inside. bvSpace shrinks r without drawing, while bvNone leaves it untouched. With width 2, a
// raised outer and a lowered inner bevel together take 4 pixels from each side.
void drawBevel(QPainter &p, QRect &r, TPanelBevel bevel, int width, const QPalette &pal)
{
    if (bevel == bvNone)
        return;
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    for (int i = 0; i < width; ++i) {
        if (bevel != bvSpace) {
            const QColor topLeft = bevel == bvRaised ? light : dark;
            const QColor bottomRight = bevel == bvRaised ? dark : light;
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            // Drawn second, so this colour wins the top-right and bottom-left corner pixels that
            // both pairs of lines share.
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
        r.adjust(1, 1, -1, -1);
    }
}

} // namespace

TCustomPanel::TCustomPanel(TComponent *owner)
    : TCustomControl(owner)
{
    // Both Qt's focus policy and the runtime's own tab stop are turned off, so a panel does not
    // take the focus from the controls around it.
    setFocusPolicy(Qt::NoFocus);
    SetTabStop(false);
    resize(185, 41);
}

void TCustomPanel::SetBevelInner(TPanelBevel b)
{
    FBevelInner = b;
    update();
}

void TCustomPanel::SetBevelOuter(TPanelBevel b)
{
    FBevelOuter = b;
    update();
}

void TCustomPanel::SetBevelWidth(int w)
{
    // Zero or a negative width becomes 1; a bevel is removed with bvNone, not through its width.
    FBevelWidth = std::max(1, w);
    update();
}

void TCustomPanel::SetAlignment(TAlignment a)
{
    FAlignment = a;
    update();
}

void TCustomPanel::Paint(QPainter &canvas)
{
    QRect r = rect().adjusted(0, 0, -1, -1);
    // The fill covers the whole widget and so must come before the bevels. The outer bevel
    // precedes the inner one because both shrink the same r.
    canvas.fillRect(rect(), ColorToQColor(Color()));
    drawBevel(canvas, r, FBevelOuter, FBevelWidth, palette());
    drawBevel(canvas, r, FBevelInner, FBevelWidth, palette());
    if (Caption().isEmpty())
        return;
    Qt::Alignment a = Qt::AlignVCenter;
    a |= FAlignment == taLeftJustify    ? Qt::AlignLeft
         : FAlignment == taRightJustify ? Qt::AlignRight
                                        : Qt::AlignHCenter;
    // The pen may still hold a bevel's edge colour, so it is set again before the caption is drawn
    // in the area the bevels left.
    canvas.setPen(palette().color(QPalette::WindowText));
    canvas.drawText(r, int(a), Caption());
}

TPanel::TPanel(TComponent *owner)
    : TCustomPanel(owner)
{}

TBevel::TBevel(TComponent *owner)
    : TGraphicControl(owner)
{
    resize(50, 50);
}

void TBevel::SetShape(TBevelShape s)
{
    FShape = s;
    update();
}

void TBevel::SetStyle(TBevelStyle s)
{
    FStyle = s;
    update();
}

void TBevel::paintEvent(QPaintEvent *)
{
    if (FShape == bsSpacer)
        return;
    QPainter p(this);
    // Lowered puts the dark colour first and raised the light one. For the single-line shapes the
    // two colours lie side by side, which reads as a groove or a ridge.
    const QColor c1 = palette().color(FStyle == bsLowered ? QPalette::Dark : QPalette::Light);
    const QColor c2 = palette().color(FStyle == bsLowered ? QPalette::Light : QPalette::Dark);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    auto line = [&](QPoint a, QPoint b, QColor c) {
        p.setPen(c);
        p.drawLine(a, b);
    };
    switch (FShape) {
    case bsBox:
    case bsFrame:
        line(r.topLeft(), r.topRight(), c1);
        line(r.topLeft(), r.bottomLeft(), c1);
        line(r.bottomLeft(), r.bottomRight(), c2);
        line(r.topRight(), r.bottomRight(), c2);
        break;
    case bsTopLine:
        line(r.topLeft(), r.topRight(), c1);
        line(r.topLeft() + QPoint(0, 1), r.topRight() + QPoint(0, 1), c2);
        break;
    case bsBottomLine:
        line(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), c1);
        line(r.bottomLeft(), r.bottomRight(), c2);
        break;
    case bsLeftLine:
        line(r.topLeft(), r.bottomLeft(), c1);
        line(r.topLeft() + QPoint(1, 0), r.bottomLeft() + QPoint(1, 0), c2);
        break;
    case bsRightLine:
        line(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), c1);
        line(r.topRight(), r.bottomRight(), c2);
        break;
    default:
        break;
    }
}

TImage::TImage(TComponent *owner)
    : TGraphicControl(owner)
{
    resize(105, 105);
}

void TImage::SetPicture(const QPixmap &p)
{
    FPicture = p;
    // A null picture keeps the current bounds, so clearing an auto-sized image does not collapse
    // it to nothing.
    if (FAutoSize && !p.isNull())
        SetBounds(Left(), Top(), p.width(), p.height());
    update();
}

void TImage::SetStretch(bool v)
{
    FStretch = v;
    update();
}

void TImage::SetCenter(bool v)
{
    FCenter = v;
    update();
}

void TImage::SetTransparent(bool v)
{
    FTransparent = v;
    update();
}

void TImage::SetAutoSize(bool v)
{
    FAutoSize = v;
    // Setting the same picture again applies its size at once when v is true. When v is false the
    // control keeps its present size and only repaints.
    SetPicture(FPicture);
}

void TImage::paintEvent(QPaintEvent *)
{
    if (FPicture.isNull())
        return;
    QPainter p(this);
    QPixmap picture = FPicture;
    if (FTransparent) {
        // The colour of the bottom-left pixel is the transparent one, as on the desktop.
        const QImage img = picture.toImage();
        const QColor key = img.pixelColor(0, img.height() - 1);
        // Only exact matches of the key colour disappear. The mask goes on the local copy, so
        // FPicture stays whole and turning Transparent off shows it complete again.
        picture.setMask(QBitmap::fromImage(img.createMaskFromColor(key.rgba(), Qt::MaskInColor)));
    }
    // Stretch takes precedence over Center and ignores the picture's proportions.
    if (FStretch) {
        p.drawPixmap(rect(), picture);
        return;
    }
    QPoint at(0, 0);
    // The offset turns negative for a picture larger than the control: 205 pixels in a width of
    // 105 give -50, cropping both sides equally.
    if (FCenter)
        at = QPoint((width() - picture.width()) / 2, (height() - picture.height()) / 2);
    p.drawPixmap(at, picture);
}

} // namespace kxrt
