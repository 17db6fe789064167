// The list frame with every row ticked, over 10k, 100k and 1M records: selecting all, a Shift
// range over all rows, a refresh that prunes the selection, and painting one screen. Each
// must stay near-linear in the rows (paint: flat), so each figure is expected within 11x of
// the one ten times smaller, and select all and the refresh within 1.5x of their bare
// loops (the _Bare benchmarks), all measured in the same run.

#include "bench/RatioReporter.h"
#include "hostlib/Kxwinutils.h"
#include "listframe/Base_ListFrame.h"

#include "runtime/data/Recordset.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace kxrt;
using namespace kxmod;

namespace {

std::shared_ptr<RecordsetData> MakeRows(int n, bool hiddenKey)
{
    auto field = [](const char *name, FieldType type, int length = 0) {
        FieldInfo f;
        f.name = QString::fromUtf8(name);
        f.type = type;
        f.maxLength = length;
        return f;
    };
    std::vector<FieldInfo> infos{
        field("L_ID", FieldType::Integer), field("vc_qsdm", FieldType::WideString, 20),
        field("vc_qsmc", FieldType::WideString, 60), field("state", FieldType::Integer)};
    infos[0].hidden = hiddenKey;
    auto data = std::make_shared<RecordsetData>(std::move(infos));
    data->reserve(n);
    for (int i = 1; i <= n; ++i) {
        data->appendInt(0, i);
        data->appendText(1, QString::number(1000000 + (i * 7919) % n));
        data->appendText(2, QStringLiteral("券商%1证券有限责任公司").arg(i));
        data->appendInt(3, i % 6);
        data->endRow();
    }
    return data;
}

// A frame as the broker list sets it up: row numbers, check boxes, verification colours,
// every row refreshed from the same rows anew, as a real refresh reads a new answer.
struct FrameUnderTest
{
    explicit FrameUnderTest(int rows, bool hiddenKey = false)
        : data(MakeRows(rows, hiddenKey))
    {
        frame.resize(1000, 600);
        frame.OnRefresh = TRefreshEvent(&frame, [this](TDataSet *&d) {
            ds.SetRecordset(Recordset::create(data));
            d = &ds;
        });
        frame.SetLookField(QStringLiteral("L_ID"));
        frame.RefreshCurrent();
        frame.SetbShowSerialNO(true);
        frame.SetMultiSelect(true);
        frame.SetVerifyEnabled(true);
        frame.show();
        QCoreApplication::processEvents();
        image = QImage(frame.DBGridEh1->NativeWindow()->size(), QImage::Format_RGB32);
    }
    TColumnEh *SelectColumn() { return frame.FindColumn(QStringLiteral("_Select"), false); }
    void SelectAll()
    {
        frame.Selection()->Clear();
        frame.SelectTitleClick(SelectColumn());
    }
    // A press on the current row's name cell with the given keys.
    void PressCurrentRow(TShiftState shift)
    {
        TDBGridEh *grid = frame.DBGridEh1;
        const int col =
            frame.FindColumn(QStringLiteral("vc_qsmc"), true)->Index() + grid->IndicatorOffset();
        const TRect r = grid->CellRect(col, grid->Row());
        frame.SelectMouseDown(grid, mbLeft, shift, r.Left + 3, r.Top + 3);
    }
    void Paint()
    {
        QPainter p(&image);
        frame.DBGridEh1->RenderTo(p);
    }

    std::shared_ptr<RecordsetData> data;
    TADODataSet ds;
    TBaseListFrame frame;
    QImage image;
};

void Check(benchmark::State &state, FrameUnderTest &f, int rows)
{
    if (f.frame.Selection()->Count() != rows)
        state.SkipWithError("not every row is selected");
    state.counters["selected"] = f.frame.Selection()->Count();
}

void BM_SelectAll(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    for (auto _ : state)
        f.SelectAll();
    Check(state, f, rows);
}

// The floor of select all: the same ids copied from the same key column into a fresh flat
// array by a plain loop.
void BM_SelectAll_BareFill(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    const RecordsetData &data = *f.data;
    for (auto _ : state) {
        std::vector<std::int64_t> ids;
        ids.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            ids.push_back(data.intAt(0, r));
        benchmark::DoNotOptimize(ids.data());
    }
}

void BM_ShiftRangeOverAllRows(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    for (auto _ : state) {
        state.PauseTiming();
        f.ds.First();
        f.PressCurrentRow(TShiftState()); // the anchor
        f.ds.Last();
        state.ResumeTiming();
        f.PressCurrentRow(ssShift);
    }
    Check(state, f, rows);
}

void BM_RefreshWithAllTicked(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    f.SelectAll();
    f.ds.SetRecNo(rows / 2); // the refresh stands on this record again
    for (auto _ : state)
        f.frame.RefreshCurrent();
    Check(state, f, rows);
    if (f.ds.RecNo() != rows / 2)
        state.SkipWithError("the refresh lost its record");
}

// The same with the ticks in another order than the rows' (a Shift range over the rows sorted
// the other way): the prune cannot meet them side by side and asks a set of the rows' keys.
void BM_RefreshWithAllTickedInAnotherOrder(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    f.ds.SetSort(QStringLiteral("L_ID DESC"));
    f.ds.First();
    f.PressCurrentRow(TShiftState()); // the anchor
    f.ds.Last();
    f.PressCurrentRow(ssShift);
    if (f.frame.Selection()->Get(0).toInt() != rows)
        state.SkipWithError("the ticks are not in descending order");
    f.ds.SetRecNo(rows / 2);
    for (auto _ : state)
        f.frame.RefreshCurrent();
    Check(state, f, rows);
}

// The floor of those refreshes: the same work on the same column by plain loops. The new rows'
// ids are marked in a bitmap, every ticked id is kept when it is marked, and the current
// record's id is searched for.
void BM_RefreshWithAllTicked_BareLoop(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    const RecordsetData &data = *f.data;
    std::vector<std::int64_t> ticked(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        ticked[size_t(r)] = data.intAt(0, r);
    const std::int64_t current = data.intAt(0, rows / 2 - 1);
    for (auto _ : state) {
        std::vector<std::uint64_t> present(size_t(rows) / 64 + 1);
        for (int r = 0; r < rows; ++r) {
            const auto k = std::uint64_t(data.intAt(0, r) - 1);
            present[k >> 6] |= std::uint64_t(1) << (k & 63);
        }
        std::vector<std::int64_t> kept;
        kept.reserve(ticked.size());
        for (std::int64_t id : ticked) {
            const auto k = std::uint64_t(id - 1);
            if ((present[k >> 6] >> (k & 63)) & 1u)
                kept.push_back(id);
        }
        int at = 0;
        while (at < rows && data.intAt(0, at) != current)
            ++at;
        benchmark::DoNotOptimize(kept.data());
        benchmark::DoNotOptimize(at);
    }
}

// Painting the first screen after select all: the look-ups of the painted rows find the
// selection's index not made yet.
void BM_FirstPaintAfterSelectAll(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    for (auto _ : state) {
        state.PauseTiming();
        f.SelectAll();
        state.ResumeTiming();
        f.Paint();
        benchmark::DoNotOptimize(f.image.constBits());
    }
    Check(state, f, rows);
}

// A Ctrl-click that unticks one row of a list with every row ticked and painted: a click
// handler, which must not wait on all the rows.
void BM_CtrlClickWithAllTicked(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    f.ds.SetRecNo(rows / 2);
    for (auto _ : state) {
        state.PauseTiming();
        f.SelectAll();
        f.Paint();
        state.ResumeTiming();
        f.PressCurrentRow(ssCtrl);
    }
    if (f.frame.Selection()->Count() != rows - 1)
        state.SkipWithError("the click did not untick one row");
}

void BM_PaintWithAllTicked(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows);
    f.SelectAll();
    f.ds.SetRecNo(rows / 2);
    for (auto _ : state) {
        f.Paint();
        benchmark::DoNotOptimize(f.image.constBits());
    }
    Check(state, f, rows);
}

// Keys read through the recordset copy (a hidden key column), in a sorted order.
void BM_PaintSortedHiddenKeyAllTicked(benchmark::State &state)
{
    const int rows = int(state.range(0));
    FrameUnderTest f(rows, true);
    f.ds.SetSort(QStringLiteral("vc_qsdm DESC"));
    f.SelectAll();
    f.ds.SetRecNo(rows / 2);
    for (auto _ : state) {
        f.Paint();
        benchmark::DoNotOptimize(f.image.constBits());
    }
    Check(state, f, rows);
}

// 1M as well: past the caches the walks go on growing linearly.
void AtThreeSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}
// Select all and a range share the key column: microseconds at every size.
void AtThreeSizesInMicroseconds(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}
// The figures whose growth from 100k to 1M rows is a goal, and their baselines.
void ScalingAtThreeSizes(benchmark::internal::Benchmark *b)
{
    AtThreeSizes(b);
    kxbench::FastestOf(b, 5);
}
void ScalingAtThreeSizesInMicroseconds(benchmark::internal::Benchmark *b)
{
    AtThreeSizesInMicroseconds(b);
    kxbench::FastestOf(b, 5);
}
BENCHMARK(BM_SelectAll)->Apply(ScalingAtThreeSizesInMicroseconds);
BENCHMARK(BM_SelectAll_BareFill)->Apply(ScalingAtThreeSizesInMicroseconds);
BENCHMARK(BM_ShiftRangeOverAllRows)->Apply(ScalingAtThreeSizesInMicroseconds);
BENCHMARK(BM_RefreshWithAllTicked)->Apply(ScalingAtThreeSizes);
BENCHMARK(BM_RefreshWithAllTickedInAnotherOrder)->Apply(ScalingAtThreeSizes);
BENCHMARK(BM_RefreshWithAllTicked_BareLoop)->Apply(ScalingAtThreeSizes);
BENCHMARK(BM_FirstPaintAfterSelectAll)->Apply(AtThreeSizes);
BENCHMARK(BM_CtrlClickWithAllTicked)->Apply(AtThreeSizes);
BENCHMARK(BM_PaintWithAllTicked)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintSortedHiddenKeyAllTicked)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No request transport is installed here, so the verification column's dictionary look-up
    // fails; its message must not wait for a click in a run that nobody watches.
    int messages = 0;
    kxlib::SetMsgBoxHook([&messages](const QString &, const QString &, int) {
        ++messages;
        return kxlib::IDOK;
    });
    benchmark::Initialize(&argc, argv);
    kxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *name : {"BM_SelectAll", "BM_ShiftRangeOverAllRows", "BM_RefreshWithAllTicked",
                             "BM_RefreshWithAllTickedInAnotherOrder"}) {
        const std::string n(name);
        reporter.printRatio((n + ", 1M / 100k rows").c_str(), n + "/1000000", n + "/100000", "",
                            " (goal <= 11)");
    }
    reporter.printRatio("select all / bare fill, 1M rows", "BM_SelectAll/1000000",
                        "BM_SelectAll_BareFill/1000000", "", " (goal <= 1.5)");
    for (const char *name : {"BM_RefreshWithAllTicked", "BM_RefreshWithAllTickedInAnotherOrder"}) {
        const std::string n(name);
        reporter.printRatio((n + " / bare loop, 1M rows").c_str(), n + "/1000000",
                            "BM_RefreshWithAllTicked_BareLoop/1000000", "", " (goal <= 1.5)");
    }
    benchmark::Shutdown();
    kxlib::SetMsgBoxHook(nullptr);
    if (messages > 0)
        std::fprintf(stderr, "bench_listframe: %d message boxes answered by the hook\n", messages);
    return 0;
}
