// Several kxserver instances behind HAProxy (the shipped deploy/haproxy.cfg) on one
// PostgreSQL database: "ETFQSXXSZ_Item" and "ETFQSXXSZ_List" of 10 000 brokers from 32
// clients through HAProxy, with one instance and with two, as requests per second, and where
// the time goes: the CPU each part used (the instances, PostgreSQL, HAProxy, the clients in
// this process) over the run, in cores. With KX_INSTANCE_CPUS=N (default 2; 0: none) each
// instance runs on N cores of its own (taskset), as on a machine of its own; the figure of two
// instances against one is then what a second machine adds.
//
//   build-bench/bin/bench_balancer --benchmark_counters_tabular=true
//   KX_BALANCER_SECONDS=20 KX_INSTANCE_CPUS=0 build-bench/bin/bench_balancer

#include "host/ServiceClient.h"
#include "server/Database.h"
#include "server/RequestServer.h"
#include "server/service/Accounts.h"
#include "server/service/Passwords.h"

#include "PostgresCluster.h"
#include "tests/gui/ChildProcess.h"
#include "tests/support/HaproxyProcess.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ListRows = 10000;
constexpr int ListBook = 4;
constexpr int Clients = 32;
const QString Password = QStringLiteral("bench-password-1");

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_balancer: %s\n", what);
        std::abort();
    }
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok ? value : fallback;
}

// CPU seconds a process has used so far (user and system), from /proc.
double cpuSeconds(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and
    // 13th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The postmaster and every process it started.
std::vector<pid_t> postgresProcesses(const kxtest::PostgresCluster &cluster)
{
    QFile pidFile(cluster.folder() + QStringLiteral("/data/postmaster.pid"));
    std::vector<pid_t> pids;
    if (!pidFile.open(QIODevice::ReadOnly))
        return pids;
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
    pids.push_back(postmaster);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            pids.push_back(pid_t(entry.toInt()));
    }
    return pids;
}

double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A kxserver process on the database, on cores of its own when asked.
struct Instance
{
    kxgui::ChildProcess process;
    QString log;
    int port = 0;

    Instance(const QString &target, const QString &folder, int number, int cpus)
    {
        log = QStringLiteral("%1/kxserver-%2.log").arg(folder).arg(number);
        QStringList args{QStringLiteral("serve"),
                         QStringLiteral("--db"),
                         target,
                         QStringLiteral("--port"),
                         QStringLiteral("0"),
                         QStringLiteral("--failed-signin-delay"),
                         QStringLiteral("0"),
                         QStringLiteral("--trusted-proxy"),
                         QStringLiteral("127.0.0.1")};
        QString program = QStringLiteral(KXSERVER_PATH);
        if (cpus > 0) {
            const int first = (number - 1) * cpus;
            args.prepend(program);
            args.prepend(QStringLiteral("%1-%2").arg(first).arg(first + cpus - 1));
            args.prepend(QStringLiteral("-c"));
            program = QStringLiteral("/usr/bin/taskset");
        }
        require(process.start(program, args, {}, log), "cannot start kxserver");
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (port == 0 && Clock::now() < end) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray text = f.readAll();
                const qsizetype at = text.indexOf("listening on http://127.0.0.1:");
                if (at >= 0)
                    port = text.mid(at + 30).split('\n').first().toInt();
            }
            QThread::msleep(20);
        }
        require(port > 0, "kxserver did not start");
    }
};

struct Deployment
{
    QTemporaryDir dir;
    kxtest::PostgresCluster cluster;
    QString target;
    std::vector<std::unique_ptr<Instance>> instances;
    qint64 itemId = 0;

    Deployment()
    {
        QString error;
        require(cluster.start(error), "cannot start PostgreSQL");
        target = cluster.createDatabase(error);
        require(!target.isEmpty(), "cannot create the database");
        kxserver::RequestServer local(target, "admin", kxserver::ServerOptions::demo());
        require(local.isOpen() && kxservice::initCrypto(), "cannot open the database");
        kxserver::Database &db = *local.database();
        const QByteArray fill =
            QStringLiteral(
                "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
                "SELECT %1, 'Q' || lpad(((i * 7919) % %2)::text, 7, '0'), "
                "'第' || i || '号证券股份有限公司', lpad((2000000 + i)::text, 7, '0'), "
                "CASE WHEN i % 4 <> 0 THEN '08' || lpad(i::text, 8, '0') ELSE '' END, "
                "i % 4 + 1 FROM generate_series(0::bigint, %2 - 1) AS s(i)")
                .arg(ListBook)
                .arg(ListRows)
                .toUtf8();
        require(db.exec(fill.constData()) && db.exec("VACUUM ANALYZE broker"),
                "cannot fill the database");
        kxserver::Statement st = db.prepare("SELECT min(L_ID) FROM broker WHERE l_ztbh = 4");
        require(st.step() == kxserver::Statement::Step::Row, "no broker");
        itemId = st.columnInteger(0).value_or(0);
        kxservice::Accounts accounts(db, {});
        require(accounts.setPassword("admin", *kxservice::hashPassword(Password), error),
                "cannot set the password");
        const int cpus = envInt("KX_INSTANCE_CPUS", 2);
        for (int i = 1; i <= 2; ++i)
            instances.push_back(std::make_unique<Instance>(target, dir.path(), i, cpus));
    }
};

Deployment &deployment()
{
    static Deployment d;
    return d;
}

struct Figure
{
    double perSecond = 0;
};
std::map<std::pair<int, int>, Figure> figures; // (kind, instances)

// Kind 0: Item, 1: List of 10 000. Each iteration a fresh HAProxy and a fresh run of clients.
void BM_ThroughHaproxy(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int count = int(state.range(1));
    Deployment &d = deployment();
    const int seconds = envInt("KX_BALANCER_SECONDS", 10);
    for (auto _ : state) {
        kxtest::HaproxyProcess haproxy;
        std::vector<int> ports;
        for (int i = 0; i < count; ++i)
            ports.push_back(d.instances[std::size_t(i)]->port);
        QString error;
        require(haproxy.start(ports, error), "cannot start HAProxy");
        std::map<QString, QString> up;
        for (int i = 1; i <= count; ++i)
            up[QStringLiteral("kx%1").arg(i)] = QStringLiteral("UP");
        require(haproxy.waitForStates(up, std::chrono::seconds(20)), "the instances are not UP");

        std::vector<std::unique_ptr<kxhost::ServiceClient>> clients;
        for (int c = 0; c < Clients; ++c) {
            kxhost::ServiceEndpoint endpoint;
            endpoint.url = haproxy.url();
            clients.push_back(std::make_unique<kxhost::ServiceClient>(endpoint));
            require(clients.back()->signIn("admin", Password, error) >= 0, "cannot sign in");
        }
        const QString name =
            kind == 0 ? QStringLiteral("ETFQSXXSZ_Item") : QStringLiteral("ETFQSXXSZ_List");
        const QString params = kind == 0 ? QStringLiteral("<param id=\"%1\"/>").arg(d.itemId)
                                         : QStringLiteral("<param FundID=\"%1\"/>").arg(ListBook);

        std::vector<pid_t> pg = postgresProcesses(d.cluster);
        const auto cpuOf = [&](const std::vector<pid_t> &pids) {
            double total = 0;
            for (const pid_t p : pids)
                total += cpuSeconds(p);
            return total;
        };
        std::vector<pid_t> servers;
        for (int i = 0; i < count; ++i)
            servers.push_back(d.instances[std::size_t(i)]->process.pid());
        // The taskset wrapper execs kxserver, so its pid is kxserver's.
        const double pg0 = cpuOf(pg), kx0 = cpuOf(servers), ha0 = cpuSeconds(haproxy.pid()),
                     self0 = selfCpuSeconds();
        std::atomic<long> done{0};
        std::atomic<long> failed{0};
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        std::vector<std::thread> threads;
        for (int c = 0; c < Clients; ++c) {
            threads.emplace_back([&, c] {
                QByteArray answer;
                QString err;
                while (Clock::now() < end) {
                    if (clients[std::size_t(c)]->transport()(name, params, answer, err) >= 0)
                        ++done;
                    else
                        ++failed;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        pg = postgresProcesses(d.cluster); // backends are per connection: read them again
        state.counters["req/s"] = double(done.load()) / wall;
        state.counters["failed"] = double(failed.load());
        state.counters["cores_kxserver"] = (cpuOf(servers) - kx0) / wall;
        state.counters["cores_postgres"] = (cpuOf(pg) - pg0) / wall;
        state.counters["cores_haproxy"] = (cpuSeconds(haproxy.pid()) - ha0) / wall;
        state.counters["cores_clients"] = (selfCpuSeconds() - self0) / wall;
        figures[{kind, count}].perSecond = double(done.load()) / wall;
        if (failed.load() > 0)
            state.SkipWithError("requests failed");
    }
}
BENCHMARK(BM_ThroughHaproxy)
    ->ArgNames({"list10k", "instances"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("cores on this machine: %ld; instance cores: %d each\n",
                sysconf(_SC_NPROCESSORS_ONLN), envInt("KX_INSTANCE_CPUS", 2));
    benchmark::RunSpecifiedBenchmarks();
    for (int kind : {0, 1}) {
        const Figure one = figures[{kind, 1}];
        const Figure two = figures[{kind, 2}];
        if (one.perSecond > 0 && two.perSecond > 0)
            std::printf("%s through HAProxy: 1 instance %.0f/s, 2 instances %.0f/s, ratio %.2f "
                        "(goal >= 1.6 while the database is not the bottleneck)\n",
                        kind == 0 ? "Item" : "List of 10k", one.perSecond, two.perSecond,
                        two.perSecond / one.perSecond);
    }
    benchmark::Shutdown();
    return 0;
}
