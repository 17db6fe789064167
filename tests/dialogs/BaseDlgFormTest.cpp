// The dialog base form with real input: tab order by position, the required-input check and
// its message, the read-only switch, the fill from a recordset, the Enter key and the form
// definition's create, show and close steps.
#include "dialogs/Base_DlgForm.h"

#include "combos/kxComboBoxValueEn.h"
#include "hostlib/Kxcalendar.h"
#include "hostlib/Kxcombo.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxwinutils.h"
#include "runtime/data/AdoXmlReader.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/CurrencyEdit.h"
#include "runtime/ui/DateTimePicker.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kxrt;
using kxmod::TBaseDialogForm;

namespace {

// Gives each test a new form and the helpers to put controls on it. The helpers are public because
// the factories in the case tables call add() through a BaseDialog reference from outside the
// class.
class BaseDialog : public ::testing::Test
{
protected:
    void SetUp() override { form = std::make_unique<TBaseDialogForm>(); }

public:
    void TearDown() override
    {
        // The form goes while the record of shown boxes still exists. The modal hook is static and
        // may refer to a test's local variables, so it is cleared before the next test can run
        // into it.
        form.reset();
        TCustomForm::SetModalHook({});
    }

    // A control of the form, placed like a row of a dialog.
    template <class T> T *add(int left, int top, int width = 100, int height = 20)
    {
        // The constructor argument names the owner, SetParent the container. They are separate
        // steps because some tests give a control another parent, such as a panel, while the form
        // stays its owner.
        auto *c = new T(form.get());
        c->SetParent(form.get());
        c->SetBounds(left, top, width, height);
        return c;
    }
    TLabel *label(const QString &caption, int left, int top, int height = 12)
    {
        auto *l = add<TLabel>(left, top, 60, height);
        // Switched off before the caption is set, so that the text cannot resize the label. The
        // search for a field's name depends on the exact top and height, which is why the bounds
        // are set once more at the end.
        l->SetAutoSize(false);
        l->SetCaption(caption);
        l->SetBounds(left, top, 60, height);
        return l;
    }
    void show() { kxtest::ShowActive(form.get()); }
    // Sends the key to whichever widget has the focus, as a keyboard would. The form must be shown
    // and active first, or there is no focus widget to send it to.
    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    }

    kxtest::ShownBoxes shown; // before the form, which it outlives
    std::unique_ptr<TBaseDialogForm> form;
};

// ---- Form definition, create, show and close ---------------------------------------------------

TEST_F(BaseDialog, CreateStepLoadsTheToolPictureAndShowStepHidesTheHeaderParts)
{
    EXPECT_EQ(form->ClientWidth(), 429);
    EXPECT_EQ(form->ClientHeight(), 322);
    EXPECT_EQ(form->BorderStyle(), bsDialog);
    ASSERT_FALSE(form->ImageTool->Picture().isNull());
    EXPECT_EQ(form->ImageTool->Picture().size(), QSize(48, 47));
    // The picture is 48 by 47 but its control only 32 by 40, hence the check that Stretch is on.
    EXPECT_EQ(form->ImageTool->geometry(), QRect(10, 3, 32, 40));
    EXPECT_TRUE(form->ImageTool->Stretch());
    EXPECT_TRUE(form->ImageTool->Transparent());

    // Made visible on purpose: if they were hidden already, the checks after show() would pass
    // without the show step having done anything.
    form->LabelTitle->Show();
    form->Bevel1->Show();
    form->Bevel2->Show();
    show();
    EXPECT_FALSE(form->LabelTitle->Visible());
    EXPECT_FALSE(form->ImageTool->Visible());
    EXPECT_FALSE(form->Bevel1->Visible());
    EXPECT_FALSE(form->Bevel2->Visible());
    EXPECT_TRUE(form->LabelDesc->isVisible());
    // Header on top, footer at the bottom, the grey rule under the header.
    EXPECT_EQ(form->PanelHead->geometry(), QRect(0, 0, 429, 25));
    // 281 + 41 is the client height of 322, so the footer ends at the bottom edge. In the same way
    // the rule at 24, one pixel high, is the last line of the 25 pixel header.
    EXPECT_EQ(form->PanelFoot->geometry(), QRect(0, 281, 429, 41));
    EXPECT_EQ(form->lblSubTitleBottomLine->geometry(), QRect(0, 24, 429, 1));
    EXPECT_EQ(form->lblSubTitleBottomLine->Color(), clMedGray);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a margin of 12
    // leaves 416 as the button's last column.
    EXPECT_EQ(form->BBtnCancel->geometry().right(), 429 - 12 - 1);
}

TEST_F(BaseDialog, OkDoesNotCloseByItselfWhileCancelAndEscapeDo)
{
    // The two ways to cancel; each gets a ShowModal of its own on the same form.
    std::vector<std::function<void()>> closers = {
        [this] { QTest::mouseClick(form->BBtnCancel->ButtonWidget(), Qt::LeftButton); },
        [] { key(Qt::Key_Escape); },
    };
    for (size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i);
        auto *edit = add<TEdit>(128, 48);
        // The hook runs inside ShowModal in place of a modal loop, so input can be sent while the
        // dialog counts as modal. What it returns is what ShowModal gives back.
        TCustomForm::SetModalHook([&](TCustomForm *f) {
            kxtest::ShowActive(f);
            edit->SetFocus();
            QTest::mouseClick(form->BBtnOK->ButtonWidget(), Qt::LeftButton);
            // mrNone means that the dialog stays open: OK leaves the decision to the form that is
            // built on this one. In the second round it also shows that the mrCancel of the first
            // was cleared.
            EXPECT_EQ(f->ModalResult(), mrNone);
            EXPECT_TRUE(f->isVisible());
            // The click may have moved the focus to the OK button; Escape is to be tried from an
            // input.
            edit->SetFocus();
            closers[i]();
            return f->ModalResult();
        });
        EXPECT_EQ(form->ShowModal(), mrCancel);
        // Removed so that the next round again has just one edit.
        delete edit;
    }
}

// ---- Tab order -----------------------------------------------------------------------------

TEST_F(BaseDialog, TabOrderFollowsTopThenLeftAndTabWalksIt)
{
    // Created out of reading order on purpose.
    auto *c = add<TEdit>(200, 80);
    // By position the order is a (top 48), b (80, left 20), c (80, left 200), d (112): b comes
    // before c only because of its left edge.
    auto *d = add<TEdit>(20, 112);
    auto *a = add<TEdit>(128, 48);
    auto *b = add<TEdit>(20, 80);
    auto *inHead = new TEdit(form.get()); // children of panels keep their own order
    inHead->SetParent(form->PanelHead);
    form->SortTabOrder();

    // The panels take part in the form's order by their tops: the header at 0 comes before the
    // edits and the footer at 281 after them.
    EXPECT_EQ(form->PanelHead->TabOrder(), 0);
    EXPECT_EQ(a->TabOrder(), 1);
    EXPECT_EQ(b->TabOrder(), 2);
    EXPECT_EQ(c->TabOrder(), 3);
    EXPECT_EQ(d->TabOrder(), 4);
    EXPECT_EQ(form->PanelFoot->TabOrder(), 5);
    // The footer's buttons are numbered within their own panel and so start at 0 again.
    EXPECT_EQ(form->BBtnOK->TabOrder(), 0);
    EXPECT_EQ(form->BBtnCancel->TabOrder(), 1);

    // Taken away before the walk, which is about the form's own edits and the way into the footer.
    delete inHead;
    show();
    a->SetFocus();
    // After the last edit, Tab enters the footer panel and stops at its first button.
    for (TWinControl *next : std::initializer_list<TWinControl *>{b, c, d, form->BBtnOK}) {
        key(Qt::Key_Tab);
        EXPECT_TRUE(next->Focused()) << next->Name().toStdString() << " at " << next->Left();
    }
}

// ---- Required-input check ----------------------------------------------------------------------

struct RequiredCase
{
    // Printed by PrintTo when a case fails.
    const char *what;
    // Called with the running fixture, so the control lands on that test's form. The test sets the
    // hint afterwards, and with no label around, the message has to take its name from it.
    std::function<TWinControl *(BaseDialog &)> make; // hint "字段", no label
    bool fails;
};

// GoogleTest finds this through the namespace of the argument type, so it has to stay beside
// RequiredCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const RequiredCase &c, std::ostream *os)
{
    *os << c.what;
}

class RequiredKinds : public BaseDialog, public ::testing::WithParamInterface<RequiredCase>
{
public:
    using BaseDialog::add;
};

TEST_P(RequiredKinds, EmptyEditableInputsFailAndTakeTheFocus)
{
    const RequiredCase &tc = GetParam();
    TWinControl *control = tc.make(*this);
    control->SetHint(QStringLiteral("字段"));
    // Holds the focus before the check, so that a failure visibly moves it and a pass visibly
    // leaves it alone.
    auto *other = add<TEdit>(128, 200);
    show();
    other->SetFocus();

    // CheckRequired returns true when nothing is missing, the opposite of the case's flag.
    EXPECT_EQ(form->CheckRequired({control}), !tc.fails);
    if (tc.fails) {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QStringLiteral("请输入『字段』"));
        EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].flags, 48);
        EXPECT_TRUE(control->Focused());
    } else {
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(other->Focused());
    }
}

// Makes a factory for a control that needs no setup, placed where the lambdas below place theirs.
template <class T> TWinControl *plain(BaseDialog &fx)
{
    return fx.template add<T>(128, 80);
}

// An input fails only if the user could have filled it and it holds nothing. What counts as
// nothing depends on the kind: no text, an amount of 0, an unticked date, or a combo with no value
// or key. Kinds that the check does not know pass even when empty, as the last two rows show.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RequiredKinds,
    ::testing::Values(
        RequiredCase{"empty edit", plain<TEdit>, true},
        RequiredCase{"blanks are content",
                     [](BaseDialog &fx) {
                         // The text is not trimmed: two blanks count as an entry.
                         auto *e = fx.add<TEdit>(128, 80);
                         e->SetText(QStringLiteral("  "));
                         return e;
                     },
                     false},
        RequiredCase{"read-only edit",
                     [](BaseDialog &fx) {
                         auto *e = fx.add<TEdit>(128, 80);
                         // What the user cannot change is not demanded; the disabled and hidden
                         // edits below pass for the same reason.
                         e->SetReadOnly(true);
                         return e;
                     },
                     false},
        RequiredCase{"disabled edit",
                     [](BaseDialog &fx) {
                         auto *e = fx.add<TEdit>(128, 80);
                         e->SetEnabled(false);
                         return e;
                     },
                     false},
        RequiredCase{"hidden edit",
                     [](BaseDialog &fx) {
                         auto *e = fx.add<TEdit>(128, 80);
                         e->Hide();
                         return e;
                     },
                     false},
        RequiredCase{"edit in a hidden panel",
                     [](BaseDialog &fx) {
                         auto *p = fx.add<TPanel>(10, 60, 300, 60);
                         auto *e = new TEdit(p);
                         e->SetParent(p);
                         // Only the panel is hidden and the edit's own setting is left as it was,
                         // so the check has to take the parents into account.
                         p->Hide();
                         return e;
                     },
                     false},
        RequiredCase{"empty memo", plain<TMemo>, true},
        RequiredCase{"currency edit at 0", plain<TCurrencyEdit>, true},
        RequiredCase{"currency edit with a value",
                     [](BaseDialog &fx) {
                         auto *e = fx.add<TCurrencyEdit>(128, 80);
                         e->SetValue(12.5);
                         return e;
                     },
                     false},
        RequiredCase{"picker without a check box",
                     [](BaseDialog &fx) {
                         auto *p = fx.add<TDateTimePicker>(128, 80);
                         // Without a check box the user has no way to say "no date", so the
                         // unticked state does not make the picker empty.
                         p->SetChecked(false);
                         return p;
                     },
                     false},
        RequiredCase{"picker with an unticked check box",
                     [](BaseDialog &fx) {
                         auto *p = fx.add<TDateTimePicker>(128, 80);
                         // With the check box shown, the same SetChecked(false) does mean that no
                         // date is given.
                         p->SetShowCheckbox(true);
                         p->SetChecked(false);
                         return p;
                     },
                     true},
        RequiredCase{"picker with a ticked check box",
                     [](BaseDialog &fx) {
                         auto *p = fx.add<TDateTimePicker>(128, 80);
                         p->SetShowCheckbox(true);
                         p->SetChecked(true);
                         return p;
                     },
                     false},
        RequiredCase{"host picker without a date",
                     [](BaseDialog &fx) {
                         auto *p = fx.add<kxlib::TkxfDateTimePicker>(128, 80);
                         p->SetShowCheckbox(true);
                         // This picker is emptied through its value; the ticked state is not set
                         // by hand here.
                         p->SetValue(Null);
                         return p;
                     },
                     true},
        RequiredCase{"host picker with a date",
                     [](BaseDialog &fx) {
                         auto *p = fx.add<kxlib::TkxfDateTimePicker>(128, 80);
                         p->SetValue(Variant::fromDate(46000));
                         return p;
                     },
                     false},
        RequiredCase{"value combo without a choice",
                     [](BaseDialog &fx) {
                         auto *c = fx.add<kxlib::TkxComboBoxValue>(128, 80);
                         // An entry in the list is not a choice: nothing has been selected yet.
                         c->AddItemValue(QStringLiteral("上交所会员"), QStringLiteral("1"));
                         return c;
                     },
                     true},
        RequiredCase{"value combo on the blank entry",
                     [](BaseDialog &fx) {
                         auto *c = fx.add<kxlib::TkxComboBoxValue>(128, 80);
                         c->AddItemValue(QString(), QString());
                         c->AddItemValue(QStringLiteral("上交所会员"), QStringLiteral("1"));
                         // An entry is selected, but its value is empty. The check therefore goes
                         // by the value and not by the index.
                         c->SetItemIndex(0);
                         return c;
                     },
                     true},
        RequiredCase{"value combo with a choice",
                     [](BaseDialog &fx) {
                         auto *c = fx.add<kxlib::TkxComboBoxValue>(128, 80);
                         c->AddItemValue(QStringLiteral("上交所会员"), QStringLiteral("1"));
                         c->SetValue(QStringLiteral("1"));
                         return c;
                     },
                     false},
        RequiredCase{"keyed combo without a key",
                     [](BaseDialog &fx) {
                         auto *c = fx.add<kxlib::TkxCustomComboBox>(128, 80);
                         // Again the entry is only offered. It takes SetSelectedKey, as in the
                         // next case, to fill the input.
                         c->AddEntry(QStringLiteral("7"), QStringLiteral("沪深300ETF"));
                         return c;
                     },
                     true},
        RequiredCase{"keyed combo with a key",
                     [](BaseDialog &fx) {
                         auto *c = fx.add<kxlib::TkxCustomComboBox>(128, 80);
                         c->AddEntry(QStringLiteral("7"), QStringLiteral("沪深300ETF"));
                         c->SetSelectedKey(QStringLiteral("7"));
                         return c;
                     },
                     false},
        RequiredCase{"searching combo without a value", plain<kxmod::TkxComboBoxValueEn>, true},
        RequiredCase{"the plain value combo of the module is not checked",
                     plain<kxmod::TkxComboBoxValueW>, false},
        RequiredCase{"a button is never empty", plain<TButton>, false}),
    [](const ::testing::TestParamInfo<RequiredCase> &param) {
        // GoogleTest does not accept blanks or hyphens in a test name, so the index stands in for
        // the description.
        return "case" + std::to_string(param.index);
    });

TEST_F(BaseDialog, CheckStopsAtTheFirstEmptyInputAndPassesOverOthers)
{
    // With nothing to check, the answer is that all is well.
    EXPECT_TRUE(form->CheckRequired({}));
    auto *filled = add<TEdit>(128, 48);
    filled->SetText(QStringLiteral("1001"));
    auto *first = add<TEdit>(128, 80);
    first->SetHint(QStringLiteral("第一"));
    auto *second = add<TEdit>(128, 112);
    second->SetHint(QStringLiteral("第二"));
    // A label has no window and cannot take input. It goes first in the list to show that it is
    // passed over and does not end the check.
    auto *notWindowed = add<TLabel>(10, 10);
    show();

    EXPECT_FALSE(form->CheckRequired({notWindowed, filled, first, second}));
    // One message although two inputs are empty: the user is sent to the first in the order of the
    // list.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("请输入『第一』"));
    EXPECT_TRUE(first->Focused());
}

struct LabelCase
{
    const char *what;
    std::vector<std::tuple<QString, int, int, int>> labels; // caption, left, top, height
    // Used only when no label qualifies; in the first case both are present and the label wins.
    QString hint;
    // The name expected between the brackets of the message, empty if there is neither label nor
    // hint.
    QString named;
};

void PrintTo(const LabelCase &c, std::ostream *os)
{
    *os << c.what;
}

class FieldNames : public BaseDialog, public ::testing::WithParamInterface<LabelCase>
{
};

// The input is the broker code's row of the edit dialog: left 128, top 80, 20 high.
TEST_P(FieldNames, TheLabelAtTheLeftOnTheSameRowNamesTheField)
{
    const LabelCase &tc = GetParam();
    // The labels are added in the order of the table, which decides between two with the same left
    // edge.
    for (const auto &[caption, left, top, height] : tc.labels)
        label(caption, left, top, height);
    auto *input = add<TEdit>(128, 80, 200, 20);
    input->SetHint(tc.hint);
    show();
    EXPECT_FALSE(form->CheckRequired({input}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("请输入『") + tc.named + QStringLiteral("』"));
}

// The input covers tops 80 to 100. A label at 68 and 12 high ends at 80 and just counts, while one
// at 100 is on the next row. Of the labels to the left the one with the greatest left edge wins,
// 60 over 10. With equal edges it is the one added first, even though the other is higher up, at
// 82 against 84. Outer blanks and full-width asterisks are removed wherever they stand, so "
// ＊备付＊金  " becomes 备付金.
INSTANTIATE_TEST_SUITE_P(
    Labels, FieldNames,
    ::testing::Values(
        LabelCase{"the dialog's row",
                  {{QStringLiteral("＊券商代码"), 60, 84, 12}},
                  QStringLiteral("提示文字"),
                  QStringLiteral("券商代码")},
        LabelCase{"the nearest of two",
                  {{QStringLiteral("远"), 10, 84, 12}, {QStringLiteral("近"), 60, 84, 12}},
                  {},
                  QStringLiteral("近")},
        LabelCase{"equal lefts: the first",
                  {{QStringLiteral("甲"), 60, 84, 12}, {QStringLiteral("乙"), 60, 82, 12}},
                  {},
                  QStringLiteral("甲")},
        LabelCase{"a label ending at the input's top counts",
                  {{QStringLiteral("上沿"), 60, 68, 12}},
                  {},
                  QStringLiteral("上沿")},
        LabelCase{"a label starting at the input's bottom does not",
                  {{QStringLiteral("下一行"), 60, 100, 12}},
                  QStringLiteral("提示"),
                  QStringLiteral("提示")},
        LabelCase{"a label on the right does not",
                  {{QStringLiteral("右边"), 340, 84, 12}},
                  QStringLiteral("提示"),
                  QStringLiteral("提示")},
        LabelCase{"blanks and every asterisk go",
                  {{QStringLiteral("  ＊备付＊金  "), 60, 84, 12}},
                  {},
                  QStringLiteral("备付金")},
        LabelCase{"neither label nor hint", {}, {}, QString()}));

// ---- Read-only switch ----------------------------------------------------------------------

TEST_F(BaseDialog, ReadOnlySwitchByPropertyNameSparesTheFooterButtonsAndGroupBoxLooks)
{
    auto *edit = add<TEdit>(128, 48);
    auto *number = add<TCurrencyEdit>(128, 80);
    auto *combo = add<kxlib::TkxComboBoxValue>(128, 112);
    combo->AddItemValue(QStringLiteral("上交所会员"), QStringLiteral("1"));
    auto *picker = add<TDateTimePicker>(128, 144);
    auto *button = add<TButton>(240, 48);
    bool clicked = false;
    button->OnClick = TNotifyEvent(button, [&](TObject *) { clicked = true; });
    auto *group = add<TGroupBox>(10, 180, 300, 60);
    // Set explicitly, so that the check afterwards can tell whether the switch touched it.
    group->SetColor(clBtnFace);
    auto *inGroup = new TEdit(form.get());
    // The edit's parent is the group box, so the switch must reach controls that are not placed
    // directly on the form.
    inGroup->SetParent(group);
    inGroup->SetBounds(10, 20, 100, 20);
    form->SortTabOrder();

    form->SetAllReadOnly();
    for (TWinControl *c :
         std::initializer_list<TWinControl *>{edit, number, combo, picker, inGroup}) {
        SCOPED_TRACE(c->metaObject()->className());
        // Read by name through Qt's property system, so one loop can cover kinds of control with
        // different classes.
        EXPECT_TRUE(c->property("ReadOnly").toBool());
        EXPECT_EQ(c->property("Color").toInt(), 0xF0F0F0);
        // A read-only input also leaves the Tab order.
        EXPECT_FALSE(c->TabStop());
    }
    // The button is disabled, whereas the inputs above stay enabled and become read-only.
    EXPECT_FALSE(button->Enabled());
    EXPECT_EQ(group->Color(), clBtnFace);
    EXPECT_FALSE(form->PanelHead->TabStop());
    EXPECT_FALSE(form->PanelFoot->TabStop());
    EXPECT_EQ(form->PanelFoot->Color(), clBtnFace); // panels keep their colour
    // The footer's buttons are left working, so a read-only dialog can still be closed with them.
    EXPECT_TRUE(form->BBtnOK->Enabled());
    EXPECT_TRUE(form->BBtnCancel->Enabled());

    // Real input changes nothing.
    edit->SetText(QStringLiteral("1001"));
    show();
    edit->SetFocus();
    QTest::keyClicks(edit->LineEdit(), QStringLiteral("99"));
    QTest::mouseClick(button->ButtonWidget(), Qt::LeftButton);
    EXPECT_EQ(edit->Text(), QStringLiteral("1001"));
    EXPECT_FALSE(clicked);

    // One control back.
    form->SetControlReadOnly(edit, false);
    EXPECT_FALSE(edit->ReadOnly());
    EXPECT_EQ(edit->Color(), clWindow);
    EXPECT_TRUE(edit->TabStop());
    form->SetControlReadOnly(button, false);
    EXPECT_TRUE(button->Enabled());
    edit->SetFocus();
    // The focus may have selected the whole text, and typing would then replace it. End drops a
    // selection and puts the caret last, so 1001 becomes 10019.
    QTest::keyClick(edit->LineEdit(), Qt::Key_End);
    QTest::keyClicks(edit->LineEdit(), QStringLiteral("9"));
    QTest::mouseClick(button->ButtonWidget(), Qt::LeftButton);
    EXPECT_EQ(edit->Text(), QStringLiteral("10019"));
    EXPECT_TRUE(clicked);
}

// ---- Fill from a recordset ---------------------------------------------------------------------

RecordsetPtr brokerRow()
{
    // A recordset in ADO's XML form: the schema declares the columns and each row carries its
    // values as attributes. The row has no d_xh, which is how this form expresses a Null; the
    // tests of empty dates depend on it.
    const QByteArray doc =
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
        "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
        "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
        "<s:AttributeType name='vc_qsdm'><s:datatype dt:type='string'/></s:AttributeType>"
        "<s:AttributeType name='vc_qsmc'><s:datatype dt:type='string'/></s:AttributeType>"
        "<s:AttributeType name='l_qshylx'><s:datatype dt:type='i4'/></s:AttributeType>"
        "<s:AttributeType name='l_ztbh'><s:datatype dt:type='i4'/></s:AttributeType>"
        "<s:AttributeType name='en_je'><s:datatype dt:type='float'/></s:AttributeType>"
        "<s:AttributeType name='d_kh'><s:datatype dt:type='dateTime'/></s:AttributeType>"
        "<s:AttributeType name='d_xh'><s:datatype dt:type='dateTime'/></s:AttributeType>"
        "</s:ElementType></s:Schema><rs:data>"
        "<z:row vc_qsdm='1002' vc_qsmc='东汇证券股份有限公司' l_qshylx='3' l_ztbh='7' en_je='12.5' "
        "d_kh='2025-03-14T00:00:00'/>"
        "</rs:data></xml>";
    RecordsetPtr rs;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(kxlib::XmlToRecordSet(doc, rs));
    return rs;
}

TEST_F(BaseDialog, FillPutsEachKindAndReportsAMissingFieldButFillsTheRest)
{
    auto *code = add<TEdit>(128, 48);
    auto *missing = add<TEdit>(128, 80);
    // An old text, so that "left alone" can be told from "cleared".
    missing->SetText(QStringLiteral("旧值"));
    auto *name = add<TEdit>(128, 112);
    auto *kind = add<kxlib::TkxComboBoxValue>(128, 144);
    kind->AddItemValue(QString(), QString());
    kind->AddItemValue(QStringLiteral("深交所会员"), QStringLiteral("2"));
    // Value 3 sits at index 2, so filling by index instead of by value would not pass.
    kind->AddItemValue(QStringLiteral("沪深两所会员"), QStringLiteral("3"));
    auto *book = add<kxlib::TkxCustomComboBox>(128, 176);
    book->AddEntry(QStringLiteral("5"), QStringLiteral("五"));
    book->AddEntry(QStringLiteral("7"), QStringLiteral("七"));
    auto *amount = add<TCurrencyEdit>(128, 208);
    auto *byPosition = add<TEdit>(128, 240);
    auto *hostPicker = add<kxlib::TkxfDateTimePicker>(240, 48);
    // Starts with a date, so that the Null from d_xh is seen to remove it.
    hostPicker->SetValue(Variant::fromDate(46000));
    // The module's plain value combo is none of the kinds that are filled.
    auto *plainCombo = add<kxmod::TkxComboBoxValueW>(240, 80);
    plainCombo->Items()->Add(QStringLiteral("上交所会员"));
    plainCombo->Items()->Add(QStringLiteral("沪深两所会员"));
    plainCombo->Values()->Add(QStringLiteral("1"));
    plainCombo->Values()->Add(QStringLiteral("3"));
    // The column paired with this combo holds 3. If the combo were filled it would move to index
    // 1, so staying at 0 proves that it was passed over.
    plainCombo->SetItemIndex(0);

    // Controls and fields are paired by their place in the two lists. A field is given by name, in
    // any letter case, or by a column number counted from 0, so 1 is vc_qsmc.
    form->FillControls(
        brokerRow(), {code, missing, name, kind, book, amount, byPosition, hostPicker, plainCombo},
        {"vc_qsdm", "no_such_field", "VC_QSMC", "l_qshylx", "l_ztbh", "en_je", 1, "d_xh",
         "l_qshylx"});
    // One message for the one unknown name. The controls after it in the list are still filled, as
    // the checks below show.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("未找到字段『no_such_field』"));
    EXPECT_EQ(shown[0].caption, QStringLiteral("错误"));
    EXPECT_EQ(shown[0].flags, 16);
    EXPECT_EQ(code->Text(), QStringLiteral("1002"));
    EXPECT_EQ(missing->Text(), QStringLiteral("旧值"));
    EXPECT_EQ(name->Text(), QStringLiteral("东汇证券股份有限公司"));
    EXPECT_EQ(kind->GetValue(), QStringLiteral("3"));
    EXPECT_EQ(book->GetSelectedKey(), QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(amount->Value(), 12.5);
    EXPECT_EQ(byPosition->Text(), QStringLiteral("东汇证券股份有限公司"));
    EXPECT_TRUE(hostPicker->GetValue().isNull());
    EXPECT_EQ(plainCombo->ItemIndex(), 0);
}

TEST_F(BaseDialog, FillTakesPairsUpToTheShorterList)
{
    auto *a = add<TEdit>(128, 48);
    auto *b = add<TEdit>(128, 80);
    auto *c = add<TEdit>(128, 112);
    form->FillControls(brokerRow(), {a, b, c}, {"vc_qsdm", "vc_qsmc", "l_ztbh", "gone1", "gone2"});
    EXPECT_TRUE(shown.empty()); // the two extra names are never looked up
    EXPECT_EQ(a->Text(), QStringLiteral("1002"));
    EXPECT_EQ(c->Text(), QStringLiteral("7"));

    auto *d = add<TEdit>(128, 144);
    // Four controls but one name: only a is filled. b and c keep what the first call gave them,
    // and d, which was not in that call, stays empty.
    form->FillControls(brokerRow(), {a, b, c, d}, {"vc_qsmc"});
    EXPECT_EQ(a->Text(), QStringLiteral("东汇证券股份有限公司"));
    EXPECT_EQ(b->Text(), QStringLiteral("东汇证券股份有限公司"));
    EXPECT_TRUE(d->Text().isEmpty());
}

TEST_F(BaseDialog, NullDateLeavesThePickerEmptyUntilTheUserTicksIt)
{
    auto *ticked = add<TDateTimePicker>(128, 48, 140, 20);
    ticked->SetShowCheckbox(true);
    // Kept for comparison, since a Null must not change the date stored in the picker.
    const TDateTime before = ticked->DateTime();
    auto *noBox = add<TDateTimePicker>(128, 80, 140, 20);
    auto *dated = add<TDateTimePicker>(128, 112, 140, 20);
    dated->SetShowCheckbox(true);
    // Starts unticked, so that the tick found afterwards must come from the fill.
    dated->SetChecked(false);

    form->FillControls(brokerRow(), {ticked, noBox, dated}, {"d_xh", "d_xh", "d_kh"});
    EXPECT_DOUBLE_EQ(ticked->DateTime(), before);
    EXPECT_FALSE(ticked->Checked());
    // Emptiness is a matter of display: the date stays and a format of one apostrophe makes the
    // text come out empty.
    EXPECT_EQ(ticked->Format(), QStringLiteral("'"));
    EXPECT_TRUE(ticked->DisplayText().isEmpty());
    EXPECT_EQ(noBox->Format(), QStringLiteral("'"));
    // A picker without a check box cannot be unticked, so here the format alone makes it look
    // empty.
    EXPECT_TRUE(noBox->Checked());
    EXPECT_TRUE(dated->Checked());
    EXPECT_TRUE(dated->Format().isEmpty());
    // The date is a count of days from 30 December 1899, converted here to a QDate for the
    // comparison.
    EXPECT_EQ(QDate(1899, 12, 30).addDays(qint64(dated->Date())), QDate(2025, 3, 14));
    EXPECT_FALSE(dated->DisplayText().isEmpty());

    show();
    QTest::mouseClick(ticked->CheckBox(), Qt::LeftButton);
    ASSERT_TRUE(ticked->Checked());
    // Ticking by hand removes the blanking format and the stored date shows again; unticking puts
    // the format back.
    EXPECT_TRUE(ticked->Format().isEmpty());
    EXPECT_FALSE(ticked->DisplayText().isEmpty());
    QTest::mouseClick(ticked->CheckBox(), Qt::LeftButton);
    EXPECT_EQ(ticked->Format(), QStringLiteral("'"));
}

TEST(VarToNumber, NumbersAndDecimalsCountEverythingElseIsZero)
{
    kxrt::Decimal dec;
    // Asserted, because a decimal that failed to parse would make its case below meaningless.
    ASSERT_TRUE(kxrt::Decimal::fromString(u"12.34", dec));
    // Text is not converted, so "5" gives 0, and a date gives 0 although it is made from the
    // number 46000. Null and an unset Variant both count as 0.
    const std::pair<Variant, double> cases[] = {
        {Null, 0},
        {Variant(), 0},
        {Variant(7), 7},
        {Variant(2.5), 2.5},
        {Variant(dec), 12.34},
        {Variant(QStringLiteral("5")), 0},
        {Variant::fromDate(46000), 0},
        {Variant::fromCurrency(3.25), 3.25},
        {Variant(std::int64_t(-9)), -9},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_DOUBLE_EQ(TBaseDialogForm::VarToNumber(value), expected)
            << VarToStr(value).toStdString();
}

// ---- Enter and the characters kept out of edits --------------------------------------------

TEST_F(BaseDialog, EnterMovesOnExceptInAMemoAndXmlCharactersStayOutOfEdits)
{
    // Lets the form see a key before the focused control does, which the handler needs in order to
    // drop characters or turn Enter into a move.
    form->SetKeyPreview(true);
    form->OnKeyPress = TKeyPressEvent(form.get(), &TBaseDialogForm::FormKeyPress);
    auto *first = add<TEdit>(128, 48);
    auto *memo = add<TMemo>(128, 80, 200, 60);
    auto *last = add<TEdit>(128, 150);
    form->SortTabOrder();
    show();

    first->SetFocus();
    // The five characters " & ' < > have a meaning in XML and are dropped one by one as they are
    // typed; the letters between them arrive.
    QTest::keyClicks(first->LineEdit(), QStringLiteral("a\"b&c'd<e>f"));
    EXPECT_EQ(first->Text(), QStringLiteral("abcdef"));
    // Enter goes to the next control in the order that SortTabOrder set, here the memo at top 80.
    key(Qt::Key_Return);
    EXPECT_TRUE(memo->Focused());
    EXPECT_EQ(first->Text(), QStringLiteral("abcdef"));

    key(Qt::Key_X);
    key(Qt::Key_Return);
    key(Qt::Key_Y);
    // The memo is exempt from both rules: Return makes a new line and the quotation mark is kept.
    key(Qt::Key_QuoteDbl);
    EXPECT_TRUE(memo->Focused());
    EXPECT_EQ(memo->Text(), QStringLiteral("x\ny\""));

    // A memo that does not want returns leaves Enter to the form, which moves on as it does from
    // an edit.
    memo->SetWantReturns(false);
    key(Qt::Key_Return);
    EXPECT_TRUE(last->Focused());

    // Only a dialog-style form moves on.
    form->SetBorderStyle(bsSizeable);
    // Qt hides a window when its window flags change, so the form is shown and activated again
    // before the focus is set.
    show();
    last->SetFocus();
    key(Qt::Key_Return);
    EXPECT_TRUE(last->Focused());
}

} // namespace
