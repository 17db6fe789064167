#include "server/service/Service.h"

#include "server/RequestResult.h"
#include "server/RequestServer.h"
#include "server/service/ConnectionPool.h"
#include "server/service/Passwords.h"
#include "server/service/ServiceProtocol.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>

#include <httplib.h>
#include <openssl/ssl.h>
#include <pugixml.hpp>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace kxservice {

namespace {

using Clock = std::chrono::steady_clock;

qint64 unixNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

// What the access log line of the request on this thread says. The handlers fill it; the
// logger, which httplib calls on the same thread after the answer is written, prints it.
struct LogEntry
{
    bool started = false;
    Clock::time_point start;
    QByteArray user = "-";
    QByteArray request = "-";
    int result = 0;
    bool hasResult = false;
};
thread_local LogEntry currentLog;

void setReply(httplib::Response &res, int status, int result, const QString &error,
              const QByteArray &body = {})
{
    res.status = status;
    res.set_header(protocol::ResultHeader, std::to_string(result));
    if (!error.isEmpty())
        res.set_header(protocol::ErrorHeader, QUrl::toPercentEncoding(error).toStdString());
    if (!body.isEmpty()) {
        // Sent from the answer itself (shared, not copied): a list's answer is megabytes.
        res.set_content_provider(size_t(body.size()), protocol::XmlContentType,
                                 [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                     return sink.write(body.constData() + offset, length);
                                 });
    }
    currentLog.result = result;
    currentLog.hasResult = true;
}

// "Bearer <token>"; anything else gives an empty token, which names no session.
QByteArray bearerToken(const httplib::Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return {};
    return QByteArray::fromStdString(header.substr(prefix.size()));
}

// A pool of bounded size: at most `threads` connections are served at once, and the accept
// loop waits while as many again are queued, so that further clients wait in the kernel's
// listen queue instead of in our memory.
class BoundedThreadPool : public httplib::TaskQueue
{
public:
    explicit BoundedThreadPool(int threads)
        : m_limit(std::size_t(threads))
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~BoundedThreadPool() override = default;

    void enqueue(std::function<void()> fn) override
    {
        std::unique_lock lock(m_mutex);
        m_spaceFreed.wait(lock, [this] { return m_jobs.size() < m_limit; });
        m_jobs.push_back(std::move(fn));
        m_jobAdded.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_jobAdded.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_jobAdded.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                // Connections accepted before the stop are still served.
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            m_spaceFreed.notify_one();
            job();
        }
    }

    std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_jobAdded;
    std::condition_variable m_spaceFreed;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

// A database failure told to a client names no server and no inner detail: it gets the words
// and a reference, and the operator's log the whole text under that reference.
QString logFailure(const QString &fullText)
{
    const QString reference = QString::number(QRandomGenerator::system()->generate(), 16)
                                  .rightJustified(8, QLatin1Char('0'));
    const QByteArray line =
        QStringLiteral("kxserver: database failure %1: %2\n").arg(reference, fullText).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return reference;
}

PoolSettings poolSettings(const ServiceOptions &options)
{
    PoolSettings settings;
    settings.target = options.database;
    settings.busyTimeoutMs = options.busyTimeoutMs;
    settings.timeLimitMs = options.requestTimeLimitMs;
    settings.databasePassword = options.databasePassword;
    settings.failureLog = logFailure;
    return settings;
}

bool loadCertificate(SSL_CTX &ctx, const ServiceOptions &options)
{
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    const QByteArray cert = QFile::encodeName(options.certFile);
    const QByteArray key = QFile::encodeName(options.keyFile);
    return SSL_CTX_use_certificate_chain_file(&ctx, cert.constData()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&ctx, key.constData(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(&ctx) == 1;
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

using Lease = ConnectionPool::Lease;

struct Service::Handlers
{
    // A connection for the request, or null after answering the reason. The request reached
    // the service, so the answer is 200 whatever became of it, with a text.
    static std::unique_ptr<Lease> lease(Service &svc, httplib::Response &res)
    {
        QString error;
        std::unique_ptr<Lease> lease = svc.m_pool->acquire(error);
        if (!lease)
            setReply(res, 200, kxserver::ErrorDatabase, error);
        return lease;
    }

    static void signIn(Service &svc, const httplib::Request &req, httplib::Response &res);
    static void signOut(Service &svc, const httplib::Request &req, httplib::Response &res);
    static void request(Service &svc, const httplib::Request &req, httplib::Response &res);
};

void Service::Handlers::signIn(Service &svc, const httplib::Request &req, httplib::Response &res)
{
    currentLog.request = "signin";
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(req.body.data(), req.body.size());
    const pugi::xml_node root = doc.document_element();
    if (!parsed || std::string_view(root.name()) != "SignIn") {
        setReply(res, 400, protocol::ErrorService, QStringLiteral("登录请求格式不正确"));
        return;
    }
    const QString login = QString::fromUtf8(root.attribute("user").value());
    const QString password = QString::fromUtf8(root.attribute("password").value());
    if (login.isEmpty() || login.size() > 64 || password.size() > 1024) {
        setReply(res, 401, protocol::ErrorSignIn, QStringLiteral("用户名或密码错误"));
        return;
    }
    const std::unique_ptr<Lease> lease = Handlers::lease(svc, res);
    if (!lease)
        return;
    Accounts accounts(lease->database(), svc.m_options.sessions);
    const SignInResult r =
        accounts.signIn(login, password, QString::fromStdString(req.remote_addr), unixNow());
    switch (r.outcome) {
    case SignInOutcome::SignedIn: {
        currentLog.user = r.user.login.toUtf8();
        pugi::xml_document answer;
        pugi::xml_node session = answer.append_child("Session");
        session.append_attribute("token").set_value(r.token.constData());
        session.append_attribute("user").set_value(r.user.login.toUtf8().constData());
        session.append_attribute("idleTimeout")
            .set_value(static_cast<long long>(svc.m_options.sessions.idleTimeoutSeconds));
        session.append_attribute("lifetime")
            .set_value(static_cast<long long>(svc.m_options.sessions.lifetimeSeconds));
        std::ostringstream out;
        answer.save(out, "", pugi::format_raw);
        setReply(res, 200, kxserver::ResultOk, {}, QByteArray::fromStdString(out.str()));
        return;
    }
    case SignInOutcome::WrongCredentials:
        // Slowed on every failure, so that guessing costs time even below the limits.
        std::this_thread::sleep_for(std::chrono::milliseconds(svc.m_options.failedSignInDelayMs));
        setReply(res, 401, protocol::ErrorSignIn, QStringLiteral("用户名或密码错误"));
        return;
    case SignInOutcome::Disabled:
        setReply(res, 403, protocol::ErrorSignIn,
                 QStringLiteral("用户“%1”已被停用，请联系系统管理员").arg(login));
        return;
    case SignInOutcome::Throttled:
        setReply(res, 429, protocol::ErrorSignIn,
                 QStringLiteral("登录失败次数过多，请%1分钟后再试")
                     .arg((svc.m_options.sessions.failureWindowSeconds + 59) / 60));
        return;
    case SignInOutcome::DatabaseError:
        break;
    }
    setReply(res, 200, kxserver::ErrorDatabase, r.error);
}

void Service::Handlers::signOut(Service &svc, const httplib::Request &req, httplib::Response &res)
{
    currentLog.request = "signout";
    const std::unique_ptr<Lease> lease = Handlers::lease(svc, res);
    if (!lease)
        return;
    QString error;
    Accounts accounts(lease->database(), svc.m_options.sessions);
    if (!accounts.signOut(bearerToken(req), error)) {
        setReply(res, 200, kxserver::ErrorDatabase, error);
        return;
    }
    setReply(res, 200, kxserver::ResultOk, {});
}

void Service::Handlers::request(Service &svc, const httplib::Request &req, httplib::Response &res)
{
    // The route's pattern lets only letters, digits and '_' through: safe to log.
    const QByteArray name = QByteArray::fromStdString(req.matches[1].str());
    currentLog.request = name;
    const std::unique_ptr<Lease> lease = Handlers::lease(svc, res);
    if (!lease)
        return;
    QString error;
    SessionUser user;
    SessionCheck check = SessionCheck::DatabaseError;
    // The session check reads (and now and then moves the idle clock, which bears doing
    // twice): a connection lost under it is replaced once, as a read request's is.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Accounts accounts(lease->database(), svc.m_options.sessions);
        check = accounts.authenticate(bearerToken(req), unixNow(), user, error);
        if (check != SessionCheck::DatabaseError || lease->server().isOpen() ||
            lease->server().timeLimitHit() || attempt > 0)
            break;
        if (!lease->reconnect(error))
            break;
    }
    switch (check) {
    case SessionCheck::Valid:
        break;
    case SessionCheck::Invalid:
        setReply(res, 401, protocol::ErrorSession, QStringLiteral("登录已过期，请重新登录"));
        return;
    case SessionCheck::DatabaseError:
        setReply(res, 200, kxserver::ErrorDatabase, error);
        return;
    }
    currentLog.user = user.login.toUtf8();

    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString params = utf8(QByteArrayView(req.body.data(), qsizetype(req.body.size())));
    if (utf8.hasError()) {
        setReply(res, 200, kxserver::ErrorBadParams, QStringLiteral("请求参数不是有效的UTF-8文本"));
        return;
    }
    lease->server().setUserName(user.login);
    QByteArray answer;
    // Read as Latin-1 so that any byte reaches the id check and is refused there.
    const QString requestId =
        QString::fromLatin1(req.get_header_value(protocol::RequestIdHeader));
    int result =
        lease->server().execute(QString::fromLatin1(name), params, requestId, answer, error);
    // The store's text says what the time limit did; a handler that named the failure
    // otherwise (a check that could not read its row) is told as the time limit.
    if (lease->server().timeLimitHit() && result < 0 && result != kxserver::ErrorDatabase) {
        answer.clear();
        error = QStringLiteral("请求超过%1秒仍未完成，已取消，数据未改变")
                    .arg(svc.m_options.requestTimeLimitMs / 1000.0);
        result = kxserver::ErrorDatabase;
    }
    if (result < 0 && lease->server().lastOutcomeUnknown())
        res.set_header(protocol::RetryHeader, "1");
    setReply(res, 200, result, error, answer);
}

QString shownTarget(const QString &target)
{
    return kxserver::shownTarget(target);
}

Service::Service(ServiceOptions options, AccessLog log)
    : m_options(std::move(options))
    , m_log(std::move(log))
    , m_pool(std::make_unique<ConnectionPool>(poolSettings(m_options)))
{}

Service::~Service() = default;

bool Service::isTls() const
{
    return !m_options.certFile.isEmpty();
}

bool Service::listen(QString &error)
{
    if (m_options.certFile.isEmpty() != m_options.keyFile.isEmpty()) {
        error = QStringLiteral("TLS needs both --cert and --key");
        return false;
    }
    if (!isTls() && !isLoopbackHost(m_options.host)) {
        error = QStringLiteral("without --cert and --key the service listens on the loopback "
                               "address only (got %1): passwords must not cross a network "
                               "in the clear")
                    .arg(m_options.host);
        return false;
    }
    if (!initCrypto()) {
        error = QStringLiteral("libsodium cannot start");
        return false;
    }
    if (!kxserver::isPostgresTarget(m_options.database) && !QFileInfo::exists(m_options.database)) {
        error = QStringLiteral("the database %1 does not exist").arg(m_options.database);
        return false;
    }
    // Opening once here migrates the file before the first client comes, and says at start
    // when it cannot be served.
    {
        QString openError;
        if (!m_pool->acquire(openError)) {
            error = QStringLiteral("the database %1 cannot be opened: %2")
                        .arg(shownTarget(m_options.database), openError);
            return false;
        }
    }

    if (isTls()) {
        const ServiceOptions &options = m_options;
        auto tls = std::make_unique<httplib::SSLServer>(
            [&options](SSL_CTX &ctx) { return loadCertificate(ctx, options); });
        if (!tls->is_valid()) {
            error = QStringLiteral("the certificate %1 or the key %2 cannot be used")
                        .arg(m_options.certFile, m_options.keyFile);
            return false;
        }
        m_http = std::move(tls);
    } else {
        m_http = std::make_unique<httplib::Server>();
    }

    httplib::Server &http = *m_http;
    const int connections = std::max(1, m_options.maxConnections);
    http.new_task_queue = [connections] { return new BoundedThreadPool(connections); };
    http.set_payload_max_length(m_options.maxBodyBytes);
    // An answer goes out in more than one write (headers, body): without this, Nagle's
    // algorithm holds the last piece for the client's delayed ACK, 40 ms per request.
    http.set_tcp_nodelay(true);
    http.set_read_timeout(m_options.ioTimeoutSeconds);
    http.set_write_timeout(m_options.ioTimeoutSeconds);
    // An idle keep-alive connection delays a graceful stop by up to this long.
    http.set_keep_alive_timeout(2);
    http.set_keep_alive_max_count(1000);

    http.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        currentLog = LogEntry{};
        currentLog.started = true;
        currentLog.start = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Post(protocol::SessionPath, [this](const httplib::Request &req, httplib::Response &res) {
        Handlers::signIn(*this, req, res);
    });
    http.Delete(protocol::SessionPath, [this](const httplib::Request &req, httplib::Response &res) {
        Handlers::signOut(*this, req, res);
    });
    http.Post(std::string(protocol::RequestPrefix) + "([A-Za-z0-9_]{1,64})",
              [this](const httplib::Request &req, httplib::Response &res) {
                  Handlers::request(*this, req, res);
              });
    // Failures that httplib answers itself (too large, malformed, unknown path) carry the
    // protocol's headers too, so that the client can show a text.
    http.set_error_handler([this](const httplib::Request &, httplib::Response &res) {
        if (res.has_header(protocol::ResultHeader))
            return;
        QString text;
        switch (res.status) {
        case 413:
            text =
                QStringLiteral("请求过大（超过%1字节），服务拒绝处理").arg(m_options.maxBodyBytes);
            break;
        case 404:
        case 405:
            text = QStringLiteral("服务不支持该请求（协议版本 v1）");
            break;
        default:
            text = QStringLiteral("服务无法处理该请求（HTTP %1）").arg(res.status);
            break;
        }
        setReply(res, res.status, protocol::ErrorService, text);
    });
    http.set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            setReply(res, 500, protocol::ErrorService, QStringLiteral("服务内部错误"));
        });
    http.set_logger([this](const httplib::Request &req, const httplib::Response &res) {
        const LogEntry entry = currentLog;
        currentLog = LogEntry{};
        if (!m_log)
            return;
        const QByteArray ms =
            entry.started
                ? QByteArray::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                         Clock::now() - entry.start)
                                             .count() /
                                         1000.0,
                                     'f', 1)
                : QByteArray("-");
        m_log(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + ' ' +
              QByteArray::fromStdString(req.remote_addr) + " user=" + entry.user +
              " request=" + entry.request + " status=" + QByteArray::number(res.status) +
              " result=" + (entry.hasResult ? QByteArray::number(entry.result) : "-") +
              " ms=" + ms);
    });

    // cpp-httplib listens with a backlog of 5. Clients that connect together past it wait for
    // the kernel to retry their handshake, and one whose request then comes later than the
    // keep-alive wait is dropped unanswered: 32 hosts signing in at once lost some. The
    // socket's backlog is raised once it is bound.
    int listening = -1;
    http.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    const std::string host = m_options.host.toStdString();
    if (m_options.port == 0) {
        m_port = http.bind_to_any_port(host);
    } else if (http.bind_to_port(host, m_options.port)) {
        m_port = m_options.port;
    }
    if (m_port <= 0 || listening < 0 || ::listen(listening, SOMAXCONN) != 0) {
        error =
            QStringLiteral("cannot listen on %1 port %2").arg(m_options.host).arg(m_options.port);
        m_port = 0;
        return false;
    }
    return true;
}

bool Service::run()
{
    return m_http && m_http->listen_after_bind();
}

void Service::stop()
{
    if (m_http)
        m_http->stop();
}

} // namespace kxservice
