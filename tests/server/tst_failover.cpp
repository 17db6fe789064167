// A replicated PostgreSQL pair, as a department runs it, under the request server on a
// multi-host URI with target_session_attrs=read-write: it works on whichever server takes
// writes, never on a standby, and after the primary's loss and the standby's promotion it
// writes on the new primary, on which every write acknowledged before the loss is.

#include "PostgresCluster.h"

#include "server/RequestResult.h"
#include "server/RequestServer.h"
#include "server/postgres/PostgresDatabase.h"

#include <QString>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using kxserver::RequestServer;
using kxserver::ServerOptions;
using kxtest::PostgresCluster;
using Clock = std::chrono::steady_clock;

QString addParams(const QString &code)
{
    return QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"%1\" qsmc=\"切换测试\" xwhy=\"X01\" "
                          "bfjzh=\"\" qshylx=\"\"/>")
        .arg(code);
}

int add(RequestServer &server, const QString &code)
{
    QByteArray answer;
    QString error;
    return server.execute(QStringLiteral("ETFQSXXSZ_Add"), addParams(code),
                          QStringLiteral("add-") + code, answer, error);
}

// The database as the given server of the pair has it.
QString value(const PostgresCluster &server, const QString &database, const QString &sql)
{
    QString error;
    const QString v = server.scalar(database, sql, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return v;
}

// A TCP port that takes connections and never says a word: a server whose machine went away
// while its address still leads somewhere (a hung host, a firewall that drops). It counts
// the connections made to it.
class SilentServer
{
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    const int client = ::accept(m_fd, nullptr, nullptr);
                    if (client >= 0) {
                        m_clients.push_back(client);
                        ++m_accepted;
                    }
                }
            }
        });
    }
    ~SilentServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int c : m_clients)
            ::close(c);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_clients; // the accepting thread's until it is joined
};

// A department's URI names every server of the pair; what messages show of it keeps the
// hosts and leaves out the passwords, wherever they stand.
TEST(PostgresFailover, AMultiHostUriIsShownWithoutItsPasswords)
{
    const struct
    {
        const char *uri;
        const char *shown;
    } cases[] = {
        {"postgresql://kx:Secret1@db1:5432,db2:5433/kx?target_session_attrs=read-write",
         "postgresql://kx@db1:5432,db2:5433/kx?target_session_attrs=read-write"},
        {"postgresql://kx@db1,db2/kx?password=Secret1&target_session_attrs=read-write",
         "postgresql://kx@db1,db2/kx?target_session_attrs=read-write"},
        {"postgresql://kx:p%40Secret1@[::1]:5432,[::2]:5433/kx",
         "postgresql://kx@[::1]:5432,[::2]:5433/kx"},
        {"postgresql://db1:5432,db2:5433/kx?target_session_attrs=read-write",
         "postgresql://db1:5432,db2:5433/kx?target_session_attrs=read-write"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kxserver::PostgresDatabase::redactedUri(QString::fromUtf8(c.uri)).toStdString(),
                  c.shown);
    // Neither server there: the failure names no password.
    RequestServer server(QStringLiteral("postgresql://kx:Secret1@127.0.0.1:1,127.0.0.1:2/kx"
                                        "?target_session_attrs=read-write&connect_timeout=2"),
                         QStringLiteral("admin"));
    EXPECT_FALSE(server.isOpen());
    EXPECT_FALSE(server.openError().isEmpty());
    EXPECT_FALSE(server.openError().contains(QStringLiteral("Secret1")))
        << server.openError().toStdString();
}

// The primary first or the standby first in the URI: before the loss the server is on the
// primary either way, after the promotion on the former standby.
TEST(PostgresFailover, TheServerWritesOnThePrimaryAndFollowsThePromotedStandby)
{
    for (const bool standbyFirst : {false, true}) {
        SCOPED_TRACE(standbyFirst ? "standby first" : "primary first");
        PostgresCluster primary;
        PostgresCluster standby;
        primary.setSynchronousStandby(QStringLiteral("kx_standby"));
        QString error;
        ASSERT_TRUE(primary.start(error)) << error.toStdString();
        const QString database = QStringLiteral("kx_failover");
        ASSERT_TRUE(primary.execute(QStringLiteral("CREATE DATABASE kx_failover"), error))
            << error.toStdString();
        ASSERT_TRUE(standby.startStandby(primary, QStringLiteral("kx_standby"), error))
            << error.toStdString();
        const QString uri = standbyFirst
                                ? PostgresCluster::multiHostUri({&standby, &primary}, database)
                                : PostgresCluster::multiHostUri({&primary, &standby}, database);

        RequestServer server(uri, QStringLiteral("admin"), ServerOptions::demo());
        ASSERT_TRUE(server.isOpen()) << server.openError().toStdString();
        // The standby alone, not yet promoted, is refused: it would take no write.
        RequestServer onStandby(PostgresCluster::multiHostUri({&standby}, database),
                                QStringLiteral("admin"));
        EXPECT_FALSE(onStandby.isOpen());
        EXPECT_FALSE(onStandby.openError().isEmpty());

        const int before = 20;
        for (int i = 0; i < before; ++i)
            ASSERT_GE(add(server, QStringLiteral("F%1").arg(i)), 0);

        primary.halt(PostgresCluster::Shutdown::Immediate);
        // No server takes writes: the write fails, and nothing waits past the connect
        // timeouts for a primary.
        EXPECT_EQ(add(server, QStringLiteral("AFTER")), kxserver::ErrorDatabase);
        EXPECT_FALSE(server.isOpen());

        ASSERT_TRUE(standby.promote(error)) << error.toStdString();
        const Clock::time_point promoted = Clock::now();
        int result = kxserver::ErrorDatabase;
        while (result < 0 && Clock::now() - promoted < std::chrono::seconds(10)) {
            result = add(server, QStringLiteral("AFTER"));
            if (result < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - promoted).count();
        ASSERT_GE(result, 0) << "no write on the promoted standby";
        EXPECT_LT(seconds, 5.0);
        std::printf("promotion to first write on the new primary: %.3f s\n", seconds);

        // Every acknowledged write is on the new primary, each once.
        EXPECT_EQ(value(standby, database,
                        "SELECT count(*) FROM broker WHERE vc_qsmc = '切换测试' AND "
                        "vc_qsdm LIKE 'F%'"),
                  QString::number(before));
        EXPECT_EQ(value(standby, database, "SELECT count(*) FROM broker WHERE vc_qsdm = 'AFTER'"),
                  QStringLiteral("1"));
    }
}

// A first host that takes the connection and never answers costs its connect timeout once:
// the next connection goes to the server that took the last one.
TEST(PostgresFailover, AHostThatNeverAnswersIsTriedOnlyUntilAnotherTakesASession)
{
    QString error;
    PostgresCluster *cluster = PostgresCluster::shared(error);
    ASSERT_NE(cluster, nullptr) << error.toStdString();
    const QString target = cluster->createDatabase(error);
    ASSERT_FALSE(target.isEmpty()) << error.toStdString();
    const QString database = target.section(QLatin1Char('/'), -1);
    SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    const QString uri = QStringLiteral("postgresql://kx@127.0.0.1:%1,127.0.0.1:%2/%3"
                                       "?target_session_attrs=read-write&connect_timeout=2")
                            .arg(silent.port())
                            .arg(cluster->port())
                            .arg(database);
    RequestServer first(uri, QStringLiteral("admin"), ServerOptions::demo());
    ASSERT_TRUE(first.isOpen()) << first.openError().toStdString();
    EXPECT_EQ(silent.accepted(), 1);
    for (int i = 0; i < 3; ++i) {
        RequestServer next(uri, QStringLiteral("admin"));
        EXPECT_TRUE(next.isOpen()) << next.openError().toStdString();
    }
    EXPECT_EQ(silent.accepted(), 1) << "later connections went to the server that answered";
}

// With no connect timeout of its own, a URI naming a standby beside the primary asks the next
// server soon enough to find a promoted standby within 5 s, where libpq's own 10 s would not.
TEST(PostgresFailover, ASilentFirstHostHoldsTheFirstConnectionLessThanFiveSeconds)
{
    QString error;
    PostgresCluster *cluster = PostgresCluster::shared(error);
    ASSERT_NE(cluster, nullptr) << error.toStdString();
    const QString target = cluster->createDatabase(error);
    ASSERT_FALSE(target.isEmpty()) << error.toStdString();
    SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    const QString uri =
        QStringLiteral(
            "postgresql://kx@127.0.0.1:%1,127.0.0.1:%2/%3?target_session_attrs=read-write")
            .arg(silent.port())
            .arg(cluster->port())
            .arg(target.section(QLatin1Char('/'), -1));
    const auto start = std::chrono::steady_clock::now();
    RequestServer server(uri, QStringLiteral("admin"), ServerOptions::demo());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(server.isOpen()) << server.openError().toStdString();
    EXPECT_EQ(silent.accepted(), 1);
    EXPECT_LT(took, std::chrono::seconds(5));
}

} // namespace
