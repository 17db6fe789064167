// Inputs: properties by name, memo lines, the number edit, the date picker, key preview,
// tool buttons bound to actions, the clipboard.

#include "runtime/ui/Actions.h"
#include "runtime/ui/Clipbrd.h"
#include "runtime/ui/ComCtrls.h"
#include "runtime/ui/ComboBox.h"
#include "runtime/ui/CurrencyEdit.h"
#include "runtime/ui/DateTimePicker.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/ImgList.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;

// Puts input controls through typed keys, mouse clicks and property calls, then reads the outcome
// back from the control. Most tests build a form of their own and make it the owner of the
// controls under test. Simulated input goes to the inner Qt widget, such as LineEdit(),
// MemoWidget() or CheckBox(), while the checks look at the outer control, so the path between the
// two is covered. Where focus matters, the form is shown active before SetFocus. The number format
// table and the clipboard test need no form.
TEST(PropertiesByName, ReadOnlyAndColorOnEveryInput)
{
    TForm form;
    const QList<TControl *> inputs = {new TEdit(&form), new TMemo(&form), new TComboBox(&form),
                                      new TDateTimePicker(&form), new TCurrencyEdit(&form)};
    for (TControl *c : inputs) {
        const char *cls = c->metaObject()->className();
        // Asserted before anything is set, because QObject::setProperty on an unknown name creates
        // a dynamic property. Reading the value back would then succeed on a control that does not
        // publish the property at all.
        ASSERT_GE(c->metaObject()->indexOfProperty("ReadOnly"), 0) << cls;
        ASSERT_GE(c->metaObject()->indexOfProperty("Color"), 0) << cls;
        EXPECT_TRUE(c->setProperty("ReadOnly", true)) << cls;
        EXPECT_TRUE(c->property("ReadOnly").toBool()) << cls;
        EXPECT_TRUE(c->setProperty("Color", 0xF0F0F0)) << cls;
        // The three bytes are equal, so this check holds whichever of red and blue comes first.
        EXPECT_EQ(c->property("Color").toInt(), 0xF0F0F0) << cls;
        // Leaves each input disabled as well as read-only when the loop ends; the edit used
        // further down has to be enabled again.
        EXPECT_TRUE(c->setProperty("Enabled", false)) << cls;
        EXPECT_FALSE(c->isEnabled()) << cls;
    }
    auto *panel = new TPanel(&form);
    // indexOfProperty gives -1 for a name the class does not have, hence the comparison with 0.
    EXPECT_LT(panel->metaObject()->indexOfProperty("ReadOnly"), 0);
    EXPECT_GE(panel->metaObject()->indexOfProperty("Color"), 0);
    // Buttons publish neither, as on the desktop: a read-only switch only disables them.
    auto *button = new TButton(&form);
    EXPECT_LT(button->metaObject()->indexOfProperty("ReadOnly"), 0);
    EXPECT_LT(button->metaObject()->indexOfProperty("Color"), 0);
    EXPECT_GE(button->metaObject()->indexOfProperty("Enabled"), 0);
    // The read-only edit really refuses typing, and still clicks.
    auto *edit = static_cast<TEdit *>(inputs[0]);
    // Only Enabled is restored. ReadOnly is still true from the loop, and that is what the typing
    // below runs into.
    edit->SetEnabled(true);
    edit->SetParent(&form);
    int clicks = 0;
    edit->OnClick = TNotifyEvent(&form, [&](QObject *) { ++clicks; });
    form.show();
    QTest::keyClicks(edit->LineEdit(), "abc");
    EXPECT_EQ(edit->Text(), "");
    QTest::mouseClick(edit->LineEdit(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(edit->LineEdit(), Qt::RightButton);
    // The count stays at 1: a right click does not raise OnClick.
    EXPECT_EQ(clicks, 1);
}

TEST(Memo, LinesMirrorTheText)
{
    TForm form;
    TMemo memo(&form);
    // Fetched once and used to the end, so the same list object must keep up with SetText as well
    // as with its own edits.
    TStrings *lines = memo.Lines();
    EXPECT_EQ(lines->Count(), 0);
    lines->Add("one");
    lines->Add("");
    lines->Add("three");
    EXPECT_EQ(lines->Count(), 3);
    // Each added line ends in a break, the last one too. That closing break does not start a
    // fourth line, so the count is 3.
    EXPECT_EQ(memo.Text(), "one\n\nthree\n");
    // The insert gives one, two, blank, three; deleting index 2 then takes out the blank line.
    lines->Insert(1, "two");
    lines->Delete(2);
    EXPECT_EQ(lines->ToStringList(), (QStringList{"one", "two", "three"}));
    memo.SetText("a\nb");
    // Text without a closing break still counts its last line, so "a\nb" is two lines.
    EXPECT_EQ(lines->Count(), 2);
    EXPECT_EQ(lines->Get(1), "b");
    lines->Delete(1);
    // Deleting the last line removes its text but keeps the break that ended the line before it.
    EXPECT_EQ(memo.Text(), "a\n");
    EXPECT_THROW(lines->Get(5), EStringListError);
}

TEST(FormatFloatPictures, Table)
{
    // Sections are separated by semicolons: positive, negative, zero. Without a third section zero
    // uses the first, and so does -0.001, which rounds to zero and must not show a minus. The
    // negative section supplies its own sign, so -3 becomes (3.00). Rounding comes before
    // grouping: 999.6 turns into 1000 and then 1,000. With "0.##" the value 2 leaves no dangling
    // decimal point.
    const struct
    {
        const char *format;
        double value;
        const char *text;
    } cases[] = {
        {",0.00;-,0.00", 1234567.891, "1,234,567.89"},
        {",0.00;-,0.00", -1234.5, "-1,234.50"},
        {",0.00;-,0.00", 0, "0.00"},
        {",0.00;-,0.00", -0.001, "0.00"},
        {"0.##", 2.5, "2.5"},
        {"0.##", 2, "2"},
        {"#,##0", 999.6, "1,000"},
        {"0.00;(0.00);'zero'", -3, "(3.00)"},
        {"0.00;(0.00);'zero'", 0, "zero"},
        {"000", 7, "007"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"", 0.5, "0.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.value), QString::fromUtf8(c.text))
            << c.format << " " << c.value;
}

TEST(CurrencyEdit, ShowsFormatAndReadsTypedNumbers)
{
    TForm form;
    auto *ce = new TCurrencyEdit(&form);
    auto *other = new TEdit(&form);
    ce->SetParent(&form);
    other->SetParent(&form);
    ce->SetDisplayFormat(",0.00;-,0.00");
    ce->SetValue(1234.5);
    EXPECT_EQ(ce->Text(), "1,234.50");
    EXPECT_NE(qobject_cast<TCustomEdit *>(ce), nullptr) << "a number edit is an edit box";
    EXPECT_EQ(qobject_cast<TEdit *>(ce), nullptr) << "but not a TEdit";
    // The text switches to its plain form on focus, which a widget gets only in an active window.
    kxtest::ShowActive(&form);
    ce->SetFocus();
    EXPECT_EQ(ce->Text(), "1234.5") << "plain while edited";
    // Selecting everything makes the keys replace 1234.5 instead of adding to it.
    ce->SelectAll();
    // The letter and the second point are refused one by one while the other keys go through:
    // "-12", then ".3", then "4".
    QTest::keyClicks(ce->LineEdit(), "-12a.3.4");
    EXPECT_EQ(ce->Text(), "-12.34") << "only a number can be typed";
    // Read while the edit still has the focus: the value follows the typing and does not wait for
    // the edit to be left.
    EXPECT_DOUBLE_EQ(ce->Value(), -12.34);
    other->SetFocus();
    EXPECT_EQ(ce->Text(), "-12.34");
    EXPECT_DOUBLE_EQ(ce->Value(), -12.34);
    ce->SetMinValue(0);
    ce->SetMaxValue(100);
    // No SetValue is needed for the range to take effect: -12.34 lies below the new minimum and
    // reads as 0.
    EXPECT_DOUBLE_EQ(ce->Value(), 0) << "clamped into the range";
    ce->SetValue(250);
    EXPECT_DOUBLE_EQ(ce->Value(), 100);
}

TEST(DateTimePicker, CheckboxFormatAndValue)
{
    TForm form;
    auto *dp = new TDateTimePicker(&form);
    dp->SetParent(&form);
    int changes = 0;
    dp->OnChange = TNotifyEvent(&form, [&](QObject *) { ++changes; });
    dp->SetDateTime(EncodeDate(2011, 11, 3));
    EXPECT_DOUBLE_EQ(dp->Date(), EncodeDate(2011, 11, 3));
    EXPECT_EQ(dp->DisplayText(), "2011-11-03");
    EXPECT_EQ(changes, 0) << "set by code: no OnChange";
    dp->SetShowCheckbox(true);
    dp->SetChecked(false);
    EXPECT_FALSE(dp->Checked());
    EXPECT_FALSE(dp->DateTimeEdit()->isEnabled());
    kxtest::ShowActive(&form);
    // The box can still be clicked although unticking has disabled the date editor beside it.
    QTest::mouseClick(dp->CheckBox(), Qt::LeftButton);
    EXPECT_TRUE(dp->Checked());
    // SetChecked(false) above raised nothing either, so the single change comes from the click.
    EXPECT_EQ(changes, 1) << "ticking is a change";
    // A format of one lone quote displays as empty text.
    dp->SetFormat("'");
    EXPECT_EQ(dp->DisplayText(), "");
    EXPECT_DOUBLE_EQ(dp->Date(), EncodeDate(2011, 11, 3)) << "the value stays";
    dp->SetReadOnly(true);
    QTest::mouseClick(dp->CheckBox(), Qt::LeftButton);
    EXPECT_TRUE(dp->Checked()) << "read-only: the box does not move";
}

TEST(KeyPreview, FormSeesCharactersFirstAndCanConsumeThem)
{
    TForm form;
    auto *a = new TEdit(&form);
    auto *b = new TEdit(&form);
    auto *memo = new TMemo(&form);
    // The element type is spelled out because an edit and a memo pointer have no common type to
    // deduce from the braces.
    for (TWinControl *c : std::initializer_list<TWinControl *>{a, b, memo})
        c->SetParent(&form);
    // Without this the form's OnKeyPress would not see keys meant for its controls.
    form.SetKeyPreview(true);
    // As a dialog does: Enter moves on, quotes are not typed into edits.
    form.OnKeyPress = TKeyPressEvent(&form, [&form](QObject *, QChar &key) {
        auto *active = form.ActiveControl();
        if (key == u'\r' && !qobject_cast<TCustomMemo *>(active)) {
            // The key comes by reference; setting it to the null character keeps it from the
            // control.
            key = QChar();
            // With both arguments 0 the message moves the focus to the next control in tab order,
            // here from a to b.
            form.Perform(WM_NEXTDLGCTL, 0, 0);
        } else if (key == u'"' && qobject_cast<TEdit *>(active)) {
            key = QChar();
        }
    });
    kxtest::ShowActive(&form);
    a->SetFocus();
    QTest::keyClicks(a->LineEdit(), "x\"y");
    EXPECT_EQ(a->Text(), "xy");
    QTest::keyClick(a->LineEdit(), Qt::Key_Return);
    EXPECT_EQ(form.ActiveControl(), b);
    memo->SetFocus();
    QTest::keyClick(memo->MemoWidget(), Qt::Key_Return);
    EXPECT_EQ(form.ActiveControl(), memo);
    // Enter in the empty memo leaves a single break, which counts as one line.
    EXPECT_EQ(memo->Lines()->Count(), 1) << "a memo that wants returns gets a new line";
}

TEST(ToolButton, FollowsAndExecutesItsAction)
{
    TForm form;
    auto *images = new TImageList(&form, 36, 34);
    for (int i = 0; i < 3; ++i)
        images->AddColor(Qt::red);
    auto *bar = new TToolBar(&form);
    bar->SetParent(&form);
    bar->SetImages(images);
    bar->SetShowCaptions(true);
    bar->SetButtonWidth(43);
    bar->SetButtonHeight(54);
    auto *b1 = new TToolButton(&form);
    auto *sep = new TToolButton(&form);
    auto *b2 = new TToolButton(&form);
    for (TToolButton *b : {b1, sep, b2})
        b->SetParent(bar);
    sep->SetStyle(tbsSeparator);
    auto *list = new TActionList(&form);
    auto *act = new TAction(&form, list);
    act->SetCaption("打印");
    // The part before the bar is the short hint, the part after it the long one.
    act->SetHint("打印|打印预览");
    act->SetImageIndex(2);
    int executed = 0;
    act->OnExecute = TNotifyEvent(&form, [&](QObject *) { ++executed; });
    b2->SetAction(act);
    EXPECT_EQ(b2->Caption(), "打印");
    EXPECT_EQ(b2->ImageIndex(), 2);
    EXPECT_EQ(TControl::GetShortHint(b2->Hint()), "打印");
    // The first button takes the bar's 43 and the separator 8, so the second button starts at 51.
    EXPECT_EQ(b2->Left(), 43 + 8) << "laid out after the separator";
    kxtest::ShowActive(&form);
    QTest::mouseClick(b2, Qt::LeftButton);
    EXPECT_EQ(executed, 1);
    // The button stays bound after SetAction: later changes of the action reach it, and a click on
    // the disabled button does not execute.
    act->SetEnabled(false);
    EXPECT_FALSE(b2->Enabled());
    QTest::mouseClick(b2, Qt::LeftButton);
    EXPECT_EQ(executed, 1);
    act->SetVisible(false);
    EXPECT_FALSE(b2->Visible());
}

TEST(ClipboardObject, AsTextRoundTrip)
{
    // Replaces whatever the clipboard held and does not put it back. The tab and the non-Latin
    // characters must come through unchanged.
    Clipboard()->SetAsText("券商代码\t60");
    EXPECT_EQ(Clipboard()->AsText(), "券商代码\t60");
    EXPECT_TRUE(Clipboard()->HasText());
}
