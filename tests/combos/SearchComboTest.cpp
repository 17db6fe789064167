// The searching value combo box under real input: typing, deletion and caret positions,
// surrogate pairs and input-method commits, paste and cut, Enter on the open list, look-up
// by value through the query or the local records, the item limit and other styles.

#include "combos/kxComboBoxValueEn.h"
#include "runtime/ui/Forms.h"
#include "tests/combos/ComboTestEnv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kxrt;
using kxmod::TkxComboBoxValueEn;
using kxtest::Row;

namespace {

const std::vector<Row> kMaster = {
    {"01", "Alpha"}, {"02", "Beta 01"}, {"10", "Gamma"}, {"11", "Delta"}};

// Base of the search tests: a shown form with a focused combo box over code and name, and no data
// source yet. A test picks one with UseQuery or UseLocal. The counters and the query log gather
// what the control raises, and tests reset them when they want to judge a single step.
struct SearchFixture : ::testing::Test
{
    TForm form;
    TkxComboBoxValueEn *combo = new TkxComboBoxValueEn(&form);
    std::vector<Row> master = kMaster;
    std::vector<std::pair<QString, int>> queries;
    int changes = 0;
    int keyPresses = 0;

    void SetUp() override
    {
        // Drops texts left by earlier tests, so that the check in TearDown speaks of this test
        // alone.
        kxtest::TakeMessages();
        form.SetBounds(0, 0, 320, 200);
        combo->SetParent(&form);
        combo->SetBounds(10, 10, 200, 22);
        combo->SetKeyField("code");
        combo->SetDisplayFields({"code", "name"});
        combo->OnChange = TNotifyEvent(combo, [this](QObject *) { ++changes; });
        combo->OnKeyPress = TKeyPressEvent(combo, [this](QObject *, QChar &) { ++keyPresses; });
        // The window has to be shown and active before the combo box can take the keyboard focus.
        kxtest::ShowActive(&form);
        combo->SetFocus();
    }

    // A message that the test did not take itself counts as a failure here, so a test that expects
    // one must call TakeMessages before it ends.
    void TearDown() override { EXPECT_EQ(kxtest::TakeMessages(), QStringList()); }

    // Kind 0: code or name contains the text in any letter case; kind 1: the code is the text.
    void UseQuery()
    {
        // The handler reads master at the time of the call, so rows added after UseQuery are found
        // too. The call is logged before the rows are filtered, so queries also shows the searches
        // that found nothing.
        combo->OnQuery = kxmod::TkxQueryEvent(combo, [this](const QString &text, int kind) {
            queries.emplace_back(text, kind);
            std::vector<Row> rows;
            for (const Row &r : master)
                if (kind == 1 ? r.first == text
                              : r.first.contains(text, Qt::CaseInsensitive) ||
                                    r.second.contains(text, Qt::CaseInsensitive))
                    rows.push_back(r);
            return kxtest::MakeRecords(rows);
        });
    }

    // Makes a recordset from master as it is now. Unlike with UseQuery, a row pushed into master
    // later is not seen, so tests change master first or set a new recordset.
    void UseLocal()
    {
        combo->SetConnecttDBQuery(false);
        combo->SetLocalRecordset(kxtest::MakeRecords(master));
    }

    QLineEdit *edit() const { return combo->EditWidget(); }
    QStringList items() const { return combo->Items()->ToStringList(); }
    QStringList values() const { return combo->Values()->ToStringList(); }
    // Gives the texts of the kind 0 calls in their order and leaves out the look-ups by value,
    // which come with kind 1.
    std::vector<QString> searches() const
    {
        std::vector<QString> s;
        for (const auto &[text, kind] : queries)
            if (kind == 0)
                s.push_back(text);
        return s;
    }
};

TEST_F(SearchFixture, TypingQueriesAndHighlightsTheFirstMatch)
{
    UseQuery();
    // The first key finds 01, 02 and 10. The second narrows this to the code 01 and to 02, whose
    // name contains 01. The first match is highlighted, yet the text stays as typed and the caret
    // stays behind it.
    QTest::keyClicks(edit(), "01");
    EXPECT_EQ(searches(), (std::vector<QString>{"0", "01"}));
    EXPECT_EQ(items(), (QStringList{"01 Alpha", "02 Beta 01"}));
    EXPECT_EQ(values(), (QStringList{"01", "02"}));
    EXPECT_TRUE(combo->DroppedDown());
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(combo->Text(), "01");
    EXPECT_EQ(edit()->cursorPosition(), 2);
    // One search per character and nothing more: an inserted character raises no change,
    // and so no look-up of the highlighted item's value either.
    EXPECT_EQ(queries, (std::vector<std::pair<QString, int>>{{"0", 0}, {"01", 0}}));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(keyPresses, 0); // the control types them itself

    // Backspace changes the text as the user sees it: one change, one search.
    queries.clear();
    QTest::keyClick(edit(), Qt::Key_Backspace);
    EXPECT_EQ(combo->Text(), "0");
    EXPECT_EQ(queries, (std::vector<std::pair<QString, int>>{{"0", 0}}));
    EXPECT_EQ(changes, 1);
}

// With a limit of 2 the third character of 011 is dropped and no search follows, so the log ends
// with 01. The x at position 1 shows that the limit also holds in the middle of a full text, where
// nothing may be pushed out at the end.
TEST_F(SearchFixture, TypingPastMaxLengthIsRefusedWithoutASearch)
{
    UseQuery();
    combo->SetMaxLength(2);
    QTest::keyClicks(edit(), "011");
    EXPECT_EQ(combo->Text(), "01");
    EXPECT_EQ(searches(), (std::vector<QString>{"0", "01"}));
    edit()->setCursorPosition(1);
    QTest::keyClick(edit(), 'x');
    EXPECT_EQ(combo->Text(), "01");
    EXPECT_EQ(keyPresses, 0);
}

// One edit with its start and its result. Positions count UTF-16 units, so a surrogate pair takes
// two. With selLength 0, selStart is the caret position; caret is where it must stand after the
// edit.
struct CaretCase
{
    const char *name;
    QString text;
    int selStart;
    int selLength;
    std::function<void(QLineEdit *)> input;
    QString expected;
    int caret;
};

// Sends the whole string as the text of a single key press, which allows characters outside
// Latin-1, a full surrogate pair or half of one.
void Type(QLineEdit *e, const QString &s)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, s);
    QApplication::sendEvent(e, &press);
}

class CaretTest : public SearchFixture, public ::testing::WithParamInterface<CaretCase>
{
};

TEST_P(CaretTest, EditsAtTheCaretAndLeavesItWhereTheEditEnded)
{
    const CaretCase &c = GetParam();
    UseLocal();
    combo->SetText(c.text);
    edit()->setSelection(c.selStart, c.selLength);
    // A selection leaves the caret at its own end. Without one the caret is placed explicitly, so
    // that the case does not depend on what an empty selection does to it.
    if (c.selLength == 0)
        edit()->setCursorPosition(c.selStart);
    c.input(edit());
    EXPECT_EQ(combo->Text(), c.expected);
    EXPECT_EQ(edit()->cursorPosition(), c.caret);
    EXPECT_EQ(keyPresses, 0);
}

// One character outside the basic plane, held as two QChars. In A, smile, B the caret position 3
// is therefore just behind the smile; Backspace there must take both halves and leave the caret at
// 1.
const QString kSmile = QString::fromUcs4(U"\U0001F600");

INSTANTIATE_TEST_SUITE_P(
    Edits, CaretTest,
    ::testing::Values(
        CaretCase{"TypeInTheMiddle", "abcd", 2, 0, [](auto *e) { QTest::keyClick(e, 'x'); },
                  "abxcd", 3},
        CaretCase{"TypeOverSelection", "abcd", 1, 2, [](auto *e) { QTest::keyClick(e, 'x'); },
                  "axd", 2},
        CaretCase{"BackspaceInTheMiddle", "abcd", 3, 0,
                  [](auto *e) { QTest::keyClick(e, Qt::Key_Backspace); }, "abd", 2},
        CaretCase{"BackspaceAfterChinese", QStringLiteral("A中B"), 2, 0,
                  [](auto *e) { QTest::keyClick(e, Qt::Key_Backspace); }, "AB", 1},
        CaretCase{"BackspaceAtTheStart", "abc", 0, 0,
                  [](auto *e) { QTest::keyClick(e, Qt::Key_Backspace); }, "abc", 0},
        CaretCase{"BackspaceOverSelection", "abcd", 1, 2,
                  [](auto *e) { QTest::keyClick(e, Qt::Key_Backspace); }, "ad", 1},
        CaretCase{"BackspaceAfterSurrogatePair", "A" + kSmile + "B", 3, 0,
                  [](auto *e) { QTest::keyClick(e, Qt::Key_Backspace); }, "AB", 1},
        CaretCase{"SurrogatePairInOneEvent", "AB", 1, 0, [](auto *e) { Type(e, kSmile); },
                  "A" + kSmile + "B", 3},
        CaretCase{"SurrogatePairInTwoEvents", "AB", 1, 0,
                  [](auto *e) {
                      // The halves arrive as two key presses. The first leaves a lone high
                      // surrogate in the text, and the second must land directly behind it to
                      // complete the pair, with the caret at 1 + 2 = 3.
                      Type(e, kSmile.left(1));
                      Type(e, kSmile.mid(1));
                  },
                  "A" + kSmile + "B", 3},
        CaretCase{"ChineseTyped", "ab", 1, 0, [](auto *e) { Type(e, QStringLiteral("中")); },
                  QStringLiteral("a中b"), 2},
        CaretCase{"InputMethodCommit", "ab", 1, 0,
                  [](auto *e) {
                      // An input method delivers its text without a key press, here two characters
                      // at once, so the caret moves from 1 to 3.
                      QInputMethodEvent ime;
                      ime.setCommitString(QStringLiteral("中文"));
                      QApplication::sendEvent(e, &ime);
                  },
                  QStringLiteral("a中文b"), 3},
        CaretCase{"DoubleQuoteAddsNothing", "ab", 1, 0, [](auto *e) { Type(e, "\""); }, "ab", 1},
        CaretCase{"SingleQuoteAddsNothing", "ab", 1, 0, [](auto *e) { Type(e, "'"); }, "ab", 1}),
    [](const auto &p) { return std::string(p.param.name); });

// Both committed characters must reach the query in one call. A search per character would show up
// as an extra entry in the log.
TEST_F(SearchFixture, InputMethodCommitIsOneSearch)
{
    UseQuery();
    master.push_back({"20", QStringLiteral("中文名")});
    QInputMethodEvent ime;
    ime.setCommitString(QStringLiteral("中文"));
    QApplication::sendEvent(edit(), &ime);
    EXPECT_EQ(searches(), (std::vector<QString>{QStringLiteral("中文")}));
    EXPECT_EQ(items(), (QStringList{QStringLiteral("20 中文名")}));
    EXPECT_EQ(keyPresses, 0);
}

TEST_F(SearchFixture, InputMethodTextGoesToTheEditBoxWhileTheListIsOpen)
{
    UseQuery();
    // Gives the search for 2 two hits, 02 and 20, so that the 0 committed later visibly narrows
    // the list to one.
    master.push_back({"20", QStringLiteral("中文名")});
    QTest::keyClicks(edit(), "2");
    ASSERT_TRUE(combo->DroppedDown());
    QAbstractItemView *list = combo->ComboWidget()->view();
    ASSERT_TRUE(list->isVisible());
    queries.clear();
    QInputMethodEvent ime;
    ime.setCommitString(QStringLiteral("0"));
    // The event goes to the list view and not to the edit box, as the open list has the keyboard.
    // The control has to pass the text on, which turns 2 into 20 and starts one search.
    QApplication::sendEvent(list, &ime);
    EXPECT_EQ(combo->Text(), "20");
    EXPECT_EQ(edit()->cursorPosition(), 2);
    EXPECT_EQ(queries, (std::vector<std::pair<QString, int>>{{"20", 0}}));
    EXPECT_EQ(items(), (QStringList{QStringLiteral("20 中文名")}));
}

// The filter joins one LIKE test per display field with OR, so 01 finds the first row by its code
// and the second by its name. Once both characters are deleted, all four records are listed again.
TEST_F(SearchFixture, LocalRecordsAreFilteredByEveryDisplayField)
{
    UseLocal();
    QTest::keyClicks(edit(), "01");
    EXPECT_EQ(items(), (QStringList{"01 Alpha", "02 Beta 01"}));
    EXPECT_EQ(combo->DataSet()->Filter(), "(code LIKE '%01%') OR (name LIKE '%01%')");
    QTest::keyClick(edit(), Qt::Key_Backspace);
    QTest::keyClick(edit(), Qt::Key_Backspace);
    EXPECT_EQ(combo->Text(), "");
    EXPECT_EQ(items(), (QStringList{"01 Alpha", "02 Beta 01", "10 Gamma", "11 Delta"}));
    EXPECT_EQ(combo->ItemIndex(), -1); // nothing is highlighted for an empty text
    EXPECT_TRUE(queries.empty());
}

// An empty field in front adds neither text nor a blank, so the first row reads Alpha. After the
// first text the blank is added even if the next field is empty, which gives 02 with a trailing
// blank. A row with both fields empty still gets its own empty line.
TEST_F(SearchFixture, ItemTextSkipsEmptyFieldsOnlyBeforeTheFirstText)
{
    master = {{"", "Alpha"}, {"02", ""}, {"", ""}};
    UseLocal();
    combo->FilterItems(QString());
    EXPECT_EQ(items(), (QStringList{"Alpha", "02 ", ""}));
}

// limit is the value given to SetViewRecordCount, records the size of the recordset, and items the
// number of lines expected in the list.
struct CountCase
{
    int limit;
    int records;
    int items;
};

class ViewRecordCountTest : public SearchFixture, public ::testing::WithParamInterface<CountCase>
{
};

// Of 250 records a limit of 100 keeps the first 100. A limit of 0 still lists one, and an empty
// recordset lists none whatever the limit. Items and values must stay equally long, since they
// belong together by index.
TEST_P(ViewRecordCountTest, ListsAtMostTheLimitAndAtLeastOne)
{
    const CountCase &c = GetParam();
    combo->SetConnecttDBQuery(false);
    combo->SetLocalRecordset(kxtest::MakeNumbered(c.records));
    combo->SetViewRecordCount(c.limit);
    combo->FilterItems(QString());
    ASSERT_EQ(combo->Items()->Count(), c.items);
    ASSERT_EQ(combo->Values()->Count(), c.items);
    // An empty list has no first or last line to read. Otherwise the last value equals the item
    // count in three digits, such as 007 for 7 items, which proves that the list was cut at the
    // end and not at the front.
    if (c.items > 0) {
        EXPECT_EQ(combo->Items()->Get(0), "001 name 1");
        EXPECT_EQ(combo->Values()->Get(c.items - 1),
                  QStringLiteral("%1").arg(c.items, 3, 10, QLatin1Char('0')));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ViewRecordCountTest,
                         ::testing::Values(CountCase{100, 250, 100}, CountCase{0, 5, 1},
                                           CountCase{100, 7, 7}, CountCase{100, 0, 0}));

// The pasted text is searched once as a whole. Typing the same two characters takes two searches,
// first for 0 and then for 01.
TEST_F(SearchFixture, PasteQueriesWithThePastedText)
{
    UseQuery();
    QApplication::clipboard()->setText("01");
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(searches(), (std::vector<QString>{"01"}));
    EXPECT_EQ(items(), (QStringList{"01 Alpha", "02 Beta 01"}));
    EXPECT_TRUE(combo->DroppedDown());
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(combo->Text(), "01");
    EXPECT_EQ(edit()->cursorPosition(), 2);
}

// A typed quote adds nothing to the text, as the caret cases show, but a pasted one is kept. The
// filter is built from that text, so the quote has to be taken as a character to find and must not
// end the quoted pattern. The match ignores letter case.
TEST_F(SearchFixture, PastedQuoteSearchesForTheQuoteItself)
{
    master.push_back({"20", "O'Brien"});
    // Comes after the new row is added, because the recordset is built from master at this point.
    UseLocal();
    QApplication::clipboard()->setText("o'b");
    QTest::keyClick(edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(items(), (QStringList{"20 O'Brien"}));
    EXPECT_EQ(combo->Text(), "o'b");
}

TEST_F(SearchFixture, CutRebuildsTheListFromTheHeldRecordsWithoutAQuery)
{
    UseQuery();
    QTest::keyClicks(edit(), "ta");
    ASSERT_EQ(items(), (QStringList{"02 Beta 01", "11 Delta"}));
    const size_t asked = queries.size();
    // Selects the second character, so that cutting turns ta into t.
    edit()->setSelection(1, 1);
    QTest::keyClick(edit(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "a");
    EXPECT_EQ(combo->Text(), "t");
    EXPECT_EQ(queries.size(), asked);
    EXPECT_EQ(items(), (QStringList{"02 Beta 01", "11 Delta"}));
    EXPECT_EQ(edit()->cursorPosition(), 1);

    // The empty text tells held records from a new query: the query would answer with all four
    // rows, while the records held from the search for ta give two.
    edit()->selectAll();
    QTest::keyClick(edit(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(combo->Text(), "");
    EXPECT_EQ(queries.size(), asked);
    EXPECT_EQ(items(), (QStringList{"02 Beta 01", "11 Delta"}));
    EXPECT_EQ(combo->ItemIndex(), -1);
}

// The list is narrowed in two steps: 0 leaves three items and 01 leaves two. Down then moves the
// highlight from 0 to 1, and Return puts that item's full text into the edit box in place of the
// typed one.
TEST_F(SearchFixture, EnterOnTheOpenListTakesTheHighlightedItem)
{
    UseLocal();
    QTest::keyClick(edit(), '0');
    ASSERT_TRUE(combo->DroppedDown());
    ASSERT_EQ(items(), (QStringList{"01 Alpha", "02 Beta 01", "10 Gamma"}));
    QAbstractItemView *list = combo->ListWidget();
    // Typing goes on while the list is open and has the keyboard.
    QTest::keyClick(list, '1');
    ASSERT_EQ(combo->Text(), "01");
    ASSERT_EQ(items(), (QStringList{"01 Alpha", "02 Beta 01"}));
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(combo->ItemIndex(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(combo->Text(), "02 Beta 01");
    EXPECT_EQ(combo->GetValue(), "02");
    EXPECT_EQ(combo->ItemIndex(), 1);
}

// After typing al only 01 is listed, so the value 10 needs a look-up with kind 1. The record found
// goes to index 0 and the earlier item moves down, with its value moving along in the same way.
TEST_F(SearchFixture, SetValueInsertsWhatOnlyTheLookUpFindsAtTheTop)
{
    UseQuery();
    QTest::keyClicks(edit(), "al");
    ASSERT_EQ(items(), (QStringList{"01 Alpha"}));
    changes = 0;
    queries.clear();
    combo->SetValue("10");
    EXPECT_EQ(queries, (std::vector<std::pair<QString, int>>{{"10", 1}}));
    EXPECT_EQ(items(), (QStringList{"10 Gamma", "01 Alpha"}));
    EXPECT_EQ(values(), (QStringList{"10", "01"}));
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(combo->Text(), "10 Gamma");
    EXPECT_EQ(combo->GetValue(), "10");
    EXPECT_EQ(changes, 1);

    // Already listed: selected, not added again; unknown: the choice stays.
    combo->SetValue("01");
    // The item count stays at 2 and the second selection brings the changes to 2. The failed
    // look-up of 99 must not add a third.
    EXPECT_EQ(items().size(), 2);
    EXPECT_EQ(combo->GetValue(), "01");
    combo->SetValue("99");
    EXPECT_EQ(combo->GetValue(), "01");
    EXPECT_EQ(changes, 2);
}

// No search has run, so the list is empty and the item for 11 can come only from the look-up in
// the local records.
TEST_F(SearchFixture, SetValueOverLocalRecords)
{
    UseLocal();
    combo->SetValue("11");
    EXPECT_EQ(items(), (QStringList{"11 Delta"}));
    EXPECT_EQ(combo->GetValue(), "11");
    // The key is compared with its letter case.
    master = {{"ab", "lower"}};
    // Replacing the records does not clear the choice. AB does not match the key ab, so the
    // earlier value 11 must still be there.
    combo->SetLocalRecordset(kxtest::MakeRecords(master));
    combo->SetValue("AB");
    EXPECT_EQ(combo->GetValue(), "11");
}

TEST_F(SearchFixture, SetValueThatCannotLookUpChangesNothing)
{
    UseQuery();
    combo->SetValue("01");
    ASSERT_EQ(combo->GetValue(), "01");
    changes = 0;
    queries.clear();

    combo->SetValue(""); // the choice stays, nobody is asked
    EXPECT_TRUE(queries.empty());
    EXPECT_EQ(combo->GetValue(), "01");

    // Local records chosen but none given: no query either, nothing changes.
    combo->SetConnecttDBQuery(false);
    combo->SetValue("02");
    EXPECT_TRUE(queries.empty());
    EXPECT_EQ(combo->GetValue(), "01");
    EXPECT_EQ(changes, 0);
}

TEST_F(SearchFixture, OtherStylesNeitherSearchNorRaiseKeyPress)
{
    UseQuery();
    for (TComboBoxStyle style : {csSimple, csDropDownList, csOwnerDrawFixed}) {
        // Each round starts from the same single item, so that text or a choice from the round
        // before cannot affect the next style.
        combo->Clear();
        combo->Items()->Add("Beta");
        combo->Values()->Add("02");
        combo->SetStyle(style);
        combo->SetFocus();
        // The styles without an edit box return null here, so the keys go to the combo widget
        // itself.
        QWidget *target = combo->EditWidget() ? static_cast<QWidget *>(combo->EditWidget())
                                              : static_cast<QWidget *>(combo->ComboWidget());
        QTest::keyClicks(target, "be");
        if (style == csSimple) {
            EXPECT_EQ(combo->Text(), "be"); // typed by the edit box itself
        }
        // Only kind 0 calls are checked, because typing may select Beta and so cause a look-up
        // with kind 1.
        EXPECT_TRUE(searches().empty()); // a look-up of the chosen value is no search
        EXPECT_EQ(items(), QStringList{"Beta"});
        EXPECT_EQ(keyPresses, 0);
    }
}

TEST_F(SearchFixture, EmptySearchResultReloadsWhenTheUserOpensTheList)
{
    UseLocal();
    QTest::keyClicks(edit(), "zz");
    EXPECT_EQ(items(), QStringList());
    EXPECT_EQ(combo->Text(), "zz");
    // The search for zz left no items. Opening the list then loads all four records without the
    // text as a filter, and the text itself must survive the reload.
    combo->SetDroppedDown(true);
    EXPECT_EQ(items().size(), 4);
    EXPECT_EQ(combo->Text(), "zz");
}

// With local records chosen but none set, the typed character still goes in and the list stays
// empty. TearDown adds the check that no message was shown.
TEST_F(SearchFixture, LocalSearchWithoutRecordsGivesAnEmptyList)
{
    combo->SetConnecttDBQuery(false);
    QTest::keyClicks(edit(), "0");
    EXPECT_EQ(combo->Text(), "0");
    EXPECT_EQ(items(), QStringList());
}

TEST_F(SearchFixture, QueryWithoutAnswerGivesAnEmptyList)
{
    UseQuery();
    QTest::keyClick(edit(), '0');
    ASSERT_EQ(items().size(), 3);
    // Replaces the handler in the middle of the test with one that returns a null recordset. The
    // list of three must be emptied and not kept as if the last answer still held.
    combo->OnQuery =
        kxmod::TkxQueryEvent(combo, [](const QString &, int) { return RecordsetPtr(); });
    QTest::keyClick(edit(), '9');
    EXPECT_EQ(items(), QStringList());
    EXPECT_EQ(combo->Text(), "09");
    combo->SetValue("01"); // nothing to look it up in: the choice stays
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "09");
}

// An error raised while filtering must end in a message box and not leave the key handling as an
// exception. The character that caused it stays in the text.
TEST_F(SearchFixture, DataErrorsDuringInputAreShownAndKeepTheText)
{
    struct Case
    {
        QStringList displayFields;
        QString typed;
        QString message; // a part of it
    };
    // The first case names a display field that the records do not have. The second types an
    // asterisk inside the text, which the filter refuses as a misplaced wildcard.
    const Case cases[] = {{{"code", "nosuch"}, "0", "nosuch"},
                          {{"code", "name"}, "a*b", "wildcard"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        combo->Clear();
        UseLocal();
        combo->SetDisplayFields(c.displayFields);
        QTest::keyClicks(edit(), c.typed);
        EXPECT_EQ(combo->Text(), c.typed);
        // Taking the messages here also keeps TearDown from failing on them. Several keys may each
        // raise one, so only the first is compared.
        const QStringList shown = kxtest::TakeMessages();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.first().contains(c.message, Qt::CaseInsensitive))
            << shown.first().toStdString();
    }
}

} // namespace

namespace {

// A window of its own that goes while its list is open: closing the window closes the
// list, and nothing may reach the control after its destructor has begun.
TEST(SearchComboLifetime, WindowDestroyedWithItsListOpen)
{
    // Built without an owner, so the combo box is a window of its own and the unique_ptr alone
    // decides when it is destroyed.
    auto combo = std::make_unique<TkxComboBoxValueEn>();
    combo->SetKeyField("code");
    combo->SetDisplayFields({"code", "name"});
    combo->SetConnecttDBQuery(false);
    combo->SetLocalRecordset(kxtest::MakeRecords(kMaster));
    combo->resize(200, 22);
    kxtest::ShowActive(combo.get());
    QTest::keyClick(combo->EditWidget(), '0');
    ASSERT_TRUE(combo->DroppedDown());
    combo.reset();
    // Delivers events still queued from the closing, so that one aimed at the destroyed control
    // would show up within this test.
    QApplication::processEvents();
}

} // namespace
