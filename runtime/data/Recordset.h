#pragma once

#include "runtime/data/Criteria.h"
#include "runtime/data/RecordsetData.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kxrt {

class Recordset;
// A recordset is always held by shared pointer; a null pointer means "no recordset".
using RecordsetPtr = std::shared_ptr<Recordset>;

enum class LockType {
    Unspecified = -1,
    ReadOnly = 1,
    Pessimistic = 2,
    Optimistic = 3,
    BatchOptimistic = 4
};

// The positions AbsolutePosition reports off the records.
inline constexpr int adPosUnknown = -1;
inline constexpr int adPosBOF = -2;
inline constexpr int adPosEOF = -3;

// One cursor over shared rows: its own position, filter and sort. Clones share the rows, so a
// row deleted through one of them is gone for all; each learns of it from the rows' deletion
// log the next time it is used. Positions are kept as slots of the cursor's ordered row list
// plus a Fenwick tree of the live slots, so moving, positioning and deleting cost O(log n)
// even while most rows are being deleted.
class Recordset
{
public:
    using Bookmark = qint64; // the physical row; stable across filters, sorts and clones

    explicit Recordset(std::shared_ptr<RecordsetData> data, LockType lock = LockType::Unspecified);
    static RecordsetPtr create(std::shared_ptr<RecordsetData> data,
                               LockType lock = LockType::Unspecified);

    // A new cursor on the same rows, on its first record, without filter or sort.
    RecordsetPtr Clone(LockType lock = LockType::Unspecified) const;
    LockType lockType() const { return m_lock; }

    const RecordsetData &data() const { return *m_data; }
    const std::shared_ptr<RecordsetData> &sharedData() const { return m_data; }
    int FieldCount() const { return m_data->fieldCount(); }
    const FieldInfo &field(int i) const { return m_data->field(i); }
    int fieldIndex(QStringView name) const { return m_data->indexOf(name); } // -1: none

    // Criteria text (see Criteria.h); throws ECriteriaError and then keeps the old filter.
    // The cursor goes to the first record.
    QString Filter() const { return m_filterText; }
    void setFilter(const QString &criteria);
    // An extra test per physical row, ANDed with the criteria (a data set's OnFilterRecord).
    void setRowFilter(std::function<bool(int row)> accept);
    // Both at once, with one pass over the rows; throws as either does and then keeps the
    // old filter.
    void setFilters(const QString &criteria, std::function<bool(int row)> accept);

    // "Field [ASC|DESC], ..."; throws ERecordsetError and then keeps the old order. Stable;
    // Null first ascending; texts by code point. The current record stays current.
    QString Sort() const { return m_sortText; }
    void setSort(const QString &keys);

    int RecordCount() const;                // live records under the filter
    int AbsolutePosition() const;           // 1-based, or adPosBOF / adPosEOF
    void setAbsolutePosition(int position); // 1..RecordCount, else ERecordsetError
    bool Bof() const;
    bool Eof() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();     // ERecordsetError when already past the end
    void MovePrevious(); // ERecordsetError when already before the start
    void Move(int n);

    // Deletes the current record for every cursor on these rows. The cursor stays on the
    // deleted slot until it moves, as ADO's does.
    void Delete();
    bool currentDeleted() const;

    Bookmark bookmark() const;    // ERecordsetError off the records
    void setBookmark(Bookmark b); // ERecordsetError for a row deleted or filtered out
    bool bookmarkValid(Bookmark b) const;

    // The physical row of the current record; -1 off the records or on a deleted one.
    int currentRow() const;
    // The 0-based position of the current record; on a deleted one, of the record after it
    // (the last when none follows); -1 when there are no records.
    int nearestIndex() const;
    // The physical row of the record at a 0-based position, or -1.
    int rowAt(int index) const;
    // The 0-based position of a physical row, or -1 when it is not among the live records.
    int indexOfRow(int row) const;
    // Whether the records are the physical rows in their order, none filtered out, sorted
    // or deleted: position i is row i.
    bool rowsInPlace() const
    {
        sync();
        return m_identity && liveTotal() == m_data->rowCount();
    }
    // Whether every live row is among the records, in whatever order (no filter hides one).
    bool allRowsShown() const
    {
        sync();
        return liveTotal() == m_data->liveCount();
    }
    // Calls visit(row) with the physical rows of the records from the 0-based position
    // `from` on, in order, while it returns true: one pass over the slots, where rowAt for
    // each position would descend the live-slot tree once rows have been deleted.
    template <class Visit> void forEachRow(int from, Visit &&visit) const
    {
        sync();
        if (from < 0 || from >= liveTotal())
            return;
        for (int slot = select(from + 1), n = slotCount(); slot < n; ++slot) {
            const int row = rowOfSlot(slot);
            if (!m_data->isDeleted(row) && !visit(row))
                return;
        }
    }

    // Field values of the current record; ERecordsetError off the records.
    Variant value(int col) const;
    Variant value(QStringView name) const; // ERecordsetError for an unknown name
    bool isNull(int col) const;

    // Changes whenever the live records or their order change (delete, filter, sort).
    quint64 version() const;

private:
    void sync() const;
    void rebuild(const Criteria *criteria, const std::function<bool(int)> &extra,
                 const std::vector<std::pair<int, bool>> &keys,
                 std::vector<std::uint32_t> &outView) const;
    void install(std::vector<std::uint32_t> view, bool identity);
    void buildLive() const;
    bool identity() const { return m_identity; }
    int slotCount() const { return m_identity ? m_data->rowCount() : int(m_view.size()); }
    int rowOfSlot(int slot) const { return m_identity ? slot : int(m_view[size_t(slot)]); }
    int slotOfRow(int row) const { return m_identity ? row : m_slotOfRow[size_t(row)]; }
    int rank(int slot) const; // live slots in [0, slot]
    int select(int k) const;  // slot of the k-th live slot (1-based)
    int liveTotal() const;
    int checkedRow() const;

    std::shared_ptr<RecordsetData> m_data;
    LockType m_lock;
    QString m_filterText;
    QString m_sortText;
    Criteria m_criteria;
    std::function<bool(int)> m_rowFilter;
    std::vector<std::pair<int, bool>> m_sortKeys; // column, descending

    bool m_identity = true;                // no filter, no sort: slot == row
    std::vector<std::uint32_t> m_view;     // slot -> row (not identity)
    std::vector<std::int32_t> m_slotOfRow; // row -> slot or -1 (not identity)
    // Fenwick tree of live slots, built when the first deletion concerns this cursor.
    mutable std::vector<std::int32_t> m_live;
    mutable bool m_hasLive = false;
    mutable std::size_t m_applied = 0; // deletion log entries taken into account
    mutable int m_liveCount = 0;
    int m_slot = 0; // -1 before the first record, slotCount() after the last
    quint64 m_builds = 0;
};

} // namespace kxrt
