#pragma once

// Forms, frames, the application and the screen.
//
// A form is a top-level TWinControl. Its constructor builds its component tree and ends
// with DoCreate(), which runs OnCreate once (a form that was never "created" runs it on its
// first showing). ShowModal runs a modal loop and returns ModalResult; setting ModalResult
// to anything but mrNone closes a modal form. When the loop ends the form is hidden before
// its modality is dropped (Qt lifts the block on the other windows only when a window that
// is still modal hides), and the window that was active before gets the activation and its
// focus back. Closing the application's main form ends the application. Tests install a
// modal hook that is called instead of the loop, with the form already shown, and returns
// the result:
//
//   TCustomForm::SetModalHook([](TCustomForm *f) { QTest::mouseClick(...); return f->ModalResult();
//   });
//
// A form keeps its action lists in order; a key press anywhere in the form is first offered
// to them as a shortcut (the first enabled, visible action with that ShortCut executes).
// A frame's action lists join the form that the frame is placed on.

#include "runtime/ui/Control.h"

#include <QApplication>
#include <QPointer>

#include <functional>

class QEventLoop;
class QTimer;

namespace kxrt {

class TActionList;
class TCustomForm;

using TModalHook = std::function<TModalResult(TCustomForm *form)>;

class TCustomForm : public TWinControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool KeyPreview READ KeyPreview WRITE SetKeyPreview)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)

public:
    explicit TCustomForm(TComponent *owner = nullptr);
    ~TCustomForm() override;

    // Runs OnCreate once.
    void DoCreate();

    TModalResult ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult r);
    bool Modal() const { return FModal; }
    void Close();
    // Frees the form once the events now pending have been handled (OnDestroy first).
    void Release();
    // Asks OnCloseQuery; true when the form may close.
    virtual bool CloseQuery();
    void SetVisible(bool v) override;
    void setVisible(bool visible) override { SetVisible(visible); }

    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool v) { FKeyPreview = v; }
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle s);
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle s);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition p) { FPosition = p; }
    void SetClientWidth(int w) { SetBounds(Left(), Top(), w, Height()); }
    void SetClientHeight(int h) { SetBounds(Left(), Top(), Width(), h); }

    // The control that has (or, while the form is hidden, will get) the focus.
    TWinControl *ActiveControl() const;
    void SetActiveControl(TWinControl *control);
    void NoteActiveControl(TWinControl *control) { FActiveControl = control; }
    void FocusControl(TWinControl *control);

    int ActionListCount() const;
    TActionList *ActionLists(int index) const;
    void AddActionList(TActionList *list);
    void RemoveActionList(TActionList *list);
    // Moves the list at index from to index to.
    void MoveActionList(int from, int to);
    int IndexOfActionList(const TActionList *list) const;
    // Offers a key to the action lists in order.
    bool IsShortCut(const QKeyEvent &e);
    bool IsShortCut(TShortCut shortCut);
    // Enter (the focused button, else the default button) and Esc (the cancel button).
    virtual bool DialogKey(Word key, TShiftState shift, TWinControl *source);
    // Updates the actions of the form's action lists (the idle pass does this).
    void UpdateActions();

    static void SetModalHook(TModalHook hook);
    static const TModalHook &ModalHook();

    TNotifyEvent OnCreate, OnShow, OnHide, OnActivate, OnDeactivate, OnDestroy;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

protected:
    void WndProc(TMessage &message) override;
    void CaptionChanged() override;
    virtual void DoShow() { OnShow(this); }
    virtual void DoHide() { OnHide(this); }
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;

private:
    void ApplyWindowFlags();
    void PlaceWindow();
    // Runs the close steps; false when OnCloseQuery or OnClose kept the form open.
    bool DoClose(TCloseAction &action);
    // Where a dialog centres: the form it names by its position, else the active window.
    QWidget *PlacementAnchor() const;
    // The end of a modal showing: hidden, then no longer modal, the previous window active.
    void EndModal(QWidget *previousWindow, QWidget *previousFocus);

    bool FKeyPreview = false;
    bool FCreated = false;
    bool FModal = false;
    bool FClosing = false;
    bool FFreeAfterModal = false; // OnClose answered caFree while the form was modal
    TModalResult FModalResult = mrNone;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TFormStyle FFormStyle = fsNormal;
    TPosition FPosition = poDesigned;
    QPointer<TWinControl> FActiveControl;
    mutable QList<QPointer<TActionList>> FActionLists; // dead lists are pruned on access
    QEventLoop *FModalLoop = nullptr; // the running modal loop, on the stack of ShowModal
};

class TForm : public TCustomForm
{
    Q_OBJECT

public:
    explicit TForm(TComponent *owner = nullptr);
};

// A frame: a container that is placed on a form (or any control) and carries its own
// components, action lists among them.
class TFrame : public TWinControl
{
    Q_OBJECT
    Q_PROPERTY(int Color READ Color WRITE SetColor)

public:
    explicit TFrame(TComponent *owner = nullptr);
    ~TFrame() override;
    void SetParent(TWinControl *parent) override;

private:
    // Moves the frame's action lists from the form it was on to the form it is on now.
    void MoveActionLists(TCustomForm *from, TCustomForm *to);
};

class TApplication : public TComponentObject
{
    Q_OBJECT

public:
    TApplication();
    ~TApplication() override;

    // An id of the application's window, distinct between processes and not guessable by
    // another user: a random positive number drawn when the application object is made. The
    // host names its shared memory block after it, and the module finds the block by it.
    qint64 Handle() const { return FHandle; }
    // Draws a new handle; for a host whose block name was taken, before any module loaded.
    void RenewHandle();
    void ProcessMessages();
    TCustomForm *MainForm() const { return FMainForm; }
    void SetMainForm(TCustomForm *form) { FMainForm = form; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &t) { FTitle = t; }
    QString ExeName() const;
    // Ends the application: every running event loop returns, modal ones with mrCancel.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // What the runtime does with an exception that reaches the event loop: called inside a
    // catch block, it hands the exception to OnException when that is assigned, else shows
    // its text in an error box; the program goes on.
    void HandleException(QObject *sender);
    void ShowException(const QString &message);
    TExceptionEvent OnException;

    // The idle pass: every action list whose owner is showing (or that has no control
    // owner) updates its visible actions. It runs after input and posted messages have been
    // handled, and can be run by hand.
    void UpdateActions();
    void ScheduleIdle();
    int IdlePassCount() const { return FIdlePasses; }
    TNotifyEvent OnIdle;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QPointer<TCustomForm> FMainForm;
    QString FTitle;
    qint64 FHandle = 0;
    QTimer *FIdleTimer = nullptr; // owned (Qt child)
    int FIdlePasses = 0;
    bool FTerminated = false;
};

// The QApplication of a program built on the runtime: an exception that escapes an event
// handler is caught where the event was delivered and goes to Application->HandleException
// instead of ending the process.
class TRuntimeApplication : public QApplication
{
    Q_OBJECT

public:
    TRuntimeApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

class TScreen : public TComponentObject
{
    Q_OBJECT

public:
    TScreen();
    ~TScreen() override;

    // crDefault shows the normal cursor; any other value overrides it application-wide
    // through QGuiApplication's override-cursor stack (one entry, changed in place).
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor c);
    int FormCount() const;
    TCustomForm *Forms(int index) const;
    TCustomForm *ActiveForm() const;
    TWinControl *ActiveControl() const;
    int Width() const;
    int Height() const;

private:
    TCursor FCursor = crDefault;
};

// Application-> and Screen-> reach the one instance, created on first use (a QApplication
// must exist) and freed when the QApplication goes.
struct TApplicationAccess
{
    TApplication *operator->() const { return get(); }
    operator TApplication *() const { return get(); }
    TApplication *get() const;
};
struct TScreenAccess
{
    TScreen *operator->() const { return get(); }
    operator TScreen *() const { return get(); }
    TScreen *get() const;
};
inline constexpr TApplicationAccess Application{};
inline constexpr TScreenAccess Screen{};

// The hourglass for the life of a scope (an operation the user waits for: a sort, select
// all, a search over the list), then the cursor it found, however the scope ends.
class TWaitCursor
{
public:
    TWaitCursor()
        : FCursor(Screen->Cursor())
    {
        Screen->SetCursor(crHourGlass);
    }
    ~TWaitCursor() { Screen->SetCursor(FCursor); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
    TCursor FCursor;
};

} // namespace kxrt
