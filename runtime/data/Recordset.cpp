#include "runtime/data/Recordset.h"

#include "runtime/rtl/Collation.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kxrt {

namespace {

QString noRecord()
{
    return QStringLiteral("Either BOF or EOF is true, or the current record has been deleted");
}

// Parses "a ASC, [b c] DESC" against the rows' fields.
std::vector<std::pair<int, bool>> parseSortKeys(const QString &text, const RecordsetData &data)
{
    std::vector<std::pair<int, bool>> keys;
    const QStringList parts = text.split(u',');
    // Blank text means no sort. It has to return here, because split gives one empty part for it
    // and the loop would reject that as a missing field name.
    if (text.trimmed().isEmpty())
        return keys;
    for (const QString &raw : parts) {
        QString part = raw.trimmed();
        bool desc = false;
        // Cuts a trailing keyword only when white space precedes it, so a field called "Desc" or
        // "MyDesc" keeps its name. "[b c] DESC" becomes "[b c]" here and "b c" once the brackets
        // are gone.
        auto stripWord = [&part](QLatin1StringView word) {
            if (part.size() > word.size() && part.endsWith(word, Qt::CaseInsensitive) &&
                part[part.size() - word.size() - 1].isSpace()) {
                part.chop(word.size());
                part = part.trimmed();
                return true;
            }
            return false;
        };
        if (stripWord(QLatin1StringView("DESC")))
            desc = true;
        else
            stripWord(QLatin1StringView("ASC"));
        if (part.startsWith(u'[') && part.endsWith(u']'))
            part = part.mid(1, part.size() - 2).trimmed();
        if (part.isEmpty())
            throw ERecordsetError(QStringLiteral("Sort order \"%1\" names no field").arg(text));
        const int col = data.indexOf(part);
        if (col < 0)
            throw ERecordsetError(
                QStringLiteral("Sort order names an unknown field \"%1\"").arg(part));
        keys.emplace_back(col, desc);
    }
    return keys;
}

// The collation keys of one text column for the rows of a view, in one arena, found by row:
// computed once per sort, so that comparisons compare bytes and never ask ICU.
struct ColumnKeys
{
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> at, len; // by row; rows outside the view stay 0

    ColumnKeys(const std::vector<std::uint32_t> &view, const RecordsetData &d, int col)
        : at(std::size_t(d.rowCount()))
        , len(std::size_t(d.rowCount()))
    {
        const TextCollator &collator = TextCollator::user();
        for (std::uint32_t r : view) {
            if (d.isNull(col, int(r)))
                continue;
            at[r] = std::uint32_t(bytes.size());
            len[r] = collator.appendKey(d.textAt(col, int(r)), bytes);
        }
    }
    int compare(std::uint32_t a, std::uint32_t b) const
    {
        const std::uint32_t n = std::min(len[a], len[b]);
        const int c = n ? std::memcmp(bytes.data() + at[a], bytes.data() + at[b], n) : 0;
        if (c != 0)
            return c;
        return len[a] < len[b] ? -1 : len[a] > len[b] ? 1 : 0;
    }
};

int compareCell(const RecordsetData &d, int col, int a, int b, const ColumnKeys *keys)
{
    const bool na = d.isNull(col, a), nb = d.isNull(col, b);
    if (na || nb)
        return na == nb ? 0 : na ? -1 : 1;
    switch (d.storage(col)) {
    case RecordsetData::Storage::Int:
    case RecordsetData::Storage::Decimal: {
        const auto x = d.intAt(col, a), y = d.intAt(col, b);
        return x < y ? -1 : y < x ? 1 : 0;
    }
    case RecordsetData::Storage::Real: {
        const double x = d.realAt(col, a), y = d.realAt(col, b);
        return x < y ? -1 : y < x ? 1 : 0;
    }
    case RecordsetData::Storage::Text:
        return keys->compare(std::uint32_t(a), std::uint32_t(b));
    }
    return 0;
}

// The first 16 bytes of a row's collation key as two integers that compare as the bytes
// do (shorter keys padded with 0, a byte no key holds), and where the rest lies.
struct TextKey
{
    std::uint64_t hi, lo;
    std::uint32_t at, len; // the whole key in the arena
    std::uint32_t row;
};

inline std::uint64_t packBytes(const std::uint8_t *p, std::uint32_t n)
{
    std::uint64_t k = 0;
    for (std::uint32_t i = 0; i < 8; ++i)
        k = (k << 8) | (i < n ? p[i] : 0u);
    return k;
}

// Loads the 16 bytes of each record's key that follow `depth` into its integers.
void packAt(std::vector<TextKey>::iterator first, std::vector<TextKey>::iterator last,
            const std::uint8_t *bytes, std::uint32_t depth)
{
    for (auto k = first; k != last; ++k) {
        const std::uint32_t n = k->len > depth ? k->len - depth : 0;
        const std::uint8_t *p = bytes + k->at + depth;
        k->hi = n ? packBytes(p, n) : 0;
        k->lo = n > 8 ? packBytes(p + 8, n - 8) : 0;
    }
}

// Sorts records whose keys agree in their first `depth` bytes by the 16 bytes after them,
// held in the records; each run that agrees in those as well, and whose keys go on, is
// sorted the same way by the next 16. The arena is read once per record and level, in
// order, never per comparison: names with long beginnings in common cost a few passes
// instead of a scattered read for most comparisons. Stable at every level; a key that ends
// sorts before the keys it begins (its padding is 0, a byte no key holds).
void sortByKeyBytes(std::vector<TextKey>::iterator first, std::vector<TextKey>::iterator last,
                    const std::uint8_t *bytes, std::uint32_t depth, bool desc)
{
    std::stable_sort(first, last, [desc](const TextKey &a, const TextKey &b) {
        if (a.hi != b.hi)
            return desc ? a.hi > b.hi : a.hi < b.hi;
        return desc ? a.lo > b.lo : a.lo < b.lo;
    });
    const std::uint32_t next = depth + 16;
    for (auto run = first; run != last;) {
        auto end = run + 1;
        bool goesOn = run->len > next;
        while (end != last && end->hi == run->hi && end->lo == run->lo) {
            goesOn = goesOn || end->len > next;
            ++end;
        }
        if (end - run > 1 && goesOn) {
            packAt(run, end, bytes, next);
            sortByKeyBytes(run, end, bytes, next, desc);
        }
        run = end;
    }
}

// Sorting by one text column (a click on a column title): each row's collation key is made
// once into one arena, and the records are sorted by the key bytes they carry
// (sortByKeyBytes).
void sortByText(std::vector<std::uint32_t> &view, const RecordsetData &d, int col, bool desc)
{
    // Nulls first (last when descending), in their order.
    std::vector<std::uint32_t> nulls;
    std::vector<TextKey> keys;
    std::vector<std::uint8_t> arena;
    keys.reserve(view.size());
    arena.reserve(view.size() * 24);
    const TextCollator &collator = TextCollator::user();
    for (std::uint32_t r : view) {
        if (d.isNull(col, int(r))) {
            nulls.push_back(r);
            continue;
        }
        const auto at = std::uint32_t(arena.size());
        const std::uint32_t len = collator.appendKey(d.textAt(col, int(r)), arena);
        keys.push_back({0, 0, at, len, r});
    }
    // The arena has stopped moving.
    packAt(keys.begin(), keys.end(), arena.data(), 0);
    sortByKeyBytes(keys.begin(), keys.end(), arena.data(), 0, desc);
    view.clear();
    if (!desc)
        view.insert(view.end(), nulls.begin(), nulls.end());
    for (const TextKey &k : keys)
        view.push_back(k.row);
    if (desc)
        view.insert(view.end(), nulls.begin(), nulls.end());
}

void sortView(std::vector<std::uint32_t> &view, const RecordsetData &d,
              const std::vector<std::pair<int, bool>> &keys)
{
    if (keys.size() == 1 && d.storage(keys[0].first) == RecordsetData::Storage::Text) {
        sortByText(view, d, keys[0].first, keys[0].second);
        return;
    }
    // The collation keys of the text columns among the keys, made once for the sort.
    std::vector<std::unique_ptr<ColumnKeys>> textKeys(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (d.storage(keys[i].first) == RecordsetData::Storage::Text)
            textKeys[i] = std::make_unique<ColumnKeys>(view, d, keys[i].first);
    std::stable_sort(view.begin(), view.end(), [&](std::uint32_t a, std::uint32_t b) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto &[col, desc] = keys[i];
            const int c = compareCell(d, col, int(a), int(b), textKeys[i].get());
            if (c != 0)
                return desc ? c > 0 : c < 0;
        }
        return false;
    });
}

} // namespace

Recordset::Recordset(std::shared_ptr<RecordsetData> data, LockType lock)
    : m_data(std::move(data))
    , m_lock(lock)
{
    // Later code dereferences m_data without a test, so a null argument becomes a row set with no
    // fields and no rows.
    if (!m_data)
        m_data = std::make_shared<RecordsetData>(std::vector<FieldInfo>{});
    install({}, true);
    MoveFirst();
}

RecordsetPtr Recordset::create(std::shared_ptr<RecordsetData> data, LockType lock)
{
    return std::make_shared<Recordset>(std::move(data), lock);
}

RecordsetPtr Recordset::Clone(LockType lock) const
{
    return create(m_data, lock);
}

void Recordset::rebuild(const Criteria *criteria, const std::function<bool(int)> &extra,
                        const std::vector<std::pair<int, bool>> &keys,
                        std::vector<std::uint32_t> &view) const
{
    // Writes only to view and to the orders kept in the shared data, so a test that throws leaves
    // this cursor unchanged. Deleted rows never enter the view. The extra test is called last, on
    // rows that have passed the others.
    const RecordsetData &d = *m_data;
    const int n = d.rowCount();
    const bool testing = criteria && !criteria->isEmpty();
    const bool filtering = testing || extra;
    // A criterion that can test the whole column at once does so, a bit per row.
    std::vector<std::uint64_t> tested;
    const bool bulk = testing && criteria->matchAll(d, tested);
    // tested holds row r in word r / 64, bit r % 64: row 70 is bit 6 of word 1.
    auto accepted = [&](int r) {
        return !d.isDeleted(r) &&
               (!testing ||
                (bulk ? (tested[size_t(r) >> 6] >> (r & 63)) & 1u : criteria->matches(d, r))) &&
               (!extra || extra(r));
    };
    view.clear();
    if (keys.empty() && bulk && !extra) {
        // Only the rows the test kept are visited.
        for (std::size_t i = 0; i < tested.size(); ++i)
            for (std::uint64_t m = tested[i]; m; m &= m - 1) {
                // m & (m - 1) clears the lowest set bit, so the inner loop runs once per match:
                // word 1 with bits 0 and 2 set gives rows 64 and 66.
                const int r = int(i * 64) + __builtin_ctzll(m);
                if (!d.isDeleted(r))
                    view.push_back(std::uint32_t(r));
            }
        return;
    }
    if (keys.empty()) {
        // A filter may keep only a few rows, so a small block is reserved for it and the vector
        // grows as needed.
        view.reserve(size_t(filtering ? 1024 : n));
        for (int r = 0; r < n; ++r)
            if (accepted(r))
                view.push_back(std::uint32_t(r));
        return;
    }
    // A sorted list is filtered along its kept order, so that a search does not sort again:
    // a stable sort of all rows, filtered, is the stable sort of the filtered rows.
    RecordsetData::RowOrder order = d.keptOrder(keys);
    if (!order && filtering) {
        // No order kept: only the filtered rows are sorted, which may be far fewer.
        view.reserve(1024);
        for (int r = 0; r < n; ++r)
            if (accepted(r))
                view.push_back(std::uint32_t(r));
        sortView(view, d, keys);
        return;
    }
    if (!order) {
        // The full order is built without a filter so that it can be kept with the shared rows and
        // serve later filters, and clones, that use the same keys.
        std::vector<std::uint32_t> all;
        all.reserve(size_t(d.liveCount()));
        for (int r = 0; r < n; ++r)
            if (!d.isDeleted(r))
                all.push_back(std::uint32_t(r));
        sortView(all, d, keys);
        order = std::make_shared<const std::vector<std::uint32_t>>(std::move(all));
        d.keepOrder(keys, order);
    }
    if (!filtering) {
        view.reserve(order->size());
        // A kept order may be older than some deletions, so rows deleted since then are skipped.
        for (std::uint32_t r : *order)
            if (!d.isDeleted(int(r)))
                view.push_back(r);
        return;
    }
    // The test runs over the rows in their own order, where they lie one after another;
    // the kept order then only reads a bit per row, from a table that stays in the cache.
    std::vector<std::uint64_t> hit(size_t(n) / 64 + 1, 0);
    int hits = 0;
    for (int r = 0; r < n; ++r) {
        if (accepted(r)) {
            hit[size_t(r) >> 6] |= std::uint64_t(1) << (r & 63);
            ++hits;
        }
    }
    view.reserve(size_t(hits));
    for (std::uint32_t r : *order)
        if ((hit[r >> 6] >> (r & 63)) & 1u)
            view.push_back(r);
}

// Takes a finished list and drops what was derived from the old one. m_slot still refers to the
// old list afterwards, so the caller must place the cursor next.
void Recordset::install(std::vector<std::uint32_t> view, bool identityView)
{
    m_identity = identityView;
    m_view = std::move(view);
    m_slotOfRow.clear();
    if (!m_identity) {
        // Rows outside the list keep -1, which is how bookmarkValid and indexOfRow recognise a
        // filtered-out row.
        m_slotOfRow.assign(size_t(m_data->rowCount()), -1);
        for (size_t s = 0; s < m_view.size(); ++s)
            m_slotOfRow[m_view[s]] = std::int32_t(s);
    }
    m_live.clear();
    m_hasLive = false;
    // A built list holds live rows only; the identity list holds every row, so it must
    // still learn of the deletions made so far.
    m_applied = m_identity ? 0 : m_data->deletionLog().size();
    m_liveCount = slotCount();
    // Feeds version, so a new filter or sort changes it even when no row has been deleted.
    ++m_builds;
}

// Builds the tree in one linear pass: entry i, counted from 1, takes its own flag and then passes
// its finished sum to entry i + (i & -i). Four slots with slot 1 deleted have flags 1, 0, 1, 1 and
// give entries 1, 1, 1, 3.
void Recordset::buildLive() const
{
    const int n = slotCount();
    m_live.assign(size_t(n) + 1, 0);
    int count = 0;
    for (int s = 0; s < n; ++s) {
        const int flag = m_data->isDeleted(rowOfSlot(s)) ? 0 : 1;
        count += flag;
        m_live[size_t(s) + 1] += flag;
        const size_t parent = size_t(s + 1) + size_t((s + 1) & -(s + 1));
        if (parent <= size_t(n))
            m_live[parent] += m_live[size_t(s) + 1];
    }
    m_liveCount = count;
    m_hasLive = true;
    m_applied = m_data->deletionLog().size();
}

void Recordset::sync() const
{
    const auto &log = m_data->deletionLog();
    if (m_applied == log.size())
        return;
    // Without a tree the whole list is counted once from the deletion bits, which already include
    // the pending log entries. With one, a pending entry costs a single tree update.
    if (!m_hasLive) {
        buildLive();
        return;
    }
    const int n = slotCount();
    for (; m_applied < log.size(); ++m_applied) {
        const int row = int(log[m_applied]);
        // m_slotOfRow covers the rows that existed when the list was built, so a row past its end
        // has no slot here.
        const int slot = row < int(m_slotOfRow.size()) || m_identity ? slotOfRow(row) : -1;
        if (slot < 0)
            continue;
        // Takes the row out of the tree entries whose range covers its slot. Deleting slot 2 of
        // four lowers entries 3 and 4.
        for (int i = slot + 1; i <= n; i += i & -i)
            m_live[size_t(i)] -= 1;
        --m_liveCount;
    }
}

// Expects sync to have run. Without a tree no listed row is known to be deleted, so the answer is
// the slot plus one. A slot of -1 gives 0, which Move and nearestIndex rely on when the cursor is
// on slot 0.
int Recordset::rank(int slot) const
{
    if (slot < 0)
        return 0;
    if (!m_hasLive)
        return slot + 1;
    int sum = 0;
    for (int i = slot + 1; i > 0; i -= i & -i)
        sum += m_live[size_t(i)];
    return sum;
}

// Walks down the tree, skipping a block of slots when it holds fewer than k live ones. With flags
// 1, 0, 1, 1 and k = 2, the block of four holds 3 and is not skipped; the block of two holds 1 and
// is, leaving k = 1; entry 3 holds 1, so the answer is slot 2. k must lie in 1..liveTotal().
int Recordset::select(int k) const
{
    if (!m_hasLive)
        return k - 1;
    const int n = slotCount();
    int pos = 0;
    int step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && m_live[size_t(pos + step)] < k) {
            pos += step;
            k -= m_live[size_t(pos)];
        }
    }
    return pos; // 0-based slot of the k-th live one
}

int Recordset::liveTotal() const
{
    return m_liveCount;
}

void Recordset::setFilter(const QString &text)
{
    // Passes the present row filter along, so that changing the text does not remove it.
    setFilters(text, m_rowFilter);
}

void Recordset::setFilters(const QString &text, std::function<bool(int)> accept)
{
    Criteria c = Criteria::parse(text);
    c.bind(*m_data);
    // Built aside first: a test that throws leaves the cursor as it was.
    std::vector<std::uint32_t> view;
    const bool ident = c.isEmpty() && !accept && m_sortKeys.empty();
    if (!ident)
        rebuild(&c, accept, m_sortKeys, view);
    m_criteria = std::move(c);
    m_filterText = text;
    m_rowFilter = std::move(accept);
    install(std::move(view), ident);
    MoveFirst();
}

void Recordset::setRowFilter(std::function<bool(int)> accept)
{
    // Built aside first: a test that throws leaves the cursor as it was.
    std::vector<std::uint32_t> view;
    const bool ident = m_criteria.isEmpty() && !accept && m_sortKeys.empty();
    if (!ident)
        rebuild(&m_criteria, accept, m_sortKeys, view);
    m_rowFilter = std::move(accept);
    install(std::move(view), ident);
    MoveFirst();
}

void Recordset::setSort(const QString &text)
{
    auto keys = parseSortKeys(text, *m_data);
    // The row is remembered rather than the slot, since install gives rows new slots. Off the
    // records or on a deleted one this is -1, and the cursor goes to the first record.
    const int current = currentRow();
    std::vector<std::uint32_t> view;
    const bool ident = m_criteria.isEmpty() && !m_rowFilter && keys.empty();
    if (!ident)
        rebuild(&m_criteria, m_rowFilter, keys, view);
    m_sortKeys = std::move(keys);
    m_sortText = text;
    install(std::move(view), ident);
    if (current >= 0 && slotOfRow(current) >= 0)
        m_slot = slotOfRow(current);
    else
        MoveFirst();
}

int Recordset::RecordCount() const
{
    sync();
    return liveTotal();
}

int Recordset::AbsolutePosition() const
{
    sync();
    // This comes before the tests for the two ends: with no live records Bof and Eof are both
    // true, so neither end would describe the position.
    if (liveTotal() == 0)
        return adPosUnknown;
    if (m_slot < 0)
        return adPosBOF;
    if (m_slot >= slotCount())
        return adPosEOF;
    if (m_data->isDeleted(rowOfSlot(m_slot)))
        return adPosUnknown;
    return rank(m_slot);
}

void Recordset::setAbsolutePosition(int position)
{
    sync();
    if (position < 1 || position > liveTotal())
        throw ERecordsetError(QStringLiteral("Position %1 is outside the records (1..%2)")
                                  .arg(position)
                                  .arg(liveTotal()));
    m_slot = select(position);
}

bool Recordset::Bof() const
{
    sync();
    return m_slot < 0 || liveTotal() == 0;
}

bool Recordset::Eof() const
{
    sync();
    return m_slot >= slotCount() || liveTotal() == 0;
}

void Recordset::MoveFirst()
{
    sync();
    // With no live records the cursor is put past the end and select is not called, as it needs a
    // record to find.
    m_slot = liveTotal() > 0 ? select(1) : slotCount();
}

void Recordset::MoveLast()
{
    sync();
    m_slot = liveTotal() > 0 ? select(liveTotal()) : slotCount();
}

void Recordset::Move(int n)
{
    sync();
    if (n == 0)
        return;
    const int count = slotCount();
    const int total = liveTotal();
    int before; // live records before the cursor
    bool onLive = false;
    if (m_slot < 0) {
        before = 0;
    } else if (m_slot >= count) {
        before = total;
    } else {
        // Counts the live records strictly before the slot, whether or not the slot itself is
        // live. With flags 1, 0, 1, 1 and the cursor on deleted slot 1, before is 1: Move(1) aims
        // at record 2, which is slot 2, and Move(-1) at record 1, which is slot 0.
        before = rank(m_slot - 1);
        onLive = !m_data->isDeleted(rowOfSlot(m_slot));
    }
    if ((n > 0 && m_slot >= count) || (n < 0 && m_slot < 0))
        throw ERecordsetError(noRecord());
    // From a deleted slot the next record is the (before+1)-th and the previous the before-th.
    const qint64 target = n > 0 ? qint64(before) + n + (onLive ? 1 : 0) : qint64(before) + 1 + n;
    // Overshooting stops just off the records instead of throwing; a further move in the same
    // direction is what throws. The target is 64 bits wide so that a large n cannot wrap.
    if (target < 1)
        m_slot = -1;
    else if (target > total)
        m_slot = count;
    else
        m_slot = select(int(target));
}

void Recordset::MoveNext()
{
    Move(1);
}

void Recordset::MovePrevious()
{
    Move(-1);
}

bool Recordset::currentDeleted() const
{
    sync();
    return m_slot >= 0 && m_slot < slotCount() && m_data->isDeleted(rowOfSlot(m_slot));
}

int Recordset::currentRow() const
{
    sync();
    if (m_slot < 0 || m_slot >= slotCount())
        return -1;
    const int row = rowOfSlot(m_slot);
    return m_data->isDeleted(row) ? -1 : row;
}

int Recordset::checkedRow() const
{
    const int row = currentRow();
    if (row < 0)
        throw ERecordsetError(noRecord());
    return row;
}

void Recordset::Delete()
{
    if (m_lock == LockType::ReadOnly)
        throw ERecordsetError(QStringLiteral("The recordset is read-only"));
    // Also refuses a record that another cursor has already deleted, since currentRow gives -1 for
    // it.
    const int row = checkedRow();
    m_data->markDeleted(row);
    sync();
}

Recordset::Bookmark Recordset::bookmark() const
{
    return checkedRow();
}

bool Recordset::bookmarkValid(Bookmark b) const
{
    sync();
    // The range tests come before slotOfRow, which indexes its table without a check.
    return b >= 0 && b < m_data->rowCount() && !m_data->isDeleted(int(b)) && slotOfRow(int(b)) >= 0;
}

void Recordset::setBookmark(Bookmark b)
{
    if (!bookmarkValid(b))
        throw ERecordsetError(QStringLiteral("The bookmark is invalid: its record has been "
                                             "deleted or is filtered out"));
    m_slot = slotOfRow(int(b));
}

int Recordset::nearestIndex() const
{
    sync();
    const int total = liveTotal();
    if (total == 0)
        return -1;
    if (m_slot < 0)
        return 0;
    if (m_slot >= slotCount())
        return total - 1;
    // The number of live records before the slot is also the 0-based index of the record there, or
    // of the next one when the slot is deleted. If none follows it equals total, hence the limit:
    // three live records before a deleted last slot give 2.
    return std::min(rank(m_slot - 1), total - 1);
}

int Recordset::rowAt(int index) const
{
    sync();
    if (index < 0 || index >= liveTotal())
        return -1;
    return rowOfSlot(select(index + 1));
}

int Recordset::indexOfRow(int row) const
{
    sync();
    if (row < 0 || row >= m_data->rowCount() || m_data->isDeleted(row))
        return -1;
    const int slot = slotOfRow(row);
    return slot < 0 ? -1 : rank(slot) - 1;
}

Variant Recordset::value(int col) const
{
    if (col < 0 || col >= FieldCount())
        throw ERecordsetError(QStringLiteral("Field index %1 is out of range").arg(col));
    return m_data->value(col, checkedRow());
}

Variant Recordset::value(QStringView name) const
{
    const int col = fieldIndex(name);
    if (col < 0)
        throw ERecordsetError(QStringLiteral("Item cannot be found in the collection: field "
                                             "\"%1\"")
                                  .arg(name));
    return value(col);
}

bool Recordset::isNull(int col) const
{
    return m_data->isNull(col, checkedRow());
}

quint64 Recordset::version() const
{
    // The high half counts list builds and the low half logged deletions, so 2 builds and 5
    // deletions give 2 * 2^32 + 5. No sync is needed, because the log itself is shared. Deleting a
    // row that the filter hides changes the number too.
    return (m_builds << 32) + m_data->deletionLog().size();
}

} // namespace kxrt
