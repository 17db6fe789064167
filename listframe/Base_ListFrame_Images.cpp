// The pictures of the frame's image list: 31 glyphs of 36 x 34 pixels, drawn here so that
// they share one look (a rounded tile, a dark outline, one accent colour per kind). The
// indexes are the ones toolbars and menus use with the frame's actions: 0 delete, 1 verify,
// 2 cancel verification, 3 close, 8 edit, 15 add, 17 view and find, 20 refresh.

#include "listframe/Base_ListFrame.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <cmath>

using namespace kxrt;

namespace kxmod {

namespace {

// Paints the frame's toolbar and menu pictures at run time with plain painter calls, so no picture
// file is loaded. A fixed table pairs a shape with an accent colour, and a picture's place in that
// table is its index in the image list. CreateImages walks the table, MakeImage prepares a canvas
// for one entry, and DrawGlyph draws the shape on it. A new shape needs an enum value, a case in
// DrawGlyph and a table entry, with the array's size raised to match.
constexpr int kWidth = 36;
// The coordinates in DrawGlyph are plain numbers laid out for this canvas, with (18, 17) as its
// middle. Nothing scales them, so another size here would crop the shapes or leave them off
// centre.
constexpr int kHeight = 34;

// The order of these values is free: table entries name their shape, and only the place in kImages
// decides an index.
enum class Glyph {
    Cross,
    Check,
    Uncheck,
    Exit,
    Document,
    Printer,
    Table,
    Copy,
    Pencil,
    Save,
    Up,
    Down,
    Left,
    Right,
    Filter,
    Plus,
    Folder,
    Magnifier,
    Undo,
    Key,
    Circle,
    User,
    Gear,
    Star,
    Info,
    Question,
    Warning,
    Calendar,
    Home,
    Lock,
    Minus
};

struct ImageSpec
{
    Glyph glyph;
    // Written as 0xRRGGBB with the top byte left zero; MakeImage turns it into an opaque colour.
    QRgb accent;
};

// Index -> picture. The action indexes (see the top of the file) come first in mind; the
// rest give toolbars of descendants pictures that fit with them.
const std::array<ImageSpec, 31> kImages{{
    {Glyph::Cross, 0xD03030},     // 0 delete, undo
    {Glyph::Check, 0x2E9E44},     // 1 verify
    {Glyph::Uncheck, 0xC07020},   // 2 cancel verification
    {Glyph::Exit, 0x6A6A80},      // 3 close
    {Glyph::Document, 0x3A78C8},  // 4
    {Glyph::Printer, 0x505868},   // 5
    {Glyph::Table, 0x1E8A4C},     // 6
    {Glyph::Copy, 0x3A78C8},      // 7
    {Glyph::Pencil, 0xE09A20},    // 8 edit
    {Glyph::Save, 0x2F5FA8},      // 9
    {Glyph::Up, 0x3A78C8},        // 10
    {Glyph::Down, 0x3A78C8},      // 11
    {Glyph::Left, 0x3A78C8},      // 12
    {Glyph::Right, 0x3A78C8},     // 13
    {Glyph::Filter, 0x7A52B0},    // 14
    {Glyph::Plus, 0x2E9E44},      // 15 add
    {Glyph::Folder, 0xD8A030},    // 16
    {Glyph::Magnifier, 0x3A78C8}, // 17 view, find
    {Glyph::Undo, 0xC07020},      // 18
    {Glyph::Key, 0xC8A020},       // 19
    {Glyph::Circle, 0x2E8AC8},    // 20 refresh
    {Glyph::User, 0x3A78C8},      // 21
    {Glyph::Gear, 0x606870},      // 22
    {Glyph::Star, 0xE0B020},      // 23
    {Glyph::Info, 0x2E8AC8},      // 24
    {Glyph::Question, 0x7A52B0},  // 25
    {Glyph::Warning, 0xE0A020},   // 26
    {Glyph::Calendar, 0xC84040},  // 27
    {Glyph::Home, 0x3A78C8},      // 28
    {Glyph::Lock, 0x806020},      // 29
    {Glyph::Minus, 0xD03030},     // 30
}};

// Draws a shaft and two barbs with the painter's current pen, so the caller sets the pen first. A
// barb runs from the tip 6 pixels back along the shaft and 5 to the side: from (15, 17) to (29,
// 17), the barbs end at (23, 22) and (23, 12).
void Arrow(QPainter &p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    // d is the shaft's direction scaled to length 1, and n is d turned by a right angle. The lower
    // bound of 1.0 on the divisor keeps two equal points from dividing by zero.
    const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
    const QPointF n(-d.y(), d.x());
    p.drawLine(to, to - d * 6 + n * 5);
    p.drawLine(to, to - d * 6 - n * 5);
}

// Cases change the pen, brush and font without putting them back, so a picture needs a fresh
// painter, as MakeImage gives it. Later calls paint over earlier ones, so the order of calls
// within a case decides which part lies in front.
void DrawGlyph(QPainter &p, Glyph g, const QColor &accent)
{
    const QColor ink(0x30, 0x30, 0x38);
    const QPen thick(accent, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen line(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF page(10, 5, 16, 24);
    // There is no default branch: a shape without a case would leave its picture blank.
    switch (g) {
    case Glyph::Cross:
        p.setPen(thick);
        p.drawLine(11, 9, 25, 25);
        p.drawLine(25, 9, 11, 25);
        break;
    case Glyph::Check:
        p.setPen(thick);
        p.drawPolyline(QPolygonF({{9, 17}, {15, 24}, {27, 10}}));
        break;
    case Glyph::Uncheck:
        // The tick keeps the green that the Check entry has in the table, whatever the accent; the
        // accent colours only the small cross laid over its right end.
        p.setPen(QPen(QColor(0x2E9E44), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawPolyline(QPolygonF({{7, 16}, {12, 22}, {20, 11}}));
        p.setPen(thick);
        p.drawLine(20, 18, 28, 26);
        p.drawLine(28, 18, 20, 26);
        break;
    case Glyph::Exit:
        p.setPen(line);
        p.drawRect(QRectF(8, 6, 13, 22));
        p.setPen(thick);
        // The shaft starts inside the frame, which spans x 8 to 21, and ends outside it, so the
        // arrow reads as leaving.
        Arrow(p, {15, 17}, {29, 17});
        break;
    case Glyph::Document:
    case Glyph::Copy: {
        // A copy is a second page behind the first, which moves aside to show it.
        const QRectF front = g == Glyph::Copy ? page.translated(3, 2) : page;
        p.setPen(line);
        // The white fill is what lets the front page hide the part of the back page it overlaps;
        // without it both outlines would show through.
        p.setBrush(Qt::white);
        if (g == Glyph::Copy)
            p.drawRect(page.translated(-4, -2));
        p.drawRect(front);
        p.setPen(QPen(accent, 2));
        // Gives four text lines on either page: the single page spans y 5 to 29, so they fall at
        // 11, 15, 19 and 23, and the next at 27 would pass the limit of 24.
        for (qreal y = front.top() + 6; y <= front.bottom() - 5; y += 4)
            p.drawLine(QPointF(front.left() + 3, y), QPointF(front.right() - 3, y));
        break;
    }
    case Glyph::Printer:
        p.setPen(line);
        // Painted from back to front: the body covers the lower edge of the sheet going in, and
        // the sheet coming out covers part of the body.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(12, 5, 12, 9));
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(6, 13, 24, 11), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(11, 20, 14, 9));
        break;
    case Glyph::Table:
        p.setPen(line);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 7, 22, 20));
        p.setPen(QPen(accent, 2));
        p.drawLine(7, 13, 29, 13);
        p.drawLine(7, 20, 29, 20);
        p.drawLine(15, 7, 15, 27);
        p.drawLine(22, 7, 22, 27);
        break;
    case Glyph::Pencil:
        p.setPen(QPen(ink, 1.5));
        p.setBrush(accent);
        p.drawPolygon(QPolygonF({{9, 27}, {11, 20}, {24, 7}, {29, 12}, {16, 25}}));
        p.drawLine(11, 20, 16, 25);
        break;
    case Glyph::Save:
        p.setPen(line);
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(7, 6, 22, 22), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(11, 6, 14, 8));
        p.drawRect(QRectF(11, 19, 14, 9));
        break;
    case Glyph::Up:
    case Glyph::Down:
    case Glyph::Left:
    case Glyph::Right: {
        p.setPen(thick);
        const QPointF c(18, 17);
        // Half the shaft, taken from the middle in the arrow's direction. As y grows downwards, Up
        // has a negative y and runs from (18, 27) to (18, 7).
        const QPointF d = g == Glyph::Up     ? QPointF(0, -10)
                          : g == Glyph::Down ? QPointF(0, 10)
                          : g == Glyph::Left ? QPointF(-10, 0)
                                             : QPointF(10, 0);
        Arrow(p, c - d, c + d);
        break;
    }
    case Glyph::Filter:
        p.setPen(line);
        p.setBrush(accent);
        p.drawPolygon(QPolygonF({{7, 7}, {29, 7}, {21, 17}, {21, 27}, {15, 24}, {15, 17}}));
        break;
    case Glyph::Plus:
    case Glyph::Minus:
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QRectF(6, 5, 24, 24));
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // The bar both signs share; the plus adds the upright.
        p.drawLine(12, 17, 24, 17);
        if (g == Glyph::Plus)
            p.drawLine(18, 11, 18, 23);
        break;
    case Glyph::Folder:
        p.setPen(line);
        p.setBrush(accent);
        p.drawPolygon(QPolygonF({{6, 9}, {14, 9}, {17, 12}, {30, 12}, {30, 27}, {6, 27}}));
        break;
    case Glyph::Magnifier:
        p.setPen(QPen(ink, 3));
        p.setBrush(QColor(0xDDEBFA));
        p.drawEllipse(QRectF(7, 5, 16, 16));
        p.setPen(QPen(accent, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(22, 20, 29, 28);
        break;
    case Glyph::Undo:
        p.setPen(thick);
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc starts at the top and runs 200 degrees clockwise, and the arrow head is set at
        // its upper left.
        p.drawArc(QRectF(9, 9, 18, 16), 90 * 16, -200 * 16);
        Arrow(p, {14, 9}, {9, 11});
        break;
    case Glyph::Key:
        p.setPen(QPen(accent, 3));
        p.drawEllipse(QRectF(6, 11, 11, 11));
        p.drawLine(17, 17, 30, 17);
        p.drawLine(26, 17, 26, 22);
        p.drawLine(30, 17, 30, 21);
        break;
    case Glyph::Circle:
        p.setPen(thick);
        // Runs counter-clockwise from 30 to 310 degrees, leaving a gap of 80 degrees on the right.
        // The arc starts at about (26.7, 12), which is where the arrow's tip is put.
        p.drawArc(QRectF(8, 7, 20, 20), 30 * 16, 280 * 16);
        Arrow(p, {24, 6}, {27, 12});
        break;
    case Glyph::User:
        p.setPen(line);
        p.setBrush(accent);
        p.drawEllipse(QRectF(13, 5, 10, 10));
        p.drawRoundedRect(QRectF(8, 17, 20, 11), 5, 5);
        break;
    case Glyph::Gear:
        p.setPen(QPen(accent, 4));
        // Four diameters at 0, 45, 90 and 135 degrees make eight teeth, so half a turn is enough.
        // The hub must follow, since it hides where they cross.
        for (int a = 0; a < 180; a += 45) {
            const double r = a * M_PI / 180;
            p.drawLine(QPointF(18 + 11 * std::cos(r), 17 + 11 * std::sin(r)),
                       QPointF(18 - 11 * std::cos(r), 17 - 11 * std::sin(r)));
        }
        p.setPen(line);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(12, 11, 12, 12));
        break;
    case Glyph::Star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Even points lie on the outer radius of 12, odd ones on the inner radius of 5, 36
            // degrees apart. Starting at minus 90 degrees puts the first point straight up, at
            // (18, 6).
            const double r = (i % 2 ? 5.0 : 12.0), a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(18 + r * std::cos(a), 18 + r * std::sin(a));
        }
        p.setPen(QPen(ink, 1.5));
        p.setBrush(accent);
        p.drawPolygon(star);
        break;
    }
    case Glyph::Info:
    case Glyph::Question:
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QRectF(6, 5, 24, 24));
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Sans"), 14, QFont::Bold));
        p.drawText(QRectF(6, 5, 24, 24), Qt::AlignCenter,
                   g == Glyph::Info ? QStringLiteral("i") : QStringLiteral("?"));
        break;
    case Glyph::Warning:
        p.setPen(QPen(ink, 1.5));
        p.setBrush(accent);
        p.drawPolygon(QPolygonF({{18, 5}, {31, 28}, {5, 28}}));
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(18, 12, 18, 20);
        // The round cap of the 3 pixel pen turns this single point into a dot.
        p.drawPoint(18, 24);
        break;
    case Glyph::Calendar:
        p.setPen(line);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 8, 22, 20));
        p.setBrush(accent);
        p.drawRect(QRectF(7, 8, 22, 6));
        p.setPen(QPen(ink, 2));
        // Two rows of three day marks: x takes 12, 18 and 24, y takes 18 and 23.
        for (int x = 12; x <= 24; x += 6)
            for (int y = 18; y <= 24; y += 5)
                p.drawPoint(x, y);
        break;
    case Glyph::Home:
        p.setPen(line);
        p.setBrush(accent);
        p.drawPolygon(
            QPolygonF({{18, 5}, {30, 16}, {27, 16}, {27, 28}, {9, 28}, {9, 16}, {6, 16}}));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(15, 20, 6, 8));
        break;
    case Glyph::Lock:
        p.setPen(QPen(ink, 3));
        p.setBrush(Qt::NoBrush);
        // The upper half of the ellipse forms the shackle. Its ends, at y 12, meet the top edge of
        // the body drawn next.
        p.drawArc(QRectF(12, 5, 12, 14), 0, 180 * 16);
        p.setPen(line);
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(9, 13, 18, 15), 2, 2);
        break;
    }
}

QPixmap MakeImage(const ImageSpec &image)
{
    QPixmap pm(kWidth, kHeight);
    // A new pixmap's contents are undefined until filled, so this must come before any drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // fromRgb ignores the alpha byte, which is zero in the table; read as alpha, it would make the
    // accent fully transparent.
    DrawGlyph(p, image.glyph, QColor::fromRgb(image.accent));
    return pm;
}

} // namespace

void TBaseListFrame::CreateImages()
{
    // Emptying the list first makes the table's indexes hold from 0, also when the pictures are
    // created a second time.
    ImageList->Clear();
    for (const ImageSpec &image : kImages)
        ImageList->Add(MakeImage(image));
}

} // namespace kxmod
