// GET /kx/v1/health as a load balancer asks it: 200 while the instance's database takes
// writes, 503 with a short text when it does not (stalled, stopped, read-only, a file that
// cannot be written), and back to 200 once the fault is mended. The answer never waits on the
// database: while PostgreSQL is stopped with SIGSTOP every health request is still answered
// at once.

#include "PostgresCluster.h"
#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"
#include "server/service/Health.h"
#include "tests/support/FileFlags.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using kxtest::PostgresCluster;
using kxtest::RawAnswer;
using kxtest::RawHttpClient;
using kxtest::setImmutable;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One health request on a connection of its own, as a balancer's check is. None when no
// whole answer came within the time.
std::optional<RawAnswer> askHealth(int port, std::chrono::milliseconds within = 1000ms,
                                   const std::string &method = "GET")
{
    RawHttpClient client(port);
    if (!client.send(kxtest::httpRequest(method, "/kx/v1/health", "", "")))
        return std::nullopt;
    return client.answer(within);
}

class HealthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_service.start({"--failed-signin-delay", "0"}))
            << m_service.startError().toStdString();
        m_port = kxtest::portOf(m_service.url());
    }

    // Asks until the answer has the status, each answer within a second (it never waits on
    // the database); false when `within` passes first.
    bool becomes(int status, std::chrono::seconds within, RawAnswer &last)
    {
        const auto end = Clock::now() + within;
        while (Clock::now() < end) {
            const std::optional<RawAnswer> answer = askHealth(m_port);
            if (!answer) {
                ADD_FAILURE() << "a health request was not answered within a second";
                return false;
            }
            last = *answer;
            if (answer->status == status)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    kxtest::ServiceHarness m_service;
    int m_port = 0;
};

TEST_F(HealthTest, AnswersWithoutASessionAndCountsNoSignIn)
{
    RawAnswer answer;
    ASSERT_TRUE(becomes(200, 10s, answer)) << answer.status << " " << answer.body;
    EXPECT_EQ(answer.body, "ok: the database takes writes\n");
    EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");

    // A balancer's checks, many and quick: none is a sign-in, none a failed one.
    for (int i = 0; i < 30; ++i) {
        const std::optional<RawAnswer> again = askHealth(m_port);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200);
    }
    const std::optional<RawAnswer> posted = askHealth(m_port, 1000ms, "POST");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
    kxhost::ServiceEndpoint endpoint;
    endpoint.url = m_service.url();
    kxhost::ServiceClient client(endpoint);
    QString error;
    EXPECT_GE(client.signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    EXPECT_EQ(m_service.scalar("SELECT count(*) FROM security_log WHERE action LIKE 'signin-%'"),
              "0");
    // The checks stay out of the access log, whose lines are the clients'.
    EXPECT_FALSE(m_service.accessLog().contains("health"));
}

// A fault done to the service's database for real, and its mend.
struct Fault
{
    const char *name;
    bool postgres;
    std::function<bool(PostgresCluster *, kxtest::ServiceHarness &, QString &)> make;
    std::function<bool(PostgresCluster *, kxtest::ServiceHarness &, QString &)> mend;
    const char *text; // the 503's body
};

class HealthFaultTest : public HealthTest, public ::testing::WithParamInterface<Fault>
{
protected:
    void SetUp() override
    {
        if (GetParam().postgres) {
            QString error;
            m_cluster = PostgresCluster::shared(error);
            ASSERT_NE(m_cluster, nullptr) << error.toStdString();
            ASSERT_TRUE(m_service.isPostgres()) << "run with KX_TEST_STORE=postgres";
        } else {
            ASSERT_FALSE(m_service.isPostgres()) << "run with KX_TEST_STORE=sqlite";
        }
        HealthTest::SetUp();
    }
    void TearDown() override
    {
        if (m_cluster)
            m_cluster->thaw();
        if (m_faulty) {
            QString error;
            GetParam().mend(m_cluster, m_service, error);
        }
    }

    PostgresCluster *m_cluster = nullptr;
    bool m_faulty = false;
};

TEST_P(HealthFaultTest, TurnsUnavailableWithinItsBoundAndBack)
{
    const Fault &fault = GetParam();
    RawAnswer answer;
    ASSERT_TRUE(becomes(200, 10s, answer)) << answer.status << " " << answer.body;

    QString error;
    ASSERT_TRUE(fault.make(m_cluster, m_service, error)) << error.toStdString();
    m_faulty = true;
    // One check a second, each given up after 2 s: a stalled database is reported within
    // 3 s; the rest is slack for a loaded machine.
    const auto faulted = Clock::now();
    ASSERT_TRUE(becomes(503, 10s, answer)) << answer.status << " " << answer.body;
    EXPECT_LT(Clock::now() - faulted, 8s);
    EXPECT_EQ(answer.body, fault.text);
    // The text is for the operator, and names no server.
    EXPECT_EQ(answer.body.find("127.0.0.1"), std::string::npos);

    ASSERT_TRUE(fault.mend(m_cluster, m_service, error)) << error.toStdString();
    m_faulty = false;
    EXPECT_TRUE(becomes(200, 20s, answer)) << answer.status << " " << answer.body;
    EXPECT_EQ(m_service.stop(), 0);
    EXPECT_TRUE(m_service.standardError().contains("kxserver: health: unavailable"))
        << m_service.standardError().toStdString();
}

bool setReadOnly(PostgresCluster *cluster, bool on, QString &error)
{
    // A configuration reload reaches the sessions that are open: the service's own.
    return cluster->execute(
               on ? QStringLiteral("ALTER SYSTEM SET default_transaction_read_only = on")
                  : QStringLiteral("ALTER SYSTEM RESET default_transaction_read_only"),
               error) &&
           cluster->execute(QStringLiteral("SELECT pg_reload_conf()"), error);
}

const Fault PostgresFaults[] = {
    {"stalled", true,
     [](PostgresCluster *c, kxtest::ServiceHarness &, QString &) {
         c->freeze();
         return true;
     },
     [](PostgresCluster *c, kxtest::ServiceHarness &, QString &) {
         c->thaw();
         return true;
     },
     "unavailable: the database did not answer within 2 s\n"},
    {"stopped", true,
     [](PostgresCluster *c, kxtest::ServiceHarness &, QString &) {
         c->halt(PostgresCluster::Shutdown::Fast);
         return true;
     },
     [](PostgresCluster *c, kxtest::ServiceHarness &, QString &error) {
         return c->startAgain(error);
     },
     "unavailable: the database cannot be reached\n"},
    {"readOnly", true,
     [](PostgresCluster *c, kxtest::ServiceHarness &, QString &error) {
         return setReadOnly(c, true, error);
     },
     [](PostgresCluster *c, kxtest::ServiceHarness &, QString &error) {
         return setReadOnly(c, false, error);
     },
     "unavailable: the server's sessions are read-only\n"},
};

const Fault SqliteFaults[] = {
    {"immutableFile", false,
     [](PostgresCluster *, kxtest::ServiceHarness &s, QString &error) {
         if (setImmutable(s.databasePath(), true))
             return true;
         error = QStringLiteral("the file system refuses the immutable flag");
         return false;
     },
     [](PostgresCluster *, kxtest::ServiceHarness &s, QString &) {
         return setImmutable(s.databasePath(), false);
     },
     "unavailable: the database file is not writable\n"},
};

void PrintTo(const Fault &fault, std::ostream *out)
{
    *out << fault.name;
}

std::string faultName(const ::testing::TestParamInfo<Fault> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Postgres, HealthFaultTest, ::testing::ValuesIn(PostgresFaults), faultName);
INSTANTIATE_TEST_SUITE_P(Sqlite, HealthFaultTest, ::testing::ValuesIn(SqliteFaults), faultName);

// The check itself on a real hot standby, which answers every query but takes no write, and
// on the same server once it is promoted.
TEST(PostgresHealthMonitorTest, AStandbyIsUnavailableUntilItIsPromoted)
{
    QString error;
    PostgresCluster *primary = PostgresCluster::shared(error);
    ASSERT_NE(primary, nullptr) << error.toStdString();
    PostgresCluster standby;
    ASSERT_TRUE(standby.startStandby(*primary, QStringLiteral("health_standby"), error))
        << error.toStdString();
    kxservice::HealthSettings settings;
    settings.target = standby.uri(QStringLiteral("postgres"));
    kxservice::HealthMonitor monitor(settings);
    monitor.checkNow();
    kxservice::HealthMonitor::Answer answer = monitor.answer();
    EXPECT_FALSE(answer.healthy);
    EXPECT_EQ(answer.text.toStdString(), "unavailable: the server is a standby in recovery\n");

    ASSERT_TRUE(standby.promote(error)) << error.toStdString();
    monitor.checkNow();
    answer = monitor.answer();
    EXPECT_TRUE(answer.healthy) << answer.text.toStdString();
}

} // namespace
