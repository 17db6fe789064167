#pragma once

// A plain TCP connection to the service that sends exactly the bytes a test gives it, slow,
// malformed or several requests at once, and reads the answers as they come: what a hostile
// or broken client does, which no well-behaved client library can be made to do.

#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kxtest {

struct RawAnswer
{
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string header(const std::string &lowerName) const;
    // Kx-Result as a number; 0 when absent.
    int result() const;
    // Kx-Error, decoded.
    QString error() const;
};

class RawHttpClient
{
public:
    explicit RawHttpClient(int port);
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient &) = delete;
    RawHttpClient &operator=(const RawHttpClient &) = delete;

    bool isConnected() const { return m_fd >= 0; }
    // False once the service has closed the connection (or reset it).
    bool send(std::string_view bytes);
    // The next answer on the connection, or none when the connection ended or nothing
    // complete came within the time.
    std::optional<RawAnswer> answer(std::chrono::milliseconds within);
    // Whether the service closed the connection within the time; what it sends meanwhile is
    // dropped.
    bool closedWithin(std::chrono::milliseconds within);
    // Whether a "100 Continue" came before the answers read so far.
    bool sawContinue() const { return m_sawContinue; }

private:
    // Reads what is there, waiting until the deadline; false at the end of the connection
    // or the deadline.
    bool receive(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    std::string m_received;
    bool m_ended = false;
    bool m_sawContinue = false;
};

// The text of one request: the request line, Host, the extra header lines (each ending in
// CRLF), a Content-Length for the body unless the extra lines give the framing, the body.
std::string httpRequest(const std::string &method, const std::string &path, const std::string &body,
                        const std::string &headerLines, bool withLength = true);

// The port of a URL "http://127.0.0.1:PORT".
int portOf(const QString &url);

} // namespace kxtest
