// The host's client against a service that lies: an answer that claims more bytes than the
// machine has must not make the host reserve them and die; it gets a failure with a text.

#include "ServiceHarness.h"

#include "host/ServiceClient.h"
#include "server/service/ServiceProtocol.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// Answers every request on one connection at a time: a sign-in with a session, anything
// else with a Content-Length of a terabyte, three bytes and the end of the connection.
class LyingService
{
public:
    LyingService()
        : m_listen(kxtest::listenOnLoopback(4, m_port))
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~LyingService()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        for (;;) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0)
                return;
            std::string request;
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, std::size_t(n));
                const std::size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                // Bodies here are small: the rest of one comes in the next read at most.
                const std::size_t lengthAt = request.find("Content-Length: ");
                const std::size_t body =
                    lengthAt == std::string::npos ? 0 : std::stoul(request.substr(lengthAt + 16));
                if (request.size() < end + 4 + body)
                    continue;
                std::string answer;
                if (request.find(kxservice::protocol::SessionPath) != std::string::npos) {
                    const std::string session = "<Session token=\"t0ken\"/>";
                    answer = "HTTP/1.1 200 OK\r\nKx-Result: 0\r\nContent-Length: " +
                             std::to_string(session.size()) + "\r\n\r\n" + session;
                    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                    request.clear();
                    continue;
                }
                answer = "HTTP/1.1 200 OK\r\nKx-Result: 0\r\nContent-Length: 1099511627776\r\n"
                         "\r\nabc";
                ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                break;
            }
            ::close(c);
        }
    }

    int m_port = 0;
    int m_listen = -1;
    std::thread m_thread;
};

// Run in a child process whose address space is held to what it has plus 256 MiB: a client
// that reserved what the answer claims (or a large share of it) would fail to get it there.
void readLyingAnswerWithLittleMemory()
{
    LyingService service;
    const auto client = kxtest::signedInClient(kxtest::loopbackUrl(service.port()), "clerk", "pw");
    if (!client)
        std::_Exit(2);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    std::FILE *status = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!status || std::fscanf(status, "%lu", &pages) != 1)
        std::_Exit(3);
    std::fclose(status);
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    setrlimit(RLIMIT_AS, &limit);
    QByteArray answer;
    QString error;
    const int result = client->execute("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error);
    std::fprintf(stderr, "result %d: %s\n", result, qPrintable(error));
    std::_Exit(result < 0 && !error.isEmpty() && answer.isEmpty() ? 0 : 4);
}

TEST(ServiceClientDeathTest, AnAnswerClaimingMoreThanMemoryIsAFailureNotTheHostsEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readLyingAnswerWithLittleMemory(), testing::ExitedWithCode(0), "result -10");
}

} // namespace
