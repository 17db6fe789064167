/*
 * Turns font, brush and pen settings into QPainter calls. A font keeps its description in plain
 * members and builds the QFont when it is first asked for after a change; the setters drop that
 * cached font and call OnChange when a value really differs. The canvas reads its brush, pen and
 * font anew at each call, so callers set them first and draw afterwards. Measuring works without a
 * painter, while drawing returns early.
 */
#include "runtime/grid/Graphics.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace kxrt {

// --- TFont -----------------------------------------------------------------------------------

TFont::TFont()
    : FName(QStringLiteral("Tahoma"))
{}

// OnChange is left empty and the cache invalid, so a change to the copy does not notify the owner
// of the source.
TFont::TFont(const TFont &other)
    : FName(other.FName)
    , FHeight(other.FHeight)
    , FColor(other.FColor)
    , FStyle(other.FStyle)
    , FCharset(other.FCharset)
{}

TFont &TFont::operator=(const TFont &other)
{
    if (this == &other)
        return *this;
    // Compared before the members are overwritten, or the two would always be equal. The charset
    // is checked apart because operator== leaves it out.
    const bool same = *this == other && FCharset == other.FCharset;
    FName = other.FName;
    FHeight = other.FHeight;
    FColor = other.FColor;
    FStyle = other.FStyle;
    FCharset = other.FCharset;
    if (!same)
        Changed();
    return *this;
}

bool TFont::operator==(const TFont &other) const
{
    return FName == other.FName && FHeight == other.FHeight && FColor == other.FColor &&
           FStyle == other.FStyle;
}

void TFont::SetName(const QString &name)
{
    if (name == FName)
        return;
    FName = name;
    Changed();
}

void TFont::SetHeight(int height)
{
    // A height of 0 is ignored and the old height stays.
    if (height == FHeight || height == 0)
        return;
    FHeight = height;
    Changed();
}

// The sign is dropped: heights -12 and 12 both give 12 * 72 / 96 = 9 points.
int TFont::Size() const
{
    // Points = pixels * 72 / 96, rounded as the platform's MulDiv does.
    return int(std::lround(std::abs(FHeight) * 72.0 / 96.0));
}

void TFont::SetSize(int points)
{
    if (points <= 0)
        return;
    // Negative, since points measure the character height: 10 points give 13.33, stored as -13,
    // and Size() turns that back into 10.
    SetHeight(-int(std::lround(points * 96.0 / 72.0)));
}

void TFont::SetColor(TColor color)
{
    if (color == FColor)
        return;
    FColor = color;
    Changed(); // the Qt font does not carry the colour, but the owner must repaint
}

void TFont::SetStyle(TFontStyles style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TFont::Changed()
{
    // The cache is dropped before the callback, so an owner that asks for the Qt font inside
    // OnChange gets the new one.
    FCacheValid = false;
    if (OnChange)
        OnChange();
}

// The reference is to the cache itself, so its contents change when the font is rebuilt after a
// later change.
const QFont &TFont::ToQFont() const
{
    if (!FCacheValid) {
        QFont f(FName);
        f.setPixelSize(std::max(1, std::abs(FHeight)));
        f.setBold(FStyle & fsBold);
        f.setItalic(FStyle & fsItalic);
        f.setUnderline(FStyle & fsUnderline);
        f.setStrikeOut(FStyle & fsStrikeOut);
        FCache = f;
        FCacheValid = true;
    }
    return FCache;
}

// --- TCanvas ---------------------------------------------------------------------------------

namespace {

int QtTextFlags(unsigned flags)
{
    int qt = 0;
    // Centre wins when both DT_CENTER and DT_RIGHT are set.
    if (flags & DT_CENTER)
        qt |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT)
        qt |= Qt::AlignRight;
    else
        qt |= Qt::AlignLeft;
    if (flags & DT_SINGLELINE) {
        qt |= Qt::TextSingleLine;
        if (flags & DT_VCENTER)
            qt |= Qt::AlignVCenter;
        else if (flags & DT_BOTTOM)
            qt |= Qt::AlignBottom;
        else
            qt |= Qt::AlignTop;
    } else {
        qt |= Qt::AlignTop;
        if (flags & DT_WORDBREAK)
            qt |= Qt::TextWordWrap;
    }
    return qt;
}

} // namespace

void TCanvas::FillRect(const TRect &r)
{
    if (!FPainter || Brush.Style == bsClear || r.IsEmpty())
        return;
    FPainter->fillRect(r.ToQRect(), ColorToQColor(Brush.Color));
}

void TCanvas::TextRect(const TRect &r, int x, int y, const QString &text)
{
    if (!FPainter)
        return;
    FillRect(r);
    FPainter->save();
    // Intersecting keeps a clip the caller has already set, such as that of a grid cell.
    FPainter->setClipRect(r.ToQRect(), Qt::IntersectClip);
    FPainter->setFont(Font.ToQFont());
    FPainter->setPen(ColorToQColor(Font.Color()));
    const QFontMetrics fm(Font.ToQFont());
    // Qt takes the baseline here, so the ascent is added to make y the top of the text.
    FPainter->drawText(QPoint(x, y + fm.ascent()), text);
    FPainter->restore();
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    if (!FPainter)
        return;
    const QFontMetrics fm(Font.ToQFont());
    FPainter->setFont(Font.ToQFont());
    FPainter->setPen(ColorToQColor(Font.Color()));
    FPainter->drawText(QPoint(x, y + fm.ascent()), text);
}

int TCanvas::DrawText(const QString &text, TRect &r, unsigned flags)
{
    const QFont &font = Font.ToQFont();
    const int qtFlags = QtTextFlags(flags);
    const QFontMetrics fm(font);
    QString shown = text;
    if ((flags & DT_END_ELLIPSIS) && (flags & DT_SINGLELINE))
        shown = fm.elidedText(text, Qt::ElideRight, std::max(0, r.Width()));
    // Comes before the painter check, so that text can be measured outside a paint.
    if (flags & DT_CALCRECT) {
        // The height of 0x7FFF leaves room for wrapped lines; only the width limits the text.
        const QRect need =
            fm.boundingRect(QRect(r.Left, r.Top, std::max(0, r.Width()), 0x7FFF), qtFlags, shown);
        r.Bottom = r.Top + need.height();
        if (flags & DT_SINGLELINE)
            r.Right = r.Left + need.width();
        return need.height();
    }
    if (!FPainter || r.IsEmpty())
        return 0;
    FPainter->save();
    if (!(flags & DT_NOCLIP))
        FPainter->setClipRect(r.ToQRect(), Qt::IntersectClip);
    FPainter->setFont(font);
    FPainter->setPen(ColorToQColor(Font.Color()));
    QRect used;
    FPainter->drawText(r.ToQRect(), qtFlags, shown, &used);
    FPainter->restore();
    return used.height();
}

void TCanvas::Rectangle(const TRect &r)
{
    if (!FPainter || r.IsEmpty())
        return;
    FillRect(r);
    FPainter->save();
    FPainter->setPen(QPen(ColorToQColor(Pen.Color), Pen.Width));
    FPainter->setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the given size, hence the - 1: a rectangle from 0
    // to 10 is outlined on pixels 0 to 9.
    FPainter->drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    FPainter->restore();
}

void TCanvas::Line(int x1, int y1, int x2, int y2)
{
    if (!FPainter)
        return;
    FPainter->save();
    FPainter->setPen(QPen(ColorToQColor(Pen.Color), Pen.Width));
    FPainter->drawLine(x1, y1, x2, y2);
    FPainter->restore();
}

int TCanvas::TextWidth(const QString &text) const
{
    return QFontMetrics(Font.ToQFont()).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString &text) const
{
    Q_UNUSED(text); // the platform answers the font's line height, whatever the text
    return QFontMetrics(Font.ToQFont()).height();
}

} // namespace kxrt
