// The UI layer's costs that grow with the number of items: building and walking a tree,
// filling a sorted combo, finding menu items, dispatching shortcuts through many actions.

#include "runtime/ui/Actions.h"
#include "runtime/ui/ComboBox.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/Menus.h"
#include "runtime/ui/TreeView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace kxrt;

// Times building the tree and then reading every node by its flat index, form setup and teardown
// included. Every 100th item becomes a root and the next 99 its children: n = 1024 gives 11 roots
// and 1013 children.
static void BM_TreeBuildAndIndexAll(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        TForm form;
        auto *tree = new TTreeView(&form);
        TTreeNodes *items = tree->Items();
        items->BeginUpdate();
        TTreeNode *parent = nullptr;
        for (int i = 0; i < n; ++i) {
            // True for i = 0, so parent is set before the first child needs it.
            if (i % 100 == 0)
                parent = items->AddChild(nullptr, QString::number(i));
            else
                items->AddChild(parent, QString::number(i));
        }
        items->EndUpdate();
        qint64 sum = 0;
        for (int i = 0; i < items->Count(); ++i) // the desktop idiom: Items[i] in a loop
            sum += items->Item(i)->Level();
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(n);
}
// Sizes 1024, 4096 and 16384; Complexity() fits a growth curve to them, so an index lookup that
// walks the nodes would show up as worse than linear.
BENCHMARK(BM_TreeBuildAndIndexAll)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity();

static void BM_ComboSortedAdd(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        TForm form;
        auto *combo = new TComboBox(&form);
        combo->SetSorted(true);
        // Declared after form, so it is destroyed first, while the strings it refers to still
        // exist.
        TStringsUpdate update(*combo->Items());
        for (int i = 0; i < n; ++i)
            combo->Items()->Add(QString::number((i * 7919) % n));
        benchmark::DoNotOptimize(combo->Items()->Count());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_ComboSortedAdd)->RangeMultiplier(4)->Range(1 << 8, 1 << 12)->Complexity();

static void BM_MenuFind(benchmark::State &state)
{
    const int n = int(state.range(0));
    TPopupMenu menu;
    for (int i = 0; i < n; ++i) {
        auto *item = new TMenuItem(&menu);
        item->SetCaption(QStringLiteral("列%1(&%2)").arg(i).arg(QChar(u'A' + i % 26)));
        menu.Items()->Add(item);
    }
    // The last item's caption without its accelerator suffix: for n = 16, "列15" is looked up among
    // captions such as "列15(&P)". The menu is built outside the loop, so only the lookup is timed.
    const QString last = QStringLiteral("列%1").arg(n - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.Items()->Find(last));
    state.SetComplexityN(n);
}
BENCHMARK(BM_MenuFind)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

static void BM_ShortcutThroughActionLists(benchmark::State &state)
{
    const int n = int(state.range(0));
    TForm form;
    auto *list = new TActionList(&form);
    for (int i = 0; i < n; ++i)
        (new TAction(&form, list))->SetShortCut(ShortCut(Word('A' + i % 26), ssCtrl));
    int hits = 0;
    // Added after the n Ctrl+letter actions, none of which has F5, so a search in insertion order
    // passes them all first.
    auto *target = new TAction(&form, list);
    target->SetShortCut(VK_F5);
    target->OnExecute = TNotifyEvent(&form, [&](QObject *) { ++hits; });
    for (auto _ : state)
        benchmark::DoNotOptimize(form.IsShortCut(VK_F5));
    state.SetComplexityN(n);
}
BENCHMARK(BM_ShortcutThroughActionLists)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin on construction; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
