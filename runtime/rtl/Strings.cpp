/*
 * Implements the string lists in two layers: general algorithms that reach the lines through
 * virtual primitives, and a vector-backed list that replaces many of them to add ordering,
 * duplicate rules and change events. Text and delimited input is first parsed into a separate
 * vector and then handed to SetAll, so parsing never works on a half-changed list. Single edits in
 * the vector-backed list call Changing, alter FList, then call Changed; bulk edits go through
 * Merge, which builds the complete result before it touches FList. Update brackets share one
 * counter, and the two event flags are reset whenever the outermost bracket opens or closes.
 */
#include "runtime/rtl/Strings.h"

#include <algorithm>
#include <utility>

namespace kxrt {

namespace {

// The runtime's "blank": the space and every control character below it.
inline bool IsBlank(QChar c)
{
    // Tab, CR and LF count as blank, but wider Unicode spaces such as U+00A0 or U+3000 do not and
    // stay part of an item.
    return c.unicode() <= 0x20;
}

// Leaves `p` on the first non-blank character or at text.size(), so callers must test the bound
// before they read text[p].
void SkipBlanks(QStringView text, qsizetype &p)
{
    while (p < text.size() && IsBlank(text[p]))
        ++p;
}

// At an opening quote: the quoted item with doubled quotes collapsed; `p` ends past the
// closing quote. An item whose closing quote is missing runs to the end of the text, whole.
QString ExtractQuoted(QStringView text, qsizetype &p, QChar quote)
{
    QString s;
    ++p;
    while (p < text.size()) {
        const QChar c = text[p];
        if (c == quote) {
            // A quote followed by another quote is content, a single one ends the item: "a""b"
            // with its outer quotes yields a"b. The bound test comes first because the closing
            // quote may be the last character.
            if (p + 1 < text.size() && text[p + 1] == quote) {
                s += quote;
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        s += c;
        ++p;
    }
    return s;
}

// Blanks matter only in non-strict mode, where the reader would end the item at them. An empty
// item asks for no quotes; JoinDelimited handles the one case where that would lose it.
bool NeedsQuotes(QStringView s, QChar delimiter, QChar quote, bool strict)
{
    for (QChar c : s) {
        if (c == quote || c == delimiter || (!strict && IsBlank(c)))
            return true;
    }
    return false;
}

// Doubles each inner quote, the inverse of ExtractQuoted: a"b becomes "a""b". The reserve covers
// the two outer quotes only, so inner quotes may make the string grow.
QString Quoted(QStringView s, QChar quote)
{
    QString r;
    r.reserve(s.size() + 2);
    r += quote;
    for (QChar c : s) {
        if (c == quote)
            r += quote;
        r += c;
    }
    r += quote;
    return r;
}

} // namespace

// --- TStrings ------------------------------------------------------------------------------

void TStrings::IndexError(int Index)
{
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")", Index);
}

// Accepts existing lines only. An insertion position may also equal the count, so insertions need
// their own range test.
void TStrings::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        IndexError(Index);
}

// The object is fetched before Delete, since afterwards the index names another line or none. The
// bracket makes the deletion and the insertion count as one change.
void TStrings::Put(int Index, const QString &S)
{
    CheckIndex(Index);
    TStringsUpdate update(*this);
    QObject *obj = GetObject(Index);
    Delete(Index);
    InsertObject(Index, S, obj);
}

QObject *TStrings::GetObject(int Index) const
{
    CheckIndex(Index);
    return nullptr;
}

// The index is still checked, so that a list without objects reports a bad index just as one with
// objects does.
void TStrings::PutObject(int Index, QObject *)
{
    CheckIndex(Index);
}

int TStrings::Add(const QString &S)
{
    const int index = GetCount();
    Insert(index, S);
    return index;
}

// Uses the index returned by Add, not the old count, because an overriding Add may place the line
// elsewhere.
int TStrings::AddObject(const QString &S, QObject *AObject)
{
    TStringsUpdate update(*this);
    const int index = Add(S);
    PutObject(index, AObject);
    return index;
}

void TStrings::InsertObject(int Index, const QString &S, QObject *AObject)
{
    TStringsUpdate update(*this);
    Insert(Index, S);
    PutObject(Index, AObject);
}

// Text and object of the first line are saved before it is overwritten. Each Put is followed by
// PutObject, so the objects change places with their lines.
void TStrings::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    if (Index1 == Index2)
        return;
    TStringsUpdate update(*this);
    const QString s1 = Get(Index1);
    QObject *o1 = GetObject(Index1);
    Put(Index1, Get(Index2));
    PutObject(Index1, GetObject(Index2));
    Put(Index2, s1);
    PutObject(Index2, o1);
}

// NewIndex is the final position, counted after the removal: moving 0 to 2 in A, B, C, D first
// leaves B, C, D and then gives B, C, A, D.
void TStrings::Move(int CurIndex, int NewIndex)
{
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    if (CurIndex == NewIndex)
        return;
    TStringsUpdate update(*this);
    const QString s = Get(CurIndex);
    QObject *obj = GetObject(CurIndex);
    Delete(CurIndex);
    InsertObject(NewIndex, s, obj);
}

void TStrings::AddStrings(const TStrings &Source)
{
    if (&Source == this) {
        // Adding a list to itself doubles it; read the lines before the count moves.
        const int n = GetCount();
        TStringsUpdate update(*this);
        for (int i = 0; i < n; ++i)
            AddObject(Get(i), GetObject(i));
        return;
    }
    TStringsUpdate update(*this);
    for (int i = 0, n = Source.GetCount(); i < n; ++i)
        AddObject(Source.Get(i), Source.GetObject(i));
}

// The update count is left out on purpose: it belongs to the brackets open on this list, not to
// its contents.
void TStrings::CopySettings(const TStrings &Source)
{
    FDelimiter = Source.FDelimiter;
    FQuoteChar = Source.FQuoteChar;
    FNameValueSeparator = Source.FNameValueSeparator;
    FStrictDelimiter = Source.FStrictDelimiter;
    FLineBreak = Source.FLineBreak;
}

void TStrings::Assign(const TStrings &Source)
{
    // Without this test, Clear would empty the source before its lines could be read.
    if (&Source == this)
        return;
    TStringsUpdate update(*this);
    CopySettings(Source);
    Clear();
    AddStrings(Source);
}

// Compares exactly, including letter case, unlike IndexOf, which goes through CompareStrings.
// Objects and settings play no part.
bool TStrings::Equals(const TStrings &Other) const
{
    const int n = GetCount();
    if (n != Other.GetCount())
        return false;
    for (int i = 0; i < n; ++i) {
        if (Get(i) != Other.Get(i))
            return false;
    }
    return true;
}

int TStrings::CompareStrings(const QString &S1, const QString &S2) const
{
    return QString::compare(S1, S2, Qt::CaseInsensitive);
}

int TStrings::IndexOf(const QString &S) const
{
    for (int i = 0, n = GetCount(); i < n; ++i) {
        if (CompareStrings(Get(i), S) == 0)
            return i;
    }
    return -1;
}

// Splits at the first separator, so a=b=c has the name a. A line without a separator never
// matches, even if its whole text equals `Name`; among several matches the first wins.
int TStrings::IndexOfName(const QString &Name) const
{
    for (int i = 0, n = GetCount(); i < n; ++i) {
        const QString s = Get(i);
        const qsizetype sep = s.indexOf(FNameValueSeparator);
        if (sep >= 0 && CompareStrings(s.left(sep), Name) == 0)
            return i;
    }
    return -1;
}

// Compares pointers only; null finds the first line that has no object.
int TStrings::IndexOfObject(const QObject *AObject) const
{
    for (int i = 0, n = GetCount(); i < n; ++i) {
        if (GetObject(i) == AObject)
            return i;
    }
    return -1;
}

// The last line gets a break too: a and b give "a\nb\n" with the default break. A line that itself
// contains CR or LF will come back as several lines from SetText.
QString TStrings::Text() const
{
    QString r;
    for (int i = 0, n = GetCount(); i < n; ++i) {
        r += Get(i);
        r += FLineBreak;
    }
    return r;
}

// Recognises CR and LF whatever FLineBreak holds. "a\r\nb\n" gives a and b, "\n" gives one empty
// line, and an empty text gives no lines.
void TStrings::SetText(QStringView Value)
{
    std::vector<QString> lines;
    qsizetype start = 0;
    const qsizetype n = Value.size();
    for (qsizetype p = 0; p < n; ++p) {
        const QChar c = Value[p];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.emplace_back(Value.mid(start, p - start).toString());
        // CR LF is one break; without this skip the LF would end a second, empty line.
        if (c == u'\r' && p + 1 < n && Value[p + 1] == u'\n')
            ++p;
        start = p + 1;
    }
    // Only text after the last break is still pending here; when the text ends in a break, start
    // equals n.
    if (start < n)
        lines.emplace_back(Value.mid(start).toString());
    SetAll(std::move(lines));
}

std::vector<QString> TStrings::SplitDelimited(QStringView Text, QChar Delimiter, QChar QuoteChar,
                                              bool Strict)
{
    std::vector<QString> items;
    const qsizetype n = Text.size();
    qsizetype p = 0;
    if (!Strict)
        SkipBlanks(Text, p);
    // Each pass takes one item and then at most one delimiter. Non-strict, "a b,,c" gives a, b, an
    // empty item and c: the blank separates a from b, and the second comma is met where an item
    // should start. An unquoted item is empty only when it stands at a delimiter, which is then
    // consumed, so the loop always advances.
    while (p < n) {
        if (Text[p] == QuoteChar) {
            items.push_back(ExtractQuoted(Text, p, QuoteChar));
        } else {
            const qsizetype start = p;
            while (p < n && (Strict || !IsBlank(Text[p])) && Text[p] != Delimiter)
                ++p;
            items.emplace_back(Text.mid(start, p - start).toString());
        }
        // After a closing quote, text that follows without a delimiter starts an item of its own:
        // "a"b reads as a and b.
        if (!Strict)
            SkipBlanks(Text, p);
        if (p < n && Text[p] == Delimiter) {
            // Only a delimiter that ends the text stands for an empty last item; one followed
            // by blanks does not, as in the runtime this mirrors.
            if (p + 1 == n)
                items.emplace_back();
            ++p;
            if (!Strict)
                SkipBlanks(Text, p);
        }
    }
    return items;
}

QString TStrings::JoinDelimited(const std::vector<QString> &Items, QChar Delimiter, QChar QuoteChar,
                                bool Strict)
{
    // A lone empty item would otherwise be written as nothing, which reads as no item.
    if (Items.size() == 1 && Items.front().isEmpty())
        return QString(2, QuoteChar);
    QString r;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        if (i > 0)
            r += Delimiter;
        const QString &s = Items[i];
        // Empty items among others need no quotes, because the delimiters show them: two empty
        // lines are written as one comma, which reads back as two empty items.
        if (NeedsQuotes(s, Delimiter, QuoteChar, Strict))
            r += Quoted(s, QuoteChar);
        else
            r += s;
    }
    return r;
}

QString TStrings::DelimitedText() const
{
    std::vector<QString> items;
    items.reserve(std::size_t(GetCount()));
    for (int i = 0, n = GetCount(); i < n; ++i)
        items.push_back(Get(i));
    return JoinDelimited(items, FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::SetDelimitedText(QStringView Value)
{
    SetAll(SplitDelimited(Value, FDelimiter, FQuoteChar, FStrictDelimiter));
}

QString TStrings::CommaText() const
{
    std::vector<QString> items;
    items.reserve(std::size_t(GetCount()));
    for (int i = 0, n = GetCount(); i < n; ++i)
        items.push_back(Get(i));
    return JoinDelimited(items, u',', u'"', false);
}

void TStrings::SetCommaText(QStringView Value)
{
    SetAll(SplitDelimited(Value, u',', u'"', false));
}

// Clears and refills inside one bracket. An Add that throws leaves the list partly filled, so a
// list whose Add can refuse a line needs its own version.
void TStrings::SetAll(std::vector<QString> Items)
{
    TStringsUpdate update(*this);
    Clear();
    for (QString &s : Items)
        Add(s);
}

QString TStrings::Names(int Index) const
{
    const QString s = Get(Index);
    const qsizetype sep = s.indexOf(FNameValueSeparator);
    return sep >= 0 ? s.left(sep) : QString();
}

QString TStrings::Values(const QString &Name) const
{
    const int i = IndexOfName(Name);
    return i >= 0 ? ValueFromIndex(i) : QString();
}

// Everything after the first separator belongs to the value, so a=b=c gives b=c. A line without a
// separator gives an empty string, the same as a line with an empty value.
QString TStrings::ValueFromIndex(int Index) const
{
    const QString s = Get(Index);
    const qsizetype sep = s.indexOf(FNameValueSeparator);
    return sep >= 0 ? s.mid(sep + 1) : QString();
}

// Changes only the first line with that name. Replacing goes through Put, which keeps the line's
// object; a new line is added without one.
void TStrings::SetValues(const QString &Name, const QString &Value)
{
    const int i = IndexOfName(Name);
    if (Value.isEmpty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    const QString line = Name + FNameValueSeparator + Value;
    if (i >= 0)
        Put(i, line);
    else
        Add(line);
}

// The count is raised before the hook runs, so UpdateCount() is already 1 inside
// SetUpdateState(true). Nested brackets only count.
void TStrings::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    if (FUpdateCount <= 0)
        return;
    // The count is back at 0 when the hook runs, so a change made from there is reported directly
    // instead of being held back.
    if (--FUpdateCount == 0)
        SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

QStringList TStrings::ToStringList() const
{
    QStringList r;
    r.reserve(GetCount());
    for (int i = 0, n = GetCount(); i < n; ++i)
        r.append(Get(i));
    return r;
}

// --- TStringList ---------------------------------------------------------------------------

QString TStringList::Get(int Index) const
{
    // Must come before the cast to size_t, which would turn a negative index into a huge one.
    CheckIndex(Index);
    return FList[std::size_t(Index)].S;
}

int TStringList::GetCount() const
{
    return int(FList.size());
}

QObject *TStringList::GetObject(int Index) const
{
    CheckIndex(Index);
    return FList[std::size_t(Index)].Obj;
}

// Guards the operations that choose a position or rewrite a line in place. Delete, Clear and
// PutObject do without it, since they cannot break the sort order.
void TStringList::CheckUnsorted() const
{
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
}

void TStringList::Put(int Index, const QString &S)
{
    CheckUnsorted();
    CheckIndex(Index);
    Item &item = FList[std::size_t(Index)];
    // Exact comparison: storing the same text raises no event, while a change of letter case alone
    // does.
    if (item.S == S)
        return;
    Changing();
    item.S = S;
    Changed();
}

void TStringList::PutObject(int Index, QObject *AObject)
{
    CheckIndex(Index);
    Item &item = FList[std::size_t(Index)];
    if (item.Obj == AObject)
        return;
    Changing();
    item.Obj = AObject;
    Changed();
}

// Checks neither range nor order: the index must be within 0 and the count, and in a sorted list
// it must be the place found by Find.
int TStringList::InsertItem(int Index, const QString &S, QObject *AObject)
{
    Changing();
    FList.insert(FList.begin() + Index, Item{S, AObject});
    Changed();
    return Index;
}

void TStringList::Insert(int Index, const QString &S)
{
    InsertObject(Index, S, nullptr);
}

void TStringList::InsertObject(int Index, const QString &S, QObject *AObject)
{
    CheckUnsorted();
    // Index may equal the count, which appends.
    if (Index < 0 || Index > GetCount())
        IndexError(Index);
    InsertItem(Index, S, AObject);
}

int TStringList::Add(const QString &S)
{
    return AddObject(S, nullptr);
}

// The single route for adding one line, also used by Add. An unsorted list appends and ignores
// FDuplicates.
int TStringList::AddObject(const QString &S, QObject *AObject)
{
    if (!FSorted)
        return InsertItem(GetCount(), S, AObject);
    int index = 0;
    if (Find(S, index)) {
        switch (FDuplicates) {
        case dupIgnore:
            // The line already present keeps its own object; `AObject` is not stored.
            return index;
        case dupError:
            throw EStringListError("String list does not allow duplicates", index);
        case dupAccept:
            // After its equals, so that equal lines keep the order they came in.
            while (index < GetCount() && CompareStrings(FList[std::size_t(index)].S, S) == 0)
                ++index;
            break;
        }
    }
    return InsertItem(index, S, AObject);
}

void TStringList::Delete(int Index)
{
    CheckIndex(Index);
    Changing();
    FList.erase(FList.begin() + Index);
    Changed();
}

// Clearing an empty list is no change and raises no event.
void TStringList::Clear()
{
    if (FList.empty())
        return;
    Changing();
    FList.clear();
    Changed();
}

void TStringList::Exchange(int Index1, int Index2)
{
    CheckUnsorted();
    CheckIndex(Index1);
    CheckIndex(Index2);
    if (Index1 == Index2)
        return;
    Changing();
    // Swaps whole items, so each object stays with its line.
    std::swap(FList[std::size_t(Index1)], FList[std::size_t(Index2)]);
    Changed();
}

void TStringList::Move(int CurIndex, int NewIndex)
{
    CheckUnsorted();
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    if (CurIndex == NewIndex)
        return;
    Changing();
    Item item = std::move(FList[std::size_t(CurIndex)]);
    // Erasing first shifts the later lines down, which makes NewIndex the final position as in
    // TStrings::Move.
    FList.erase(FList.begin() + CurIndex);
    FList.insert(FList.begin() + NewIndex, std::move(item));
    Changed();
}

int TStringList::CompareStrings(const QString &S1, const QString &S2) const
{
    return QString::compare(S1, S2, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Relies on FList being ordered by CompareStrings. In a, c, c, looking for c gives true and 1, b
// gives false and 1, and d gives false and 3, which is the count and so no readable index.
bool TStringList::Find(const QString &S, int &Index) const
{
    const auto it = std::lower_bound(
        FList.begin(), FList.end(), S,
        [this](const Item &item, const QString &key) { return CompareStrings(item.S, key) < 0; });
    Index = int(it - FList.begin());
    return it != FList.end() && CompareStrings(it->S, S) == 0;
}

int TStringList::IndexOf(const QString &S) const
{
    if (!FSorted)
        return TStrings::IndexOf(S);
    int index = 0;
    return Find(S, index) ? index : -1;
}

// Stable, so lines that compare equal, such as A and a without case sensitivity, keep their
// relative order.
void TStringList::SortItems(std::vector<Item> &Items) const
{
    std::stable_sort(Items.begin(), Items.end(),
                     [this](const Item &a, const Item &b) { return CompareStrings(a.S, b.S) < 0; });
}

// Sorts a copy and compares it with the list, so that an already ordered list raises no events.
// Works on unsorted lists as well and leaves FSorted alone.
void TStringList::Sort()
{
    std::vector<Item> sorted = FList;
    SortItems(sorted);
    bool moved = false;
    for (std::size_t i = 0; i < sorted.size() && !moved; ++i)
        moved = sorted[i].S != FList[i].S || sorted[i].Obj != FList[i].Obj;
    if (!moved)
        return;
    Changing();
    FList = std::move(sorted);
    Changed();
}

void TStringList::SetSorted(bool Value)
{
    if (FSorted == Value)
        return;
    // Sorting comes before the flag is set, because Find may be used only on ordered lines. Lines
    // that are already equal all stay; the duplicates rule applies to later additions.
    if (Value)
        Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (FCaseSensitive == Value)
        return;
    // Set before sorting, since CompareStrings reads it; a sorted list must be reordered at once
    // or binary search would use a different order from the one stored.
    FCaseSensitive = Value;
    if (FSorted)
        Sort();
}

// Everything that can be refused happens on `result`, before Changing is called and FList
// replaced. Replacing with no items empties the list.
void TStringList::Merge(std::vector<Item> Items, bool Replace)
{
    if (!Replace && Items.empty())
        return;
    std::vector<Item> result;
    if (!FSorted) {
        if (!Replace)
            result = FList;
        result.insert(result.end(), std::make_move_iterator(Items.begin()),
                      std::make_move_iterator(Items.end()));
    } else {
        // Present lines first, so that among equals they stay ahead of the new ones, then
        // one stable sort; a run of equal lines decides what the duplicates rule keeps.
        struct Tagged
        {
            Item item;
            bool present;
        };
        std::vector<Tagged> all;
        all.reserve((Replace ? 0 : FList.size()) + Items.size());
        if (!Replace) {
            for (const Item &item : FList)
                all.push_back({item, true});
        }
        for (Item &item : Items)
            all.push_back({std::move(item), false});
        std::stable_sort(all.begin(), all.end(), [this](const Tagged &a, const Tagged &b) {
            return CompareStrings(a.item.S, b.item.S) < 0;
        });
        result.reserve(all.size());
        for (std::size_t i = 0; i < all.size();) {
            // Finds the run [i, end) of equal lines before any is moved out, since a moved-from
            // string can no longer be compared.
            std::size_t end = i + 1;
            while (end < all.size() && CompareStrings(all[i].item.S, all[end].item.S) == 0)
                ++end;
            bool kept = false;
            for (std::size_t k = i; k < end; ++k) {
                // Present lines are never duplicates here, even of each other; a new line is one
                // once the run has kept something. With a present and A and b new, ignoring case
                // under dupIgnore, the first run keeps a and drops A, and the result is a, b.
                const bool duplicate = kept && !all[k].present;
                if (duplicate && FDuplicates == dupError)
                    throw EStringListError("String list does not allow duplicates");
                if (duplicate && FDuplicates == dupIgnore)
                    continue;
                result.push_back(std::move(all[k].item));
                kept = true;
            }
            i = end;
        }
    }
    // Empty before and after means no change, so no events.
    if (result.empty() && FList.empty())
        return;
    Changing();
    FList = std::move(result);
    Changed();
}

void TStringList::SetAll(std::vector<QString> Items)
{
    std::vector<Item> items;
    items.reserve(Items.size());
    for (QString &s : Items)
        items.push_back(Item{std::move(s), nullptr});
    Merge(std::move(items), true);
}

// Copies the source first, so adding a list to itself doubles an unsorted list without reading
// lines that are being added. One Merge also means one pair of events.
void TStringList::AddStrings(const TStrings &Source)
{
    std::vector<Item> items;
    items.reserve(std::size_t(Source.GetCount()));
    for (int i = 0, n = Source.GetCount(); i < n; ++i)
        items.push_back(Item{Source.Get(i), Source.GetObject(i)});
    Merge(std::move(items), false);
}

void TStringList::Assign(const TStrings &Source)
{
    if (&Source == this)
        return;
    std::vector<Item> items;
    items.reserve(std::size_t(Source.GetCount()));
    for (int i = 0, n = Source.GetCount(); i < n; ++i)
        items.push_back(Item{Source.Get(i), Source.GetObject(i)});
    // May throw under dupError; the old lines are then still in place. Sorting, case and duplicate
    // settings stay this list's own and decide how the lines are taken in.
    Merge(std::move(items), true);
    // The settings follow only once the lines are in, so that a refused Assign changes
    // nothing at all.
    SetDelimiter(Source.Delimiter());
    SetQuoteChar(Source.QuoteChar());
    SetStrictDelimiter(Source.StrictDelimiter());
    SetNameValueSeparator(Source.NameValueSeparator());
    SetLineBreak(Source.LineBreak());
}

void TStringList::SetValues(const QString &Name, const QString &Value)
{
    if (!FSorted) {
        TStrings::SetValues(Name, Value);
        return;
    }
    // A sorted list cannot change a line in place: the new line takes its own position.
    const int i = IndexOfName(Name);
    // Joins the deletion and the addition into one change notification. The object is read before
    // Delete so that the new line can take it over.
    TStringsUpdate update(*this);
    QObject *obj = i >= 0 ? FList[std::size_t(i)].Obj : nullptr;
    if (i >= 0)
        Delete(i);
    if (!Value.isEmpty())
        AddObject(Name + NameValueSeparator() + Value, obj);
}

void TStringList::SetUpdateState(bool Updating)
{
    if (Updating) {
        FChangedInUpdate = false;
        FChangingSent = false;
        return;
    }
    // Copied and reset before the handler is called, because the handler may open a bracket of its
    // own, which uses the same flags.
    const bool changed = FChangedInUpdate;
    FChangedInUpdate = false;
    FChangingSent = false;
    if (changed && OnChange)
        OnChange(this);
}

void TStringList::Changing()
{
    if (UpdateCount() > 0) {
        // Only the first change in a bracket is announced; the flag is set before the call, so a
        // change made by the handler itself does not announce again.
        if (FChangingSent)
            return;
        FChangingSent = true;
    }
    if (OnChanging)
        OnChanging(this);
}

// Inside a bracket the change is only noted, and SetUpdateState(false) raises OnChange later;
// outside one, each change raises it immediately.
void TStringList::Changed()
{
    if (UpdateCount() > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (OnChange)
        OnChange(this);
}

} // namespace kxrt
