#pragma once

// The drawing vocabulary that grid event handlers are written in: rectangles with exclusive
// right/bottom edges, fonts, brushes and a canvas over a QPainter with the platform's text
// drawing flags. Colours are the runtime's TColor (runtime/ui/Types.h).
//
// A TCanvas never owns its painter: the grid opens one painter per paint event and lends the
// canvas to the handlers for that event only. Outside a paint the canvas has no painter and
// every drawing call does nothing, so a handler called at the wrong time cannot crash.

#include "runtime/ui/Types.h"

#include <QFlags>
#include <QFont>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

namespace kxrt {

// A rectangle as the platform has it: Right and Bottom are one past the last pixel, so that
// Right - Left is the width.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    static TRect FromQRect(const QRect &r)
    {
        return TRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    }
    bool operator==(const TRect &) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom)
{
    return TRect{left, top, right, bottom};
}
// Grows the rectangle by dx/dy on every side (shrinks it for negative values).
inline void InflateRect(TRect &r, int dx, int dy)
{
    r.Left -= dx;
    r.Right += dx;
    r.Top -= dy;
    r.Bottom += dy;
}

// --- Fonts ---------------------------------------------------------------------------------
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

inline constexpr int DEFAULT_CHARSET = 1, GB2312_CHARSET = 134;

// A font description. Height is in pixels as the platform reads it: a negative height is the
// character height (the em), a positive one the cell height; both map to a pixel size here.
// OnChange tells the owner (the grid) to repaint.
class TFont
{
public:
    TFont();
    TFont(const TFont &other);
    TFont &operator=(const TFont &other); // copies the description, keeps OnChange

    QString Name() const { return FName; }
    void SetName(const QString &name);
    int Height() const { return FHeight; }
    void SetHeight(int height);
    // Points at 96 dots per inch, as the platform converts them.
    int Size() const;
    void SetSize(int points);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);
    int Charset() const { return FCharset; }
    void SetCharset(int charset) { FCharset = charset; }

    void Assign(const TFont &other) { *this = other; }
    bool operator==(const TFont &other) const;

    // The Qt font; families the machine lacks fall back through fontconfig, which finds a
    // CJK font for Chinese text.
    const QFont &ToQFont() const;

    std::function<void()> OnChange;

private:
    void Changed();

    QString FName;
    int FHeight = -12;
    TColor FColor = clWindowText;
    TFontStyles FStyle;
    int FCharset = DEFAULT_CHARSET;
    mutable QFont FCache;
    mutable bool FCacheValid = false;
};

// --- Brush and pen -----------------------------------------------------------------------------
enum TBrushStyle { bsSolid, bsClear };

struct TBrush
{
    TColor Color = clWindow;
    TBrushStyle Style = bsSolid;
};

struct TPen
{
    TColor Color = clBlack;
    int Width = 1;
};

// --- Text drawing flags (the platform's values) -------------------------------------------------
inline constexpr unsigned DT_LEFT = 0x0000, DT_CENTER = 0x0001, DT_RIGHT = 0x0002,
                          DT_VCENTER = 0x0004, DT_BOTTOM = 0x0008, DT_WORDBREAK = 0x0010,
                          DT_SINGLELINE = 0x0020, DT_NOCLIP = 0x0100, DT_CALCRECT = 0x0400,
                          DT_NOPREFIX = 0x0800, DT_END_ELLIPSIS = 0x8000;

class TCanvas
{
public:
    TCanvas() = default;
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    // The painter of the current paint; null outside a paint. Not owned.
    QPainter *Painter() const { return FPainter; }
    void SetPainter(QPainter *painter) { FPainter = painter; }

    TBrush Brush;
    TPen Pen;
    TFont Font;

    // Fills r with the brush colour (nothing for a clear brush).
    void FillRect(const TRect &r);
    // Fills r with the brush and writes text with its top-left corner at (x, y), clipped to r.
    void TextRect(const TRect &r, int x, int y, const QString &text);
    void TextOut(int x, int y, const QString &text);
    // The platform's DrawText: text in r by the DT_ flags, clipped to r unless DT_NOCLIP.
    // DT_VCENTER and DT_BOTTOM apply to single lines only. With DT_CALCRECT nothing is drawn
    // and r's bottom (and, for single lines, its right) is set to what the text needs.
    // Returns the height of the text. '&' is shown as written (no mnemonic underline):
    // cell texts are data, and an ampersand in a broker name must survive.
    int DrawText(const QString &text, TRect &r, unsigned flags);
    void Rectangle(const TRect &r); // pen outline, brush inside
    void Line(int x1, int y1, int x2, int y2);

    int TextWidth(const QString &text) const;
    int TextHeight(const QString &text) const;

private:
    QPainter *FPainter = nullptr; // not owned; valid during one paint
};

// Free form of the platform call, for handlers written in that style.
inline int DrawText(TCanvas *canvas, const QString &text, TRect &r, unsigned flags)
{
    return canvas ? canvas->DrawText(text, r, flags) : 0;
}

} // namespace kxrt
