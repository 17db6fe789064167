#pragma once

// Controls.
//
// The class scheme: TControl is a QWidget and a TComponent; every control derives from it
// along a hierarchy that mirrors the desktop runtime's, so that class tests are plain
// dynamic_cast/qobject_cast:
//
//   TControl ─┬─ TGraphicControl (not windowed: no focus, no tab order)
//             │     TLabel, TBevel, TImage, TSpeedButton
//             └─ TWinControl (windowed: focus, TabOrder, TabStop, child controls)
//                   TCustomControl (paints itself), TCustomEdit ─ TEdit, TCustomMemo ─ TMemo,
//                   TCustomComboBox, TButton ─ TBitBtn, TCustomPanel ─ TPanel, TCustomForm,
//                   TFrame, TTreeView, TToolBar, TCommonCalendar ─ TDateTimePicker ...
//
// A control that stands on a Qt widget (an edit on QLineEdit, a combo on QComboBox) holds
// that widget as its "native window": a child filling the control, the control's focus
// proxy, and the place whose events the control watches through an event filter. This is
// how the window procedure, key and mouse handlers of the desktop runtime see input: the
// native window's events go through NativeEvent (may swallow), then shortcuts of the form's
// action lists, dialog keys, key preview and the control's own KeyDown/KeyPress.
//
// The Qt parent of a control is its Parent; its Owner (Component.h) is separate.
// Left/Top/Width/Height are the widget geometry relative to the parent. Color is a
// property (found by name) on the classes that publish it on the desktop, not on buttons,
// bevels and images. Align and Anchors
// are applied by the parent TWinControl whenever it is resized.
//
// Window messages: Perform(msg, wParam, lParam) calls the control's WndProc synchronously
// and returns the result; PostMessage queues a TMessageEvent that reaches WndProc later.
// Handlers per message number are installed with SetMessageHandler.

#include "runtime/ui/Component.h"
#include "runtime/ui/Events.h"
#include "runtime/ui/Messages.h"
#include "runtime/ui/Types.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QKeyEvent;
class QMouseEvent;

namespace kxrt {

class TWinControl;
class TCustomForm;
class TPopupMenu;

class TControl : public QWidget, public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(qintptr Tag READ Tag WRITE SetTag)

public:
    explicit TControl(TComponent *owner = nullptr);
    ~TControl() override;

    QObject *AsObject() override { return this; }

    TWinControl *Parent() const;
    virtual void SetParent(TWinControl *parent);

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    virtual void SetBounds(int left, int top, int width, int height);
    // Keeps Visible in step when Qt code shows or hides the widget directly.
    void setVisible(bool visible) override;
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    QPoint ClientToScreen(QPoint p) const { return mapToGlobal(p); }
    QPoint ScreenToClient(QPoint p) const { return mapFromGlobal(p); }

    // The control's own Visible flag, whatever its parent's state.
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and every parent up to the window visible too.
    bool Showing() const { return isVisible(); }
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool v);

    QString Hint() const { return FHint; }
    void SetHint(const QString &hint) { FHint = hint; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool v) { FParentShowHint = v; }
    // The text before "|" (the tool tip) and after it (the status text).
    static QString GetShortHint(const QString &hint);
    static QString GetLongHint(const QString &hint);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign a);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors a) { FAnchors = a; }

    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &text);
    QString Text() const { return GetText(); }
    void SetText(const QString &text) { SetTextValue(text); }

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor c);
    // All mouse input goes to this control while it holds the capture.
    bool MouseCapture() const { return FMouseCapture; }
    void SetMouseCapture(bool v);
    TPopupMenu *PopupMenu() const;
    void SetPopupMenu(TPopupMenu *menu);

    void BringToFront() { SetZOrder(true); }
    void SendToBack() { SetZOrder(false); }
    void Invalidate() { update(); }
    void Repaint() { repaint(); }
    void Refresh() { repaint(); }

    // Window messages.
    LRESULT Perform(unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetMessageHandler(unsigned msg, TMessageHandler handler);
    virtual void WndProc(TMessage &message);

    virtual bool IsWindowed() const { return false; }

    TNotifyEvent OnClick, OnDblClick;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Runs the click: OnClick by default.
    virtual void Click();
    virtual void DblClick();

protected:
    // The platform calls it with topMost when the control is brought to the front.
    virtual void SetZOrder(bool topMost);
    virtual void DefaultHandler(TMessage &message);
    virtual QString GetText() const { return FCaption; }
    virtual void SetTextValue(const QString &text) { SetCaption(text); }
    virtual void CaptionChanged() {}
    virtual void ColorChanged();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // Routes a mouse event (on this control or on its native window) to the handlers in
    // client coordinates. Returns true when the event should be swallowed.
    bool DispatchMouse(QMouseEvent *e, QWidget *source);
    bool ShowContextMenu(QPoint globalPos);
    bool EffectiveShowHint() const;

    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    friend class TWinControl;
    void ApplyVisible();

    bool FVisible = true;
    bool FEnabled = true;
    bool FShowHint = false;
    bool FParentShowHint = true;
    bool FMouseCapture = false;
    QString FHint;
    QString FCaption;
    TAlign FAlign = alNone;
    TAnchors FAnchors = TAnchors(akLeft) | akTop;
    TColor FColor = clBtnFace;
    TCursor FCursor = crDefault;
    QPointer<QObject> FPopupMenu;
    QHash<unsigned, TMessageHandler> FMessageHandlers;
};

// A control without a window of its own: it cannot take the focus and has no tab order.
class TGraphicControl : public TControl
{
    Q_OBJECT

public:
    explicit TGraphicControl(TComponent *owner = nullptr);
};

class TWinControl : public TControl
{
    Q_OBJECT
    Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)

public:
    explicit TWinControl(TComponent *owner = nullptr);
    ~TWinControl() override;

    bool IsWindowed() const override { return true; }
    void SetParent(TWinControl *parent) override;

    // Child controls in control order: non-windowed ones first, then windowed ones, each in
    // the order of their creation or of BringToFront/SendToBack.
    int ControlCount() const;
    TControl *Controls(int index) const;
    QList<TControl *> ControlList() const;
    // Windowed children sorted by TabOrder.
    QList<TWinControl *> TabList() const;
    // This control's windowed descendants in tab order, depth first.
    void GetTabOrderList(QList<TWinControl *> &list) const;

    int TabOrder() const; // -1 without a parent
    void SetTabOrder(int order);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool v) { FTabStop = v; }

    // Visible and enabled up to its form (or top-level control).
    virtual bool CanFocus() const;
    virtual void SetFocus();
    bool Focused() const;
    // An id of the control's window, stable for its life (never 0).
    quintptr Handle() const { return quintptr(this); }
    bool HandleAllocated() const { return true; }

    // The next windowed descendant after current in tab order (wrapping), skipping hidden,
    // disabled and, with checkTabStop, non-tab-stop controls; null when there is none.
    TWinControl *FindNextControl(TWinControl *current, bool goForward, bool checkTabStop,
                                 bool checkParent) const;
    void SelectNext(TWinControl *current, bool goForward, bool checkTabStop);
    void SelectFirst();

    // The Qt widget this control stands on, null for containers and painted controls.
    QWidget *NativeWindow() const { return FNative; }
    // Lays the aligned child controls out again (after a child's Align, size or Visible
    // changed).
    void Realign();

    TNotifyEvent OnEnter, OnExit;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // Offers a key press on this control (or its native window) to the whole chain:
    // shortcuts, dialog keys, key preview, KeyDown, KeyPress. True when consumed.
    bool HandleKeyPress(QKeyEvent *e, bool offerShortCuts = true);
    // Offers a shortcut to the popup menus of this control and its parents, then to the
    // form's action lists. True when a menu item or an action ran.
    bool OfferShortCut(TShortCut shortCut, TCustomForm *form);
    bool HandleKeyRelease(QKeyEvent *e);

    // Key handling of the desktop runtime: Key = 0 consumes the key / character.
    virtual void KeyDown(Word &key, TShiftState shift);
    virtual void KeyUp(Word &key, TShiftState shift);
    virtual void KeyPress(QChar &key);
    // DoKeyDown/DoKeyPress: the form's key preview first, then this control.
    bool DoKeyDown(Word &key, TShiftState shift);
    bool DoKeyPress(QChar &key);

    // Whether the control wants this key itself instead of the dialog handling it.
    virtual bool WantsKey(Word key) const;
    // Whether a left click on the native window raises Click (OnClick). Buttons, combos and
    // trees click on their own terms and say no.
    virtual bool ClicksOnMouseUp() const { return true; }

protected:
    // Makes widget the control's native window (owned by the control, as its Qt child).
    void SetNativeWindow(QWidget *widget);
    // Watch another Qt widget of the control (the edit box inside a combo).
    void WatchWidget(QWidget *widget);
    // The window procedure of the native window: true swallows the event.
    virtual bool NativeEvent(QObject *watched, QEvent *e);
    // Lays the child controls out after a resize (Align, then Anchors).
    void AlignControls(QSize oldSize);
    virtual void DoEnter() { OnEnter(this); }
    virtual void DoExit() { OnExit(this); }
    void ColorChanged() override;

    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    friend class TControl;
    void ChildEntered(TControl *child);
    void forwardKeyToNative(QKeyEvent *e);
    void FocusEntered();
    void FocusLeft();

    QWidget *FNative = nullptr; // owned as a Qt child
    bool FTabStop = false;
    int FTabOrderKey = 0;
    bool FHasFocusInside = false;
    bool FAligning = false;
    bool FForwardingKey = false;
};

// A windowed control that paints itself.
class TCustomControl : public TWinControl
{
    Q_OBJECT

public:
    explicit TCustomControl(TComponent *owner = nullptr);

protected:
    virtual void Paint(QPainter &canvas);
    void paintEvent(QPaintEvent *e) override;
};

// The form (or, without a form, the top-level control) that holds a control.
TCustomForm *GetParentForm(const TControl *control);
// The control that a Qt widget is or belongs to (its native window or a part of it).
TControl *ControlOfWidget(QWidget *widget);
TWinControl *WinControlOfWidget(QWidget *widget);

// Window messages to any control.
LRESULT SendMessage(TControl *target, unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);

} // namespace kxrt
