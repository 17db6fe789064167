// The cost of the audit trail on the broker writes, on each store: Add, Edit, Del of one
// record and a COPY of 10 000 records through the request server, with the requests the
// module sends, against the same requests on a server that writes no audit rows
// (ServerOptions::benchmarkWithoutAudit), in the same process; and the List and Item reads,
// which the trail must leave as they were. Durable commits as the server makes them
// (SQLite synchronous = FULL; PostgreSQL with fsync, on a private cluster started here);
// each iteration writes a new record.

#include "PostgresCluster.h"
#include "bench/RatioReporter.h"
#include "server/RequestServer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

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

void writeAdd(benchmark::State &state, Store store, bool audited)
{
    Demo d(store, audited);
    for (auto _ : state) {
        if (d.add().isEmpty())
            state.SkipWithError("add failed");
    }
}

void writeEdit(benchmark::State &state, Store store, bool audited)
{
    Demo d(store, audited);
    const QString id = d.add();
    int n = 0;
    for (auto _ : state) {
        const int rc = d.run("ETFQSXXSZ_Edit",
                             QString("<Param id=\"%1\" FundID=\"1\" qsdm=\"E1\" qsmc=\"名称%2\" "
                                     "xwhy=\"600001\" bfjzh=\"\" qshylx=\"\"/>")
                                 .arg(id)
                                 .arg(++n));
        if (rc < 0)
            state.SkipWithError("edit failed");
    }
}

void writeDel(benchmark::State &state, Store store, bool audited)
{
    Demo d(store, audited);
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = d.add();
        state.ResumeTiming();
        if (d.run("ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id)) < 0)
            state.SkipWithError("delete failed");
    }
}

void writeCopy10k(benchmark::State &state, Store store, bool audited)
{
    Demo d(store, audited);
    QStringList ids;
    for (int i = 0; i < 10000; ++i)
        ids << "'" + d.add(1) + "'";
    const QString list = ids.join(',');
    for (auto _ : state) {
        if (d.run("ETFQSXXSZ_COPY",
                  QString("<param FromFundID=\"1\" ToFundID=\"3\" l_id=\"%1\" />").arg(list)) < 0)
            state.SkipWithError("copy failed");
        state.PauseTiming();
        // The copies go again, so that the next copy meets no taken code.
        QByteArray answer;
        d.run("ETFQSXXSZ_List", "<param FundID=\"3\" FundName=\"x\"/>", &answer);
        QStringList copies;
        for (qsizetype at = answer.indexOf("L_ID=\""); at >= 0;
             at = answer.indexOf("L_ID=\"", at + 1)) {
            const qsizetype end = answer.indexOf('"', at + 6);
            const QString id = QString::fromLatin1(answer.mid(at + 6, end - at - 6));
            copies << "'" + id + "'";
        }
        d.run("ETFQSXXSZ_Del", QString("<Params id=\"%1\"/>").arg(copies.join(',')));
        state.ResumeTiming();
    }
}

// The reads on a database whose trail holds the writes that made it.
void readList(benchmark::State &state, Store store, bool audited)
{
    Demo d(store, audited);
    for (int i = 0; i < 1000; ++i)
        d.add();
    for (auto _ : state) {
        QByteArray answer;
        if (d.run("ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"x\"/>", &answer) < 0)
            state.SkipWithError("list failed");
    }
}

void readItem(benchmark::State &state, Store store, bool audited)
{
    Demo d(store, audited);
    const QString id = d.add();
    for (auto _ : state) {
        QByteArray answer;
        if (d.run("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id), &answer) < 0)
            state.SkipWithError("item failed");
    }
}

struct Case
{
    const char *name;
    void (*run)(benchmark::State &, Store, bool);
    benchmark::TimeUnit unit;
    int iterations; // 0: as many as the time takes
    const char *goal;
};

const Case cases[] = {
    {"Add", writeAdd, benchmark::kMicrosecond, 0, " (goal <= 1.3)"},
    {"Edit", writeEdit, benchmark::kMicrosecond, 0, " (goal <= 1.3)"},
    {"Del", writeDel, benchmark::kMicrosecond, 0, " (goal <= 1.3)"},
    {"Copy10k", writeCopy10k, benchmark::kMillisecond, 2, " (goal <= 1.5)"},
    {"List", readList, benchmark::kMicrosecond, 0, " (goal: unchanged, 1.0)"},
    {"Item", readItem, benchmark::kMicrosecond, 0, " (goal: unchanged, 1.0)"},
};

std::string benchName(Store store, const Case &c, bool audited)
{
    return std::string(storeName(store)) + "/" + c.name + (audited ? "/audited" : "/bare");
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Store store : {Store::Sqlite, Store::Postgres}) {
        for (const Case &c : cases) {
            // Bare and audited one after the other, each the fastest of its repetitions: a
            // burst of the machine's other work only ever adds time.
            for (const bool audited : {false, true}) {
                auto *b = benchmark::RegisterBenchmark(
                    benchName(store, c, audited).c_str(),
                    [&c, store, audited](benchmark::State &s) { c.run(s, store, audited); });
                b->Unit(c.unit);
                if (c.iterations)
                    b->Iterations(c.iterations);
                else
                    b->MinTime(0.5);
                kxbench::FastestOf(b, c.iterations ? 3 : 5);
            }
        }
    }
    kxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Store store : {Store::Sqlite, Store::Postgres}) {
        for (const Case &c : cases) {
            const std::string label =
                std::string(storeName(store)) + " " + c.name + ": audited / without the audit";
            reporter.printRatio(label.c_str(), benchName(store, c, true),
                                benchName(store, c, false), "", c.goal);
        }
    }
    benchmark::Shutdown();
    return 0;
}
