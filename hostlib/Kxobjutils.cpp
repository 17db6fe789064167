#include "hostlib/Kxobjutils.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace kxlib {

namespace {

int lowBit(int i)
{
    return i & -i;
}

} // namespace

int TVariantList::Add(const kxrt::Variant &value)
{
    ++m_version;
    const int slot = int(m_slots.size());
    m_slots.push_back(value);
    m_live.push_back(1);
    // Extending a Fenwick tree by one node: the new node covers (p - lowbit(p), p].
    const int p = slot + 1;
    m_tree.push_back(1 + fenwickPrefix(p - 1) - fenwickPrefix(p - lowBit(p)));
    ++m_alive;
    if ((m_indexUsed + 1) * 2 > m_index.size())
        rebuildIndex(); // takes in the new slot with the others
    else
        indexInsert(mixedHash(value), slot);
    return m_alive - 1;
}

void TVariantList::Append(std::vector<kxrt::Variant> values)
{
    if (values.empty())
        return;
    ++m_version;
    const std::size_t first = m_slots.size();
    if (m_slots.empty()) {
        m_slots = std::move(values);
    } else {
        m_slots.reserve(m_slots.size() + values.size());
        std::move(values.begin(), values.end(), std::back_inserter(m_slots));
    }
    const std::size_t added = m_slots.size() - first;
    m_live.resize(m_slots.size(), 1);
    m_alive += int(added);
    rebuildTree();
    if ((m_indexUsed + added) * 2 > m_index.size())
        rebuildIndex();
    else
        indexSlots(first, m_slots.size());
}

int TVariantList::RemoveIf(const std::function<bool(const kxrt::Variant &)> &drop)
{
    int removed = 0;
    for (std::size_t s = 0; s < m_slots.size(); ++s) {
        if (m_live[s] && drop(m_slots[s])) {
            m_live[s] = 0;
            ++removed;
        }
    }
    if (removed == 0)
        return 0;
    m_alive -= removed;
    compact(); // slots, tree and index made again once
    return removed;
}

const kxrt::Variant &TVariantList::Get(int index) const
{
    static const kxrt::Variant empty;
    if (index < 0 || index >= m_alive)
        return empty;
    return m_slots[std::size_t(slotOfPosition(index))];
}

int TVariantList::IndexOf(const kxrt::Variant &value) const
{
    if (m_index.empty())
        return -1;
    const std::size_t hash = mixedHash(value);
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = hash & mask; m_index[i].slot != -1; i = (i + 1) & mask) {
        const IndexEntry &e = m_index[i];
        if (e.slot >= 0 && e.hash == hash && m_slots[std::size_t(e.slot)].equals(value))
            return positionOfSlot(e.slot);
    }
    return -1;
}

void TVariantList::Delete(int index)
{
    if (index < 0 || index >= m_alive)
        return;
    ++m_version;
    const int slot = slotOfPosition(index);
    indexRemove(m_slots[std::size_t(slot)], slot);
    m_live[std::size_t(slot)] = 0;
    fenwickAdd(slot, -1);
    --m_alive;
    const int dead = int(m_slots.size()) - m_alive;
    if (dead > m_alive && dead > 64)
        compact();
}

void TVariantList::Clear()
{
    ++m_version;
    m_slots.clear();
    m_live.clear();
    m_tree.clear();
    m_index.clear();
    m_indexUsed = 0;
    m_alive = 0;
}

std::size_t TVariantList::mixedHash(const kxrt::Variant &value)
{
    // The variant's hash is made for equality, not spread: numbers hash their double's bits.
    // A 64-bit finaliser spreads them over the low bits that pick the table entry.
    std::uint64_t h = value.hash(Qt::CaseSensitive);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return std::size_t(h);
}

void TVariantList::indexInsert(std::size_t hash, int slot)
{
    const std::size_t mask = m_index.size() - 1;
    std::size_t i = hash & mask;
    while (m_index[i].slot != -1)
        i = (i + 1) & mask;
    m_index[i] = IndexEntry{hash, slot};
    ++m_indexUsed;
}

void TVariantList::indexRemove(const kxrt::Variant &value, int slot)
{
    if (m_index.empty())
        return;
    const std::size_t hash = mixedHash(value);
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = hash & mask; m_index[i].slot != -1; i = (i + 1) & mask) {
        if (m_index[i].slot == slot) {
            m_index[i].slot = -2;
            return;
        }
    }
}

void TVariantList::rebuildIndex()
{
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, std::size_t(m_alive) * 4));
    m_index.assign(capacity, IndexEntry{});
    m_indexUsed = 0;
    indexSlots(0, m_slots.size());
}

void TVariantList::indexSlots(std::size_t from, std::size_t to)
{
    // A large table is out of the caches: each entry's place is fetched a few entries
    // ahead, so that the misses overlap instead of following one another.
    constexpr std::size_t ahead = 16;
    const std::size_t mask = m_index.size() - 1;
    std::size_t hashes[ahead];
    auto fetch = [&](std::size_t s) {
        hashes[s % ahead] = m_live[s] ? mixedHash(m_slots[s]) : 0;
        __builtin_prefetch(&m_index[hashes[s % ahead] & mask], 1);
    };
    for (std::size_t s = from; s < to && s < from + ahead; ++s)
        fetch(s);
    for (std::size_t s = from; s < to; ++s) {
        const std::size_t hash = hashes[s % ahead];
        if (s + ahead < to)
            fetch(s + ahead); // takes the place of this one's hash, read above
        if (m_live[s])
            indexInsert(hash, int(s));
    }
}

void TVariantList::rebuildTree()
{
    // Each node adds itself to its parent: linear, where adding the slots one by one walks
    // the tree for each.
    m_tree.assign(m_slots.size(), 0);
    for (int p = 1; p <= int(m_tree.size()); ++p) {
        m_tree[std::size_t(p - 1)] += m_live[std::size_t(p - 1)];
        const int parent = p + lowBit(p);
        if (parent <= int(m_tree.size()))
            m_tree[std::size_t(parent - 1)] += m_tree[std::size_t(p - 1)];
    }
}

int TVariantList::slotOfPosition(int index) const
{
    if (m_alive == int(m_slots.size()))
        return index; // no dead slots: positions are slots
    // Descend the tree for the smallest prefix that holds index + 1 live slots.
    int pos = 0;
    int remaining = index + 1;
    for (int step = int(std::bit_floor(m_tree.size())); step > 0; step >>= 1) {
        const int next = pos + step;
        if (next <= int(m_tree.size()) && m_tree[std::size_t(next - 1)] < remaining) {
            pos = next;
            remaining -= m_tree[std::size_t(next - 1)];
        }
    }
    return pos; // the number of slots before the wanted one: its 0-based slot
}

int TVariantList::positionOfSlot(int slot) const
{
    if (m_alive == int(m_slots.size()))
        return slot;
    return fenwickPrefix(slot);
}

void TVariantList::fenwickAdd(int slot, int delta)
{
    for (int p = slot + 1; p <= int(m_tree.size()); p += lowBit(p))
        m_tree[std::size_t(p - 1)] += delta;
}

int TVariantList::fenwickPrefix(int count) const
{
    int sum = 0;
    for (int p = count; p > 0; p -= lowBit(p))
        sum += m_tree[std::size_t(p - 1)];
    return sum;
}

void TVariantList::compact()
{
    std::vector<kxrt::Variant> live;
    live.reserve(std::size_t(m_alive));
    for (std::size_t s = 0; s < m_slots.size(); ++s) {
        if (m_live[s])
            live.push_back(std::move(m_slots[s]));
    }
    Clear();
    m_slots = std::move(live);
    m_live.assign(m_slots.size(), 1);
    m_alive = int(m_slots.size());
    rebuildTree();
    rebuildIndex();
}

void doListSort(TList *list, const TListSortCompare &compare)
{
    if (!list || !compare)
        return;
    std::stable_sort(list->begin(), list->end(),
                     [&compare](void *a, void *b) { return compare(a, b) < 0; });
}

} // namespace kxlib
