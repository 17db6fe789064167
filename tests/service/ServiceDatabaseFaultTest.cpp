// kxserver on a PostgreSQL server that has a bad day: a backend ended under a request, the
// server restarted, the whole server stalled (SIGSTOP). Each is done for real to the test
// process's own cluster; the service must fail only the requests caught in flight, each with
// a text, by its time limit, and serve on.

#include "HeldConnection.h"
#include "PostgresCluster.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"
#include "hostlib/Dllinterface.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <vector>

namespace {

using kxhost::ServiceClient;
using kxhost::ServiceEndpoint;
using kxtest::PostgresCluster;
using Clock = std::chrono::steady_clock;

struct Reply
{
    int result = 0;
    QString error;
    QByteArray answer;
    double seconds = 0;
};

// One request on the client's own transport, as the module sends it, timed.
Reply send(ServiceClient &client, const QString &name, const QString &params)
{
    const Clock::time_point start = Clock::now();
    Reply r;
    QByteArray answer;
    r.result = client.transport()(name, params, answer, r.error);
    r.answer = answer;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

QString addParams(const QString &code)
{
    return QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"%1\" qsmc=\"故障测试\" xwhy=\"X01\" "
                          "bfjzh=\"\" qshylx=\"\"/>")
        .arg(code);
}

class ServiceDatabaseFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        m_cluster = PostgresCluster::shared(error);
        ASSERT_NE(m_cluster, nullptr) << error.toStdString();
        ASSERT_TRUE(m_service.isPostgres()) << "run with KX_TEST_STORE=postgres";
    }
    void TearDown() override
    {
        if (m_cluster)
            m_cluster->thaw();
        if (m_service.isRunning()) {
            EXPECT_EQ(m_service.stop(), 0) << "the service ran to a graceful stop";
        } else {
            ADD_FAILURE() << "the service died: " << m_service.standardError().toStdString();
        }
        // The server's farewell on a shutdown is a warning of its own, not a fault of ours.
        for (const QByteArray &line : m_service.standardError().split('\n')) {
            EXPECT_TRUE(!line.contains("WARNING:") || line.contains("terminating connection"))
                << line.toStdString();
        }
    }

    void startService(const QStringList &options = {})
    {
        ASSERT_TRUE(m_service.start(QStringList{"--failed-signin-delay", "0"} + options))
            << m_service.startError().toStdString();
    }
    std::unique_ptr<ServiceClient> signedIn()
    {
        ServiceEndpoint e;
        e.url = m_service.url();
        auto client = std::make_unique<ServiceClient>(e);
        QString error;
        EXPECT_GE(client->signIn("admin", kxtest::AdminPassword, error), 0) << error.toStdString();
        return client;
    }
    // The service's backend that waits for a lock, once it does.
    int waitingBackend()
    {
        for (int i = 0; i < 500; ++i) {
            const std::string pid =
                m_service.scalar("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                 "AND datname = current_database() LIMIT 1");
            if (!pid.empty())
                return std::stoi(pid);
            QThread::msleep(10);
        }
        return 0;
    }
    // The server answers again after a fault.
    void waitForServer()
    {
        for (int i = 0; i < 500 && m_service.scalar("SELECT 1") != "1"; ++i)
            QThread::msleep(20);
    }

    PostgresCluster *m_cluster = nullptr;
    kxtest::ServiceHarness m_service;
};

// An Edit waits on a row lock; its backend is stopped, or ended, under it. The request ends
// with a text by its time limit (the stopped backend cannot answer a cancel); the service
// lives on, nothing is written, and the next request is served.
TEST_F(ServiceDatabaseFaultTest, PostgresABackendThatStallsOrDiesUnderARequestFailsThatRequestOnly)
{
    struct Case
    {
        const char *name;
        bool stopFirst; // SIGSTOP the backend first, end it only after the time limit
    };
    const Case cases[] = {{"ended while it waits", false}, {"stopped, ended past the limit", true}};
    startService({"--time-limit", "2"});
    auto admin = signedIn();
    const std::string id = m_service.scalar("SELECT min(L_ID) FROM broker WHERE l_ztbh = 1");
    const std::string name = m_service.scalar("SELECT vc_qsmc FROM broker WHERE L_ID = " + id);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::HeldConnection holder(m_service.databasePath());
        ASSERT_TRUE(holder.run("BEGIN; SELECT 1 FROM broker WHERE L_ID = " + id + " FOR UPDATE"))
            << holder.error();
        auto edit = std::async(std::launch::async, [&] {
            return send(*admin, "ETFQSXXSZ_Edit",
                        QStringLiteral("<Param id=\"%1\" FundID=\"1\" qsdm=\"E%1\" qsmc=\"改过\" "
                                       "xwhy=\"X\" bfjzh=\"\" qshylx=\"\"/>")
                            .arg(QString::fromStdString(id)));
        });
        const int backend = waitingBackend();
        ASSERT_GT(backend, 0) << "the Edit waits for the row";
        if (c.stopFirst) {
            ::kill(backend, SIGSTOP);
            // Ended only once the request has given up on it.
            ASSERT_EQ(edit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        }
        holder.run("SELECT pg_terminate_backend(" + std::to_string(backend) + ")");
        ::kill(backend, SIGCONT);
        const Reply r = edit.get();
        EXPECT_EQ(r.result, -5);
        EXPECT_FALSE(r.error.isEmpty());
        if (c.stopFirst) {
            EXPECT_TRUE(r.error.contains(QStringLiteral("已取消"))) << r.error.toStdString();
        }
        holder.release();
        EXPECT_TRUE(m_service.isRunning()) << "one request failed, not the service";
        EXPECT_EQ(m_service.scalar("SELECT vc_qsmc FROM broker WHERE L_ID = " + id), name);
        EXPECT_EQ(send(*admin, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result, 0);
    }
}

// Several pooled connections, then the server goes down and comes back: every request after
// it is served, reads and writes, none fails on a connection that died idle.
TEST_F(ServiceDatabaseFaultTest, PostgresAfterTheServerRestartsEveryLaterRequestIsServed)
{
    struct Case
    {
        const char *name;
        PostgresCluster::Shutdown how;
    };
    const Case cases[] = {{"immediate", PostgresCluster::Shutdown::Immediate},
                          {"fast", PostgresCluster::Shutdown::Fast},
                          {"postmaster killed", PostgresCluster::Shutdown::PostmasterKilled}};
    startService();
    std::vector<std::unique_ptr<ServiceClient>> clients;
    for (int i = 0; i < 6; ++i)
        clients.push_back(signedIn());
    int added = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Six requests at once, held together by a table lock, leave six connections in
            // the pool.
            kxtest::HeldConnection holder(m_service.databasePath());
            ASSERT_TRUE(holder.run("BEGIN; LOCK TABLE broker IN ACCESS EXCLUSIVE MODE"));
            std::vector<std::future<Reply>> lists;
            for (auto &client : clients)
                lists.push_back(std::async(std::launch::async, [&client] {
                    return send(*client, "ETFQSXXSZ_List", "<param FundID=\"1\"/>");
                }));
            for (int i = 0; i < 200 && m_service.scalar("SELECT count(*) FROM pg_stat_activity "
                                                        "WHERE wait_event_type = 'Lock'") != "6";
                 ++i)
                QThread::msleep(10);
            holder.release();
            for (auto &list : lists)
                ASSERT_EQ(list.get().result, 0);
        }
        // The test cluster does not wait for its commits to reach the disk: the sessions are
        // made to last a crash first.
        ASSERT_TRUE(m_service.exec("CHECKPOINT"));
        QString error;
        ASSERT_TRUE(m_cluster->restart(c.how, error)) << error.toStdString();
        waitForServer();
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < clients.size(); ++i) {
                const Reply list = send(*clients[i], "ETFQSXXSZ_List", "<param FundID=\"1\"/>");
                EXPECT_EQ(list.result, 0) << list.error.toStdString();
                const Reply add = send(*clients[i], "ETFQSXXSZ_Add",
                                       addParams(QStringLiteral("R%1").arg(++added)));
                EXPECT_GE(add.result, 0) << add.error.toStdString();
            }
        }
    }
    EXPECT_EQ(m_service.scalar("SELECT count(*) FROM broker WHERE vc_qsdm LIKE 'R%'"),
              std::to_string(added));
}

// The whole server stopped (SIGSTOP) for longer than any limit: requests and sign-ins, more
// than the service serves at once, each end by their time limit with a text; none waits for
// the server, and none is written when it comes back. Then the service serves again.
TEST_F(ServiceDatabaseFaultTest, PostgresAStalledServerHoldsNoRequestPastItsTimeLimit)
{
    startService({"--time-limit", "1", "--max-connections", "4"});
    std::vector<std::unique_ptr<ServiceClient>> clients;
    for (int i = 0; i < 6; ++i)
        clients.push_back(signedIn());
    m_cluster->freeze();
    const Clock::time_point frozen = Clock::now();
    std::vector<std::future<Reply>> replies;
    for (size_t i = 0; i < clients.size(); ++i) {
        ServiceClient *client = clients[i].get();
        replies.push_back(std::async(std::launch::async, [client, i] {
            return i % 2 ? send(*client, "ETFQSXXSZ_List", "<param FundID=\"1\"/>")
                         : send(*client, "ETFQSXXSZ_Add",
                                addParams(QStringLiteral("STALL%1").arg(i)));
        }));
    }
    auto signIn = std::async(std::launch::async, [this] {
        ServiceEndpoint e;
        e.url = m_service.url();
        ServiceClient client(e);
        Reply r;
        const Clock::time_point start = Clock::now();
        r.result = client.signIn("clerk", kxtest::ClerkPassword, r.error);
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return r;
    });
    // Six requests on four workers, 1 s each: the last end within two limits and their
    // hand-over. The server stays stopped for far longer than that.
    for (auto &reply : replies) {
        const Reply r = reply.get();
        EXPECT_EQ(r.result, -5) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QStringLiteral("已取消"))) << r.error.toStdString();
        EXPECT_LT(r.seconds, 6.0);
    }
    const Reply s = signIn.get();
    EXPECT_EQ(s.result, -5) << s.error.toStdString();
    EXPECT_LT(s.seconds, 6.0);
    const double held = std::chrono::duration<double>(Clock::now() - frozen).count();
    if (held < 8)
        QThread::msleep(unsigned((8 - held) * 1000));
    m_cluster->thaw();
    waitForServer();
    auto again = signedIn();
    EXPECT_EQ(send(*again, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result, 0);
    EXPECT_GE(send(*again, "ETFQSXXSZ_Add", addParams("AFTER")).result, 0);
    EXPECT_EQ(m_service.scalar("SELECT count(*) FROM broker WHERE vc_qsdm LIKE 'STALL%'"), "0")
        << "no request cut off by its limit was committed later";
}

} // namespace
