#include "server/service/Service.h"

#include "server/RequestResult.h"
#include "server/RequestServer.h"
#include "server/service/ConnectionPool.h"
#include "server/service/Health.h"
#include "server/service/HttpServer.h"
#include "server/service/Metrics.h"
#include "server/service/Passwords.h"
#include "server/service/ServiceProtocol.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>

#include <openssl/ssl.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace kxservice {

namespace {

using Clock = std::chrono::steady_clock;

// Sessions and failure counts run on the database's clock, which every instance serving it
// shares: a machine whose clock jumps back neither lengthens a session or a lockout nor
// disagrees with the others. nullopt with the database's text.
std::optional<qint64> databaseNow(kxserver::Database &db, QString &error)
{
    const std::optional<qint64> now = db.currentUnixTime();
    if (!now)
        error = db.errorText();
    return now;
}

void setReply(HttpResponse &res, int status, int result, const QString &error,
              const QByteArray &body = {})
{
    res.status = status;
    res.setHeader(protocol::ResultHeader, std::to_string(result));
    if (!error.isEmpty())
        res.setHeader(protocol::ErrorHeader, QUrl::toPercentEncoding(error).toStdString());
    if (!body.isEmpty()) {
        res.body = body;
        res.contentType = protocol::XmlContentType;
    }
    res.logResult = result;
}

HttpResponse reply(int status, int result, const QString &error)
{
    HttpResponse res;
    setReply(res, status, result, error);
    return res;
}

// "Bearer <token>"; anything else gives an empty token, which names no session.
QByteArray bearerToken(const HttpRequest &req)
{
    const std::string header = req.header("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return {};
    return QByteArray::fromStdString(header.substr(prefix.size()));
}

enum class Route { SignIn, SignOut, Request, Health, WrongMethod, Unknown };

// The request name of a request route: letters, digits and '_', so safe to log.
Route routeOf(const std::string &method, const std::string &target, QByteArray &name)
{
    const std::string_view path(target);
    if (path == protocol::HealthPath)
        return method == "GET" ? Route::Health : Route::WrongMethod;
    if (path == protocol::SessionPath) {
        if (method == "POST")
            return Route::SignIn;
        return method == "DELETE" ? Route::SignOut : Route::WrongMethod;
    }
    const std::string_view prefix(protocol::RequestPrefix);
    if (path.substr(0, prefix.size()) != prefix)
        return Route::Unknown;
    const std::string_view rest = path.substr(prefix.size());
    const bool valid =
        !rest.empty() && rest.size() <= 64 && std::all_of(rest.begin(), rest.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_';
        });
    if (!valid)
        return Route::Unknown;
    name = QByteArray(rest.data(), qsizetype(rest.size()));
    return method == "POST" ? Route::Request : Route::WrongMethod;
}

// The body's type must be the documented one. Browsers send form, multipart and plain-text
// bodies to any address without asking; an XML body from a page needs the server's consent,
// which this service never gives. Empty when the type is acceptable, else the refusal's text.
QString contentTypeProblem(const std::string &value)
{
    const QString type = QString::fromStdString(value).trimmed().toLower();
    const QStringList parts = type.split(QLatin1Char(';'));
    const QString mediaType = parts.first().trimmed();
    if (mediaType == QLatin1String("application/xml")) {
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString param = parts[i].trimmed().remove(QLatin1Char('"'));
            if (param.startsWith(QLatin1String("charset=")) &&
                param != QLatin1String("charset=utf-8"))
                return QStringLiteral("请求内容的字符集必须是 UTF-8（收到 %1）")
                    .arg(QString::fromStdString(value));
        }
        return {};
    }
    if (mediaType == QLatin1String("application/x-www-form-urlencoded"))
        return QStringLiteral("请求内容不能是表单编码（application/x-www-form-urlencoded，curl "
                              "--data 的默认值），请发送 Content-Type: application/xml");
    if (mediaType.isEmpty())
        return QStringLiteral("请求缺少内容类型，请发送 Content-Type: application/xml");
    return QStringLiteral("不支持的请求内容类型 %1，请发送 Content-Type: application/xml")
        .arg(QString::fromStdString(value));
}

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

// TLS 1.2 and 1.3. TLS 1.2 offers only suites with forward secrecy (ECDHE) and an AEAD
// cipher, the current "intermediate" profile without its finite-field DHE: no static RSA key
// exchange, no CBC with SHA-1. TLS 1.3's own suites all qualify and stay as OpenSSL has them.
bool loadCertificate(SSL_CTX &ctx, const ServiceOptions &options)
{
    static constexpr char Tls12Suites[] =
        "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
        "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
        "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_set_cipher_list(&ctx, Tls12Suites) != 1 ||
        SSL_CTX_set1_groups_list(&ctx, "X25519:prime256v1:secp384r1") != 1)
        return false;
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

// The protocol on the HTTP layer: what is refused from the headers alone, what needs the
// session before a body is read, and the requests themselves.
class Service::Handlers final : public HttpHandler
{
public:
    explicit Handlers(Service &svc)
        : m_svc(svc)
    {}

    std::optional<HttpResponse> screen(const HttpRequest &head, std::size_t &bodyLimit) override;
    std::optional<HttpResponse> admit(const HttpRequest &head) override;
    HttpResponse serve(const HttpRequest &request) override;
    HttpResponse refusal(int status) override;
    void logged(const std::string &address, const HttpResponse &response, double ms) override;

private:
    // A connection for the request, or null after answering the reason. The request reached
    // the service, so the answer is 200 whatever became of it, with a text.
    static std::unique_ptr<Lease> lease(Service &svc, HttpResponse &res)
    {
        QString error;
        bool timeLimitHit = false;
        std::unique_ptr<Lease> lease = svc.m_pool->acquire(error, &timeLimitHit);
        if (!lease) {
            setReply(res, 200, kxserver::ErrorDatabase, error);
            // Nothing ran, and the primary may be moving to its standby; a database that
            // stalls past the time limit is not waited for again.
            if (!timeLimitHit)
                res.setHeader(protocol::RetryHeader, protocol::RetryLater);
            svc.countFailure(timeLimitHit ? kxserver::ErrorCause::TimedOut
                                          : kxserver::ErrorCause::CannotOpen);
            if (timeLimitHit)
                svc.countCancelled();
        }
        return lease;
    }
    // A database failure that left the connection closed, not by the time limit: the server
    // went away under the request or could not be reached again, before anything committed.
    static bool lostTheDatabase(Lease &lease)
    {
        return !lease.server().isOpen() && !lease.server().timeLimitHit();
    }
    // The cause of the failure the lease's connection last met (Other when it is gone).
    static kxserver::ErrorCause causeOf(Lease &lease)
    {
        kxserver::Database *db = lease.server().database();
        return db && db->errorCause() != kxserver::ErrorCause::None ? db->errorCause()
                                                                    : kxserver::ErrorCause::Other;
    }

    HttpResponse health() const;
    static void signIn(Service &svc, const HttpRequest &req, HttpResponse &res);
    static void signOut(Service &svc, const HttpRequest &req, HttpResponse &res);
    static void request(Service &svc, const QByteArray &name, const HttpRequest &req,
                        HttpResponse &res);
    // Whether the request's token names a live session, whose user it gives; else the answer
    // is in res.
    static bool session(Service &svc, Lease &lease, const HttpRequest &req, SessionUser &user,
                        HttpResponse &res);

    Service &m_svc;
};

HttpResponse Service::Handlers::health() const
{
    const HealthMonitor::Answer answer = m_svc.m_health->answer();
    HttpResponse res;
    res.status = answer.healthy ? 200 : 503;
    res.contentType = "text/plain; charset=utf-8";
    res.setHeader("Cache-Control", "no-store");
    res.body = answer.text;
    res.logRequest = "health";
    return res;
}

void Service::Handlers::signIn(Service &svc, const HttpRequest &req, HttpResponse &res)
{
    res.logRequest = "signin";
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
        // As late as any other failure: the answer's time tells nothing about the name.
        std::this_thread::sleep_for(std::chrono::milliseconds(svc.m_options.failedSignInDelayMs));
        setReply(res, 401, protocol::ErrorSignIn, QStringLiteral("用户名或密码错误"));
        return;
    }
    const std::unique_ptr<Lease> lease = Handlers::lease(svc, res);
    if (!lease)
        return;
    QString clockError;
    const std::optional<qint64> now = databaseNow(lease->database(), clockError);
    // A sign-in that lost its database made no session the user was told of: sent again, it
    // signs in afresh.
    const auto failed = [&lease, &res](const QString &error) {
        setReply(res, 200, kxserver::ErrorDatabase, error);
        if (lostTheDatabase(*lease))
            res.setHeader(protocol::RetryHeader, protocol::RetryLater);
    };
    if (!now) {
        failed(clockError);
        return;
    }
    Accounts accounts(lease->database(), svc.m_options.sessions);
    const SignInResult r =
        accounts.signIn(login, password, QString::fromStdString(req.remoteAddress), *now);
    switch (r.outcome) {
    case SignInOutcome::SignedIn: {
        res.logUser = r.user.login.toUtf8();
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
    if (lease->server().timeLimitHit())
        svc.countCancelled();
    svc.countFailure(causeOf(*lease));
    failed(r.error);
}

void Service::Handlers::signOut(Service &svc, const HttpRequest &req, HttpResponse &res)
{
    res.logRequest = "signout";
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

bool Service::Handlers::session(Service &svc, Lease &lease, const HttpRequest &req,
                                SessionUser &user, HttpResponse &res)
{
    QString error;
    SessionCheck check = SessionCheck::DatabaseError;
    // The session check reads (and now and then moves the idle clock, which bears doing
    // twice): a connection lost under it is replaced once, as a read request's is.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Accounts accounts(lease.database(), svc.m_options.sessions);
        check = accounts.authenticate(bearerToken(req), user, error);
        if (check != SessionCheck::DatabaseError || lease.server().isOpen() ||
            lease.server().timeLimitHit() || attempt > 0)
            break;
        if (svc.m_metrics)
            svc.m_metrics->retried(Metrics::Retry::Reconnect);
        if (!lease.reconnect(error))
            break;
    }
    switch (check) {
    case SessionCheck::Valid:
        return true;
    case SessionCheck::Invalid:
        setReply(res, 401, protocol::ErrorSession, QStringLiteral("登录已过期，请重新登录"));
        return false;
    case SessionCheck::DatabaseError:
        break;
    }
    if (lease.server().timeLimitHit())
        svc.countCancelled();
    svc.countFailure(causeOf(lease));
    setReply(res, 200, kxserver::ErrorDatabase, error);
    if (lostTheDatabase(lease))
        res.setHeader(protocol::RetryHeader, protocol::RetryLater);
    return false;
}

void Service::Handlers::request(Service &svc, const QByteArray &name, const HttpRequest &req,
                                HttpResponse &res)
{
    res.logRequest = name;
    const std::unique_ptr<Lease> lease = Handlers::lease(svc, res);
    if (!lease)
        return;
    SessionUser user;
    if (!session(svc, *lease, req, user, res))
        return;
    res.logUser = user.login.toUtf8();

    QString error;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString params = utf8(QByteArrayView(req.body.data(), qsizetype(req.body.size())));
    if (utf8.hasError()) {
        setReply(res, 200, kxserver::ErrorBadParams, QStringLiteral("请求参数不是有效的UTF-8文本"));
        return;
    }
    lease->server().setUserName(user.login);
    // Read a moment ago with the session, on this connection, outside any transaction as
    // the request's own look-up would be: not asked for again.
    lease->server().setKnownUser(kxserver::UserAccount{user.id, user.login, user.name, user.admin});
    lease->server().setClientAddress(QString::fromStdString(req.remoteAddress));
    QByteArray answer;
    // Read as Latin-1 so that any byte reaches the id check and is refused there.
    const QString requestId = QString::fromLatin1(req.header(protocol::RequestIdHeader));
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
        res.setHeader(protocol::RetryHeader, protocol::RetryInDoubt);
    else if (result == kxserver::ErrorDatabase && lostTheDatabase(*lease))
        res.setHeader(protocol::RetryHeader, protocol::RetryLater);
    if (svc.m_metrics) {
        const kxserver::RequestServer &server = lease->server();
        if (server.lastConflictRetries() > 0)
            svc.m_metrics->retried(Metrics::Retry::Conflict, server.lastConflictRetries());
        if (server.lastReconnects() > 0)
            svc.m_metrics->retried(Metrics::Retry::Reconnect, server.lastReconnects());
        if (result == kxserver::ErrorDatabase)
            svc.countFailure(server.lastErrorCause());
        if (server.timeLimitHit())
            svc.countCancelled();
    }
    setReply(res, 200, result, error, answer);
}

std::optional<HttpResponse> Service::Handlers::screen(const HttpRequest &head,
                                                      std::size_t &bodyLimit)
{
    QByteArray name;
    const Route route = routeOf(head.method, head.target, name);
    std::optional<HttpResponse> refused;
    const auto refuse = [&refused](int status, int result, const QString &text) {
        refused = reply(status, result, text);
    };
    // Answered from the latest check, here on the network thread: no worker, no database,
    // no session, nothing counted against sign-ins.
    if (route == Route::Health)
        return health();
    // A page in a browser can send to a service on the user's own machine; a host never
    // sends an Origin. Refused before anything is counted, so that no page can use up the
    // failed sign-ins of an address and lock its users out.
    if (head.hasHeader("Origin"))
        refuse(403, protocol::ErrorService, QStringLiteral("服务不接受网页（浏览器）发来的请求"));
    else if (route == Route::Unknown || route == Route::WrongMethod)
        refused = refusal(route == Route::Unknown ? 404 : 405);
    else if (route != Route::SignOut && !contentTypeProblem(head.header("Content-Type")).isEmpty())
        refuse(415, protocol::ErrorService, contentTypeProblem(head.header("Content-Type")));
    // A token of a form the service never makes names no session: known without the
    // database, and the body is not read.
    else if (route == Route::Request && !isWellFormedToken(bearerToken(head)))
        refuse(401, protocol::ErrorSession, QStringLiteral("登录已过期，请重新登录"));
    if (refused) {
        refused->logRequest = route == Route::Request   ? name
                              : route == Route::SignIn  ? QByteArray("signin")
                              : route == Route::SignOut ? QByteArray("signout")
                                                        : QByteArray("-");
        return refused;
    }
    // A sign-in is a name and a password; signing out carries nothing.
    if (route == Route::SignIn)
        bodyLimit = std::min<std::size_t>(bodyLimit, 8 * 1024);
    else if (route == Route::SignOut)
        bodyLimit = std::min<std::size_t>(bodyLimit, 1024);
    return std::nullopt;
}

std::optional<HttpResponse> Service::Handlers::admit(const HttpRequest &head)
{
    QByteArray name;
    if (routeOf(head.method, head.target, name) != Route::Request)
        return std::nullopt;
    HttpResponse res;
    res.logRequest = name;
    const std::unique_ptr<Lease> lease = Handlers::lease(m_svc, res);
    SessionUser user;
    if (!lease || !session(m_svc, *lease, head, user, res))
        return res;
    return std::nullopt;
}

HttpResponse Service::Handlers::serve(const HttpRequest &request)
{
    HttpResponse res;
    QByteArray name;
    switch (routeOf(request.method, request.target, name)) {
    case Route::SignIn:
        signIn(m_svc, request, res);
        break;
    case Route::SignOut:
        signOut(m_svc, request, res);
        break;
    case Route::Request:
        Handlers::request(m_svc, name, request, res);
        break;
    case Route::Health:
        return health();
    case Route::WrongMethod:
        return refusal(405);
    case Route::Unknown:
        return refusal(404);
    }
    return res;
}

HttpResponse Service::Handlers::refusal(int status)
{
    QString text;
    switch (status) {
    case 400:
        text = QStringLiteral("请求格式不正确（HTTP 400），服务拒绝处理");
        break;
    case 413:
        text = QStringLiteral("请求过大（超过%1字节），服务拒绝处理")
                   .arg(m_svc.m_options.maxBodyBytes);
        break;
    case 414:
    case 431:
        text = QStringLiteral("请求头过大，服务拒绝处理（HTTP %1）").arg(status);
        break;
    case 404:
    case 405:
        text = QStringLiteral("服务不支持该请求（协议版本 v1）");
        break;
    case 500:
        text = QStringLiteral("服务内部错误");
        break;
    default:
        text = QStringLiteral("服务无法处理该请求（HTTP %1）").arg(status);
        break;
    }
    return reply(status, protocol::ErrorService, text);
}

void Service::Handlers::logged(const std::string &address, const HttpResponse &res, double ms)
{
    // A balancer asks every few seconds: its checks would bury the clients' lines (and
    // the requests' figures). What they are told changes rarely, and each change goes to
    // standard error.
    if (res.logRequest == "health")
        return;
    if (m_svc.m_metrics)
        m_svc.m_metrics->requestDone(
            std::string_view(res.logRequest.constData(), std::size_t(res.logRequest.size())),
            res.status, res.logResult, ms / 1000.0);
    if (!m_svc.m_log)
        return;
    m_svc.m_log(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + ' ' +
                QByteArray::fromStdString(address) + " user=" + res.logUser +
                " request=" + res.logRequest + " status=" + QByteArray::number(res.status) +
                " result=" + (res.logResult ? QByteArray::number(*res.logResult) : "-") +
                " ms=" + QByteArray::number(ms, 'f', 1));
}

// The metrics' own address answers the one path, from the network thread: a scrape reads
// counters and takes two short locks, and needs no worker.
class Service::MetricsHandler final : public HttpHandler
{
public:
    explicit MetricsHandler(Service &svc)
        : m_svc(svc)
    {}

    std::optional<HttpResponse> screen(const HttpRequest &head, std::size_t &) override
    {
        const std::string_view target(head.target);
        const std::string_view path = target.substr(0, target.find('?'));
        if (path != MetricsPath)
            return refusal(404);
        if (head.method != "GET")
            return refusal(405);
        HttpResponse res;
        res.contentType = "text/plain; version=0.0.4; charset=utf-8";
        res.body = QByteArray::fromStdString(m_svc.m_metrics->render(m_svc.gauges()));
        return res;
    }
    std::optional<HttpResponse> admit(const HttpRequest &) override { return std::nullopt; }
    HttpResponse serve(const HttpRequest &) override { return refusal(404); }
    HttpResponse refusal(int status) override
    {
        HttpResponse res;
        res.status = status;
        res.contentType = "text/plain; charset=utf-8";
        res.body = status == 404   ? "only /kx/v1/metrics here\n"
                   : status == 405 ? "GET only\n"
                                   : "refused\n";
        return res;
    }
    // Scrapes are not the clients' requests: no access log, no counts.
    void logged(const std::string &, const HttpResponse &, double) override {}

    static constexpr std::string_view MetricsPath = "/kx/v1/metrics";

private:
    Service &m_svc;
};

MetricsGauges Service::gauges() const
{
    MetricsGauges g;
    g.poolIdle = m_pool->idle();
    g.poolInUse = m_pool->inUse();
    g.poolOpened = m_pool->opened();
    if (m_http) {
        const HttpStats http = m_http->stats();
        g.workers = http.workers;
        g.workersBusy = http.workersBusy;
        g.requestsWaiting = http.requestsWaiting;
        g.workerWaits = http.workerWaits;
        g.connectionsOpen = http.connectionsOpen;
    }
    g.healthy = m_health && m_health->answer().healthy;
    return g;
}

void Service::countFailure(kxserver::ErrorCause cause)
{
    if (m_metrics)
        m_metrics->databaseError(cause);
}

void Service::countCancelled()
{
    if (m_metrics)
        m_metrics->cancelledByTimeLimit();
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

    HealthSettings health;
    health.target = m_options.database;
    health.databasePassword = m_options.databasePassword;
    health.busyTimeoutMs = m_options.busyTimeoutMs;
    health.report = [](const QString &text) {
        const QByteArray line = (QStringLiteral("kxserver: ") + text + QLatin1Char('\n')).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    };
    if (m_options.metricsPort >= 0) {
        if (m_options.metricsPort == m_options.port && m_options.port != 0) {
            error = QStringLiteral("the metrics need a port of their own, not the service's %1")
                        .arg(m_options.port);
            return false;
        }
        m_metrics = std::make_unique<Metrics>(kxserver::RequestServer::requestNames());
    }
    m_health = std::make_unique<HealthMonitor>(std::move(health));
    // The first answer is a real one: a balancer may ask as soon as the port is open.
    m_health->checkNow();

    HttpLimits limits;
    limits.maxBodyBytes = m_options.maxBodyBytes;
    limits.workers = std::max(1, m_options.maxConnections);
    // Connections that are still sending their request hold no worker, only a buffer; they
    // are bounded so that a crowd of them cannot take every descriptor.
    limits.maxOpenConnections = std::max(64, 8 * limits.workers);
    if (!m_options.trustedProxies.isEmpty()) {
        std::vector<std::pair<QHostAddress, int>> proxies;
        for (const QString &entry : m_options.trustedProxies) {
            const std::pair<QHostAddress, int> subnet =
                entry.contains(QLatin1Char('/'))
                    ? QHostAddress::parseSubnet(entry)
                    : std::pair<QHostAddress, int>(
                          QHostAddress(entry),
                          QHostAddress(entry).protocol() == QAbstractSocket::IPv6Protocol ? 128
                                                                                          : 32);
            if (subnet.first.isNull()) {
                error =
                    QStringLiteral("trusted proxy %1: not an address or ADDRESS/BITS").arg(entry);
                return false;
            }
            proxies.push_back(subnet);
        }
        limits.trustedProxy = [proxies](const std::string &address) {
            const QHostAddress peer(QString::fromStdString(address));
            return std::any_of(proxies.begin(), proxies.end(),
                               [&peer](const auto &net) { return peer.isInSubnet(net); });
        };
    }
    limits.proxyProtocol = m_options.proxyProtocol && limits.trustedProxy != nullptr;
    limits.requestTimeout = std::chrono::seconds(m_options.ioTimeoutSeconds);
    limits.writeTimeout = std::chrono::seconds(m_options.ioTimeoutSeconds);
    m_handlers = std::make_unique<Handlers>(*this);
    m_http = std::make_unique<HttpServer>(*m_handlers, limits);
    std::function<bool(SSL_CTX &, QString &)> tls;
    if (isTls()) {
        tls = [this](SSL_CTX &ctx, QString &tlsError) {
            if (loadCertificate(ctx, m_options))
                return true;
            tlsError = QStringLiteral("the certificate %1 or the key %2 cannot be used")
                           .arg(m_options.certFile, m_options.keyFile);
            return false;
        };
    }
    if (!m_http->listen(m_options.host.toStdString(), m_options.port, tls, error)) {
        m_http.reset();
        return false;
    }
    m_port = m_http->port();
    if (m_metrics) {
        // Scrapes are small and few: one worker, a handful of connections, plain HTTP (the
        // figures carry no secret; keep the address on the operators' network).
        HttpLimits metricsLimits;
        metricsLimits.workers = 1;
        metricsLimits.maxOpenConnections = 16;
        metricsLimits.maxBodyBytes = 1024;
        m_metricsHandler = std::make_unique<MetricsHandler>(*this);
        m_metricsHttp = std::make_unique<HttpServer>(*m_metricsHandler, metricsLimits);
        QString metricsError;
        if (!m_metricsHttp->listen(m_options.metricsHost.toStdString(), m_options.metricsPort, {},
                                   metricsError)) {
            error = QStringLiteral("metrics: %1").arg(metricsError);
            m_metricsHttp.reset();
            m_http.reset();
            return false;
        }
        m_metricsPort = m_metricsHttp->port();
    }
    return true;
}

bool Service::run()
{
    if (!m_http)
        return false;
    m_health->start();
    std::thread metrics;
    if (m_metricsHttp)
        metrics = std::thread([this] { m_metricsHttp->run(); });
    const bool served = m_http->run();
    if (m_metricsHttp) {
        m_metricsHttp->stop();
        metrics.join();
    }
    m_health->stop();
    return served;
}

void Service::stop()
{
    if (m_http)
        m_http->stop();
}

} // namespace kxservice
