// What the metrics cost a request: "ETFQSXXSZ_Item" through two services in this process on
// one SQLite file, one counting (--metrics-listen) and one not, measured alternately; and
// the counting itself (Metrics::requestDone) against a bare loop of the same work around it.
//
//   build-bench/bin/bench_metrics --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true     (one line)

#include "host/ServiceClient.h"
#include "server/RequestServer.h"
#include "server/service/Metrics.h"
#include "server/service/Service.h"

#include "InProcessService.h"
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

const QString Password = QStringLiteral("bench-password-1");

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_metrics: %s\n", what);
        std::abort();
    }
}

// The client goes before the service it is signed in to.
struct Running
{
    // Members are destroyed in reverse order of declaration, so the service has to stay above the
    // client.
    kxbench::InProcessService service;
    std::unique_ptr<kxhost::ServiceClient> client;
};

struct Deployment
{
    // Declared first and so destroyed last: the directory holding the SQLite file outlives both
    // services.
    QTemporaryDir dir;
    QString target;
    Running withMetrics;
    Running without;

    Deployment()
    {
        target = dir.filePath("bench.sqlite");
        {
            // The inner scope ends this direct use of the file before either service opens it. One
            // password is enough, since both services share the database.
            kxserver::RequestServer local(target, "admin", kxserver::ServerOptions::demo());
            require(local.isOpen(), "cannot open the database");
            QString error;
            require(kxbench::setUserPassword(*local.database(), "admin", Password, error),
                    "cannot set the password");
        }
        start(withMetrics, true);
        start(without, false);
    }

    void start(Running &r, bool metrics)
    {
        kxservice::ServiceOptions options;
        options.database = target;
        options.failedSignInDelayMs = 0;
        // The one option that differs between the two services, so the ratio printed at the end
        // compares otherwise equal requests.
        if (metrics)
            options.metricsPort = 0;
        QString error;
        require(r.service.start(options, error), "the service cannot listen");
        r.client = r.service.signedIn("admin", Password, error);
        require(r.client != nullptr, "cannot sign in");
    }
};

Deployment &deployment()
{
    // Built on first use. The benchmarks call this while evaluating the argument of item(), so the
    // setup stays outside the timed loop, and the second one to run reuses it.
    static Deployment d;
    return d;
}

void item(benchmark::State &state, Running &r)
{
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        // A negative result aborts the whole run, so failed requests never enter the timings.
        require(r.client->transport()("ETFQSXXSZ_Item", "<param id=\"1\"/>", answer, error) >= 0,
                "item");
        benchmark::DoNotOptimize(answer.data());
    }
}

void BM_ItemMetricsOff(benchmark::State &state)
{
    item(state, deployment().without);
}
BENCHMARK(BM_ItemMetricsOff)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ItemMetricsOn(benchmark::State &state)
{
    item(state, deployment().withMetrics);
}
BENCHMARK(BM_ItemMetricsOn)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The counting of one request, as the network thread does it, against the loop alone.
const std::vector<std::string> names = kxserver::RequestServer::requestNames();

void BM_CountingBareLoop(benchmark::State &state)
{
    double seconds = 0.0001;
    for (auto _ : state) {
        // The same addition and DoNotOptimize as in BM_CountingOneRequest: subtracting this loop's
        // time leaves the cost of requestDone().
        seconds += 1e-9;
        benchmark::DoNotOptimize(seconds);
    }
}
BENCHMARK(BM_CountingBareLoop)->Unit(benchmark::kNanosecond);

void BM_CountingOneRequest(benchmark::State &state)
{
    // Static, so that repeated calls of this function keep one set of metrics and do not build it
    // again.
    static kxservice::Metrics metrics(names);
    double seconds = 0.0001;
    for (auto _ : state) {
        // The duration grows a little on each pass: after a million iterations 0.0001 s has become
        // 0.0011 s.
        seconds += 1e-9;
        metrics.requestDone("ETFQSXXSZ_Item", 200, 0, seconds);
        benchmark::DoNotOptimize(seconds);
    }
}
BENCHMARK(BM_CountingOneRequest)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    kxbench::RatioReporter reporter;
    if (!kxbench::RunBenchmarks(argc, argv, reporter))
        return 1;
    reporter.printRatio("Item with metrics / without", "BM_ItemMetricsOn", "BM_ItemMetricsOff", "",
                        " (goal: 1.00 within the noise)");
    const double counting =
        reporter.at("BM_CountingOneRequest") - reporter.at("BM_CountingBareLoop");
    // Both figures have to be in nanoseconds before they are divided: an Item of 200 microseconds
    // becomes 200000 ns, of which a counting cost of 50 ns is 0.025%.
    const double item = reporter.at("BM_ItemMetricsOff") * 1000.0; // microseconds to ns
    // Noise can make the bare loop come out slower than the counting, which gives a negative
    // difference; the line is then left out. The check on item also keeps the division from a
    // zero.
    if (counting > 0 && item > 0)
        std::printf("counting one request: %.1f ns, %.4f%% of an Item through the service\n",
                    counting, 100.0 * counting / item);
    benchmark::Shutdown();
    return 0;
}
