// The title click that sorts a list by its names, at 1M rows of realistic broker names (long
// names with long beginnings in common), against the bare form of a collated sort: each
// name's ICU sort key made once into a string of its own, then a stable sort of the keys.
// And the first title click of a list frame after the list was read, which must find the
// current broker again without building an index over every row for it.
//
// Goals: the data set's sort <= 1.2x the bare sort; the first title click <= 1.2x the sort
// alone on the same rows.

#include "bench/RatioReporter.h"
#include "bench/data/BrokerData.h"
#include "hostlib/Kxwinutils.h"
#include "listframe/Base_ListFrame.h"
#include "runtime/data/ADODataSet.h"
#include "runtime/data/Recordset.h"
#include "runtime/rtl/Collation.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace kxrt;

namespace {

constexpr int Rows = 1000000;

const RecordsetData &names(int rows)
{
    static std::map<int, RecordsetPtr> made;
    RecordsetPtr &rs = made[rows];
    if (!rs)
        rs = kxbench::brokerRecordset(rows, kxbench::BrokerNames::Realistic);
    return rs->data();
}

// Rows of their own, which keep no order yet: the rows remember the orders they were sorted
// in, so sorting the same rows again would measure nothing.
std::shared_ptr<RecordsetData> freshRows(int rows)
{
    return std::make_shared<RecordsetData>(names(rows));
}

int nameColumn(const RecordsetData &d)
{
    return d.indexOf(u"vc_qsmc");
}

// ---- the data set's sort ------------------------------------------------------------------

void BM_TitleSort(benchmark::State &state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        RecordsetPtr rs = Recordset::create(freshRows(rows));
        state.ResumeTiming();
        rs->setSort(QStringLiteral("vc_qsmc"));
        benchmark::DoNotOptimize(rs->rowAt(0));
        state.PauseTiming();
        rs.reset();
        state.ResumeTiming();
    }
}

// The same rows sorted by code point, as the list did before it collated (reference).
void BM_TitleSort_CodePointReference(benchmark::State &state)
{
    const RecordsetData &d = names(int(state.range(0)));
    const int col = nameColumn(d);
    std::vector<std::uint32_t> order;
    for (auto _ : state) {
        order.resize(std::size_t(d.rowCount()));
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = std::uint32_t(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return compareCodePoints(d.textAt(col, int(a)), d.textAt(col, int(b))) < 0;
        });
        benchmark::DoNotOptimize(order.data());
    }
}

// ---- the bare collated sort -----------------------------------------------------------------

struct BareCollator
{
    UCollator *c = nullptr;
    BareCollator()
    {
        UErrorCode status = U_ZERO_ERROR;
        c = ucol_open(TextCollator::userLocale().toLatin1().constData(), &status);
    }
    ~BareCollator() { ucol_close(c); }
    std::string key(QStringView t) const
    {
        std::string k(std::size_t(t.size()) * 4 + 16, '\0');
        auto *chars = reinterpret_cast<const UChar *>(t.utf16());
        int32_t n = ucol_getSortKey(c, chars, int32_t(t.size()),
                                    reinterpret_cast<uint8_t *>(k.data()), int32_t(k.size()));
        if (n > int32_t(k.size())) {
            k.resize(std::size_t(n));
            n = ucol_getSortKey(c, chars, int32_t(t.size()), reinterpret_cast<uint8_t *>(k.data()),
                                int32_t(k.size()));
        }
        k.resize(std::size_t(n > 0 ? n - 1 : 0));
        return k;
    }
};

using KeyedRows = std::vector<std::pair<std::string, std::uint32_t>>;

KeyedRows bareKeys(const RecordsetData &d, const BareCollator &collator)
{
    const int col = nameColumn(d);
    KeyedRows keys;
    keys.reserve(std::size_t(d.rowCount()));
    for (int r = 0; r < d.rowCount(); ++r)
        keys.emplace_back(collator.key(d.textAt(col, r)), std::uint32_t(r));
    return keys;
}

void bareSort(KeyedRows &keys)
{
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
}

// The floor the title sort is judged by: each name's sort key made once, then sorted.
void BM_BareCollatedSort(benchmark::State &state)
{
    const RecordsetData &d = names(int(state.range(0)));
    const BareCollator collator;
    for (auto _ : state) {
        KeyedRows keys = bareKeys(d, collator);
        bareSort(keys);
        benchmark::DoNotOptimize(keys.data());
        state.PauseTiming();
        keys = {};
        state.ResumeTiming();
    }
}

// Its two halves, for the reader: making the keys, and the stable sort of keys made before.
void BM_BareCollatedSort_KeysOnly(benchmark::State &state)
{
    const RecordsetData &d = names(int(state.range(0)));
    const BareCollator collator;
    for (auto _ : state) {
        KeyedRows keys = bareKeys(d, collator);
        benchmark::DoNotOptimize(keys.data());
        state.PauseTiming();
        keys = {};
        state.ResumeTiming();
    }
}

void BM_BareCollatedSort_SortOfPrecomputedKeys(benchmark::State &state)
{
    const BareCollator collator;
    const KeyedRows made = bareKeys(names(int(state.range(0))), collator);
    for (auto _ : state) {
        state.PauseTiming();
        KeyedRows keys = made;
        state.ResumeTiming();
        bareSort(keys);
        benchmark::DoNotOptimize(keys.data());
        state.PauseTiming();
        keys = {};
        state.ResumeTiming();
    }
}

// ---- the first title click of a list frame ------------------------------------------------

// A list frame right after its first refresh, on a broker in the middle of the list, with
// title sorting on as the main window sets it.
struct OpenedList
{
    explicit OpenedList(int rows)
        : data(freshRows(rows))
    {
        frame.resize(1000, 600);
        frame.OnRefresh = kxmod::TRefreshEvent(&frame, [this](TDataSet *&d) {
            ds.SetRecordset(Recordset::create(data));
            d = &ds;
        });
        frame.SetLookField(QStringLiteral("L_ID"));
        frame.RefreshCurrent();
        frame.SetSortEnabled(true);
        ds.SetRecNo(rows / 2);
        column = frame.FindColumn(QStringLiteral("vc_qsmc"), false);
    }
    std::shared_ptr<RecordsetData> data;
    TADODataSet ds;
    kxmod::TBaseListFrame frame;
    TColumnEh *column = nullptr;
};

void clickOrSort(benchmark::State &state, bool click)
{
    const int rows = int(state.range(0));
    bool stayed = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<OpenedList>(rows);
        const Variant before = list->frame.GetNodeID();
        state.ResumeTiming();
        if (click)
            list->frame.SortTitleClick(&list->frame, list->column->Index(), list->column);
        else
            list->ds.SetSort(QStringLiteral("vc_qsmc ASC"));
        state.PauseTiming();
        stayed = stayed && list->frame.GetNodeID() == before;
        list.reset();
        state.ResumeTiming();
    }
    if (!stayed)
        state.SkipWithError("the current broker did not stay current");
}

void BM_FirstTitleClick(benchmark::State &state)
{
    clickOrSort(state, true);
}

void BM_FirstTitleClick_SortAlone(benchmark::State &state)
{
    clickOrSort(state, false);
}

void AtOneMillion(benchmark::internal::Benchmark *b)
{
    b->Arg(Rows)->Unit(benchmark::kMillisecond)->Iterations(1);
    kxbench::FastestOf(b, 5);
}

BENCHMARK(BM_TitleSort)->Apply(AtOneMillion);
BENCHMARK(BM_BareCollatedSort)->Apply(AtOneMillion);
BENCHMARK(BM_BareCollatedSort_KeysOnly)->Apply(AtOneMillion);
BENCHMARK(BM_BareCollatedSort_SortOfPrecomputedKeys)->Apply(AtOneMillion);
BENCHMARK(BM_TitleSort_CodePointReference)->Apply(AtOneMillion);
BENCHMARK(BM_FirstTitleClick)->Apply(AtOneMillion);
BENCHMARK(BM_FirstTitleClick_SortAlone)->Apply(AtOneMillion);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kxlib::SetMsgBoxHook([](const QString &, const QString &, int) { return kxlib::IDOK; });
    benchmark::Initialize(&argc, argv);
    kxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    static_assert(Rows == 1000000, "the benchmark names below carry the row count");
    const std::string m = "/1000000";
    reporter.printRatio("title sort / bare collated sort (keys made once, stable sort), 1M",
                        "BM_TitleSort" + m, "BM_BareCollatedSort" + m, "", " (goal <= 1.2)");
    reporter.printRatio("title sort / stable sort of precomputed keys alone, 1M (reference)",
                        "BM_TitleSort" + m, "BM_BareCollatedSort_SortOfPrecomputedKeys" + m, "",
                        "");
    reporter.printRatio("first title click / the sort alone, 1M", "BM_FirstTitleClick" + m,
                        "BM_FirstTitleClick_SortAlone" + m, "", " (goal <= 1.2)");
    benchmark::Shutdown();
    kxlib::SetMsgBoxHook(nullptr);
    return 0;
}
