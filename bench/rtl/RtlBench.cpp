// String lists, ini files and the GBK codec at the sizes the module meets (a few dozen lines)
// and far beyond, to show how each operation grows.

#include "runtime/rtl/Codecs.h"
#include "runtime/rtl/IniDocument.h"
#include "runtime/rtl/IniFiles.h"
#include "runtime/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kxrt;

namespace {

// The factor is smaller than the prime modulus, so the words are all different for i below 1000003
// but come in scattered order: 1 gives item7919, 127 gives item5710 (1005713 - 1000003). The
// product is an int and overflows from i = 271182 on, well above the largest size used here.
QString Word(int i)
{
    return QStringLiteral("item%1").arg((i * 7919) % 1000003);
}

// Every third item is quoted and has spaces, so both forms get parsed: n = 3 gives "TITLE=a b
// 0";WIDTH=1;WIDTH=2. The separator goes before each item but the first, which leaves no empty
// item at the end.
QString DelimitedItems(int n)
{
    QString s;
    for (int i = 0; i < n; ++i) {
        if (i)
            s += u';';
        s += (i % 3 == 0) ? QStringLiteral("\"TITLE=a b %1\"").arg(i)
                          : QStringLiteral("WIDTH=%1").arg(i);
    }
    return s;
}

void BM_SplitDelimited(benchmark::State &state)
{
    const QString text = DelimitedItems(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TStrings::SplitDelimited(text, u';', u'"', false));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // A QString holds two-byte UTF-16 units, hence the factor 2.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_SplitDelimited)->Arg(6)->Arg(1000)->Arg(100000);

void BM_DelimitedTextWrite(benchmark::State &state)
{
    TStringList list;
    // Set before the text is split, so that reading and writing both use the semicolon.
    list.SetDelimiter(u';');
    list.SetDelimitedText(DelimitedItems(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.DelimitedText());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DelimitedTextWrite)->Arg(6)->Arg(1000)->Arg(100000);

// Bulk fill of a sorted list: one sort, not one insertion per line.
void BM_SortedListFromText(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < state.range(0); ++i)
        text += Word(i) + u'\n';
    for (auto _ : state) {
        TStringList list;
        list.SetSorted(true);
        list.SetText(text);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortedListFromText)->Arg(1000)->Arg(100000);

// Line by line into a sorted list: each Add is a binary search plus a move of the lines
// after the new one.
void BM_SortedListAddOneByOne(benchmark::State &state)
{
    for (auto _ : state) {
        TStringList list;
        list.SetSorted(true);
        for (int i = 0; i < state.range(0); ++i)
            list.Add(Word(i));
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortedListAddOneByOne)->Arg(1000)->Arg(10000);

void BM_IndexOf(benchmark::State &state)
{
    const bool sorted = state.range(1) != 0;
    TStringList list;
    list.SetSorted(sorted);
    for (int i = 0; i < state.range(0); ++i)
        list.Add(Word(i));
    // The word added last, so a scan of the unsorted list from the front passes every other line
    // first. Its capitals differ from the stored "item", so only a comparison that ignores case
    // finds it.
    const QString last = QStringLiteral("ITEM%1").arg(((int(state.range(0)) - 1) * 7919) % 1000003);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.IndexOf(last));
}
BENCHMARK(BM_IndexOf)->Args({100, 0})->Args({10000, 0})->Args({100, 1})->Args({10000, 1});

// A section opens at every 50th key, beginning with key 0, so no key stands outside a section. Key
// numbers run on across sections: 10000 keys fill Section0 to Section199, and Key50 is the first
// of Section1.
QByteArray IniText(int keys)
{
    QByteArray s = "; generated\n";
    for (int i = 0; i < keys; ++i) {
        if (i % 50 == 0)
            s += "\n[Section" + QByteArray::number(i / 50) + "]\n";
        s += "Key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\n";
    }
    return s;
}

void BM_IniParse(benchmark::State &state)
{
    const QByteArray text = IniText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(IniDocument::Parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_IniParse)->Arg(40)->Arg(10000);

void BM_IniParseGbk(benchmark::State &state)
{
    QByteArray text = IniText(int(state.range(0)));
    text.replace("value", "\xD6\xD0\xCE\xC4"); // "中文": not UTF-8, so the file reads as GBK
    for (auto _ : state)
        benchmark::DoNotOptimize(IniDocument::Parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_IniParseGbk)->Arg(40)->Arg(10000);

void BM_IniLookup(benchmark::State &state)
{
    const IniDocument doc = IniDocument::Parse(IniText(int(state.range(0))));
    const int last = int(state.range(0)) - 1;
    // The last key of the last section, in other letter case than the file has it: 10000 keys give
    // SECTION199 and key9999.
    const QString section = QStringLiteral("SECTION%1").arg(last / 50);
    const QString key = QStringLiteral("key%1").arg(last);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.Value(section, key));
}
BENCHMARK(BM_IniLookup)->Arg(40)->Arg(10000);

// One key written through TIniFile: a check of the file, the change, an atomic rewrite.
void BM_IniFileWriteOneKey(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.ini"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(IniText(int(state.range(0))));
    }
    TIniFile ini(path);
    int i = 0;
    // The counter gives each write a new value, so none can be skipped as unchanged.
    for (auto _ : state)
        ini.WriteInteger(QStringLiteral("LastSelect"), QStringLiteral("iCount"), ++i);
}
BENCHMARK(BM_IniFileWriteOneKey)->Arg(40)->Arg(10000);

void BM_GbkDecode(benchmark::State &state)
{
    QString text;
    // Whole phrases of 12 UTF-16 units are added until the size is reached, so 16 gives 24 units,
    // which are 40 bytes in GBK.
    while (text.size() < state.range(0))
        text += QString::fromUtf8("ETF券商信息设置 账套");
    const QByteArray gb = UnicodeToGbk(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(GbkToUnicode(gb));
    state.SetBytesProcessed(state.iterations() * gb.size());
}
BENCHMARK(BM_GbkDecode)->Arg(16)->Arg(1 << 20);

void BM_GbkEncode(benchmark::State &state)
{
    QString text;
    while (text.size() < state.range(0))
        text += QString::fromUtf8("ETF券商信息设置 账套");
    for (auto _ : state)
        benchmark::DoNotOptimize(UnicodeToGbk(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_GbkEncode)->Arg(16)->Arg(1 << 20);

} // namespace

// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
