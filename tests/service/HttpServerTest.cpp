// kxserver's HTTP layer against clients that misbehave: slow ones, bodies past the limit,
// malformed framing, pipelined requests, browser pages, weak TLS, a stop in the middle of an
// answer. Driven over raw sockets, since no proper client library sends such requests.

#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"
#include "server/service/ServiceProtocol.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <libpq-fe.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kxtest::httpRequest;
using kxtest::RawAnswer;
using kxtest::RawHttpClient;
using kxtest::ServiceHarness;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace protocol = kxservice::protocol;

const std::string XmlType = "Content-Type: application/xml; charset=utf-8\r\n";

std::string signInBody(const QString &user, const QString &password)
{
    return QStringLiteral("<SignIn user=\"%1\" password=\"%2\"/>")
        .arg(user, password)
        .toUtf8()
        .toStdString();
}

std::string addBody(const std::string &code, std::size_t padding = 0)
{
    // Blanks between attributes are XML's own: a body of any size that is still an Add.
    return "<Param id=\"\" FundID=\"1\" qsdm=\"" + code +
           "\" qsmc=\"测试券商\" xwhy=\"X01\" bfjzh=\"\" qshylx=\"\"" + std::string(padding, ' ') +
           "/>";
}

// The body in chunks of at most `size` bytes, as Transfer-Encoding: chunked frames it.
std::string chunked(const std::string &body, std::size_t size)
{
    std::string out;
    char line[32];
    for (std::size_t at = 0; at < body.size(); at += size) {
        const std::string piece = body.substr(at, size);
        std::snprintf(line, sizeof line, "%zx\r\n", piece.size());
        out += line + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

long statusKilobytes(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB").arg(field),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

class HttpServerTest : public ::testing::Test
{
protected:
    void startService(const QStringList &options = {})
    {
        ASSERT_TRUE(m_service.start(QStringList{"--failed-signin-delay", "0"} + options))
            << m_service.startError().toStdString();
        m_port = kxtest::portOf(m_service.url());
    }

    // A session's token, signed in over a raw connection.
    std::string token(const QString &user, const QString &password)
    {
        RawHttpClient c(m_port);
        c.send(httpRequest("POST", protocol::SessionPath, signInBody(user, password), XmlType));
        const std::optional<RawAnswer> a = c.answer(20s);
        EXPECT_TRUE(a && a->status == 200) << (a ? a->body : "no answer");
        const auto at = a ? a->body.find("token=\"") : std::string::npos;
        return at == std::string::npos ? std::string() : a->body.substr(at + 7, 64);
    }

    static std::string bearer(const std::string &token)
    {
        return "Authorization: Bearer " + token + "\r\n";
    }

    std::string requestPath(const char *name) const
    {
        return std::string(protocol::RequestPrefix) + name;
    }

    int brokersCoded(const std::string &code) const
    {
        return std::stoi(
            m_service.scalar("SELECT count(*) FROM broker WHERE vc_qsdm = '" + code + "'"));
    }

    void TearDown() override
    {
        if (m_service.isRunning())
            m_service.stop();
        const QByteArray err = m_service.standardError();
        EXPECT_FALSE(err.contains("WARNING:")) << err.toStdString();
    }

    ServiceHarness m_service;
    int m_port = 0;
};

// Slow clients used to hold the workers while they sent their headers: twice as many of them
// as the service has workers, each sending a header line now and then, must not keep a host
// from signing in and working.
TEST_F(HttpServerTest, SlowClientsHoldNoWorkerFromOthers)
{
    startService({"--max-connections", "4", "--timeout", "60"});
    std::vector<std::unique_ptr<RawHttpClient>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawHttpClient>(m_port));
        ASSERT_TRUE(slow.back()->send("POST /kx/v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    std::atomic<bool> done = false;
    std::thread dripping([&] {
        for (int line = 0; !done; ++line) {
            for (auto &c : slow)
                c->send("X-Line-" + std::to_string(line) + ": still coming\r\n");
            std::this_thread::sleep_for(500ms);
        }
    });
    std::this_thread::sleep_for(1s);

    const Clock::time_point began = Clock::now();
    kxhost::ServiceEndpoint endpoint;
    endpoint.url = m_service.url();
    kxhost::ServiceClient host(endpoint);
    QString error;
    const int signIn = host.signIn("clerk", kxtest::ClerkPassword, error);
    QByteArray answer;
    const int list =
        signIn < 0 ? signIn
                   : host.transport()("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error);
    const auto took = Clock::now() - began;
    done = true;
    dripping.join();
    EXPECT_GE(signIn, 0) << error.toStdString();
    EXPECT_EQ(list, 0) << error.toStdString();
    // The hashing alone takes a tenth of a second; a wait for the slow clients, a minute.
    EXPECT_LT(took, 8s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms";
}

// Each read came in time, so a request sent a byte at a time never ended. Now the whole
// request, headers and body, must arrive within --timeout of its first byte.
TEST_F(HttpServerTest, AWholeRequestMustArriveWithinTheTimeout)
{
    startService({"--timeout", "2"});
    const std::string session = token("clerk", kxtest::ClerkPassword);
    const std::string body = addBody("SLOW1");
    struct Case
    {
        const char *what;
        std::string sentAtOnce;
        std::string dripped;
    };
    const std::string head = "POST " + requestPath("ETFQSXXSZ_Add") +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + XmlType + bearer(session);
    const Case cases[] = {
        {"headers a few bytes at a time", "",
         head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"the body a few bytes at a time",
         head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n", body},
        {"a chunked body a chunk at a time", head + "Transfer-Encoding: chunked\r\n\r\n",
         chunked(body, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpClient client(m_port);
        const Clock::time_point began = Clock::now();
        ASSERT_TRUE(client.send(c.sentAtOnce));
        std::size_t at = 0;
        // Four bytes every 100 ms: the request would be whole after some seconds more.
        while (at < c.dripped.size() && Clock::now() - began < 8s) {
            if (!client.send(c.dripped.substr(at, 4)))
                break;
            at += 4;
            if (client.closedWithin(100ms))
                break;
        }
        const auto took = Clock::now() - began;
        EXPECT_LT(at, c.dripped.size()) << "the request was cut off before it was whole";
        EXPECT_TRUE(client.closedWithin(1s));
        EXPECT_GE(took, 1500ms);
        EXPECT_LT(took, 6s);
    }
    EXPECT_EQ(brokersCoded("SLOW1"), 0);
    ASSERT_EQ(m_service.stop(), 0);
    const QByteArray log = m_service.accessLog();
    EXPECT_GE(log.count(" 127.0.0.1 user=- request=- status=408 "), 3) << log.data();
}

// A chunked body obeys --max-body as a declared one does, and nothing of a refused one is
// written; within the limit a chunked body is served.
TEST_F(HttpServerTest, ChunkedBodiesObeyTheBodyLimit)
{
    startService({"--max-body", "4096"});
    const std::string session = token("clerk", kxtest::ClerkPassword);
    struct Case
    {
        const char *what;
        std::string code;
        std::size_t padding;
        bool chunkedBody;
        int status;
    };
    const Case cases[] = {
        {"chunked within the limit", "CH1", 2000, true, 200},
        {"chunked past the limit", "CH2", 8000, true, 413},
        {"far past the limit in one chunk", "CH3", 3 << 20, true, 413},
        {"declared past the limit", "CH4", 8000, false, 413},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = addBody(c.code, c.padding);
        const std::string framing = c.chunkedBody ? "Transfer-Encoding: chunked\r\n" : "";
        RawHttpClient client(m_port);
        client.send(httpRequest("POST", requestPath("ETFQSXXSZ_Add"),
                                c.chunkedBody ? chunked(body, 1000) : body,
                                XmlType + bearer(session) + framing, !c.chunkedBody));
        const std::optional<RawAnswer> a = client.answer(10s);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status);
        if (c.status == 200) {
            EXPECT_GE(a->result(), 0) << a->error().toStdString();
            EXPECT_EQ(brokersCoded(c.code), 1);
        } else {
            EXPECT_EQ(a->result(), protocol::ErrorService);
            EXPECT_TRUE(a->error().contains(QStringLiteral("请求过大")))
                << a->error().toStdString();
            EXPECT_EQ(brokersCoded(c.code), 0);
        }
    }
}

// A client that asks before it sends a large body (curl does) is told to go on once its
// session is known, and only then; a stranger is refused without it.
TEST_F(HttpServerTest, AClientThatAsksBeforeItsBodyIsAnsweredOnceItsSessionIsKnown)
{
    startService();
    const std::string session = token("clerk", kxtest::ClerkPassword);
    const std::string body = addBody("ASK1", 2000);
    const std::string head = "POST " + requestPath("ETFQSXXSZ_Add") +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n" + XmlType +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n";
    RawHttpClient stranger(m_port);
    stranger.send(head + bearer(std::string(64, 'c')) + "\r\n");
    const std::optional<RawAnswer> refused = stranger.answer(5s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_FALSE(stranger.sawContinue());

    RawHttpClient host(m_port);
    host.send(head + bearer(session) + "\r\n");
    // The interim answer alone, before any of the body was sent.
    EXPECT_FALSE(host.answer(1500ms)) << "no final answer before the body";
    ASSERT_TRUE(host.sawContinue());
    host.send(body);
    const std::optional<RawAnswer> a = host.answer(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_GE(a->result(), 0) << a->error().toStdString();
    EXPECT_EQ(brokersCoded("ASK1"), 1);
}

// A request without a session is refused from its headers: its body, declared far larger
// than anything the service takes from a signed-in host, is never waited for.
TEST_F(HttpServerTest, ABodyWithoutASessionIsNotRead)
{
    startService({"--max-body", "33554432"});
    struct Case
    {
        const char *what;
        std::string headers;
    };
    const Case cases[] = {
        {"no token", ""},
        {"a token of another form", "Authorization: Bearer not-a-token\r\n"},
        {"a token of no session", bearer(std::string(64, 'a'))},
        {"a token of no session, chunked",
         bearer(std::string(64, 'b')) + "Transfer-Encoding: chunked\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpClient client(m_port);
        const bool isChunked = c.headers.find("chunked") != std::string::npos;
        const std::string length = isChunked ? "" : "Content-Length: 16777216\r\n";
        // The headers only, and as much of the body as fits one write: the rest never comes.
        client.send("POST " + requestPath("ETFQSXXSZ_List") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                    XmlType + c.headers + length + "\r\n" + (isChunked ? "1000000\r\n" : "") +
                    "<param FundID=\"1\"");
        const std::optional<RawAnswer> a = client.answer(5s);
        ASSERT_TRUE(a) << "answered without the body";
        EXPECT_EQ(a->status, 401);
        EXPECT_EQ(a->result(), protocol::ErrorSession);
        EXPECT_TRUE(client.closedWithin(3s)) << "the rest of the body is not read";
    }
}

// Header fields are limited in count and size and their memory is given back: four clients
// sending headers without end used to take hundreds of megabytes that stayed taken.
TEST_F(HttpServerTest, HeaderFieldsAreBoundedAndTheirMemoryGivenBack)
{
    startService();
    struct Case
    {
        const char *what;
        std::string request;
        int status;
    };
    std::string manyLines;
    for (int i = 0; i < 5000; ++i)
        manyLines += "X-" + std::to_string(i) + ": v\r\n";
    const Case cases[] = {
        {"five thousand header lines",
         httpRequest("POST", protocol::SessionPath, signInBody("clerk", "x"), XmlType + manyLines),
         431},
        {"a hundred short header lines",
         httpRequest("POST", protocol::SessionPath, signInBody("clerk", "x"),
                     XmlType + manyLines.substr(0, manyLines.find("X-100:"))),
         431},
        {"one header of a megabyte",
         httpRequest("POST", protocol::SessionPath, signInBody("clerk", "x"),
                     XmlType + "X-Big: " + std::string(1 << 20, 'b') + "\r\n"),
         431},
        {"a path of four kilobytes",
         httpRequest("POST", requestPath("ETFQSXXSZ_List") + std::string(4096, 'a'), "", XmlType),
         414},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpClient client(m_port);
        client.send(c.request);
        const std::optional<RawAnswer> a = client.answer(5s);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status);
        EXPECT_EQ(a->result(), protocol::ErrorService);
        EXPECT_TRUE(client.closedWithin(3s));
    }

    const long before = statusKilobytes(m_service.pid(), "VmHWM");
    ASSERT_GT(before, 0);
    std::vector<std::thread> floods;
    for (int i = 0; i < 4; ++i) {
        floods.emplace_back([this] {
            RawHttpClient client(m_port);
            client.send("POST /kx/v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            const std::string lines = [] {
                std::string block;
                for (int n = 0; n < 1000; ++n)
                    block += "X-Flood: " + std::string(40, 'f') + "\r\n";
                return block;
            }();
            // 32 MiB of header lines, until the service stops taking them.
            for (std::size_t sent = 0; sent < (32u << 20); sent += lines.size())
                if (!client.send(lines))
                    break;
        });
    }
    for (std::thread &t : floods)
        t.join();
    const long after = statusKilobytes(m_service.pid(), "VmHWM");
    EXPECT_LT(after - before, 16 * 1024)
        << "peak resident memory grew from " << before << " kB to " << after << " kB";
    EXPECT_GE(token("clerk", kxtest::ClerkPassword).size(), 64u) << "the service serves on";
    ASSERT_EQ(m_service.stop(), 0);
    const QByteArray log = m_service.accessLog();
    EXPECT_GE(log.count(" 127.0.0.1 user=- request=- status=431 result=-10 "), 7) << log.data();
    EXPECT_EQ(log.count(" 127.0.0.1 user=- request=- status=414 result=-10 "), 1) << log.data();
}

// Content-Length is a number and one number: anything else is refused with 400 at once,
// never guessed at or waited on, and the access log names the address of each refusal.
TEST_F(HttpServerTest, InvalidFramingIsRefusedAtOnce)
{
    startService();
    const std::string body = signInBody("clerk", kxtest::ClerkPassword);
    const std::string size = std::to_string(body.size());
    struct Case
    {
        const char *what;
        std::string framing;
    };
    const Case cases[] = {
        {"letters", "Content-Length: abc\r\n"},
        {"a float", "Content-Length: 1e3\r\n"},
        {"negative", "Content-Length: -1\r\n"},
        {"empty", "Content-Length: \r\n"},
        {"two different values", "Content-Length: " + size + "\r\nContent-Length: 3\r\n"},
        {"two values in one", "Content-Length: " + size + ", 3\r\n"},
        {"a length and chunked", "Content-Length: " + size + "\r\nTransfer-Encoding: chunked\r\n"},
        {"a coding other than chunked", "Transfer-Encoding: gzip\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpClient client(m_port);
        client.send(httpRequest("POST", protocol::SessionPath, body, XmlType + c.framing, false));
        const std::optional<RawAnswer> a = client.answer(3s);
        ASSERT_TRUE(a) << "answered at once";
        EXPECT_EQ(a->status, 400);
        EXPECT_EQ(a->result(), protocol::ErrorService);
        EXPECT_FALSE(a->error().isEmpty());
        EXPECT_TRUE(client.closedWithin(3s));
    }
    EXPECT_EQ(m_service.scalar("SELECT count(*) FROM user_session"), "0")
        << "no refused sign-in was served";
    ASSERT_EQ(m_service.stop(), 0);
    const QByteArray log = m_service.accessLog();
    EXPECT_EQ(log.count(" 127.0.0.1 user=- request=- status=400 result=-10 "),
              qsizetype(std::size(cases)))
        << log.data();
}

// Requests sent together on one connection are all answered, in their order: the List after
// an Add sees the Add.
TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder)
{
    startService();
    const std::string session = token("clerk", kxtest::ClerkPassword);
    const std::string id = m_service.scalar("SELECT min(L_ID) FROM broker WHERE l_ztbh = 2");
    const std::string headers = XmlType + bearer(session);
    RawHttpClient client(m_port);
    ASSERT_TRUE(client.send(
        httpRequest("POST", requestPath("ETFQSXXSZ_Add"), addBody("PIPE1"), headers) +
        httpRequest("POST", requestPath("ETFQSXXSZ_List"), "<param FundID=\"1\"/>", headers) +
        httpRequest("POST", requestPath("ETFQSXXSZ_Item"), "<Params id=\"" + id + "\"/>", headers) +
        httpRequest("POST", requestPath("ETFQSXXSZ_List"), "<param FundID=\"2\"/>", headers)));
    std::vector<RawAnswer> answers;
    for (int i = 0; i < 4; ++i) {
        const std::optional<RawAnswer> a = client.answer(10s);
        ASSERT_TRUE(a) << "answer " << i;
        EXPECT_EQ(a->status, 200) << i;
        EXPECT_GE(a->result(), 0) << i << ": " << a->error().toStdString();
        answers.push_back(*a);
    }
    EXPECT_NE(answers[0].body.find("L_ID"), std::string::npos) << answers[0].body;
    EXPECT_NE(answers[1].body.find("PIPE1"), std::string::npos) << "the List follows the Add";
    EXPECT_NE(answers[2].body.find("L_ID=\"" + id + "\""), std::string::npos) << answers[2].body;
    EXPECT_NE(answers[3].body.find("l_ztbh=\"2\""), std::string::npos);
    EXPECT_EQ(answers[3].body.find("l_ztbh=\"1\""), std::string::npos);
    EXPECT_EQ(brokersCoded("PIPE1"), 1);
}

// A second service on a port in use fails to start with a clear text, instead of sharing
// the port and splitting the hosts between two databases.
TEST_F(HttpServerTest, APortInUseFailsToStart)
{
    startService();
    ServiceHarness second;
    EXPECT_FALSE(second.start({"--port", QString::number(m_port)}));
    EXPECT_TRUE(second.startError().contains("in use")) << second.startError().toStdString();
    EXPECT_GE(token("clerk", kxtest::ClerkPassword).size(), 64u) << "the first serves on";
}

// Only the documented content type is taken, and nothing that carries an Origin (a browser
// page): a page cannot even use up the failed sign-ins that lock a user out.
TEST_F(HttpServerTest, BrowserPagesAndOtherContentTypesAreRefused)
{
    startService();
    const std::string session = token("viewer", kxtest::ViewerPassword);
    struct Case
    {
        const char *what;
        std::string headers;
        int status;
        const char *says;
    };
    const Case cases[] = {
        {"a browser page", XmlType + "Origin: http://intranet.example\r\n", 403, "网页"},
        {"a page that sends no origin of its own", XmlType + "Origin: null\r\n", 403, "网页"},
        {"curl's default form encoding", "Content-Type: application/x-www-form-urlencoded\r\n", 415,
         "application/xml"},
        {"plain text", "Content-Type: text/plain\r\n", 415, "application/xml"},
        {"no content type", "", 415, "application/xml"},
        {"another character set", "Content-Type: application/xml; charset=gbk\r\n", 415, "UTF-8"},
        {"XML without a character set", "Content-Type: application/xml\r\n", 401, ""},
        {"the type in capitals", "Content-Type: Application/XML; Charset=\"UTF-8\"\r\n", 401, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 0; attempt < 2; ++attempt) {
            RawHttpClient client(m_port);
            client.send(httpRequest("POST", protocol::SessionPath,
                                    signInBody("clerk", "a-wrong-guess"), c.headers));
            const std::optional<RawAnswer> a = client.answer(5s);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->status, c.status);
            EXPECT_TRUE(a->error().contains(QString::fromUtf8(c.says))) << a->error().toStdString();
        }
        // A request of a signed-in session is refused the same way.
        RawHttpClient client(m_port);
        client.send(httpRequest("POST", requestPath("ETFQSXXSZ_List"), "<param FundID=\"1\"/>",
                                c.headers + bearer(session)));
        const std::optional<RawAnswer> a = client.answer(5s);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status == 401 ? 200 : c.status);
    }
    // Two wrong guesses of each accepted kind count, four in all, one short of the user's
    // limit; the twelve refused ones would have passed it.
    EXPECT_GE(token("clerk", kxtest::ClerkPassword).size(), 64u)
        << "the user is not locked out by the refused requests";
}

// A self-signed RSA certificate for 127.0.0.1 (RSA, so that suites without forward secrecy
// could be offered at all).
bool makeRsaCertificate(const ServiceHarness &service)
{
    const kxtest::ProcessRun run = kxtest::runProgram(
        "openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", service.filePath("rsa.key"),
         "-out", service.filePath("rsa.pem"), "-days", "2", "-subj", "/CN=127.0.0.1"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return run.exitCode == 0;
}

// Whether a TLS handshake with only these versions and suites succeeds.
bool handshakes(int port, int minVersion, int maxVersion, const char *suites)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, minVersion);
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
    // The client's own floor down, so that only the service's choice decides.
    SSL_CTX_set_security_level(ctx, 0);
    if (suites && SSL_CTX_set_cipher_list(ctx, suites) != 1) {
        ADD_FAILURE() << "this OpenSSL does not know " << suites;
        SSL_CTX_free(ctx);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ok = ok && SSL_connect(ssl) == 1;
    ERR_clear_error();
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    return ok;
}

TEST_F(HttpServerTest, TlsOffersOnlyForwardSecretAeadSuites)
{
    ASSERT_TRUE(makeRsaCertificate(m_service));
    startService({"--cert", m_service.filePath("rsa.pem"), "--key", m_service.filePath("rsa.key")});
    struct Case
    {
        const char *what;
        int version;
        const char *suites;
        bool served;
    };
    const Case cases[] = {
        {"ECDHE with AES-GCM", TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE with AES-256-GCM", TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", true},
        {"ECDHE with ChaCha20-Poly1305", TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", true},
        {"TLS 1.3 as it is", TLS1_3_VERSION, nullptr, true},
        {"RSA key exchange, no forward secrecy", TLS1_2_VERSION, "AES128-GCM-SHA256", false},
        {"RSA key exchange with CBC and SHA-1", TLS1_2_VERSION, "AES256-SHA", false},
        {"ECDHE with CBC and SHA-1", TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA", false},
        {"ECDHE with CBC and SHA-384", TLS1_2_VERSION, "ECDHE-RSA-AES256-SHA384", false},
        {"TLS 1.1", TLS1_1_VERSION, "ECDHE-RSA-AES128-SHA", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(handshakes(m_port, c.version, c.version, c.suites), c.served) << c.what;
}

// Holds the database's write lock, or on PostgreSQL the broker code an Add is about to take,
// until released: a request that needs it waits, for as long as the test wants.
class WriteHold
{
public:
    WriteHold(const ServiceHarness &service, const std::string &code)
    {
        if (service.isPostgres()) {
            m_pg = PQconnectdb(service.databasePath().toUtf8().constData());
            EXPECT_EQ(PQstatus(m_pg), CONNECTION_OK) << PQerrorMessage(m_pg);
            run("BEGIN");
            run("INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh) VALUES (1, '" +
                code + "', 'hold', 'H', '')");
        } else {
            EXPECT_EQ(sqlite3_open(service.databasePath().toUtf8().constData(), &m_lite),
                      SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(m_lite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
    }
    ~WriteHold() { release(); }

    // Rolls back what was held.
    void release()
    {
        if (m_pg) {
            run("ROLLBACK");
            PQfinish(m_pg);
            m_pg = nullptr;
        }
        if (m_lite) {
            sqlite3_exec(m_lite, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_lite);
            m_lite = nullptr;
        }
    }

    // Whether the service's connection waits on our lock (PostgreSQL can say so).
    bool isWaitedOn(const ServiceHarness &service) const
    {
        if (!m_pg)
            return true;
        return service.scalar("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = "
                              "'Lock' AND datname = current_database()") != "0";
    }

private:
    void run(const std::string &sql)
    {
        PGresult *res = PQexec(m_pg, sql.c_str());
        EXPECT_EQ(PQresultStatus(res), PGRES_COMMAND_OK) << PQerrorMessage(m_pg);
        PQclear(res);
    }

    PGconn *m_pg = nullptr;
    sqlite3 *m_lite = nullptr;
};

// A request in flight when the service is told to stop is answered in full, headers and
// body, before the service exits; a connection made after the stop is not served.
TEST_F(HttpServerTest, AStopLetsARequestInFlightSendItsWholeAnswer)
{
    startService();
    const std::string session = token("clerk", kxtest::ClerkPassword);
    WriteHold hold(m_service, "STOP1");
    RawHttpClient client(m_port);
    ASSERT_TRUE(client.send(httpRequest("POST", requestPath("ETFQSXXSZ_Add"), addBody("STOP1"),
                                        XmlType + bearer(session))));
    // SQLite shows no waiter: the Add waits on the lock for up to its 5 s busy timeout.
    const Clock::time_point began = Clock::now();
    while (!hold.isWaitedOn(m_service) && Clock::now() - began < 10s)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(m_service.isPostgres() ? 100ms : 800ms);
    ASSERT_EQ(::kill(pid_t(m_service.pid()), SIGTERM), 0);
    std::this_thread::sleep_for(300ms);
    RawHttpClient late(m_port);
    EXPECT_FALSE(
        late.isConnected() &&
        late.send(httpRequest("POST", protocol::SessionPath, signInBody("clerk", "x"), XmlType)) &&
        late.answer(2s))
        << "nothing new is served after the stop";
    hold.release();

    const std::optional<RawAnswer> a = client.answer(10s);
    ASSERT_TRUE(a) << "the whole answer came";
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->result(), 1) << a->error().toStdString();
    EXPECT_NE(a->body.find("L_ID"), std::string::npos) << a->body;
    EXPECT_EQ(a->header("connection"), "close");
    EXPECT_EQ(m_service.stop(), 0);
    EXPECT_EQ(brokersCoded("STOP1"), 1);
}

// A large answer still on its way when the service is told to stop goes out whole: the
// client here reads it only after the stop, so the service is held in the middle of it.
TEST_F(HttpServerTest, AStopLetsALargeAnswerGoOutWhole)
{
    ASSERT_TRUE(m_service.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
        "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh) "
        "SELECT 3, 'L' || i, '一个相当长的券商名称用来让答案变大 ' || i, 'S' || i, '' FROM n"));
    startService();
    const std::string session = token("admin", kxtest::AdminPassword);
    RawHttpClient client(m_port);
    ASSERT_TRUE(client.send(httpRequest("POST", requestPath("ETFQSXXSZ_List"),
                                        "<param FundID=\"3\"/>", XmlType + bearer(session))));
    // Unread, the answer fills the socket's buffers and waits; megabytes are still to come.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(::kill(pid_t(m_service.pid()), SIGTERM), 0);
    std::this_thread::sleep_for(500ms);
    const std::optional<RawAnswer> a = client.answer(30s);
    ASSERT_TRUE(a) << "the whole answer came";
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->result(), 0) << a->error().toStdString();
    EXPECT_GT(a->body.size(), std::size_t(8 << 20));
    EXPECT_NE(a->body.find("vc_qsdm=\"L60000\""), std::string::npos);
    const std::string end = "</xml>\n";
    EXPECT_EQ(a->body.compare(a->body.size() - end.size(), end.size(), end), 0)
        << "ends as the writer ends it";
    EXPECT_EQ(m_service.stop(), 0);
}

} // namespace
