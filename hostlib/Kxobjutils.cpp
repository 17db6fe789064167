#include "hostlib/Kxobjutils.h"

#include <algorithm>
#include <bit>

namespace kxlib {

namespace {

int lowBit(int i)
{
    return i & -i;
}

} // namespace

int TVariantList::Add(const kxrt::Variant &value)
{
    const int slot = int(m_slots.size());
    m_slots.push_back(value);
    m_live.push_back(1);
    // Extending a Fenwick tree by one node: the new node covers (p - lowbit(p), p].
    const int p = slot + 1;
    m_tree.push_back(1 + fenwickPrefix(p - 1) - fenwickPrefix(p - lowBit(p)));
    indexAdd(value, slot);
    return m_alive++;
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
    const auto it = m_index.find(value);
    if (it == m_index.end())
        return -1;
    return positionOfSlot(it->second.first);
}

void TVariantList::Delete(int index)
{
    if (index < 0 || index >= m_alive)
        return;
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
    m_slots.clear();
    m_live.clear();
    m_tree.clear();
    m_index.clear();
    m_alive = 0;
}

void TVariantList::indexAdd(const kxrt::Variant &value, int slot)
{
    Slots &held = m_index[value];
    if (held.first < 0)
        held.first = slot;
    else
        held.more.push_back(slot); // slots only grow: the order stays ascending
}

void TVariantList::indexRemove(const kxrt::Variant &value, int slot)
{
    const auto it = m_index.find(value);
    if (it == m_index.end())
        return; // a value unequal to itself (NaN) was never found again
    Slots &held = it->second;
    if (held.first == slot) {
        if (held.more.empty()) {
            m_index.erase(it);
            return;
        }
        held.first = held.more.front();
        held.more.erase(held.more.begin());
        return;
    }
    const auto at = std::lower_bound(held.more.begin(), held.more.end(), slot);
    if (at != held.more.end() && *at == slot)
        held.more.erase(at);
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
    m_tree.assign(m_slots.size(), 0);
    for (int p = 1; p <= int(m_tree.size()); ++p) {
        m_tree[std::size_t(p - 1)] += 1;
        const int parent = p + lowBit(p);
        if (parent <= int(m_tree.size()))
            m_tree[std::size_t(parent - 1)] += m_tree[std::size_t(p - 1)];
    }
    m_index.reserve(m_slots.size());
    for (int s = 0; s < int(m_slots.size()); ++s)
        indexAdd(m_slots[std::size_t(s)], s);
    m_alive = int(m_slots.size());
}

void doListSort(TList *list, const TListSortCompare &compare)
{
    if (!list || !compare)
        return;
    std::stable_sort(list->begin(), list->end(),
                     [&compare](void *a, void *b) { return compare(a, b) < 0; });
}

} // namespace kxlib
