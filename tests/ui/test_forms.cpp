// Forms: shortcuts through the action lists, the idle update pass, modal results through the
// test hook, window messages and the screen cursor.

#include "runtime/ui/Actions.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

#include <unistd.h>

using namespace kxrt;

namespace {

// A form with an edit box and two action lists whose actions share the key F5.
struct ShortcutForm
{
    // The form is declared first because the other members name it as owner while they are
    // initialised. The lists get their places in the same way: `first` becomes index 0 and
    // `second` index 1, the order in which a key looks for an action.
    TForm *form = new TForm;
    TEdit *edit = new TEdit(form);
    TActionList *first = new TActionList(form);
    TActionList *second = new TActionList(form);
    TAction *a1 = new TAction(form, first);
    TAction *a2 = new TAction(form, second);
    QStringList ran;

    // Both actions take F5, and their handler logs the sender's object name, so `ran` shows which
    // of the two answered and in what order. The names must therefore be set before a key is sent.
    ShortcutForm()
    {
        edit->SetParent(form);
        a1->SetName("a1");
        a2->SetName("a2");
        for (TAction *a : {a1, a2}) {
            a->SetShortCut(VK_F5);
            a->OnExecute = TNotifyEvent(form, [this](QObject *s) { ran << s->objectName(); });
        }
        // The form has to be shown and active before the edit box asks for the focus, since focus
        // moves only inside an active window.
        kxtest::ShowActive(form);
        edit->SetFocus();
    }
    // Deleting the form takes the components it owns with it, so the edit box, lists and actions
    // are not deleted here. `ran` outlives them, because members are destroyed after this body has
    // run.
    ~ShortcutForm() { delete form; }
};

} // namespace

// One F5 must run one action. The steps build on each other and `ran` is never cleared, so each
// expectation repeats the earlier entries and adds what the latest key did.
TEST(FormShortcuts, FirstEnabledActionInListOrderRuns)
{
    ShortcutForm f;
    ASSERT_EQ(f.form->ActionListCount(), 2);
    QTest::keyClick(f.edit->LineEdit(), Qt::Key_F5);
    EXPECT_EQ(f.ran, QStringList{"a1"});

    // A disabled action (its update handler says so) passes the key to the next list.
    f.a1->OnUpdate = TNotifyEvent(f.form, [&f](QObject *) { f.a1->SetEnabled(false); });
    // The key press runs a1's update handler first, which disables a1, so the search goes on to
    // the second list and a2 is logged.
    QTest::keyClick(f.edit->LineEdit(), Qt::Key_F5);
    EXPECT_EQ(f.ran, (QStringList{"a1", "a2"}));

    // Moving the second list to the front gives it precedence.
    f.a1->OnUpdate = TNotifyEvent();
    // Clearing the handler does not enable the action again. If a1 stayed disabled, a2 would run
    // whatever the list order, and the move below would prove nothing.
    f.a1->SetEnabled(true);
    f.form->MoveActionList(1, 0);
    QTest::keyClick(f.edit->LineEdit(), Qt::Key_F5);
    EXPECT_EQ(f.ran, (QStringList{"a1", "a2", "a2"}));

    // A key without an enabled action reaches the edit box.
    f.a1->SetShortCut(ShortCut('Q', ssCtrl));
    // With a1 moved to Ctrl+Q and disabled on update, and a2 still on F5, the X key matches no
    // action and must arrive in the edit box as plain text.
    f.a1->OnUpdate = TNotifyEvent(f.form, [&f](QObject *) { f.a1->SetEnabled(false); });
    QTest::keyClick(f.edit->LineEdit(), Qt::Key_X);
    EXPECT_EQ(f.edit->Text(), "x");
}

// A frame's action lists count for the form only while the frame has it as parent; owning the
// frame is not enough. The test follows one list through joining, moving to the front and leaving.
TEST(FormShortcuts, FrameListsJoinTheFormAndCanBeMovedToFront)
{
    ShortcutForm f;
    auto *frame = new TFrame(f.form);
    auto *frameList = new TActionList(frame);
    auto *fa = new TAction(frame, frameList);
    fa->SetShortCut(VK_F5);
    fa->OnExecute = TNotifyEvent(frame, [&f](QObject *) { f.ran << "frame"; });
    EXPECT_EQ(f.form->IndexOfActionList(frameList), -1);
    frame->SetParent(f.form);
    // The list is appended after the form's own two, at indexes 0 and 1, so it lands at 2. Until
    // it is moved, a1 would answer F5 before it.
    ASSERT_EQ(f.form->IndexOfActionList(frameList), 2);
    f.form->MoveActionList(2, 0);
    QTest::keyClick(f.edit->LineEdit(), Qt::Key_F5);
    EXPECT_EQ(f.ran, QStringList{"frame"});
    // Deleting the frame must also take its list out of the form's order. Otherwise the next F5
    // would look through a list that no longer exists; instead it falls back to a1.
    delete frame;
    EXPECT_EQ(f.form->ActionListCount(), 2);
    QTest::keyClick(f.edit->LineEdit(), Qt::Key_F5);
    EXPECT_EQ(f.ran, (QStringList{"frame", "a1"}));
}

namespace {

// A frame that, brought to the front, takes the focus and puts its action lists first.
struct TFrontFrame : TFrame
{
    // `list` must stay above `refresh`, whose initialiser uses it. The frame owns all three
    // components, and the test compares a list's owner with the frame to tell whose list stands
    // first.
    TActionList *list = new TActionList(this);
    TAction *refresh = new TAction(this, list);
    TEdit *edit = new TEdit(this);
    // Not owned. The handler writes through this pointer when F5 runs, so the log has to outlive
    // the frame.
    QStringList *log;

    TFrontFrame(TComponent *owner, const QString &name, QStringList *runLog)
        : TFrame(owner)
        , log(runLog)
    {
        SetName(name);
        edit->SetParent(this);
        refresh->SetShortCut(VK_F5);
        refresh->OnExecute = TNotifyEvent(this, [this](QObject *) { *log << Name(); });
    }

protected:
    // BringToFront arrives here with `topMost` true. The base class restacks the frame first; a
    // call with false changes the stacking only and leaves focus and action lists as they are.
    void SetZOrder(bool topMost) override
    {
        TFrame::SetZOrder(topMost);
        if (!topMost)
            return;
        // A frame that cannot take the focus yet, for example on a form not shown, still moves its
        // lists to the front; only the focus step is skipped.
        if (CanFocus())
            edit->SetFocus();
        TCustomForm *form = GetParentForm(this);
        // The scan starts at 1 because a list at index 0 is already in front. Moving entry i to 0
        // shifts only the entries before it, so the next index has not been visited yet. A frame
        // without a parent form gives a null `form` and no loop.
        for (int i = 1; form && i < form->ActionListCount(); ++i)
            if (form->ActionLists(i)->Owner() == this)
                form->MoveActionList(i, 0);
    }
};

} // namespace

// Both frames fill the form and share F5, so only the order of the lists decides which one
// answers. Bringing b and then a to the front leaves a's list at 0; bringing b forward again swaps
// them, which gives the log a, b.
TEST(FormShortcuts, FrameBroughtToFrontAnswersFirst)
{
    QStringList ran;
    TForm form;
    auto *a = new TFrontFrame(&form, "a", &ran);
    auto *b = new TFrontFrame(&form, "b", &ran);
    a->SetParent(&form);
    b->SetParent(&form);
    a->SetAlign(alClient);
    b->SetAlign(alClient);
    kxtest::ShowActive(&form);
    b->BringToFront();
    a->BringToFront();
    EXPECT_EQ(form.ActionLists(0)->Owner(), a);
    EXPECT_EQ(form.ActiveControl(), a->edit);
    QTest::keyClick(a->edit->LineEdit(), Qt::Key_F5);
    b->BringToFront();
    EXPECT_EQ(form.ActiveControl(), b->edit);
    QTest::keyClick(b->edit->LineEdit(), Qt::Key_F5);
    EXPECT_EQ(ran, (QStringList{"a", "b"}));
}

TEST(ActionUpdate, IdlePassUpdatesVisibleActionsOfShowingOwners)
{
    TForm form;
    auto *list = new TActionList(&form);
    auto *shown = new TAction(&form, list);
    auto *hidden = new TAction(&form, list);
    hidden->SetVisible(false);
    int shownUpdates = 0, hiddenUpdates = 0;
    shown->OnUpdate = TNotifyEvent(&form, [&](QObject *) { ++shownUpdates; });
    hidden->OnUpdate = TNotifyEvent(&form, [&](QObject *) { ++hiddenUpdates; });

    // Called by hand before the form is shown, so the pass has an action with a handler and must
    // still skip it because its owner is not showing.
    Application->UpdateActions();
    EXPECT_EQ(shownUpdates, 0) << "a hidden form's actions are not updated";

    form.Show();
    QTRY_VERIFY(shownUpdates > 0); // the idle pass follows the show
    EXPECT_EQ(hiddenUpdates, 0);

    // Execute updates first and does nothing while disabled.
    int executed = 0;
    shown->OnExecute = TNotifyEvent(&form, [&](QObject *) { ++executed; });
    // This replaces the counting handler with one that disables the action. Execute has to run it
    // before it looks at the enabled state; with the order reversed, OnExecute would run once more
    // than allowed.
    shown->OnUpdate = TNotifyEvent(&form, [&](QObject *) { shown->SetEnabled(false); });
    EXPECT_FALSE(shown->Execute());
    EXPECT_EQ(executed, 0);
}

// The list's handler is asked before the action's own. On the first call viaList is 1, so
// `handled` becomes true and the action's handler is skipped; on the second it is 2, `handled` is
// false and `own` rises to 1.
TEST(ActionUpdate, ListHandlerCanTakeOverExecuteAndUpdate)
{
    TForm form;
    auto *list = new TActionList(&form);
    auto *a = new TAction(&form, list);
    int own = 0, viaList = 0;
    a->OnExecute = TNotifyEvent(&form, [&](QObject *) { ++own; });
    list->OnExecute = TActionEvent(&form, [&](TBasicAction *, bool &handled) {
        ++viaList;
        handled = viaList == 1;
    });
    a->Execute();
    a->Execute();
    EXPECT_EQ(viaList, 2);
    EXPECT_EQ(own, 1);
}

// --- Modal dialogs ---------------------------------------------------------------------------

namespace {

// A dialog with the usual ways out: a click on either button, Enter for the default button and Esc
// for the cancel button. `shown` counts OnShow, so a test can tell that one ShowModal shows the
// form once.
struct Dialog : TForm
{
    TButton *ok = new TButton(this);
    TButton *cancel = new TButton(this);
    TEdit *edit = new TEdit(this);
    int shown = 0;

    Dialog()
    {
        for (TWinControl *c : std::initializer_list<TWinControl *>{edit, ok, cancel})
            c->SetParent(this);
        ok->SetModalResult(mrOk);
        ok->SetDefault(true);
        cancel->SetModalResult(mrCancel);
        cancel->SetCancel(true);
        SetBorderStyle(bsDialog);
        OnShow = TNotifyEvent(this, [this](QObject *) { ++shown; });
    }
};

class ModalHook : public ::testing::Test
{
protected:
    // The hook is static and the tests' lambdas capture locals by reference. Clearing it here
    // keeps a later ShowModal, such as those of the real loops below, from calling into a finished
    // test.
    void TearDown() override { TCustomForm::SetModalHook(nullptr); }
};

} // namespace

TEST_F(ModalHook, ResultComesFromTheDrivenInput)
{
    struct Case
    {
        const char *name;
        std::function<void(Dialog *)> drive;
        TModalResult expected;
    };
    const Case cases[] = {
        {"click OK", [](Dialog *d) { QTest::mouseClick(d->ok->ButtonWidget(), Qt::LeftButton); },
         mrOk},
        {"Esc presses Cancel",
         [](Dialog *d) { QTest::keyClick(d->edit->LineEdit(), Qt::Key_Escape); }, mrCancel},
        {"Enter presses the default button",
         [](Dialog *d) { QTest::keyClick(d->edit->LineEdit(), Qt::Key_Return); }, mrOk},
        {"window closed", [](Dialog *d) { d->Close(); }, mrCancel},
    };
    for (const Case &c : cases) {
        Dialog d;
        bool wasVisible = false;
        // With a hook set, ShowModal shows the form and calls the hook in place of its own loop,
        // then returns what the hook returns. The input is therefore sent synchronously, and
        // ModalResult is read while the form is still up.
        TCustomForm::SetModalHook([&](TCustomForm *f) {
            wasVisible = f->isVisible();
            f->setFocus();
            static_cast<Dialog *>(f)->edit->SetFocus();
            c.drive(static_cast<Dialog *>(f));
            return f->ModalResult();
        });
        EXPECT_EQ(d.ShowModal(), c.expected) << c.name;
        EXPECT_TRUE(wasVisible) << c.name;
        EXPECT_FALSE(d.isVisible()) << c.name;
        EXPECT_EQ(d.shown, 1) << c.name;
    }
}

// A refused close must undo the result the button set, or the dialog would count as answered while
// still on screen. The first click is refused and leaves mrNone; `allow` then lets the same click
// end it with mrOk.
TEST_F(ModalHook, CloseQueryCanKeepTheDialogOpen)
{
    Dialog d;
    bool allow = false;
    d.OnCloseQuery = TCloseQueryEvent(&d, [&](QObject *, bool &canClose) { canClose = allow; });
    TCustomForm::SetModalHook([&](TCustomForm *f) {
        QTest::mouseClick(d.ok->ButtonWidget(), Qt::LeftButton);
        EXPECT_EQ(f->ModalResult(), mrNone) << "refused: the result is taken back";
        EXPECT_TRUE(f->isVisible());
        allow = true;
        QTest::mouseClick(d.ok->ButtonWidget(), Qt::LeftButton);
        return f->ModalResult();
    });
    EXPECT_EQ(d.ShowModal(), mrOk);
}

// --- Real modal loops ------------------------------------------------------------------------
//
// No hook: ShowModal runs its own loop, and timers act inside it as a person would. Input is
// sent through the window system's path (QTest on the QWindow), where Qt drops what a modal
// window blocks, so that a window left blocked after a dialog shows here.

namespace {

// Key clicks through the window system, into the window's focus widget.
void TypeInto(QWindow *window, const QString &text)
{
    // Each key is sent as a Latin-1 character, so the text must stay within that range; toLatin1
    // gives 0 for anything beyond it.
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// The window the user works in: an edit box that shows what reaches it.
struct OwnerWindow
{
    TForm form;
    TEdit *edit = new TEdit(&form);

    OwnerWindow()
    {
        edit->SetParent(&form);
        form.SetBounds(100, 100, 400, 300);
        kxtest::ShowActive(&form);
        edit->SetFocus();
    }
    // Types through the window system into the owner window; true when the text arrived.
    bool TakesKeys(const QString &text)
    {
        // Clearing first keeps text from an earlier call from counting as arrived. When the window
        // is blocked the box stays empty and the comparison fails, so `text` must not be empty: it
        // would match without a key getting through.
        edit->SetText(QString());
        TypeInto(form.windowHandle(), text);
        return edit->Text() == text;
    }
};

// Runs `step` once the loop that is about to start is running.
void InsideTheLoop(std::function<void()> step)
{
    // A zero timer fires only when an event loop runs, so this is called just before ShowModal.
    // Lambdas that capture the test's locals by reference stay valid because ShowModal does not
    // return until the step has ended the loop.
    QTimer::singleShot(0, qApp, std::move(step));
}

// Ends a modal loop that the test's input could not end (a window left blocked), so that the
// fault fails the test instead of hanging it.
void Watchdog(TCustomForm *form)
{
    // The form is the timer's context, so a form destroyed within the three seconds cancels it,
    // and one that is no longer modal is left alone. mrAbort is a result no case here expects, so
    // the comparison after ShowModal fails too.
    QTimer::singleShot(3000, form, [form] {
        if (form->Modal()) {
            ADD_FAILURE() << "the modal loop did not end: its input was blocked";
            form->SetModalResult(mrAbort);
        }
    });
}

} // namespace

// Each way of ending the dialog must give its result, lift the block on the owner and make the
// owner active again.
TEST(RealModalLoop, InputReachesTheOwnerAfterTheLoopEnds)
{
    const struct
    {
        const char *name;
        std::function<void(Dialog *)> end;
        TModalResult expected;
    } cases[] = {
        {"OK clicked", [](Dialog *d) { QTest::mouseClick(d->ok->ButtonWidget(), Qt::LeftButton); },
         mrOk},
        {"Esc", [](Dialog *d) { QTest::keyClick(d->windowHandle(), Qt::Key_Escape); }, mrCancel},
        {"closed by the window system", [](Dialog *d) { d->windowHandle()->close(); }, mrCancel},
    };
    // One owner serves all cases, so a block left behind by one dialog would also show in the
    // cases after it.
    OwnerWindow owner;
    for (const auto &c : cases) {
        Dialog d;
        d.SetPosition(poMainFormCenter);
        bool blocked = false, wasModal = false;
        // The order matters: the modal state and the owner's blocked input are recorded while the
        // dialog is up, and only then is the dialog ended. The focus goes to its edit box first,
        // so that Esc travels from there to the cancel button.
        InsideTheLoop([&] {
            wasModal = d.isVisible() && d.Modal();
            blocked = !owner.TakesKeys(QStringLiteral("x"));
            d.edit->SetFocus();
            c.end(&d);
        });
        Watchdog(&d);
        EXPECT_EQ(d.ShowModal(), c.expected) << c.name;
        EXPECT_TRUE(wasModal) << c.name;
        EXPECT_TRUE(blocked) << c.name << ": the owner takes no input while the dialog is up";
        EXPECT_FALSE(d.isVisible()) << c.name;
        // The change of active window may be delivered only after ShowModal has returned, so
        // events are processed until it arrives. Typing into the owner before that could fail for
        // the wrong reason.
        EXPECT_TRUE(kxtest::WaitFor([&] { return QApplication::activeWindow() == &owner.form; }))
            << c.name << ": the window active before is active again";
        EXPECT_TRUE(owner.TakesKeys(QStringLiteral("ab"))) << c.name;
        QTest::mouseClick(owner.edit->LineEdit()->window()->windowHandle(), Qt::LeftButton, {},
                          owner.edit->LineEdit()->mapTo(&owner.form, QPoint(5, 5)));
        EXPECT_EQ(owner.form.ActiveControl(), owner.edit) << c.name;
    }
}

TEST(RealModalLoop, NestedModalsEndInOrder)
{
    OwnerWindow owner;
    Dialog outer, inner;
    TModalResult innerResult = mrNone;
    bool outerBlockedByInner = false, ownerBlockedAfterInner = false, outerTookKeys = false;
    // The inner ShowModal runs inside this timer callback, so the outer step is suspended until
    // the inner dialog ends. The keys trace it: q to outer is dropped, OK ends inner, z to owner
    // is dropped, w reaches outer, and Esc ends outer.
    InsideTheLoop([&] {
        InsideTheLoop([&] {
            outer.edit->SetText(QString());
            TypeInto(outer.windowHandle(), QStringLiteral("q"));
            outerBlockedByInner = outer.edit->Text().isEmpty();
            QTest::mouseClick(inner.ok->ButtonWidget(), Qt::LeftButton);
        });
        Watchdog(&inner);
        innerResult = inner.ShowModal();
        // Back in the outer loop: the outer dialog works, the owner is still blocked.
        ownerBlockedAfterInner = !owner.TakesKeys(QStringLiteral("z"));
        outer.edit->SetFocus();
        TypeInto(outer.windowHandle(), QStringLiteral("w"));
        outerTookKeys = outer.edit->Text() == QStringLiteral("w");
        QTest::keyClick(outer.windowHandle(), Qt::Key_Escape);
    });
    // This watchdog starts before the inner dialog opens, so its three seconds cover the whole
    // nested sequence.
    Watchdog(&outer);
    EXPECT_EQ(outer.ShowModal(), mrCancel);
    EXPECT_EQ(innerResult, mrOk);
    EXPECT_TRUE(outerBlockedByInner);
    EXPECT_TRUE(ownerBlockedAfterInner);
    EXPECT_TRUE(outerTookKeys);
    EXPECT_TRUE(kxtest::WaitFor([&] { return QApplication::activeWindow() == &owner.form; }));
    EXPECT_TRUE(owner.TakesKeys(QStringLiteral("ok")));
}

TEST(RealModalLoop, CloseActionsOfAModalForm)
{
    OwnerWindow owner;
    {
        // caNone keeps the dialog up; the next close, answered with caHide, ends it.
        Dialog d;
        int closes = 0;
        // `closes` is raised before the comparison: the first close gets caNone, which keeps the
        // form up and puts its result back to mrNone, and the second gets caHide, which lets mrOk
        // through.
        d.OnClose = TCloseEvent(
            &d, [&](QObject *, TCloseAction &a) { a = ++closes == 1 ? caNone : caHide; });
        bool stillUp = false;
        InsideTheLoop([&] {
            QTest::mouseClick(d.ok->ButtonWidget(), Qt::LeftButton);
            stillUp = d.isVisible() && d.ModalResult() == mrNone;
            QTest::mouseClick(d.ok->ButtonWidget(), Qt::LeftButton);
        });
        EXPECT_EQ(d.ShowModal(), mrOk);
        EXPECT_TRUE(stillUp);
        EXPECT_EQ(closes, 2);
    }
    {
        // caFree: the caller still gets the result, the form goes afterwards.
        QPointer<Dialog> d = new Dialog;
        int destroyed = 0;
        d->OnClose = TCloseEvent(d.data(), [](QObject *, TCloseAction &a) { a = caFree; });
        d->OnDestroy = TNotifyEvent(d.data(), [&](QObject *) { ++destroyed; });
        // The handler answers caFree while ShowModal is still on the stack, so the deletion has to
        // be deferred. The QPointer turns null on destruction, which lets the test see the moment
        // it happens.
        InsideTheLoop([&] { QTest::mouseClick(d->ok->ButtonWidget(), Qt::LeftButton); });
        EXPECT_EQ(d->ShowModal(), mrOk);
        ASSERT_FALSE(d.isNull()) << "freed only once ShowModal has returned";
        // Outside any event loop here: the deferred deletion is handed over by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull());
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_TRUE(owner.TakesKeys(QStringLiteral("after")));
}

TEST(FormClose, ActionsOfAFormThatIsNotModal)
{
    const struct
    {
        TCloseAction action;
        bool visible, minimized, freed;
    } cases[] = {
        {caHide, false, false, false},
        {caMinimize, true, true, false},
        {caFree, false, false, true},
        {caNone, true, false, false},
    };
    for (const auto &c : cases) {
        QPointer<TForm> f = new TForm;
        f->OnClose = TCloseEvent(f.data(), [&](QObject *, TCloseAction &a) { a = c.action; });
        kxtest::ShowActive(f);
        f->windowHandle()->close(); // the window system's close button
        // The result is not used; the call only gives a deletion time to happen. The caFree row
        // waits up to 2000 ms for it, while the others watch for 50 ms that no deletion comes.
        kxtest::WaitFor([&] { return f.isNull(); }, c.freed ? 2000 : 50);
        EXPECT_EQ(f.isNull(), c.freed) << c.action;
        // After caFree the pointer is null, so that row's other columns are not read. The forms
        // that survive are deleted by hand, since they have no owner.
        if (f) {
            EXPECT_EQ(f->isVisible(), c.visible) << c.action;
            EXPECT_EQ(f->isMinimized(), c.minimized) << c.action;
            delete f.data();
        }
    }
}

// --- Placement -------------------------------------------------------------------------------

TEST(FormPlacement, DialogsCentreOnTheFormTheyBelongToOrTheWindowTheyComeFrom)
{
    // The three possible centres lie well apart, about (290, 230) for mainForm, (550, 350) for
    // `other` and (400, 300) for the screen, so a dialog placed on the wrong one misses by far
    // more than the allowed distance of 2.
    TForm mainForm, other;
    mainForm.SetBounds(40, 30, 500, 400);
    other.SetBounds(400, 250, 300, 200); // the offscreen screen is 800 x 600
    kxtest::ShowActive(&mainForm);
    kxtest::ShowActive(&other);
    const struct
    {
        const char *name;
        TPosition position;
        TComponent *owner;
        TCustomForm *mainOfApplication;
        QWidget *expectedCentre; // null: the screen
    } cases[] = {
        {"main form", poMainFormCenter, nullptr, &mainForm, &mainForm},
        {"owner form", poOwnerFormCenter, &mainForm, nullptr, &mainForm},
        {"owned by the application: the active window", poOwnerFormCenter, Application.get(),
         nullptr, &other},
        {"no main form: the active window", poMainFormCenter, nullptr, nullptr, &other},
        {"screen", poScreenCenter, nullptr, &mainForm, nullptr},
    };
    for (const auto &c : cases) {
        Application->SetMainForm(c.mainOfApplication);
        auto *dialog = new TForm(c.owner);
        dialog->SetBounds(0, 0, 200, 100);
        dialog->SetPosition(c.position);
        dialog->Show();
        const QRect area = c.expectedCentre ? c.expectedCentre->frameGeometry()
                                            : QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE((dialog->frameGeometry().center() - area.center()).manhattanLength(), 2)
            << c.name;
        // Each dialog must be off the screen before the next row, because the rows that fall back
        // to the active window expect `other` there. The one owned by mainForm is hidden and left
        // to its owner.
        if (c.owner != &mainForm)
            delete dialog;
        else
            dialog->Hide();
    }
    Application->SetMainForm(nullptr);

    // Centred on a window in the corner, a dialog still opens whole on the screen.
    TForm corner;
    // The centre is about (760, 570), so a 200 x 100 dialog centred there would span roughly 660
    // to 860 and 520 to 620, past the right and bottom edges of the 800 x 600 screen. It has to be
    // shifted back inside.
    corner.SetBounds(720, 540, 80, 60);
    kxtest::ShowActive(&corner);
    TForm dialog;
    dialog.SetBounds(0, 0, 200, 100);
    dialog.SetPosition(poMainFormCenter);
    dialog.Show();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(avail.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " "
        << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height() << " in "
        << avail.width() << "x" << avail.height();
}

// --- Messages --------------------------------------------------------------------------------

TEST(Messages, PerformReturnsTheHandlersResultAndPostArrivesLater)
{
    TForm form;
    QList<TMessage> seen;
    const unsigned msg = WM_USER + 99;
    // The handler's Result is what Perform returns, here 40 + 2 = 42. `seen` keeps a copy of each
    // message, so the parameters of the posted one can be checked after delivery.
    form.SetMessageHandler(msg, TMessageHandler(&form, [&](TMessage &m) {
                               seen << m;
                               m.Result = LRESULT(m.WParam + m.LParam);
                           }));
    EXPECT_EQ(form.Perform(msg, 40, 2), 42);
    EXPECT_EQ(form.Perform(WM_USER + 1, 1, 1), 0) << "no handler: 0";
    ASSERT_EQ(seen.size(), 1);

    ASSERT_TRUE(PostMessage(&form, msg, 9999, 7));
    EXPECT_EQ(seen.size(), 1) << "a posted message waits for the event loop";
    // Delivers what is queued for this form without running an event loop. Before this call `seen`
    // must still hold only the message from Perform.
    QCoreApplication::sendPostedEvents(&form);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].WParam, 9999u);
    EXPECT_EQ(seen[1].LParam, 7);
    EXPECT_FALSE(PostMessage(nullptr, msg));
}

TEST(Messages, NextControlMessageFollowsTabOrder)
{
    TForm form;
    auto *a = new TEdit(&form);
    auto *b = new TEdit(&form);
    auto *c = new TEdit(&form);
    for (TEdit *e : {a, b, c})
        e->SetParent(&form);
    c->SetTabOrder(0); // c, a, b
    kxtest::ShowActive(&form);
    c->SetFocus();
    // With a wParam of 0 the focus moves one step forward in tab order from the control that has
    // it, so three messages from c visit a, b and c again.
    form.Perform(WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(form.ActiveControl(), a);
    form.Perform(WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(form.ActiveControl(), b);
    form.Perform(WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(form.ActiveControl(), c) << "wraps around";
    form.Perform(WM_NEXTDLGCTL, 1, 0);
    EXPECT_EQ(form.ActiveControl(), b) << "wParam 1: previous";
    QTest::keyClick(b->LineEdit(), Qt::Key_Tab);
    EXPECT_EQ(form.ActiveControl(), c) << "Tab goes the same way";
}

// --- Screen ----------------------------------------------------------------------------------

TEST(ScreenCursor, NestedHourglassRestoresTheDefault)
{
    ASSERT_EQ(Screen->Cursor(), crDefault);
    const TCursor outer = Screen->Cursor();
    Screen->SetCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
        const TCursor inner = Screen->Cursor();
        // Two cursors are set here but only one is restored. Going back to `inner` must show the
        // hourglass, which works only if setting a cursor replaces the current one and does not
        // pile up entries to be undone one by one.
        Screen->SetCursor(crHourGlass);
        Screen->SetCursor(crHandPoint);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        Screen->SetCursor(inner);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // Restoring crDefault must remove Qt's override cursor altogether, not set an arrow as
    // override, which would hide the cursors of the individual widgets.
    Screen->SetCursor(outer);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "nothing left on the stack";
}

TEST(ApplicationObject, HandleIsStableAndOwnedFormsDie)
{
    EXPECT_EQ(Application->Handle(), Application->Handle());
    EXPECT_GT(Application->Handle(), 0);
    QPointer<TForm> f = new TForm(Application);
    EXPECT_EQ(f->Owner(), static_cast<TComponent *>(Application));
    delete f.data();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(Application->FindComponent("x"), nullptr);
}

// The host names its colour block after the handle, and another user must not be able to
// guess that name or take it first: a handle drawn from the system's random numbers, never
// the process id or a count.
TEST(ApplicationObject, HandleIsDrawnAtRandom)
{
    // A set drops duplicates, so the first handle and eight renewed ones give a size of 9 only if
    // all differ. It is also sorted: checking the first element for being positive covers every
    // handle, and the last is the largest.
    std::set<qint64> drawn{Application->Handle()};
    for (int i = 0; i < 8; ++i) {
        Application->RenewHandle();
        drawn.insert(Application->Handle());
    }
    EXPECT_EQ(drawn.size(), 9u) << "a handle came twice";
    EXPECT_EQ(drawn.count(qint64(::getpid())), 0u) << "the process id is guessable";
    EXPECT_GT(*drawn.begin(), 0);
    // Nine draws from 63 bits all below 2^40 happen once in 2^207.
    EXPECT_GT(*drawn.rbegin(), qint64(1) << 40) << "the handles are small numbers";
}

// A shortcut is the key code plus modifier bits: Ctrl+F is 16384 + 70 = 16454. The typed character
// of a Ctrl combination is the letter's place in the alphabet, 6 for F and 3 for C. A modifier
// pressed alone gives neither.
TEST(KeyCodes, ShortcutsAndCharactersAsThePlatformNumbersThem)
{
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        TShortCut shortCut;
        int typed; // the character a press types, 0 for none
    } cases[] = {
        {Qt::Key_Insert, Qt::NoModifier, 45, 0},
        {Qt::Key_Return, Qt::NoModifier, 13, 13},
        {Qt::Key_Enter, Qt::KeypadModifier, 13, 13},
        {Qt::Key_Delete, Qt::NoModifier, 46, 0},
        {Qt::Key_F5, Qt::NoModifier, 116, 0},
        {Qt::Key_F2, Qt::NoModifier, 113, 0},
        {Qt::Key_F, Qt::ControlModifier, 16454, 6},
        {Qt::Key_C, Qt::ControlModifier, scCtrl | 'C', 3},
        {Qt::Key_A, Qt::ShiftModifier, scShift | 'A', 'A'},
        {Qt::Key_Control, Qt::ControlModifier, scNone, 0},
    };
    for (const auto &c : cases) {
        // Only printable characters are passed as the event's text. For Return, Ctrl+F and Ctrl+C
        // the text is empty, so KeyCharOf has to work out 13, 6 and 3 from the key and its
        // modifiers.
        const QString text = c.typed >= 32 ? QString(QChar(c.typed)) : QString();
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, text);
        EXPECT_EQ(ShortCutOf(e), c.shortCut) << c.key;
        EXPECT_EQ(KeyCharOf(e).unicode(), c.typed) << c.key;
    }
    // The opposite direction: the same number must come back as Qt's Ctrl+F.
    EXPECT_EQ(ShortCutToKeySequence(16454), QKeySequence(Qt::CTRL | Qt::Key_F));
}
