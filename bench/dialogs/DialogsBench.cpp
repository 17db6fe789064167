// Costs of the dialog base form's operations as a dialog grows: the tab order by position,
// the required-input check (which looks for the label of the empty input among its
// neighbours), the fill from a recordset row and the read-only switch; and the whole road of
// opening the broker edit dialog on a record of the embedded server.

#include "broker/ETFQSXXSZ_Edit.h"
#include "dialogs/Base_DlgForm.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "runtime/data/AdoXmlWriter.h"
#include "runtime/ui/StdCtrls.h"
#include "server/RequestServer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace kxrt;
using kxmod::TBaseDialogForm;

namespace {

// n rows of label and edit, created from the bottom up so that the sort has work to do.
struct Rows
{
    std::unique_ptr<TBaseDialogForm> form = std::make_unique<TBaseDialogForm>();
    QList<QObject *> edits;

    explicit Rows(int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            auto *label = new TLabel(form.get());
            label->SetParent(form.get());
            label->SetAutoSize(false);
            label->SetBounds(60, 30 + 32 * i + 4, 60, 12);
            label->SetCaption(QStringLiteral("＊字段%1").arg(i));
            auto *edit = new TEdit(form.get());
            edit->SetParent(form.get());
            edit->SetBounds(128, 30 + 32 * i, 200, 20);
            edits.prepend(edit);
        }
    }
};

void BM_SortTabOrder(benchmark::State &state)
{
    Rows rows(int(state.range(0)));
    for (auto _ : state)
        rows.form->SortTabOrder();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SortTabOrder)->RangeMultiplier(10)->Range(10, 1000)->Complexity();

// Every input filled but the last, which is named after its label.
void BM_CheckRequiredLastEmpty(benchmark::State &state)
{
    const int n = int(state.range(0));
    Rows rows(n);
    for (int i = 0; i < n - 1; ++i)
        static_cast<TEdit *>(rows.edits[i])->SetText(QStringLiteral("x"));
    rows.form->show();
    const kxlib::MsgBoxHook previous =
        kxlib::SetMsgBoxHook([](const QString &, const QString &, int) { return kxlib::IDOK; });
    for (auto _ : state)
        benchmark::DoNotOptimize(rows.form->CheckRequired(rows.edits));
    kxlib::SetMsgBoxHook(previous);
    state.SetComplexityN(n);
}
BENCHMARK(BM_CheckRequiredLastEmpty)->RangeMultiplier(10)->Range(10, 1000)->Complexity();

void BM_FillControls(benchmark::State &state)
{
    const int n = int(state.range(0));
    Rows rows(n);
    std::vector<kxrt::AdoXmlWriter::Column> columns;
    std::vector<kxlib::TVarRec> names;
    for (int i = 0; i < n; ++i) {
        columns.push_back({QStringLiteral("f%1").arg(i), kxrt::FieldType::String, 40});
        names.emplace_back(QStringLiteral("f%1").arg(i));
    }
    kxrt::AdoXmlWriter w(columns);
    w.beginRow();
    for (int i = 0; i < n; ++i)
        w.addText(QStringLiteral("值%1").arg(i));
    w.endRow();
    RecordsetPtr rs;
    kxlib::XmlToRecordSet(w.finish(), rs);
    for (auto _ : state)
        rows.form->FillControls(rs, rows.edits, names);
    state.SetComplexityN(n);
}
BENCHMARK(BM_FillControls)->RangeMultiplier(10)->Range(10, 1000)->Complexity();

void BM_SetAllReadOnly(benchmark::State &state)
{
    Rows rows(int(state.range(0)));
    for (auto _ : state)
        rows.form->SetAllReadOnly();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SetAllReadOnly)->RangeMultiplier(10)->Range(10, 1000)->Complexity();

// Create, load and free the edit dialog on a record of the demo database: the account-set
// list, the membership dictionary and the record itself come from the embedded server.
void BM_OpenEditDialogOnARecord(benchmark::State &state)
{
    QTemporaryDir dir;
    kxserver::RequestServer server(dir.filePath("kx.sqlite"), QStringLiteral("admin"),
                                   kxserver::ServerOptions::demo());
    const kxlib::RequestTransport previous = kxlib::SetRequestTransport(server.transport());
    for (auto _ : state) {
        kxmod::TFrmETFQSXXSZ_Edit dialog;
        dialog.SetMode(kxmod::TFrmETFQSXXSZ_Edit::ModeEdit);
        dialog.SetKeyID(QStringLiteral("1"));
        benchmark::DoNotOptimize(dialog.LoadItem());
    }
    kxlib::SetRequestTransport(previous);
}
BENCHMARK(BM_OpenEditDialogOnARecord)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
