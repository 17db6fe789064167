#include "hostlib/Kxobjutils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

using kxlib::TVariantList;
using kxrt::Variant;

namespace {

// A plain vector searched linearly: what the list must behave like.
struct Model
{
    std::vector<Variant> items;
    int indexOf(const Variant &v) const
    {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].equals(v))
                return int(i);
        }
        return -1;
    }
};

void expectSame(const TVariantList &list, const Model &model, const std::vector<Variant> &probes)
{
    ASSERT_EQ(list.Count(), int(model.items.size()));
    for (int i = 0; i < list.Count(); ++i)
        ASSERT_TRUE(list.Get(i).equals(model.items[std::size_t(i)])) << "position " << i;
    for (const Variant &p : probes)
        ASSERT_EQ(list.IndexOf(p), model.indexOf(p)) << p.toString().toStdString();
}

} // namespace

TEST(TVariantList, TableOfOperations)
{
    // 'a' adds the value, 'd' deletes the position, 'c' clears.
    struct Op
    {
        char kind;
        Variant value;
        int position = 0;
    };
    const std::vector<std::vector<Op>> sequences = {
        {{'a', 12}, {'a', 15}, {'a', 12}, {'d', {}, 0}},            // duplicate survives
        {{'a', "12"}, {'a', 15.0}, {'d', {}, 1}, {'a', 15}},        // compared by value
        {{'a', 1}, {'a', 2}, {'a', 3}, {'d', {}, 1}, {'d', {}, 1}}, // middle, then last
        {{'a', 1}, {'d', {}, 5}, {'d', {}, -1}, {'a', 2}},          // out of range ignored
        {{'a', 1}, {'a', 2}, {'c', {}}, {'a', 2}, {'a', 1}},
        {{'a', kxrt::Null}, {'a', kxrt::VarArrayOf({1, "x"})}, {'d', {}, 0}},
    };
    const std::vector<Variant> probes = {
        1, 2, 3, 12, 15, "12", "15", kxrt::Null, kxrt::VarArrayOf({1, "x"}), "x"};
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        SCOPED_TRACE(s);
        TVariantList list;
        Model model;
        for (const Op &op : sequences[s]) {
            if (op.kind == 'a') {
                EXPECT_EQ(list.Add(op.value), int(model.items.size()));
                model.items.push_back(op.value);
            } else if (op.kind == 'd') {
                list.Delete(op.position);
                if (op.position >= 0 && op.position < int(model.items.size()))
                    model.items.erase(model.items.begin() + op.position);
            } else {
                list.Clear();
                model.items.clear();
            }
            expectSame(list, model, probes);
        }
    }
}

TEST(TVariantList, StaysConsistentThroughManyDeletesAndSqueezes)
{
    // Enough entries and deletions to pass the point where dead slots are squeezed out
    // several times, with adds in between and repeated values.
    std::mt19937 rng(20240229);
    TVariantList list;
    Model model;
    std::vector<Variant> probes;
    for (int v = 0; v < 120; ++v)
        probes.push_back(v);
    quint64 version = list.Version();
    for (int step = 0; step < 4000; ++step) {
        const int r = int(rng() % 12);
        bool changed = true;
        if (r == 10) {
            // Many at once, among dead slots or not.
            std::vector<Variant> many;
            for (int k = int(rng() % 40); k > 0; --k)
                many.push_back(int(rng() % 120));
            changed = !many.empty();
            model.items.insert(model.items.end(), many.begin(), many.end());
            list.Append(std::move(many));
        } else if (r == 11) {
            const int odd = int(rng() % 2);
            auto drop = [odd](const Variant &v) { return v.toInt() % 2 == odd && v.toInt() < 30; };
            const auto before = model.items.size();
            std::erase_if(model.items, drop);
            EXPECT_EQ(list.RemoveIf(drop), int(before - model.items.size()));
            changed = before != model.items.size();
        } else if (r < 5 || model.items.empty()) {
            const Variant v = int(rng() % 120);
            list.Add(v);
            model.items.push_back(v);
        } else {
            const int pos = int(rng() % model.items.size());
            list.Delete(pos);
            model.items.erase(model.items.begin() + pos);
        }
        if (step % 97 == 0)
            expectSame(list, model, probes);
        EXPECT_EQ(list.Version() != version, changed) << "every change tells, only a change";
        version = list.Version();
    }
    expectSame(list, model, probes);
    while (!model.items.empty()) {
        list.Delete(0);
        model.items.erase(model.items.begin());
    }
    expectSame(list, model, probes);
    EXPECT_TRUE(list.Get(0).isEmpty());
}

// Integers of one type are kept as plain integers; what the list answers must not change by
// it, whatever kind of value is asked for, and another kind of entry turns it into variants.
TEST(TVariantList, IntegersAnswerAsVariantsDo)
{
    TVariantList list;
    Model model;
    list.AppendIntegers({5, 7, 5, 9, -3}, kxrt::varInteger);
    for (int v : {5, 7, 5, 9, -3})
        model.items.push_back(Variant::fromInt(v, kxrt::varInteger));
    const std::vector<Variant> probes = {5,
                                         7,
                                         -3,
                                         4,
                                         Variant::fromInt(9, kxrt::varInt64),
                                         Variant::fromInt(7, kxrt::varSmallint),
                                         7.0,
                                         7.5,
                                         -3.0,
                                         "9",
                                         " 9",
                                         "x",
                                         true,
                                         kxrt::Decimal{70, 1},
                                         kxrt::Null,
                                         Variant(),
                                         kxrt::VarArrayOf({5})};
    EXPECT_EQ(list.IntegerType(), kxrt::varInteger);
    EXPECT_EQ(list.Get(1).type(), kxrt::varInteger);
    expectSame(list, model, probes);

    // The prune of integers: in order, and a test that throws leaves a whole list.
    std::vector<std::int64_t> seen;
    EXPECT_EQ(list.RemoveIfInteger([&](std::int64_t v) {
        seen.push_back(v);
        return v == 5;
    }),
              2);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 7, 5, 9, -3}));
    std::erase_if(model.items, [](const Variant &v) { return v.toInt() == 5; });
    expectSame(list, model, probes);
    EXPECT_THROW(list.RemoveIfInteger([](std::int64_t v) {
        if (v == 9)
            throw std::runtime_error("refused");
        return v == 7;
    }),
                 std::runtime_error);
    model.items.erase(model.items.begin()); // 7 went before the error
    expectSame(list, model, probes);

    // Another type of integer, or another kind of value: variants from then on.
    list.AppendIntegers({11}, kxrt::varInt64);
    model.items.push_back(Variant::fromInt(11, kxrt::varInt64));
    list.Add("x");
    model.items.push_back("x");
    EXPECT_EQ(list.IntegerType(), kxrt::varEmpty);
    EXPECT_EQ(list.Get(0).type(), kxrt::varInteger);
    EXPECT_EQ(list.Get(2).type(), kxrt::varInt64);
    expectSame(list, model, probes);
    list.Clear();
    list.Add(3);
    EXPECT_EQ(list.IntegerType(), kxrt::varInteger) << "a cleared list starts afresh";

    // Distinct ids in a narrow range are found by value; the table follows deletes and adds
    // within its range, and gives way to a far id or a repeated one.
    list.Clear();
    model.items.clear();
    std::vector<std::int64_t> ids;
    for (int v = 10; v <= 20; ++v) {
        ids.push_back(v);
        model.items.push_back(v);
    }
    list.AppendIntegers(ids, kxrt::varInteger);
    std::vector<Variant> near;
    for (int v = 8; v <= 22; ++v)
        near.push_back(v);
    near.push_back(1000);
    expectSame(list, model, near);
    for (const Variant &v : {Variant(15), Variant(10), Variant(20)}) {
        const int at = list.IndexOf(v);
        list.Delete(at);
        model.items.erase(model.items.begin() + at);
        expectSame(list, model, near);
    }
    for (int v : {15, 1000, 12, 21}) {
        list.Add(v);
        model.items.push_back(v);
        expectSame(list, model, near);
    }

    // Ids with gaps (every twelfth) take the table by the rank of a bit per value: unticked
    // and ticked again in place, a value in a gap or a repeated one make it again.
    list.Clear();
    model.items.clear();
    ids.clear();
    for (int v = 0; v < 300; ++v) {
        ids.push_back(v * 12);
        model.items.push_back(v * 12);
    }
    list.AppendIntegers(ids, kxrt::varInteger);
    std::vector<Variant> gapped;
    for (int v = -13; v < 3620; v += 7)
        gapped.push_back(v);
    expectSame(list, model, gapped);
    for (int v : {120, 0, 3588}) {
        const int at = list.IndexOf(v);
        list.Delete(at);
        model.items.erase(model.items.begin() + at);
        expectSame(list, model, gapped);
    }
    for (int v : {120, 3588, 125, 0, 600, 4000}) {
        list.Add(v);
        model.items.push_back(v);
        expectSame(list, model, gapped);
    }
}

// A key column shared by select all is read where it lies; each change that needs the
// list's own entries copies them and lets the column's owner go, the others keep sharing.
TEST(TVariantList, SharedIntegersAreCopiedOnlyWhenAChangeNeedsIt)
{
    struct Case
    {
        const char *name;
        std::function<void(TVariantList &, Model &)> change;
        bool keepsSharing;
    };
    auto deleteAt = [](TVariantList &list, Model &model, int at) {
        list.Delete(at);
        model.items.erase(model.items.begin() + at);
    };
    const std::vector<Case> cases = {
        {"look-ups", [](TVariantList &, Model &) {}, true},
        {"one delete", [&](TVariantList &l, Model &m) { deleteAt(l, m, 7); }, true},
        {"deletes until squeezed",
         [&](TVariantList &l, Model &m) {
             while (l.Count() > 20)
                 deleteAt(l, m, l.Count() / 3);
         },
         false},
        {"add",
         [](TVariantList &l, Model &m) {
             l.Add(5000);
             m.items.push_back(5000);
         },
         false},
        {"add of a text",
         [](TVariantList &l, Model &m) {
             l.Add(QStringLiteral("x"));
             m.items.push_back(QStringLiteral("x"));
         },
         false},
        {"append",
         [](TVariantList &l, Model &m) {
             l.AppendIntegers({7000, 7001}, kxrt::varInteger);
             m.items.push_back(7000);
             m.items.push_back(7001);
         },
         false},
        {"removal",
         [](TVariantList &l, Model &m) {
             l.RemoveIfInteger([](std::int64_t v) { return v % 3 == 0; });
             std::erase_if(m.items, [](const Variant &v) { return v.toInt() % 3 == 0; });
         },
         false},
        {"removal of none",
         [](TVariantList &l, Model &) { l.RemoveIf([](auto &) { return false; }); }, true},
        {"detach", [](TVariantList &l, Model &) { l.Detach(); }, false},
        {"clear",
         [](TVariantList &l, Model &m) {
             l.Clear();
             m.items.clear();
         },
         false},
    };
    std::vector<Variant> probes;
    for (int v = -2; v < 7010; v += 13)
        probes.push_back(v);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto column = std::make_shared<std::vector<std::int64_t>>();
        Model model;
        for (int v = 100; v < 400; ++v) {
            column->push_back(v * 3);
            model.items.push_back(v * 3);
        }
        const std::weak_ptr<std::vector<std::int64_t>> watch = column;
        TVariantList list;
        list.ShareIntegers(column, column->data() + 0, column->data() + column->size(),
                           kxrt::varInteger);
        column.reset(); // the list alone keeps the column now
        expectSame(list, model, probes);
        const quint64 version = list.Version();
        c.change(list, model);
        EXPECT_EQ(!watch.expired(), c.keepsSharing);
        expectSame(list, model, probes);
        if (std::string(c.name) == "detach") {
            EXPECT_EQ(list.Version(), version) << "the contents did not change";
        }
    }

    // Into a list that holds entries already, the stretch is copied at once.
    TVariantList list;
    list.Add(1);
    auto column = std::make_shared<std::vector<std::int64_t>>(std::vector<std::int64_t>{2, 3});
    list.ShareIntegers(column, column->data(), column->data() + 2, kxrt::varInteger);
    EXPECT_EQ(column.use_count(), 1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(3), 2);
}

// Whether ticks follow the rows side by side: blocks compared whole, the place of the first
// difference found within its block, dead slots skipped.
TEST(TVariantList, LeadingIntegersEqualFindsTheFirstDifference)
{
    const std::size_t n = 3000;
    std::vector<std::int64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = std::int64_t(i) * 5 + 1;
    for (const std::size_t differsAt :
         {std::size_t(0), std::size_t(1023), std::size_t(1024), std::size_t(2500), n}) {
        for (const bool withDeadSlot : {false, true}) {
            SCOPED_TRACE(testing::Message() << differsAt << (withDeadSlot ? " dead" : ""));
            std::vector<std::int64_t> ticks = keys;
            if (differsAt < n)
                ticks[differsAt] = -7;
            if (withDeadSlot)
                ticks.insert(ticks.begin() + 10, 999999); // then deleted
            TVariantList list;
            list.AppendIntegers(ticks, kxrt::varInteger);
            if (withDeadSlot)
                list.Delete(10);
            EXPECT_EQ(list.LeadingIntegersEqual(keys.data(), n), differsAt);
            EXPECT_EQ(list.LeadingIntegersEqual(keys.data(), 100),
                      std::min<std::size_t>(100, differsAt));
        }
    }
    TVariantList texts;
    texts.Add(QStringLiteral("1"));
    EXPECT_EQ(texts.LeadingIntegersEqual(keys.data(), n), 0u) << "not integers";
}

TEST(DoListSort, AscendingAndStable)
{
    struct Item
    {
        int key;
        int order;
    };
    std::vector<Item> items = {{3, 0}, {1, 1}, {2, 2}, {1, 3}, {3, 4}, {0, 5}, {2, 6}};
    kxlib::TList list;
    for (Item &i : items)
        list.append(&i);
    kxlib::doListSort(&list, [](void *a, void *b) {
        return static_cast<Item *>(a)->key - static_cast<Item *>(b)->key;
    });
    std::vector<int> orders;
    for (void *p : list)
        orders.push_back(static_cast<Item *>(p)->order);
    EXPECT_EQ(orders, (std::vector<int>{5, 1, 3, 2, 6, 0, 4}));

    kxlib::doListSort(nullptr, [](void *, void *) { return 0; }); // does nothing
    kxlib::doListSort(&list, nullptr);
    EXPECT_EQ(list.size(), 7);
}
