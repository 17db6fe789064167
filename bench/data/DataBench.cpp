// The data road's costs, each beside the baseline it is judged against (ratios in FIGURES.md):
// reading an answer vs a bare pugixml walk, the LIKE filter vs a substring loop and SQLite,
// sorting vs std::stable_sort and SQLite, Locate per key, deleting while walking backwards.

#include "bench/RatioReporter.h"
#include "bench/data/BrokerData.h"

#include "runtime/data/ADODataSet.h"
#include "runtime/data/AdoXmlReader.h"
#include "runtime/data/Fields.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>

using namespace kxrt;

namespace {

const QByteArray &answer(int rows)
{
    static std::map<int, QByteArray> made;
    auto &a = made[rows];
    if (a.isEmpty())
        a = kxbench::brokerAnswer(rows);
    return a;
}

RecordsetPtr recordset(int rows)
{
    static std::map<int, RecordsetPtr> made;
    auto &rs = made[rows];
    if (!rs)
        rs = kxbench::brokerRecordset(rows);
    return rs->Clone(); // a fresh cursor on shared rows
}

const QString kLike = QStringLiteral("vc_qsmc like '%证券%'");

// ---- reading an answer ------------------------------------------------------------------

void BM_ReadAnswer(benchmark::State &state)
{
    const QByteArray &xml = answer(int(state.range(0)));
    std::size_t bytesPerRow = 0;
    for (auto _ : state) {
        RecordsetPtr rs = AdoXmlReader::read(xml); // read where it lies, no copy
        benchmark::DoNotOptimize(rs);
        bytesPerRow = rs->data().memoryUsed() / std::size_t(state.range(0));
        // Freed outside the timing, as the baseline's tree is.
        state.PauseTiming();
        rs.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_row"] = double(bytesPerRow);
    state.SetBytesProcessed(state.iterations() * xml.size());
}

// The floor: the same bytes parsed in place, every attribute value touched. Only the parse
// and the walk are timed: the copy that pugixml parses in place (the reader reads the bytes
// where they lie) is made, and the tree freed, outside the timing.
void BM_ReadAnswer_BarePugixml(benchmark::State &state)
{
    const QByteArray &xml = answer(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray copy(xml.constData(), xml.size());
        auto doc = std::make_unique<pugi::xml_document>();
        state.ResumeTiming();
        doc->load_buffer_inplace(copy.data(), std::size_t(copy.size()));
        std::size_t sum = 0;
        pugi::xml_node data = doc->document_element().child("rs:data");
        for (pugi::xml_node r = data.first_child(); r; r = r.next_sibling())
            for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute())
                sum += std::strlen(a.value());
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        doc.reset();
        copy = QByteArray();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

// ---- the search filter -------------------------------------------------------------------

void BM_FilterLike(benchmark::State &state)
{
    RecordsetPtr rs = recordset(int(state.range(0)));
    for (auto _ : state) {
        rs->setFilter(kLike);
        benchmark::DoNotOptimize(rs->RecordCount());
    }
    state.counters["matches"] = rs->RecordCount();
}

void BM_FilterLike_SubstringLoop(benchmark::State &state)
{
    RecordsetPtr rs = recordset(int(state.range(0)));
    const RecordsetData &d = rs->data();
    const int col = d.indexOf(u"vc_qsmc");
    const QString needle = QStringLiteral("证券");
    std::vector<std::uint32_t> hits;
    for (auto _ : state) {
        hits.clear();
        for (int r = 0; r < d.rowCount(); ++r)
            if (!d.isNull(col, r) && d.textAt(col, r).contains(needle))
                hits.push_back(std::uint32_t(r));
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["matches"] = double(hits.size());
}

// A search for an ASCII text ('citic' in the names), the case-insensitive road.
const QString kLikeAscii = QStringLiteral("vc_qsmc like '%citic%'");

void BM_FilterLikeAscii(benchmark::State &state)
{
    RecordsetPtr rs = recordset(int(state.range(0)));
    for (auto _ : state) {
        rs->setFilter(kLikeAscii);
        benchmark::DoNotOptimize(rs->RecordCount());
    }
    state.counters["matches"] = rs->RecordCount();
    rs->setFilter(QString());
}

// Its floor: a plain loop over the column folding ASCII letters while it compares.
void BM_FilterLikeAscii_PlainScan(benchmark::State &state)
{
    RecordsetPtr rs = recordset(int(state.range(0)));
    const RecordsetData &d = rs->data();
    const int col = d.indexOf(u"vc_qsmc");
    static constexpr char16_t needle[] = u"citic";
    constexpr std::size_t n = 5;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    std::vector<std::uint32_t> hits;
    for (auto _ : state) {
        hits.clear();
        for (int r = 0; r < d.rowCount(); ++r) {
            if (d.isNull(col, r))
                continue;
            const QStringView t = d.textAt(col, r);
            bool found = false;
            for (qsizetype i = 0; !found && i + qsizetype(n) <= t.size(); ++i) {
                std::size_t k = 0;
                while (k < n && lower(t[i + qsizetype(k)].unicode()) == needle[k])
                    ++k;
                found = k == n;
            }
            if (found)
                hits.push_back(std::uint32_t(r));
        }
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["matches"] = double(hits.size());
}

struct SqliteTable
{
    sqlite3 *db = nullptr;
    explicit SqliteTable(int rows)
    {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t(L_ID INTEGER, vc_qsmc TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
        for (int i = 0; i < rows; ++i) {
            const kxbench::BrokerRow r = kxbench::brokerRow(i);
            const QByteArray name = r.qsmc.toUtf8();
            sqlite3_bind_int64(ins, 1, r.id);
            sqlite3_bind_text(ins, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~SqliteTable() { sqlite3_close(db); }
    std::size_t run(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        std::size_t n = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            n += std::size_t(sqlite3_column_int64(st, 0) != 0);
        sqlite3_finalize(st);
        return n;
    }
};

SqliteTable &sqliteTable(int rows)
{
    static std::map<int, std::unique_ptr<SqliteTable>> made;
    auto &t = made[rows];
    if (!t)
        t = std::make_unique<SqliteTable>(rows);
    return *t;
}

void BM_FilterLike_Sqlite(benchmark::State &state)
{
    SqliteTable &t = sqliteTable(int(state.range(0)));
    std::size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = t.run("SELECT L_ID FROM t WHERE vc_qsmc LIKE '%证券%'"));
    state.counters["matches"] = double(n);
}

struct OpenSet
{
    TADODataSet ds;
    explicit OpenSet(int rows)
    {
        ds.SetEnableBCD(false);
        if (rows > 0)
            ds.SetRecordset(recordset(rows));
    }
};

// ---- sorting by a text ------------------------------------------------------------------

// Rows of their own, which keep no order yet: the rows keep the orders they were sorted in,
// so a sort of the same rows again would measure nothing.
RecordsetPtr freshRows(int rows)
{
    return Recordset::create(std::make_shared<RecordsetData>(recordset(rows)->data()));
}

void BM_SortText(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordsetPtr rs = freshRows(int(state.range(0)));
        state.ResumeTiming();
        rs->setSort(QStringLiteral("vc_qsmc"));
        benchmark::DoNotOptimize(rs->rowAt(0));
        state.PauseTiming();
        rs.reset();
        state.ResumeTiming();
    }
}

// The same rows sorted again in an order they keep (a title clicked back and forth, the
// clones of one list): no sort at all.
void BM_SortTextKeptOrder(benchmark::State &state)
{
    RecordsetPtr rs = freshRows(int(state.range(0)));
    bool desc = false;
    for (auto _ : state) {
        rs->setSort(desc ? QStringLiteral("vc_qsmc DESC") : QStringLiteral("vc_qsmc"));
        desc = !desc;
        benchmark::DoNotOptimize(rs->rowAt(0));
    }
}

void BM_SortText_StableSortIndex(benchmark::State &state)
{
    RecordsetPtr rs = recordset(int(state.range(0)));
    const RecordsetData &d = rs->data();
    const int col = d.indexOf(u"vc_qsmc");
    std::vector<std::uint32_t> index;
    for (auto _ : state) {
        index.resize(std::size_t(d.rowCount()));
        for (std::size_t i = 0; i < index.size(); ++i)
            index[i] = std::uint32_t(i);
        std::stable_sort(index.begin(), index.end(), [&](std::uint32_t a, std::uint32_t b) {
            return compareCodePoints(d.textAt(col, int(a)), d.textAt(col, int(b))) < 0;
        });
        benchmark::DoNotOptimize(index.data());
    }
}

// The floor the title-click sort is judged by: records that carry their key inline (64
// bytes: the name's first 30 UTF-16 units and the row), filled afresh and sorted stably by
// code point. Every broker name fits, so no comparison leaves the records.
struct InlineKeyRecord
{
    char16_t text[30];
    std::uint32_t row;
};
static_assert(sizeof(InlineKeyRecord) == 64);

void BM_SortText_StableSortInlineKeys(benchmark::State &state)
{
    RecordsetPtr rs = recordset(int(state.range(0)));
    const RecordsetData &d = rs->data();
    const int col = d.indexOf(u"vc_qsmc");
    std::vector<InlineKeyRecord> records;
    std::vector<std::uint32_t> order;
    for (auto _ : state) {
        records.resize(std::size_t(d.rowCount()));
        for (int r = 0; r < d.rowCount(); ++r) {
            InlineKeyRecord &k = records[std::size_t(r)];
            const QStringView t = d.textAt(col, r);
            const std::size_t n = std::min<std::size_t>(std::size_t(t.size()), 30);
            std::memcpy(k.text, t.utf16(), n * sizeof(char16_t));
            std::fill(k.text + n, k.text + 30, u'\0');
            k.row = std::uint32_t(r);
        }
        std::stable_sort(
            records.begin(), records.end(), [](const InlineKeyRecord &a, const InlineKeyRecord &b) {
                return compareCodePoints(QStringView(a.text, 30), QStringView(b.text, 30)) < 0;
            });
        order.resize(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            order[i] = records[i].row;
        benchmark::DoNotOptimize(order.data());
    }
}

// The title click as the list frame makes it: the data set sorted by name, ascending and
// descending in turn so that each sort has work to do, then the current broker found again.
void BM_SortByNameDataSet(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<OpenSet>(0);
        s->ds.SetRecordset(freshRows(int(state.range(0))));
        s->ds.Locate(QStringLiteral("L_ID"), 1, loCaseInsensitive); // the index, as after a refresh
        state.ResumeTiming();
        s->ds.SetSort(QStringLiteral("vc_qsmc ASC"));
        benchmark::DoNotOptimize(s->ds.Locate(QStringLiteral("L_ID"), 4711, loCaseInsensitive));
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}

// One search keystroke on a list sorted by name: the data set's filter changes between two
// texts, so that each keystroke filters anew; the kept order spares the sort.
void BM_SearchKeystrokeSortedList(benchmark::State &state)
{
    OpenSet s(0);
    s.ds.SetRecordset(freshRows(int(state.range(0))));
    s.ds.SetSort(QStringLiteral("vc_qsmc ASC"));
    s.ds.SetFiltered(true);
    const QString texts[] = {QStringLiteral("vc_qsmc like '%证券%'"),
                             QStringLiteral("vc_qsmc like '%证%'")};
    int k = 0;
    const quint64 before = s.ds.Recordset()->version() >> 32;
    for (auto _ : state) {
        s.ds.SetFilter(texts[k++ % 2]);
        benchmark::DoNotOptimize(s.ds.RecordCount());
    }
    state.counters["views_per_keystroke"] =
        double((s.ds.Recordset()->version() >> 32) - before) / double(state.iterations());
}

void BM_SortText_Sqlite(benchmark::State &state)
{
    SqliteTable &t = sqliteTable(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(t.run("SELECT L_ID FROM t ORDER BY vc_qsmc"));
}

// ---- Locate ------------------------------------------------------------------------------

void BM_Locate(benchmark::State &state)
{
    OpenSet s(1000000);
    const int keys = int(state.range(0));
    std::mt19937 rng(3);
    std::vector<int> wanted(static_cast<std::size_t>(keys));
    for (int &k : wanted)
        k = int(rng() % 1000000) + 1;
    s.ds.Locate(QStringLiteral("L_ID"), 1); // builds the index outside the timing
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int k : wanted)
            found += s.ds.Locate(QStringLiteral("L_ID"), k);
    }
    state.counters["found"] = found;
    state.counters["per_key_ns"] =
        benchmark::Counter(double(keys) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LocateIndexBuild(benchmark::State &state)
{
    OpenSet s(int(state.range(0)));
    const RecordsetPtr rows = recordset(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        s.ds.SetRecordset(rows->Clone()); // reopened: the next Locate builds afresh
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.ds.Locate(QStringLiteral("L_ID;l_ztbh"), VarArrayOf({5, 3})));
    }
}

// ---- deleting while walking backwards ----------------------------------------------------

void BM_DeleteNinetyPercentBackwards(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const RecordsetPtr source = recordset(rows);
    for (auto _ : state) {
        state.PauseTiming();
        // Rows of their own each time: clones would share the rows the last iteration
        // deleted, and every later iteration would find almost nothing left to delete.
        auto s = std::make_unique<OpenSet>(0);
        s->ds.SetRecordset(Recordset::create(std::make_shared<RecordsetData>(source->data())));
        TField *id = s->ds.FieldByName(QStringLiteral("L_ID"));
        state.ResumeTiming();
        s->ds.DisableControls();
        s->ds.Last();
        while (!s->ds.Bof()) {
            if (id->AsInteger() % 10 != 0)
                s->ds.Delete();
            else
                s->ds.Prior();
        }
        s->ds.EnableControls();
        benchmark::DoNotOptimize(s->ds.RecordCount());
        if (s->ds.RecordCount() != rows / 10)
            state.SkipWithError("the walk did not delete nine rows in ten");
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}

} // namespace

// The figures of a goal's ratio, and their baselines: the fastest of five repetitions.
void Compared(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond);
    kxbench::FastestOf(b, 5);
}

BENCHMARK(BM_ReadAnswer)->Arg(10000)->Arg(100000)->Arg(1000000)->Apply(Compared);
BENCHMARK(BM_ReadAnswer_BarePugixml)->Arg(10000)->Arg(100000)->Arg(1000000)->Apply(Compared);
BENCHMARK(BM_FilterLike)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterLike_SubstringLoop)->Arg(1000000)->Apply(Compared);
BENCHMARK(BM_FilterLike_Sqlite)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterLikeAscii)->Arg(1000000)->Apply(Compared);
BENCHMARK(BM_FilterLikeAscii_PlainScan)->Arg(1000000)->Apply(Compared);
BENCHMARK(BM_SortText)->Arg(1000000)->Apply(Compared);
BENCHMARK(BM_SortTextKeptOrder)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortText_StableSortIndex)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortText_StableSortInlineKeys)->Arg(1000000)->Apply(Compared);
BENCHMARK(BM_SortByNameDataSet)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeSortedList)->Arg(1000000)->Apply(Compared);
BENCHMARK(BM_SortText_Sqlite)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Locate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateIndexBuild)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteNinetyPercentBackwards)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The inputs are made before any benchmark runs, so that every benchmark and its baseline
// meet the same heap (making a million-row answer inside the first one skews what follows).
// The allocator is told to keep freed memory rather than hand it back and fault it in again,
// so that timings do not depend on what earlier benchmarks left behind; with
// --kx_default_allocator it keeps glibc's own settings (the window host fixes its mmap
// threshold instead, host/HostMemory).
int main(int argc, char **argv)
{
    const auto last = std::remove_if(argv + 1, argv + argc, [](const char *a) {
        return std::strcmp(a, "--kx_default_allocator") == 0;
    });
    const bool defaultAllocator = last != argv + argc;
    argc = int(last - argv);
    if (!defaultAllocator) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
    for (int rows : {10000, 100000, 1000000})
        answer(rows);
    recordset(1000000);
    recordset(100000);
    sqliteTable(1000000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string n : {"10000", "100000", "1000000"})
        reporter.printRatio(("read the answer / bare pugixml parse, " + n + " rows").c_str(),
                            "BM_ReadAnswer/" + n, "BM_ReadAnswer_BarePugixml/" + n, "",
                            defaultAllocator ? " (goal <= 1.3, with the default allocator)"
                                             : " (the goal is with the default allocator)");
    reporter.printRatio("sort by name / stable sort of inline keys, 1M rows", "BM_SortText/1000000",
                        "BM_SortText_StableSortInlineKeys/1000000", "", " (goal <= 1.2)");
    reporter.printRatio("search keystroke on a sorted list / substring loop, 1M rows",
                        "BM_SearchKeystrokeSortedList/1000000",
                        "BM_FilterLike_SubstringLoop/1000000", "", " (goal <= 1.5)");
    reporter.printRatio("ASCII LIKE / plain case-insensitive scan, 1M rows",
                        "BM_FilterLikeAscii/1000000", "BM_FilterLikeAscii_PlainScan/1000000", "",
                        " (goal <= 1.5)");
    benchmark::Shutdown();
    return 0;
}
