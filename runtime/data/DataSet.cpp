/*
 * Implements a data set's cursor, state, filter, editing entry points and record look-up, and the
 * notices that keep attached views in step. An event runs from the data set through its sources to
 * the links hooked on each. Storage is reached through the do... methods, which number records
 * from 0, while RecNo and FieldNo count from 1. Reads go to the edit buffer, the painted record or
 * the current record, depending on the state and on m_paintIndex. Moves first post a pending edit,
 * then fire BeforeScroll, change the position through scrollTo and fire AfterScroll.
 */
#include "runtime/data/DataSet.h"

#include "runtime/data/Fields.h"
#include "runtime/rtl/DateTime.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>

namespace kxrt {

// ---- field definitions -------------------------------------------------------------------

int TFieldDefs::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const TFieldDef *TFieldDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &m_defs[size_t(i)];
}

// Names are unique without regard to letter case, so "Id" is refused once "ID" exists. The
// reference returned points into m_defs, and a later Add may move the elements, so don't keep it
// across calls.
TFieldDef &TFieldDefs::Add(const QString &name, FieldType type, int size, bool required)
{
    if (name.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("A field definition needs a name"));
    if (IndexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Attributes = required ? unsigned(faRequired) : 0u;
    // Numbered from 1 by place: the third definition gets 3. Code that needs the index into the
    // definitions takes FieldNo - 1.
    d.FieldNo = int(m_defs.size()) + 1;
    m_defs.push_back(d);
    return m_defs.back();
}

// ---- data links and sources --------------------------------------------------------------

TDataLink::~TDataLink()
{
    SetDataSource(nullptr);
}

// Keeps both ends of the hook in agreement: the link leaves the old source's list before it enters
// the new one. ActiveChanged comes last, when the link can already read its new source. Passing
// null only unhooks.
void TDataLink::SetDataSource(TDataSource *source)
{
    if (source == m_source)
        return;
    if (m_source) {
        auto &l = m_source->m_links;
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
    m_source = source;
    if (m_source)
        m_source->m_links.push_back(this);
    ActiveChanged();
}

TDataSet *TDataLink::DataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

bool TDataLink::Active() const
{
    return m_source && m_source->Enabled() && m_source->DataSet() && m_source->DataSet()->Active();
}

TDataSource::TDataSource(QObject *owner)
    : QObject(owner)
{}

// The links' pointers are cleared directly, not through SetDataSource, which would erase from
// m_links while this loop walks it. For the same reason the links get no ActiveChanged here.
TDataSource::~TDataSource()
{
    for (TDataLink *l : m_links)
        l->m_source = nullptr;
    m_links.clear();
    if (m_dataSet)
        m_dataSet->removeSource(this);
}

QObject *TDataSource::dataSetObject() const
{
    return m_dataSet;
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addSource(this);
    // Sent even when the new data set is null, so that links drop what they showed of the old one.
    notify(TDataEvent::Active);
}

// Calls the links itself because notify returns at once while the source is disabled, and
// switching off would then go unnoticed.
void TDataSource::SetEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    // Links read the data set afresh either way.
    const std::vector<TDataLink *> links = m_links;
    for (TDataLink *l : links)
        if (std::find(m_links.begin(), m_links.end(), l) != m_links.end())
            l->ActiveChanged();
}

TDataSetState TDataSource::State() const
{
    return m_enabled && m_dataSet ? m_dataSet->State() : dsInactive;
}

// Passes one event to the links first and then to the source's own handler, so a handler runs
// after the links have reacted. `info` is used only for Scrolled, `field` only for Record.
void TDataSource::notify(TDataEvent e, int info, TField *field)
{
    if (!m_enabled)
        return;
    // A handler may free a link (a grid closing): call only those still hooked.
    const std::vector<TDataLink *> links = m_links;
    for (TDataLink *l : links) {
        // The snapshot may hold a pointer to a link that is already freed. It is only compared
        // with the live list here, and used only if still found there.
        if (std::find(m_links.begin(), m_links.end(), l) == m_links.end())
            continue;
        switch (e) {
        case TDataEvent::Active:
            l->ActiveChanged();
            break;
        case TDataEvent::Changed:
            l->DataSetChanged();
            break;
        case TDataEvent::Scrolled:
            l->DataSetScrolled(info);
            break;
        case TDataEvent::Record:
            l->RecordChanged(field);
            break;
        case TDataEvent::Editing:
            l->EditingChanged();
            break;
        case TDataEvent::Layout:
            l->LayoutChanged();
            break;
        }
    }
    if (e == TDataEvent::Active || e == TDataEvent::Editing)
        OnStateChange(this);
    else
        OnDataChange(this);
}

// ---- the data set ------------------------------------------------------------------------

namespace {

// Key values in one form per field kind, so that 12, 12.0 and "12" find the same integer.
Variant keyForm(FieldType t, const Variant &v, bool &ok)
{
    ok = true;
    if (v.isNull() || v.isEmpty())
        return Variant::null();
    if (isIntegerType(t)) {
        const std::int64_t i = v.toInt64(&ok);
        return ok ? Variant(i) : Variant();
    }
    if (isNumericType(t)) {
        const double d = v.toDouble(&ok);
        return ok ? Variant(d) : Variant();
    }
    if (isDateTimeType(t)) {
        // Text is parsed as a date instead of being converted by toDate, and both ways end in the
        // same double, so a date given as text meets the stored date.
        double d = v.isText() ? 0 : v.toDate(&ok);
        if (v.isText())
            ok = TryStrToDateTime(v.toString(), d);
        return ok ? Variant(d) : Variant();
    }
    if (t == FieldType::Boolean) {
        const bool b = v.toBool(&ok);
        return ok ? Variant(b) : Variant();
    }
    return Variant(v.toString());
}

// Depends on order: the keys (1, 2) and (2, 1) normally get different hashes. locateIndex and
// Locate must therefore combine the fields in the same sequence, both starting from 0.
std::size_t combine(std::size_t h, std::size_t v)
{
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

} // namespace

// Records by the hash of their key values: a flat open-addressing table of chains rather than
// a node-based map, because a refresh checks a selection of 100k keys against it and scattered
// nodes fall out of the caches at that size. Eight bytes an entry: the tag is the high half of
// the spread hash, and records whose tags meet share a chain (Locate compares the values of
// every record it walks).
struct TDataSet::LocateIndex
{
    struct Chain
    {
        std::uint32_t tag = 0;
        int first = -1; // -1: an unused entry
    };
    quint64 version = 0;
    bool byBookmark = false;   // records are numbered by bookmark, not by place
    std::vector<Chain> chains; // size a power of two, at most half used
    std::vector<int> next;     // the next record of the same chain, in record order

    // The low bits of the result choose the starting slot and the high 32 bits become the tag, so
    // the input has to be mixed well into both halves.
    static std::uint64_t spread(std::size_t h)
    {
        std::uint64_t x = h;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    }
    // The position of a hash's chain, or of the unused entry where it belongs.
    std::size_t find(std::size_t h) const
    {
        const std::uint64_t x = spread(h);
        const auto tag = std::uint32_t(x >> 32);
        // Works as a modulo because the table size is a power of two: with 256 entries the mask is
        // 255.
        const std::size_t mask = chains.size() - 1;
        std::size_t i = std::size_t(x) & mask;
        // Linear probing with wrap-around. It ends because at least half the entries are unused,
        // and it needs no deletion marks because entries are never removed; a stale index is
        // rebuilt whole.
        while (chains[i].first >= 0 && chains[i].tag != tag)
            i = (i + 1) & mask;
        return i;
    }
    static std::uint32_t tagOf(std::size_t h) { return std::uint32_t(spread(h) >> 32); }
};

TDataSet::TDataSet(QObject *owner)
    : QObject(owner)
{}

// The list is emptied before any source is told, and each source loses its pointer before its
// notice, so links that react see a source without a data set.
TDataSet::~TDataSet()
{
    const std::vector<TDataSource *> sources = m_sources;
    m_sources.clear();
    for (TDataSource *s : sources) {
        s->m_dataSet = nullptr;
        s->notify(TDataEvent::Active);
    }
}

void TDataSet::addSource(TDataSource *s)
{
    m_sources.push_back(s);
}

void TDataSet::removeSource(TDataSource *s)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), s), m_sources.end());
}

// While controls are disabled, events are dropped, not queued; EnableControls makes up for them
// with a single notice. The list is copied because a handler may attach or detach sources.
void TDataSet::dataEvent(TDataEvent e, int info, TField *field)
{
    if (m_disableCount > 0)
        return;
    const std::vector<TDataSource *> sources = m_sources;
    for (TDataSource *s : sources)
        if (std::find(m_sources.begin(), m_sources.end(), s) != m_sources.end())
            s->notify(e, info, field);
}

// Calls nest, and only the outermost one records whether the set was active. After two calls, the
// first EnableControls brings the count to 1 and sends nothing; the second sends the notice.
void TDataSet::DisableControls()
{
    if (m_disableCount++ == 0)
        m_activeAtDisable = Active();
}

void TDataSet::EnableControls()
{
    // A surplus call is ignored, so the count cannot go negative.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // One notice for everything that happened meanwhile.
    if (Active() != m_activeAtDisable)
        dataEvent(TDataEvent::Active);
    else if (Active())
        dataEvent(TDataEvent::Changed);
}

void TDataSet::SetActive(bool on)
{
    if (on)
        Open();
    else
        Close();
}

void TDataSet::checkActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on a closed "
                                            "dataset")
                                 .arg(Name().isEmpty() ? QStringLiteral("DataSet") : Name()));
}

// Opening or closing is announced as Active; a change between open states, such as dsBrowse to
// dsEdit, as Editing. The old activity must be read before m_state is overwritten.
void TDataSet::setState(TDataSetState s)
{
    if (s == m_state)
        return;
    const bool wasActive = Active();
    m_state = s;
    if (wasActive != Active())
        dataEvent(TDataEvent::Active);
    else
        dataEvent(TDataEvent::Editing);
}

void TDataSet::createFields()
{
    destroyFields();
    for (int i = 0; i < m_defs.Count(); ++i) {
        const TFieldDef &d = m_defs[i];
        // Hidden columns (keys an answer carries for its own use) get no field unless asked.
        if ((d.Attributes & faHiddenCol) && !m_defs.HiddenFields)
            continue;
        // The field gets its index in the definitions, not its place in m_fields. If definition 0
        // is hidden, the first field created carries index 1.
        m_fields.push_back(createField(this, d, i));
    }
}

// The resolved Locate list goes too, since its definition indexes belong to the fields being
// dropped. m_fields is emptied before the deletes, so code that looks at it meanwhile meets no
// freed field.
void TDataSet::destroyFields()
{
    m_locateFields.clear();
    m_locateDefs.clear();
    std::vector<TField *> old;
    old.swap(m_fields);
    for (TField *f : old)
        delete f;
}

// Does nothing, and fires no events, if already open. The state changes only after the rows are
// filtered and the cursor placed, so links told of the opening can read at once. If a step up to
// the filter throws, the fields are destroyed and the state stays as it was.
void TDataSet::Open()
{
    if (Active())
        return;
    BeforeOpen(this);
    try {
        doOpen();
        // While the state is still inactive, this flag is what lets fieldValue return real values
        // to a filter handler instead of null.
        createFields();
        // After the fields exist: an OnFilterRecord handler reads them.
        m_opening = true;
        if (m_filtered)
            doApplyFilter();
        m_opening = false;
    } catch (...) {
        m_opening = false;
        destroyFields();
        throw;
    }
    m_locate.clear();
    m_locateRows.clear();
    m_paintIndex = -1;
    const int n = doRecordCount();
    if (n > 0)
        doSetCurrentIndex(0);
    m_bof = true;
    // An empty set is at its beginning and its end at once, so a loop that runs until the end does
    // not start.
    m_eof = n == 0;
    setState(dsBrowse);
    AfterOpen(this);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    BeforeClose(this);
    doClose();
    destroyFields();
    m_locate.clear();
    m_locateRows.clear();
    m_paintIndex = -1;
    m_bof = m_eof = true;
    setState(dsInactive);
    AfterClose(this);
}

TField *TDataSet::FindField(const QString &name) const
{
    for (TField *f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        throw EDatabaseError(QStringLiteral("%1: Field '%2' not found")
                                 .arg(Name().isEmpty() ? QStringLiteral("DataSet") : Name(), name));
    return f;
}

Variant TDataSet::FieldValues(const QString &name) const
{
    return FieldByName(name)->Value();
}

// A painted record takes precedence over the cursor, which lets a view read any row without moving
// the current one.
int TDataSet::activeIndex() const
{
    return m_paintIndex >= 0 ? m_paintIndex : doCurrentIndex();
}

Variant TDataSet::activeValue(int defIndex) const
{
    const int i = activeIndex();
    return i < 0 ? Variant::null() : recordValue(defIndex, i);
}

Variant TDataSet::fieldValue(int defIndex) const
{
    if (!Active() && !m_opening)
        return Variant::null();
    // The edit buffer belongs to the current record only. While a row is painted, its value comes
    // from recordValue instead, or every painted row would show the edited values.
    if ((m_state == dsEdit || m_state == dsInsert) && m_paintIndex < 0)
        return editValue(defIndex);
    return activeValue(defIndex);
}

void TDataSet::setFieldValue(int defIndex, const Variant &v)
{
    if (m_state != dsEdit && m_state != dsInsert)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode")
                                 .arg(Name().isEmpty() ? QStringLiteral("DataSet") : Name()));
    setEditValue(defIndex, v);
    // Stays null for a column without a field, such as a hidden one; the Record event is then sent
    // with no field.
    TField *changed = nullptr;
    for (TField *f : m_fields)
        if (f->FieldNo() == defIndex + 1)
            changed = f;
    dataEvent(TDataEvent::Record, 0, changed);
}

// This group is the read-only default: the edit value is the record's value, and setting,
// appending or editing throws. Insert just calls Append, and Post only checks the state.
Variant TDataSet::editValue(int defIndex) const
{
    return activeValue(defIndex);
}

void TDataSet::setEditValue(int, const Variant &)
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::Append()
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::Insert()
{
    Append();
}

void TDataSet::Edit()
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::Post()
{
    if (m_state != dsEdit && m_state != dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
}

void TDataSet::Cancel() {}

// A pending edit is posted before the cursor leaves its record. If Post throws, the exception
// stops the caller before it has moved or fired BeforeScroll.
void TDataSet::checkBrowseMode()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

// An index of -1 means there is no record to go to and leaves the cursor alone. The event is sent
// even if the index is unchanged, because the begin and end flags may have changed. It carries the
// distance: from 3 to 7 sends 4.
void TDataSet::scrollTo(int index, bool bof, bool eof)
{
    const int before = doCurrentIndex();
    if (index >= 0 && index != before)
        doSetCurrentIndex(index);
    m_bof = bof;
    m_eof = eof;
    m_paintIndex = -1;
    dataEvent(TDataEvent::Scrolled, index - before);
}

void TDataSet::First()
{
    checkBrowseMode();
    BeforeScroll(this);
    const int n = doRecordCount();
    scrollTo(n > 0 ? 0 : -1, true, n == 0);
    AfterScroll(this);
}

void TDataSet::Last()
{
    checkBrowseMode();
    BeforeScroll(this);
    const int n = doRecordCount();
    scrollTo(n > 0 ? n - 1 : -1, n == 0, true);
    AfterScroll(this);
}

// Returns how far the cursor really moved. With 10 records and the cursor at index 8, MoveBy(5)
// wants 13, stops at 9, sets the end flag and returns 1. The end flag needs an attempt to pass the
// last record: landing on it exactly does not set it. A distance of 0 still posts a pending edit.
int TDataSet::MoveBy(int distance)
{
    checkBrowseMode();
    const int n = doRecordCount();
    if (distance == 0)
        return 0;
    BeforeScroll(this);
    const int from = std::max(doCurrentIndex(), 0);
    // Computed in 64 bits so that a very large distance cannot overflow before it is clamped.
    const qint64 want = qint64(from) + distance;
    const int to = int(std::clamp<qint64>(want, 0, std::max(n - 1, 0)));
    const bool bof = n == 0 || (distance < 0 && want < 0);
    const bool eof = n == 0 || (distance > 0 && want > n - 1);
    scrollTo(n > 0 ? to : -1, bof, eof);
    AfterScroll(this);
    return to - from;
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

// Counts from 1 and follows the painted record. 0 means closed, empty, or on a record being
// inserted, which has no place yet.
int TDataSet::RecNo() const
{
    if (!Active() || doRecordCount() == 0)
        return 0;
    if (m_state == dsInsert && m_paintIndex < 0)
        return 0;
    return activeIndex() + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    checkBrowseMode();
    const int n = doRecordCount();
    if (n == 0)
        return;
    // Out-of-range numbers go to the nearest record: with 5 records, 0 goes to the first and 9 to
    // the last.
    const int to = std::clamp(recNo, 1, n) - 1;
    if (to == doCurrentIndex() && m_paintIndex < 0)
        return;
    BeforeScroll(this);
    scrollTo(to, false, false);
    AfterScroll(this);
}

int TDataSet::RecordCount() const
{
    return Active() ? doRecordCount() : 0;
}

// On a closed or unfiltered set the text is only stored; Open or SetFiltered applies it later. If
// applying throws, the old text is restored, so the property keeps matching the rows shown.
void TDataSet::SetFilter(const QString &criteria)
{
    if (criteria == m_filter)
        return;
    const QString old = m_filter;
    m_filter = criteria;
    if (Active() && m_filtered) {
        try {
            doApplyFilter();
        } catch (...) {
            m_filter = old; // the descendant left its rows as they were
            throw;
        }
        rowsReset();
    }
}

// The flag is changed before doApplyFilter, which runs for switching off as well as on, and is put
// back if that throws.
void TDataSet::SetFiltered(bool on)
{
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (Active()) {
        try {
            doApplyFilter();
        } catch (...) {
            m_filtered = !on;
            throw;
        }
        rowsReset();
    }
}

// Starts from true, so without a handler that says otherwise the record is kept.
bool TDataSet::acceptRecord()
{
    bool accept = true;
    OnFilterRecord(this, accept);
    return accept;
}

// For a changed set of visible rows: the cursor returns to the first record. m_locateRows is kept
// because it is numbered by bookmark, not by place, and locateIndex checks its version before use.
void TDataSet::rowsReset()
{
    m_locate.clear();
    m_paintIndex = -1;
    const int n = doRecordCount();
    if (n > 0)
        doSetCurrentIndex(0);
    m_bof = true;
    m_eof = n == 0;
    dataEvent(TDataEvent::Changed);
}

void TDataSet::dataSetChanged()
{
    m_locate.clear();
    dataEvent(TDataEvent::Changed);
}

// On a record being inserted this only cancels the insertion. A pending edit is cancelled rather
// than posted, since its record is about to go.
void TDataSet::Delete()
{
    checkActive();
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_state == dsEdit)
        Cancel();
    const int index = doCurrentIndex();
    if (doRecordCount() == 0 || index < 0)
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on an empty "
                                            "dataset")
                                 .arg(Name().isEmpty() ? QStringLiteral("DataSet") : Name()));
    BeforeDelete(this);
    doDelete(index);
    m_locate.clear();
    m_paintIndex = -1;
    // The record after the deleted one becomes current; after the last, the new last.
    const int n = doRecordCount();
    if (n > 0)
        doSetCurrentIndex(std::min(index, n - 1));
    m_bof = n == 0;
    // With 5 records, deleting index 4 leaves 4; the cursor goes to 3 and the end flag is set, as
    // 4 >= 4. Deleting index 1 leaves the cursor at 1, now on the following record, with the flag
    // clear.
    m_eof = n == 0 || index >= n;
    dataEvent(TDataEvent::Changed);
    AfterDelete(this);
}

TBookmark TDataSet::GetBookmark() const
{
    if (!Active() || doRecordCount() == 0)
        return {};
    const int i = activeIndex();
    return i < 0 ? TBookmark() : TBookmark{doBookmark(i)};
}

bool TDataSet::BookmarkValid(const TBookmark &b) const
{
    return Active() && !b.isNull() && doIndexOfBookmark(b.id) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark &b)
{
    checkBrowseMode();
    // Looked up after checkBrowseMode, because posting may change where records stand.
    const int index = b.isNull() ? -1 : doIndexOfBookmark(b.id);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Record not found: the bookmark is not valid"));
    BeforeScroll(this);
    scrollTo(index, false, false);
    AfterScroll(this);
}

// A descendant whose doBookmarkSpan is not negative has to supply real values here. With nulls,
// the index would hold only the hash of null and Locate would miss the records.
Variant TDataSet::bookmarkValue(int, qint64) const
{
    return Variant::null();
}

// Returns the cached index for this field list and case rule, rebuilding it when the version
// differs. With a bookmark span it covers every bookmark from 0 to span - 1, shown or not, and so
// outlasts a change of filter; otherwise it covers the shown records by place.
const TDataSet::LocateIndex &TDataSet::locateIndex(const std::vector<int> &defs,
                                                   bool caseInsensitive)
{
    const int span = doBookmarkSpan();
    const bool byBookmark = span >= 0;
    auto &slot = (byBookmark ? m_locateRows : m_locate)[{defs, caseInsensitive}];
    const quint64 version = byBookmark ? doKeysVersion() : doRowsVersion();
    if (slot && slot->version == version)
        return *slot;
    slot = std::make_unique<LocateIndex>();
    slot->version = version;
    slot->byBookmark = byBookmark;
    const int n = byBookmark ? span : doRecordCount();
    slot->next.assign(size_t(n), -1);
    // At least twice as many entries as records keeps the table half empty: 100 records need 200,
    // rounded up to 256. The minimum is 16, so even an empty index can be probed.
    slot->chains.assign(std::bit_ceil(std::max<std::size_t>(16, std::size_t(n) * 2)), {});
    std::vector<int> last(slot->chains.size(), -1); // the chain's last record, while building
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < n; ++i) {
        std::size_t h = 0;
        for (int d : defs) {
            bool ok = true;
            const Variant v = byBookmark ? bookmarkValue(d, i) : recordValue(d, i);
            h = combine(h, keyForm(m_defs[d].DataType, v, ok).hash(cs));
        }
        const std::size_t at = slot->find(h);
        LocateIndex::Chain &chain = slot->chains[at];
        if (chain.first < 0)
            chain = {LocateIndex::tagOf(h), i};
        else
            slot->next[size_t(last[at])] = i;
        last[at] = i;
    }
    return *slot;
}

// Moves to the first record whose fields equal the values, or start with them under loPartialKey.
// When nothing matches it returns false without scrolling, though a pending edit has already been
// posted.
bool TDataSet::Locate(const QString &keyFields, const Variant &keyValues, TLocateOptions options)
{
    checkBrowseMode();
    // A selection is checked key by key with the same field list: resolve it once.
    if (keyFields != m_locateFields || m_locateDefs.empty()) {
        std::vector<int> resolved;
        for (const QString &raw : keyFields.split(u';')) {
            const QString name = raw.trimmed();
            if (!name.isEmpty())
                resolved.push_back(FieldByName(name)->FieldNo() - 1);
        }
        if (resolved.empty())
            throw EDatabaseError(QStringLiteral("Locate needs at least one key field"));
        // Stored only once every name has resolved; an unknown name throws above and leaves the
        // earlier list intact.
        m_locateDefs = std::move(resolved);
        m_locateFields = keyFields;
    }
    const std::vector<int> &defs = m_locateDefs;
    std::vector<Variant> wanted;
    if (keyValues.isArray()) {
        for (int i = 0; i < keyValues.arrayCount(); ++i)
            wanted.push_back(keyValues.element(i));
    } else {
        wanted.push_back(keyValues);
    }
    if (wanted.size() != defs.size())
        throw EDatabaseError(QStringLiteral("Locate: %1 key fields but %2 values")
                                 .arg(defs.size())
                                 .arg(wanted.size()));
    const int n = doRecordCount();
    if (n == 0)
        return false;
    const bool ci = options & loCaseInsensitive;
    const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
    std::vector<Variant> keys;
    for (size_t k = 0; k < defs.size(); ++k) {
        bool ok = true;
        keys.push_back(keyForm(m_defs[defs[k]].DataType, wanted[k], ok));
        if (!ok)
            return false; // a value that the field cannot hold matches no record
    }
    // Compares real values, as an equal hash or tag proves nothing. The prefix test applies to
    // text keys only; numbers, dates and null records must be equal even in a partial search.
    auto matchesAt = [&](int i, bool partial) {
        for (size_t k = 0; k < defs.size(); ++k) {
            bool ok = true;
            const Variant v = keyForm(m_defs[defs[k]].DataType, recordValue(defs[k], i), ok);
            if (partial && keys[k].isText() && !v.isNull()) {
                if (!v.toString().startsWith(keys[k].toString(), cs))
                    return false;
            } else if (!v.equals(keys[k], cs)) {
                return false;
            }
        }
        return true;
    };
    int found = -1;
    if (options & loPartialKey) {
        // A prefix has no hash; partial look-ups scan.
        for (int i = 0; i < n && found < 0; ++i)
            if (matchesAt(i, true))
                found = i;
    } else {
        const LocateIndex &idx = locateIndex(defs, ci);
        // Must be built just as in locateIndex: same field order, same key form, same case rule.
        std::size_t h = 0;
        for (const Variant &k : keys)
            h = combine(h, k.hash(cs));
        // If no record has this hash, find may return an unused entry, whose first is -1, and the
        // loop does not run.
        for (int i = idx.chains[idx.find(h)].first; i >= 0; i = idx.next[size_t(i)]) {
            if (!idx.byBookmark) {
                if (matchesAt(i, false)) {
                    found = i;
                    break;
                }
                continue;
            }
            // By bookmark the chain is in the rows' own order, not the records': the first
            // record is the match with the lowest place among those shown.
            const int at = doIndexOfBookmark(i);
            // A negative place means the row is not shown. Testing the place before the values
            // spares a comparison for rows that could not improve on the match so far.
            if (at >= 0 && (found < 0 || at < found) && matchesAt(at, false))
                found = at;
        }
    }
    if (found < 0)
        return false;
    BeforeScroll(this);
    scrollTo(found, false, false);
    AfterScroll(this);
    return true;
}

// ---- the painted record ------------------------------------------------------------------

TActiveRecordScope::TActiveRecordScope(TDataSet *dataSet, int recNo)
    : m_dataSet(dataSet)
{
    if (!dataSet)
        return;
    m_previous = dataSet->m_paintIndex;
    if (dataSet->Active() && recNo >= 1 && recNo <= dataSet->doRecordCount())
        dataSet->m_paintIndex = recNo - 1;
}

TActiveRecordScope::~TActiveRecordScope()
{
    // Restores the earlier value rather than -1, so scopes can be nested. The data set is held by
    // plain pointer and must outlive the scope.
    if (m_dataSet)
        m_dataSet->m_paintIndex = m_previous;
}

} // namespace kxrt
