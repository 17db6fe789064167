// kxserver on loopback. (1) "ETFQSXXSZ_List" of 10 000 brokers through the service (HTTP,
// the host's client) against the same request in process: the service's own cost. (2) A load
// of 32 clients for 30 s (KX_LOAD_SECONDS to change it) with a mix of List, Item, Add, Edit,
// Del and COPY: throughput and p50/p99 latency per kind, and afterwards every acknowledged
// write is checked to be there, no code twice, no request failed but by the rules.

#include "host/ServiceClient.h"
#include "server/Database.h"
#include "server/RequestServer.h"
#include "server/service/Accounts.h"
#include "server/service/Passwords.h"
#include "server/service/Service.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>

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
constexpr int ListBook = 4; // the administrator's set: only what we put there
const QString Password = QStringLiteral("bench-password-1");

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_service: %s\n", what);
        std::abort();
    }
}

// A demo database with ListRows brokers in one set, and the service on it in this process.
struct Deployment
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<kxserver::RequestServer> local;
    std::unique_ptr<kxservice::Service> service;
    std::thread serving;
    QString url;

    Deployment()
    {
        path = dir.filePath("bench.sqlite");
        local = std::make_unique<kxserver::RequestServer>(path, "admin",
                                                          kxserver::ServerOptions::demo());
        require(local->isOpen() && kxservice::initCrypto(), "cannot open the database");
        kxserver::Database &db = *local->database();
        {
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
        QString error;
        kxservice::Accounts accounts(db, {});
        require(accounts.setPassword("admin", *kxservice::hashPassword(Password), error),
                "cannot set the password");

        kxservice::ServiceOptions options;
        options.database = path;
        options.maxConnections = 40;
        service = std::make_unique<kxservice::Service>(options, nullptr);
        require(service->listen(error), "the service cannot listen");
        url = QString("http://127.0.0.1:%1").arg(service->port());
        serving = std::thread([this] { service->run(); });
    }
    ~Deployment()
    {
        service->stop();
        serving.join();
    }

    std::unique_ptr<kxhost::ServiceClient> client() const
    {
        kxhost::ServiceEndpoint endpoint;
        endpoint.url = url;
        auto c = std::make_unique<kxhost::ServiceClient>(endpoint);
        QString error;
        require(c->signIn("admin", Password, error) >= 0, "cannot sign in");
        return c;
    }
};

Deployment &deployment()
{
    static Deployment d;
    return d;
}

const QString listParams = QString("<param FundID=\"%1\" FundName=\"b\"/>").arg(ListBook);

void BM_List10kInProcess(benchmark::State &state)
{
    Deployment &d = deployment();
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        require(d.local->execute("ETFQSXXSZ_List", listParams, answer, error) >= 0, "list");
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(BM_List10kInProcess)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_List10kThroughService(benchmark::State &state)
{
    Deployment &d = deployment();
    const std::unique_ptr<kxhost::ServiceClient> client = d.client();
    for (auto _ : state) {
        QByteArray answer;
        QString error;
        require(client->execute("ETFQSXXSZ_List", listParams, answer, error) >= 0, "list");
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(BM_List10kThroughService)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- Load --------------------------------------------------------------------------------

enum Kind { List, Item, Add, Edit, Del, Copy, KindCount };
const std::array<const char *, KindCount> kindNames = {"List", "Item", "Add",
                                                       "Edit", "Del",  "COPY"};

struct ClientLog
{
    std::array<std::vector<double>, KindCount> ms;
    std::map<QString, qint64> live; // code -> id of acknowledged records in set 1..3
    std::map<QString, int> copied;  // code -> target set of acknowledged copies
    int unexpected = 0;
    QString firstUnexpected;
};

// One accountant: works on records of his own codes, so that every acknowledged write can be
// checked afterwards.
void work(const Deployment &d, int clientNo, std::chrono::steady_clock::time_point end,
          ClientLog &log)
{
    const std::unique_ptr<kxhost::ServiceClient> client = d.client();
    std::mt19937 random{unsigned(clientNo)};
    const int book = 1 + clientNo % 3;
    const int target = 1 + (clientNo + 1) % 3;
    int serial = 0;
    std::vector<std::pair<QString, qint64>> mine;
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
                mine.emplace_back(code, id);
                log.live[code] = id;
            } else if (!log.unexpected++) {
                log.firstUnexpected = "Add: " + error;
            }
            continue;
        }
        const auto &[code, id] = mine[random() % mine.size()];
        if (pick < 55) {
            const auto [rc, error] =
                run(List, "ETFQSXXSZ_List", QString("<param FundID=\"%1\"/>").arg(book), answer);
            if (rc < 0 && !log.unexpected++)
                log.firstUnexpected = "List: " + error;
        } else if (pick < 75) {
            const auto [rc, error] =
                run(Item, "ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id), answer);
            if (rc < 0 && !log.unexpected++)
                log.firstUnexpected = "Item: " + error;
        } else if (pick < 88) {
            const auto [rc, error] =
                run(Edit, "ETFQSXXSZ_Edit",
                    QString("<Param id=\"%1\" FundID=\"%2\" qsdm=\"%3\" qsmc=\"改%4\" xwhy=\"X\" "
                            "bfjzh=\"\" qshylx=\"2\"/>")
                        .arg(id)
                        .arg(book)
                        .arg(code)
                        .arg(serial),
                    answer);
            if (rc < 0 && !log.unexpected++)
                log.firstUnexpected = "Edit: " + error;
        } else if (pick < 94) {
            const auto [rc, error] =
                run(Copy, "ETFQSXXSZ_COPY",
                    QString("<param FromFundID=\"%1\" ToFundID=\"%2\" l_id=\"'%3'\" />")
                        .arg(book)
                        .arg(target)
                        .arg(id),
                    answer);
            // Copying a code twice is refused by the rules (-4); anything else is not.
            if (rc >= 0)
                log.copied[code] = target;
            else if (rc != -4 && !log.unexpected++)
                log.firstUnexpected = "COPY: " + error;
        } else {
            const QString gone = code;
            const auto [rc, error] =
                run(Del, "ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id), answer);
            if (rc >= 0) {
                log.live.erase(gone);
                mine.erase(std::find_if(mine.begin(), mine.end(),
                                        [&](const auto &m) { return m.first == gone; }));
            } else if (!log.unexpected++) {
                log.firstUnexpected = "Del: " + error;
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

std::string scalar(const QString &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            value = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

void BM_Load32Clients(benchmark::State &state)
{
    Deployment &d = deployment();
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
        int unexpected = 0, missing = 0;
        std::array<std::vector<double>, KindCount> all;
        for (ClientLog &log : logs) {
            unexpected += log.unexpected;
            if (log.unexpected)
                std::fprintf(stderr, "unexpected: %s\n", qPrintable(log.firstUnexpected));
            for (const auto &[code, id] : log.live)
                missing += scalar(d.path,
                                  "SELECT count(*) FROM broker WHERE L_ID = " + std::to_string(id) +
                                      " AND vc_qsdm = '" + code.toStdString() + "'") != "1";
            for (const auto &[code, book] : log.copied)
                missing += scalar(d.path, "SELECT count(*) FROM broker WHERE l_ztbh = " +
                                              std::to_string(book) + " AND vc_qsdm = '" +
                                              code.toStdString() + "'") != "1";
            for (int k = 0; k < KindCount; ++k)
                all[size_t(k)].insert(all[size_t(k)].end(), log.ms[size_t(k)].begin(),
                                      log.ms[size_t(k)].end());
        }
        const std::string duplicates =
            scalar(d.path, "SELECT count(*) FROM (SELECT 1 FROM broker GROUP BY l_ztbh, vc_qsdm "
                           "HAVING count(*) > 1)");
        state.counters["unexpected"] = unexpected;
        state.counters["missing"] = missing;
        state.counters["duplicates"] = std::stod(duplicates);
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
        if (unexpected || missing || duplicates != "0")
            state.SkipWithError("the load lost or refused requests");
    }
}
BENCHMARK(BM_Load32Clients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
