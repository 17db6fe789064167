// Two kxserver instances on one database behind a real HAProxy, configured from the shipped
// deploy/haproxy.cfg: hosts that go through HAProxy keep working when one instance is killed
// (SIGKILL) under their requests. The requests it held at that moment are lost with it;
// HAProxy answers them 502, and the host's client sends each again (a write with its request
// id), to the other instance, where it succeeds once. Every other request never notices.
// Both stores.

#include "HeldConnection.h"
#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"
#include "tests/support/HaproxyProcess.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kxhost::ServiceClient;
using kxtest::HaproxyProcess;
using kxtest::ServiceHarness;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Clients = 8;
constexpr int OperationsPerClient = 24; // every other one a write

struct Failure
{
    int client;
    int operation;
    int result;
    QString error;
};

class InstancesBehindHaproxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_second = std::make_unique<ServiceHarness>(kxtest::SecondInstance{}, m_first);
        for (ServiceHarness *s : {&m_first, m_second.get()})
            ASSERT_TRUE(s->start({"--failed-signin-delay", "0"})) << s->startError().toStdString();
        QString error;
        ASSERT_TRUE(m_haproxy.start(
            {kxtest::portOf(m_first.url()), kxtest::portOf(m_second->url())}, error))
            << error.toStdString();
        ASSERT_TRUE(m_haproxy.waitForStates({{"kx1", "UP"}, {"kx2", "UP"}}, 20s))
            << m_haproxy.command("show stat").toStdString();
    }

    // Requests HAProxy has under way at an instance now.
    int inFlight(const QString &server) const
    {
        return m_haproxy.serverStat(server, QStringLiteral("scur")).toInt();
    }

    ServiceHarness m_first;
    std::unique_ptr<ServiceHarness> m_second;
    HaproxyProcess m_haproxy;
};

TEST_F(InstancesBehindHaproxyTest, AKilledInstanceCostsTheHostsNoRequest)
{
    // Writes are held on purpose while the instance dies, so that it certainly dies with
    // requests under way, whatever the machine's speed.
    kxtest::HeldConnection holder(m_first.databasePath());
    ASSERT_TRUE(holder.run(m_first.isPostgres() ? "BEGIN; LOCK TABLE broker IN SHARE MODE"
                                                : "BEGIN IMMEDIATE"))
        << holder.error();

    std::mutex mutex;
    std::vector<Failure> failures;
    std::atomic<int> signedIn{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c) {
        clients.emplace_back([&, c] {
            kxhost::ServiceEndpoint endpoint;
            endpoint.url = m_haproxy.url();
            ServiceClient client(endpoint);
            QString error;
            const int in = client.signIn("admin", kxtest::AdminPassword, error);
            if (in < 0) {
                std::lock_guard lock(mutex);
                failures.push_back({c, -1, in, error});
                return;
            }
            ++signedIn;
            for (int op = 0; op < OperationsPerClient; ++op) {
                QByteArray answer;
                const bool write = op % 2 == 1;
                const int result =
                    write ? client.transport()(
                                "ETFQSXXSZ_Add",
                                QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"H%1-%2\" "
                                               "qsmc=\"均衡测试\" xwhy=\"X01\" bfjzh=\"\" "
                                               "qshylx=\"\"/>")
                                    .arg(c)
                                    .arg(op),
                                answer, error)
                          : client.transport()("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer,
                                               error);
                if (result < 0) {
                    std::lock_guard lock(mutex);
                    failures.push_back({c, op, result, error});
                }
            }
        });
    }

    // Every client waits on its first write, some of them at the instance that is killed.
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end &&
           (inFlight("kx1") < 1 || inFlight("kx1") + inFlight("kx2") < Clients))
        QThread::msleep(10);
    const int lostWithIt = inFlight("kx1");
    EXPECT_GE(lostWithIt, 1) << m_haproxy.command("show stat").toStdString();
    ASSERT_EQ(::kill(pid_t(m_first.pid()), SIGKILL), 0);
    // HAProxy has answered what the instance held (its connections closed under them), and
    // the clients' new tries wait at the other instance, before the writes go on.
    const auto gone = Clock::now() + 10s;
    while (Clock::now() < gone && inFlight("kx1") > 0)
        QThread::msleep(10);
    QThread::msleep(300);
    holder.release();

    for (std::thread &t : clients)
        t.join();
    for (const Failure &f : failures)
        ADD_FAILURE() << "client " << f.client << " operation " << f.operation << ": " << f.result
                      << " " << f.error.toStdString();
    EXPECT_EQ(signedIn.load(), Clients);
    // Each write applied once: no code is missing and none is stored twice.
    const int writes = Clients * (OperationsPerClient / 2);
    EXPECT_EQ(m_second->scalar("SELECT count(*) FROM broker WHERE vc_qsdm LIKE 'H%'"),
              std::to_string(writes));
    EXPECT_EQ(
        m_second->scalar("SELECT count(DISTINCT vc_qsdm) FROM broker WHERE vc_qsdm LIKE 'H%'"),
        std::to_string(writes));
    // HAProxy saw the lost requests (answered 502) and took the dead instance out.
    EXPECT_TRUE(m_haproxy.log().contains(" 502 ")) << m_haproxy.log().toStdString();
    EXPECT_TRUE(m_haproxy.waitForStates({{"kx1", "DOWN"}, {"kx2", "UP"}}, 20s))
        << m_haproxy.command("show stat").toStdString();
    EXPECT_TRUE(m_second->isRunning());
}

// The shipped frontend as it stands: TLS from the hosts ends at HAProxy (a certificate of the
// test's own, which the host verifies), and the client's address the instance records is
// the one HAProxy saw, whatever X-Forwarded-For the client wrote itself.
TEST(HaproxyFrontendTest, EndsTheHostsTlsAndForwardsOnlyTheAddressItSaw)
{
    ServiceHarness instance;
    ASSERT_TRUE(instance.start({"--failed-signin-delay", "0", "--trusted-proxy", "127.0.0.1"}))
        << instance.startError().toStdString();
    const QString key = instance.filePath("kx.key");
    const QString cert = instance.filePath("kx.crt");
    const kxtest::ProcessRun made = kxtest::runProgram(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1", "-days", "1"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile keyFile(key), certFile(cert);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    const QString pem = instance.writeFile("kx.pem", certFile.readAll() + keyFile.readAll());

    HaproxyProcess haproxy;
    QString error;
    HaproxyProcess::Options options;
    options.frontendPem = pem;
    ASSERT_TRUE(haproxy.start({kxtest::portOf(instance.url())}, error, options))
        << error.toStdString();
    ASSERT_TRUE(haproxy.url().startsWith("https://"));
    ASSERT_TRUE(haproxy.waitForStates({{"kx1", "UP"}}, 20s))
        << haproxy.command("show stat").toStdString();

    kxhost::ServiceEndpoint endpoint;
    endpoint.url = haproxy.url();
    endpoint.caFile = cert;
    ServiceClient client(endpoint);
    // A sign-in that fails, with an address the client claims for itself.
    EXPECT_LT(client.signIn("clerk", "not-the-password", error), 0);
    ASSERT_GE(client.signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    QByteArray answer;
    EXPECT_GE(client.transport()("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error), 0)
        << error.toStdString();
    EXPECT_TRUE(answer.contains("vc_qsdm"));

    // A client's own X-Forwarded-For is dropped by HAProxy before it adds what it saw.
    const kxtest::ProcessRun forged = kxtest::runProgram(
        "curl",
        {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", cert, "-X", "POST", "-H",
         "Content-Type: application/xml", "-H", "X-Forwarded-For: 198.51.100.9", "--data",
         "<SignIn user=\"viewer\" password=\"wrong-one\"/>", haproxy.url() + "/kx/v1/session"});
    EXPECT_EQ(forged.out, "401") << forged.err.toStdString();
    EXPECT_EQ(instance.scalar("SELECT count(*) FROM security_log WHERE client <> '127.0.0.1' "
                              "AND action LIKE 'signin%'"),
              "0");
    EXPECT_EQ(instance.scalar("SELECT count(*) FROM security_log WHERE action LIKE 'signin%'"),
              "3");
}

// The other shipped set-up as it stands: HAProxy passes the hosts' TLS through unread to the
// instance, which holds the certificate, and names each client with a PROXY protocol header.
// The instance records each client's own address, so the failures of one address lock out
// that address only, never every client behind HAProxy.
TEST(HaproxyTlsAtInstanceTest, TheInstanceSeesEachClientsOwnAddress)
{
    ServiceHarness instance;
    const QString key = instance.filePath("kx.key");
    const QString cert = instance.filePath("kx.crt");
    const kxtest::ProcessRun made = kxtest::runProgram(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days", "1"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    ASSERT_TRUE(instance.start({"--failed-signin-delay", "0", "--cert", cert, "--key", key,
                                "--trusted-proxy", "127.0.0.1", "--proxy-protocol"}))
        << instance.startError().toStdString();

    HaproxyProcess haproxy;
    QString error;
    HaproxyProcess::Options options;
    options.shipped = "haproxy-tls-at-instances.cfg";
    options.instanceCa = cert;
    ASSERT_TRUE(haproxy.start({kxtest::portOf(instance.url())}, error, options))
        << error.toStdString();
    ASSERT_TRUE(haproxy.url().startsWith("https://"));
    // The checks speak TLS with the header too: refused without it, the instance stays down.
    ASSERT_TRUE(haproxy.waitForStates({{"kx1", "UP"}}, 20s))
        << haproxy.command("show stat").toStdString() << haproxy.log().toStdString();

    // A sign-in from one loopback address or another (Linux routes all of 127/8 to lo), the
    // TLS verified against the instance's own certificate through HAProxy.
    const auto signIn = [&](const char *from, const QString &user, const QString &password) {
        const kxtest::ProcessRun run = kxtest::runProgram(
            "curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--interface", from, "--cacert",
                     cert, "-X", "POST", "-H", "Content-Type: application/xml", "--data",
                     QStringLiteral("<SignIn user=\"%1\" password=\"%2\"/>").arg(user, password),
                     haproxy.url() + "/kx/v1/session"});
        return run.out.trimmed();
    };
    // Enough failures from one address, each under another user's name, to reach the limit
    // per address and not the one per user.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(signIn("127.0.0.2", QStringLiteral("nobody%1").arg(i), "wrong-one"), "401") << i;
    EXPECT_EQ(signIn("127.0.0.2", "clerk", kxtest::ClerkPassword), "429")
        << "the address that failed is refused, even with the right password";
    EXPECT_EQ(signIn("127.0.0.3", "clerk", kxtest::ClerkPassword), "200")
        << "another address behind the same HAProxy is not locked out";

    EXPECT_EQ(instance.scalar("SELECT count(*) FROM security_log WHERE client = '127.0.0.2' "
                              "AND action = 'signin-failed'"),
              "20");
    EXPECT_EQ(instance.scalar("SELECT count(*) FROM security_log WHERE client = '127.0.0.3' "
                              "AND action LIKE 'signin%'"),
              "1");
    EXPECT_EQ(instance.stop(), 0);
    const QByteArray log = instance.accessLog();
    EXPECT_TRUE(log.contains(" 127.0.0.2 user=- request=signin status=401")) << log.toStdString();
    EXPECT_TRUE(log.contains(" 127.0.0.3 ")) << log.toStdString();
    // HAProxy's own address appears only for its health checks, which ask no sign-in.
    EXPECT_FALSE(log.contains(" 127.0.0.1 user=- request=signin")) << log.toStdString();
}

} // namespace
