// A department's deployment losing its parts under load: a PostgreSQL primary with a
// synchronous streaming standby, two kxserver instances on a multi-host URI, HAProxy in
// front, and sixteen hosts' clients (the host's own client code, request ids and retries)
// adding and editing through HAProxy. One instance is killed (SIGKILL); later the primary is
// stopped in immediate mode and the standby promoted. Afterwards every write a client was
// told succeeded is on the new primary, applied once, and every request succeeded, some
// after being sent again; the time from the promotion to the first acknowledged write is
// printed.

#include "PostgresCluster.h"
#include "ServiceHarness.h"
#include "tests/support/HaproxyProcess.h"

#include "host/ServiceClient.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kxhost::ServiceClient;
using kxhost::ServiceEndpoint;
using kxtest::PostgresCluster;
using Clock = std::chrono::steady_clock;

constexpr int Clients = 16;
// Each client's bound, so that the run's size does not depend on the machine's speed more
// than the phases need.
constexpr int MaxRequestsPerClient = 400;
const QString TestName = QStringLiteral("切换客户");

struct Failure
{
    QString request;
    int result;
    QString error;
};

// What one client was told, in its own order.
struct ClientRun
{
    std::map<QString, qint64> added;  // code -> record id, acknowledged
    std::map<qint64, QString> edited; // record id -> its last acknowledged name
    std::map<qint64, int> edits;      // record id -> acknowledged edits
    std::vector<Failure> failures;
    std::vector<Clock::time_point> successes;
    int requests = 0;
};

QString addParams(const QString &code)
{
    return QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"%1\" qsmc=\"%2\" xwhy=\"X01\" "
                          "bfjzh=\"\" qshylx=\"\"/>")
        .arg(code, TestName);
}

QString editParams(qint64 id, const QString &code, const QString &name)
{
    return QStringLiteral("<Param id=\"%1\" FundID=\"1\" qsdm=\"%2\" qsmc=\"%3\" xwhy=\"X01\" "
                          "bfjzh=\"\" qshylx=\"\"/>")
        .arg(id)
        .arg(code, name);
}

// The new record's id in an Add's answer (one row with its L_ID).
qint64 newId(const QByteArray &answer)
{
    static const QRegularExpression id(QStringLiteral("L_ID=['\"](\\d+)['\"]"));
    const QRegularExpressionMatch m = id.match(QString::fromUtf8(answer));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

class DepartmentFailoverTest : public ::testing::Test
{
protected:
    // The writes of one client until told to stop: Adds, and every third request an Edit of
    // one of its own records, so that a write applied twice would show in the audit trail.
    void runClient(int index, const QString &url, ClientRun &run)
    {
        ServiceEndpoint e;
        e.url = url;
        ServiceClient client(e);
        QString error;
        if (client.signIn(QStringLiteral("admin"), kxtest::AdminPassword, error) < 0) {
            run.failures.push_back({QStringLiteral("signin"), -1, error});
            return;
        }
        std::vector<std::pair<qint64, QString>> own; // id, code
        for (int n = 0; !m_stop && run.requests < MaxRequestsPerClient; ++n) {
            ++run.requests;
            QByteArray answer;
            QString text;
            if (n % 3 == 2 && !own.empty()) {
                const auto &[id, code] = own[size_t(n) % own.size()];
                const QString name = QStringLiteral("改%1-%2").arg(index).arg(n);
                const int rc = client.execute(QStringLiteral("ETFQSXXSZ_Edit"),
                                              editParams(id, code, name), answer, text);
                if (rc < 0) {
                    run.failures.push_back({QStringLiteral("Edit ") + code, rc, text});
                    continue;
                }
                run.edited[id] = name;
                ++run.edits[id];
            } else {
                const QString code = QStringLiteral("H%1-%2").arg(index).arg(n);
                const int rc =
                    client.execute(QStringLiteral("ETFQSXXSZ_Add"), addParams(code), answer, text);
                const qint64 id = rc >= 0 ? newId(answer) : 0;
                if (rc < 0 || id <= 0) {
                    run.failures.push_back({QStringLiteral("Add ") + code, rc, text});
                    continue;
                }
                run.added[code] = id;
                own.emplace_back(id, code);
            }
            run.successes.push_back(Clock::now());
            m_written[index].fetch_add(1);
            // Sixteen clients without a pause would measure the machine, not the failover.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Waits until every client had `count` more writes acknowledged than it had on the call;
    // false after `seconds`.
    bool eachClientWrites(int count, int seconds)
    {
        std::vector<int> from;
        for (const std::atomic<int> &n : m_written)
            from.push_back(n.load());
        const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            bool all = true;
            for (size_t i = 0; i < m_written.size(); ++i)
                all = all && m_written[i].load() >= from[i] + count;
            if (all)
                return true;
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::atomic<bool> m_stop{false};
    std::array<std::atomic<int>, Clients> m_written{};
};

TEST_F(DepartmentFailoverTest, NoAcknowledgedWriteIsLostWhenAnInstanceAndThePrimaryGo)
{
    PostgresCluster primary;
    PostgresCluster standby;
    primary.setSynchronousStandby(QStringLiteral("kx_standby"));
    QString error;
    ASSERT_TRUE(primary.start(error)) << error.toStdString();
    const QString database = QStringLiteral("kx_department");
    ASSERT_TRUE(primary.execute(QStringLiteral("CREATE DATABASE kx_department"), error))
        << error.toStdString();
    ASSERT_TRUE(standby.startStandby(primary, QStringLiteral("kx_standby"), error))
        << error.toStdString();
    const QString uri = PostgresCluster::multiHostUri({&primary, &standby}, database);

    kxtest::ServiceHarness first(uri);
    kxtest::ServiceHarness second(kxtest::SecondInstance{}, first);
    for (kxtest::ServiceHarness *instance : {&first, &second})
        ASSERT_TRUE(instance->start({"--failed-signin-delay", "0"}))
            << instance->startError().toStdString();
    kxtest::HaproxyProcess haproxy;
    ASSERT_TRUE(haproxy.start({first.url(), second.url()}, error)) << error.toStdString();

    std::vector<ClientRun> runs(Clients);
    std::vector<std::thread> clients;
    for (int i = 0; i < Clients; ++i)
        clients.emplace_back([this, i, &haproxy, &runs] { runClient(i, haproxy.url(), runs[i]); });
    const auto finish = [&] {
        m_stop = true;
        for (std::thread &t : clients)
            t.join();
    };

    // Under load: one instance killed outright; its clients go on through the other.
    const bool loaded = eachClientWrites(3, 60);
    ::kill(pid_t(first.pid()), SIGKILL);
    const bool afterKill = eachClientWrites(3, 60);
    // Then the primary. Its standby stalls first, so that the writes in flight hold in their
    // COMMIT, written and sent to the standby but not yet acknowledged: the primary's loss
    // leaves their outcome unknown to the service, and the standby, running again, has
    // them. The primary is stopped at once and the standby promoted a moment later, as a
    // failover manager does once it has seen the primary gone; requests meet the gap.
    standby.freeze();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    primary.halt(PostgresCluster::Shutdown::Immediate);
    standby.thaw();
    // Long enough for HAProxy to take the instance left out too, its health saying that no
    // server takes writes: the hosts then meet HAProxy's own 503 as well.
    const bool takenOut =
        haproxy.waitForStates({{"kx1", "DOWN"}, {"kx2", "DOWN"}}, std::chrono::seconds(20));
    // The clock starts before the promotion is asked for: pg_promote returns up to 100 ms
    // after the standby took writes (it polls), and a write may go through in between. No
    // server takes writes before this moment, so no success after it is the old primary's.
    const Clock::time_point promotedAt = Clock::now();
    const bool promoted = standby.promote(error);
    // The instance finds the new primary by itself: its health says so, HAProxy takes it in.
    const bool backIn = haproxy.waitForStates({{"kx2", "UP"}}, std::chrono::seconds(20));
    const double inAgain = std::chrono::duration<double>(Clock::now() - promotedAt).count();
    const bool afterPromotion = eachClientWrites(3, 60);
    finish();
    ASSERT_TRUE(loaded && afterKill) << "the clients did not write on two instances and on one";
    ASSERT_TRUE(promoted) << error.toStdString();
    EXPECT_TRUE(takenOut) << "HAProxy kept an instance that has no primary";
    EXPECT_TRUE(backIn) << "HAProxy did not take the instance in again";
    EXPECT_TRUE(afterPromotion) << "the clients did not write on the promoted standby";
    EXPECT_TRUE(second.isRunning()) << second.standardError().toStdString();

    // Every request succeeded, some of them after the client sent it again.
    int requests = 0;
    std::optional<Clock::time_point> firstAfter;
    for (const ClientRun &run : runs) {
        requests += run.requests;
        for (const Failure &f : run.failures)
            ADD_FAILURE() << f.request.toStdString() << ": " << f.result << " "
                          << f.error.toStdString();
        for (const Clock::time_point t : run.successes) {
            if (t >= promotedAt && (!firstAfter || t < *firstAfter))
                firstAfter = t;
        }
    }
    ASSERT_TRUE(firstAfter.has_value());
    const double failover = std::chrono::duration<double>(*firstAfter - promotedAt).count();
    const int answeredLater =
        int(second.accessLog().count("result=-5") + first.accessLog().count("result=-5"));
    std::printf("failover: %d requests from %d clients; promotion to the instance in HAProxy "
                "again %.3f s, to the first acknowledged write %.3f s; %d answers of no "
                "database, sent again\n",
                requests, Clients, inAgain, failover, answeredLater);
    EXPECT_LT(inAgain, 5.0);
    EXPECT_LT(failover, 5.0);

    // Every acknowledged write is on the new primary, each applied once.
    const auto value = [&](const QString &sql) {
        QString e;
        const QString v = standby.scalar(database, sql, e);
        EXPECT_TRUE(e.isEmpty()) << e.toStdString();
        return v.toStdString();
    };
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM (SELECT vc_qsdm FROM broker GROUP BY "
                                   "l_ztbh, vc_qsdm HAVING count(*) > 1) d")),
              "0")
        << "no code is stored twice";
    // The records and their edits' audit rows, read once each: id -> "code|name", id -> count.
    const auto lines = [&](const QString &sql) {
        std::map<qint64, std::string> out;
        for (const QString &line :
             QString::fromStdString(value(sql)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out[line.section(QLatin1Char('|'), 0, 0).toLongLong()] =
                line.section(QLatin1Char('|'), 1).toStdString();
        return out;
    };
    const std::map<qint64, std::string> stored =
        lines(QStringLiteral("SELECT string_agg(L_ID || '|' || vc_qsdm || '|' || vc_qsmc, E'\\n') "
                             "FROM broker WHERE vc_qsdm LIKE 'H%'"));
    const std::map<qint64, std::string> editRows =
        lines(QStringLiteral("SELECT string_agg(record_id || '|' || n, E'\\n') FROM (SELECT "
                             "record_id, count(*) AS n FROM audit_log WHERE action = 'edit' "
                             "GROUP BY record_id) e"));
    size_t adds = 0;
    for (const ClientRun &run : runs) {
        adds += run.added.size();
        for (const auto &[code, id] : run.added) {
            const auto edited = run.edited.find(id);
            const QString name = edited == run.edited.end() ? TestName : edited->second;
            const auto found = stored.find(id);
            EXPECT_EQ(found == stored.end() ? std::string("(missing)") : found->second,
                      (code + QLatin1Char('|') + name).toStdString())
                << "record " << id;
            const auto count = run.edits.find(id);
            const auto rows = editRows.find(id);
            EXPECT_EQ(rows == editRows.end() ? std::string("0") : rows->second,
                      std::to_string(count == run.edits.end() ? 0 : count->second))
                << "each acknowledged edit of " << code.toStdString() << " applied once";
        }
    }
    EXPECT_EQ(stored.size(), adds) << "no Add applied that no client was told of";
    // The audit trail's chain holds on the new primary, read by the administrator's program
    // through the same multi-host URI.
    const kxtest::ProcessRun verify =
        kxtest::runProgram(KXADMIN_PATH, {"audit", "verify", "--db", uri});
    EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString() << verify.err.toStdString();
}

} // namespace
