/*
 * Sends raw bytes over one loopback TCP connection and cuts HTTP answers out of the byte stream
 * that comes back. receive() appends what the socket has to m_received; answer() parses from the
 * front of that buffer and reads more only while no complete answer is there, so the start of a
 * following answer stays for the next call. closedWithin() reads the same way but discards the
 * bytes, so answers still wanted must be taken first. After a failed connect m_fd is -1, and
 * sending and receiving return false.
 */
#include "RawHttpClient.h"

#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kxtest {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values, which a plain char above 127 can be, hence
    // the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    // Blank text has no first character to keep; substr(npos) would throw.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string RawAnswer::header(const std::string &lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

int RawAnswer::result() const
{
    return std::atoi(header("kx-result").c_str());
}

QString RawAnswer::error() const
{
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(header("kx-error")));
}

RawHttpClient::RawHttpClient(int port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(m_fd);
        // Keeps the destructor from closing the descriptor a second time.
        m_fd = -1;
    }
    if (m_fd >= 0) {
        // Small pieces sent one by one leave at once instead of waiting to be merged.
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
}

RawHttpClient::~RawHttpClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawHttpClient::send(std::string_view bytes)
{
    while (m_fd >= 0 && !bytes.empty()) {
        // May take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return m_fd >= 0;
}

bool RawHttpClient::receive(Clock::time_point deadline)
{
    if (m_fd < 0 || m_ended)
        return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{m_fd, POLLIN, 0};
    // A negative timeout would make poll wait forever. Less than a millisecond left rounds down to
    // 0 and counts as expired.
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
        return false;
    char chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        // Set for a close and a reset alike, but not on a timeout; closedWithin() tells the two
        // apart by it.
        m_ended = true;
        return false;
    }
    m_received.append(chunk, size_t(n));
    return true;
}

std::optional<RawAnswer> RawHttpClient::answer(std::chrono::milliseconds within)
{
    const Clock::time_point deadline = Clock::now() + within;
    for (;;) {
        const auto end = m_received.find("\r\n\r\n");
        if (end != std::string::npos) {
            RawAnswer a;
            const std::string head = m_received.substr(0, end);
            size_t lineEnd = head.find("\r\n");
            const std::string statusLine = head.substr(0, lineEnd);
            const auto space = statusLine.find(' ');
            // For "HTTP/1.1 200 OK" the space is at 8, and atoi reads 200 from there.
            a.status = space == std::string::npos ? 0 : std::atoi(statusLine.c_str() + space + 1);
            while (lineEnd != std::string::npos) {
                // lineEnd is the CRLF before the line: 15 after "HTTP/1.1 200 OK", so the first
                // header starts at 17. The last header has no CRLF in head, which ends the loop.
                const size_t next = head.find("\r\n", lineEnd + 2);
                const std::string line =
                    head.substr(lineEnd + 2,
                                next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                const auto colon = line.find(':');
                if (colon != std::string::npos)
                    a.headers[lower(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
                lineEnd = next;
            }
            // A 100 Continue is not the answer.
            if (a.status == 100) {
                m_sawContinue = true;
                // The final answer may already be buffered behind it, so the search repeats before
                // any read.
                m_received.erase(0, end + 4);
                continue;
            }
            const size_t length = size_t(std::atoll(a.header("content-length").c_str()));
            // Until the whole body is in, nothing is erased, and the head is parsed again after
            // the next read. With end at 40 and a length of 5, 49 bytes are needed.
            if (m_received.size() >= end + 4 + length) {
                a.body = m_received.substr(end + 4, length);
                m_received.erase(0, end + 4 + length);
                return a;
            }
        }
        if (!receive(deadline))
            return std::nullopt;
    }
}

bool RawHttpClient::closedWithin(std::chrono::milliseconds within)
{
    const Clock::time_point deadline = Clock::now() + within;
    while (receive(deadline))
        m_received.clear();
    return m_ended;
}

std::string httpRequest(const std::string &method, const std::string &path, const std::string &body,
                        const std::string &headerLines, bool withLength)
{
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines;
    if (withLength)
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

int portOf(const QString &url)
{
    // QUrl gives -1 when the URL names no port.
    return QUrl(url).port();
}

} // namespace kxtest
