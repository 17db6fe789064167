/*
 * Provides the application and screen objects, created on first access and deleted by a Qt post
 * routine. The application filters the events of the whole program: certain types start a timer,
 * whose timeout runs OnIdle and then updates the action lists. The screen object answers queries
 * about forms and monitor size from Qt's own state and keeps just the current cursor itself.
 */
#include "runtime/ui/Forms.h"

#include "runtime/ui/Actions.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTimer>

namespace kxrt {

namespace {

TApplication *gApplication = nullptr;
TScreen *gScreen = nullptr;

// The QApplication's destructor runs post routines before it takes the widgets down, so
// the forms that the application object owns die while Qt is still whole.
void freeRuntimeObjects()
{
    // The pointer is cleared only after the delete, so code that asks for the application while
    // its forms are being destroyed gets the same object and does not create a second one.
    delete gApplication;
    gApplication = nullptr;
    delete gScreen;
    gScreen = nullptr;
}

// Both accessors call this. The flag keeps the routine from being added twice, whichever object is
// created first.
void registerCleanup()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine(freeRuntimeObjects);
    }
}

// Picks the events after which action states may be out of date. Timer events are not among them,
// so the idle timer does not set itself off again, and neither are mouse moves, which would cause
// a pass for each movement.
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
    // A single shot with interval 0 fires once, after the events already waiting in the queue.
    FIdleTimer->setSingleShot(true);
    FIdleTimer->setInterval(0);
    connect(FIdleTimer, &QTimer::timeout, this, [this] {
        OnIdle(this);
        UpdateActions();
    });
    // A filter on the application object sees the events of the objects in the program. The
    // QCoreApplication has to exist before the first access, as the filter is installed only here.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TApplication::~TApplication()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Destroys the owned components while this is still a complete TApplication; in the base class
    // destructor its members would already be gone.
    DestroyComponents();
}

qint64 TApplication::Handle() const
{
    return QCoreApplication::applicationPid();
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
    QCoreApplication::quit();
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
    // An update handler may delete a list that is still to come. Its guarded pointer is then null.
    QList<QPointer<TActionList>> guarded(lists.begin(), lists.end());
    for (const QPointer<TActionList> &list : guarded) {
        if (!list)
            continue;
        // The owning control decides: a list on a hidden form or frame is not updated.
        TControl *control = nullptr;
        // Climbs the owner chain to the nearest control: for a list owned by a frame, that is the
        // frame and not the form around it. A list with no control above it is always updated.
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
    // SetCursor keeps at most one override cursor pushed, so one restore is enough. Without a GUI
    // application there is no cursor to restore.
    if (FCursor != crDefault && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void TScreen::SetCursor(TCursor c)
{
    if (c == FCursor)
        return;
    const TCursor old = FCursor;
    FCursor = c;
    // Qt keeps override cursors on a stack. Leaving crDefault pushes one entry, going from one
    // special cursor to another replaces it, and returning to crDefault pops it. Pushing each time
    // would leave old cursors behind after the restore.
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

// The index counts forms only: if the top-level widgets are a menu, form A and form B, index 1
// gives B. The order is Qt's and may change when windows come or go, so an index should not be
// stored. Out of range gives null.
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
    // Null when no window of this program is active or the active one is not a TCustomForm.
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
