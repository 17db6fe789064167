#pragma once

// Requests to the service as any other HTTP client sends them (cpp-httplib's), past the
// host's own client: no retries, no request id unless the test gives one, the answer as it
// came. For cases about what the service does with a request, not about what the host does.

#include <QString>

#include <string>

namespace kxtest {

// The result of a request that got no answer of the service's own (no connection, or no
// Kx-Result header).
inline constexpr int NoAnswer = -1000;

struct HttpAnswer
{
    int result = NoAnswer; // Kx-Result
    QString error;         // Kx-Error, decoded
    std::string body;
    std::string token; // the session's, when the answer hands one out; empty otherwise
};

// A sign-in to the service at `url`.
HttpAnswer httpSignIn(const QString &url, const QString &user, const QString &password);
// The request `name` with its parameters, in the session of `token`, with the request id
// the caller chose (none when empty).
HttpAnswer httpPost(const QString &url, const std::string &token, const std::string &name,
                    const std::string &params, const std::string &requestId = {});

} // namespace kxtest
