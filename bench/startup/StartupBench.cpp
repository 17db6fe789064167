// The road from starting the host to the broker list on the screen: the real kxhost,
// offscreen, on an SQLite file of N brokers in one account set, started afresh for every
// iteration and timed until it says that the grid has painted rows (`--report-paint`),
// against the two things it cannot skip done bare in this process: the list query through
// sqlite3 alone reading every value, and a pugixml parse of the same answer touching every
// value. Also the window's memory: its peak against the answer's size, and what a refresh
// (F5) leaves behind compared with the one before.

#include "hostlib/Dllinterface.h"
#include "server/RequestServer.h"
#include "server/sqlite/SqliteDatabase.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr int Book = 1; // the first account set the admin sees: the window opens on it

const char *const listQuery = "SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                              "l_qshylx FROM broker WHERE l_ztbh = ? ORDER BY vc_qsdm";

// N brokers in account set 1, codes out of insertion order, some reserve accounts and
// member types blank; the other demo data as it is.
QByteArray fillSql(int n)
{
    return QStringLiteral(
               "DELETE FROM broker;"
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
               "SELECT 1, 'Q' || substr('0000000' || ((i * 7919) % %2), -7), "
               "'第' || ((i * 7919) % %2) || '号证券股份有限公司', "
               "substr('0000000' || (2000000 + (i * 7919) % %2), -7), "
               "CASE WHEN i % 4 <> 0 THEN '08' || substr('00000000' || i, -8) ELSE '' END, "
               "CASE WHEN i % 5 <> 0 THEN i % 4 + 1 END FROM n")
        .arg(n - 1)
        .arg(n)
        .toUtf8();
}

// One generated database per size for the whole run, and the list answer the host will get.
struct Database
{
    QString path;
    QByteArray answer;
};

QTemporaryDir &runDir()
{
    static QTemporaryDir dir;
    return dir;
}

const Database &database(int n)
{
    static std::map<int, Database> made;
    if (const auto it = made.find(n); it != made.end())
        return it->second;
    Database d;
    d.path = runDir().filePath(QStringLiteral("brokers-%1.sqlite").arg(n));
    kxserver::RequestServer server(d.path, "admin", kxserver::ServerOptions::demo());
    kxserver::SqliteDatabase db;
    if (!server.isOpen() || !db.open(d.path, kxserver::OpenMode::ReadWrite, 5000) ||
        !db.exec(fillSql(n)) || !db.exec("PRAGMA wal_checkpoint(TRUNCATE)"))
        std::abort();
    QString error;
    if (server.execute("ETFQSXXSZ_List",
                       QStringLiteral("<param FundID=\"%1\" FundName=\"b\"/>").arg(Book), d.answer,
                       error) < 0) {
        std::fprintf(stderr, "list: %s\n", qPrintable(error));
        std::abort();
    }
    return made.emplace(n, std::move(d)).first->second;
}

struct Paint
{
    int rows = -1;
    double rssMB = 0, hwmMB = 0, heapMB = 0; // MiB
};

// The host on the database until it has reported `reports` paints and ended; the time to
// the first report in seconds, or a negative time when the host failed.
double runHost(const Database &d, int reports, std::vector<Paint> &paints, QString &error)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", runDir().filePath("config"));
    env.insert("XDG_DATA_HOME", runDir().filePath("data"));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    static const QRegularExpression line(
        R"(^painted \d+ rows=(\d+) rss_kb=(\d+) hwm_kb=(\d+) heap_kb=(\d+)$)");
    QElapsedTimer clock;
    clock.start();
    host.start(KXHOST_PATH, {"--db", d.path, "--report-paint", QString::number(reports)});
    double first = -1;
    while (int(paints.size()) < reports && host.waitForReadyRead(120000)) {
        while (host.canReadLine()) {
            const QString text = QString::fromUtf8(host.readLine()).trimmed();
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch())
                continue;
            if (paints.empty())
                first = double(clock.nsecsElapsed()) / 1e9;
            paints.push_back({m.captured(1).toInt(), m.captured(2).toDouble() / 1024,
                              m.captured(3).toDouble() / 1024, m.captured(4).toDouble() / 1024});
        }
    }
    if (!host.waitForFinished(120000) || host.exitStatus() != QProcess::NormalExit ||
        host.exitCode() != 0 || int(paints.size()) != reports) {
        error = QStringLiteral("the host ended with %1 after %2 reports: %3")
                    .arg(host.exitCode())
                    .arg(paints.size())
                    .arg(host.errorString());
        host.kill();
        host.waitForFinished();
        return -1;
    }
    return first;
}

// Start to the list painted, a new process each iteration.
void BM_HostStartToPainted(benchmark::State &state)
{
    const int n = int(state.range(0));
    const Database &d = database(n);
    for (auto _ : state) {
        std::vector<Paint> paints;
        QString error;
        const double seconds = runHost(d, 1, paints, error);
        if (seconds < 0 || paints.front().rows != n) {
            state.SkipWithError(qPrintable(error.isEmpty() ? "rows missing" : error));
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["peak_MiB"] = paints.front().hwmMB;
    }
    state.counters["answer_MiB"] = double(d.answer.size()) / (1024.0 * 1024.0);
}

// Every column of every row of the host's list query, through sqlite3 alone, on a new
// connection each time (as the host opens its database), the page cache cold as the host's.
void BM_BareQuery(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QByteArray path = database(n).path.toUtf8();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, listQuery, -1, &st, nullptr);
        sqlite3_bind_int(st, 1, Book);
        qint64 sum = 0;
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
            for (int c = 2; c < 6; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                sum += sqlite3_column_bytes(st, c);
            }
            sum += sqlite3_column_int64(st, 6);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (rows != n)
            state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(sum);
    }
}

// The answer copied once, parsed in place, every attribute value touched.
void BM_BareParse(benchmark::State &state)
{
    const QByteArray &answer = database(int(state.range(0))).answer;
    for (auto _ : state) {
        QByteArray copy(answer.constData(), answer.size());
        pugi::xml_document doc;
        doc.load_buffer_inplace(copy.data(), std::size_t(copy.size()));
        std::size_t sum = 0;
        const pugi::xml_node data = doc.document_element().child("rs:data");
        for (pugi::xml_node r = data.first_child(); r; r = r.next_sibling())
            for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute())
                sum += std::strlen(a.value());
        benchmark::DoNotOptimize(sum);
    }
    state.counters["answer_MiB"] = double(answer.size()) / (1024.0 * 1024.0);
}

// The host's own road split in two: the list request as the embedded server answers it on
// a connection of its own (query and ADO XML answer), and that answer read into a
// recordset as the module gets it. Against the bare query and the bare parse above, they
// tell which half of the road costs what.
void BM_ServerAnswer(benchmark::State &state)
{
    const int n = int(state.range(0));
    const Database &d = database(n);
    const QString params = QStringLiteral("<param FundID=\"%1\" FundName=\"b\"/>").arg(Book);
    for (auto _ : state) {
        state.PauseTiming();
        kxserver::RequestServer server(d.path, "admin");
        state.ResumeTiming();
        QByteArray answer;
        QString error;
        if (server.execute("ETFQSXXSZ_List", params, answer, error) < 0 ||
            answer.size() != d.answer.size()) {
            state.SkipWithError(qPrintable(error.isEmpty() ? "another answer" : error));
            break;
        }
    }
}

void BM_AnswerToRecordset(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QByteArray &answer = database(n).answer;
    for (auto _ : state) {
        kxrt::RecordsetPtr rs;
        if (!kxlib::XmlToRecordSet(answer, rs) || rs->RecordCount() != n) {
            state.SkipWithError("no recordset");
            break;
        }
        state.PauseTiming();
        rs.reset();
        state.ResumeTiming();
    }
}

// The window's memory: the peak (VmHWM) when the list is first painted and after two
// refreshes, against the answer's size; and what the second refresh left beyond the first
// (resident set and heap in use, each read after the list was painted again).
void BM_HostMemory(benchmark::State &state)
{
    const int n = int(state.range(0));
    const Database &d = database(n);
    for (auto _ : state) {
        std::vector<Paint> paints;
        QString error;
        if (runHost(d, 3, paints, error) < 0 || paints[2].rows != n) {
            state.SkipWithError(qPrintable(error.isEmpty() ? "rows missing" : error));
            break;
        }
        const double answerMB = double(d.answer.size()) / (1024.0 * 1024.0);
        state.counters["answer_MiB"] = answerMB;
        state.counters["peak_MiB"] = paints[0].hwmMB;
        state.counters["peak_per_answer"] = paints[0].hwmMB / answerMB;
        state.counters["peak_after_refreshes_MiB"] = paints[2].hwmMB;
        state.counters["peak_after_refreshes_per_answer"] = paints[2].hwmMB / answerMB;
        state.counters["rss_first_MiB"] = paints[0].rssMB;
        state.counters["rss_refresh1_MiB"] = paints[1].rssMB;
        state.counters["rss_refresh2_MiB"] = paints[2].rssMB;
        state.counters["rss_growth_MiB"] = paints[2].rssMB - paints[1].rssMB;
        state.counters["heap_refresh1_MiB"] = paints[1].heapMB;
        state.counters["heap_growth_MiB"] = paints[2].heapMB - paints[1].heapMB;
    }
}

// One row: what starting the host costs whatever the list's size.
BENCHMARK(BM_HostStartToPainted)
    ->Arg(1)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BareQuery)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerAnswer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerToRecordset)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostMemory)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    kxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string n : {"100000", "1000000"})
        reporter.printRatio(
            ("start to painted / (bare query + bare parse), " + n + " rows").c_str(),
            "BM_HostStartToPainted/" + n, "BM_BareQuery/" + n, "BM_BareParse/" + n,
            n == "1000000" ? " (goal <= 1.5)" : "");
    benchmark::Shutdown();
    return 0;
}
