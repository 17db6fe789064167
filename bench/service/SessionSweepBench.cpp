// The sweep of ended sessions that every sign-in runs, on each store, with 100 000 live
// sessions in the table: the statement the sign-in runs (each way of ending through its own
// index) against the one it ran before (one comparison over every row), and against itself
// on a table of 100 sessions, the bare baseline. Each iteration first adds ten sessions that
// have ended (outside the time), so every sweep removes fresh rows.
//
//   build-bench/bin/bench_sessions --benchmark_repetitions=5

#include "server/Database.h"
#include "server/RequestServer.h"
#include "server/service/Accounts.h"

#include "PostgresCluster.h"
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// The sign-in's sweep as it was before the sessions' indexes: the idle term compares a sum of
// two columns with the time, which no index serves.
const char *const SweepBefore = "DELETE FROM user_session WHERE expires_at <= ?1 OR "
                                "last_seen <= ?1 - COALESCE(idle_timeout, ?2)";
constexpr qint64 Now = 2000000000;
constexpr qint64 IdleLimit = 1800;

void require(bool ok, const char *what, const QString &detail = {})
{
    if (!ok) {
        std::fprintf(stderr, "bench_sessions: %s %s\n", what, qPrintable(detail));
        std::abort();
    }
}

enum Store { OnSqlite, OnPostgres };

// A demo database on the store whose user_session holds `live` sessions of the administrator
// that are far from ending.
struct Sessions
{
    QTemporaryDir dir;
    std::unique_ptr<kxtest::PostgresCluster> cluster;
    std::unique_ptr<kxserver::RequestServer> server;
    kxserver::Database *db = nullptr; // the server's
    int added = 0;

    Sessions(Store store, int live)
    {
        QString error;
        QString target = dir.filePath("bench.sqlite");
        if (store == OnPostgres) {
            cluster = std::make_unique<kxtest::PostgresCluster>();
            require(cluster->start(error), "cannot start PostgreSQL", error);
            target = cluster->createDatabase(error);
            require(!target.isEmpty(), "cannot create the database", error);
        }
        server = std::make_unique<kxserver::RequestServer>(target, "admin",
                                                           kxserver::ServerOptions::demo());
        require(server->isOpen(), "cannot open the database", server->openError());
        db = server->database();
        const QString rows =
            store == OnPostgres
                ? QStringLiteral("SELECT 'live-' || i, u.id, %2, %2, %2 + 40000, 3600 "
                                 "FROM generate_series(1, %1) AS s(i), app_user u "
                                 "WHERE u.login = 'admin'")
                : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
                                 "n WHERE i < %1) SELECT 'live-' || i, u.id, %2, %2, "
                                 "%2 + 40000, 3600 FROM n, app_user u WHERE u.login = 'admin'");
        require(db->exec(("INSERT INTO user_session (token_hash, user_id, created_at, last_seen, "
                          "expires_at, idle_timeout) " +
                          rows.arg(live).arg(Now - 60).toStdString())
                             .c_str()),
                "cannot fill the sessions", db->errorText());
        if (store == OnPostgres)
            require(db->exec("ANALYZE user_session"), "cannot analyze", db->errorText());
    }

    // Ten sessions that ended, half past their end, half past their idle limit; one
    // statement, so that the untimed part of an iteration stays small.
    void addEnded()
    {
        kxserver::Statement st = db->prepare(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
            "INSERT INTO user_session (token_hash, user_id, created_at, last_seen, expires_at, "
            "idle_timeout) SELECT ?1 || '-' || i, u.id, ?2 - 50000, "
            "CASE WHEN i % 2 = 0 THEN ?2 - 100 ELSE ?2 - 7200 END, "
            "CASE WHEN i % 2 = 0 THEN ?2 - 10 ELSE ?2 + 1000 END, 3600 "
            "FROM n, app_user u WHERE u.login = 'admin'");
        st.bindText(1, QStringLiteral("ended-%1").arg(++added));
        st.bindInt(2, Now);
        require(st.step() == kxserver::Statement::Step::Done, "cannot add the ended sessions",
                db->errorText());
    }

    void sweep(const char *sql)
    {
        kxserver::Statement st = db->prepare(sql);
        st.bindInt(1, Now);
        st.bindInt(2, IdleLimit);
        require(st.step() == kxserver::Statement::Step::Done, "the sweep failed", db->errorText());
    }
};

Sessions &sessions(Store store, int live)
{
    static std::map<std::pair<Store, int>, std::unique_ptr<Sessions>> made;
    std::unique_ptr<Sessions> &s = made[{store, live}];
    if (!s)
        s = std::make_unique<Sessions>(store, live);
    return *s;
}

void sweepWith(benchmark::State &state, int live, const char *sql)
{
    Sessions &s = sessions(Store(state.range(0)), live);
    for (auto _ : state) {
        state.PauseTiming();
        s.addEnded();
        state.ResumeTiming();
        s.sweep(sql);
    }
}

void BM_Sweep100k(benchmark::State &state)
{
    sweepWith(state, 100000, kxservice::ExpiredSessionsSql);
}
void BM_SweepBefore100k(benchmark::State &state)
{
    sweepWith(state, 100000, SweepBefore);
}
void BM_Sweep100(benchmark::State &state)
{
    sweepWith(state, 100, kxservice::ExpiredSessionsSql);
}

void Stores(benchmark::internal::Benchmark *b)
{
    // Fixed iterations: the untimed refill of every iteration would otherwise multiply them.
    b->ArgName("postgres")
        ->Arg(OnSqlite)
        ->Arg(OnPostgres)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(300);
    kxbench::FastestOf(b, 5);
}
BENCHMARK(BM_Sweep100)->Apply(Stores);
BENCHMARK(BM_Sweep100k)->Apply(Stores);
BENCHMARK(BM_SweepBefore100k)->Apply(Stores);

} // namespace

int main(int argc, char **argv)
{
    kxbench::RatioReporter reporter;
    if (!kxbench::RunBenchmarks(argc, argv, reporter))
        return 1;
    for (const char *store : {"0", "1"}) {
        const std::string arg = std::string("/postgres:") + store;
        const std::string on = *store == '0' ? ", SQLite" : ", PostgreSQL";
        reporter.printRatio(
            ("sweep with 100k sessions / with 100" + on).c_str(), "BM_Sweep100k" + arg,
            "BM_Sweep100" + arg, "",
            " (goal <= 3: the indexes grow a level, the sweep does not read the rows)");
        reporter.printRatio(("sweep before the indexes / now, 100k sessions" + on).c_str(),
                            "BM_SweepBefore100k" + arg, "BM_Sweep100k" + arg, "", "");
    }
    benchmark::Shutdown();
    return 0;
}
