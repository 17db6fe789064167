// The main window's rights check on lists of N brokers with every row ticked, as after a
// "select all": the check that decides the delete and edit buttons runs on every idle pass,
// so its cost per record matters. The baseline walks the same data set once reading the key
// and account-set fields, the least any check that looks at every ticked record must do.
#include "broker/ETFQSXXSZ.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxobjutils.h"
#include "runtime/data/ADODataSet.h"
#include "runtime/data/Recordset.h"
#include "runtime/data/RecordsetData.h"
#include "server/RequestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kxrt;
using namespace kxmod;

namespace {

RecordsetPtr Brokers(int n)
{
    auto field = [](const char *name, FieldType type) {
        FieldInfo f;
        f.name = QString::fromUtf8(name);
        f.type = type;
        f.maxLength = 20;
        return f;
    };
    auto data = std::make_shared<RecordsetData>(std::vector<FieldInfo>{
        field("L_ID", FieldType::Integer), field("L_ZTBH", FieldType::Integer),
        field("vc_qsdm", FieldType::WideString)});
    data->reserve(n);
    for (int i = 0; i < n; ++i) {
        data->appendInt(0, i + 1);
        data->appendInt(1, i % 4 + 1); // sets 1..4, the admin may delete in all
        data->appendText(2, QStringLiteral("%1").arg(100000 + i));
        data->endRow();
    }
    return Recordset::create(data);
}

// The window as the host shows it, as admin on a demo database, its list showing N rows
// that are all ticked.
struct Session
{
    explicit Session(int n)
    {
        server = std::make_unique<kxserver::RequestServer>(dir.filePath("kx.sqlite"), "admin",
                                                           kxserver::ServerOptions::demo());
        kxlib::SetRequestTransport(server->transport());
        window = std::make_unique<TFrmETFQSXXSZ>();
        window->show();
        QElapsedTimer t;
        t.start();
        while (!window->SelectedFrame() && t.elapsed() < 5000)
            QCoreApplication::processEvents();
        frame = window->SelectedFrame();
        rows = Brokers(n);
        frame->OnRefresh = TRefreshEvent(frame, [this](TDataSet *&d) {
            ds.SetRecordset(rows);
            d = &ds;
        });
        frame->RefreshCurrent();
        frame->Selection()->Clear();
        for (int i = 1; i <= n; ++i)
            frame->Selection()->Add(Variant(i));
    }
    ~Session()
    {
        frame->OnRefresh = nullptr;
        frame->dsData->SetDataSet(nullptr);
        window.reset();
        kxlib::SetRequestTransport({});
    }
    QTemporaryDir dir;
    std::unique_ptr<kxserver::RequestServer> server;
    std::unique_ptr<TFrmETFQSXXSZ> window;
    TBaseListFrame *frame = nullptr;
    RecordsetPtr rows;
    TADODataSet ds;
};

void BM_CheckDeleteRights(benchmark::State &state)
{
    Session s(int(state.range(0)));
    for (auto _ : state) {
        const Variant r = s.window->CheckActionRights(s.frame, QStringLiteral("delete"));
        benchmark::DoNotOptimize(r);
        if (r.element(0).toInt() != state.range(0))
            state.SkipWithError("not every ticked record may be deleted");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckDeleteRights)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One idle pass that updates every action of the window and its list.
void BM_UpdateButtons(benchmark::State &state)
{
    Session s(int(state.range(0)));
    for (auto _ : state)
        Application->UpdateActions();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UpdateButtons)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The idle pass after a click changed the ticks: the first row is unticked or ticked again in
// turn, so every pass decides the buttons afresh.
void BM_UpdateButtonsAfterToggle(benchmark::State &state)
{
    Session s(int(state.range(0)));
    kxlib::TVariantList *ticked = s.frame->Selection();
    for (auto _ : state) {
        state.PauseTiming();
        const int at = ticked->IndexOf(Variant(1));
        if (at >= 0)
            ticked->Delete(at);
        else
            ticked->Add(Variant(1));
        state.ResumeTiming();
        Application->UpdateActions();
    }
    if (!s.frame->acDel->Enabled())
        state.SkipWithError("delete is off with every row ticked");
}
BENCHMARK(BM_UpdateButtonsAfterToggle)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_BaselineWalkKeys(benchmark::State &state)
{
    const RecordsetPtr rows = Brokers(int(state.range(0)));
    TADODataSet ds;
    ds.SetRecordset(rows->Clone(LockType::ReadOnly));
    for (auto _ : state) {
        qint64 sum = 0;
        for (ds.First(); !ds.Eof(); ds.Next())
            sum += ds.FieldValues("L_ID").toInt64() + ds.FieldValues("L_ZTBH").toInt64();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BaselineWalkKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
