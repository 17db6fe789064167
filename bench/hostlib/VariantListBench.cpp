// The selection list of a list frame: the grid looks every painted row up in it, a refresh
// walks it from the end and drops entries from anywhere. Costs per operation must not grow
// with the number of entries beyond a logarithm.
#include "hostlib/Kxobjutils.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace {

kxlib::TVariantList filled(int n)
{
    kxlib::TVariantList list;
    for (int i = 0; i < n; ++i)
        list.Add(kxrt::Variant(i * 7 + 3));
    return list;
}

void BM_IndexOf(benchmark::State &state)
{
    const int n = int(state.range(0));
    const kxlib::TVariantList list = filled(n);
    std::mt19937 rng(1);
    for (auto _ : state) {
        const int v = int(rng() % unsigned(n)) * 7 + 3;
        benchmark::DoNotOptimize(list.IndexOf(kxrt::Variant(v)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndexOf)->Arg(1000)->Arg(10000)->Arg(100000);

// The floor for IndexOf: a plain hash map from integer to position with the same keys, so
// that the growth with n that comes from the memory hierarchy shows as a ratio.
void BM_IndexOfBaselineHash(benchmark::State &state)
{
    const int n = int(state.range(0));
    std::unordered_map<std::int64_t, int> map;
    for (int i = 0; i < n; ++i)
        map.emplace(std::int64_t(i) * 7 + 3, i);
    std::mt19937 rng(1);
    for (auto _ : state) {
        const std::int64_t v = std::int64_t(rng() % unsigned(n)) * 7 + 3;
        benchmark::DoNotOptimize(map.find(v));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndexOfBaselineHash)->Arg(1000)->Arg(10000)->Arg(100000);

// The same map keyed by variants: what a variant key itself costs (its hash, its equality and
// the size of a node), apart from the list's own bookkeeping.
void BM_IndexOfBaselineVariantMap(benchmark::State &state)
{
    const int n = int(state.range(0));
    std::unordered_map<kxrt::Variant, int, kxrt::VariantHash, kxrt::VariantEqual> map;
    for (int i = 0; i < n; ++i)
        map.emplace(kxrt::Variant(i * 7 + 3), i);
    std::mt19937 rng(1);
    for (auto _ : state) {
        const int v = int(rng() % unsigned(n)) * 7 + 3;
        benchmark::DoNotOptimize(map.find(kxrt::Variant(v)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndexOfBaselineVariantMap)->Arg(1000)->Arg(10000)->Arg(100000);

// A refresh after a mass delete: walk from the last entry to the first and drop every other
// one, then look every remaining entry up once (the repaint).
void BM_RefreshWalk(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        kxlib::TVariantList list = filled(n);
        state.ResumeTiming();
        for (int i = list.Count() - 1; i >= 0; --i) {
            if (i % 2 == 0)
                list.Delete(i);
        }
        for (int i = 0; i < list.Count(); ++i)
            benchmark::DoNotOptimize(list.IndexOf(list.Get(i)));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RefreshWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Unticking rows one by one from the front, with a lookup of the next one each time: the
// pattern that makes an array-backed list quadratic.
void BM_DeleteFront(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        kxlib::TVariantList list = filled(n);
        state.ResumeTiming();
        while (list.Count() > 0) {
            benchmark::DoNotOptimize(list.IndexOf(list.Get(0)));
            list.Delete(0);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DeleteFront)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
