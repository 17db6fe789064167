#include "server/service/HttpServer.h"

#include "server/service/ProxyHeader.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_set>

namespace kxservice {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Parser = http::request_parser<http::string_body>;
using Answer = http::response<http::span_body<const char>>;
using Serializer = http::response_serializer<http::span_body<const char>>;

bool sameName(std::string_view a, std::string_view b)
{
    return beast::iequals(a, b);
}

// The client's address behind trusted proxies: X-Forwarded-For lists the addresses each proxy
// saw, the last one added last. Read from the right, every address that is a trusted proxy is
// a hop of ours; the first that is not is the client, as far as our proxies can tell (what
// lies left of it the client wrote itself). An entry that is no address ends the walk at the
// last hop believed. `peer` is the connection's own, a trusted proxy.
std::string forwardedClient(const std::string &peer, const std::string &header,
                            const std::function<bool(const std::string &)> &trusted)
{
    std::string client = peer;
    std::size_t end = header.size();
    while (end > 0) {
        const std::size_t comma = header.rfind(',', end - 1);
        const std::size_t begin = comma == std::string::npos ? 0 : comma + 1;
        std::string entry = header.substr(begin, end - begin);
        const auto first = entry.find_first_not_of(" \t");
        const auto last = entry.find_last_not_of(" \t");
        entry = first == std::string::npos ? std::string() : entry.substr(first, last - first + 1);
        beast::error_code ec;
        const asio::ip::address address = asio::ip::make_address(entry, ec);
        if (ec)
            break;
        client = address.to_string();
        if (!trusted(client))
            break;
        if (comma == std::string::npos)
            break;
        end = comma;
    }
    return client;
}

// The workers that run requests. A job is queued only for a request that has arrived whole
// (or for the session check before a body), so the queue holds at most one job per open
// connection. The worker that went idle last is the one woken: a host's requests one after
// the other then run on one thread, whose memory and caches are warm. Handing each request
// to whichever thread woke first cost a list of 10 000 rows half again its time, most of it
// in the cold allocator of that thread.
class WorkerPool
{
public:
    explicit WorkerPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_workers.push_back(std::make_unique<Worker>());
        for (const std::unique_ptr<Worker> &w : m_workers)
            m_threads.emplace_back([this, worker = w.get()] { work(*worker); });
    }
    ~WorkerPool() { shutdown(); }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(std::function<void()> job)
    {
        std::unique_lock lock(m_mutex);
        if (m_idle.empty()) {
            m_jobs.push_back(std::move(job));
            ++m_waits;
            return;
        }
        Worker *worker = m_idle.back();
        m_idle.pop_back();
        worker->job = std::move(job);
        lock.unlock();
        worker->wake.notify_one();
    }

    void stats(HttpStats &out)
    {
        std::lock_guard lock(m_mutex);
        out.workers = int(m_workers.size());
        out.workersBusy = m_busy;
        out.requestsWaiting = m_jobs.size();
        out.workerWaits = m_waits;
    }

    // Runs the jobs queued so far, then ends the threads.
    void shutdown()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (const std::unique_ptr<Worker> &w : m_workers)
                w->wake.notify_all();
        }
        for (std::thread &t : m_threads)
            if (t.joinable())
                t.join();
    }

private:
    struct Worker
    {
        std::condition_variable wake;
        std::function<void()> job; // handed over by post() while the worker waits
    };

    void work(Worker &self)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::function<void()> job;
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else if (m_stopping) {
                return;
            } else {
                m_idle.push_back(&self);
                self.wake.wait(lock, [&] { return bool(self.job) || m_stopping; });
                if (!self.job) {
                    // Stopping: no job can be handed to a worker that has gone.
                    m_idle.erase(std::find(m_idle.begin(), m_idle.end(), &self));
                    continue;
                }
                job = std::move(self.job);
                self.job = nullptr;
            }
            ++m_busy;
            lock.unlock();
            job();
            job = nullptr; // the request's memory goes on this thread, not under the lock
            lock.lock();
            --m_busy;
        }
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    std::vector<Worker *> m_idle; // the worker that went idle last at the back
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
    int m_busy = 0;
    std::uint64_t m_waits = 0;
};

class ConnectionBase
{
public:
    virtual ~ConnectionBase() = default;
    // At a stop: a connection that has no request running is closed at once; one that has
    // finishes its answer first.
    virtual void stopWhenIdle() = 0;
};

} // namespace

std::string HttpRequest::header(std::string_view name) const
{
    for (const auto &[n, v] : headers)
        if (sameName(n, name))
            return v;
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto &h) { return sameName(h.first, name); });
}

void HttpResponse::setHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
}

// Everything below runs on the network thread but for the jobs handed to the workers, which
// touch only their own request and post their answer back.
class HttpServer::Impl
{
public:
    Impl(HttpHandler &served, HttpLimits bounds)
        : handler(served)
        , limits(bounds)
        , workers(std::max(1, bounds.workers))
    {}

    void accept();
    void forget(ConnectionBase *connection)
    {
        connections.erase(connection);
        if (acceptPaused && !stopping) {
            acceptPaused = false;
            accept();
        }
    }
    void stopServing()
    {
        stopping = true;
        beast::error_code ignored;
        acceptor.close(ignored);
        acceptRetry.cancel();
        // A copy: closing a connection may end it and remove it from the set.
        const std::vector<ConnectionBase *> open(connections.begin(), connections.end());
        for (ConnectionBase *c : open)
            if (connections.count(c))
                c->stopWhenIdle();
    }

    // Connections still queued in the context when it goes end then: they must find the
    // set and the stop flag alive, so these are declared before the context.
    ~Impl() { stopping = true; }

    HttpHandler &handler;
    const HttpLimits limits;
    std::unordered_set<ConnectionBase *> connections;
    std::atomic<std::size_t> openConnections{0}; // connections.size(), for other threads
    bool stopping = false;
    bool acceptPaused = false;
    int port = 0;
    std::unique_ptr<asio::ssl::context> tls;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    WorkerPool workers;
};

namespace {

template <class Stream>
class Connection final : public ConnectionBase,
                         public std::enable_shared_from_this<Connection<Stream>>
{
public:
    static constexpr bool IsTls = std::is_same_v<Stream, TlsStream>;

    Connection(HttpServer::Impl &server, Stream stream, std::string address)
        : m_server(server)
        , m_stream(std::move(stream))
        , m_address(std::move(address))
    {
        m_server.connections.insert(this);
        m_server.openConnections.store(m_server.connections.size(), std::memory_order_relaxed);
    }
    ~Connection() override
    {
        m_server.forget(this);
        m_server.openConnections.store(m_server.connections.size(), std::memory_order_relaxed);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void start()
    {
        // The PROXY header, the handshake and the first request share the first request's
        // deadline.
        m_deadline = Clock::now() + m_server.limits.requestTimeout;
        if (m_server.limits.proxyProtocol && m_server.limits.trustedProxy &&
            m_server.limits.trustedProxy(m_address))
            return readProxyHeader();
        beginStream();
    }

    void stopWhenIdle() override
    {
        if (m_phase == Phase::Idle || m_phase == Phase::Receiving)
            close();
    }

private:
    // Idle: between requests, nothing of the next one yet. Receiving: a request is coming.
    // Working: a worker has it. Sending: its answer goes out. Closing: nothing more is read.
    enum class Phase { Idle, Receiving, Working, Sending, Closing };

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }

    // The bytes read before the header's end stay in the buffer: TLS's first bytes go to
    // the handshake, plain HTTP's to the first request.
    void beginStream()
    {
        if constexpr (IsTls) {
            m_phase = Phase::Receiving;
            lowest().expires_at(m_deadline);
            // The default argument only satisfies the buffered overload's too narrow
            // constraint; the handshake always passes the bytes it used.
            m_stream.async_handshake(
                asio::ssl::stream_base::server, m_buffer.data(),
                [self = this->shared_from_this()](beast::error_code ec, std::size_t used = 0) {
                    if (ec)
                        return self->close();
                    self->m_buffer.consume(used);
                    self->readHeader();
                });
        } else {
            readHeader();
        }
    }

    // Read straight from the socket, under TLS, a few bytes at a time as they come; never
    // more than a header may hold.
    void readProxyHeader()
    {
        m_phase = Phase::Receiving;
        lowest().expires_at(m_deadline);
        lowest().async_read_some(
            m_buffer.prepare(ProxyHeader::MaxBytes - m_buffer.size()),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                if (ec)
                    return self->close();
                self->m_buffer.commit(n);
                self->proxyBytesArrived();
            });
    }

    void proxyBytesArrived()
    {
        const std::string_view bytes(static_cast<const char *>(m_buffer.data().data()),
                                     m_buffer.size());
        const ProxyHeader header = ProxyHeader::parse(bytes);
        if (header.status == ProxyHeader::Status::NeedMore && bytes.size() < ProxyHeader::MaxBytes)
            return readProxyHeader();
        if (header.status != ProxyHeader::Status::Complete) {
            // Nothing can be answered before TLS: the proxy's own log shows the closed
            // connection, ours says why.
            HttpResponse refused;
            refused.status = 400;
            refused.logRequest = QByteArray("PROXY header refused at byte ") +
                                 QByteArray::number(qulonglong(header.offset)) + ": " +
                                 QByteArray::fromStdString(header.reason);
            m_server.handler.logged(m_address, refused, 0);
            return close();
        }
        if (!header.sourceAddress.empty())
            m_address = header.sourceAddress;
        m_buffer.consume(header.length);
        beginStream();
    }

    // Between requests: the next one's deadline starts with its first byte, and an idle
    // connection is closed after the keep-alive wait. Pipelined bytes are there already.
    void awaitNextRequest()
    {
        if (m_server.stopping)
            return close();
        // A large body's buffer is not kept for the requests after it.
        if (m_buffer.size() == 0)
            m_buffer.shrink_to_fit();
        if (m_buffer.size() > 0) {
            m_deadline = Clock::now() + m_server.limits.requestTimeout;
            return readHeader();
        }
        m_phase = Phase::Idle;
        lowest().expires_after(m_server.limits.keepAliveTimeout);
        m_stream.async_read_some(m_buffer.prepare(4096), [self = this->shared_from_this()](
                                                             beast::error_code ec, std::size_t n) {
            if (ec)
                return self->close();
            self->m_buffer.commit(n);
            self->m_deadline = Clock::now() + self->m_server.limits.requestTimeout;
            self->readHeader();
        });
    }

    void readHeader()
    {
        m_phase = Phase::Receiving;
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(m_server.limits.maxHeaderBytes));
        // Checked against a Content-Length as soon as the headers end, and against a chunked
        // body's size as it comes.
        m_parser->body_limit(m_server.limits.maxBodyBytes);
        m_request = HttpRequest{};
        m_request.remoteAddress = m_address;
        lowest().expires_at(m_deadline);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                self->m_started = Clock::now();
                if (ec)
                    return self->receiveFailed(ec);
                self->headerArrived();
            });
    }

    void receiveFailed(beast::error_code ec)
    {
        if (ec == beast::error::timeout) {
            // Dropped without an answer: a client that sends this slowly may not read one.
            HttpResponse dropped;
            dropped.status = 408;
            m_server.handler.logged(m_address, dropped, 0);
            return close();
        }
        if (ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
            ec == asio::ssl::error::stream_truncated)
            return close();
        int status = 400;
        if (ec == http::error::header_limit)
            status = 431;
        else if (ec == http::error::body_limit)
            status = 413;
        else if (ec == http::error::buffer_overflow || ec == http::error::bad_alloc)
            status = 431;
        refuse(m_server.handler.refusal(status));
    }

    void headerArrived()
    {
        const auto &head = m_parser->get();
        m_request.method = std::string(head.method_string());
        m_request.target = std::string(head.target());
        std::size_t fields = 0;
        std::string forwarded;
        for (const auto &field : head) {
            m_request.headers.emplace_back(std::string(field.name_string()),
                                           std::string(field.value()));
            if (sameName(field.name_string(), "X-Forwarded-For"))
                forwarded += (forwarded.empty() ? "" : ",") + std::string(field.value());
            ++fields;
        }
        // Believed from the configured proxies only, never from anyone else.
        if (!forwarded.empty() && m_server.limits.trustedProxy &&
            m_server.limits.trustedProxy(m_address))
            m_request.remoteAddress =
                forwardedClient(m_address, forwarded, m_server.limits.trustedProxy);
        if (fields > m_server.limits.maxHeaderFields)
            return refuse(m_server.handler.refusal(431));
        if (m_request.target.size() > m_server.limits.maxTargetBytes)
            return refuse(m_server.handler.refusal(414));
        // Only "chunked" says where a request's body ends; any other coding is refused
        // rather than guessed at.
        if (head.count(http::field::transfer_encoding) && !m_parser->chunked())
            return refuse(m_server.handler.refusal(400));

        std::size_t bodyLimit = m_server.limits.maxBodyBytes;
        if (std::optional<HttpResponse> refused = m_server.handler.screen(m_request, bodyLimit))
            return refuse(std::move(*refused));
        const boost::optional<std::uint64_t> length = m_parser->content_length();
        if (length && *length > bodyLimit)
            return refuse(m_server.handler.refusal(413));
        m_parser->body_limit(bodyLimit);

        if (m_parser->is_done())
            return dispatch();
        // A body that came with the headers costs nothing more to take; one still to come
        // is waited for only once the session is known.
        if (length && m_buffer.size() >= *length)
            return readBody();
        admitThenReadBody();
    }

    void admitThenReadBody()
    {
        m_phase = Phase::Working;
        const auto began = Clock::now();
        runOnWorker([this] { return m_server.handler.admit(m_request); },
                    [this, began](std::optional<HttpResponse> refused) {
                        if (refused)
                            return refuse(std::move(*refused));
                        if (m_server.stopping)
                            return close();
                        // The wait for the worker is not the client's time.
                        m_deadline += Clock::now() - began;
                        if (sameName(m_request.header("Expect"), "100-continue"))
                            return sendContinue();
                        readBody();
                    });
    }

    void sendContinue()
    {
        static constexpr std::string_view Continue = "HTTP/1.1 100 Continue\r\n\r\n";
        m_phase = Phase::Receiving;
        lowest().expires_after(m_server.limits.writeTimeout);
        asio::async_write(m_stream, asio::buffer(Continue.data(), Continue.size()),
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return self->close();
                              self->readBody();
                          });
    }

    void readBody()
    {
        m_phase = Phase::Receiving;
        lowest().expires_at(m_deadline);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return self->receiveFailed(ec);
                             self->dispatch();
                         });
    }

    void dispatch()
    {
        m_request.body = std::move(m_parser->get().body());
        m_keepAlive = m_parser->get().keep_alive();
        m_phase = Phase::Working;
        runOnWorker(
            [this] {
                std::optional<HttpResponse> answer = m_server.handler.serve(m_request);
                return answer;
            },
            [this](std::optional<HttpResponse> answer) { send(std::move(*answer)); });
    }

    // Runs job on a worker and then done with its result back on the network thread. The
    // connection stays alive meanwhile; the job touches only this request.
    template <class Job, class Done> void runOnWorker(Job job, Done done)
    {
        auto self = this->shared_from_this();
        auto guard = asio::make_work_guard(m_server.io);
        m_server.workers.post([self, job = std::move(job), done = std::move(done),
                               guard = std::move(guard)]() mutable {
            std::optional<HttpResponse> result;
            try {
                result = job();
            } catch (...) {
                result = self->m_server.handler.refusal(500);
            }
            asio::post(self->m_server.io,
                       [self, done = std::move(done), result = std::move(result)]() mutable {
                           done(std::move(result));
                       });
        });
    }

    // An answer to a request whose body was not read: the connection cannot be read on.
    void refuse(HttpResponse answer)
    {
        m_keepAlive = false;
        send(std::move(answer));
    }

    void send(HttpResponse answer)
    {
        m_answer = std::move(answer);
        m_phase = Phase::Sending;
        m_response.emplace(http::int_to_status(unsigned(m_answer.status)) == http::status::unknown
                               ? http::status::internal_server_error
                               : http::status(m_answer.status),
                           11);
        for (const auto &[name, value] : m_answer.headers)
            m_response->set(name, value);
        if (!m_answer.contentType.empty())
            m_response->set(http::field::content_type, m_answer.contentType);
        m_response->body() = {m_answer.body.constData(), std::size_t(m_answer.body.size())};
        m_response->keep_alive(m_keepAlive && !m_server.stopping);
        m_response->prepare_payload();
        m_serializer.emplace(*m_response);
        writeSome();
    }

    // Piece by piece, so that the time limit is on progress: a large answer to a slow but
    // live network is sent, one that is not read at all is dropped.
    void writeSome()
    {
        lowest().expires_after(m_server.limits.writeTimeout);
        http::async_write_some(
            m_stream, *m_serializer,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) {
                    self->logAnswer();
                    return self->close();
                }
                if (!self->m_serializer->is_done())
                    return self->writeSome();
                self->logAnswer();
                if (self->m_response->keep_alive() && !self->m_server.stopping) {
                    self->m_response.reset();
                    self->m_serializer.reset();
                    self->m_answer = HttpResponse{};
                    return self->awaitNextRequest();
                }
                self->finish();
            });
    }

    void logAnswer()
    {
        const double ms =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_started)
                .count() /
            1000.0;
        m_server.handler.logged(
            m_request.remoteAddress.empty() ? m_address : m_request.remoteAddress, m_answer, ms);
    }

    // The last answer is out: the sending side is closed first, and what the client still
    // sends is read and dropped for a moment, so that closing does not reset the connection
    // under an answer the client has not read yet.
    void finish()
    {
        m_phase = Phase::Closing;
        lowest().expires_after(std::chrono::seconds(1));
        if constexpr (IsTls) {
            m_stream.async_shutdown(
                [self = this->shared_from_this()](beast::error_code) { self->close(); });
        } else {
            beast::error_code ignored;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain();
        }
    }

    void drain()
    {
        if (m_drained > (1u << 20))
            return close();
        lowest().async_read_some(asio::buffer(m_scratch), [self = this->shared_from_this()](
                                                              beast::error_code ec, std::size_t n) {
            self->m_drained += n;
            if (ec)
                return self->close();
            self->drain();
        });
    }

    void close()
    {
        m_phase = Phase::Closing;
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    HttpServer::Impl &m_server;
    Stream m_stream;
    std::string m_address; // the peer's, or the client's a trusted proxy's header named
    beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    HttpRequest m_request;
    HttpResponse m_answer; // owns the body m_response points into
    std::optional<Answer> m_response;
    std::optional<Serializer> m_serializer;
    Phase m_phase = Phase::Receiving;
    bool m_keepAlive = false;
    Clock::time_point m_deadline;
    Clock::time_point m_started = Clock::now();
    std::size_t m_drained = 0;
    std::array<char, 4096> m_scratch{};
};

} // namespace

void HttpServer::Impl::accept()
{
    if (stopping || !acceptor.is_open())
        return;
    if (connections.size() >= std::size_t(std::max(1, limits.maxOpenConnections))) {
        acceptPaused = true;
        return;
    }
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (stopping)
            return;
        if (ec) {
            // Out of descriptors, say: try again shortly rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](beast::error_code waitError) {
                if (!waitError)
                    accept();
            });
            return;
        }
        beast::error_code ignored;
        // An answer goes out in more than one write (headers, body): without this, Nagle's
        // algorithm holds the last piece for the client's delayed ACK, 40 ms per request.
        socket.set_option(tcp::no_delay(true), ignored);
        beast::error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        std::string address = peerError ? std::string("-") : peer.address().to_string();
        if (tls) {
            std::make_shared<Connection<TlsStream>>(
                *this, TlsStream(beast::tcp_stream(std::move(socket)), *tls), std::move(address))
                ->start();
        } else {
            std::make_shared<Connection<PlainStream>>(*this, PlainStream(std::move(socket)),
                                                      std::move(address))
                ->start();
        }
        accept();
    });
}

HttpServer::HttpServer(HttpHandler &handler, HttpLimits limits)
    : m_impl(std::make_unique<Impl>(handler, limits))
{}

HttpServer::~HttpServer()
{
    m_impl->workers.shutdown();
}

bool HttpServer::listen(const std::string &host, int port,
                        const std::function<bool(SSL_CTX &, QString &)> &configureTls,
                        QString &error)
{
    Impl &d = *m_impl;
    if (configureTls) {
        d.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        if (!configureTls(*d.tls->native_handle(), error))
            return false;
    }
    const QString where = QStringLiteral("%1 port %2").arg(QString::fromStdString(host)).arg(port);
    beast::error_code ec;
    tcp::resolver resolver(d.io);
    const auto found = resolver.resolve(
        host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) {
        error = QStringLiteral("cannot listen on %1: the address cannot be resolved (%2)")
                    .arg(where, QString::fromStdString(ec.message()));
        return false;
    }
    const tcp::endpoint endpoint = found.begin()->endpoint();
    d.acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR only: it lets a restart bind while old connections linger in TIME_WAIT,
    // and unlike SO_REUSEPORT it never lets a second program listen on a port in use.
    if (!ec)
        d.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        d.acceptor.bind(endpoint, ec);
    if (!ec)
        d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec == asio::error::address_in_use
                    ? QStringLiteral("cannot listen on %1: the port is in use by another "
                                     "program (%2)")
                          .arg(where, QString::fromStdString(ec.message()))
                    : QStringLiteral("cannot listen on %1: %2")
                          .arg(where, QString::fromStdString(ec.message()));
        beast::error_code ignored;
        d.acceptor.close(ignored);
        return false;
    }
    d.port = d.acceptor.local_endpoint(ec).port();
    return true;
}

int HttpServer::port() const
{
    return m_impl->port;
}

bool HttpServer::run()
{
    Impl &d = *m_impl;
    if (!d.acceptor.is_open())
        return false;
    asio::post(d.io, [&d] { d.accept(); });
    d.io.run();
    d.workers.shutdown();
    return true;
}

HttpStats HttpServer::stats() const
{
    HttpStats out;
    m_impl->workers.stats(out);
    out.connectionsOpen = m_impl->openConnections.load(std::memory_order_relaxed);
    return out;
}

void HttpServer::stop()
{
    Impl &d = *m_impl;
    asio::post(d.io, [&d] { d.stopServing(); });
}

} // namespace kxservice
