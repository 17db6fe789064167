// Several kxserver instances behind HAProxy (the shipped deploy/haproxy.cfg) on one
// PostgreSQL database: "ETFQSXXSZ_Item" and "ETFQSXXSZ_List" of 10 000 brokers from 64
// clients through HAProxy, with one instance and with two, as requests per second, and where
// the time goes: the CPU each part used (the instances, PostgreSQL, HAProxy, the clients in
// this process) over the run, in cores.
//
// The parts run on cores of their own, taken in order from the cores this process may use
// (run it under taskset): each instance KX_INSTANCE_CPUS (default 1) as on a machine of its
// own, then HAProxy KX_HAPROXY_CPUS (default 2), the clients KX_CLIENT_CPUS (default 2), and
// PostgreSQL every core left. The figure of two instances against one is then what a second
// machine adds while the database, the balancer and the clients have cores to spare; the
// columns say whether they did. KX_INSTANCE_CPUS=0: nothing pinned. KX_BALANCER_NICE=-10
// (root) raises every part against the other work of a shared machine (see prioritise).
// KX_BALANCER_PROBE=1 also counts the statements PostgreSQL ran per request
// (pg_stat_statements) and samples what its backends were doing.
//
//   taskset -c 0-9 build-bench/bin/bench_balancer --benchmark_counters_tabular=true
//   KX_BALANCER_NICE=-10 taskset -c 0-9 build-bench/bin/bench_balancer
//   KX_BALANCER_SECONDS=20 KX_BALANCER_PROBE=1 taskset -c 0-9 build-bench/bin/bench_balancer

#include "host/ServiceClient.h"
#include "server/Database.h"
#include "server/RequestServer.h"
#include "server/service/Accounts.h"
#include "server/service/Passwords.h"

#include "PostgresCluster.h"
#include "tests/gui/ChildProcess.h"
#include "tests/support/HaproxyProcess.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ListRows = 10000;
constexpr int ListBook = 4;
const QString Password = QStringLiteral("bench-password-1");
// Workers (and so pooled connections) per instance: two instances, their health checks and
// the benchmark's own connection stay within the cluster's 60 connections.
constexpr int InstanceWorkers = 24;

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

using Cores = std::vector<int>;

QString coresText(const Cores &cores)
{
    if (cores.empty())
        return QStringLiteral("any");
    QStringList parts;
    for (std::size_t i = 0; i < cores.size();) {
        std::size_t j = i;
        while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1)
            ++j;
        parts << (i == j ? QString::number(cores[i])
                         : QStringLiteral("%1-%2").arg(cores[i]).arg(cores[j]));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

// Which cores each part runs on. Empty lists: not pinned.
struct Layout
{
    std::vector<Cores> instances{2};
    Cores haproxy;
    Cores clients;
    Cores postgres;

    static Layout make()
    {
        Layout layout;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        require(sched_getaffinity(0, sizeof allowed, &allowed) == 0, "no CPU affinity");
        Cores free;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed))
                free.push_back(c);
        const int perInstance = envInt("KX_INSTANCE_CPUS", 1);
        const int forHaproxy = envInt("KX_HAPROXY_CPUS", 2);
        const int forClients = envInt("KX_CLIENT_CPUS", 2);
        const std::size_t needed = std::size_t(2 * perInstance + forHaproxy + forClients + 1);
        if (perInstance <= 0 || free.size() < needed)
            return layout;
        auto take = [&free](int count) {
            Cores taken(free.begin(), free.begin() + count);
            free.erase(free.begin(), free.begin() + count);
            return taken;
        };
        for (Cores &instance : layout.instances)
            instance = take(perInstance);
        layout.haproxy = take(forHaproxy);
        layout.clients = take(forClients);
        layout.postgres = free;
        return layout;
    }
};

const Layout &layout()
{
    static const Layout l = Layout::make();
    return l;
}

// While it lives, the calling thread (and so every process it forks and every thread it
// starts) runs on the cores given; an empty list changes nothing.
class OnCores
{
public:
    explicit OnCores(const Cores &cores)
    {
        if (cores.empty())
            return;
        require(sched_getaffinity(0, sizeof m_saved, &m_saved) == 0, "no CPU affinity");
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int c : cores)
            CPU_SET(c, &set);
        require(sched_setaffinity(0, sizeof set, &set) == 0, "cannot pin");
        m_pinned = true;
    }
    ~OnCores()
    {
        if (m_pinned)
            sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    OnCores(const OnCores &) = delete;
    OnCores &operator=(const OnCores &) = delete;

private:
    cpu_set_t m_saved{};
    bool m_pinned = false;
};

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

// With KX_BALANCER_NICE=N (root only, -20 to 19), the session of the process runs at that
// priority against the other sessions on its cores (the instances', HAProxy's, the clients'
// and each PostgreSQL backend's): on a machine shared with other work, every part then has
// its cores nearly to itself. A process gone already (a backend that ended) is passed over
// when mustExist is false.
void prioritise(pid_t pid, bool mustExist = true)
{
    const QByteArray nice = qgetenv("KX_BALANCER_NICE");
    if (nice.isEmpty())
        return;
    QFile group(QStringLiteral("/proc/%1/autogroup").arg(pid));
    const bool done = group.open(QIODevice::WriteOnly) && group.write(nice) == nice.size();
    require(done || !mustExist, "cannot set the session's priority");
}

// A kxserver process on the database, on cores of its own when asked.
struct Instance
{
    kxgui::ChildProcess process;
    QString log;
    int port = 0;

    Instance(const QString &target, const QString &folder, int number, const Cores &cores)
    {
        log = QStringLiteral("%1/kxserver-%2.log").arg(folder).arg(number);
        const QStringList args{QStringLiteral("serve"),
                               QStringLiteral("--db"),
                               target,
                               QStringLiteral("--port"),
                               QStringLiteral("0"),
                               QStringLiteral("--max-connections"),
                               QString::number(InstanceWorkers),
                               QStringLiteral("--failed-signin-delay"),
                               QStringLiteral("0"),
                               QStringLiteral("--trusted-proxy"),
                               QStringLiteral("127.0.0.1")};
        {
            const OnCores pinned(cores);
            // In a session of its own (setsid execs it in place: the pid stays kxserver's).
            require(process.start(QStringLiteral("/usr/bin/setsid"),
                                  QStringList{QStringLiteral(KXSERVER_PATH)} + args, {}, log),
                    "cannot start kxserver");
        }
        prioritise(process.pid());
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

bool probing()
{
    return envInt("KX_BALANCER_PROBE", 0) != 0;
}

// With the kernel's autogroups (/proc/sys/kernel/sched_autogroup_enabled), the scheduler
// shares the CPU out between sessions first: every process of one session together has the
// weight of one, spread over all the cores its threads run on. Two instances started in this
// session would share one weight, and under load from other sessions the second would add
// no CPU at all. Each instance and HAProxy run in a session of their own, as on machines of
// their own (PostgreSQL's backends start one each by themselves).
QString haproxyInItsOwnSession(const QString &folder)
{
    const QString wrapper = folder + QStringLiteral("/haproxy");
    QFile file(wrapper);
    require(file.open(QIODevice::WriteOnly), "cannot write the HAProxy wrapper");
    const QString haproxy = qEnvironmentVariable("KX_HAPROXY", QStringLiteral("/usr/sbin/haproxy"));
    file.write(QStringLiteral("#!/bin/sh\nexec /usr/bin/setsid %1 \"$@\"\n").arg(haproxy).toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return wrapper;
}

struct Deployment
{
    QTemporaryDir dir;
    kxtest::PostgresCluster cluster;
    QString target;
    QString databaseName;
    std::vector<std::unique_ptr<Instance>> instances;
    qint64 itemId = 0;

    Deployment()
    {
        QString error;
        {
            const OnCores pinned(layout().postgres);
            require(cluster.start(error), "cannot start PostgreSQL");
            if (probing()) {
                require(cluster.execute(QStringLiteral("ALTER SYSTEM SET shared_preload_libraries "
                                                       "= 'pg_stat_statements'"),
                                        error) &&
                            cluster.restart(kxtest::PostgresCluster::Shutdown::Fast, error),
                        "cannot load pg_stat_statements");
            }
        }
        target = cluster.createDatabase(error);
        require(!target.isEmpty(), "cannot create the database");
        databaseName = target.section(QLatin1Char('/'), -1).section(QLatin1Char('?'), 0, 0);
        if (probing())
            require(!cluster
                         .scalar(databaseName,
                                 QStringLiteral("CREATE EXTENSION pg_stat_statements; SELECT 1"),
                                 error)
                         .isEmpty(),
                    "cannot create pg_stat_statements");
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
        qputenv("KX_HAPROXY", haproxyInItsOwnSession(dir.path()).toLocal8Bit());
        for (int i = 1; i <= 2; ++i)
            instances.push_back(std::make_unique<Instance>(target, dir.path(), i,
                                                           layout().instances[std::size_t(i - 1)]));
    }

    // One value of a query on the benchmark's database.
    QString scalar(const QString &sql)
    {
        QString error;
        return cluster.scalar(databaseName, sql, error);
    }
};

Deployment &deployment()
{
    static Deployment d;
    return d;
}

// What PostgreSQL's backends on the benchmark's database were doing, sampled every 10 ms
// from a connection of its own: running a statement (on a core or waiting on a lock or the
// disk), or idle, waiting for an instance to send the next statement, in a transaction or
// between them.
class BackendSampler
{
public:
    explicit BackendSampler(const QString &uri)
    {
        m_conn = PQconnectdb(uri.toUtf8().constData());
        require(PQstatus(m_conn) == CONNECTION_OK, "the sampler cannot connect");
        m_thread = std::thread([this] { run(); });
    }
    ~BackendSampler()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        PQfinish(m_conn);
    }
    BackendSampler(const BackendSampler &) = delete;
    BackendSampler &operator=(const BackendSampler &) = delete;

    // Backends in each state, averaged over the samples.
    std::map<std::string, double> averages()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        std::map<std::string, double> out;
        for (const auto &[state, total] : m_totals)
            out[state] = m_samples > 0 ? double(total) / double(m_samples) : 0;
        return out;
    }

private:
    void run()
    {
        while (!m_stop) {
            PGresult *r = PQexec(
                m_conn, "SELECT CASE WHEN state = 'active' THEN 'active:' || "
                        "COALESCE(wait_event_type || '/' || wait_event, 'cpu') ELSE state END, "
                        "count(*) FROM pg_stat_activity WHERE datname = current_database() "
                        "AND pid <> pg_backend_pid() GROUP BY 1");
            if (PQresultStatus(r) == PGRES_TUPLES_OK) {
                for (int row = 0; row < PQntuples(r); ++row)
                    m_totals[PQgetvalue(r, row, 0)] += std::atol(PQgetvalue(r, row, 1));
                ++m_samples;
            }
            PQclear(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    PGconn *m_conn = nullptr;
    std::atomic<bool> m_stop{false};
    std::map<std::string, long> m_totals;
    long m_samples = 0;
    std::thread m_thread;
};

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
    const int clientCount = envInt("KX_BALANCER_CLIENTS", 64);
    for (auto _ : state) {
        kxtest::HaproxyProcess haproxy;
        std::vector<int> ports;
        for (int i = 0; i < count; ++i)
            ports.push_back(d.instances[std::size_t(i)]->port);
        QString error;
        {
            const OnCores pinned(layout().haproxy);
            require(haproxy.start(ports, error), "cannot start HAProxy");
        }
        prioritise(haproxy.pid());
        std::map<QString, QString> up;
        for (int i = 1; i <= count; ++i)
            up[QStringLiteral("kx%1").arg(i)] = QStringLiteral("UP");
        require(haproxy.waitForStates(up, std::chrono::seconds(20)), "the instances are not UP");

        std::vector<std::unique_ptr<kxhost::ServiceClient>> clients;
        for (int c = 0; c < clientCount; ++c) {
            kxhost::ServiceEndpoint endpoint;
            endpoint.url = haproxy.url();
            clients.push_back(std::make_unique<kxhost::ServiceClient>(endpoint));
            require(clients.back()->signIn("admin", Password, error) >= 0, "cannot sign in");
        }
        const QString name =
            kind == 0 ? QStringLiteral("ETFQSXXSZ_Item") : QStringLiteral("ETFQSXXSZ_List");
        const QString params = kind == 0 ? QStringLiteral("<param id=\"%1\"/>").arg(d.itemId)
                                         : QStringLiteral("<param FundID=\"%1\"/>").arg(ListBook);

        const auto cpuOf = [&](const std::vector<pid_t> &pids) {
            double total = 0;
            for (const pid_t p : pids)
                total += cpuSeconds(p);
            return total;
        };
        std::vector<pid_t> servers;
        for (int i = 0; i < count; ++i)
            servers.push_back(d.instances[std::size_t(i)]->process.pid());
        const auto sentTo = [&haproxy, count] {
            std::vector<double> sent;
            for (int i = 1; i <= count; ++i)
                sent.push_back(
                    haproxy.serverStat(QStringLiteral("kx%1").arg(i), QStringLiteral("stot"))
                        .toDouble());
            return sent;
        };
        // The clients start together and run a second before the measured span, so that the
        // instances' pools have opened their connections; they stop together at its end.
        std::atomic<long> done{0};
        std::atomic<long> failed{0};
        const auto measured = Clock::now() + std::chrono::seconds(1);
        const auto end = measured + std::chrono::seconds(seconds);
        std::vector<std::thread> threads;
        {
            const OnCores pinned(layout().clients);
            for (int c = 0; c < clientCount; ++c) {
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
        }
        std::this_thread::sleep_until(measured);
        std::vector<pid_t> pg = postgresProcesses(d.cluster);
        for (const pid_t p : pg)
            prioritise(p, false);
        if (probing())
            d.scalar(QStringLiteral("SELECT 1 FROM pg_stat_statements_reset()"));
        std::unique_ptr<BackendSampler> sampler;
        if (probing())
            sampler = std::make_unique<BackendSampler>(d.target);
        const std::vector<double> sent0 = sentTo();
        std::vector<double> each0;
        for (const pid_t p : servers)
            each0.push_back(cpuSeconds(p));
        const long done0 = done.load();
        const double pg0 = cpuOf(pg), kx0 = cpuOf(servers), ha0 = cpuSeconds(haproxy.pid()),
                     self0 = selfCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_until(end);
        const long answered = done.load() - done0;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // Backends are per connection; those of the span were all there at its start.
        state.counters["req/s"] = double(answered) / wall;
        state.counters["cores_kxserver"] = (cpuOf(servers) - kx0) / wall;
        state.counters["cores_postgres"] = (cpuOf(pg) - pg0) / wall;
        state.counters["cores_haproxy"] = (cpuSeconds(haproxy.pid()) - ha0) / wall;
        state.counters["cores_clients"] = (selfCpuSeconds() - self0) / wall;
        // How the balancer shared the requests out, and what each instance did with its part.
        const std::vector<double> sent1 = sentTo();
        for (int i = 0; i < count; ++i)
            std::printf("  instance %d: %.0f requests/s, %.2f cores\n", i + 1,
                        (sent1[std::size_t(i)] - sent0[std::size_t(i)]) / wall,
                        (cpuSeconds(servers[std::size_t(i)]) - each0[std::size_t(i)]) / wall);
        if (sampler) {
            for (const auto &[what, average] : sampler->averages())
                std::printf("  backends %s: %.1f on average\n", what.c_str(), average);
            sampler.reset();
            // The sampler's own statement is left out: it is not the requests' work.
            const QString calls = d.scalar(QStringLiteral(
                "SELECT sum(calls) FROM pg_stat_statements WHERE dbid = (SELECT oid FROM "
                "pg_database WHERE datname = current_database()) AND query NOT LIKE "
                "'%pg_stat_activity%'"));
            state.counters["statements/req"] = calls.toDouble() / double(answered);
            std::printf("%s\n", qPrintable(d.scalar(QStringLiteral(
                                    "SELECT string_agg(format('  %8s calls  %s', calls, "
                                    "left(regexp_replace(query, '\\s+', ' ', 'g'), 110)), "
                                    "E'\\n' ORDER BY calls DESC) FROM pg_stat_statements WHERE "
                                    "dbid = (SELECT oid FROM pg_database WHERE datname = "
                                    "current_database()) AND calls > 100"))));
        }
        if (probing()) {
            // HAProxy's timers of the last requests: TR/Tw/Tc/Tr/Ta in ms (the request
            // received, queued, connected, the instance's answer, all of it).
            const QList<QByteArray> lines = haproxy.log().trimmed().split('\n');
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - 4); i < lines.size(); ++i)
                std::printf("  haproxy: %s\n", lines[i].constData());
        }
        for (std::thread &t : threads)
            t.join();
        state.counters["failed"] = double(failed.load());
        figures[{kind, count}].perSecond = double(answered) / wall;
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
    if (!qgetenv("KX_BALANCER_NICE").isEmpty()) {
        // The clients too: a session of their own (unless this process leads its group
        // already, then its session stays) at the priority asked for.
        setsid();
        prioritise(getpid());
    }
    const Layout &l = layout();
    std::printf("cores on this machine: %ld; instance 1 on %s, instance 2 on %s, HAProxy on %s, "
                "clients on %s, PostgreSQL on %s\n",
                sysconf(_SC_NPROCESSORS_ONLN), qPrintable(coresText(l.instances[0])),
                qPrintable(coresText(l.instances[1])), qPrintable(coresText(l.haproxy)),
                qPrintable(coresText(l.clients)), qPrintable(coresText(l.postgres)));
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
