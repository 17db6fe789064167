// Costs of the lists behind the account-set combo, the dictionary helper and the value
// combo as they grow: the whole road from the request's answer to the filled control.
// The server is replaced by a transport that hands back an answer prepared once, so that
// only this side's work is measured.

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxpubedit.h"
#include "module/kxPubUtils.h"
#include "runtime/data/AdoXmlWriter.h"
#include "runtime/rtl/Strings.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

// Codes run from 1 while the names count from 0, so row 0 is code "1" with a name ending in 0.
// Values go in by column order, since the add calls name no column.
QByteArray dictionaryAnswer(int n)
{
    kxrt::AdoXmlWriter w({{"code", kxrt::FieldType::String, 20},
                          {"name", kxrt::FieldType::String, 100}});
    for (int i = 0; i < n; ++i) {
        w.beginRow();
        w.addText(QString::number(i + 1));
        w.addText(QStringLiteral("深证成份指数交易型开放式基金%1").arg(i));
        w.endRow();
    }
    return w.finish();
}

// Every row carries the same kind, "ETF基金", which is the type BM_BookComboReload asks for, so its
// entry count can be compared with n. The ids run from 1 to n, and grant cycles through 0 to 3.
QByteArray bookAnswer(int n)
{
    kxrt::AdoXmlWriter w({{"id", kxrt::FieldType::Integer},
                          {"name", kxrt::FieldType::String, 100},
                          {"kind", kxrt::FieldType::String, 20},
                          {"grant", kxrt::FieldType::Integer}});
    for (int i = 0; i < n; ++i) {
        w.beginRow();
        w.addInt(i + 1);
        w.addText(QStringLiteral("账套%1").arg(i));
        w.addText(QStringLiteral("ETF基金"));
        w.addInt(i % 4);
        w.endRow();
    }
    return w.finish();
}

// Answers every request with the same prepared rows.
void serve(const QByteArray &answer)
{
    // The lambda holds its own QByteArray, so the answer outlives the caller's temporary. It stays
    // installed until the next serve or until main clears it.
    kxlib::SetRequestTransport(
        [answer](const QString &, const QString &, QByteArray &out, QString &) {
            // QByteArray is implicitly shared, so this assignment copies no bytes, and even a
            // large answer adds almost nothing to the measured time.
            out = answer;
            return 0;
        });
}

void BM_FillDictionaryWithCodes(benchmark::State &state)
{
    const int n = int(state.range(0));
    serve(dictionaryAnswer(n));
    // Both lists live across the iterations, so each fill after the first gets the lists the
    // previous one was given.
    kxrt::TStringList codes, names;
    for (auto _ : state) {
        const int got = kxmod::FillDictionary(QStringLiteral("基金账套"), &codes, &names);
        if (got != n)
            state.SkipWithError("kxCommon not found or wrong count");
        benchmark::DoNotOptimize(got);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_FillDictionaryWithCodes)->RangeMultiplier(10)->Range(100, 100000)
    ->Unit(benchmark::kMillisecond)->Complexity();

void BM_BookComboReload(benchmark::State &state)
{
    const int n = int(state.range(0));
    serve(bookAnswer(n));
    kxlib::TkxComboBook combo;
    combo.SetBookType(QStringLiteral("ETF基金"));
    // The key is chosen before the first load. For n = 10 it is "5", the id of row 4, so the
    // selection falls in the middle of the list.
    combo.SetSelectedKey(QString::number(n / 2));
    for (auto _ : state) {
        if (!combo.Reload())
            state.SkipWithError("reload failed");
    }
    // Checked once after the loop, outside the timing: all n rows must be listed and the key must
    // have survived the repeated reloads.
    if (combo.EntryCount() != n || combo.GetSelectedKey() != QString::number(n / 2))
        state.SkipWithError("wrong list");
    state.SetComplexityN(n);
}
BENCHMARK(BM_BookComboReload)->RangeMultiplier(10)->Range(10, 10000)
    ->Unit(benchmark::kMillisecond)->Complexity();

void BM_ComboBoxValueSetLastValue(benchmark::State &state)
{
    const int n = int(state.range(0));
    kxlib::TkxComboBoxValue combo;
    {
        // The block ends the bulk update before the timed loop starts.
        kxrt::TStringsUpdate update(*combo.Items());
        for (int i = 0; i < n; ++i)
            combo.AddItemValue(QStringLiteral("项目%1").arg(i), QString::number(i));
    }
    // Values are "0" to n - 1, so with ten items this is "9", held by the item added last.
    const QString last = QString::number(n - 1);
    for (auto _ : state) {
        combo.SetValue(last);
        benchmark::DoNotOptimize(combo.ItemIndex());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_ComboBoxValueSetLastValue)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform name while QApplication is constructed, so it must be set before that;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Drops the last transport together with the answer it captured, while the application object
    // still exists.
    kxlib::SetRequestTransport({});
    return 0;
}
