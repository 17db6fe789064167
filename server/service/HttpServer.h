#pragma once

// The HTTP/1.1 layer of kxserver, on Boost.Beast: one network thread reads every connection's
// requests and writes their answers, and a fixed set of workers runs the requests themselves.
// A client therefore holds a worker only while its complete request runs, never while it
// sends it: a request must arrive whole (headers and body) within its deadline, headers and
// bodies are bounded (chunked ones too), requests on one connection are answered in their
// order (pipelining), and a stop lets the requests in flight send their whole answer.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace kxservice {

struct HttpRequest
{
    std::string method; // "POST", "DELETE"
    std::string target; // as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;

    // The value of the first header NAME (case-insensitive), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

struct HttpResponse
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    QByteArray body; // shared, not copied: a list's answer is megabytes

    // What the access log says of the request besides its address, status and time.
    QByteArray logUser = "-";
    QByteArray logRequest = "-";
    std::optional<int> logResult;

    void setHeader(std::string name, std::string value);
};

// What the service does with requests. Called from the HTTP layer's threads, several at once.
class HttpHandler
{
public:
    virtual ~HttpHandler() = default;
    // On the network thread once the headers are in, before any of the body is read, without
    // the database: an answer refuses the request, whose body is then never read. bodyLimit
    // may be lowered for the request's kind.
    virtual std::optional<HttpResponse> screen(const HttpRequest &head, std::size_t &bodyLimit) = 0;
    // On a worker before a body that did not come with the headers is waited for: the checks
    // that need the database but not the body (the session), so that a stranger's large or
    // slow body is never read. An answer refuses the request.
    virtual std::optional<HttpResponse> admit(const HttpRequest &head) = 0;
    // On a worker, with the whole request.
    virtual HttpResponse serve(const HttpRequest &request) = 0;
    // The protocol's answer to a request that the HTTP layer refuses itself: 400 malformed,
    // 413 body too large, 414 target too long, 431 header fields too large, 500.
    virtual HttpResponse refusal(int status) = 0;
    // Once per request, after its answer went out or the client was dropped (408 when its
    // request did not arrive in time); ms from its headers to the end.
    virtual void logged(const std::string &address, const HttpResponse &response, double ms) = 0;
};

struct HttpLimits
{
    std::size_t maxBodyBytes = 1 << 20;
    std::size_t maxHeaderBytes = 16 * 1024; // the request line and all header fields
    std::size_t maxHeaderFields = 64;
    std::size_t maxTargetBytes = 2048;
    int workers = 32;             // requests run at once
    int maxOpenConnections = 256; // beyond it, clients wait in the kernel's listen queue
    std::chrono::milliseconds requestTimeout{10000};  // a whole request, from its first byte
    std::chrono::milliseconds writeTimeout{10000};    // an answer that makes no progress
    std::chrono::milliseconds keepAliveTimeout{2000}; // an idle connection between requests
    // Whether a peer is a proxy whose X-Forwarded-For is believed (a balancer in front of the
    // service); unset: nobody's is. A request from such a peer gets, as its remoteAddress,
    // the rightmost address in the header that is not itself a trusted proxy.
    std::function<bool(const std::string &address)> trustedProxy;
    // Whether the trusted proxies put a PROXY protocol header (version 2 or 1) before each
    // connection's bytes, TLS included: a balancer that passes TLS through unread cannot add
    // X-Forwarded-For. A connection from a trusted proxy without a valid header is closed;
    // from anyone else, a header is never read (it fails as HTTP or as TLS).
    bool proxyProtocol = false;
};

// The HTTP layer's state now, for the metrics.
struct HttpStats
{
    int workers = 0;
    int workersBusy = 0;
    std::size_t requestsWaiting = 0; // arrived whole, no worker free yet
    std::uint64_t workerWaits = 0;   // requests so far that found every worker busy
    std::size_t connectionsOpen = 0;
};

class HttpServer
{
public:
    // The handler is not owned and must outlive the server.
    HttpServer(HttpHandler &handler, HttpLimits limits);
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;
    ~HttpServer();

    // Binds HOST:PORT (0: a free port) without SO_REUSEPORT, so that a port in use fails
    // here. With configureTls, every connection speaks TLS with the context it configured
    // (false: it could not, and error says which part). False with a text.
    bool listen(const std::string &host, int port,
                const std::function<bool(SSL_CTX &ctx, QString &error)> &configureTls,
                QString &error);
    int port() const;
    // Serves until stop(), then finishes the requests in flight; the calling thread is the
    // network thread.
    bool run();
    // Safe from any thread, before or during run().
    void stop();
    // Safe from any thread; takes the workers' lock once.
    HttpStats stats() const;

    class Impl; // public only for the connections in HttpServer.cpp

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace kxservice
