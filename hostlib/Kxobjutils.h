#pragma once

// Object helpers of the host library: the ordered variant list behind a list frame's
// selection, and the pointer-list sort of the dialog base form.

#include "runtime/rtl/Variant.h"

#include <QList>

#include <cstdint>
#include <functional>
#include <vector>

namespace kxlib {

// An ordered list of variants compared by value (Variant::equals, case-sensitive). The grid
// asks IndexOf for every painted row and a refresh deletes entries from anywhere in the list,
// so both are logarithmic: entries live in slots that are only marked dead on Delete, a
// Fenwick tree over the live marks turns slot <-> position, and a hash index maps each value
// to its live slots. Dead slots are squeezed out once they outnumber the live ones.
// The index is a flat open-addressing table of (hash, slot) pairs rather than a node-based
// map: a selection of 100k rows is looked up once per row on every refresh, and a table of
// 16-byte entries stays in the caches where a map's scattered nodes do not.
class TVariantList
{
public:
    int Count() const { return m_alive; }
    // Appends the value and returns its position.
    int Add(const kxrt::Variant &value);
    // The value at a position; an empty variant for a position out of range.
    const kxrt::Variant &Get(int index) const;
    // The first position that holds a value equal to `value`, -1 when there is none.
    int IndexOf(const kxrt::Variant &value) const;
    bool Contains(const kxrt::Variant &value) const { return IndexOf(value) >= 0; }
    // Appends many values at once (select all, a range): the index and the tree are made
    // once for all of them rather than entry by entry.
    void Append(std::vector<kxrt::Variant> values);
    // Removes the entry at a position; a position out of range is ignored.
    void Delete(int index);
    // Removes every entry the test drops, in one pass (a refresh that prunes); gives how
    // many went. The test sees the entries in order.
    int RemoveIf(const std::function<bool(const kxrt::Variant &)> &drop);
    void Clear();
    // Changes with every Add, Delete and Clear: what was decided on the list's contents
    // holds while it stays the same.
    quint64 Version() const { return m_version; }

private:
    int slotOfPosition(int index) const;
    int positionOfSlot(int slot) const;
    void fenwickAdd(int slot, int delta);
    int fenwickPrefix(int count) const; // live slots among the first `count` slots
    void compact();

    std::vector<kxrt::Variant> m_slots;
    std::vector<std::uint8_t> m_live;
    std::vector<int> m_tree; // Fenwick tree, 1-based over the slots
    struct IndexEntry
    {
        std::size_t hash = 0;
        int slot = -1; // -1 never used (ends a probe), -2 removed (probing goes on)
    };
    static std::size_t mixedHash(const kxrt::Variant &value);
    void indexInsert(std::size_t hash, int slot);
    void indexRemove(const kxrt::Variant &value, int slot);
    void rebuildIndex();
    void rebuildTree();
    void indexSlots(std::size_t from, std::size_t to);

    // Entries of equal values follow each other along a probe sequence in ascending slot
    // order, because removed entries are never reused before a rebuild.
    std::vector<IndexEntry> m_index; // size a power of two, at most half used
    std::size_t m_indexUsed = 0;     // entries not -1, removed ones included
    int m_alive = 0;
    quint64 m_version = 0;
};

// A list of untyped pointers, as the dialog base form collects its controls.
using TList = QList<void *>;
// Negative, 0 or positive, as item1 sorts before, with or after item2.
using TListSortCompare = std::function<int(void *item1, void *item2)>;

// Sorts the list into ascending order. Equal items keep their order, so that controls at
// the same place stay in the order they were collected. A null list or compare does nothing.
void doListSort(TList *list, const TListSortCompare &compare);

} // namespace kxlib
