/*
 * Checks the string lists of the runtime: how delimited text is read and written, how lines, names
 * and values are looked up, and how sorting, index checks, change events and attached objects
 * behave. List contents are compared as text through Items and Show, so a mismatch prints the
 * whole list at once. The table tests build a new list for each row, which keeps settings and
 * lines from leaking between rows. The event tests share a fixture that counts OnChanging and
 * OnChange. PlainLines, at the end, stores its lines itself, so its test exercises the algorithms
 * of the base class TStrings instead of those of TStringList.
 */
#include "runtime/rtl/Strings.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

QStringList Items(const TStrings &list)
{
    return list.ToStringList();
}

// Joins the items with a bar inside brackets, so empty items stay visible in a failure message:
// "a", "" and "b" show as [a||b].
QString Show(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral("|")) + QLatin1Char(']');
}

// --- delimited text -------------------------------------------------------------------------

struct ReadCase
{
    QString text;
    QChar delimiter;
    bool strict;
    QStringList items;
};

// Each row gives a text, the two settings it is read with, and the items expected. Compare "a,"
// with "a, ": a delimiter as the very last character adds an empty item, while a blank after it
// means no item follows. In strict mode the blank after a closing quote is kept, so the text "a,b"
// in quotes followed by a blank and c gives "a,b" and " c".
TEST(DelimitedText, ReadsByTheRuntimeRules)
{
    const QChar c = u',';
    const ReadCase cases[] = {
        {"", c, false, {}},
        {"a,b,c", c, false, {"a", "b", "c"}},
        // Blanks and control characters end items too; runs of them are skipped.
        {"a b", c, false, {"a", "b"}},
        {"  a  ,  b  ", c, false, {"a", "b"}},
        {"a\tb\x01"
         "c\r\nd",
         c,
         false,
         {"a", "b", "c", "d"}},
        {QString::fromUtf8("账套 名称"),
         c,
         false,
         {QString::fromUtf8("账套"), QString::fromUtf8("名称")}},
        // Only ASCII blanks count: the ideographic space is part of the item.
        {QString::fromUtf8("x\u3000y"), c, false, {QString::fromUtf8("x\u3000y")}},
        // Empty items between delimiters and a delimiter at the very end.
        {"a,,b", c, false, {"a", "", "b"}},
        {"a,", c, false, {"a", ""}},
        {",", c, false, {"", ""}},
        {"a, ", c, false, {"a"}},
        // Quoted items keep blanks and delimiters; doubled quotes stand for one.
        {"\"a b,c\",d", c, false, {"a b,c", "d"}},
        {"\"say \"\"hi\"\"\"", c, false, {"say \"hi\""}},
        {"\"\"", c, false, {""}},
        {"\"", c, false, {""}},
        // A missing closing quote: the item runs to the end, nothing of it is lost.
        {"\"abc", c, false, {"abc"}},
        {"\"a\"\"b", c, false, {"a\"b"}},
        // A quote in the middle of an item is an ordinary character.
        {"a\"b c", c, false, {"a\"b", "c"}},
        // Text right after a closing quote starts the next item.
        {"\"ab\"cd", c, false, {"ab", "cd"}},
        // Strict: only the delimiter separates; blanks are kept.
        {"  a , b ", c, true, {"  a ", " b "}},
        {"a b,c", c, true, {"a b", "c"}},
        {"a\t,b", c, true, {"a\t", "b"}},
        {"a,,", c, true, {"a", "", ""}},
        {"\"a,b\" c,d", c, true, {"a,b", " c", "d"}},
        // Column descriptors: ';' and a quoted title; an unquoted title with a blank splits.
        {"WIDTH=200;\"TITLE=A B\";ALIGN=LEFT",
         u';',
         false,
         {"WIDTH=200", "TITLE=A B", "ALIGN=LEFT"}},
        {"WIDTH=200;TITLE=A B", u';', false, {"WIDTH=200", "TITLE=A", "B"}},
        {"TITLE=A,B", u';', false, {"TITLE=A,B"}},
    };
    for (const ReadCase &rc : cases) {
        TStringList list;
        // The delimiter and the strict flag go in before the text, because SetDelimitedText splits
        // by the settings in force when it is called.
        list.SetDelimiter(rc.delimiter);
        list.SetStrictDelimiter(rc.strict);
        list.SetDelimitedText(rc.text);
        EXPECT_EQ(Show(Items(list)), Show(rc.items))
            << "text: " << rc.text.toStdString() << " strict: " << rc.strict;
    }
}

// One row of the writing test: the lines put into the list and the exact text DelimitedText must
// give for them. The same row then serves for reading that text back.
struct WriteCase
{
    QStringList items;
    bool strict;
    QString text;
};

TEST(DelimitedText, WritesQuotesWhereNeededAndReadsBack)
{
    // A single empty item is written as two quotes, since an empty text reads back as no items;
    // two empty items need just the delimiter between them. Blanks and tabs force quotes when the
    // list is not strict. In strict mode "a b" stays bare, but an item with the delimiter in it or
    // a quote at its start is still quoted: the two characters "q become an opening quote, a
    // doubled quote, q and a closing quote.
    const WriteCase cases[] = {
        {{}, false, ""},
        {{""}, false, "\"\""},
        {{"", ""}, false, ","},
        {{"a", "b"}, false, "a,b"},
        {{"a", "", "b"}, false, "a,,b"},
        {{"a b"}, false, "\"a b\""},
        {{" a"}, false, "\" a\""},
        {{"a,b"}, false, "\"a,b\""},
        {{"a\tb"}, false, "\"a\tb\""},
        {{"say \"hi\""}, false, "\"say \"\"hi\"\"\""},
        {{"\""}, false, "\"\"\"\""},
        {{QString::fromUtf8("券商 名称"), "x"}, false, QString::fromUtf8("\"券商 名称\",x")},
        {{"a b", " c"}, true, "a b, c"},
        {{"a,b", ""}, true, "\"a,b\","},
        {{"\"q"}, true, "\"\"\"q\""},
    };
    for (const WriteCase &wc : cases) {
        TStringList list;
        list.SetStrictDelimiter(wc.strict);
        for (const QString &s : wc.items)
            list.Add(s);
        EXPECT_EQ(list.DelimitedText(), wc.text) << Show(wc.items).toStdString();
        // The text is read by a second list with the same strict flag. Without it the strict row
        // "a b, c" would split at its blanks into three items instead of two.
        TStringList back;
        back.SetStrictDelimiter(wc.strict);
        back.SetDelimitedText(list.DelimitedText());
        EXPECT_EQ(Show(Items(back)), Show(wc.items)) << wc.text.toStdString();
    }
}

TEST(DelimitedText, CommaTextIgnoresTheListSettings)
{
    // All three settings are moved away from what comma text uses, so that a leak of one of them
    // into SetCommaText or CommaText would show.
    TStringList list;
    list.SetDelimiter(u'|');
    list.SetQuoteChar(u'\'');
    list.SetStrictDelimiter(true);
    list.SetCommaText(QStringLiteral("a b,\"c,d\"|e"));
    // Read with comma, double quote and blanks as separators: the blank splits a from b, the
    // quotes hold c,d together, and the bar after the closing quote begins a new item.
    EXPECT_EQ(Show(Items(list)), Show({"a", "b", "c,d", "|e"}));
    EXPECT_EQ(list.CommaText(), QStringLiteral("a,b,\"c,d\",|e"));
    // The same four lines under the list's own settings: c,d needs no quotes now, while |e
    // contains the delimiter and is wrapped in the single quote set above.
    EXPECT_EQ(list.DelimitedText(), QStringLiteral("a|b|c,d|'|e'"));
}

// --- text, names and values -----------------------------------------------------------------

TEST(StringList, TextSplitsAtEveryKindOfLineBreak)
{
    TStringList list;
    // CR LF counts as one break, and a lone CR or LF as one each. The two LFs after c leave an
    // empty line between them, and the break after d ends that line without starting a sixth.
    list.SetText(QStringLiteral("a\r\nb\rc\n\nd\n"));
    EXPECT_EQ(Show(Items(list)), Show({"a", "b", "c", "", "d"}));
    // Text puts one LF after each line, the last included, whatever breaks were read.
    EXPECT_EQ(list.Text(), QStringLiteral("a\nb\nc\n\nd\n"));
    list.SetText(QString());
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, NamesAndValues)
{
    TStringList list;
    // A line splits at its first equals sign, so the value of Title is a=b. A line without the
    // sign has neither name nor value.
    list.SetText(QStringLiteral("Width=200\nnovalue\nTitle=a=b\n=empty name"));
    EXPECT_EQ(list.Names(0), QStringLiteral("Width"));
    EXPECT_EQ(list.Names(1), QString());
    EXPECT_EQ(list.ValueFromIndex(1), QString());
    EXPECT_EQ(list.Values(QStringLiteral("TITLE")), QStringLiteral("a=b"));
    EXPECT_EQ(list.Values(QStringLiteral("")), QStringLiteral("empty name"));
    EXPECT_EQ(list.Values(QStringLiteral("missing")), QString());
    EXPECT_EQ(list.IndexOfName(QStringLiteral("novalue")), -1);

    // The name is matched without regard to case, and the line is rewritten where it stands with
    // the spelling passed in, so Width becomes width.
    list.SetValues(QStringLiteral("width"), QStringLiteral("30"));
    EXPECT_EQ(list.Get(0), QStringLiteral("width=30"));
    // An unknown name adds a line at the end, here at index 4 after the four existing ones.
    list.SetValues(QStringLiteral("Align"), QStringLiteral("left"));
    EXPECT_EQ(list.Get(4), QStringLiteral("Align=left"));
    list.SetValues(QStringLiteral("TITLE"), QString()); // an empty value removes the line
    EXPECT_EQ(list.IndexOfName(QStringLiteral("Title")), -1);
    EXPECT_EQ(list.Count(), 4);
}

// --- look-up, sorting, duplicates -----------------------------------------------------------

TEST(StringList, IndexOfIgnoresCaseUnlessCaseSensitive)
{
    // Runs the same look-ups on an unsorted and a sorted list, since both must give the same
    // answers.
    for (bool sorted : {false, true}) {
        TStringList list;
        list.SetSorted(sorted);
        list.SetCommaText(QStringLiteral("Beta,alpha,GAMMA"));
        EXPECT_EQ(list.Get(list.IndexOf(QStringLiteral("ALPHA"))), QStringLiteral("alpha"))
            << sorted;
        EXPECT_GE(list.IndexOf(QStringLiteral("gamma")), 0) << sorted;
        EXPECT_EQ(list.IndexOf(QStringLiteral("delta")), -1) << sorted;
        // Changing the case rule can change the sorted order as well, so "alpha" must still be
        // found afterwards in the sorted run.
        list.SetCaseSensitive(true);
        EXPECT_EQ(list.IndexOf(QStringLiteral("ALPHA")), -1) << sorted;
        EXPECT_GE(list.IndexOf(QStringLiteral("alpha")), 0) << sorted;
    }
}

TEST(StringList, SortedListPlacesLinesAndAppliesTheDuplicatesRule)
{
    TStringList list;
    list.SetSorted(true);
    for (const char *s : {"pear", "Apple", "fig", "apple"})
        list.Add(QString::fromLatin1(s));
    // dupIgnore: the second "apple" (equal without case) is not added.
    EXPECT_EQ(Show(Items(list)), Show({"Apple", "fig", "pear"}));
    // For an ignored duplicate Add returns the index of the line already there: fig stands at 1.
    EXPECT_EQ(list.Add(QStringLiteral("FIG")), 1);

    list.SetDuplicates(dupAccept);
    list.Add(QStringLiteral("FIG"));
    EXPECT_EQ(Show(Items(list)), Show({"Apple", "fig", "FIG", "pear"}));

    list.SetDuplicates(dupError);
    // The handler is attached after the accepted changes, so the counter must stay at 0 through
    // the refused ones below.
    int events = 0;
    list.OnChange = [&](TStrings *) { ++events; };
    EXPECT_THROW(list.Add(QStringLiteral("pear")), EStringListError);
    // A bulk change that would bring in a duplicate is refused as a whole.
    EXPECT_THROW(list.SetCommaText(QStringLiteral("x,y,X")), EStringListError);
    TStringList other;
    // Here Pear clashes with a line already in the list, and kiwi must not slip in before the
    // error.
    other.SetCommaText(QStringLiteral("kiwi,Pear"));
    EXPECT_THROW(list.AddStrings(other), EStringListError);
    EXPECT_EQ(Show(Items(list)), Show({"Apple", "fig", "FIG", "pear"}));
    EXPECT_EQ(events, 0);

    // The position in a sorted list follows from the text, so calls that name a position
    // themselves are refused, even for an index in range.
    EXPECT_THROW(list.Insert(0, QStringLiteral("a")), EStringListError);
    EXPECT_THROW(list.Put(0, QStringLiteral("a")), EStringListError);
    // Values still work on a sorted list: the new line goes to its place.
    list.SetValues(QStringLiteral("b"), QStringLiteral("1"));
    EXPECT_EQ(list.Get(1), QStringLiteral("b=1"));

    // Turning sorting off allows Insert at a chosen index again. Turning it back on reorders the
    // lines, which moves z from the front to the end.
    list.SetSorted(false);
    list.Insert(0, QStringLiteral("z"));
    list.SetSorted(true);
    EXPECT_EQ(list.Get(list.Count() - 1), QStringLiteral("z"));
}

TEST(StringList, BulkAddOnSortedListMergesWithoutDuplicates)
{
    TStringList list;
    list.SetSorted(true);
    list.SetCommaText(QStringLiteral("b,d"));
    TStringList more;
    // Covers both kinds of duplicate, out of order: D equals the existing d, and a comes twice in
    // the source. The list keeps its own spelling d and takes one a.
    more.SetCommaText(QStringLiteral("e,a,D,c,a"));
    list.AddStrings(more);
    EXPECT_EQ(Show(Items(list)), Show({"a", "b", "c", "d", "e"}));
}

// --- index checks ---------------------------------------------------------------------------

TEST(StringList, IndexOutOfRangeNamesTheIndexAndChangesNothing)
{
    struct Case
    {
        const char *label;
        // The index the error must report. For Exchange(0, 2) it is the second argument, because 0
        // is valid in a list of two lines.
        int index;
        std::function<void(TStringList &)> op;
    };
    // The list has two lines, so 2 is already out of range for reading, while Insert accepts 2 and
    // first fails at 3. The "const []" row goes through std::as_const to reach the const operator.
    const Case cases[] = {
        {"Get past end", 2, [](TStringList &l) { l.Get(2); }},
        {"Get negative", -1, [](TStringList &l) { l.Get(-1); }},
        {"const []", 2, [](TStringList &l) { (void)std::as_const(l)[2]; }},
        {"Put", 5, [](TStringList &l) { l[5] = QStringLiteral("x"); }},
        {"Objects", 2, [](TStringList &l) { l.Objects(2); }},
        {"PutObject", 3, [](TStringList &l) { l.PutObject(3, nullptr); }},
        {"Delete", 2, [](TStringList &l) { l.Delete(2); }},
        {"Insert past end", 3, [](TStringList &l) { l.Insert(3, QStringLiteral("x")); }},
        {"Exchange", 2, [](TStringList &l) { l.Exchange(0, 2); }},
        {"Move", -4, [](TStringList &l) { l.Move(-4, 0); }},
        {"Names", 9, [](TStringList &l) { l.Names(9); }},
    };
    for (const Case &c : cases) {
        TStringList list;
        list.SetCommaText(QStringLiteral("a,b"));
        // A plain try block replaces EXPECT_THROW because the index and the message are read from
        // the caught exception.
        try {
            c.op(list);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const EStringListError &e) {
            EXPECT_EQ(e.Index(), c.index) << c.label;
            EXPECT_EQ(std::string(e.what()),
                      "List index out of bounds (" + std::to_string(c.index) + ")")
                << c.label;
        }
        EXPECT_EQ(Show(Items(list)), Show({"a", "b"})) << c.label;
    }
    TStringList list;
    list.Insert(0, QStringLiteral("first")); // Count itself is a valid place to insert
    list[0] = QStringLiteral("changed");
    EXPECT_TRUE(list[0] == QStringLiteral("changed"));
    list.Add(QStringLiteral("second"));
    // Assigning one indexed element to another copies the line's text, so both lines read "second"
    // afterwards.
    list[0] = list[1];
    EXPECT_EQ(list.CommaText(), QStringLiteral("second,second"));
}

// --- change events --------------------------------------------------------------------------

class ChangeEvents : public ::testing::Test
{
protected:
    // The list is filled before the handlers are attached, so both counters start at 0 with the
    // lines a and b in place.
    void SetUp() override
    {
        list.SetCommaText(QStringLiteral("a,b"));
        list.OnChanging = [this](TStrings *s) {
            EXPECT_EQ(s, &list);
            ++changing;
            changeSeenAtChanging = change;
        };
        list.OnChange = [this](TStrings *) { ++change; };
    }
    TStringList list;
    int changing = 0;
    int change = 0;
    // Holds the value of change when OnChanging last ran, which shows the order of the two events.
    // It stays at -1 until OnChanging has run.
    int changeSeenAtChanging = -1;
};

TEST_F(ChangeEvents, EachChangeOutsideABracketIsReported)
{
    list.Add(QStringLiteral("c"));
    list.Delete(0);
    list[0] = QStringLiteral("B");
    EXPECT_EQ(changing, 3);
    EXPECT_EQ(change, 3);
    // Nothing changes: no event.
    list[0] = QStringLiteral("B");
    // Swapping a line with itself and writing the text a line already has leave the list as it
    // was, and a look-up never alters it.
    list.Exchange(1, 1);
    list.IndexOf(QStringLiteral("x"));
    EXPECT_EQ(change, 3);
}

// OnChanging comes with the first change inside the bracket and is not repeated; OnChange waits
// for the outermost EndUpdate. Closing the inner bracket must therefore leave change at 0.
TEST_F(ChangeEvents, NestedBracketsReportOnceWhenTheOutermostCloses)
{
    list.BeginUpdate();
    list.Add(QStringLiteral("c"));
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changeSeenAtChanging, 0);
    list.BeginUpdate();
    list.Delete(0);
    list.SetCommaText(QStringLiteral("x,y,z"));
    list.EndUpdate();
    EXPECT_EQ(change, 0);
    list.Add(QStringLiteral("w"));
    list.EndUpdate();
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(change, 1);
    EXPECT_EQ(Show(Items(list)), Show({"x", "y", "z", "w"}));
    list.EndUpdate(); // unbalanced: ignored
    EXPECT_EQ(list.UpdateCount(), 0);
}

TEST_F(ChangeEvents, BracketWithoutChangeReportsNothing)
{
    {
        // The inner block ends the life of this object, and with it the bracket, before the
        // counters are checked below.
        TStringsUpdate update(list);
        list.IndexOf(QStringLiteral("a"));
        list[1] = QStringLiteral("b");
        TStringList empty;
        list.AddStrings(empty);
    }
    TStringList empty;
    empty.OnChange = [this](TStrings *) { ++change; };
    empty.Clear();
    empty.SetDelimitedText(QString());
    EXPECT_EQ(changing, 0);
    EXPECT_EQ(change, 0);
}

// Each of the three calls handles several lines but counts as one change. Assign replaces the four
// numbers with p and q, and AddStrings appends the same two again.
TEST_F(ChangeEvents, BulkSettersReportOnce)
{
    list.SetDelimitedText(QStringLiteral("1,2,3,4"));
    EXPECT_EQ(change, 1);
    TStringList other;
    other.SetCommaText(QStringLiteral("p,q"));
    list.Assign(other);
    list.AddStrings(other);
    EXPECT_EQ(change, 3);
    EXPECT_EQ(changing, 3);
    EXPECT_EQ(Show(Items(list)), Show({"p", "q", "p", "q"}));
}

// --- objects and the abstract base ----------------------------------------------------------

TEST(StringList, ObjectsTravelWithTheirLines)
{
    // The objects live on the stack, so the list may hold their addresses but must not delete
    // them.
    QObject one, two;
    TStringList list;
    list.AddObject(QStringLiteral("one"), &one);
    list.AddObject(QStringLiteral("two"), &two);
    list.Insert(0, QStringLiteral("none"));
    EXPECT_EQ(list.IndexOfObject(&two), 2);
    EXPECT_EQ(list.Objects(0), nullptr);
    // The lines go from none, one, two to two, none, one, and the object moves along with its
    // text.
    list.Move(2, 0);
    EXPECT_EQ(list.Objects(0), &two);
    list.SetSorted(true);
    EXPECT_EQ(list.Objects(list.IndexOf(QStringLiteral("ONE"))), &one);

    TStringList copy;
    // Set to a value that differs from the source, to show that Assign takes over the delimiter
    // too.
    copy.SetDelimiter(u';');
    copy.Assign(list);
    EXPECT_EQ(copy.Delimiter(), QChar(u','));
    EXPECT_EQ(copy.Objects(copy.IndexOf(QStringLiteral("two"))), &two);
    EXPECT_TRUE(copy.Equals(list));
    list.AddStrings(list);
    EXPECT_EQ(list.Count(), 3); // sorted, duplicates ignored
    // The copy is not bound by the source's sorting, so adding it to itself doubles it from 3 to
    // 6. The call must stop after the lines it had at the start, although the list grows
    // meanwhile.
    copy.AddStrings(copy);
    EXPECT_EQ(copy.Count(), 6);
}

// The smallest list a widget could offer: only the primitives, no objects.
class PlainLines : public TStrings
{
public:
    QString Get(int Index) const override
    {
        // The check comes first so that a bad index ends in EStringListError; QStringList::at does
        // not throw for it.
        CheckIndex(Index);
        return lines.at(Index);
    }
    int GetCount() const override { return int(lines.size()); }
    void Insert(int Index, const QString &S) override
    {
        // Insert needs its own range test, because an index equal to the count is valid here but
        // not for CheckIndex.
        if (Index < 0 || Index > GetCount())
            IndexError(Index);
        lines.insert(Index, S);
    }
    void Delete(int Index) override
    {
        CheckIndex(Index);
        lines.removeAt(Index);
    }
    void Clear() override { lines.clear(); }
    // Records each call in order, so a test can see how many update brackets were reported and how
    // they were nested.
    void SetUpdateState(bool Updating) override { updating.push_back(Updating); }

    QStringList lines;
    std::vector<bool> updating;
};

TEST(Strings, BaseAlgorithmsWorkOverThePrimitives)
{
    PlainLines lines;
    // The lines go from x, y z, w to x, Y, w by the write, to w, Y, x by Exchange and to Y, w, x
    // by Move.
    lines.SetDelimitedText(QStringLiteral("x, \"y z\" ,w"));
    EXPECT_EQ(Show(lines.lines), Show({"x", "y z", "w"}));
    lines[1] = QStringLiteral("Y");
    lines.Exchange(0, 2);
    lines.Move(0, 1);
    EXPECT_EQ(Show(lines.lines), Show({"Y", "w", "x"}));
    EXPECT_EQ(lines.IndexOf(QStringLiteral("X")), 2);
    lines.SetValues(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(lines.Values(QStringLiteral("K")), QStringLiteral("v"));
    // This class stores no objects, so the base class answers with null.
    EXPECT_EQ(lines.Objects(0), nullptr);
    EXPECT_EQ(lines.DelimitedText(), QStringLiteral("Y,w,x,k=v"));

    TStringList source;
    source.SetCommaText(QStringLiteral("1,2"));
    // Drops what the earlier calls recorded, so that what follows belongs to Assign alone.
    lines.updating.clear();
    lines.Assign(source);
    EXPECT_EQ(Show(lines.lines), Show({"1", "2"}));
    // One outer bracket around the whole assignment.
    EXPECT_EQ(lines.updating, (std::vector<bool>{true, false}));
    EXPECT_THROW(lines.Get(2), EStringListError);
}

} // namespace
