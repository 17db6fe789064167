// A replicated PostgreSQL pair under kxserver, both servers durable as in production
// (fsync, synchronous_commit, full_page_writes on). (1) The cost of a write with a
// synchronous standby against the same write with an asynchronous one: "ETFQSXXSZ_Add"
// through the service (HTTP, the host's client), each pair in this process and run, with the
// ratio printed at the end. (2) The failover time: the primary stopped in immediate mode,
// the standby promoted, and the time to the first write the service acknowledges, from the
// promotion for a write sent after it, from the primary's loss for one sent at that moment
// (the host's client sending it until it goes through).

#include "host/ServiceClient.h"
#include "server/RequestServer.h"
#include "server/service/Service.h"

#include "InProcessService.h"
#include "PostgresCluster.h"
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
const QString Password = QStringLiteral("bench-password-1");

void require(bool ok, const char *what, const QString &detail = {})
{
    if (!ok) {
        std::fprintf(stderr, "bench_failover: %s %s\n", what, qPrintable(detail));
        std::abort();
    }
}

// A primary and its standby (synchronous or not), a demo database on them, and the service
// on the multi-host URI in this process.
struct ReplicatedDeployment
{
    kxtest::PostgresCluster primary;
    kxtest::PostgresCluster standby;
    kxbench::InProcessService service;

    explicit ReplicatedDeployment(bool synchronous)
    {
        QString error;
        primary.setDurable(true);
        standby.setDurable(true);
        if (synchronous)
            primary.setSynchronousStandby(QStringLiteral("kx_standby"));
        require(primary.start(error), "cannot start the primary", error);
        require(primary.execute(QStringLiteral("CREATE DATABASE kx_bench"), error),
                "cannot create the database", error);
        require(standby.startStandby(primary, QStringLiteral("kx_standby"), error),
                "cannot start the standby", error);
        const QString target =
            kxtest::PostgresCluster::multiHostUri({&primary, &standby}, QStringLiteral("kx_bench"));
        {
            kxserver::RequestServer local(target, QStringLiteral("admin"),
                                          kxserver::ServerOptions::demo());
            require(local.isOpen(), "cannot open the database", local.openError());
            require(kxbench::setUserPassword(*local.database(), QStringLiteral("admin"), Password,
                                             error),
                    "cannot set the password", error);
        }
        kxservice::ServiceOptions options;
        options.database = target;
        options.maxConnections = 8;
        require(service.start(options, error), "the service cannot listen", error);
    }

    std::unique_ptr<kxhost::ServiceClient> client() const
    {
        QString error;
        std::unique_ptr<kxhost::ServiceClient> c =
            service.signedIn(QStringLiteral("admin"), Password, error);
        require(c != nullptr, "cannot sign in", error);
        return c;
    }
};

int add(kxhost::ServiceClient &client, const QString &code)
{
    QByteArray answer;
    QString error;
    return client.execute(
        QStringLiteral("ETFQSXXSZ_Add"),
        QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"%1\" qsmc=\"复制测试\" "
                       "xwhy=\"X01\" bfjzh=\"\" qshylx=\"\"/>")
            .arg(code),
        answer, error);
}

// One Add per iteration, each of a code of its own, on the pair of the argument
// (0 asynchronous standby, 1 synchronous).
void BM_AddReplicated(benchmark::State &state)
{
    const bool synchronous = state.range(0) != 0;
    static std::unique_ptr<ReplicatedDeployment> pairs[2];
    std::unique_ptr<ReplicatedDeployment> &pair = pairs[synchronous ? 1 : 0];
    if (!pair)
        pair = std::make_unique<ReplicatedDeployment>(synchronous);
    const std::unique_ptr<kxhost::ServiceClient> client = pair->client();
    static std::atomic<int> next{0};
    for (auto _ : state) {
        if (add(*client, QStringLiteral("W%1").arg(next.fetch_add(1))) < 0) {
            state.SkipWithError("an Add failed");
            break;
        }
    }
}
BENCHMARK(BM_AddReplicated)
    ->ArgName("synchronous")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Apply([](benchmark::internal::Benchmark *b) { kxbench::FastestOf(b, 5); });

// A fresh pair per iteration (set up outside the time): writes, the primary's loss, a
// moment without any primary, the promotion, then the first acknowledged write. Each clock
// starts before the write it times is sent, so that no figure can start after its write
// went through:
// - waiting:0, the write is sent once the promotion has returned (the standby takes
//   writes): from then to its acknowledgement, what the service itself takes to find the
//   new primary;
// - waiting:1, the write is sent at the fault, the moment the primary has stopped taking
//   writes (its postmaster and backends gone), and the host's client sends it again until
//   it goes through: from the fault to its acknowledgement, what a user waits, the 500 ms
//   without a primary and the promotion included. Its counters split it: from_promotion
//   from the moment the promotion is asked for (no server takes writes before it), and
//   promotion, what pg_promote took to return.
void BM_FailoverToFirstWrite(benchmark::State &state)
{
    const bool waiting = state.range(0) != 0;
    static int iteration = 0;
    double fromPromotion = 0;
    double promotion = 0;
    for (auto _ : state) {
        ReplicatedDeployment pair(true);
        const std::unique_ptr<kxhost::ServiceClient> client = pair.client();
        for (int i = 0; i < 10; ++i)
            require(add(*client, QStringLiteral("B%1-%2").arg(iteration).arg(i)) >= 0,
                    "a write before the failover failed");
        pair.primary.halt(kxtest::PostgresCluster::Shutdown::Immediate);
        const Clock::time_point fault = Clock::now();
        std::atomic<int> rc{-1};
        Clock::time_point acknowledged;
        Clock::time_point sent;
        std::thread writer;
        const auto write = [&] {
            sent = Clock::now();
            rc = add(*client, QStringLiteral("A%1").arg(iteration));
            acknowledged = Clock::now();
        };
        if (waiting)
            writer = std::thread(write);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        QString error;
        const Clock::time_point promoting = Clock::now();
        require(pair.standby.promote(error), "the standby was not promoted", error);
        const Clock::time_point promoted = Clock::now();
        if (waiting)
            writer.join();
        else
            write();
        ++iteration;
        if (rc < 0) {
            state.SkipWithError("no write after the promotion");
            break;
        }
        const Clock::time_point start = waiting ? fault : promoted;
        require(sent >= start && acknowledged >= promoting,
                "a clock started after its write was sent, or a write went through before "
                "the promotion");
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        fromPromotion = ms(acknowledged - promoting);
        promotion = ms(promoted - promoting);
        state.SetIterationTime(std::chrono::duration<double>(acknowledged - start).count());
    }
    if (waiting) {
        state.counters["from_promotion_ms"] = fromPromotion;
        state.counters["promotion_ms"] = promotion;
    }
}
BENCHMARK(BM_FailoverToFirstWrite)
    ->ArgName("waiting")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { kxbench::FastestOf(b, 5); });

} // namespace

int main(int argc, char **argv)
{
    kxbench::RatioReporter reporter;
    if (!kxbench::RunBenchmarks(argc, argv, reporter))
        return 1;
    reporter.printRatio("Add with a synchronous standby / with an asynchronous one",
                        "BM_AddReplicated/synchronous:1", "BM_AddReplicated/synchronous:0", "", "");
    benchmark::Shutdown();
    return 0;
}
