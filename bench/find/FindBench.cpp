// The find action's scan over 100k and 1M broker records with two conditions, "包含" 证券 on
// the name and "大于" 6 on the account set, against a plain loop that reads the same two
// fields of every record and tests the same two conditions. The scan is timed from the
// dialog's "确定" (its modal step answered by the hook) to the end of the action: the
// backward walk, the deletion of the records that fail, the wait window, the dialog freed.
// The whole action, dialog included, is timed too. Each iteration works on freshly made rows
// (the scan deletes from them, and clones share their rows), made while the timer is paused.
//
// Goals: the scan within 3x of the plain loop; 1M records within 12x of 100k.

#include "bench/data/BrokerData.h"
#include "dialogs/BaseListFrame_Select.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxiniutils.h"
#include "listframe/Base_ListFrame.h"
#include "runtime/data/ADODataSet.h"
#include "runtime/data/Fields.h"
#include "runtime/rtl/FloatText.h"
#include "runtime/ui/CurrencyEdit.h"
#include "runtime/ui/StdCtrls.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kxrt;
using namespace kxmod;

namespace {

const QString NameField = QStringLiteral("vc_qsmc");
const QString SetField = QStringLiteral("l_ztbh");
const QString Needle = QStringLiteral("证券");
constexpr double Threshold = 6;

// A list frame on a form over a data set whose rows are made anew, the same records, at
// every refresh, as a real refresh reads a new answer.
struct FindFixture
{
    explicit FindFixture(int rows)
        : FRows(rows)
    {
        form.SetBounds(0, 0, 1000, 600);
        frame = new TBaseListFrame(&form); // owned by the form
        frame->SetParent(&form);
        frame->SetAlign(alClient);
        frame->OnRefresh = TRefreshEvent(&form, [this](TDataSet *&d) {
            ds.SetRecordset(kxbench::brokerRecordset(FRows));
            d = &ds;
        });
        frame->SetLookField(QStringLiteral("L_ID"));
        form.show();
        QCoreApplication::processEvents();
    }
    void Reload()
    {
        frame->RefreshCurrent();
        QCoreApplication::processEvents();
    }

    int FRows;
    TForm form;
    TBaseListFrame *frame = nullptr;
    TADODataSet ds;
};

// Answers the dialog with the two conditions and "确定".
TModalResult FillTwoConditions(TCustomForm *f)
{
    auto *dlg = static_cast<TSelectForm *>(f);
    dlg->zd(1)->SetValue(NameField);
    dlg->zd1Change(dlg);
    dlg->tj(1)->SetValue(QStringLiteral("4"));
    dlg->Edit(1)->SetText(Needle);
    dlg->ToolButton1Click(dlg);
    dlg->zd(2)->SetValue(SetField);
    dlg->zd2Change(dlg);
    dlg->tj(2)->SetValue(QStringLiteral("6"));
    dlg->cEdit(2)->SetValue(Threshold);
    return mrOk;
}

// From "确定" to the end of the action: the scan, the wait window and the dialog freed. The
// timer is paused while the dialog is made and filled and resumes when it is confirmed.
void BM_FindScan(benchmark::State &state)
{
    FindFixture fx(int(state.range(0)));
    bool confirmed = false;
    TCustomForm::SetModalHook([&](TCustomForm *f) {
        const TModalResult r = FillTwoConditions(f);
        confirmed = true;
        state.ResumeTiming();
        return r;
    });
    int kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fx.Reload();
        confirmed = false;
        fx.frame->acFind->Execute();
        if (!confirmed)
            state.ResumeTiming();
        state.PauseTiming();
        kept = fx.ds.RecordCount();
        state.ResumeTiming();
    }
    TCustomForm::SetModalHook({});
    state.counters["kept"] = kept;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The whole action as a person starts it: the dialog made, filled and freed, and the scan.
void BM_FindAction(benchmark::State &state)
{
    FindFixture fx(int(state.range(0)));
    TCustomForm::SetModalHook(FillTwoConditions);
    for (auto _ : state) {
        state.PauseTiming();
        fx.Reload();
        state.ResumeTiming();
        fx.frame->acFind->Execute();
    }
    TCustomForm::SetModalHook({});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same two conditions on the same two fields of every record, in a plain loop.
void BM_PlainLoop(benchmark::State &state)
{
    FindFixture fx(int(state.range(0)));
    int kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fx.Reload();
        state.ResumeTiming();
        TDataSet &ds = fx.ds;
        TField *name = ds.FieldByName(NameField);
        TField *set = ds.FieldByName(SetField);
        ds.DisableControls();
        kept = 0;
        for (ds.Last(); !ds.Bof(); ds.Prior()) {
            double number = 0;
            if (name->AsString().contains(Needle) && TryStrToFloat(set->AsString(), number) &&
                number > Threshold)
                ++kept;
        }
        ds.EnableControls();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = kept;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What the action costs besides the scan: the dialog made, filled and freed, on one record.
void BM_FindDialogOnly(benchmark::State &state)
{
    FindFixture fx(1);
    TCustomForm::SetModalHook([](TCustomForm *f) {
        FillTwoConditions(f);
        return mrCancel;
    });
    fx.Reload();
    for (auto _ : state)
        fx.frame->acFind->Execute();
    TCustomForm::SetModalHook({});
}

BENCHMARK(BM_FindScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_FindAction)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_PlainLoop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_FindDialogOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No remembered conditions: the host's ini file does not exist.
    kxlib::SetIniFilename(QDir::tempPath() + QStringLiteral("/kx-bench-find-none.ini"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
