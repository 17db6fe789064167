/*
 * Gives QWidget the behaviour of the runtime's controls: parentage, alignment, hints, window
 * messages, mouse, keyboard and focus handling. A windowed control may wrap a native Qt widget; it
 * filters that widget's events, so handlers run before the widget sees them. A key press passes
 * through shortcuts, then the form's dialog keys, then KeyDown, then KeyPress, and whatever is
 * left goes to the widget. In that chain a key set to 0 or a null character means "swallowed".
 * Size changes run through AlignControls, which moves anchored children first and then places
 * aligned ones, with FAligning stopping re-entry.
 */
#include "runtime/ui/Control.h"

#include "runtime/ui/Align.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/Menus.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace kxrt {

// --- TControl --------------------------------------------------------------------------------

TControl::TControl(TComponent *owner)
    : QWidget(nullptr)
    , TComponent(owner)
{}

TControl::~TControl()
{
    // The owned components go while this is still a TControl; the call in the base destructor then
    // finds an empty list.
    DestroyComponents();
}

TWinControl *TControl::Parent() const
{
    // A window (a form shown on its own) has no parent control, whatever its Qt parent.
    if (isWindow())
        return nullptr;
    // Null when the Qt parent is a plain widget, so callers must test the result even for a child
    // that is on screen.
    return qobject_cast<TWinControl *>(parentWidget());
}

void TControl::SetParent(TWinControl *parent)
{
    if (parent == parentWidget())
        return;
    // Read before setParent, since afterwards Parent() would already give the new control.
    TWinControl *old = Parent();
    const QRect geo = geometry();
    // Qt hides a shown widget when it changes parents; Visible is the control's own flag.
    const bool visible = FVisible;
    QWidget::setParent(parent);
    // Hiding during setParent goes through the setVisible override, which records false; without
    // this line a moved control would stay hidden.
    FVisible = visible;
    setGeometry(geo);
    ApplyVisible();
    // An aligned child took a strip of the old parent's client area; its other children can now
    // use that space.
    if (old && FAlign != alNone)
        old->Realign();
    if (parent)
        parent->ChildEntered(this);
}

// Qt's own show() and hide() end up here too, which keeps FVisible in step however the visibility
// is changed.
void TControl::setVisible(bool visible)
{
    FVisible = visible;
    QWidget::setVisible(visible);
}

void TControl::SetBounds(int left, int top, int w, int h)
{
    // Negative sizes become 0: a width of -5 gives an empty control at the given position.
    const QRect r(left, top, std::max(0, w), std::max(0, h));
    // Left and Top read pos(), which for a window is the corner of its frame. A window is
    // therefore placed by its frame, so that reading and setting them agree; setGeometry
    // would put the client area there and shift the window by its frame on every call.
    const bool window = isWindow();
    if (r == (window ? QRect(pos(), size()) : geometry()))
        return;
    const QSize old = size();
    if (window) {
        resize(r.size());
        move(r.topLeft());
    } else {
        setGeometry(r);
    }
    // A hidden control gets its resize event only when it is shown (and without the old
    // size then): lay its children out now.
    if (auto *win = qobject_cast<TWinControl *>(this); win && !isVisible() && old != r.size())
        win->AlignControls(old);
    // An aligned control does not choose its place freely: the parent lays it out again. When this
    // call comes from the parent's own alignment, FAligning makes Realign return at once.
    if (FAlign != alNone)
        if (TWinControl *p = Parent())
            p->Realign();
}

void TControl::ApplyVisible()
{
    // A parentless control that is not a window would become a top-level window when shown.
    if (parentWidget() || qobject_cast<TCustomForm *>(this))
        QWidget::setVisible(FVisible);
}

void TControl::SetVisible(bool v)
{
    // The flag is stored even if ApplyVisible can do nothing yet; SetParent applies it once there
    // is a parent.
    FVisible = v;
    ApplyVisible();
    if (FAlign != alNone)
        if (TWinControl *p = Parent())
            p->Realign();
}

void TControl::SetEnabled(bool v)
{
    FEnabled = v;
    QWidget::setEnabled(v);
}

void TControl::SetShowHint(bool v)
{
    FShowHint = v;
    FParentShowHint = false;
}

bool TControl::EffectiveShowHint() const
{
    // The nearest control that does not inherit decides. If every control up to the top inherits,
    // hints stay off.
    for (const TControl *c = this; c; c = c->Parent())
        if (!c->FParentShowHint)
            return c->FShowHint;
    return false;
}

QString TControl::GetShortHint(const QString &hint)
{
    // A hint can hold two texts: "Save|Writes the file" gives "Save" here and "Writes the file"
    // from GetLongHint. Without a bar both return the whole hint.
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

QString TControl::GetLongHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

void TControl::SetAlign(TAlign a)
{
    if (a == FAlign)
        return;
    FAlign = a;
    if (TWinControl *p = Parent())
        p->Realign();
}

void TControl::SetColor(TColor c)
{
    FColor = c;
    ColorChanged();
}

void TControl::ColorChanged()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(FColor));
    setPalette(pal);
    // A child widget does not paint its palette's Window colour by itself, so the new colour would
    // not show without this.
    setAutoFillBackground(true);
}

void TControl::SetCaption(const QString &text)
{
    if (text == FCaption)
        return;
    FCaption = text;
    CaptionChanged();
}

void TControl::SetMouseCapture(bool v)
{
    if (v == FMouseCapture)
        return;
    FMouseCapture = v;
    // Only a shown widget can hold the mouse; the flag is kept either way.
    if (v && isVisible())
        grabMouse();
    else if (!v && QWidget::mouseGrabber() == this)
        releaseMouse();
}

void TControl::SetCursor(TCursor c)
{
    FCursor = c;
    if (c == crDefault)
        unsetCursor();
    else
        setCursor(QCursor(CursorShapeOf(c)));
}

TPopupMenu *TControl::PopupMenu() const
{
    return static_cast<TPopupMenu *>(FPopupMenu.data());
}

void TControl::SetPopupMenu(TPopupMenu *menu)
{
    FPopupMenu = menu;
}

void TControl::SetZOrder(bool topMost)
{
    if (topMost)
        raise();
    else
        lower();
}

LRESULT TControl::Perform(unsigned msg, WPARAM wParam, LPARAM lParam)
{
    // Runs the handler before returning, with Result starting at 0. A message that arrives as a
    // TMessageEvent reaches the same WndProc through event().
    TMessage m{msg, wParam, lParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::SetMessageHandler(unsigned msg, TMessageHandler handler)
{
    // There is one handler per message number: a new one replaces the old, an empty one removes
    // it.
    if (handler)
        FMessageHandlers.insert(msg, std::move(handler));
    else
        FMessageHandlers.remove(msg);
}

void TControl::WndProc(TMessage &message)
{
    const auto it = FMessageHandlers.constFind(message.Msg);
    if (it != FMessageHandlers.constEnd()) {
        // A copy: the handler may replace itself.
        const TMessageHandler handler = it.value();
        // The handler runs in place of DefaultHandler, so one that also wants the default result
        // must call it itself.
        handler(message);
        return;
    }
    DefaultHandler(message);
}

void TControl::DefaultHandler(TMessage &message)
{
    message.Result = 0;
}

void TControl::Click()
{
    OnClick(this);
}

void TControl::DblClick()
{
    OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    OnMouseUp(this, button, shift, x, y);
}

bool TControl::DispatchMouse(QMouseEvent *e, QWidget *source)
{
    // Handlers get coordinates relative to this control even when the event came from a widget
    // nested inside it; mapTo needs source to be a descendant.
    const QPoint p = source && source != this ? source->mapTo(this, e->position().toPoint())
                                              : e->position().toPoint();
    // On a release, buttons() no longer contains the button that was let go; adding button() keeps
    // it in the shift state.
    TShiftState shift = ShiftStateOf(e->modifiers(), e->buttons() | e->button());
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        MouseDown(MouseButtonOf(e->button()), shift, p.x(), p.y());
        break;
    // The second press of a double click arrives as MouseDown with ssDouble, followed by DblClick.
    case QEvent::MouseButtonDblClick:
        shift |= ssDouble;
        MouseDown(MouseButtonOf(e->button()), shift, p.x(), p.y());
        DblClick();
        break;
    case QEvent::MouseButtonRelease:
        MouseUp(MouseButtonOf(e->button()), shift, p.x(), p.y());
        break;
    case QEvent::MouseMove:
        OnMouseMove(this, shift, p.x(), p.y());
        break;
    default:
        break;
    }
    // Mouse handlers cannot swallow an event: eventFilter returns this value, so the native widget
    // still gets it.
    return false;
}

bool TControl::ShowContextMenu(QPoint globalPos)
{
    TPopupMenu *menu = PopupMenu();
    // With false the caller leaves the event open: a plain control ignores it so that its parent
    // can show a menu, and a native widget may show its own.
    if (!menu || !menu->AutoPopup())
        return false;
    menu->PopupFor(this, globalPos);
    return true;
}

bool TControl::event(QEvent *e)
{
    if (e->type() == TMessageEvent::EventType()) {
        WndProc(static_cast<TMessageEvent *>(e)->Message);
        return true;
    }
    if (e->type() == QEvent::ToolTip) {
        const QString tip = GetShortHint(FHint);
        if (!EffectiveShowHint() || tip.isEmpty()) {
            // Ignored although handled: Qt then offers the tooltip to the parent widget, whose
            // hint may show instead.
            e->ignore();
            return true;
        }
        QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(e);
}

void TControl::mousePressEvent(QMouseEvent *e)
{
    DispatchMouse(e, this);
}

void TControl::mouseReleaseEvent(QMouseEvent *e)
{
    DispatchMouse(e, this);
    // A control without a native window clicks on the release of the left button inside it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Click();
}

void TControl::mouseDoubleClickEvent(QMouseEvent *e)
{
    DispatchMouse(e, this);
}

void TControl::contextMenuEvent(QContextMenuEvent *e)
{
    if (!ShowContextMenu(e->globalPos()))
        e->ignore();
}

// --- TGraphicControl -------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent *owner)
    : TControl(owner)
{
    setFocusPolicy(Qt::NoFocus);
}

// --- TWinControl -----------------------------------------------------------------------------

TWinControl::TWinControl(TComponent *owner)
    : TControl(owner)
{
    // No focus by default; SetNativeWindow takes over the native widget's policy and
    // TCustomControl sets its own.
    setFocusPolicy(Qt::NoFocus);
}

TWinControl::~TWinControl()
{
    DestroyComponents();
}

void TWinControl::SetParent(TWinControl *parent)
{
    TControl::SetParent(parent);
}

void TWinControl::ChildEntered(TControl *child)
{
    auto *win = qobject_cast<TWinControl *>(child);
    // Graphic controls have no tab order, so they leave here.
    if (!win)
        return;
    // A new windowed child goes to the end of the tab order.
    int key = -1;
    for (TWinControl *c : TabList())
        if (c != win)
            key = std::max(key, c->FTabOrderKey);
    // The child is already among the children and is skipped in the search. Siblings with keys 0,
    // 1 and 4 give it 5; without siblings it gets 0.
    win->FTabOrderKey = key + 1;
    if (child->Align() != alNone)
        Realign();
}

QList<TControl *> TWinControl::ControlList() const
{
    // Graphic controls come before windowed ones, each group in Qt's child order, and the native
    // widget is left out. Indexes of Controls() follow this order. The list is built anew on each
    // call, so a loop should fetch it once.
    QList<TControl *> graphic, windowed;
    for (QObject *o : children()) {
        auto *c = qobject_cast<TControl *>(o);
        if (!c || c == FNative)
            continue;
        (c->IsWindowed() ? windowed : graphic).append(c);
    }
    return graphic + windowed;
}

int TWinControl::ControlCount() const
{
    return int(ControlList().size());
}

TControl *TWinControl::Controls(int index) const
{
    const QList<TControl *> list = ControlList();
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

QList<TWinControl *> TWinControl::TabList() const
{
    QList<TWinControl *> list;
    for (QObject *o : children())
        if (auto *c = qobject_cast<TWinControl *>(o))
            list.append(c);
    // The sort is stable, so children with equal keys keep their order among the Qt children.
    std::stable_sort(list.begin(), list.end(), [](const TWinControl *a, const TWinControl *b) {
        return a->FTabOrderKey < b->FTabOrderKey;
    });
    return list;
}

void TWinControl::GetTabOrderList(QList<TWinControl *> &list) const
{
    // Each control is followed by its own descendants: a panel A holding A1 and A2, with B beside
    // it, gives A, A1, A2, B.
    for (TWinControl *c : TabList()) {
        list.append(c);
        c->GetTabOrderList(list);
    }
}

int TWinControl::TabOrder() const
{
    const TWinControl *p = Parent();
    // The position in the sorted list, not the stored key, as keys may have gaps.
    return p ? int(p->TabList().indexOf(const_cast<TWinControl *>(this))) : -1;
}

void TWinControl::SetTabOrder(int order)
{
    TWinControl *p = Parent();
    if (!p) {
        FTabOrderKey = order;
        return;
    }
    QList<TWinControl *> list = p->TabList();
    list.removeOne(this);
    // Clamped after the removal, so the largest valid position is the end of the list. With A, B,
    // C, moving A to 9 clamps to 2 and gives B, C, A, renumbered 0, 1, 2.
    order = std::clamp(order, 0, int(list.size()));
    list.insert(order, this);
    for (int i = 0; i < list.size(); ++i)
        list[i]->FTabOrderKey = i;
}

bool TWinControl::CanFocus() const
{
    // One hidden or disabled parent is enough to refuse the focus. The walk checks the form itself
    // and stops there.
    for (const TControl *c = this; c; c = c->Parent()) {
        if (!c->Visible() || !c->Enabled())
            return false;
        if (qobject_cast<const TCustomForm *>(c))
            break;
    }
    return true;
}

void TWinControl::SetFocus()
{
    // The form is told first because Qt sends no focus event while the window is inactive; it only
    // remembers the widget for later.
    if (TCustomForm *form = GetParentForm(this); form && form != this)
        form->NoteActiveControl(this);
    setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const
{
    // This asks the window, not the application, so the answer stays true while another window is
    // active. Focus in a part of the native widget, such as its edit box, counts as well.
    QWidget *fw = window()->focusWidget();
    if (!fw)
        return false;
    return fw == this || (FNative && (fw == FNative || FNative->isAncestorOf(fw)));
}

TWinControl *TWinControl::FindNextControl(TWinControl *current, bool goForward, bool checkTabStop,
                                          bool checkParent) const
{
    QList<TWinControl *> list;
    GetTabOrderList(list);
    if (list.isEmpty())
        return nullptr;
    const int count = int(list.size());
    int start = int(list.indexOf(current));
    // An unknown or null current starts just outside the list: with three controls, forward starts
    // at 2 and steps to (2 + 1) % 3 = 0, backward starts at 0 and steps to (0 + 2) % 3 = 2.
    if (start < 0)
        start = goForward ? count - 1 : 0;
    int i = start;
    // The starting control is tested last, so it is returned itself when it is the sole match.
    do {
        i = goForward ? (i + 1) % count : (i + count - 1) % count;
        TWinControl *c = list.at(i);
        if (c->CanFocus() && (!checkTabStop || c->TabStop()) &&
            (!checkParent || c->Parent() == this))
            return c;
    } while (i != start);
    return nullptr;
}

void TWinControl::SelectNext(TWinControl *current, bool goForward, bool checkTabStop)
{
    if (TWinControl *c = FindNextControl(current, goForward, checkTabStop, false)) {
        // The focus moves by keyboard: the window shows where it is (the style draws the
        // focus frame of buttons and combos only once the keyboard has moved the focus).
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        c->SetFocus();
    }
}

void TWinControl::SelectFirst()
{
    SelectNext(nullptr, true, true);
}

void TWinControl::SetNativeWindow(QWidget *widget)
{
    // Set before the widget becomes a child, so that ControlList can already tell it from the
    // user's controls.
    FNative = widget;
    widget->setParent(this);
    widget->setGeometry(rect());
    // Focus given to this control lands on the native widget, whose focus events then come back
    // through the filter.
    setFocusProxy(widget);
    setFocusPolicy(widget->focusPolicy());
    widget->setMouseTracking(true); // OnMouseMove also without a button held
    WatchWidget(widget);
    // setParent leaves a widget hidden, so it must be shown explicitly.
    widget->show();
}

void TWinControl::WatchWidget(QWidget *widget)
{
    // A filter sees just the events of the widget it is installed on; inner parts of a compound
    // widget need their own call.
    widget->installEventFilter(this);
}

bool TWinControl::NativeEvent(QObject *, QEvent *)
{
    return false;
}

void TWinControl::ColorChanged()
{
    if (!FNative) {
        TControl::ColorChanged();
        return;
    }
    QPalette pal = FNative->palette();
    // Text fields and lists paint their background with Base, not with the Window role that
    // TControl sets.
    pal.setColor(QPalette::Base, ColorToQColor(Color()));
    FNative->setPalette(pal);
}

void TWinControl::Realign()
{
    // Passing the current size means "nothing grew": anchored children stay put and the aligned
    // ones are placed again.
    AlignControls(size());
}

void TWinControl::AlignControls(QSize oldSize)
{
    // Placing a child can call Realign on this control again; the flag ends that recursion.
    if (FAligning)
        return;
    FAligning = true;
    const QList<TControl *> controls = ControlList();
    // A first resize event carries an invalid old size, which gives no delta. Growing from 200x100
    // to 250x100 gives a delta of 50, 0.
    if (oldSize.isValid() && oldSize != size())
        ApplyAnchors(controls, size() - oldSize);
    ApplyAlign(controls, rect());
    FAligning = false;
}

void TWinControl::resizeEvent(QResizeEvent *e)
{
    if (FNative)
        FNative->setGeometry(rect());
    AlignControls(e->oldSize());
    QWidget::resizeEvent(e);
}

bool TWinControl::WantsKey(Word key) const
{
    Q_UNUSED(key);
    // By default Tab, Enter and Esc belong to the form; a control that uses them itself overrides
    // this.
    return false;
}

void TWinControl::KeyDown(Word &key, TShiftState shift)
{
    OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(Word &key, TShiftState shift)
{
    OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(QChar &key)
{
    OnKeyPress(this, key);
}

bool TWinControl::DoKeyDown(Word &key, TShiftState shift)
{
    TCustomForm *form = GetParentForm(this);
    // With KeyPreview the form sees the key first and can swallow it by setting it to 0. The test
    // against this keeps a form from handling its own key twice.
    if (form && form != this && form->KeyPreview()) {
        form->KeyDown(key, shift);
        if (key == 0)
            return true;
    }
    KeyDown(key, shift);
    return key == 0;
}

bool TWinControl::DoKeyPress(QChar &key)
{
    TCustomForm *form = GetParentForm(this);
    if (form && form != this && form->KeyPreview()) {
        form->KeyPress(key);
        if (key.isNull())
            return true;
    }
    KeyPress(key);
    return key.isNull();
}

bool TWinControl::HandleKeyPress(QKeyEvent *e, bool offerShortCuts)
{
    // True means the key is used up; false leaves it to the native widget.
    Word key = VirtualKeyOf(e->key());
    const TShiftState shift = ShiftStateOf(e->modifiers());
    TCustomForm *form = GetParentForm(this);
    if (offerShortCuts && OfferShortCut(ShortCutOf(*e), form))
        return true;
    // Shift is allowed here because Shift+Tab walks backwards.
    const bool plain = !(shift & (ssCtrl | ssAlt));
    // A control that keeps Tab for itself (a grid walking its cells) is left with Ctrl+Tab
    // and Ctrl+Shift+Tab, as on the desktop: without them the keyboard could never leave it.
    if (form && key == VK_TAB && (shift & ssCtrl) && !(shift & ssAlt) && WantsKey(key)) {
        form->SelectNext(this, !(shift & ssShift), true);
        return true;
    }
    if (form && plain && !WantsKey(key)) {
        if (key == VK_TAB) {
            form->SelectNext(this, !(shift & ssShift), true);
            return true;
        }
        if ((key == VK_RETURN || key == VK_ESCAPE) && form->DialogKey(key, shift, this))
            return true;
    }
    // A key without a virtual code is 0, which DoKeyDown would report as swallowed; skipping the
    // call lets its character still be typed.
    if (key != 0 && DoKeyDown(key, shift))
        return true;
    const QChar typed = KeyCharOf(*e);
    if (typed.isNull())
        return false;
    QChar ch = typed;
    if (DoKeyPress(ch))
        return true;
    if (ch != typed && FNative) {
        // A handler changed the character: the native window types the new one instead.
        QKeyEvent changed(QEvent::KeyPress, 0, e->modifiers(), QString(ch));
        // event() is called directly, past the event filters; sending the event normally would put
        // the replacement through KeyPress again. A handler that turns "," into "." thus types one
        // ".".
        static_cast<QObject *>(FNative)->event(&changed);
        return true;
    }
    return false;
}

bool TWinControl::OfferShortCut(TShortCut shortCut, TCustomForm *form)
{
    if (shortCut == scNone)
        return false;
    // The popup menus of this control and its parents first, then the form's action lists.
    QPointer<TWinControl> self(this);
    for (TControl *c = this; c; c = c->Parent())
        if (TPopupMenu *menu = c->PopupMenu(); menu && menu->IsShortCut(shortCut))
            return true;
    // Null self means that asking a menu led to the deletion of this control; the form is then not
    // asked.
    return self && form && form->IsShortCut(shortCut);
}

bool TWinControl::HandleKeyRelease(QKeyEvent *e)
{
    Word key = VirtualKeyOf(e->key());
    if (key == 0)
        return false;
    KeyUp(key, ShiftStateOf(e->modifiers()));
    return key == 0;
}

void TWinControl::FocusEntered()
{
    // Focus moving between the parts of one control raises DoEnter once, and a control being
    // destroyed raises nothing.
    if (FHasFocusInside || Destroying())
        return;
    FHasFocusInside = true;
    DoEnter();
}

void TWinControl::FocusLeft()
{
    if (!FHasFocusInside)
        return;
    // Cleared even during destruction, where only the DoExit call is dropped.
    FHasFocusInside = false;
    if (Destroying())
        return;
    DoExit();
}

bool TWinControl::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == this || !watched->isWidgetType())
        return QWidget::eventFilter(watched, e);
    // Descendants get the raw event before all other steps; true ends its handling here.
    if (NativeEvent(watched, e))
        return true;
    auto *w = static_cast<QWidget *>(watched);
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(e);
        if (!HandleKeyPress(ke)) {
            // Deliver it now, and let it climb only as far as this control's own widgets.
            e->accept();
            // A direct call, because sendEvent would run this filter again for the same key.
            static_cast<QObject *>(watched)->event(e);
            for (QWidget *p = w->parentWidget(); !e->isAccepted() && p && p != this;
                 p = p->parentWidget()) {
                // A widget refuses a key by ignoring it, so the event must be accepted again
                // before each parent is tried.
                e->accept();
                static_cast<QObject *>(p)->event(e);
            }
        }
        // Accepted, so that Qt does not hand it on to the parent controls, which would offer
        // it to the form's shortcuts a second time.
        e->accept();
        return true;
    }
    case QEvent::KeyRelease:
        if (!HandleKeyRelease(static_cast<QKeyEvent *>(e)))
            static_cast<QObject *>(watched)->event(e);
        e->accept();
        return true;
    case QEvent::InputMethod: {
        auto *ie = static_cast<QInputMethodEvent *>(e);
        // Composition is still going on and no character is final yet, so the widget handles it
        // alone.
        if (ie->commitString().isEmpty())
            return false;
        // Committed text arrives character by character, as typed characters do.
        QString kept;
        for (QChar ch : ie->commitString()) {
            // The handler may drop or change the character: "ab" with "b" swallowed leaves "a" in
            // kept.
            if (!DoKeyPress(ch))
                kept.append(ch);
        }
        if (kept == ie->commitString())
            return false;
        // Nothing is left to insert or to show. With composition text still present, the event
        // must go on so the widget can update it.
        if (kept.isEmpty() && ie->preeditString().isEmpty())
            return true;
        ie->setCommitString(kept, ie->replacementStart(), ie->replacementLength());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(e);
        DispatchMouse(me, w);
        // The filter runs first, so Click comes before the native widget has processed the
        // release. A release outside the widget is no click.
        if (me->button() == Qt::LeftButton && ClicksOnMouseUp() &&
            w->rect().contains(me->position().toPoint()))
            Click();
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return DispatchMouse(static_cast<QMouseEvent *>(e), w);
    case QEvent::FocusIn:
        FocusEntered();
        return false;
    case QEvent::FocusOut:
        // By now the window's focus widget is the new one, so a move to another part of this
        // control is not an exit. Nor is switching to another window, since this window keeps its
        // focus widget.
        if (!Focused())
            FocusLeft();
        return false;
    case QEvent::ContextMenu:
        return ShowContextMenu(static_cast<QContextMenuEvent *>(e)->globalPos());
    default:
        return false;
    }
}

void TWinControl::forwardKeyToNative(QKeyEvent *e)
{
    // Key events sent to the control itself (tests, other code) go to its native window,
    // whose filter runs the whole chain; the guard stops the native window's own forwarding
    // from coming back here.
    if (FForwardingKey)
        return;
    FForwardingKey = true;
    QCoreApplication::sendEvent(FNative, e);
    FForwardingKey = false;
}

void TWinControl::keyPressEvent(QKeyEvent *e)
{
    if (FNative)
        forwardKeyToNative(e);
    else
        HandleKeyPress(e);
    // Accepted whether or not it was used, so Qt does not pass the key to the parent control,
    // which would run its own chain on it.
    e->accept();
}

void TWinControl::keyReleaseEvent(QKeyEvent *e)
{
    if (FNative)
        forwardKeyToNative(e);
    else
        HandleKeyRelease(e);
    e->accept();
}

void TWinControl::focusInEvent(QFocusEvent *e)
{
    // Serves controls that hold the focus themselves; with a native widget, FocusEntered is called
    // from eventFilter.
    FocusEntered();
    QWidget::focusInEvent(e);
}

void TWinControl::focusOutEvent(QFocusEvent *e)
{
    FocusLeft();
    QWidget::focusOutEvent(e);
}

// --- TCustomControl --------------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent *owner)
    : TWinControl(owner)
{
    // With no native widget to take a policy from, the control accepts focus by click and by Tab
    // on its own.
    setFocusPolicy(Qt::StrongFocus);
    SetTabStop(true);
}

void TCustomControl::Paint(QPainter &) {}

void TCustomControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Paint(p);
}

// --- Helpers ---------------------------------------------------------------------------------

TControl *ControlOfWidget(QWidget *widget)
{
    // The search starts at the widget itself, so an inner part of a native widget leads to the
    // control around it.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *c = qobject_cast<TControl *>(w))
            return c;
    return nullptr;
}

TWinControl *WinControlOfWidget(QWidget *widget)
{
    // Graphic controls are passed over: for a label on a panel the result is the panel.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *c = qobject_cast<TWinControl *>(w))
            return c;
    return nullptr;
}

} // namespace kxrt
