// Costs of the searching value combo as its local records grow: the filter and reload of
// one search, a typed character and Backspace through the real input road (search step,
// list opened), and the look-up of a value. The list shows at most ViewRecordCount items,
// so what grows with the records is the filter pass and the look-up, never the list.

#include "combos/kxComboBoxValueEn.h"
#include "runtime/data/RecordsetData.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

kxrt::RecordsetPtr records(int n)
{
    std::vector<kxrt::FieldInfo> fields(2);
    fields[0].name = QStringLiteral("code");
    fields[1].name = QStringLiteral("name");
    for (kxrt::FieldInfo &f : fields)
        f.type = kxrt::FieldType::WideString;
    auto data = std::make_shared<kxrt::RecordsetData>(fields);
    data->reserve(n);
    for (int i = 0; i < n; ++i) {
        data->appendText(0, QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
        data->appendText(1, QStringLiteral("证券公司%1营业部").arg(i));
        data->endRow();
    }
    return kxrt::Recordset::create(data);
}

struct Combo
{
    explicit Combo(int n)
    {
        combo.SetKeyField(QStringLiteral("code"));
        combo.SetDisplayFields({QStringLiteral("code"), QStringLiteral("name")});
        combo.SetConnecttDBQuery(false);
        combo.SetLocalRecordset(records(n));
        combo.resize(200, 22);
        combo.show();
    }
    kxmod::TkxComboBoxValueEn combo;
};

void BM_FilterLocalRecords(benchmark::State &state)
{
    Combo c(int(state.range(0)));
    // Every tenth record matches "9": the filter passes over all, the list takes 100.
    for (auto _ : state) {
        c.combo.FilterItems(QStringLiteral("9"));
        benchmark::DoNotOptimize(c.combo.Items()->Count());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FilterLocalRecords)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

void send(QWidget *w, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void BM_TypeAndBackspace(benchmark::State &state)
{
    Combo c(int(state.range(0)));
    QLineEdit *edit = c.combo.EditWidget();
    for (auto _ : state) {
        send(edit, Qt::Key_9, QStringLiteral("9"));
        send(edit, Qt::Key_Backspace, QStringLiteral("\b"));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TypeAndBackspace)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

void BM_SetValueOfTheLastRecord(benchmark::State &state)
{
    const int n = int(state.range(0));
    Combo c(n);
    const QString last = QStringLiteral("%1").arg(n - 1, 6, 10, QLatin1Char('0'));
    const QString first = QStringLiteral("000000");
    // The data set builds its look-up index on the first Locate after the rows changed;
    // that one pass is not what a look-up costs afterwards.
    c.combo.SetValue(last);
    for (auto _ : state) {
        c.combo.SetValue(last);
        c.combo.SetValue(first);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SetValueOfTheLastRecord)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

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
