#pragma once

// Buttons with glyphs and speed buttons.

#include "runtime/ui/StdCtrls.h"

#include <QPixmap>

namespace kxrt {

class TImageList;

// A glyph holds NumGlyphs pictures side by side: up, disabled, (clicked, down).
class TBitBtn : public TButton
{
    Q_OBJECT

public:
    explicit TBitBtn(TComponent *owner = nullptr);

    QPixmap Glyph() const { return FGlyph; }
    void SetGlyph(const QPixmap &glyph);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int n);

private:
    void ApplyGlyph();

    QPixmap FGlyph;
    int FNumGlyphs = 1;
};

// A button without a window: it takes no focus and has no tab order. With a GroupIndex it
// stays down until another button of its group goes down (or, with AllowAllUp, it is
// clicked again).
class TSpeedButton : public TGraphicControl, public TActionClient
{
    Q_OBJECT
    Q_PROPERTY(bool Down READ Down WRITE SetDown)

public:
    explicit TSpeedButton(TComponent *owner = nullptr);

    QPixmap Glyph() const { return FGlyph; }
    void SetGlyph(const QPixmap &glyph);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int n);
    bool Flat() const { return FFlat; }
    void SetFlat(bool v);
    bool Down() const { return FDown; }
    void SetDown(bool v);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int g) { FGroupIndex = g; }
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool v) { FAllowAllUp = v; }
    void Click() override;
    void SetAction(TCustomAction *action) { TActionClient::SetAction(this, action); }

protected:
    void ActionChanged(TCustomAction *action) override;
    void CaptionChanged() override { update(); }
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QPixmap FGlyph;
    int FNumGlyphs = 1;
    bool FFlat = false;
    bool FDown = false;
    bool FPressed = false;
    int FGroupIndex = 0;
    bool FAllowAllUp = false;
};

// The picture at index (0-based) of a glyph strip of n pictures.
QPixmap GlyphPart(const QPixmap &glyph, int numGlyphs, int index);

} // namespace kxrt
