// Components and controls: ownership, method pointers, class scheme, tab order, alignment.

#include "runtime/ui/Actions.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/support/TestSupport.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;

// Two lifetime links are at work here: the owner passed to the constructor, which lists the
// component, and the parent set by SetParent, which is the Qt parent. The label has a different
// object for each, so it can die by either path.
TEST(Ownership, OwnerFreesWhatItOwnsAndDeadComponentsLeaveTheList)
{
    auto *form = new TForm;
    auto *panel = new TPanel(form);
    panel->SetParent(form);
    auto *label = new TLabel(form); // owned by the form, shown in the panel
    label->SetParent(panel);
    auto *action = new TAction(form);
    // A QPointer turns null when its object is destroyed, so deletion can be checked without
    // touching freed memory.
    QPointer<QObject> pl(label), pa(action);
    ASSERT_EQ(form->ComponentCount(), 3);
    EXPECT_EQ(label->Owner(), form);
    EXPECT_EQ(label->Parent(), panel);

    // The count drops from 3 to 1 because the panel and the label both leave the form's list. An
    // entry left behind would make Components hand out a dead pointer.
    delete panel; // takes the label along as its Qt child
    EXPECT_TRUE(pl.isNull());
    EXPECT_EQ(form->ComponentCount(), 1);
    EXPECT_EQ(form->Components(0), action);
    EXPECT_EQ(form->Components(5), nullptr);

    action->SetName("acAdd");
    // The lookup ignores case: the name was set as "acAdd" and is found as "ACADD".
    EXPECT_EQ(form->FindComponent<TAction>("ACADD"), action);
    delete form;
    EXPECT_TRUE(pa.isNull());
}

TEST(Events, AssignedReceiverAndSameMethod)
{
    // Two objects of one class let the checks below tell a different receiver from a different
    // method.
    struct Receiver : QObject
    {
        int hits = 0;
        void Handle(QObject *) { ++hits; }
        void Other(QObject *) {}
    } r1, r2;
    TNotifyEvent none;
    EXPECT_FALSE(none);
    none(nullptr); // an unassigned event can be called
    TNotifyEvent ev(&r1, &Receiver::Handle);
    ev(nullptr);
    EXPECT_EQ(r1.hits, 1);
    EXPECT_TRUE(ev.BelongsTo(&r1));
    EXPECT_FALSE(ev.BelongsTo(&r2));
    EXPECT_TRUE(ev.BelongsTo(static_cast<QObject *>(&r1))) << "through a base class";
    // Equality needs the same receiver and the same method. Each of the next three lines changes
    // one of them: r2 for r1, Other for Handle, a lambda for the method.
    EXPECT_TRUE(ev == TNotifyEvent(&r1, &Receiver::Handle));
    EXPECT_FALSE(ev == TNotifyEvent(&r2, &Receiver::Handle));
    EXPECT_FALSE(ev == TNotifyEvent(&r1, &Receiver::Other));
    EXPECT_FALSE(ev == TNotifyEvent(&r1, [](QObject *) {}));
    EXPECT_TRUE(none == TNotifyEvent());
    using TResultEvent = Event<bool(int)>;
    EXPECT_FALSE(TResultEvent()(1)) << "unassigned: default result";
}

TEST(ClassScheme, WindowedAndGraphicControls)
{
    TForm form;
    // The controls are declared after the form on purpose. Locals are destroyed in reverse order,
    // so each control has left the form's list before the form frees what it still owns.
    TEdit edit(&form);
    TMemo memo(&form);
    TLabel label(&form);
    TBevel bevel(&form);
    TImage image(&form);
    TSpeedButton speed(&form);
    TBitBtn bit(&form);
    // Going through a plain QWidget pointer makes the casts depend on the object's real class at
    // run time.
    QWidget *e = &edit;
    EXPECT_NE(qobject_cast<TCustomEdit *>(e), nullptr);
    EXPECT_NE(dynamic_cast<TWinControl *>(e), nullptr);
    EXPECT_NE(dynamic_cast<TComponent *>(e), nullptr);
    EXPECT_NE(qobject_cast<TCustomEdit *>(static_cast<QWidget *>(&memo)), nullptr);
    EXPECT_NE(qobject_cast<TButton *>(static_cast<QWidget *>(&bit)), nullptr);
    // The element type must be spelled out, since the four addresses have different pointer types
    // and a bare braced list would not deduce.
    for (TControl *c : std::initializer_list<TControl *>{&label, &bevel, &image, &speed}) {
        EXPECT_EQ(qobject_cast<TWinControl *>(c), nullptr) << c->metaObject()->className();
        EXPECT_FALSE(c->IsWindowed());
        EXPECT_EQ(c->focusPolicy(), Qt::NoFocus);
    }
}

namespace {

// form: edit1, panel{ label, edit2, disabled, hidden, noTab }, edit3
struct TabForm
{
    // Declared first because the members below take its address as their owner. The form also
    // frees them, so the struct needs no destructor.
    TForm form;
    TEdit *edit1 = new TEdit(&form);
    TPanel *panel = new TPanel(&form);
    TEdit *edit3 = new TEdit(&form);
    TLabel *label = new TLabel(&form);
    TEdit *edit2 = new TEdit(&form);
    TEdit *disabled = new TEdit(&form);
    TEdit *hidden = new TEdit(&form);
    TEdit *noTab = new TEdit(&form);

    TabForm()
    {
        // The order of the SetParent calls sets the tab order: edit1 0, panel 1, edit3 2. Inside
        // the panel the label is not windowed and takes no place, so edit2 gets 0.
        edit1->SetParent(&form);
        panel->SetParent(&form);
        edit3->SetParent(&form);
        for (TControl *c : std::initializer_list<TControl *>{label, edit2, disabled, hidden, noTab})
            c->SetParent(panel);
        // Each of these three edits fails one condition alone, so a search that forgets one
        // condition stops at that edit.
        disabled->SetEnabled(false);
        hidden->SetVisible(false);
        noTab->SetTabStop(false);
        kxtest::ShowActive(&form);
    }
};

} // namespace

TEST(TabOrder, NextControlRecursesAndSkips)
{
    TabForm f;
    EXPECT_EQ(f.edit1->TabOrder(), 0);
    EXPECT_EQ(f.panel->TabOrder(), 1);
    EXPECT_EQ(f.edit3->TabOrder(), 2);
    EXPECT_EQ(f.edit2->TabOrder(), 0) << "tab order is per parent";
    EXPECT_EQ(f.label->focusPolicy(), Qt::NoFocus);

    struct Step
    {
        TWinControl *from;
        bool forward;
        TWinControl *to;
    };
    const Step steps[] = {
        {f.edit1, true, f.edit2},  // into the panel (the panel itself is no tab stop)
        {f.edit2, true, f.edit3},  // past disabled, hidden and non-tab-stop controls
        {f.edit3, true, f.edit1},  // wraps
        {f.edit1, false, f.edit3}, // backwards wraps
        {f.edit3, false, f.edit2},
    };
    for (const Step &s : steps)
        EXPECT_EQ(f.form.FindNextControl(s.from, s.forward, true, false), s.to)
            << s.from->TabOrder() << (s.forward ? " forward" : " back");
    // With the third argument false, the disabled and hidden edits are still passed over and only
    // the tab stop flag is ignored.
    EXPECT_EQ(f.form.FindNextControl(f.edit2, true, false, false), f.noTab)
        << "without the tab stop check";

    // Inserting edit3 at 0 pushes edit1 from 0 to 1 and the panel from 1 to 2.
    f.edit3->SetTabOrder(0);
    EXPECT_EQ(f.edit3->TabOrder(), 0);
    EXPECT_EQ(f.edit1->TabOrder(), 1);
    EXPECT_EQ(f.panel->TabOrder(), 2);
    f.edit3->SetTabOrder(99);
    EXPECT_EQ(f.edit3->TabOrder(), 2) << "too large: last";
}

TEST(TabOrder, ControlsListGraphicFirstThenWindowed)
{
    TabForm f;
    const QList<TControl *> controls = f.panel->ControlList();
    // Disabled and hidden children count too, and so does the label, which has no place in the tab
    // order.
    ASSERT_EQ(f.panel->ControlCount(), 5);
    EXPECT_EQ(controls.first(), f.label);
    EXPECT_EQ(f.panel->Controls(1), f.edit2);
    EXPECT_EQ(f.panel->Controls(9), nullptr);
}

TEST(Layout, AlignAndAnchors)
{
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto *top = new TPanel(&form);
    auto *bottom = new TPanel(&form);
    auto *left = new TPanel(&form);
    auto *client = new TPanel(&form);
    auto *anchored = new TButton(&form);
    // Each panel sets just the size its alignment leaves free; the form dictates the rest.
    top->SetHeight(40);
    bottom->SetHeight(30);
    left->SetWidth(100);
    for (TControl *c : std::initializer_list<TControl *>{top, bottom, left, client, anchored})
        c->SetParent(&form);
    // Top and bottom take the full width first, so left gets 300 - 40 - 30 = 230 of height and the
    // client keeps 400 - 100 = 300 of width.
    top->SetAlign(alTop);
    bottom->SetAlign(alBottom);
    left->SetAlign(alLeft);
    client->SetAlign(alClient);
    anchored->SetBounds(300, 10, 80, 25);
    // The right gap is 400 - (300 + 80) = 20. Without a left anchor the button moves instead of
    // stretching: at width 500 its left is 500 - 20 - 80 = 400.
    anchored->SetAnchors(TAnchors(akTop) | akRight);
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 40));
    EXPECT_EQ(bottom->geometry(), QRect(0, 270, 400, 30));
    EXPECT_EQ(left->geometry(), QRect(0, 40, 100, 230));
    EXPECT_EQ(client->geometry(), QRect(100, 40, 300, 230));

    form.SetWidth(500);
    EXPECT_EQ(client->geometry(), QRect(100, 40, 400, 230));
    EXPECT_EQ(anchored->Left(), 400) << "keeps its distance to the right edge";

    left->SetVisible(false); // a hidden aligned control gives its room back
    EXPECT_EQ(client->geometry(), QRect(0, 40, 500, 230));
}

TEST(Layout, ReparentingKeepsVisibleAndHiddenStaysHidden)
{
    TForm form;
    auto *p1 = new TPanel(&form);
    auto *p2 = new TPanel(&form);
    auto *shown = new TEdit(&form);
    auto *hidden = new TEdit(&form);
    for (TPanel *p : {p1, p2})
        p->SetParent(&form);
    shown->SetParent(p1);
    hidden->SetParent(p1);
    hidden->SetVisible(false);
    kxtest::ShowActive(&form);
    ASSERT_TRUE(shown->isVisible());
    // Qt hides a widget whose parent changes, so SetParent has to show it again, but only if its
    // own Visible flag is set.
    shown->SetParent(p2);
    hidden->SetParent(p2);
    EXPECT_TRUE(shown->Visible());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(hidden->Visible());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(p2->ControlCount(), 2);
    EXPECT_EQ(p1->ControlCount(), 0);
}

TEST(Ownership, FocusEventsInOrderAndNoneWhileTheFormIsFreed)
{
    struct Dialog : TForm
    {
        TEdit *a = new TEdit(this);
        TEdit *b = new TEdit(this);
        QStringList *log;
        explicit Dialog(QStringList *l)
            : log(l)
        {
            a->SetParent(this);
            b->SetParent(this);
            for (TEdit *e : {a, b}) {
                // The handlers read the sender's name when they run, so naming the edits
                // afterwards is early enough.
                e->OnEnter =
                    TNotifyEvent(this, [this](QObject *s) { *log << "enter " + s->objectName(); });
                e->OnExit =
                    TNotifyEvent(this, [this](QObject *s) { *log << "exit " + s->objectName(); });
            }
            a->SetName("a");
            b->SetName("b");
        }
    };
    QStringList log;
    auto *d = new Dialog(&log);
    kxtest::ShowActive(d);
    log.clear(); // showing focused the first edit
    // The edit losing focus reports before the one gaining it, hence "exit a" ahead of "enter b".
    d->b->SetFocus();
    d->a->SetFocus();
    EXPECT_EQ(log, (QStringList{"exit a", "enter b", "exit b", "enter a"}));
    log.clear();
    delete d; // freeing the focused edit first moves the focus to the other one
    // The handlers capture the Dialog, whose own part is already destroyed when its base class
    // frees the edits. A focus event at that point would run code on a dead object.
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
}
