#pragma once

// Object helpers of the host library: the ordered variant list behind a list frame's
// selection, and the pointer-list sort of the dialog base form.

#include "runtime/rtl/Variant.h"

#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kxlib {

// An ordered list of variants compared by value (Variant::equals, case-sensitive). The grid
// asks IndexOf for every painted row and a refresh deletes entries from anywhere in the list,
// so both are logarithmic: entries live in slots that are only marked dead on Delete, a
// Fenwick tree over the live marks turns slot <-> position, and a hash index maps each value
// to its live slots. Dead slots are squeezed out once they outnumber the live ones.
//
// A list frame's node ids are nearly always the integers of one key column, and a selection
// of every row of a million-row list must not cost a variant per row. So while every
// entry is an integer of one variant type the entries are kept as plain 64-bit integers, and
// a variant is made only when one is asked for; the first entry of another kind turns the
// list into variants for good (until Clear). The index and the tree are made when first
// needed rather than on every bulk change, and the tree exists only while dead slots do. The index
// is a table by value while the entries are distinct integers within a range of at most 64 values
// an entry (a list's ids), else a flat open-addressing table of 8-byte (tag, slot) entries rather
// than a node-based map, so that it stays compact.
//
// Selecting every row shares the key column instead of copying it (ShareIntegers): the
// rows' integers do not change while they live, so the list reads them where they lie and
// takes a copy of its own only when it changes in a way that needs one, or when it is told
// that the rows are about to go (Detach).
class TVariantList
{
public:
    int Count() const { return m_alive; }
    // Appends the value and returns its position.
    int Add(const kxrt::Variant &value);
    // The value at a position; an empty variant for a position out of range.
    kxrt::Variant Get(int index) const;
    // The first position that holds a value equal to `value`, -1 when there is none.
    int IndexOf(const kxrt::Variant &value) const;
    bool Contains(const kxrt::Variant &value) const { return IndexOf(value) >= 0; }
    // Appends many values at once (select all, a range): the index and the tree are made
    // once for all of them rather than entry by entry.
    void Append(std::vector<kxrt::Variant> values);
    // Appends integers that stand for variants of one integer type (Variant::fromInt(v, type))
    // without making a variant of any: what selecting every row of an integer key does.
    void AppendIntegers(std::vector<std::int64_t> values, kxrt::TVarType type);
    // Into an empty list: the integers from..to, which `owner` keeps alive and unchanged, are
    // read where they lie until the list needs its own copy (Add, an append, the squeeze
    // after removals, Detach); Delete only marks. Into a list that is not empty, a copy, as
    // AppendIntegers.
    void ShareIntegers(std::shared_ptr<const void> owner, const std::int64_t *from,
                       const std::int64_t *to, kxrt::TVarType type);
    // Copies shared integers into the list and lets their owner go: before the rows they were
    // shared from are dropped, so that the old rows do not stay in memory beside new ones.
    void Detach();
    // Removes the entry at a position; a position out of range is ignored.
    void Delete(int index);
    // Removes every entry the test drops, in one pass (a refresh that prunes); gives how
    // many went. The test sees the entries in order; when it throws, the entries it dropped
    // until then are gone and the error goes on.
    int RemoveIf(const std::function<bool(const kxrt::Variant &)> &drop);
    // The variant type of the entries while every one is an integer of that one type (they
    // are then read by LeadingIntegersEqual and RemoveIfInteger), else varEmpty; varEmpty for an
    // empty list as well.
    kxrt::TVarType IntegerType() const { return m_alive > 0 ? m_intType : kxrt::varEmpty; }
    // How many entries, from the first on, equal keys[0], keys[1] and so on (at most n), while
    // IntegerType() is not varEmpty (otherwise 0): whether ticks follow the rows side by side.
    std::size_t LeadingIntegersEqual(const std::int64_t *keys, std::size_t n) const;
    // RemoveIf over the integers, while IntegerType() is not varEmpty (otherwise nothing
    // goes): the prune of a selection of integer keys, with no variant per entry.
    template <class Drop> int RemoveIfInteger(Drop &&drop)
    {
        if (IntegerType() == kxrt::varEmpty)
            return 0;
        int removed = 0;
        const std::int64_t *ints = intData();
        try {
            for (std::size_t s = 0, n = intCount(); s < n; ++s) {
                if (isLive(s) && drop(ints[s])) {
                    markDead(s);
                    ++removed;
                }
            }
        } catch (...) {
            finishRemoval(removed); // what was dropped until then goes; the list stays whole
            throw;
        }
        return finishRemoval(removed);
    }
    void Clear();
    // Changes with every Add, Delete and Clear: what was decided on the list's contents
    // holds while it stays the same.
    quint64 Version() const { return m_version; }

private:
    bool intMode() const { return m_intType != kxrt::varEmpty; }
    std::size_t slotCount() const { return intMode() ? intCount() : m_slots.size(); }
    // The integers of the integer form, shared or the list's own.
    const std::int64_t *intData() const { return m_shared ? m_sharedInts : m_ints.data(); }
    std::size_t intCount() const { return m_shared ? m_sharedCount : m_ints.size(); }
    void ownIntegers(); // the shared integers copied into m_ints
    void dropShared();
    bool isLive(std::size_t slot) const { return m_live.empty() || m_live[slot]; }
    void markDead(std::size_t slot);
    int finishRemoval(int removed);
    void toVariants(); // leaves the integer form
    kxrt::Variant slotValue(std::size_t slot) const;
    static bool integerOf(const kxrt::Variant &value, kxrt::TVarType &type, std::int64_t &v);
    int indexOfInteger(const kxrt::Variant &value) const;
    int scanIndexOf(const kxrt::Variant &value) const;

    int slotOfPosition(int index) const;
    int positionOfSlot(int slot) const;
    void fenwickAdd(int slot, int delta);
    int fenwickPrefix(int count) const; // live slots among the first `count` slots
    void compact();

    kxrt::TVarType m_intType = kxrt::varEmpty; // not varEmpty: the entries are integers
    std::vector<std::int64_t> m_ints;
    // Non-null while the integers are shared: then they are m_sharedInts, not m_ints.
    std::shared_ptr<const void> m_shared;
    const std::int64_t *m_sharedInts = nullptr;
    std::size_t m_sharedCount = 0;
    std::vector<kxrt::Variant> m_slots;
    // Both empty while every slot is live: positions are then slots.
    std::vector<std::uint8_t> m_live;
    std::vector<int> m_tree; // Fenwick tree, 1-based over the slots

    struct IndexEntry
    {
        std::uint32_t tag = 0; // the high half of the spread hash
        int slot = -1;         // -1 never used (ends a probe), -2 removed (probing goes on)
    };
    static std::uint64_t spread(std::uint64_t h);
    std::uint64_t slotHash(std::size_t slot) const;
    static std::uint64_t valueHash(const kxrt::Variant &value);
    void ensureIndex() const;
    void indexInsert(std::uint64_t hash, int slot) const;
    void indexRemove(int slot);
    void rebuildTree();

    // Entries of equal values follow each other along a probe sequence in ascending slot
    // order, because removed entries are never reused before a rebuild. Made on the first
    // look-up after it was dropped.
    mutable std::vector<IndexEntry> m_index; // size a power of two, at most half used
    mutable std::size_t m_indexUsed = 0;     // entries not -1, removed ones included
    mutable bool m_indexValid = false;
    // Instead of the hash table, while the entries are distinct integers within a range of
    // at most 64 values an entry: the slot of each value (-1 for none), by value - m_directMin
    // when the range is narrow, else by the rank of the value's bit in m_directBits
    // (m_directRanks: the bits set before each word).
    mutable bool m_direct = false;
    mutable std::vector<int> m_directSlots;
    mutable std::vector<std::uint64_t> m_directBits;
    mutable std::vector<std::uint32_t> m_directRanks;
    mutable std::int64_t m_directMin = 0;
    bool makeDirectIndex() const;
    // The entry of a value the table has room for, else null.
    int *directEntry(std::int64_t value) const;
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
