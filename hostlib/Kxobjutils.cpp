#include "hostlib/Kxobjutils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kxlib {

using kxrt::Variant;

namespace {

int lowBit(int i)
{
    return i & -i;
}

} // namespace

// --- the integer form ----------------------------------------------------------------------

bool TVariantList::integerOf(const Variant &value, kxrt::TVarType &type, std::int64_t &v)
{
    // Booleans compare as numbers but are no ids; unsigned 64-bit values do not fit.
    type = value.type();
    if (!value.isOrdinal() || type == kxrt::varBoolean || type == kxrt::varUInt64)
        return false;
    v = value.toInt64();
    return true;
}

Variant TVariantList::slotValue(std::size_t slot) const
{
    return intMode() ? Variant::fromInt(intData()[slot], m_intType) : m_slots[slot];
}

void TVariantList::toVariants()
{
    if (!intMode())
        return;
    m_slots.clear();
    m_slots.reserve(intCount());
    const std::int64_t *ints = intData();
    for (std::size_t s = 0, n = intCount(); s < n; ++s)
        m_slots.push_back(Variant::fromInt(ints[s], m_intType));
    m_ints.clear();
    m_ints.shrink_to_fit();
    dropShared();
    m_intType = kxrt::varEmpty;
    m_indexValid = false; // the hashes of variants are not those of the integers
}

// --- changes -------------------------------------------------------------------------------

int TVariantList::Add(const Variant &value)
{
    ++m_version;
    kxrt::TVarType type = kxrt::varEmpty;
    std::int64_t v = 0;
    const bool integer = integerOf(value, type, v);
    if (slotCount() == 0 && integer)
        m_intType = type;
    else if (intMode() && (!integer || type != m_intType))
        toVariants();
    const int slot = int(slotCount());
    if (intMode()) {
        ownIntegers();
        m_ints.push_back(v);
    } else {
        m_slots.push_back(value);
    }
    if (!m_live.empty()) {
        m_live.push_back(1);
        // Extending a Fenwick tree by one node: the new node covers (p - lowbit(p), p].
        const int p = slot + 1;
        m_tree.push_back(1 + fenwickPrefix(p - 1) - fenwickPrefix(p - lowBit(p)));
    }
    ++m_alive;
    if (m_indexValid && m_direct) {
        // A value the table has room for and does not hold: one entry more; anything else
        // makes the index again on the next look-up (a repeated key takes the hash table).
        if (int *entry = directEntry(v); entry && *entry < 0)
            *entry = slot;
        else
            m_indexValid = false;
    } else if (m_indexValid) {
        if ((m_indexUsed + 1) * 2 > m_index.size())
            m_indexValid = false; // made again, larger, on the next look-up
        else
            indexInsert(slotHash(std::size_t(slot)), slot);
    }
    return m_alive - 1;
}

void TVariantList::Append(std::vector<Variant> values)
{
    if (values.empty())
        return;
    ++m_version;
    toVariants();
    const std::size_t first = m_slots.size();
    if (m_slots.empty()) {
        m_slots = std::move(values);
    } else {
        m_slots.reserve(m_slots.size() + values.size());
        std::move(values.begin(), values.end(), std::back_inserter(m_slots));
    }
    const std::size_t added = m_slots.size() - first;
    m_alive += int(added);
    if (!m_live.empty()) {
        m_live.resize(m_slots.size(), 1);
        rebuildTree();
    }
    m_indexValid = false;
}

void TVariantList::AppendIntegers(std::vector<std::int64_t> values, kxrt::TVarType type)
{
    if (values.empty())
        return;
    if (slotCount() == 0) {
        ++m_version;
        m_intType = type;
        m_ints = std::move(values);
        m_alive = int(m_ints.size());
        m_indexValid = false;
        return;
    }
    if (intMode() && type == m_intType) {
        ++m_version;
        ownIntegers();
        m_ints.insert(m_ints.end(), values.begin(), values.end());
        m_alive += int(values.size());
        if (!m_live.empty()) {
            m_live.resize(m_ints.size(), 1);
            rebuildTree();
        }
        m_indexValid = false;
        return;
    }
    std::vector<Variant> variants;
    variants.reserve(values.size());
    for (std::int64_t v : values)
        variants.push_back(Variant::fromInt(v, type));
    Append(std::move(variants));
}

void TVariantList::ShareIntegers(std::shared_ptr<const void> owner, const std::int64_t *from,
                                 const std::int64_t *to, kxrt::TVarType type)
{
    if (from == to)
        return;
    if (slotCount() != 0 || !owner) {
        AppendIntegers(std::vector<std::int64_t>(from, to), type);
        return;
    }
    ++m_version;
    m_intType = type;
    m_ints.clear(); // its room stays for the copy a change will take
    m_shared = std::move(owner);
    m_sharedInts = from;
    m_sharedCount = std::size_t(to - from);
    m_alive = int(m_sharedCount);
    m_indexValid = false;
}

void TVariantList::ownIntegers()
{
    if (!m_shared)
        return;
    m_ints.assign(m_sharedInts, m_sharedInts + m_sharedCount);
    dropShared();
}

void TVariantList::dropShared()
{
    m_shared.reset();
    m_sharedInts = nullptr;
    m_sharedCount = 0;
}

void TVariantList::Detach()
{
    ownIntegers(); // no change of contents: the version and the index stay
}

void TVariantList::markDead(std::size_t slot)
{
    if (m_live.empty())
        m_live.assign(slotCount(), 1);
    m_live[slot] = 0;
}

int TVariantList::RemoveIf(const std::function<bool(const Variant &)> &drop)
{
    int removed = 0;
    try {
        for (std::size_t s = 0; s < slotCount(); ++s) {
            if (isLive(s) && drop(slotValue(s))) {
                markDead(s);
                ++removed;
            }
        }
    } catch (...) {
        finishRemoval(removed);
        throw;
    }
    return finishRemoval(removed);
}

int TVariantList::finishRemoval(int removed)
{
    if (removed == 0)
        return 0;
    ++m_version;
    m_alive -= removed;
    compact(); // slots made again once; the index on the next look-up
    return removed;
}

void TVariantList::Delete(int index)
{
    if (index < 0 || index >= m_alive)
        return;
    ++m_version;
    const int slot = slotOfPosition(index);
    if (m_live.empty()) {
        m_live.assign(slotCount(), 1);
        rebuildTree();
    }
    if (m_indexValid && m_direct)
        *directEntry(intData()[std::size_t(slot)]) = -1;
    else if (m_indexValid)
        indexRemove(slot);
    m_live[std::size_t(slot)] = 0;
    fenwickAdd(slot, -1);
    --m_alive;
    const int dead = int(slotCount()) - m_alive;
    if (dead > m_alive && dead > 64)
        compact();
}

void TVariantList::Clear()
{
    ++m_version;
    m_intType = kxrt::varEmpty;
    m_ints.clear();
    dropShared();
    m_slots.clear();
    m_live.clear();
    m_tree.clear();
    m_index.clear();
    m_indexUsed = 0;
    m_indexValid = false;
    m_direct = false;
    m_directSlots.clear();
    m_directBits.clear();
    m_directRanks.clear();
    m_alive = 0;
}

void TVariantList::compact()
{
    if (m_live.empty())
        return;
    if (intMode() && m_shared) {
        // The live entries are the list's own copy: taken in this one pass.
        m_ints.clear();
        m_ints.reserve(std::size_t(m_alive));
        for (std::size_t s = 0; s < m_sharedCount; ++s)
            if (m_live[s])
                m_ints.push_back(m_sharedInts[s]);
        dropShared();
    } else if (intMode()) {
        std::size_t to = 0;
        for (std::size_t s = 0; s < m_ints.size(); ++s)
            if (m_live[s])
                m_ints[to++] = m_ints[s];
        m_ints.resize(to);
    } else {
        std::size_t to = 0;
        for (std::size_t s = 0; s < m_slots.size(); ++s)
            if (m_live[s])
                m_slots[to++] = std::move(m_slots[s]);
        m_slots.resize(to);
    }
    m_live.clear();
    m_tree.clear();
    m_alive = int(slotCount());
    m_indexValid = false;
    if (m_alive == 0)
        m_intType = kxrt::varEmpty;
}

// --- reads ---------------------------------------------------------------------------------

Variant TVariantList::Get(int index) const
{
    if (index < 0 || index >= m_alive)
        return Variant();
    return slotValue(std::size_t(slotOfPosition(index)));
}

int TVariantList::IndexOf(const Variant &value) const
{
    if (m_alive == 0)
        return -1;
    if (intMode())
        return indexOfInteger(value);
    ensureIndex();
    const std::uint64_t hash = valueHash(value);
    const auto tag = std::uint32_t(hash >> 32);
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = hash & mask; m_index[i].slot != -1; i = (i + 1) & mask) {
        const IndexEntry &e = m_index[i];
        if (e.slot >= 0 && e.tag == tag && m_slots[std::size_t(e.slot)].equals(value))
            return positionOfSlot(e.slot);
    }
    return -1;
}

std::size_t TVariantList::LeadingIntegersEqual(const std::int64_t *keys, std::size_t n) const
{
    if (IntegerType() == kxrt::varEmpty)
        return 0;
    const std::int64_t *ints = intData();
    if (!m_live.empty()) {
        std::size_t met = 0;
        for (std::size_t s = 0, count = intCount(); s < count && met < n; ++s) {
            if (!m_live[s])
                continue;
            if (ints[s] != keys[met])
                break;
            ++met;
        }
        return met;
    }
    // Compared a block at a time by memcmp, which reads both at memory speed; the block that
    // differs is then walked for the place.
    const std::size_t count = std::min(n, intCount());
    constexpr std::size_t block = 1024;
    std::size_t at = 0;
    while (at + block <= count && std::memcmp(ints + at, keys + at, block * sizeof *ints) == 0)
        at += block;
    while (at < count && ints[at] == keys[at])
        ++at;
    return at;
}

int TVariantList::indexOfInteger(const Variant &value) const
{
    // Only one integer can equal a number that is exactly an integer: look that one up.
    // Anything that may equal an integer in some other way (a text that reads as a number,
    // a decimal, a boolean, a double beyond 2^53) is compared entry by entry, as rare as it
    // is; what cannot equal a number at all matches nothing.
    if (value.isEmpty() || value.isNull() || value.isArray())
        return -1;
    std::int64_t wanted = 0;
    kxrt::TVarType type = kxrt::varEmpty;
    bool exact = integerOf(value, type, wanted);
    if (!exact && value.type() == kxrt::varDouble) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d != std::trunc(d))
            return -1;
        exact = std::fabs(d) < 9007199254740992.0 && std::isfinite(d);
        wanted = exact ? std::int64_t(d) : 0;
    }
    if (!exact)
        return scanIndexOf(value);
    ensureIndex();
    if (m_direct) {
        const int *entry = directEntry(wanted);
        const int slot = entry ? *entry : -1;
        if (slot < 0)
            return -1;
        if (type == m_intType || slotValue(std::size_t(slot)).equals(value))
            return positionOfSlot(slot);
        return scanIndexOf(value);
    }
    const std::uint64_t hash = spread(std::uint64_t(wanted));
    const auto tag = std::uint32_t(hash >> 32);
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = hash & mask; m_index[i].slot != -1; i = (i + 1) & mask) {
        const IndexEntry &e = m_index[i];
        if (e.slot >= 0 && e.tag == tag && intData()[std::size_t(e.slot)] == wanted) {
            if (type == m_intType || slotValue(std::size_t(e.slot)).equals(value))
                return positionOfSlot(e.slot);
            return scanIndexOf(value);
        }
    }
    return -1;
}

int TVariantList::scanIndexOf(const Variant &value) const
{
    int position = 0;
    for (std::size_t s = 0; s < slotCount(); ++s) {
        if (!isLive(s))
            continue;
        if (slotValue(s).equals(value))
            return position;
        ++position;
    }
    return -1;
}

// --- the index -----------------------------------------------------------------------------

std::uint64_t TVariantList::spread(std::uint64_t h)
{
    // A 64-bit finaliser: the variant's hash is made for equality, not spread (numbers hash
    // their double's bits), and ids are consecutive.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t TVariantList::valueHash(const Variant &value)
{
    return spread(value.hash(Qt::CaseSensitive));
}

std::uint64_t TVariantList::slotHash(std::size_t slot) const
{
    return intMode() ? spread(std::uint64_t(intData()[slot])) : valueHash(m_slots[slot]);
}

void TVariantList::indexInsert(std::uint64_t hash, int slot) const
{
    const std::size_t mask = m_index.size() - 1;
    std::size_t i = hash & mask;
    while (m_index[i].slot != -1)
        i = (i + 1) & mask;
    m_index[i] = IndexEntry{std::uint32_t(hash >> 32), slot};
    ++m_indexUsed;
}

void TVariantList::indexRemove(int slot)
{
    const std::uint64_t hash = slotHash(std::size_t(slot));
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = hash & mask; m_index[i].slot != -1; i = (i + 1) & mask) {
        if (m_index[i].slot == slot) {
            m_index[i].slot = -2;
            return;
        }
    }
}

int *TVariantList::directEntry(std::int64_t value) const
{
    const std::uint64_t at = std::uint64_t(value) - std::uint64_t(m_directMin);
    if (m_directBits.empty())
        return at < m_directSlots.size() ? &m_directSlots[std::size_t(at)] : nullptr;
    const std::size_t word = std::size_t(at >> 6);
    if (word >= m_directBits.size())
        return nullptr;
    const std::uint64_t bits = m_directBits[word], bit = std::uint64_t(1) << (at & 63);
    if (!(bits & bit))
        return nullptr;
    return &m_directSlots[m_directRanks[word] + unsigned(std::popcount(bits & (bit - 1)))];
}

bool TVariantList::makeDirectIndex() const
{
    const std::int64_t *ints = intData();
    const std::size_t n = intCount();
    std::int64_t lo = 0, hi = 0;
    bool any = false;
    for (std::size_t s = 0; s < n; ++s) {
        if (!isLive(s))
            continue;
        const std::int64_t k = ints[s];
        lo = any ? std::min(lo, k) : k;
        hi = any ? std::max(hi, k) : k;
        any = true;
    }
    if (!any)
        return false;
    const std::uint64_t span = std::uint64_t(hi) - std::uint64_t(lo);
    const std::uint64_t room = std::uint64_t(m_alive) + 1024;
    m_directMin = lo;
    m_directBits.clear();
    m_directRanks.clear();
    auto offset = [lo](std::int64_t k) { return std::uint64_t(k) - std::uint64_t(lo); };
    if (span / 2 <= room) {
        // Nearly consecutive: a slot for every value of the range, at most eight bytes an
        // entry.
        m_directSlots.assign(std::size_t(span) + 1, -1);
        for (std::size_t s = 0; s < n; ++s) {
            if (!isLive(s))
                continue;
            int &entry = m_directSlots[std::size_t(offset(ints[s]))];
            if (entry >= 0) {
                m_directSlots.clear(); // a repeated key: the hash table keeps every slot
                return false;
            }
            entry = int(s);
        }
        return true;
    }
    if (span / 64 > room)
        return false; // too sparse
    // With gaps (the ids of one account set among several): a bit for every value of the
    // range, the count of bits before each word, and a slot for every bit set, by its rank.
    m_directBits.assign(std::size_t(span / 64) + 1, 0);
    for (std::size_t s = 0; s < n; ++s) {
        if (!isLive(s))
            continue;
        const std::uint64_t at = offset(ints[s]);
        std::uint64_t &word = m_directBits[std::size_t(at >> 6)];
        const std::uint64_t bit = std::uint64_t(1) << (at & 63);
        if (word & bit) {
            m_directBits.clear();
            return false;
        }
        word |= bit;
    }
    m_directRanks.resize(m_directBits.size());
    std::uint32_t before = 0;
    for (std::size_t w = 0; w < m_directBits.size(); ++w) {
        m_directRanks[w] = before;
        before += std::uint32_t(std::popcount(m_directBits[w]));
    }
    m_directSlots.assign(before, -1);
    for (std::size_t s = 0; s < n; ++s)
        if (isLive(s))
            *directEntry(ints[s]) = int(s);
    return true;
}

void TVariantList::ensureIndex() const
{
    if (m_indexValid)
        return;
    // Integers that are mostly consecutive, each once, as the ids of a list's rows are: a
    // table by value, made in a few passes at a fraction of the cost of hashing them.
    m_direct = intMode() && makeDirectIndex();
    if (m_direct) {
        m_index.clear();
        m_indexUsed = 0;
        m_indexValid = true;
        return;
    }
    m_directSlots.clear();
    m_directBits.clear();
    m_directRanks.clear();
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, std::size_t(m_alive) * 2));
    m_index.assign(capacity, IndexEntry{});
    m_indexUsed = 0;
    m_indexValid = true;
    // A large table is out of the caches: each entry's place is fetched a few entries
    // ahead, so that the misses overlap instead of following one another.
    constexpr std::size_t ahead = 16;
    const std::size_t n = slotCount();
    const std::size_t mask = capacity - 1;
    std::uint64_t hashes[ahead];
    auto fetch = [&](std::size_t s) {
        hashes[s % ahead] = isLive(s) ? slotHash(s) : 0;
        __builtin_prefetch(&m_index[hashes[s % ahead] & mask], 1);
    };
    for (std::size_t s = 0; s < n && s < ahead; ++s)
        fetch(s);
    for (std::size_t s = 0; s < n; ++s) {
        const std::uint64_t hash = hashes[s % ahead];
        if (s + ahead < n)
            fetch(s + ahead); // takes the place of this one's hash, read above
        if (isLive(s))
            indexInsert(hash, int(s));
    }
}

// --- positions -----------------------------------------------------------------------------

void TVariantList::rebuildTree()
{
    // Each node adds itself to its parent: linear, where adding the slots one by one walks
    // the tree for each.
    m_tree.assign(m_live.size(), 0);
    for (int p = 1; p <= int(m_tree.size()); ++p) {
        m_tree[std::size_t(p - 1)] += m_live[std::size_t(p - 1)];
        const int parent = p + lowBit(p);
        if (parent <= int(m_tree.size()))
            m_tree[std::size_t(parent - 1)] += m_tree[std::size_t(p - 1)];
    }
}

int TVariantList::slotOfPosition(int index) const
{
    if (m_live.empty())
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
    if (m_live.empty())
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

void doListSort(TList *list, const TListSortCompare &compare)
{
    if (!list || !compare)
        return;
    std::stable_sort(list->begin(), list->end(),
                     [&compare](void *a, void *b) { return compare(a, b) < 0; });
}

} // namespace kxlib
