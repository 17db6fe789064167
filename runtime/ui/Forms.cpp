#include "runtime/ui/Forms.h"

#include "runtime/ui/Actions.h"
#include "runtime/ui/StdCtrls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace kxrt {

namespace {

TModalHook &modalHook()
{
    static TModalHook hook;
    return hook;
}

} // namespace

TCustomForm *GetParentForm(const TControl *control)
{
    TCustomForm *found = nullptr;
    for (QWidget *w = const_cast<TControl *>(control); w; w = w->parentWidget()) {
        if (auto *f = qobject_cast<TCustomForm *>(w))
            found = f;
        if (w->isWindow())
            break;
    }
    return found;
}

// --- TCustomForm -----------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent *owner)
    : TWinControl(owner)
{
    setWindowFlag(Qt::Window);
    SetColor(clBtnFace);
    TControl::SetVisible(false);
}

TCustomForm::~TCustomForm()
{
    // OnDestroy is not raised here: the derived form whose method it usually is has been
    // destroyed already. It runs when a form frees itself (Close with caFree, Release).
    if (FModalLoop)
        FModalLoop->quit(); // a modal form freed from inside its own loop
    DestroyComponents();
}

void TCustomForm::Release()
{
    if (FClosing)
        return;
    FClosing = true;
    OnDestroy(this);
    deleteLater();
}

void TCustomForm::DoCreate()
{
    if (FCreated)
        return;
    FCreated = true;
    OnCreate(this);
}

void TCustomForm::CaptionChanged()
{
    setWindowTitle(Caption());
}

void TCustomForm::SetBorderStyle(TFormBorderStyle s)
{
    FBorderStyle = s;
    ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle s)
{
    FFormStyle = s;
    ApplyWindowFlags();
}

void TCustomForm::ApplyWindowFlags()
{
    if (!isWindow())
        return;
    const bool shown = isVisible();
    Qt::WindowFlags f = Qt::Window;
    switch (FBorderStyle) {
    case bsNone:
        f |= Qt::FramelessWindowHint;
        break;
    case bsDialog:
        f = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        f = Qt::Tool;
        break;
    default:
        break;
    }
    if (FFormStyle == fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    setWindowFlags(f);
    if (shown)
        show();
}

QWidget *TCustomForm::PlacementAnchor() const
{
    QWidget *anchor = nullptr;
    if (FPosition == poMainFormCenter)
        anchor = Application->MainForm();
    else if (FPosition == poOwnerFormCenter)
        anchor = dynamic_cast<TCustomForm *>(Owner());
    // A dialog owned by the application object, or one whose main form is not showing,
    // centres on the window the user works in: the one it is opened from.
    if (!anchor || anchor == this || !anchor->isVisible())
        anchor = QApplication::activeWindow();
    if (anchor && (anchor == this || !anchor->isVisible()))
        anchor = nullptr;
    return anchor;
}

void TCustomForm::PlaceWindow()
{
    if (!isWindow())
        return;
    QWidget *over = nullptr;
    switch (FPosition) {
    case poMainFormCenter:
    case poOwnerFormCenter:
        over = PlacementAnchor();
        break;
    case poScreenCenter:
    case poDesktopCenter:
        break;
    default:
        return;
    }
    QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen();
    const QRect area = over     ? over->frameGeometry()
                       : screen ? screen->availableGeometry()
                                : QRect();
    if (!area.isValid())
        return;
    // move() places the frame's corner. The platform knows the frame once the window exists
    // (a window manager's frame, only once the window has been shown).
    if (!testAttribute(Qt::WA_WState_Created))
        winId();
    const QSize outer = frameGeometry().size().expandedTo(size());
    QPoint topLeft = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
    // Centred on a window near the edge, a dialog still opens whole, title bar first.
    if (screen) {
        const QRect avail = screen->availableGeometry();
        topLeft.setX(std::max(avail.left(),
                              std::min(topLeft.x(), avail.left() + avail.width() - outer.width())));
        topLeft.setY(std::max(
            avail.top(), std::min(topLeft.y(), avail.top() + avail.height() - outer.height())));
    }
    move(topLeft);
}

void TCustomForm::SetVisible(bool v)
{
    if (v && !FCreated)
        DoCreate();
    if (v && !isVisible())
        PlaceWindow();
    TControl::SetVisible(v);
}

void TCustomForm::showEvent(QShowEvent *e)
{
    TWinControl::showEvent(e);
    if (e->spontaneous())
        return;
    // The control chosen while the form was hidden gets the focus now.
    if (FActiveControl && FActiveControl->CanFocus())
        FActiveControl->setFocus(Qt::OtherFocusReason);
    DoShow();
    Application->ScheduleIdle();
}

void TCustomForm::hideEvent(QHideEvent *e)
{
    TWinControl::hideEvent(e);
    if (!e->spontaneous())
        DoHide();
}

TModalResult TCustomForm::ShowModal()
{
    if (FModal || isVisible())
        return mrNone; // the desktop runtime refuses to make a visible form modal
    FModalResult = mrNone;
    FFreeAfterModal = false;
    FModal = true;
    QPointer<TCustomForm> self(this);
    const QPointer<QWidget> previousWindow = QApplication::activeWindow();
    const QPointer<QWidget> previousFocus =
        previousWindow ? previousWindow->focusWidget() : nullptr;
    // Whatever happens inside (a handler throws, the form is freed), the modal state ends.
    struct ModalScope
    {
        QPointer<TCustomForm> &form;
        const QPointer<QWidget> &window, &focus;
        ~ModalScope()
        {
            if (form)
                form->EndModal(window, focus);
            else if (window && window->isVisible())
                window->activateWindow();
        }
    } scope{self, previousWindow, previousFocus};
    if (const TModalHook hook = modalHook()) {
        SetVisible(true);
        const TModalResult r = hook(this);
        if (self)
            FModalResult = r;
        return r;
    }
    setWindowModality(Qt::ApplicationModal);
    // The window manager keeps a dialog above the window it belongs to, and treats it as a
    // dialog of that window rather than as a window of its own.
    if (previousWindow && previousWindow != this && previousWindow->windowHandle()) {
        winId();
        if (QWindow *own = windowHandle())
            own->setTransientParent(previousWindow->windowHandle());
    }
    SetVisible(true);
    QEventLoop loop;
    FModalLoop = &loop;
    if (FModalResult == mrNone && !Application->Terminated())
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return mrCancel;
    if (FModalResult == mrNone)
        FModalResult = mrCancel; // the application ended while the form was up
    return FModalResult;
}

void TCustomForm::EndModal(QWidget *previousWindow, QWidget *previousFocus)
{
    FModal = false;
    FModalLoop = nullptr;
    // Hide while still modal: Qt unblocks the other windows when a modal window hides, not
    // when its modality changes; the other order leaves the whole application deaf.
    if (isVisible())
        SetVisible(false);
    setWindowModality(Qt::NonModal);
    if (previousWindow && previousWindow != this && previousWindow->isVisible()) {
        previousWindow->activateWindow();
        if (previousFocus && previousFocus->isVisible() &&
            previousWindow->isAncestorOf(previousFocus))
            previousFocus->setFocus(Qt::ActiveWindowFocusReason);
    }
    if (FFreeAfterModal) {
        FFreeAfterModal = false;
        Release(); // later: the caller of ShowModal still reads the result
    }
}

void TCustomForm::SetModalResult(TModalResult r)
{
    FModalResult = r;
    if (!FModal || r == mrNone)
        return;
    TCloseAction action = caHide;
    if (!DoClose(action)) {
        FModalResult = mrNone;
        return;
    }
    // caHide and caMinimize end the showing alike; caFree frees the form once it is over.
    FFreeAfterModal = action == caFree;
    if (FModalLoop)
        FModalLoop->quit();
    else
        SetVisible(false);
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    OnCloseQuery(this, canClose);
    return canClose;
}

bool TCustomForm::DoClose(TCloseAction &action)
{
    if (!CloseQuery())
        return false;
    action = caHide;
    OnClose(this, action);
    return action != caNone;
}

void TCustomForm::Close()
{
    if (FModal) {
        SetModalResult(FModalResult == mrNone ? mrCancel : FModalResult);
        return;
    }
    TCloseAction action = caHide;
    if (!DoClose(action))
        return;
    if (Application->MainForm() == this) {
        Application->Terminate(); // whoever runs the application frees its main form
        return;
    }
    switch (action) {
    case caMinimize:
        showMinimized();
        break;
    case caFree:
        SetVisible(false);
        Release();
        break;
    default:
        SetVisible(false);
        break;
    }
}

void TCustomForm::closeEvent(QCloseEvent *e)
{
    // The window system's close button: the same steps as Close, the form stays alive
    // unless OnClose frees it.
    e->ignore();
    Close();
}

TWinControl *TCustomForm::ActiveControl() const
{
    if (QWidget *fw = focusWidget())
        if (TWinControl *c = WinControlOfWidget(fw); c && c != this && isAncestorOf(c))
            return c;
    return FActiveControl;
}

void TCustomForm::SetActiveControl(TWinControl *control)
{
    FActiveControl = control;
    if (control && control->CanFocus())
        control->setFocus(Qt::OtherFocusReason);
}

void TCustomForm::FocusControl(TWinControl *control)
{
    SetActiveControl(control);
}

bool TCustomForm::focusNextPrevChild(bool next)
{
    SelectNext(ActiveControl(), next, true);
    return true;
}

void TCustomForm::WndProc(TMessage &message)
{
    if (message.Msg == WM_NEXTDLGCTL) {
        // lParam 0: wParam 0 the next control, else the previous one; lParam 1: wParam is
        // the control to focus (its Handle).
        if (message.LParam == 0) {
            SelectNext(ActiveControl(), message.WParam == 0, true);
        } else if (message.WParam) {
            for (TWinControl *c : findChildren<TWinControl *>())
                if (c->Handle() == message.WParam) {
                    c->SetFocus();
                    break;
                }
        }
        message.Result = 0;
        return;
    }
    if (message.Msg == WM_CLOSE) {
        Close();
        return;
    }
    TWinControl::WndProc(message);
}

bool TCustomForm::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        OnActivate(this);
    else if (e->type() == QEvent::WindowDeactivate)
        OnDeactivate(this);
    return TWinControl::event(e);
}

int TCustomForm::ActionListCount() const
{
    FActionLists.removeAll(nullptr);
    return int(FActionLists.size());
}

TActionList *TCustomForm::ActionLists(int index) const
{
    FActionLists.removeAll(nullptr);
    return index >= 0 && index < FActionLists.size() ? FActionLists.at(index).data() : nullptr;
}

int TCustomForm::IndexOfActionList(const TActionList *list) const
{
    FActionLists.removeAll(nullptr);
    for (int i = 0; i < FActionLists.size(); ++i)
        if (FActionLists.at(i) == list)
            return i;
    return -1;
}

void TCustomForm::AddActionList(TActionList *list)
{
    FActionLists.removeAll(nullptr);
    if (list && IndexOfActionList(list) < 0)
        FActionLists.append(list);
}

void TCustomForm::RemoveActionList(TActionList *list)
{
    FActionLists.removeAll(nullptr);
    const int i = IndexOfActionList(list);
    if (i >= 0)
        FActionLists.removeAt(i);
}

void TCustomForm::MoveActionList(int from, int to)
{
    FActionLists.removeAll(nullptr);
    if (from < 0 || from >= FActionLists.size() || to < 0 || to >= FActionLists.size())
        return;
    FActionLists.move(from, to);
}

bool TCustomForm::IsShortCut(const QKeyEvent &e)
{
    return IsShortCut(ShortCutOf(e));
}

bool TCustomForm::IsShortCut(TShortCut shortCut)
{
    if (shortCut == scNone)
        return false;
    // A copy: an executed action may reorder or remove the lists.
    const QList<QPointer<TActionList>> lists = FActionLists;
    for (const QPointer<TActionList> &list : lists)
        if (list && list->IsShortCut(shortCut))
            return true;
    return false;
}

bool TCustomForm::DialogKey(Word key, TShiftState shift, TWinControl *source)
{
    if (shift & (ssCtrl | ssAlt | ssShift))
        return false;
    auto usable = [](TButton *b) { return b->CanFocus(); };
    if (key == VK_RETURN) {
        if (auto *b = qobject_cast<TButton *>(source); b && usable(b)) {
            b->Click();
            return true;
        }
        for (TButton *b : findChildren<TButton *>())
            if (b->Default() && usable(b)) {
                b->Click();
                return true;
            }
    } else if (key == VK_ESCAPE) {
        for (TButton *b : findChildren<TButton *>())
            if (b->Cancel() && usable(b)) {
                b->Click();
                return true;
            }
    }
    return false;
}

void TCustomForm::UpdateActions()
{
    const QList<QPointer<TActionList>> lists = FActionLists;
    for (const QPointer<TActionList> &list : lists)
        if (list)
            list->UpdateActions();
}

void TCustomForm::SetModalHook(TModalHook hook)
{
    modalHook() = std::move(hook);
}

const TModalHook &TCustomForm::ModalHook()
{
    return modalHook();
}

TForm::TForm(TComponent *owner)
    : TCustomForm(owner)
{}

// --- TFrame ----------------------------------------------------------------------------------

TFrame::TFrame(TComponent *owner)
    : TWinControl(owner)
{}

TFrame::~TFrame()
{
    DestroyComponents();
}

void TFrame::SetParent(TWinControl *parent)
{
    TCustomForm *before = GetParentForm(this);
    TWinControl::SetParent(parent);
    TCustomForm *after = parent ? GetParentForm(this) : nullptr;
    if (before != after)
        MoveActionLists(before, after);
}

void TFrame::MoveActionLists(TCustomForm *from, TCustomForm *to)
{
    for (int i = 0; i < ComponentCount(); ++i) {
        auto *list = dynamic_cast<TActionList *>(Components(i));
        if (!list)
            continue;
        if (from)
            from->RemoveActionList(list);
        if (to)
            to->AddActionList(list);
    }
}

// --- Application and Screen ------------------------------------------------------------------

namespace {

TApplication *gApplication = nullptr;
TScreen *gScreen = nullptr;

// The QApplication's destructor runs post routines before it takes the widgets down, so
// the forms that the application object owns die while Qt is still whole.
void freeRuntimeObjects()
{
    delete gApplication;
    gApplication = nullptr;
    delete gScreen;
    gScreen = nullptr;
}

void registerCleanup()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine(freeRuntimeObjects);
    }
}

bool isIdleTrigger(QEvent::Type t)
{
    switch (t) {
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusIn:
    case QEvent::Show:
    case QEvent::WindowActivate:
        return true;
    default:
        return t == TMessageEvent::EventType();
    }
}

} // namespace

TApplication *TApplicationAccess::get() const
{
    if (!gApplication) {
        registerCleanup();
        gApplication = new TApplication;
    }
    return gApplication;
}

TScreen *TScreenAccess::get() const
{
    if (!gScreen) {
        registerCleanup();
        gScreen = new TScreen;
    }
    return gScreen;
}

// --- TApplication ----------------------------------------------------------------------------

TApplication::TApplication()
    : TComponentObject(nullptr)
    , FIdleTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("Application"));
    RenewHandle();
    FIdleTimer->setSingleShot(true);
    FIdleTimer->setInterval(0);
    connect(FIdleTimer, &QTimer::timeout, this, [this] {
        OnIdle(this);
        UpdateActions();
    });
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TApplication::~TApplication()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    DestroyComponents();
}

void TApplication::RenewHandle()
{
    // 63 bits from the system's generator: another user can neither guess the name of this
    // process's colour block nor take it before the host makes it.
    do
        FHandle = qint64(QRandomGenerator::system()->generate64() >> 1);
    while (FHandle == 0);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString TApplication::ExeName() const
{
    return QCoreApplication::applicationFilePath();
}

void TApplication::Terminate()
{
    FTerminated = true;
    // exit, not quit: Qt's quit first asks every window to close, and a form answers a
    // close request by closing, which for the main form means terminating again.
    QCoreApplication::exit(0);
}

void TApplication::HandleException(QObject *sender)
{
    QString message;
    try {
        throw;
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("未知错误");
    }
    if (OnException)
        OnException(sender, message);
    else
        ShowException(message);
}

void TApplication::ShowException(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, FTitle.isEmpty() ? QStringLiteral("错误") : FTitle,
                    QStringLiteral("操作未能完成：\n%1").arg(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ExceptionBox"));
    if (QAbstractButton *ok = box.button(QMessageBox::Ok))
        ok->setText(QStringLiteral("确定"));
    box.exec();
}

// --- TRuntimeApplication ---------------------------------------------------------------------

TRuntimeApplication::TRuntimeApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The application ends when its main form closes (Terminate), not when Qt counts no
    // visible window, which happens between two dialogs of a form that hid itself.
    setQuitOnLastWindowClosed(false);
}

bool TRuntimeApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Application->HandleException(receiver);
        return false;
    }
}

void TApplication::ScheduleIdle()
{
    if (!FIdleTimer->isActive())
        FIdleTimer->start();
}

bool TApplication::eventFilter(QObject *watched, QEvent *e)
{
    // Input and window messages change what actions may do: update them once the queue
    // has been worked off. The timer coalesces a burst of events into one pass.
    if (isIdleTrigger(e->type()))
        ScheduleIdle();
    return TComponentObject::eventFilter(watched, e);
}

void TApplication::UpdateActions()
{
    ++FIdlePasses;
    const QList<TActionList *> lists = TActionList::AllLists();
    QList<QPointer<TActionList>> guarded(lists.begin(), lists.end());
    for (const QPointer<TActionList> &list : guarded) {
        if (!list)
            continue;
        // The owning control decides: a list on a hidden form or frame is not updated.
        TControl *control = nullptr;
        for (TComponent *o = list->Owner(); o && !control; o = o->Owner())
            control = dynamic_cast<TControl *>(o);
        if (control && !control->isVisible())
            continue;
        list->UpdateActions();
    }
}

// --- TScreen ---------------------------------------------------------------------------------

TScreen::TScreen()
    : TComponentObject(nullptr)
{
    setObjectName(QStringLiteral("Screen"));
}

TScreen::~TScreen()
{
    if (FCursor != crDefault && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void TScreen::SetCursor(TCursor c)
{
    if (c == FCursor)
        return;
    const TCursor old = FCursor;
    FCursor = c;
    if (old == crDefault)
        QGuiApplication::setOverrideCursor(QCursor(CursorShapeOf(c)));
    else if (c == crDefault)
        QGuiApplication::restoreOverrideCursor();
    else
        QGuiApplication::changeOverrideCursor(QCursor(CursorShapeOf(c)));
}

int TScreen::FormCount() const
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TCustomForm *>(w))
            ++n;
    return n;
}

TCustomForm *TScreen::Forms(int index) const
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TCustomForm *>(w))
            if (n++ == index)
                return f;
    return nullptr;
}

TCustomForm *TScreen::ActiveForm() const
{
    return qobject_cast<TCustomForm *>(QApplication::activeWindow());
}

TWinControl *TScreen::ActiveControl() const
{
    if (TCustomForm *f = ActiveForm())
        return f->ActiveControl();
    return nullptr;
}

int TScreen::Width() const
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

} // namespace kxrt
