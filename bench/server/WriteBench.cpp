// The cost of the audit trail on the broker writes, on each store: Add, Edit, Del of one
// record and a COPY of 10 000 records through the request server, with the requests the
// module sends, against the same requests on a server that writes no audit rows
// (ServerOptions::benchmarkWithoutAudit), in the same process; and the List and Item reads,
// which the trail must leave as they were. Durable commits as the server makes them
// (SQLite synchronous = FULL; PostgreSQL with fsync, on a private cluster started here);
// each iteration writes a new record.
//
// Each benchmark runs the request on both servers in turn within every iteration, the order
// alternating, and reports the two times and their ratio: the disk and the machine's other
// work, which swing the times of durable commits by several times on a shared machine, weigh
// on both alike.

#include "PostgresCluster.h"
#include "server/RequestServer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

enum class Store { Sqlite, Postgres };

const char *storeName(Store store)
{
    return store == Store::Sqlite ? "sqlite" : "postgres";
}

// One PostgreSQL cluster for the run, which syncs its commits as a production server does.
kxtest::PostgresCluster &cluster()
{
    static kxtest::PostgresCluster *c = [] {
        auto *started = new kxtest::PostgresCluster;
        started->setDurable(true);
        QString error;
        if (!started->start(error)) {
            std::fprintf(stderr, "no PostgreSQL: %s\n", qPrintable(error));
            std::abort();
        }
        return started;
    }();
    return *c;
}

struct Demo
{
    QTemporaryDir dir;
    std::unique_ptr<kxserver::RequestServer> server;
    int next = 0;

    Demo(Store store, bool audited)
    {
        kxserver::ServerOptions options = kxserver::ServerOptions::demo();
        options.benchmarkWithoutAudit = !audited;
        QString target = dir.filePath("w.sqlite");
        if (store == Store::Postgres) {
            QString error;
            target = cluster().createDatabase(error);
            if (target.isEmpty()) {
                std::fprintf(stderr, "no database: %s\n", qPrintable(error));
                std::abort();
            }
        }
        server = std::make_unique<kxserver::RequestServer>(target, "admin", options);
        if (!server->isOpen()) {
            std::fprintf(stderr, "%s\n", qPrintable(server->openError()));
            std::abort();
        }
    }
    int run(const char *name, const QString &params, QByteArray *answer = nullptr)
    {
        QByteArray a;
        QString error;
        const int rc = server->execute(QString::fromLatin1(name), params, a, error);
        if (answer)
            *answer = a;
        return rc;
    }
    // Adds a record to set 1 and answers its id.
    QString add(int book = 1)
    {
        QByteArray answer;
        const QString code = QString("W%1").arg(++next);
        run("ETFQSXXSZ_Add",
            QString("<Param id=\"\" FundID=\"%1\" qsdm=\"%2\" qsmc=\"券商%2\" xwhy=\"600001\" "
                    "bfjzh=\"0800001\" qshylx=\"1\"/>")
                .arg(book)
                .arg(code),
            &answer);
        const qsizetype at = answer.indexOf("L_ID=\"");
        return at < 0
                   ? QString()
                   : QString::fromLatin1(answer.mid(at + 6, answer.indexOf('"', at + 6) - at - 6));
    }
};

// One request as both servers run it: what it needs made first, untimed; the request itself,
// timed; and what puts the database back for the next iteration, untimed.
struct Case
{
    const char *name;
    // Once on each server: what every request works on (a record's id, a list of ids).
    std::function<QString(Demo &)> prepare;
    // Before each request, untimed: its own argument (a record to delete); none: prepare's.
    std::function<QString(Demo &, const QString &prepared)> before;
    // The request, the nth on this server; false when it failed.
    std::function<bool(Demo &, const QString &arg, int n)> request;
    // After each request, untimed.
    std::function<void(Demo &)> after;
    int iterations; // 0: as many as the time takes
    const char *goal;
};

QString editParams(const QString &id, int n)
{
    return QString("<Param id=\"%1\" FundID=\"1\" qsdm=\"E1\" qsmc=\"名称%2\" xwhy=\"600001\" "
                   "bfjzh=\"\" qshylx=\"\"/>")
        .arg(id)
        .arg(n);
}

// The copies of set 3 deleted again, so that the next copy meets no taken code.
void dropCopies(Demo &d)
{
    QByteArray answer;
    d.run("ETFQSXXSZ_List", "<param FundID=\"3\" FundName=\"x\"/>", &answer);
    QStringList copies;
    for (qsizetype at = answer.indexOf("L_ID=\""); at >= 0;
         at = answer.indexOf("L_ID=\"", at + 1)) {
        const qsizetype end = answer.indexOf('"', at + 6);
        copies << "'" + QString::fromLatin1(answer.mid(at + 6, end - at - 6)) + "'";
    }
    d.run("ETFQSXXSZ_Del", QString("<Params id=\"%1\"/>").arg(copies.join(',')));
}

const Case cases[] = {
    {"Add", nullptr, nullptr, [](Demo &d, const QString &, int) { return !d.add().isEmpty(); },
     nullptr, 0, " (goal <= 1.3)"},
    {"Edit", [](Demo &d) { return d.add(); }, nullptr,
     [](Demo &d, const QString &id, int n) {
         return d.run("ETFQSXXSZ_Edit", editParams(id, n)) >= 0;
     },
     nullptr, 0, " (goal <= 1.3)"},
    {"Del", nullptr, [](Demo &d, const QString &) { return d.add(); },
     [](Demo &d, const QString &id, int) {
         return d.run("ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id)) >= 0;
     },
     nullptr, 0, " (goal <= 1.3)"},
    {"Copy10k",
     [](Demo &d) {
         QStringList ids;
         for (int i = 0; i < 10000; ++i)
             ids << "'" + d.add(1) + "'";
         return ids.join(',');
     },
     nullptr,
     [](Demo &d, const QString &ids, int) {
         return d.run("ETFQSXXSZ_COPY",
                      QString("<param FromFundID=\"1\" ToFundID=\"3\" l_id=\"%1\" />").arg(ids)) >=
                0;
     },
     dropCopies, 2, " (goal <= 1.5)"},
    // The reads on a database whose trail holds the writes that made it.
    {"List",
     [](Demo &d) {
         for (int i = 0; i < 1000; ++i)
             d.add();
         return QString();
     },
     nullptr,
     [](Demo &d, const QString &, int) {
         QByteArray answer;
         return d.run("ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"x\"/>", &answer) >= 0;
     },
     nullptr, 0, " (goal: unchanged, 1.0)"},
    {"Item", [](Demo &d) { return d.add(); }, nullptr,
     [](Demo &d, const QString &id, int) {
         QByteArray answer;
         return d.run("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id), &answer) >= 0;
     },
     nullptr, 0, " (goal: unchanged, 1.0)"},
};

void bareAndAudited(benchmark::State &state, Store store, const Case &c)
{
    using Clock = std::chrono::steady_clock;
    Demo bare(store, false);
    Demo audited(store, true);
    const QString preparedBare = c.prepare ? c.prepare(bare) : QString();
    const QString preparedAudited = c.prepare ? c.prepare(audited) : QString();
    double bareSeconds = 0;
    double auditedSeconds = 0;
    int n = 0;
    for (auto _ : state) {
        ++n;
        double both = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isAudited = (turn == 0) == (n % 2 == 1);
            Demo &d = isAudited ? audited : bare;
            const QString &prepared = isAudited ? preparedAudited : preparedBare;
            const QString arg = c.before ? c.before(d, prepared) : prepared;
            const Clock::time_point start = Clock::now();
            const bool ok = c.request(d, arg, n);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!ok)
                state.SkipWithError("the request failed");
            (isAudited ? auditedSeconds : bareSeconds) += seconds;
            both += seconds;
            if (c.after)
                c.after(d);
        }
        state.SetIterationTime(both);
    }
    state.counters["bare_us"] = bareSeconds / n * 1e6;
    state.counters["audited_us"] = auditedSeconds / n * 1e6;
    state.counters["ratio"] = auditedSeconds / bareSeconds;
}

std::string benchName(Store store, const Case &c)
{
    return std::string(storeName(store)) + "/" + c.name;
}

// Keeps the median of each benchmark's ratio over its repetitions.
class PairReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" &&
                r.counters.count("ratio"))
                m_ratio[r.run_name.function_name] = r.counters.at("ratio");
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print(const std::string &name, const char *goal) const
    {
        const auto it = m_ratio.find(name);
        if (it != m_ratio.end())
            std::printf("%s: audited / without the audit = %.2f%s\n", name.c_str(),
                        double(it->second), goal);
    }

private:
    std::map<std::string, double> m_ratio;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Store store : {Store::Sqlite, Store::Postgres}) {
        for (const Case &c : cases) {
            auto *b = benchmark::RegisterBenchmark(
                benchName(store, c).c_str(),
                [&c, store](benchmark::State &s) { bareAndAudited(s, store, c); });
            b->UseManualTime()->Unit(c.iterations ? benchmark::kMillisecond
                                                  : benchmark::kMicrosecond);
            if (c.iterations)
                b->Iterations(c.iterations);
            else
                b->MinTime(1.0);
            b->Repetitions(c.iterations ? 3 : 5)->ReportAggregatesOnly(true);
        }
    }
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Store store : {Store::Sqlite, Store::Postgres}) {
        for (const Case &c : cases)
            reporter.print(benchName(store, c), c.goal);
    }
    benchmark::Shutdown();
    return 0;
}
