// The host's client behind a balancer, during a failover: answers that say nothing ran yet
// (HAProxy's 503 with no instance, the service's "Kx-Retry: later" with no primary) and
// answers that say the request may have run (HAProxy's 502 and 504, the instance gone under
// it) are sent again, a write with the same id; other failures are not. A scripted front
// stands in for the balancer, so that each answer comes exactly when the case says.

#include "host/ServiceClient.h"
#include "server/service/ServiceProtocol.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace {

using kxhost::ServiceClient;
using kxhost::ServiceEndpoint;
namespace protocol = kxservice::protocol;

enum class Answer { Status502, Status503, Status504, Status500, RetryLater, DatabaseError };

// Answers the first `failures` requests as the case says, then as the service does.
class ScriptedFront
{
public:
    ScriptedFront()
    {
        m_server.Post(protocol::SessionPath, [](const httplib::Request &, httplib::Response &res) {
            res.set_header(protocol::ResultHeader, "0");
            res.set_content("<Session token=\"t\"/>", protocol::XmlContentType);
        });
        m_server.Post(R"(/kx/v1/request/.*)", [this](const httplib::Request &req,
                                                     httplib::Response &res) { serve(req, res); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ScriptedFront()
    {
        m_server.stop();
        m_thread.join();
    }
    void script(Answer answer, int failures)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
        m_failures = failures;
        m_requests = 0;
        m_ids.clear();
    }
    int requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::set<std::string> ids()
    {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    void serve(const httplib::Request &req, httplib::Response &res)
    {
        std::lock_guard lock(m_mutex);
        ++m_requests;
        m_ids.insert(req.get_header_value(protocol::RequestIdHeader));
        if (m_failures-- <= 0) {
            res.set_header(protocol::ResultHeader, "1");
            return;
        }
        switch (m_answer) {
        case Answer::Status502:
        case Answer::Status503:
        case Answer::Status504:
        case Answer::Status500:
            // A balancer's page, without the service's headers.
            res.status = m_answer == Answer::Status502   ? 502
                         : m_answer == Answer::Status503 ? 503
                         : m_answer == Answer::Status504 ? 504
                                                         : 500;
            res.set_content("<html><body>Service Unavailable</body></html>", "text/html");
            return;
        case Answer::RetryLater:
        case Answer::DatabaseError:
            res.set_header(protocol::ResultHeader, "-5");
            res.set_header(protocol::ErrorHeader, "database");
            if (m_answer == Answer::RetryLater)
                res.set_header(protocol::RetryHeader, protocol::RetryLater);
            return;
        }
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    Answer m_answer = Answer::Status503;
    int m_failures = 0;
    int m_requests = 0;
    std::set<std::string> m_ids;
};

TEST(BalancerRetryTest, WhatMayStillSucceedIsSentAgainAndNothingElse)
{
    const struct Case
    {
        const char *name;
        Answer answer;
        const char *request;
        int tries;  // requests the front saw
        int result; // what the caller gets
    } cases[] = {
        {"instance died under a write", Answer::Status502, "ETFQSXXSZ_Add", 3, 1},
        {"instance timed out under a write", Answer::Status504, "ETFQSXXSZ_Add", 3, 1},
        {"no instance for a write", Answer::Status503, "ETFQSXXSZ_Add", 3, 1},
        {"no primary for a write", Answer::RetryLater, "ETFQSXXSZ_Add", 3, 1},
        {"no primary for a read", Answer::RetryLater, "ETFQSXXSZ_List", 3, 1},
        {"no instance for a read", Answer::Status503, "ETFQSXXSZ_List", 3, 1},
        {"a balancer's own failure", Answer::Status500, "ETFQSXXSZ_Add", 1, protocol::ErrorService},
        {"a database failure of the write itself", Answer::DatabaseError, "ETFQSXXSZ_Add", 1, -5},
    };
    ScriptedFront front;
    ServiceEndpoint e;
    e.url = front.url();
    ServiceClient client(e);
    QString error;
    ASSERT_GE(client.signIn(QStringLiteral("clerk"), QStringLiteral("x"), error), 0)
        << error.toStdString();
    bool inDoubt = false;
    client.onWriteInDoubt = [&inDoubt] { inDoubt = true; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        front.script(c.answer, 2);
        inDoubt = false;
        QByteArray answer;
        const int result = client.execute(QString::fromLatin1(c.request),
                                          QStringLiteral("<p FundID=\"1\"/>"), answer, error);
        EXPECT_EQ(result, c.result) << error.toStdString();
        EXPECT_EQ(front.requests(), c.tries);
        EXPECT_EQ(front.ids().size(), 1u) << "every try of a write carries its one id";
        EXPECT_FALSE(inDoubt);
    }
}

// A failover that does not end within the client's retry time: the request ends with the
// last answer's text. A write that nothing ran is not in doubt; one that an instance may
// have run is.
TEST(BalancerRetryTest, TheRetriesEndWithTheClientsRetryTime)
{
    const struct Case
    {
        const char *name;
        Answer answer;
        bool inDoubt;
        const char *text;
    } cases[] = {
        {"no instance", Answer::Status503, false, "HTTP 503"},
        {"no primary", Answer::RetryLater, false, "database"},
        {"instances dying", Answer::Status502, true, "不能确定是否已保存"},
    };
    ScriptedFront front;
    ServiceEndpoint e;
    e.url = front.url();
    e.retrySeconds = 1;
    ServiceClient client(e);
    QString error;
    ASSERT_GE(client.signIn(QStringLiteral("clerk"), QStringLiteral("x"), error), 0);
    bool inDoubt = false;
    client.onWriteInDoubt = [&inDoubt] { inDoubt = true; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        front.script(c.answer, 1000);
        inDoubt = false;
        QByteArray answer;
        const auto start = std::chrono::steady_clock::now();
        const int result = client.execute(QStringLiteral("ETFQSXXSZ_Add"),
                                          QStringLiteral("<p FundID=\"1\"/>"), answer, error);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(result, 0);
        EXPECT_GE(front.requests(), 2) << "sent again within the retry time";
        EXPECT_LT(seconds, 5.0);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.text))) << error.toStdString();
        EXPECT_EQ(inDoubt, c.inDoubt);
    }
}

} // namespace
