/*
 * Declares lightweight decorative controls whose look is held in a few private fields. Panels draw
 * through the Paint hook of TCustomControl, whereas bevels and images override paintEvent
 * directly. Changes go through setters, because writing a field alone would not trigger a repaint.
 */
#pragma once

// Panels, bevels and images.

#include "runtime/ui/Control.h"

#include <QPixmap>

namespace kxrt {

// bvNone takes no room, while bvSpace reserves the bevel width without drawing, which keeps the
// caption area the same as with a visible bevel.
enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
// bsSpacer paints nothing, leaving a control that only occupies space.
enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TCustomPanel : public TCustomControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)

public:
    explicit TCustomPanel(TComponent *owner = nullptr);

    TPanelBevel BevelInner() const { return FBevelInner; }
    void SetBevelInner(TPanelBevel b);
    TPanelBevel BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TPanelBevel b);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int w);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);

protected:
    void Paint(QPainter &canvas) override;
    // The caption is part of what Paint draws, so a new text needs a repaint.
    void CaptionChanged() override { update(); }

private:
    TPanelBevel FBevelInner = bvNone;
    TPanelBevel FBevelOuter = bvRaised;
    // Applies to the outer and the inner bevel alike, in pixels; the setter keeps it at 1 or more.
    int FBevelWidth = 1;
    TAlignment FAlignment = taCenter;
};

// Adds no behaviour of its own to TCustomPanel.
class TPanel : public TCustomPanel
{
    Q_OBJECT

public:
    explicit TPanel(TComponent *owner = nullptr);
};

class TBevel : public TGraphicControl
{
    Q_OBJECT

public:
    explicit TBevel(TComponent *owner = nullptr);

    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape s);
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle s);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};

class TImage : public TGraphicControl
{
    Q_OBJECT
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

public:
    explicit TImage(TComponent *owner = nullptr);

    // Empty: no picture.
    QPixmap Picture() const { return FPicture; }
    void SetPicture(const QPixmap &p);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool v);
    bool Center() const { return FCenter; }
    void SetCenter(bool v);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    // Kept as it was set; stretching and transparency are applied while painting, so they can be
    // switched back without loss.
    QPixmap FPicture;
    bool FStretch = false;
    bool FCenter = false;
    bool FTransparent = false;
    // Acts when a picture is set or the flag itself is set, not during painting, so a later manual
    // resize stays until then.
    bool FAutoSize = false;
};

} // namespace kxrt
