// The combo box: hooks on the edit box, the list and the combo window; items that keep the
// typed text; read-only mode; list width.

#include "runtime/ui/ComboBox.h"
#include "runtime/ui/Forms.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

// A combo that swallows 'x' in its edit box, counts pastes and cuts, inserts typed digits
// itself (as a searching combo does) and remembers the keys it saw.
class TProbeCombo : public TCustomComboBox
{
public:
    using TCustomComboBox::TCustomComboBox;
    int pastes = 0, cuts = 0, dropDowns = 0;
    // The text at the moment the hook ran, which shows whether the hook comes before or after the
    // insertion.
    QString textAtPaste;
    QList<Word> keysDown;
    // Holds only the digits that KeyPress inserted itself, in order of arrival.
    QString typed;

protected:
    bool EditWndProc(QEvent *e) override
    {
        // Returning true ends the event here, so X reaches neither KeyDown nor the text. Ctrl+X is
        // let through because it has to arrive as a cut.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_X &&
            !(static_cast<QKeyEvent *>(e)->modifiers() & Qt::ControlModifier))
            return true;
        return TCustomComboBox::EditWndProc(e);
    }
    void KeyDown(Word &key, TShiftState shift) override
    {
        // Recorded before the base call, which receives the key by reference and could change it.
        keysDown << key;
        TCustomComboBox::KeyDown(key, shift);
    }
    void KeyPress(QChar &key) override
    {
        // The base goes first, so the digit test sees whatever character it leaves in key.
        TCustomComboBox::KeyPress(key);
        if (key.isDigit()) {
            typed += key;
            // The digit goes at the end of the text wherever the caret was, then the caret
            // follows: "ab" and '1' give "ab1" with the caret at 3. Without the null key below,
            // the edit box would insert the digit a second time.
            SetText(Text() + key);
            SetSelStart(int(Text().size()));
            key = QChar(); // inserted here, not by the edit box
        }
    }
    void Paste() override
    {
        // Only records; the edit box has already changed its text when this runs.
        ++pastes;
        textAtPaste = Text();
    }
    void Cut() override { ++cuts; }
    void DropDown() override
    {
        ++dropDowns;
        TCustomComboBox::DropDown();
    }
};

struct ComboFixture : ::testing::Test
{
    // Declared before the combo, whose initializer takes its address.
    TForm form;
    TProbeCombo *combo = new TProbeCombo(&form);
    int changes = 0;

    void SetUp() override
    {
        combo->SetParent(&form);
        combo->SetBounds(10, 10, 120, 22);
        combo->Items()->Add("alpha");
        combo->Items()->Add("beta");
        combo->OnChange = TNotifyEvent(&form, [this](QObject *) { ++changes; });
        // The form has to be the active window before SetFocus, or the combo would not really get
        // the focus.
        kxtest::ShowActive(&form);
        combo->SetFocus();
    }
    QLineEdit *edit() const { return combo->EditWidget(); }
};

} // namespace

TEST_F(ComboFixture, EditHooksSwallowSeeKeysAndPaste)
{
    ASSERT_NE(edit(), nullptr);
    QTest::keyClicks(edit(), "axb");
    EXPECT_EQ(combo->Text(), "ab") << "x was swallowed by the window procedure";
    QTest::keyClicks(edit(), "12");
    EXPECT_EQ(combo->Text(), "ab12") << "digits inserted by KeyPress itself";
    EXPECT_EQ(combo->typed, "12");
    EXPECT_TRUE(combo->keysDown.contains(Word('A')));
    EXPECT_FALSE(combo->keysDown.contains(Word('X')));
    // Only a lower bound: 'a' and 'b' are inserted by the edit box and account for two, whatever
    // the digits set through SetText add.
    EXPECT_GE(changes, 2) << "typing raises OnChange";

    QGuiApplication::clipboard()->setText("Z'");
    // With everything selected the paste replaces "ab12"; otherwise the result would be "ab12Z'".
    combo->SelectAll();
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(combo->pastes, 1);
    EXPECT_EQ(combo->textAtPaste, "Z'") << "the hook runs after the paste was done";
    combo->SelectAll();
    QTest::keyClick(edit(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(combo->cuts, 1);
    EXPECT_EQ(combo->Text(), "");
}

TEST_F(ComboFixture, InputMethodCommitsArriveAsTypedCharacters)
{
    // An input method delivers its text in one event without key presses. KeyPress takes '1' and
    // '2' and nulls them, leaving the other two characters for the edit box, so no digit appears
    // twice.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("12券商"));
    QCoreApplication::sendEvent(edit(), &commit);
    EXPECT_EQ(combo->typed, "12") << "each committed character went through KeyPress";
    EXPECT_EQ(combo->Text(), QStringLiteral("12券商")) << "the rest was committed as usual";
}

TEST_F(ComboFixture, ItemsKeepTypedTextAndSelection)
{
    // This text matches no item, so it can survive only as free text in the edit box.
    combo->SetText("typed");
    combo->Items()->Clear();
    EXPECT_EQ(combo->Text(), "typed") << "clearing the items leaves the text";
    EXPECT_EQ(combo->ItemIndex(), -1);
    combo->Items()->Add("one");
    EXPECT_EQ(combo->ItemIndex(), -1) << "the first item is not chosen by itself";
    EXPECT_EQ(combo->Text(), "typed");
    combo->Items()->Add("two");
    // Index 1 is "two". Inserting "zero" in front moves it to 2, and deleting item 2 then removes
    // the chosen item itself, which leaves -1.
    combo->SetItemIndex(1);
    combo->Items()->Insert(0, "zero");
    EXPECT_EQ(combo->ItemIndex(), 2) << "the chosen item stays chosen";
    combo->Items()->Delete(2);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(changes, 0) << "changes made by code raise no OnChange";
}

TEST_F(ComboFixture, ReadOnlyDropsInputButCopies)
{
    combo->SetItemIndex(0);
    combo->SetReadOnly(true);
    // Read by name through Qt's property system, so the property must be declared under exactly
    // this name.
    QVariant readOnly = combo->property("ReadOnly");
    EXPECT_TRUE(readOnly.toBool());
    // Tries each input in turn: typed letters, Down, which could move on to "beta", then F4,
    // Alt+Down and a click, which could open the list.
    QTest::keyClicks(edit(), "zz");
    QTest::keyClick(edit(), Qt::Key_Down);
    QTest::keyClick(edit(), Qt::Key_F4);
    QTest::keyClick(edit(), Qt::Key_Down, Qt::AltModifier);
    QTest::mouseClick(combo->ComboWidget(), Qt::LeftButton);
    EXPECT_EQ(combo->Text(), "alpha");
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(combo->dropDowns, 0);
    // Emptied first, so "alpha" can only come from the copy below and not from an earlier test.
    QGuiApplication::clipboard()->clear();
    combo->SelectAll();
    QTest::keyClick(edit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha");
}

TEST_F(ComboFixture, DropDownHookAndListWidth)
{
    // The width is set while the list is closed and has to hold when it opens, well beyond the
    // combo's own 120.
    combo->Perform(CB_SETDROPPEDWIDTH, 300, 0);
    EXPECT_EQ(combo->DroppedWidth(), 300);
    // Opening the list from code runs the DropDown hook too, exactly once.
    combo->SetDroppedDown(true);
    EXPECT_EQ(combo->dropDowns, 1);
    ASSERT_TRUE(combo->DroppedDown());
    EXPECT_GE(combo->ListWidget()->window()->width(), 300);
    // Typing while the list is open goes on in the edit box.
    QTest::keyClick(combo->ListWidget(), Qt::Key_7);
    // The key went to the list, yet KeyPress appended it to the combo's text.
    EXPECT_TRUE(combo->Text().endsWith("7"));
    combo->SetDroppedDown(false);
    EXPECT_FALSE(combo->DroppedDown());
}

TEST(ComboStyles, ListStyleKeysReachKeyDownThroughTheComboWindow)
{
    TForm form;
    auto *combo = new TProbeCombo(&form);
    combo->SetParent(&form);
    combo->SetStyle(csDropDownList);
    combo->Items()->Add("a");
    combo->Items()->Add("b");
    // This style has no edit box, so the key below is sent to the combo widget and must reach
    // KeyDown from there.
    EXPECT_EQ(combo->EditWidget(), nullptr);
    kxtest::ShowActive(&form);
    combo->SetFocus();
    QTest::keyClick(combo->ComboWidget(), Qt::Key_Down);
    EXPECT_TRUE(combo->keysDown.contains(VK_DOWN));
    combo->SetText("b");
    EXPECT_EQ(combo->ItemIndex(), 1) << "the list styles choose by text";
}
