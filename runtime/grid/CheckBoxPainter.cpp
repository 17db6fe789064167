/*
 * Draws the grid's check boxes and small glyph buttons with plain QPainter calls, and works out
 * where a check box sits in a cell. PaintButtonControlEh is the entry point: it picks one of two
 * local routines by style and wraps the call in a save and restore, so those routines may change
 * pen, brush and render hints freely. The rectangle for a check box normally comes from
 * CheckBoxRectInCell. Nothing is kept between calls.
 */
#include "runtime/grid/CheckBoxPainter.h"

#include <QPainter>
#include <QPainterPath>

namespace kxrt {

bool UseButtonsBitmapCache = true;

// Each axis is handled by itself, so a low but wide cell still gets a centred 13 pixel width. With
// Left 10 and a width of 40, the box runs from 10 + 20 - 6 = 24 to 37. At a width of exactly 13
// the offset is 6 - 6 = 0 and the box fills the cell.
TRect CheckBoxRectInCell(const TRect &cell)
{
    TRect b;
    const int w = cell.Width();
    const int h = cell.Height();
    b.Left = w < 13 ? cell.Left : cell.Left + w / 2 - 6;
    b.Right = w < 13 ? cell.Right : b.Left + 13;
    b.Top = h < 13 ? cell.Top : cell.Top + h / 2 - 6;
    b.Bottom = h < 13 ? cell.Bottom : b.Top + 13;
    return b;
}

namespace {

void PaintCheckBox(QPainter &p, const QRect &box, const QColor &back, bool flat, bool enabled,
                   TCheckBoxState state)
{
    const QColor frame = enabled ? QColor(0x40, 0x40, 0x40) : QColor(0xA0, 0xA0, 0xA0);
    const QColor face = enabled ? QColor(Qt::white) : QColor(0xE8, 0xE8, 0xE8);
    const QColor mark = enabled ? QColor(Qt::black) : QColor(0xA0, 0xA0, 0xA0);
    p.fillRect(box, back);
    // QPainter draws a one pixel outline one pixel beyond the rectangle's width and height, so the
    // frame stays inside the box only with this cut.
    QRect inner = box.adjusted(0, 0, -1, -1);
    p.setPen(frame);
    p.setBrush(face);
    p.drawRect(inner);
    if (!flat && box.width() > 4 && box.height() > 4) {
        // A sunken edge: dark top-left inside the frame.
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawLine(inner.left() + 1, inner.top() + 1, inner.right() - 1, inner.top() + 1);
        p.drawLine(inner.left() + 1, inner.top() + 1, inner.left() + 1, inner.bottom() - 1);
    }
    if (state == cbGrayed) {
        p.fillRect(box.adjusted(3, 3, -3, -3), QColor(0xA0, 0xA0, 0xA0));
        return;
    }
    if (state != cbChecked)
        return;
    // The tick, scaled to the box so that narrow cells still show it.
    const qreal w = box.width(), h = box.height();
    QPainterPath tick;
    tick.moveTo(box.left() + w * 0.22, box.top() + h * 0.50);
    tick.lineTo(box.left() + w * 0.42, box.top() + h * 0.72);
    tick.lineTo(box.left() + w * 0.78, box.top() + h * 0.28);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The pen grows with the box but never gets thinner than one pixel: 13 wide gives about 1.86,
    // while 5 wide gives 1.
    p.setPen(QPen(mark, std::max<qreal>(1.0, w / 7.0)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void PaintPushButton(QPainter &p, const QRect &box, bool down, bool enabled,
                     TDrawButtonControlStyleEh style)
{
    p.fillRect(box, QColor(0xF0, 0xF0, 0xF0));
    // Light comes from the top left. Swapping the two edge colours is all that makes a button look
    // pressed; the glyph does not move.
    p.setPen(down ? QColor(0x80, 0x80, 0x80) : QColor(Qt::white));
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(down ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80));
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
    const QColor glyph = enabled ? QColor(Qt::black) : QColor(0xA0, 0xA0, 0xA0);
    const QPoint c = box.center();
    p.setPen(glyph);
    switch (style) {
    case bcsDropDownEh:
        p.setBrush(glyph);
        p.drawPolygon(QPolygon({QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 3, c.y() - 1),
                                QPoint(c.x(), c.y() + 2)}));
        break;
    case bcsEllipsisEh:
        for (int dx : {-3, 0, 3})
            p.fillRect(c.x() + dx, c.y(), 2, 2, glyph);
        break;
    case bcsPlusEh:
        p.drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
        p.drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
        break;
    case bcsMinusEh:
        p.drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
        break;
    // bcsUpDownEh has no case of its own and lands here: two small arrow heads, one above and one
    // below the centre.
    default:
        p.drawLine(c.x() - 2, c.y() - 2, c.x(), c.y() - 4);
        p.drawLine(c.x(), c.y() - 4, c.x() + 2, c.y() - 2);
        p.drawLine(c.x() - 2, c.y() + 2, c.x(), c.y() + 4);
        p.drawLine(c.x(), c.y() + 4, c.x() + 2, c.y() + 2);
        break;
    }
}

} // namespace

void PaintButtonControlEh(TCanvas *canvas, const TRect &r, TColor background,
                          TDrawButtonControlStyleEh style, int downButton, bool flat, bool active,
                          bool enabled, TCheckBoxState state)
{
    Q_UNUSED(active); // the look does not change with the focus here
    if (!canvas || !canvas->Painter() || r.IsEmpty())
        return;
    QPainter &p = *canvas->Painter();
    p.save();
    if (style == bcsCheckboxEh)
        PaintCheckBox(p, r.ToQRect(), ColorToQColor(background), flat, enabled, state);
    else
        PaintPushButton(p, r.ToQRect(), downButton != 0, enabled, style);
    p.restore();
}

} // namespace kxrt
