#pragma once

// Tool bars and tool buttons.
//
// A TToolButton is a graphic control placed on a TToolBar; the bar lays its visible buttons
// out left to right in control order, ButtonWidth x ButtonHeight each (separators are
// narrower), with the bar's image list above the captions when ShowCaptions is on. A button
// bound to an action shows its caption, hint, image and state and executes it when clicked.

#include "runtime/ui/ImgList.h"
#include "runtime/ui/StdCtrls.h"

namespace kxrt {

class TImageList;
class TToolBar;

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolButton : public TGraphicControl, public TActionClient
{
    Q_OBJECT
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)

public:
    explicit TToolButton(TComponent *owner = nullptr);

    TToolBar *ToolBar() const;
    TToolButtonStyle Style() const { return FStyle; }
    void SetStyle(TToolButtonStyle s);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int i);
    bool Down() const { return FDown; }
    void SetDown(bool v);
    // The button's position on its bar.
    int Index() const;
    void Click() override;
    // Binds the button to an action (null unbinds; the button keeps what it showed).
    void SetAction(TCustomAction *action) { TActionClient::SetAction(this, action); }

protected:
    void ActionChanged(TCustomAction *action) override;
    void CaptionChanged() override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    TToolButtonStyle FStyle = tbsButton;
    int FImageIndex = -1;
    bool FDown = false;
    bool FPressed = false;
    bool FHot = false;
};

class TToolBar : public TWinControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)

public:
    explicit TToolBar(TComponent *owner = nullptr);

    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *images);
    int ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int w);
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(int h);
    bool ShowCaptions() const { return FShowCaptions; }
    void SetShowCaptions(bool v);
    bool Flat() const { return FFlat; }
    void SetFlat(bool v);
    // The edge line under the bar.
    bool EdgeBottom() const { return FEdgeBottom; }
    void SetEdgeBottom(bool v);

    int ButtonCount() const;
    TToolButton *Buttons(int index) const;
    // Places the buttons again (done on every change).
    void ArrangeButtons();

protected:
    void paintEvent(QPaintEvent *e) override;
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QPointer<TImageList> FImages;
    int FButtonWidth = 23;
    int FButtonHeight = 22;
    bool FShowCaptions = false;
    bool FFlat = true;
    bool FEdgeBottom = false;
    bool FArranging = false;
};

} // namespace kxrt
