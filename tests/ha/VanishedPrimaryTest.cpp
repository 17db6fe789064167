// A primary whose machine vanishes without a word while a request is under way on it: its
// packets dropped (no reset, no FIN), it is gone for good, and its synchronous standby is
// promoted. kxserver runs on the pair's multi-host URI, the host's own client sends the
// write (with its request id and its retries). The request in flight must end retried to
// success on the new primary, well before its time limit, and be stored once:
// - held before its COMMIT (its INSERT waits for another transaction's row of the same code):
//   the service finds the connection dead, knows nothing ran, answers "later", and the
//   host's client sends it again to the promoted standby;
// - held in its COMMIT (the synchronous standby stalled): the outcome is unknown, the host
//   sends it again with its id, and the new primary answers the first run's result where
//   the commit reached it, or runs it then: either way once.

#include "HeldConnection.h"
#include "PacketDrop.h"
#include "PostgresCluster.h"
#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"

#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <optional>
#include <string>

namespace {

using kxhost::ServiceClient;
using kxhost::ServiceEndpoint;
using kxtest::PostgresCluster;
using Clock = std::chrono::steady_clock;

// The service gives a request up at this limit and does not have it sent again: the dead
// connection must be found well before it.
constexpr int TimeLimitSeconds = 20;

struct Reply
{
    int result = 0;
    QString error;
    QByteArray answer;
    double seconds = 0;
};

class VanishedPrimaryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Before any server starts: they all live in the namespace, where dropping the
        // primary's packets touches nothing else on the machine.
        s_isolated = kxtest::PacketDrop::isolate(s_isolationError);
    }
    void SetUp() override
    {
        if (!s_isolated)
            GTEST_SKIP() << s_isolationError.toStdString();
    }

    // The value of sql on the database as the server given has it.
    static QString value(const PostgresCluster &server, const QString &sql)
    {
        QString error;
        const QString v = server.scalar(Database, sql, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return v;
    }
    // The service's backend on the server that waits as `waiting` says, once it does (10 s
    // at most); 0 if none did.
    static int heldBackend(const PostgresCluster &server, const QString &waiting)
    {
        for (int i = 0; i < 1000; ++i) {
            QString error;
            const QString pid = server.scalar(
                Database,
                QStringLiteral("SELECT pid FROM pg_stat_activity WHERE backend_type = 'client "
                               "backend' AND datname = current_database() AND ") +
                    waiting + QStringLiteral(" LIMIT 1"),
                error);
            if (!pid.isEmpty())
                return pid.toInt();
            QThread::msleep(10);
        }
        return 0;
    }

    // A series' value in the service's metrics, 0 where it has none, -1 without an answer.
    static double metric(kxtest::ServiceHarness &service, const std::string &series)
    {
        const QUrl url(service.metricsUrl());
        kxtest::RawHttpClient client(url.port());
        if (!client.send(kxtest::httpRequest("GET", url.path().toStdString(), "", "")))
            return -1;
        const std::optional<kxtest::RawAnswer> answer = client.answer(std::chrono::seconds(10));
        if (!answer || answer->status != 200)
            return -1;
        const std::string line = series + ' ';
        for (size_t at = answer->body.find(line); at != std::string::npos;
             at = answer->body.find(line, at + 1)) {
            if (at == 0 || answer->body[at - 1] == '\n')
                return std::stod(answer->body.substr(at + line.size()));
        }
        return 0;
    }

    static inline const QString Database = QStringLiteral("kx_vanish");
    static inline bool s_isolated = false;
    static inline QString s_isolationError;
};

TEST_F(VanishedPrimaryTest, ARequestInFlightIsSentAgainToThePromotedStandbyAndStoredOnce)
{
    struct Case
    {
        const char *name;
        bool inCommit; // held in its COMMIT rather than before it
    };
    const Case cases[] = {{"held before its COMMIT", false}, {"held in its COMMIT", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PostgresCluster primary;
        PostgresCluster standby;
        primary.setSynchronousStandby(QStringLiteral("kx_standby"));
        QString error;
        ASSERT_TRUE(primary.start(error)) << error.toStdString();
        ASSERT_TRUE(primary.execute(QStringLiteral("CREATE DATABASE ") + Database, error))
            << error.toStdString();
        ASSERT_TRUE(standby.startStandby(primary, QStringLiteral("kx_standby"), error))
            << error.toStdString();
        const QString uri = PostgresCluster::multiHostUri({&primary, &standby}, Database);
        kxtest::ServiceHarness service(uri);
        ASSERT_TRUE(service.start({"--failed-signin-delay", "0", "--metrics-listen", "127.0.0.1:0",
                                   "--time-limit", QString::number(TimeLimitSeconds)}))
            << service.startError().toStdString();
        ServiceEndpoint endpoint;
        endpoint.url = service.url();
        ServiceClient client(endpoint);
        ASSERT_GE(client.signIn("admin", kxtest::AdminPassword, error), 0) << error.toStdString();

        const QString code = QStringLiteral("V%1").arg(c.inCommit ? 2 : 1);
        kxtest::HeldConnection holder(uri);
        QString waiting;
        if (c.inCommit) {
            // Commits wait for the stalled standby's flush.
            standby.freeze();
            waiting = QStringLiteral("wait_event = 'SyncRep'");
        } else {
            // An uncommitted row of the same code: the Add's INSERT waits on the key.
            ASSERT_TRUE(holder.run("BEGIN; INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy) "
                                   "VALUES (1, '" +
                                   code.toStdString() + "', 'x', 'x')"))
                << holder.error();
            waiting = QStringLiteral("wait_event_type = 'Lock'");
        }
        auto add = std::async(std::launch::async, [&client, &code] {
            Reply r;
            const Clock::time_point start = Clock::now();
            r.result = client.transport()(
                QStringLiteral("ETFQSXXSZ_Add"),
                QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"%1\" qsmc=\"消失测试\" "
                               "xwhy=\"X01\" bfjzh=\"\" qshylx=\"\"/>")
                    .arg(code),
                r.answer, r.error);
            r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            return r;
        });
        const int backend = heldBackend(primary, waiting);
        ASSERT_GT(backend, 0) << "the Add is held on the primary";
        // Stopped where it waits, so that no timeout of the server's (the lock's) ends the
        // wait before the machine is gone, however slowly this machine gets there.
        ::kill(pid_t(backend), SIGSTOP);

        // The machine is gone: nothing more of it reaches anyone, and it never comes back.
        kxtest::PacketDrop network;
        ASSERT_TRUE(network.drop(primary.port(), error)) << error.toStdString();
        holder.abandon();
        primary.halt(PostgresCluster::Shutdown::Immediate);
        standby.thaw();
        ASSERT_TRUE(standby.promote(error)) << error.toStdString();

        ASSERT_EQ(add.wait_for(std::chrono::seconds(90)), std::future_status::ready);
        const Reply r = add.get();
        EXPECT_GE(r.result, 0) << r.error.toStdString() << " after " << r.seconds << " s";
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("L_ID=\"(\\d+)\""))
                                               .match(QString::fromUtf8(r.answer));
        ASSERT_TRUE(id.hasMatch()) << r.answer.toStdString();
        // On the new primary: the record the host was told of, once, audited once.
        EXPECT_EQ(value(standby, QStringLiteral("SELECT string_agg(l_id::text, ',') FROM broker "
                                                "WHERE vc_qsdm = '%1'")
                                     .arg(code)),
                  id.captured(1));
        EXPECT_EQ(
            value(standby,
                  QStringLiteral("SELECT count(*) FROM audit_log WHERE code = '%1'").arg(code)),
            QStringLiteral("1"));
        // How it went in the service: the connection was found dead, not given up at the
        // time limit; before the COMMIT the loss was certain to have run nothing ("lost",
        // answered later), in it the outcome unknown ("ambiguous", sent again with its id).
        EXPECT_EQ(metric(service, "kx_requests_cancelled_total"), 0);
        EXPECT_GE(metric(service, "kx_database_errors_total{cause=\"lost\"}"), c.inCommit ? 0 : 1);
        EXPECT_EQ(metric(service, "kx_database_errors_total{cause=\"ambiguous\"}"),
                  c.inCommit ? 1 : 0);
        std::printf("[ %s ] answered after %.2f s (time limit %d s)\n", c.name, r.seconds,
                    TimeLimitSeconds);
        EXPECT_EQ(service.stop(), 0) << service.standardError().toStdString();
    }
}

} // namespace
