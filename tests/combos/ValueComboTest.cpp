// The value combo box: choice by value, value of the typed text, the values' change event,
// the list width and the read-only mode under real input.

#include "combos/kxComboBoxValueEn.h"
#include "runtime/ui/Forms.h"
#include "tests/combos/ComboTestEnv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;
using kxmod::TkxComboBoxValueW;

namespace {

// Base of the value tests. The form is not shown here; tests that send real keys or open the list
// call ShowActive themselves.
struct ValueComboFixture : ::testing::Test
{
    TForm form;
    TkxComboBoxValueW *combo = new TkxComboBoxValueW(&form);
    int changes = 0;

    void SetUp() override
    {
        combo->SetParent(&form);
        combo->SetBounds(10, 10, 120, 22);
        combo->OnChange = TNotifyEvent(combo, [this](QObject *) { ++changes; });
    }

    // Adds all items before the first value. The two lists may differ in length, which some tests
    // use to leave an item without a value line.
    void Fill(const QStringList &texts, const QStringList &values)
    {
        for (const QString &t : texts)
            combo->Items()->Add(t);
        for (const QString &v : values)
            combo->Values()->Add(v);
    }
};

TEST_F(ValueComboFixture, SetValueSelectsByValueAndReportsChangesOnce)
{
    Fill({"A", "B"}, {"01", "02"});
    struct Step
    {
        QString value;
        int index;
        int changes;
    };
    // The change counts are running totals. Choosing 02 again adds nothing, the unknown 09 clears
    // the choice and counts as a change, and 01 then makes the third.
    const Step steps[] = {{"02", 1, 1}, {"02", 1, 1}, {"09", -1, 2}, {"01", 0, 3}};
    for (const Step &s : steps) {
        combo->SetValue(s.value);
        EXPECT_EQ(combo->ItemIndex(), s.index) << s.value.toStdString();
        EXPECT_EQ(changes, s.changes) << s.value.toStdString();
    }
    EXPECT_EQ(combo->Text(), "A");
    EXPECT_EQ(combo->GetValue(), "01");
}

// An empty value line makes GetItemValue fall back to the item's text, and SetValue finds the item
// by that text. GetValue does not fall back and returns the empty line. An index past the end,
// such as 5, gives an empty string.
TEST_F(ValueComboFixture, ItemWithoutValueLineIsFoundByItsText)
{
    Fill({"X", "Y"}, {"", "02"});
    EXPECT_EQ(combo->GetItemValue(0), "X");
    EXPECT_EQ(combo->GetItemValue(1), "02");
    EXPECT_EQ(combo->GetItemValue(5), "");
    combo->SetValue("X");
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(combo->GetValue(), "");
}

// Items 0 and 1 share the value 01. With item 1 current, setting 01 keeps it and raises no change.
// From item 2 the search takes the first carrier, index 0. The counts also show that SetItemIndex
// itself raises no change.
TEST_F(ValueComboFixture, DuplicateValuesKeepTheCurrentItemThatCarriesThem)
{
    Fill({"A", "B", "C"}, {"01", "01", "02"});
    combo->SetItemIndex(1);
    combo->SetValue("01");
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(changes, 0);
    combo->SetItemIndex(2);
    combo->SetValue("01");
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(changes, 1);
}

// One combination of style, index and text with the value it must give. The list styles have no
// edit box, so text is left unused there.
struct GetValueCase
{
    TComboBoxStyle style;
    int itemIndex;
    QString text; // set after the index, in the edit styles
    QString expected;
};

class GetValueTest : public ::testing::TestWithParam<GetValueCase>
{
};

TEST_P(GetValueTest, ChoiceFollowsStyleAndText)
{
    const GetValueCase &c = GetParam();
    TForm form;
    auto *combo = new TkxComboBoxValueW(&form);
    combo->SetParent(&form);
    combo->SetStyle(c.style);
    // The doubled Same, with the values 3 and 4, shows whether the selected item or the first
    // match was taken.
    for (const char *t : {"ABC", "abd", "Same", "Same"})
        combo->Items()->Add(t);
    for (const char *v : {"1", "2", "3", "4"})
        combo->Values()->Add(v);
    combo->SetItemIndex(c.itemIndex);
    // The text is set last, so that it can disagree with the selected item. With index 1 and the
    // text same, the selected abd does not fit and the first Same gives 3.
    if (combo->HasEditBox())
        combo->SetText(c.text);
    EXPECT_EQ(combo->GetValue(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Styles, GetValueTest,
                         ::testing::Values(
                             // A typed text in another letter case names the item.
                             GetValueCase{csDropDown, -1, "abc", "1"},
                             // The selected item wins when its text is the text exactly ...
                             GetValueCase{csDropDown, 3, "Same", "4"},
                             // ... else the first item with the text in any case.
                             GetValueCase{csDropDown, 1, "same", "3"},
                             // An empty text has no value whatever the index is.
                             GetValueCase{csDropDown, 0, "", ""},
                             GetValueCase{csSimple, -1, "ABD", "2"},
                             GetValueCase{csDropDown, -1, "zzz", ""},
                             // The list styles go by the index only.
                             GetValueCase{csDropDownList, 2, "", "3"},
                             GetValueCase{csDropDownList, -1, "", ""},
                             GetValueCase{csOwnerDrawFixed, 0, "", "1"}));

// Item B has no line at all in the values, which is different from an empty line: reading its
// value throws instead of giving an empty string.
TEST_F(ValueComboFixture, ValueOfAnItemWithoutValueLineIsAnError)
{
    Fill({"A", "B"}, {"01"});
    combo->SetItemIndex(1);
    EXPECT_THROW(combo->GetValue(), EStringListError);
}

// The typed b names item B in another letter case, but B has no value line at first. Adding that
// line makes the control match the text again, which selects index 1 and raises one change.
TEST_F(ValueComboFixture, NewValuesSelectTheItemOfTheTypedText)
{
    Fill({"A", "B"}, {"01"});
    combo->SetText("b");
    combo->Values()->Add("02");
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(combo->GetValue(), "02");
    EXPECT_EQ(changes, 1);
}

TEST_F(ValueComboFixture, ClearEmptiesItemsValuesAndText)
{
    Fill({"A", "B"}, {"01", "02"});
    combo->SetValue("02");
    combo->Clear();
    EXPECT_EQ(combo->Items()->Count(), 0);
    EXPECT_EQ(combo->Values()->Count(), 0);
    EXPECT_EQ(combo->Text(), "");
    EXPECT_EQ(combo->ItemIndex(), -1);
}

TEST_F(ValueComboFixture, SetValuesCopiesTheLines)
{
    TStringList lines;
    lines.Add("01");
    lines.Add("02");
    // The source list is emptied right after the call, so the two lines can still be there only if
    // they were copied.
    combo->SetValues(lines);
    lines.Clear();
    EXPECT_EQ(combo->Values()->Count(), 2);
    EXPECT_EQ(combo->Values()->Get(1), "02");
}

TEST_F(ValueComboFixture, AutoWidthListIsAsWideAsTheWidestItemButNeverNarrower)
{
    // The form must be on screen, because the test opens the list for real and reads its width.
    kxtest::ShowActive(&form);
    combo->SetDropDownAutoWidth(true);
    Fill({"a", "b"}, {"1", "2"});
    combo->SetDroppedDown(true);
    EXPECT_EQ(combo->DroppedWidth(), combo->Width());
    combo->SetDroppedDown(false);

    // Sixty wide letters exceed the control's 120 pixels. On the next opening the width must
    // follow the new item: its text width plus 10.
    const QString wide = QString(60, u'W');
    combo->Items()->Add(wide);
    combo->Values()->Add("3");
    combo->SetDroppedDown(true);
    EXPECT_EQ(combo->DroppedWidth(), combo->TextWidth(wide) + 10);
    EXPECT_GT(combo->DroppedWidth(), combo->Width());
    combo->SetDroppedDown(false);
}

// --- read-only ------------------------------------------------------------------------------

struct ReadOnlyInput
{
    const char *name;
    std::function<void(TkxComboBoxValueW *)> send;
};

// Sends the key to the widget that handles input in the current style: the edit box if there is
// one, otherwise the combo widget.
void Key(TkxComboBoxValueW *c, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *target = c->EditWidget() ? static_cast<QWidget *>(c->EditWidget())
                                      : static_cast<QWidget *>(c->ComboWidget());
    QTest::keyClick(target, key, mods);
}

// Actions that a read-only combo box has to swallow. The table is built on the first call and
// lives until the program ends, so the returned reference stays valid.
const std::vector<ReadOnlyInput> &DroppedInputs()
{
    static const std::vector<ReadOnlyInput> inputs = {
        {"typed a", [](auto *c) { Key(c, Qt::Key_A); }},
        {"typed Chinese",
         [](auto *c) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                             QStringLiteral("中"));
             QApplication::sendEvent(c->EditWidget(), &press);
         }},
        {"Backspace", [](auto *c) { Key(c, Qt::Key_Backspace); }},
        {"Delete", [](auto *c) { Key(c, Qt::Key_Delete); }},
        {"Up", [](auto *c) { Key(c, Qt::Key_Up); }},
        {"Down", [](auto *c) { Key(c, Qt::Key_Down); }},
        {"Page Up", [](auto *c) { Key(c, Qt::Key_PageUp); }},
        {"Page Down", [](auto *c) { Key(c, Qt::Key_PageDown); }},
        {"F4", [](auto *c) { Key(c, Qt::Key_F4); }},
        {"Alt+Down", [](auto *c) { Key(c, Qt::Key_Down, Qt::AltModifier); }},
        {"Ctrl+V", [](auto *c) { Key(c, Qt::Key_V, Qt::ControlModifier); }},
        {"Ctrl+X", [](auto *c) { Key(c, Qt::Key_X, Qt::ControlModifier); }},
        {"click on the button",
         [](auto *c) {
             // Five pixels from the right edge at half height is a point on the drop-down button.
             QTest::mouseClick(c->ComboWidget(), Qt::LeftButton, {},
                               QPoint(c->Width() - 5, c->Height() / 2));
         }},
        {"double click",
         [](auto *c) {
             QTest::mouseDClick(c->ComboWidget(), Qt::LeftButton, {},
                                QPoint(c->Width() - 5, c->Height() / 2));
         }},
    };
    return inputs;
}

TEST_F(ValueComboFixture, ReadOnlyDropsInputThatWouldChangeOrOpenIt)
{
    Fill({"A", "B", "C"}, {"01", "02", "03"});
    kxtest::ShowActive(&form);
    // Gives Ctrl+V something to insert; with an empty clipboard that step would pass without
    // proving anything.
    QApplication::clipboard()->setText("pasted");
    for (TComboBoxStyle style : {csDropDown, csDropDownList}) {
        combo->SetStyle(style);
        combo->SetReadOnly(true);
        // Read-only blocks the user, not the program: the choice of 02 must still work here and is
        // the state that each input is checked against.
        combo->SetValue("02");
        combo->SetFocus();
        // Reset after the setup, because SetValue may have raised a change of its own.
        changes = 0;
        int keyPresses = 0;
        // The handler refers to the counter of this round, so it is set anew in each round before
        // keys are sent.
        combo->OnKeyPress = TKeyPressEvent(combo, [&](QObject *, QChar &) { ++keyPresses; });
        for (const ReadOnlyInput &in : DroppedInputs()) {
            // The typed Chinese entry uses the edit box directly and would meet a null pointer in
            // the list style.
            if (!combo->EditWidget() && QString(in.name).startsWith("typed"))
                continue;
            // Puts the caret behind the B before each input, so that Backspace would have a
            // character to remove.
            if (combo->EditWidget())
                combo->EditWidget()->setCursorPosition(1);
            in.send(combo);
            SCOPED_TRACE(std::string(in.name) + (style == csDropDown ? " (drop-down)" : " (list)"));
            EXPECT_EQ(combo->Text(), "B");
            EXPECT_EQ(combo->ItemIndex(), 1);
            EXPECT_FALSE(combo->DroppedDown());
            EXPECT_EQ(changes, 0);
            EXPECT_EQ(keyPresses, 0);
        }
    }
}

TEST_F(ValueComboFixture, ReadOnlyStillCopiesAndMovesTheCaret)
{
    Fill({"Alpha"}, {"01"});
    kxtest::ShowActive(&form);
    combo->SetValue("01");
    combo->SetReadOnly(true);
    combo->SetFocus();
    QLineEdit *edit = combo->EditWidget();
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_Home);
    EXPECT_EQ(edit->cursorPosition(), 0);
    // From the start of the text, two steps with Shift select Al.
    QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
    // Emptied first, so that the text read afterwards can come only from Ctrl+C and not from an
    // earlier test.
    QApplication::clipboard()->clear();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Al");
    EXPECT_EQ(combo->Text(), "Alpha");

    // Keys that change nothing in a read-only edit box still reach the key handlers.
    QList<Word> keysDown;
    combo->OnKeyDown =
        TKeyEvent(combo, [&](QObject *, Word &key, TShiftState) { keysDown << key; });
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_F2);
    // Down would move the choice, so it is swallowed before OnKeyDown and is missing from the
    // expected keys.
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(keysDown, (QList<Word>{VK_DELETE, VK_F2}));
    EXPECT_EQ(combo->Text(), "Alpha");

    // Back to normal: typing and the list work again.
    combo->SetReadOnly(false);
    // Position 5 is the end of Alpha, so the typed x is appended.
    edit->setCursorPosition(5);
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(combo->Text(), "Alphax");
}

} // namespace
