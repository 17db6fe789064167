// Writes that are safe to send again: the answer of a committed write is lost on its way
// back, and the host's client sends it again with the same request id; the service answers
// the first result and writes nothing more. Both stores, through a real kxserver.

#include "HeldConnection.h"
#include "HttpCalls.h"
#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"
#include "server/service/ServiceProtocol.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kxtest::portOf;
using kxtest::ServiceHarness;
using kxtest::signedInClient;
namespace protocol = kxservice::protocol;

// A TCP proxy that, while armed, forwards what a client sends until it sends `trigger` on a
// connection that sent `marker` before (or in the same bytes), lets the server answer that,
// and then closes both connections without passing the answer on: the answer is lost after
// the server acted on it, as on a network that fails at the wrong moment. In front of
// kxserver it loses the answer of a committed write; in front of PostgreSQL, the reply to
// a COMMIT that was carried out.
class AnswerDroppingProxy
{
public:
    explicit AnswerDroppingProxy(int upstreamPort)
        : m_upstream(upstreamPort)
        , m_listen(kxtest::listenOnLoopback(16, m_port))
    {
        m_accepting = std::thread([this] { acceptLoop(); });
    }
    ~AnswerDroppingProxy()
    {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_accepting.join();
        // Joined without the lock: a relay that is still passing its last bytes takes it.
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(m_mutex);
            connections.swap(m_connections);
        }
        for (std::thread &t : connections)
            t.join();
    }

    int port() const { return m_port; }
    // The next `count` answers to requests on `path` are dropped.
    void drop(const std::string &path, int count) { dropAfter(path, path, count); }
    void dropAfter(const std::string &marker, const std::string &trigger, int count)
    {
        std::lock_guard lock(m_mutex);
        m_marker = marker;
        m_trigger = trigger;
        m_drops = count;
    }
    int dropped() const { return m_dropped; }

private:
    void acceptLoop()
    {
        for (;;) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, client] { relay(client); });
        }
    }

    bool takeDrop(const std::string &bytes, bool &markerSeen)
    {
        std::lock_guard lock(m_mutex);
        if (m_drops <= 0)
            return false;
        markerSeen = markerSeen || bytes.find(m_marker) != std::string::npos;
        if (!markerSeen || bytes.find(m_trigger) == std::string::npos)
            return false;
        markerSeen = false;
        --m_drops;
        return true;
    }

    void relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(m_upstream));
        if (::connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        bool dropNextAnswer = false;
        bool markerSeen = false;
        std::vector<char> buffer(64 * 1024);
        while (!m_stopping) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 200) < 0)
                break;
            if (fds[0].revents) {
                const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                if (takeDrop(std::string(buffer.data(), std::size_t(n)), markerSeen))
                    dropNextAnswer = true;
                if (::send(server, buffer.data(), std::size_t(n), MSG_NOSIGNAL) != n)
                    break;
            }
            if (fds[1].revents) {
                const ssize_t n = ::recv(server, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                if (dropNextAnswer) {
                    ++m_dropped;
                    break; // the service has answered: the write is in; the host never hears
                }
                if (::send(client, buffer.data(), std::size_t(n), MSG_NOSIGNAL) != n)
                    break;
            }
        }
        ::close(client);
        ::close(server);
    }

    int m_upstream;
    int m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_dropped = 0;
    std::mutex m_mutex;
    std::string m_marker;
    std::string m_trigger;
    int m_drops = 0;
    std::thread m_accepting;
    std::vector<std::thread> m_connections;
};

class RequestIdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_service.start({"--failed-signin-delay", "0"}))
            << m_service.startError().toStdString();
    }
    void TearDown() override
    {
        if (m_service.isRunning())
            m_service.stop();
    }
    std::string scalar(const std::string &sql) const { return m_service.scalar(sql); }
    int count(const std::string &where) const
    {
        return std::stoi(scalar("SELECT count(*) FROM broker WHERE " + where));
    }
    QString token(const QString &user, const QString &password)
    {
        return QString::fromStdString(kxtest::httpSignIn(m_service.url(), user, password).token);
    }
    using Answer = kxtest::HttpAnswer;
    // One request as any client may send it: with the id it chooses.
    Answer post(const QString &tokenText, const char *name, const QString &params,
                const std::string &requestId)
    {
        return kxtest::httpPost(m_service.url(), tokenText.toStdString(), name,
                                params.toStdString(), requestId);
    }

    ServiceHarness m_service;
};

// Every kind of write, its answer lost after it committed: the host's client sends
// it again by itself, the user gets the write's own result, and it is applied once.
TEST_F(RequestIdTest, AWriteWhoseAnswerIsLostIsSentAgainAndAppliedOnce)
{
    AnswerDroppingProxy proxy(portOf(m_service.url()));
    ASSERT_GT(proxy.port(), 0);
    const auto client =
        signedInClient(kxtest::loopbackUrl(proxy.port()), "admin", kxtest::AdminPassword);
    ASSERT_TRUE(client);
    bool inDoubt = false;
    client->onWriteInDoubt = [&inDoubt] { inDoubt = true; };

    const std::string first = scalar("SELECT min(L_ID) FROM broker WHERE l_ztbh = 2");
    const std::string last = scalar("SELECT max(L_ID) FROM broker WHERE l_ztbh = 2");
    struct Case
    {
        const char *request;
        QString params;
        int result;
        std::function<void()> check; // what the store holds afterwards
    };
    const Case cases[] = {
        {"ETFQSXXSZ_Add",
         "<Param id=\"\" FundID=\"1\" qsdm=\"R001\" qsmc=\"重发券商\" xwhy=\"X\" bfjzh=\"\" "
         "qshylx=\"\"/>",
         1, [&] { EXPECT_EQ(count("vc_qsdm = 'R001'"), 1); }},
        {"ETFQSXXSZ_Edit",
         QStringLiteral("<Param id=\"%1\" FundID=\"2\" qsdm=\"R002\" qsmc=\"改过\" xwhy=\"X\" "
                        "bfjzh=\"\" qshylx=\"\" version=\"1\"/>")
             .arg(QString::fromStdString(first)),
         1,
         [&] {
             // Applied twice, the version would be 3, or the second run refused as stale.
             EXPECT_EQ(scalar("SELECT row_version FROM broker WHERE L_ID = " + first), "2");
         }},
        {"ETFQSXXSZ_COPY",
         QStringLiteral("<param FromFundID=\"2\" ToFundID=\"4\" l_id=\"'%1'\"/>")
             .arg(QString::fromStdString(first)),
         1, [&] { EXPECT_EQ(count("l_ztbh = 4 AND vc_qsdm = 'R002'"), 1); }},
        // Run twice, the second would find both codes taken and answer 0 added.
        {"ETFQSXXSZ_Import",
         "<Param FundID=\"4\" existing=\"skip\"><row qsdm=\"R010\" qsmc=\"导入一\" xwhy=\"X\" "
         "bfjzh=\"\" qshylx=\"\"/><row qsdm=\"R011\" qsmc=\"导入二\" xwhy=\"X\" bfjzh=\"\" "
         "qshylx=\"\"/></Param>",
         2, [&] { EXPECT_EQ(count("l_ztbh = 4 AND vc_qsdm IN ('R010', 'R011')"), 2); }},
        {"ETFQSXXSZ_Del", QStringLiteral("<Param id=\"'%1'\"/>").arg(QString::fromStdString(last)),
         1, [&] { EXPECT_EQ(count("L_ID = " + last), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        inDoubt = false;
        const int droppedBefore = proxy.dropped();
        // Twice: a connection that dies unanswered may be retried once by libcurl itself;
        // the second loss is the client's own to recover from.
        proxy.drop(std::string(protocol::RequestPrefix) + c.request, 2);
        QByteArray answer;
        QString error;
        const int result = client->execute(c.request, c.params, answer, error);
        EXPECT_EQ(proxy.dropped(), droppedBefore + 2) << "the answer was not lost";
        EXPECT_EQ(result, c.result) << error.toStdString();
        EXPECT_FALSE(inDoubt);
        c.check();
    }
}

// The reply to a COMMIT that PostgreSQL carried out is lost on its way to kxserver: the
// service cannot know, answers so (Kx-Retry), and the host's client sends the write again
// with its id; the record of the first run answers it. The user hears the write's result.
TEST_F(RequestIdTest, PostgresACommitWhoseReplyIsLostIsAnsweredWithWhatHappened)
{
    m_service.stop();
    const QUrl database(m_service.databasePath());
    AnswerDroppingProxy proxy(database.port());
    ASSERT_GT(proxy.port(), 0);
    QUrl throughProxy(database);
    throughProxy.setPort(proxy.port());
    // The same service, its database reached through the proxy.
    ASSERT_TRUE(m_service.start({"--db", throughProxy.toString(), "--failed-signin-delay", "0"}))
        << m_service.startError().toStdString();
    const auto client = signedInClient(m_service.url(), "admin", kxtest::AdminPassword);
    ASSERT_TRUE(client);
    bool inDoubt = false;
    client->onWriteInDoubt = [&inDoubt] { inDoubt = true; };
    // The broker's code goes to PostgreSQL with the INSERT; the COMMIT after it is the one.
    proxy.dropAfter("AMBIG01", "COMMIT", 1);
    QByteArray answer;
    QString error;
    const int result = client->execute(
        "ETFQSXXSZ_Add",
        "<Param id=\"\" FundID=\"1\" qsdm=\"AMBIG01\" qsmc=\"提交时断线\" xwhy=\"X\" bfjzh=\"\" "
        "qshylx=\"\"/>",
        answer, error);
    EXPECT_EQ(proxy.dropped(), 1) << "no COMMIT reply was lost";
    EXPECT_EQ(result, 1) << error.toStdString();
    EXPECT_TRUE(answer.contains("L_ID=")) << "the first run's answer, with the new id";
    EXPECT_FALSE(inDoubt);
    EXPECT_EQ(count("vc_qsdm = 'AMBIG01'"), 1);
}

TEST_F(RequestIdTest, TheSameIdAgainAnswersTheFirstResultPerUserAndForABoundedTime)
{
    const QString admin = token("admin", kxtest::AdminPassword);
    const QString clerk = token("clerk", kxtest::ClerkPassword);
    ASSERT_FALSE(admin.isEmpty());
    ASSERT_FALSE(clerk.isEmpty());
    const auto add = [](const char *code) {
        return QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"%1\" qsmc=\"x\" xwhy=\"X\" "
                              "bfjzh=\"\" qshylx=\"\"/>")
            .arg(code);
    };
    const Answer once = post(admin, "ETFQSXXSZ_Add", add("I001"), "host-a-1");
    ASSERT_EQ(once.result, 1) << once.error.toStdString();
    const Answer again = post(admin, "ETFQSXXSZ_Add", add("I001"), "host-a-1");
    EXPECT_EQ(again.result, 1) << again.error.toStdString();
    EXPECT_EQ(again.body, once.body) << "the first run's answer, with the new record's id";
    EXPECT_EQ(count("vc_qsdm = 'I001'"), 1);

    // The same id with other parameters is no retry: refused, nothing written.
    const Answer other = post(admin, "ETFQSXXSZ_Add", add("I002"), "host-a-1");
    EXPECT_EQ(other.result, -1);
    EXPECT_TRUE(other.error.contains("请求编号")) << other.error.toStdString();
    EXPECT_EQ(count("vc_qsdm = 'I002'"), 0);

    // Ids are each user's own: another user's write with the same id is his, and runs.
    const Answer clerkOwn = post(clerk, "ETFQSXXSZ_Add", add("I003"), "host-a-1");
    EXPECT_EQ(clerkOwn.result, 1) << clerkOwn.error.toStdString();
    EXPECT_EQ(count("vc_qsdm = 'I003'"), 1);

    // A malformed id is refused before anything runs.
    const Answer bad = post(admin, "ETFQSXXSZ_Add", add("I004"), std::string(65, 'x'));
    EXPECT_EQ(bad.result, -1);
    EXPECT_EQ(count("vc_qsdm = 'I004'"), 0);

    // Past its time the record is forgotten: the id names a new write, and the user's old
    // records are removed by his next write (the others' by theirs, or the next start).
    ASSERT_TRUE(m_service.exec("UPDATE request_log SET made_at = made_at - 2 * 86400"));
    const Answer later = post(admin, "ETFQSXXSZ_Add", add("I005"), "host-a-1");
    EXPECT_EQ(later.result, 1) << later.error.toStdString();
    EXPECT_EQ(count("vc_qsdm = 'I005'"), 1);
    const std::string expired = "SELECT count(*) FROM request_log WHERE made_at < " +
                                scalar("SELECT max(made_at) FROM request_log") + " - 86400";
    const std::string ofAdmin = " AND user_id = (SELECT id FROM app_user WHERE login = 'admin')";
    EXPECT_EQ(scalar(expired + ofAdmin), "0");
    EXPECT_EQ(scalar(expired), "1") << "the clerk's, until he writes";
}

// The same write sent twice at once (a retry while the first is still running): both wait
// on a lock the test holds; released, one commits and the other answers its result.
TEST_F(RequestIdTest, TheSameWriteSentTwiceAtOnceIsAppliedOnce)
{
    const QString admin = token("admin", kxtest::AdminPassword);
    ASSERT_FALSE(admin.isEmpty());
    const std::string id = scalar("SELECT min(L_ID) FROM broker WHERE l_ztbh = 2");
    const QString edit =
        QStringLiteral("<Param id=\"%1\" FundID=\"2\" qsdm=\"W001\" qsmc=\"一次\" xwhy=\"X\" "
                       "bfjzh=\"\" qshylx=\"\" version=\"1\"/>")
            .arg(QString::fromStdString(id));
    // Held as another program's transaction holds it: on SQLite the write lock, on
    // PostgreSQL the row the edit changes.
    kxtest::HeldConnection lock(m_service.databasePath());
    ASSERT_TRUE(lock.run(std::string(m_service.isPostgres() ? "BEGIN; " : "BEGIN IMMEDIATE; ") +
                         "UPDATE broker SET vc_bfjzh = vc_bfjzh WHERE L_ID = " + id))
        << lock.error();
    Answer answers[2];
    std::thread senders[2];
    for (int i = 0; i < 2; ++i)
        senders[i] =
            std::thread([&, i] { answers[i] = post(admin, "ETFQSXXSZ_Edit", edit, "twice"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    lock.release();
    for (std::thread &t : senders)
        t.join();
    for (const Answer &a : answers)
        EXPECT_EQ(a.result, 1) << a.error.toStdString();
    EXPECT_EQ(scalar("SELECT row_version FROM broker WHERE L_ID = " + id), "2");
}

} // namespace
