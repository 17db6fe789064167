#pragma once

// String lists as the desktop runtime has them: ordered lines, each with an associated object
// pointer, read and written as one text, as delimited text and as name=value pairs.
//
// TStrings is the abstract list: a descendant supplies the primitives (Get, GetCount, Insert,
// Delete, Clear and, if it keeps them, the objects), and everything else is built on them, so
// that a widget can expose its own items (combo items, memo lines) through this interface.
// TStringList keeps the lines itself and adds sorting and change events.
//
// The object of a line is a QObject pointer, the runtime's TObject. The lists never own it:
// whoever stores a pointer keeps it alive and takes it out again.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QObject;

namespace kxrt {

// Raised for an index out of range ("List index out of bounds (5)") and for operations that
// a sorted or duplicate-free list refuses.
class EStringListError : public std::out_of_range
{
public:
    explicit EStringListError(const std::string &message, int index = -1)
        : std::out_of_range(message)
        , FIndex(index)
    {}
    int Index() const { return FIndex; } // -1 when the error is not about an index

private:
    int FIndex;
};

class TStrings;
// Change events of a list. Kept to a plain callable here; the UI layer has its own
// method-pointer type for component events.
using TStringsEvent = std::function<void(TStrings *Sender)>;

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings
{
public:
    TStrings() = default;
    virtual ~TStrings() = default;
    TStrings(const TStrings &) = delete;
    TStrings &operator=(const TStrings &) = delete;

    // --- primitives -------------------------------------------------------------------------
    virtual QString Get(int Index) const = 0;
    virtual int GetCount() const = 0;
    virtual void Insert(int Index, const QString &S) = 0; // 0 <= Index <= Count
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;
    // Defaults: Put deletes and re-inserts the line with its object; a list that keeps no
    // objects answers null and ignores PutObject.
    virtual void Put(int Index, const QString &S);
    virtual QObject *GetObject(int Index) const;
    virtual void PutObject(int Index, QObject *AObject);

    // --- built on the primitives ------------------------------------------------------------
    virtual int Add(const QString &S); // returns the index of the new line
    virtual int AddObject(const QString &S, QObject *AObject);
    virtual void InsertObject(int Index, const QString &S, QObject *AObject);
    virtual void Exchange(int Index1, int Index2);
    virtual void Move(int CurIndex, int NewIndex);
    virtual void AddStrings(const TStrings &Source);
    // Lines, objects and the text settings (delimiter, quote, strictness, separators).
    virtual void Assign(const TStrings &Source);
    bool Equals(const TStrings &Other) const; // same lines in the same order

    // Without regard to letter case unless the list says otherwise (CompareStrings).
    virtual int IndexOf(const QString &S) const;
    int IndexOfName(const QString &Name) const;
    int IndexOfObject(const QObject *AObject) const;

    int Count() const { return GetCount(); }
    QString Strings(int Index) const { return Get(Index); }
    QObject *Objects(int Index) const { return GetObject(Index); }

    // list[i] reads a line; on a non-const list it can also be assigned (Put).
    class LineRef
    {
    public:
        LineRef(TStrings *owner, int index)
            : FOwner(owner)
            , FIndex(index)
        {}
        operator QString() const { return FOwner->Get(FIndex); }
        LineRef(const LineRef &) = default;
        LineRef &operator=(const QString &S)
        {
            FOwner->Put(FIndex, S);
            return *this;
        }
        // list[0] = list[1] copies the line, it does not re-point the reference.
        LineRef &operator=(const LineRef &Other) { return *this = QString(Other); }
        bool operator==(const QString &S) const { return FOwner->Get(FIndex) == S; }

    private:
        TStrings *FOwner; // not owned
        int FIndex;
    };
    LineRef operator[](int Index) { return LineRef(this, Index); }
    QString operator[](int Index) const { return Get(Index); }

    // Every line followed by LineBreak. Setting splits at CR, LF and CR LF; a final line
    // break adds no empty line.
    QString Text() const;
    void SetText(QStringView Value);
    QString LineBreak() const { return FLineBreak; }
    void SetLineBreak(const QString &Value) { FLineBreak = Value; }

    // Delimited text by the desktop runtime's rules. Reading: without StrictDelimiter a blank
    // or control character (anything up to U+0020) also ends an item and runs of them are
    // skipped; an item that begins with QuoteChar runs to the closing quote, doubled quotes
    // inside stand for one, and the quotes are removed; a delimiter at the very end adds an
    // empty item. Writing quotes the items that would not read back otherwise; a list of
    // one empty line is written as two quotes.
    QString DelimitedText() const;
    void SetDelimitedText(QStringView Value);
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar Value) { FDelimiter = Value; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar Value) { FQuoteChar = Value; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }
    // Delimited text with ',' and '"', never strict, whatever the list's own settings are.
    QString CommaText() const;
    void SetCommaText(QStringView Value);

    // name=value lines. Names(i) is "" for a line without the separator; Values(name) is ""
    // for a name that is not there; setting an empty value deletes the line.
    QChar NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(QChar Value) { FNameValueSeparator = Value; }
    QString Names(int Index) const;
    QString Values(const QString &Name) const;
    virtual void SetValues(const QString &Name, const QString &Value);
    QString ValueFromIndex(int Index) const;

    // Brackets around a series of changes: change notification is held back until the
    // outermost EndUpdate. An EndUpdate without BeginUpdate is ignored.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    QStringList ToStringList() const;

    // Splitting and joining by the delimited-text rules, without a list.
    static std::vector<QString> SplitDelimited(QStringView Text, QChar Delimiter, QChar QuoteChar,
                                               bool Strict);
    static QString JoinDelimited(const std::vector<QString> &Items, QChar Delimiter,
                                 QChar QuoteChar, bool Strict);

protected:
    // Called when the outermost bracket opens (true) and closes (false).
    virtual void SetUpdateState(bool Updating);
    // Negative, 0 or positive; without regard to case here.
    virtual int CompareStrings(const QString &S1, const QString &S2) const;
    // Replaces every line by `Items` (no objects). A list that can fail halfway (a sorted
    // list refusing duplicates) overrides this to change nothing on failure.
    virtual void SetAll(std::vector<QString> Items);

    [[noreturn]] static void IndexError(int Index);
    void CheckIndex(int Index) const; // 0 <= Index < Count

private:
    void CopySettings(const TStrings &Source);

    int FUpdateCount = 0;
    QChar FDelimiter = u',';
    QChar FQuoteChar = u'"';
    QChar FNameValueSeparator = u'=';
    bool FStrictDelimiter = false;
    QString FLineBreak = QStringLiteral("\n");
};

// Opens a bracket for the lifetime of the guard, so that it is closed on every path.
class TStringsUpdate
{
public:
    explicit TStringsUpdate(TStrings &Strings)
        : FStrings(Strings)
    {
        FStrings.BeginUpdate();
    }
    ~TStringsUpdate() { FStrings.EndUpdate(); }
    TStringsUpdate(const TStringsUpdate &) = delete;
    TStringsUpdate &operator=(const TStringsUpdate &) = delete;

private:
    TStrings &FStrings;
};

class TStringList : public TStrings
{
public:
    TStringList() = default;
    ~TStringList() override = default;

    QString Get(int Index) const override;
    int GetCount() const override;
    void Insert(int Index, const QString &S) override;
    void Delete(int Index) override;
    void Clear() override;
    void Put(int Index, const QString &S) override;
    QObject *GetObject(int Index) const override;
    void PutObject(int Index, QObject *AObject) override;
    int Add(const QString &S) override;
    int AddObject(const QString &S, QObject *AObject) override;
    void InsertObject(int Index, const QString &S, QObject *AObject) override;
    void Exchange(int Index1, int Index2) override;
    void Move(int CurIndex, int NewIndex) override;
    void AddStrings(const TStrings &Source) override;
    void Assign(const TStrings &Source) override;
    int IndexOf(const QString &S) const override;
    void SetValues(const QString &Name, const QString &Value) override;

    // Binary search of a sorted list: true with the first match's index, or false with the
    // index where S would go. Meaningful only while Sorted.
    bool Find(const QString &S, int &Index) const;
    void Sort();

    // While sorted, lines go to their place and Insert, Put, Exchange and Move are refused.
    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    // What Add does with a line that a sorted list already holds.
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);

    // OnChanging comes before a change, OnChange after it. Inside an update bracket each is
    // raised at most once: OnChanging before the first change, OnChange when the outermost
    // bracket closes; a bracket in which nothing changed raises neither.
    TStringsEvent OnChange;
    TStringsEvent OnChanging;

protected:
    void SetUpdateState(bool Updating) override;
    int CompareStrings(const QString &S1, const QString &S2) const override;
    void SetAll(std::vector<QString> Items) override;
    virtual void Changing();
    virtual void Changed();

private:
    struct Item
    {
        QString S;
        QObject *Obj = nullptr; // not owned
    };

    void CheckUnsorted() const;
    int InsertItem(int Index, const QString &S, QObject *AObject);
    // Adds `Items` to the present lines (or replaces them) in one step: sorted and checked
    // for duplicates as a whole, so that a refused duplicate leaves the list as it was.
    void Merge(std::vector<Item> Items, bool Replace);
    void SortItems(std::vector<Item> &Items) const;

    std::vector<Item> FList;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = dupIgnore;
    bool FChangedInUpdate = false;
    bool FChangingSent = false;
};

} // namespace kxrt
