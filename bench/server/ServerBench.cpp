// "ETFQSXXSZ_List" of 100 000 brokers, end to end (query, ADO XML answer, recordset), against
// its parts done bare: the same query through the sqlite3 C API alone, and a plain pugixml
// parse of the answer. All three run in one process, one after another, so their ratio is
// what counts, not the absolute times.

#include "hostlib/Dllinterface.h"
#include "server/RequestServer.h"
#include "server/sqlite/SqliteDatabase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int BrokerCount = 100000;
constexpr int Book = 1;
const char *const listQuery = "SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                              "l_qshylx FROM broker WHERE l_ztbh = ? ORDER BY vc_qsdm, L_ID";

// One demo database whose first account set holds BrokerCount brokers, built once.
struct BenchData
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<kxserver::RequestServer> server;
    QByteArray answer; // one list answer, for the bare parse

    BenchData()
    {
        path = dir.filePath("bench.sqlite");
        server = std::make_unique<kxserver::RequestServer>(path, "admin",
                                                           kxserver::ServerOptions::demo());
        kxserver::SqliteDatabase db;
        if (!server->isOpen() || !db.open(path, kxserver::OpenMode::ReadWrite, 5000))
            std::abort();
        kxserver::Transaction tx(db);
        db.exec("DELETE FROM broker");
        kxserver::Statement st =
            db.prepare("INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
                       "VALUES (?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < BrokerCount; ++i) {
            // Codes out of insertion order, so that the answer's order is the index's work.
            const int code = (i * 7919) % BrokerCount;
            st.bindInt(1, Book);
            st.bindText(2, QString("Q%1").arg(code, 6, 10, QChar('0')));
            st.bindText(3, QString("第%1号证券股份有限公司").arg(code));
            st.bindText(4, QString("%1").arg(200000 + code % 800000, 6, 10, QChar('0')));
            st.bindText(5, i % 4 ? QString("08%1").arg(i, 8, 10, QChar('0')) : QString());
            if (i % 5)
                st.bindInt(6, i % 4 + 1);
            else
                st.bindNull(6);
            if (st.step() != kxserver::Statement::Step::Done)
                std::abort();
            st.reset();
        }
        if (!tx.commit())
            std::abort();
        QString error;
        if (server->execute("ETFQSXXSZ_List", listParams(), answer, error) < 0)
            std::abort();
    }

    static QString listParams()
    {
        return QString("<param FundID=\"%1\" FundName=\"b\"/>").arg(Book);
    }
};

BenchData &data()
{
    static BenchData d;
    return d;
}

void BM_ListEndToEnd(benchmark::State &state)
{
    BenchData &d = data();
    const QString params = BenchData::listParams();
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        if (d.server->execute("ETFQSXXSZ_List", params, answer, error) < 0)
            state.SkipWithError("list failed");
        kxrt::RecordsetPtr rs;
        if (!kxlib::XmlToRecordSet(answer, rs) || rs->RecordCount() != BrokerCount)
            state.SkipWithError("no recordset");
        benchmark::DoNotOptimize(rs);
    }
    state.SetItemsProcessed(state.iterations() * BrokerCount);
}

void BM_BareQuery(benchmark::State &state)
{
    BenchData &d = data();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(d.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, listQuery, -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, Book);
        qint64 sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
            for (int c = 2; c < 6; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                sum += sqlite3_column_bytes(st, c);
            }
            sum += sqlite3_column_int64(st, 6);
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * BrokerCount);
}

void BM_BareParse(benchmark::State &state)
{
    const QByteArray &answer = data().answer;
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(answer.constData(), size_t(answer.size())));
    }
    state.SetItemsProcessed(state.iterations() * BrokerCount);
    state.counters["answer_MB"] = double(answer.size()) / 1e6;
}

BENCHMARK(BM_ListEndToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With --benchmark_repetitions the median stands for the benchmark; without, the
        // single run does.
        for (const Run &r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                m_median[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                m_single[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio() const
    {
        const auto at = [this](const char *n) {
            if (const auto it = m_median.find(n); it != m_median.end())
                return it->second;
            const auto it = m_single.find(n);
            return it == m_single.end() ? 0.0 : it->second;
        };
        const double whole = at("BM_ListEndToEnd");
        const double parts = at("BM_BareQuery") + at("BM_BareParse");
        if (whole > 0 && parts > 0)
            std::printf("end to end / (bare query + bare parse) = %.2f (goal <= 2.5)\n",
                        whole / parts);
    }

private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_single;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
