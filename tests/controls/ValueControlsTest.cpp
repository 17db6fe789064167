// The value combo, the keyed combo and the checked edit box.

#include "hostlib/Kxcombo.h"
#include "hostlib/Kxctrls.h"
#include "runtime/ui/Forms.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxlib;

namespace {

// One write and the state it must leave. An index of -1 always goes with an empty value: nothing
// is selected.
struct ValueCase
{
    const char *name;
    QString write;
    int index;     // ItemIndex afterwards
    QString value; // GetValue afterwards
};

class ComboBoxValueTest : public ::testing::TestWithParam<ValueCase>
{
};

} // namespace

TEST_P(ComboBoxValueTest, WritingAValueSelectsItsItem)
{
    const ValueCase &c = GetParam();
    TkxComboBoxValue combo;
    // An entry whose value is empty, so that writing "" selects item 0 instead of clearing the
    // selection. The order of these four calls fixes the indexes the cases expect, as "4" at 3.
    combo.AddItemValue("", "");
    combo.AddItemValue("上交所会员", "1");
    combo.AddItemValue("深交所会员", "2");
    combo.AddItemValue("非会员", "4");
    // No case expects index 2, so a write that did nothing would be noticed. The handler is set
    // afterwards, which keeps this call out of the count.
    combo.SetItemIndex(2); // a previous choice, replaced by every write
    int changes = 0;
    combo.OnChange = kxrt::TNotifyEvent(&combo, [&](kxrt::TObject *) { ++changes; });

    combo.SetValue(c.write);
    EXPECT_EQ(combo.ItemIndex(), c.index);
    EXPECT_EQ(combo.GetValue(), c.value);
    // The Qt property is a second way to the value and must agree with the getter.
    EXPECT_EQ(combo.property("Value").toString(), c.value);
    EXPECT_EQ(changes, 0) << "a write from code is no choice of the user";
}

// Values are compared exactly: " 1" does not find "1", and an unknown "3" reads back as "" and not
// as the text written.
INSTANTIATE_TEST_SUITE_P(Values, ComboBoxValueTest,
                         ::testing::Values(ValueCase{"known", "4", 3, "4"},
                                           ValueCase{"first", "1", 1, "1"},
                                           ValueCase{"blank_entry", "", 0, ""},
                                           ValueCase{"unknown", "3", -1, ""},
                                           ValueCase{"not_trimmed", " 1", -1, ""}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(ComboBoxValue, ValueFollowsTheSelectedItemAndItsListPosition)
{
    TkxComboBoxValue combo;
    EXPECT_EQ(combo.GetValue(), "") << "empty combo";
    combo.Items()->Add("券商代码");
    combo.Items()->Add("券商名称");
    combo.Values()->Add("1");
    combo.SetItemIndex(1);
    // Items and Values are separate lists paired by position. Item 1 has no partner yet, and
    // reading it gives "" instead of running past the end of Values.
    EXPECT_EQ(combo.GetValue(), "") << "an item without a value";
    combo.Values()->Add("2");
    EXPECT_EQ(combo.GetValue(), "2");

    // An entry put in front of both lists keeps the pairs together.
    combo.Items()->Insert(0, "");
    // The insert into Items moves the selection from 1 to 2, where Values, still two long, has
    // nothing. This second insert moves "2" to position 2 and restores the pair.
    combo.Values()->Insert(0, "");
    EXPECT_EQ(combo.ItemIndex(), 2);
    EXPECT_EQ(combo.GetValue(), "2");

    // The user's choice by keyboard reads back as the value of the item.
    combo.SetStyle(kxrt::csDropDownList);
    // Starts on the blank entry, so that one Down reaches item 1 with the value "1".
    combo.SetItemIndex(0);
    combo.show();
    QTest::keyPress(combo.ComboWidget(), Qt::Key_Down);
    EXPECT_EQ(combo.GetValue(), "1");

    combo.Clear();
    EXPECT_EQ(combo.Items()->Count(), 0);
    // Values must go with the items; leftovers would pair up with whatever items are added next.
    EXPECT_EQ(combo.Values()->Count(), 0);
    EXPECT_EQ(combo.GetValue(), "");
}

TEST(KeyedComboBox, SelectsByKeyAndTellsItsFollowers)
{
    TkxCustomComboBox combo;
    combo.AddEntry("A1", "甲");
    combo.AddEntry("B2", "乙");
    // Put in front of the others, it moves A1 to index 1 and B2 to index 2 and shows whether the
    // keys move along.
    combo.Items()->Insert(0, "无键"); // an item without a key, added through the items
    int changes = 0;
    combo.OnChange = kxrt::TNotifyEvent(&combo, [&](kxrt::TObject *) { ++changes; });

    EXPECT_EQ(combo.GetSelectedKey(), "") << "nothing chosen";
    combo.SetSelectedKey("B2");
    EXPECT_EQ(combo.ItemIndex(), 2) << "keys travel with their items";
    EXPECT_EQ(combo.Text(), "乙");
    // Unlike a write to TkxComboBoxValue, a change of key from code does fire OnChange.
    EXPECT_EQ(changes, 1);
    combo.SetSelectedKey("B2");
    EXPECT_EQ(changes, 1) << "no change, no event";
    combo.SetItemIndex(0);
    EXPECT_EQ(combo.GetSelectedKey(), "") << "an item without a key counts as no choice";
    // An unknown key clears the selection; it does not leave the earlier item 0 chosen.
    combo.SetSelectedKey("nope");
    EXPECT_EQ(combo.ItemIndex(), -1);
    combo.SetSelectedKey("A1");
    // Item 0 has no key, yet an empty key must not select it. In TkxComboBoxValue an empty value
    // does select the blank entry.
    combo.SetSelectedKey("");
    EXPECT_EQ(combo.ItemIndex(), -1) << "an empty key chooses nothing";
}

namespace {

// One content with the rules it is checked against. There is no field for a lower bound because
// the cases expect it at minus max: with max 100, "-100" passes if minAllow is set and fails if
// not. prec counts decimals, and a maxLength of 0 sets no limit, as the one-character text " "
// shows.
struct EditCase
{
    const char *name;
    THEditKind kind;
    QString text;
    bool allowEmpty;
    double max;
    bool maxAllow;
    bool minAllow;
    int prec;
    int maxLength;
    bool ok;
};

class KxEditValidateTest : public ::testing::TestWithParam<EditCase>
{
};

} // namespace

TEST_P(KxEditValidateTest, ChecksWhatItHolds)
{
    const EditCase &c = GetParam();
    TKxEdit edit;
    edit.SetCaption("金额");
    edit.SetKind(c.kind);
    edit.SetAllowEmpty(c.allowEmpty);
    edit.SetMax(c.max);
    edit.SetMaxAllow(c.maxAllow);
    edit.SetMinAllow(c.minAllow);
    edit.SetNumericPrec(c.prec);
    edit.SetMaxLength(c.maxLength);
    edit.LineEdit()->setValidator(nullptr); // what a paste or a program could put there
    // A QLineEdit cuts text to its own maximum length. With a limit of 3, "一二三四" would arrive as
    // three characters and pass, so the limit is lifted to let Validate see the whole text.
    edit.LineEdit()->setMaxLength(32767);
    edit.LineEdit()->setText(c.text);
    QString error;
    EXPECT_EQ(edit.Validate(error), c.ok) << error.toStdString();
    // The message is filled exactly when the check fails.
    EXPECT_EQ(error.isEmpty(), c.ok);
    if (!c.ok) {
        EXPECT_TRUE(error.contains("金额")) << "the message names the field";
    }
}

// The limit cases lie right at the edge: 100 against a max of 100, then 100.01. "1.255" has three
// decimals where two are allowed, and heInteger refuses "4.5" although prec is 2. "1,000.5" is
// read as 1000.5, so separators in the text are no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxEditValidateTest,
    ::testing::Values(
        EditCase{"empty_allowed", heString, "", true, 10, true, true, 0, 0, true},
        EditCase{"empty_refused", heString, "", false, 10, true, true, 0, 0, false},
        EditCase{"blank_is_content", heString, " ", false, 10, true, true, 0, 0, true},
        EditCase{"text_at_length", heString, "一二三", true, 0, true, true, 0, 3, true},
        EditCase{"text_too_long", heString, "一二三四", true, 0, true, true, 0, 3, false},
        EditCase{"integer", heInteger, "-42", true, 100, true, true, 0, 0, true},
        EditCase{"integer_decimals", heInteger, "4.5", true, 100, true, true, 2, 0, false},
        EditCase{"not_a_number", heFloat, "1e", true, 100, true, true, 2, 0, false},
        EditCase{"decimals_within", heFloat, "1.25", true, 100, true, true, 2, 0, true},
        EditCase{"decimals_beyond", heFloat, "1.255", true, 100, true, true, 2, 0, false},
        EditCase{"max_inclusive", heFloat, "100", true, 100, true, true, 2, 0, true},
        EditCase{"max_exclusive", heFloat, "100", true, 100, false, true, 2, 0, false},
        EditCase{"above_max", heFloat, "100.01", true, 100, true, true, 2, 0, false},
        EditCase{"min_inclusive", heFloat, "-100", true, 100, true, true, 2, 0, true},
        EditCase{"min_exclusive", heFloat, "-100", true, 100, true, false, 2, 0, false},
        EditCase{"separators", heFloat, "1,000.5", true, 1e6, true, true, 2, 0, true}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(KxEdit, NumbersShowSeparatorsOnlyOutsideTheField)
{
    kxrt::TForm window;
    // A second field in the same window gives the focus somewhere to go.
    kxrt::TEdit other(&window);
    TKxEdit edit(&window);
    other.SetParent(&window);
    edit.SetParent(&window);
    other.SetTop(30);
    edit.SetKind(heFloat);
    edit.SetNumericPrec(2);
    window.show();
    // Widgets get focus events only in an active window, and the formatting tested here depends on
    // them.
    QApplication::setActiveWindow(&window);
    edit.LineEdit()->setFocus();
    // The keys arrive one by one: "a" is dropped and the rest goes on, then "7" is dropped because
    // two decimals are already there.
    QTest::keyClicks(edit.LineEdit(), "12a34.567");
    EXPECT_EQ(edit.Text(), "1234.56") << "letters and a third decimal are refused";

    edit.SetCommaUsed(true);
    int changes = 0;
    edit.OnChange = kxrt::TNotifyEvent(&edit, [&](kxrt::TObject *) { ++changes; });
    other.LineEdit()->setFocus();
    // Lets work queued by the change of focus run before the text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.LineEdit()->text(), "1,234.56");
    EXPECT_EQ(edit.Text(), "1234.56") << "the program reads the number";
    EXPECT_DOUBLE_EQ(edit.Value(), 1234.56);
    EXPECT_EQ(changes, 0) << "formatting is no change of the content";
    edit.LineEdit()->setFocus();
    QCoreApplication::processEvents();
    // Back in the field the separators are gone, so the user edits the plain number.
    EXPECT_EQ(edit.LineEdit()->text(), "1234.56");
}
