#pragma once

// The request protocol between kxhost and kxserver, version 1 (see server/README.md). Both
// sides include this header, so that a path or a header name cannot drift apart.

namespace kxservice::protocol {

inline constexpr char SessionPath[] = "/kx/v1/session";    // POST signs in, DELETE out
inline constexpr char RequestPrefix[] = "/kx/v1/request/"; // POST + request name
// GET: 200 when the instance can serve writes, else 503; for load balancers, no session.
inline constexpr char HealthPath[] = "/kx/v1/health";
inline constexpr char ResultHeader[] = "Kx-Result"; // the request's result code
inline constexpr char ErrorHeader[] = "Kx-Error";   // its text, percent-encoded UTF-8
// A write's id, made by the client: the same id again answers the first result (a write
// whose answer was lost is sent again safely).
inline constexpr char RequestIdHeader[] = "Kx-Request-Id";
// On a failed request that may succeed when sent again (a write with the same id):
// RetryInDoubt when the write's COMMIT got no reply from the database, so it may have
// committed, and sent again it is answered with what really happened; RetryLater when no
// database that takes writes could be reached, so nothing ran (a failover under way, the
// primary lost and its standby not yet promoted).
inline constexpr char RetryHeader[] = "Kx-Retry";
inline constexpr char RetryInDoubt[] = "1";
inline constexpr char RetryLater[] = "later";
inline constexpr char XmlContentType[] = "application/xml; charset=utf-8";

// Result codes the service adds to the request server's own (server/RequestResult.h).
enum ServiceResult : int {
    ErrorSession = -8,  // no session, or it ended: sign in again
    ErrorSignIn = -9,   // wrong user or password, disabled, or too many failures
    ErrorService = -10, // unreachable, timed out, refused by TLS, overloaded, protocol
};

} // namespace kxservice::protocol
