// kxserver on loopback. (1) "ETFQSXXSZ_List" of 10 000 and of 1 000 000 brokers through the
// service (HTTP, the host's client) against the same request in process: the service's own
// cost, for an everyday list and for one whose answer is 140 MiB. (2) A load
// of 32 clients for 30 s (KX_LOAD_SECONDS to change it) with a mix of List, Item, Add, Edit,
// Del and COPY: throughput and p50/p99 latency per kind, and afterwards every acknowledged
// write is checked to be there, no code twice, no request failed but by the rules.

#include "host/ServiceClient.h"
#include "server/Database.h"
#include "server/RequestServer.h"
#include "server/service/Service.h"

#include "InProcessService.h"
#include "PostgresCluster.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include "runtime/data/Prefault.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int ListRows = 10000;
constexpr int LargeListRows = 1000000;
constexpr int ListBook = 4; // the administrator's set: only what we put there
const QString Password = QStringLiteral("bench-password-1");

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_service: %s\n", what);
        std::abort();
    }
}

enum Store { OnSqlite, OnPostgres };

// `rows` more brokers in the administrator's set, made by the store itself in one statement:
// a million single inserts would take minutes. The same shape of values as the fill below.
bool fillInBulk(kxserver::Database &db, Store store, int rows)
{
    const QByteArray sql =
        store == OnPostgres
            ? QStringLiteral(
                  "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
                  "SELECT %1, 'Q' || lpad(((i * 7919) % %2)::text, 7, '0'), "
                  "'第' || i || '号证券股份有限公司', lpad((2000000 + i)::text, 7, '0'), "
                  "CASE WHEN i % 4 <> 0 THEN '08' || lpad(i::text, 8, '0') ELSE '' END, "
                  "i % 4 + 1 FROM generate_series(0::bigint, %2 - 1) AS s(i)")
                  .arg(ListBook)
                  .arg(rows)
                  .toUtf8()
            : QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                  "WHERE i < %2 - 1) "
                  "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
                  "SELECT %1, 'Q' || substr('0000000' || ((i * 7919) % %2), -7), "
                  "'第' || i || '号证券股份有限公司', CAST(2000000 + i AS TEXT), "
                  "CASE WHEN i % 4 <> 0 THEN '08' || substr('00000000' || i, -8) ELSE '' END, "
                  "i % 4 + 1 FROM n")
                  .arg(ListBook)
                  .arg(rows)
                  .toUtf8();
    return db.exec(sql.constData());
}

// A demo database with `rows` brokers in one set, and the service on it in this process.
struct Deployment
{
    QTemporaryDir dir;
    std::unique_ptr<kxtest::PostgresCluster> cluster; // the PostgreSQL half's own server
    QString target;                                   // the SQLite file or the postgresql:// URI
    std::unique_ptr<kxserver::RequestServer> local;
    kxbench::InProcessService service;

    explicit Deployment(Store store, int rows)
    {
        QString error;
        if (store == OnPostgres) {
            cluster = std::make_unique<kxtest::PostgresCluster>();
            // Commits synced to disk, as SQLite's are (synchronous = FULL): the same promise.
            cluster->setDurable(true);
            require(cluster->start(error), "cannot start PostgreSQL");
            target = cluster->createDatabase(error);
            require(!target.isEmpty(), "cannot create the PostgreSQL database");
        } else {
            target = dir.filePath("bench.sqlite");
        }
        local = std::make_unique<kxserver::RequestServer>(target, "admin",
                                                          kxserver::ServerOptions::demo());
        require(local->isOpen(), "cannot open the database");
        kxserver::Database &db = *local->database();
        if (rows != ListRows) {
            require(fillInBulk(db, store, rows), "cannot fill the database");
        } else {
            kxserver::Transaction tx(db);
            kxserver::Statement st = db.prepare(
                "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
                "VALUES (?, ?, ?, ?, ?, ?)");
            for (int i = 0; i < ListRows; ++i) {
                st.bindInt(1, ListBook);
                st.bindText(2, QString("Q%1").arg((i * 7919) % ListRows, 6, 10, QChar('0')));
                st.bindText(3, QString("第%1号证券股份有限公司").arg(i));
                st.bindText(4, QString("%1").arg(200000 + i, 6, 10, QChar('0')));
                st.bindText(5, i % 4 ? QString("08%1").arg(i, 8, 10, QChar('0')) : QString());
                st.bindInt(6, i % 4 + 1);
                require(st.step() == kxserver::Statement::Step::Done, "cannot fill the database");
                st.reset();
            }
            require(tx.commit(), "cannot commit the brokers");
        }
        // What autovacuum would do on its own some time later: statistics for the planner
        // and the visibility map the list's index-only scan needs. Both sides of the
        // comparison then plan the list alike from the first run, whichever connection.
        if (store == OnPostgres)
            require(db.exec("VACUUM ANALYZE broker"), "cannot vacuum the brokers");
        require(kxbench::setUserPassword(db, "admin", Password, error), "cannot set the password");

        kxservice::ServiceOptions options;
        options.database = target;
        options.maxConnections = 40;
        require(service.start(options, error), "the service cannot listen");
    }

    std::unique_ptr<kxhost::ServiceClient> client() const
    {
        QString error;
        std::unique_ptr<kxhost::ServiceClient> c = service.signedIn("admin", Password, error);
        if (!c)
            std::fprintf(stderr, "bench_service: sign-in refused: %s\n", qPrintable(error));
        require(c != nullptr, "cannot sign in");
        return c;
    }
};

// One deployment per store and list size for the whole run, made when a benchmark first asks
// for it.
Deployment &deployment(Store store, int rows = ListRows)
{
    static std::map<std::pair<Store, int>, std::unique_ptr<Deployment>> deployments;
    std::unique_ptr<Deployment> &d = deployments[{store, rows}];
    if (!d)
        d = std::make_unique<Deployment>(store, rows);
    return *d;
}

const QString listParams = QString("<param FundID=\"%1\" FundName=\"b\"/>").arg(ListBook);

void BM_List10kInProcess(benchmark::State &state)
{
    Deployment &d = deployment(Store(state.range(0)));
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        require(d.local->execute("ETFQSXXSZ_List", listParams, answer, error) >= 0, "list");
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(BM_List10kInProcess)
    ->ArgName("postgres")
    ->Arg(OnSqlite)
    ->Arg(OnPostgres)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_List10kThroughService(benchmark::State &state)
{
    Deployment &d = deployment(Store(state.range(0)));
    const std::unique_ptr<kxhost::ServiceClient> client = d.client();
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        require(client->execute("ETFQSXXSZ_List", listParams, answer, error) >= 0, "list");
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(BM_List10kThroughService)
    ->ArgName("postgres")
    ->Arg(OnSqlite)
    ->Arg(OnPostgres)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The list of a million brokers: an answer of 140 MiB, written by the service, sent over
// loopback and received by the host's client, against writing it in process. Every
// iteration a new answer; the fastest of the repetitions stands for each (RatioReporter.h).
void BM_List1MInProcess(benchmark::State &state)
{
    Deployment &d = deployment(Store(state.range(0)), LargeListRows);
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        require(d.local->execute("ETFQSXXSZ_List", listParams, answer, error) >= 0, "list");
        benchmark::DoNotOptimize(answer.data());
        state.PauseTiming();
        answer = QByteArray();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_List1MInProcess)
    ->ArgName("postgres")
    ->Arg(OnSqlite)
    ->Arg(OnPostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply([](auto *b) { kxbench::FastestOf(b, 5); });

void BM_List1MThroughService(benchmark::State &state)
{
    Deployment &d = deployment(Store(state.range(0)), LargeListRows);
    const std::unique_ptr<kxhost::ServiceClient> client = d.client();
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        require(client->execute("ETFQSXXSZ_List", listParams, answer, error) >= 0, "list");
        benchmark::DoNotOptimize(answer.data());
        state.PauseTiming();
        answer = QByteArray();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_List1MThroughService)
    ->ArgName("postgres")
    ->Arg(OnSqlite)
    ->Arg(OnPostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply([](auto *b) { kxbench::FastestOf(b, 5); });

// The floor under the service's transfer: the same 140 MiB answer sent over a loopback TCP
// connection by one thread and received by another straight into fresh memory (in huge
// pages, as the host's client asks for), with no HTTP, no session and no copy out of a
// receive buffer. The service's list can be no faster than the in-process list plus this.
class LoopbackPair
{
public:
    LoopbackPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        require(listener >= 0 &&
                    ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
                    ::listen(listener, 1) == 0 &&
                    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0,
                "no loopback listener");
        m_receiver = ::socket(AF_INET, SOCK_STREAM, 0);
        require(::connect(m_receiver, reinterpret_cast<sockaddr *>(&address), length) == 0,
                "cannot connect on loopback");
        m_sender = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        require(m_sender >= 0, "cannot accept on loopback");
        const int on = 1;
        ::setsockopt(m_sender, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(m_receiver, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~LoopbackPair()
    {
        ::close(m_sender);
        ::close(m_receiver);
    }
    LoopbackPair(const LoopbackPair &) = delete;
    LoopbackPair &operator=(const LoopbackPair &) = delete;

    // Sends bytes from another thread and receives them here into new memory.
    QByteArray transfer(const QByteArray &bytes)
    {
        std::thread sending([this, &bytes] {
            qsizetype sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n = ::send(m_sender, bytes.constData() + sent,
                                         std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
                require(n > 0, "loopback send failed");
                sent += n;
            }
        });
        QByteArray received(bytes.size(), Qt::Uninitialized);
        kxrt::preferHugePages(received.constData(), std::size_t(received.size()));
        qsizetype got = 0;
        while (got < received.size()) {
            const ssize_t n =
                ::recv(m_receiver, received.data() + got, std::size_t(received.size() - got), 0);
            require(n > 0, "loopback receive failed");
            got += n;
        }
        sending.join();
        return received;
    }

private:
    int m_sender = -1;
    int m_receiver = -1;
};

void BM_List1MBareSocket(benchmark::State &state)
{
    Deployment &d = deployment(Store(state.range(0)), LargeListRows);
    QByteArray answer;
    QString error;
    require(d.local->execute("ETFQSXXSZ_List", listParams, answer, error) >= 0, "list");
    LoopbackPair pair;
    for (auto _ : state) {
        QByteArray received = pair.transfer(answer);
        benchmark::DoNotOptimize(received.data());
        state.PauseTiming();
        require(received.size() == answer.size(), "loopback lost bytes");
        received = QByteArray();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_List1MBareSocket)
    ->ArgName("postgres")
    ->Arg(OnSqlite)
    ->Arg(OnPostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply([](auto *b) { kxbench::FastestOf(b, 5); });

// ---- Load --------------------------------------------------------------------------------

enum Kind { List, Item, Add, Edit, Del, Copy, KindCount };
const std::array<const char *, KindCount> kindNames = {"List", "Item", "Add",
                                                       "Edit", "Del",  "COPY"};

// What one client was told was written: the state of each of its records as its last
// acknowledged write left it, the ids it deleted, the codes it copied.
struct Record
{
    qint64 id = 0;
    QString name;
    qint64 version = 1;
};

struct ClientLog
{
    std::array<std::vector<double>, KindCount> ms;
    std::map<QString, Record> live; // code -> acknowledged record in the client's set
    std::vector<qint64> deleted;    // ids of acknowledged deletes
    std::map<QString, int> copied;  // code -> target set of acknowledged copies
    int unexpected = 0;
    QString firstUnexpected;

    void refused(const char *kind, const QString &error)
    {
        if (!unexpected++)
            firstUnexpected = QString::fromLatin1(kind) + ": " + error;
    }
};

// One accountant: works on records of his own codes, so that every acknowledged write can be
// checked afterwards. Edits send the version the client last saw, as the edit dialog does:
// nobody else edits these records, so a refusal as stale would be a lost update check gone
// wrong.
void work(const Deployment &d, int clientNo, std::chrono::steady_clock::time_point end,
          ClientLog &log)
{
    const std::unique_ptr<kxhost::ServiceClient> client = d.client();
    std::mt19937 random{unsigned(clientNo)};
    const int book = 1 + clientNo % 3;
    const int target = 1 + (clientNo + 1) % 3;
    int serial = 0;
    std::vector<QString> mine; // codes of log.live, for picking one at random
    const auto run = [&](Kind kind, const QString &name, const QString &params,
                         QByteArray &answer) {
        QString error;
        const auto start = std::chrono::steady_clock::now();
        const int result = client->execute(name, params, answer, error);
        log.ms[kind].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        return std::pair{result, error};
    };
    while (std::chrono::steady_clock::now() < end) {
        const int pick = int(random() % 100);
        QByteArray answer;
        if (pick < 30 || mine.empty()) {
            const QString code = QString("L%1-%2").arg(clientNo).arg(++serial);
            const auto [rc, error] =
                run(Add, "ETFQSXXSZ_Add",
                    QString("<Param id=\"\" FundID=\"%1\" qsdm=\"%2\" qsmc=\"负载\" xwhy=\"X\" "
                            "bfjzh=\"\" qshylx=\"1\"/>")
                        .arg(book)
                        .arg(code),
                    answer);
            const int at = answer.indexOf("L_ID=\"");
            if (rc >= 0 && at >= 0) {
                const qint64 id =
                    answer.mid(at + 6, answer.indexOf('"', at + 6) - at - 6).toLongLong();
                mine.push_back(code);
                log.live[code] = Record{id, QStringLiteral("负载"), 1};
            } else {
                log.refused("Add", error);
            }
            continue;
        }
        const size_t which = random() % mine.size();
        const QString code = mine[which];
        Record &record = log.live[code];
        if (pick < 55) {
            const auto [rc, error] =
                run(List, "ETFQSXXSZ_List", QString("<param FundID=\"%1\"/>").arg(book), answer);
            if (rc < 0)
                log.refused("List", error);
        } else if (pick < 75) {
            const auto [rc, error] =
                run(Item, "ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(record.id), answer);
            if (rc < 0 || !answer.contains(("vc_qsdm=\"" + code + '"').toUtf8()))
                log.refused("Item", rc < 0 ? error : QStringLiteral("another record answered"));
        } else if (pick < 88) {
            const QString name = QString("改%1").arg(++serial);
            const auto [rc, error] =
                run(Edit, "ETFQSXXSZ_Edit",
                    QString("<Param id=\"%1\" FundID=\"%2\" qsdm=\"%3\" qsmc=\"%4\" xwhy=\"X\" "
                            "bfjzh=\"\" qshylx=\"2\" version=\"%5\"/>")
                        .arg(record.id)
                        .arg(book)
                        .arg(code, name)
                        .arg(record.version),
                    answer);
            if (rc >= 0) {
                record.name = name;
                ++record.version;
            } else {
                log.refused("Edit", error);
            }
        } else if (pick < 94) {
            const auto [rc, error] =
                run(Copy, "ETFQSXXSZ_COPY",
                    QString("<param FromFundID=\"%1\" ToFundID=\"%2\" l_id=\"'%3'\" />")
                        .arg(book)
                        .arg(target)
                        .arg(record.id),
                    answer);
            // Copying a code twice is refused by the rules (-4); anything else is not.
            if (rc >= 0)
                log.copied[code] = target;
            else if (rc != -4)
                log.refused("COPY", error);
        } else {
            const qint64 id = record.id;
            const auto [rc, error] =
                run(Del, "ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id), answer);
            if (rc >= 0) {
                log.live.erase(code);
                log.deleted.push_back(id);
                mine.erase(mine.begin() + std::ptrdiff_t(which));
            } else {
                log.refused("Del", error);
            }
        }
    }
}

double percentile(std::vector<double> &v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Every broker after the load, read once through the store, so that the check reads either
// engine the same way.
struct StoredBroker
{
    qint64 book = 0;
    QString code;
    QString name;
    qint64 version = 0;
};

struct Stored
{
    bool read = false;
    std::map<qint64, StoredBroker> byId;
    std::map<std::pair<qint64, QString>, int> perCode; // (set, code) -> records
};

Stored readBrokers(const QString &target)
{
    Stored out;
    const std::unique_ptr<kxserver::Database> db =
        kxserver::openDatabase(target, kxserver::OpenMode::ReadOnly, 5000);
    if (!db || !db->isOpen())
        return out;
    kxserver::Statement st =
        db->prepare("SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, row_version FROM broker");
    for (;;) {
        switch (st.step()) {
        case kxserver::Statement::Step::Row: {
            const StoredBroker b{st.columnInt(1), st.columnText(2), st.columnText(3),
                                 st.columnInt(4)};
            ++out.perCode[{b.book, b.code}];
            out.byId.emplace(st.columnInt(0), b);
            continue;
        }
        case kxserver::Statement::Step::Done:
            out.read = true;
            return out;
        case kxserver::Statement::Step::Error:
            return out;
        }
    }
}

// Acknowledged writes not found as acknowledged: a record missing or not as its last
// acknowledged edit left it, a deleted record still there, a copy missing.
int missingWrites(const ClientLog &log, int book, const Stored &stored)
{
    int missing = 0;
    for (const auto &[code, record] : log.live) {
        const auto found = stored.byId.find(record.id);
        missing += found == stored.byId.end() || found->second.book != book ||
                   found->second.code != code || found->second.name != record.name ||
                   found->second.version != record.version;
    }
    for (qint64 id : log.deleted)
        missing += stored.byId.count(id) != 0;
    for (const auto &[code, target] : log.copied)
        missing += stored.perCode.count({target, code}) == 0;
    return missing;
}

void BM_Load32Clients(benchmark::State &state)
{
    Deployment &d = deployment(Store(state.range(0)));
    const int seconds = std::max(1, qEnvironmentVariableIntValue("KX_LOAD_SECONDS") > 0
                                        ? qEnvironmentVariableIntValue("KX_LOAD_SECONDS")
                                        : 30);
    constexpr int Clients = 32;
    for (auto _ : state) {
        std::vector<ClientLog> logs(Clients);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::vector<std::thread> threads;
        for (int c = 0; c < Clients; ++c)
            threads.emplace_back([&, c] { work(d, c, end, logs[size_t(c)]); });
        for (std::thread &t : threads)
            t.join();

        // What was acknowledged is there; nothing failed but by the rules.
        const Stored stored = readBrokers(d.target);
        require(stored.read, "cannot read the brokers after the load");
        int unexpected = 0, missing = 0, duplicates = 0;
        std::array<std::vector<double>, KindCount> all;
        for (int c = 0; c < Clients; ++c) {
            ClientLog &log = logs[size_t(c)];
            unexpected += log.unexpected;
            if (log.unexpected)
                std::fprintf(stderr, "unexpected (%d): %s\n", log.unexpected,
                             qPrintable(log.firstUnexpected));
            missing += missingWrites(log, 1 + c % 3, stored);
            for (int k = 0; k < KindCount; ++k)
                all[size_t(k)].insert(all[size_t(k)].end(), log.ms[size_t(k)].begin(),
                                      log.ms[size_t(k)].end());
        }
        for (const auto &[key, count] : stored.perCode)
            duplicates += count > 1;
        state.counters["unexpected"] = unexpected;
        state.counters["missing"] = missing;
        state.counters["duplicates"] = duplicates;
        state.counters["brokers"] = double(stored.byId.size());
        double total = 0;
        for (int k = 0; k < KindCount; ++k) {
            std::vector<double> &v = all[size_t(k)];
            total += double(v.size());
            const std::string name = kindNames[size_t(k)];
            state.counters[name + "/s"] = double(v.size()) / seconds;
            state.counters[name + "_p50ms"] = percentile(v, 0.50);
            state.counters[name + "_p99ms"] = percentile(v, 0.99);
        }
        state.counters["req/s"] = total / seconds;
        if (unexpected || missing || duplicates)
            state.SkipWithError("the load lost or refused requests");
    }
}
BENCHMARK(BM_Load32Clients)
    ->ArgName("postgres")
    ->Arg(OnSqlite)
    ->Arg(OnPostgres)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    kxbench::RatioReporter reporter;
    if (!kxbench::RunBenchmarks(argc, argv, reporter))
        return 1;
    for (const char *store : {"0", "1"}) {
        const std::string arg = std::string("/postgres:") + store;
        const std::string on = *store == '0' ? ", SQLite" : ", PostgreSQL";
        reporter.printRatio(("List of 10k through the service / in process" + on).c_str(),
                            "BM_List10kThroughService" + arg, "BM_List10kInProcess" + arg, "",
                            " (goal <= 1.5)");
        reporter.printRatio(("List of 1M through the service / in process" + on).c_str(),
                            "BM_List1MThroughService" + arg, "BM_List1MInProcess" + arg, "",
                            " (goal <= 1.15)");
        reporter.printRatio(
            ("List of 1M through the service / (in process + the bare loopback transfer)" + on)
                .c_str(),
            "BM_List1MThroughService" + arg, "BM_List1MInProcess" + arg,
            "BM_List1MBareSocket" + arg, " (what the service adds beyond moving the bytes)");
    }
    benchmark::Shutdown();
    return 0;
}
