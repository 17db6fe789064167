#include "host/ServiceClient.h"

#include "runtime/data/Prefault.h"
#include "server/service/ServiceProtocol.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <sstream>

namespace kxhost {

namespace protocol = kxservice::protocol;

namespace {

using Clock = std::chrono::steady_clock;

// A loopback address as a URL's host gives it: localhost, 127.0.0.0/8, ::1 or ::1's mapped
// IPv4 form. Read with the C library's parser, which the network library (not otherwise
// needed by the host) would add to every start.
bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

// What a Content-Length may make the client set aside before the bytes come: a claimed
// length beyond it (a damaged or hostile answer) is not trusted with memory up front; the
// buffer grows as the data arrives.
constexpr qsizetype MaxReservedAnswer = qsizetype(16) << 20;
// A QByteArray's bound, less room for its terminator.
constexpr qsizetype MaxAnswerBytes = std::numeric_limits<qsizetype>::max() / 2;
// libcurl's receive buffer: a list's answer is megabytes, and 16 KiB reads cost a system
// call each.
constexpr long ReceiveBufferBytes = 1 << 20;

// 128 random bits: ids of different hosts and runs never meet.
QByteArray newRequestId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

bool startsWithName(const char *line, std::size_t n, const char *name, std::size_t &valueAt)
{
    const std::size_t len = std::strlen(name);
    if (n <= len || line[len] != ':' || qstrnicmp(line, name, len) != 0)
        return false;
    valueAt = len + 1;
    while (valueAt < n && (line[valueAt] == ' ' || line[valueAt] == '\t'))
        ++valueAt;
    return true;
}

void initCurl()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(ready);
}

} // namespace

struct ServiceClient::Reply
{
    enum class Outcome {
        Answered,  // the service answered (status, result, body below)
        NotSent,   // no connection: the request cannot have run
        Lost,      // sent, but the answer did not come whole
        Refused,   // TLS refused the service (certificate, handshake, CA file)
        Cancelled, // the user abandoned the wait
        TooLarge,  // the answer did not fit in memory
        // A balancer in front answered that no instance can take the request now (HTTP 503
        // without a result): it reached none, so it cannot have run.
        Unavailable,
    };
    Outcome outcome = Outcome::NotSent;
    CURLcode code = CURLE_OK;
    int status = 0;
    bool hasResult = false;
    int result = 0;
    bool outcomeUnknown = false; // the service could not tell whether the write committed
    bool retryLater = false;     // nothing ran: no database that takes writes was in reach
    QString text;
    QByteArray body;
    qsizetype claimedLength = -1;
};

// One keep-alive connection to the service, driven by libcurl's multi interface so that a
// wait can be woken from another thread (cancel) instead of running into its timeout.
class ServiceClient::Connection
{
public:
    Connection(const ServiceEndpoint &endpoint, std::string base)
        : m_endpoint(endpoint)
        , m_base(std::move(base))
    {
        initCurl();
        m_easy = curl_easy_init();
        m_multi = curl_multi_init();
        if (m_multi && m_easy)
            curl_multi_add_handle(m_multi, m_easy);
        m_added = m_multi && m_easy;
    }
    ~Connection()
    {
        if (m_added)
            curl_multi_remove_handle(m_multi, m_easy);
        if (m_easy)
            curl_easy_cleanup(m_easy);
        if (m_multi)
            curl_multi_cleanup(m_multi);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isValid() const { return m_added; }

    // Safe from any thread: the exchange in progress ends soon, as Cancelled.
    void cancel()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_wake.notify_all();
        curl_multi_wakeup(m_multi);
    }
    void clearCancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = false;
    }
    bool isCancelled()
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    // Waits, unless cancelled first; false when cancelled.
    bool pause(std::chrono::milliseconds ms)
    {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_for(lock, ms, [this] { return m_cancelled; });
    }

    Reply send(const std::string &method, const std::string &path, const QByteArray &body,
               const QByteArray &token, const QByteArray &requestId);

private:
    static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *self);
    static std::size_t onBody(char *data, std::size_t size, std::size_t count, void *self);
    void setOptions(const std::string &method, const std::string &url, const QByteArray &body,
                    curl_slist *headers);
    CURLcode perform();

    const ServiceEndpoint &m_endpoint;
    std::string m_base;
    CURL *m_easy = nullptr;   // owned
    CURLM *m_multi = nullptr; // owned
    bool m_added = false;
    Reply *m_reply = nullptr; // the exchange's, while send() runs
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
};

std::size_t ServiceClient::Connection::onHeader(char *data, std::size_t size, std::size_t count,
                                                void *self)
{
    Reply &reply = *static_cast<Connection *>(self)->m_reply;
    std::size_t n = size * count;
    const std::size_t whole = n;
    while (n > 0 && (data[n - 1] == '\n' || data[n - 1] == '\r'))
        --n;
    // A new status line (after an interim 100 Continue) starts the answer's headers anew.
    if (n >= 5 && qstrncmp(data, "HTTP/", 5) == 0) {
        reply.hasResult = false;
        reply.outcomeUnknown = false;
        reply.retryLater = false;
        reply.text.clear();
        reply.claimedLength = -1;
        return whole;
    }
    std::size_t at = 0;
    const auto value = [&] { return QByteArray(data + at, qsizetype(n - at)); };
    if (startsWithName(data, n, protocol::ResultHeader, at)) {
        bool ok = false;
        reply.result = value().toInt(&ok);
        reply.hasResult = ok;
    } else if (startsWithName(data, n, protocol::ErrorHeader, at)) {
        reply.text = QString::fromUtf8(QByteArray::fromPercentEncoding(value()));
    } else if (startsWithName(data, n, protocol::RetryHeader, at)) {
        const QByteArray retry = value().trimmed();
        reply.outcomeUnknown = retry == protocol::RetryInDoubt;
        reply.retryLater = retry == protocol::RetryLater;
    } else if (startsWithName(data, n, "Content-Length", at)) {
        bool ok = false;
        const qlonglong length = value().trimmed().toLongLong(&ok);
        reply.claimedLength = ok && length >= 0 ? qsizetype(length) : -1;
    }
    return whole;
}

std::size_t ServiceClient::Connection::onBody(char *data, std::size_t size, std::size_t count,
                                              void *self)
{
    Reply &reply = *static_cast<Connection *>(self)->m_reply;
    const std::size_t n = size * count;
    QByteArray &body = reply.body;
    if (n > std::size_t(MaxAnswerBytes - body.size())) {
        reply.outcome = Reply::Outcome::TooLarge;
        return 0;
    }
    const qsizetype needed = body.size() + qsizetype(n);
    try {
        if (needed > body.capacity()) {
            // The first block from the claimed length, within bounds; then doubling, which
            // realloc serves by remapping pages rather than copying them.
            qsizetype target = std::max(needed, body.capacity() * 2);
            if (body.capacity() == 0 && reply.claimedLength > 0)
                target = std::max(needed, std::min(reply.claimedLength, MaxReservedAnswer));
            else if (reply.claimedLength >= needed)
                target = std::min(target, reply.claimedLength);
            body.reserve(target);
            kxrt::preferHugePages(body.constData(), std::size_t(body.capacity()));
        }
        body.append(data, qsizetype(n));
    } catch (const std::bad_alloc &) {
        reply.outcome = Reply::Outcome::TooLarge;
        body = QByteArray();
        return 0;
    }
    return n;
}

void ServiceClient::Connection::setOptions(const std::string &method, const std::string &url,
                                           const QByteArray &body, curl_slist *headers)
{
    CURL *e = m_easy;
    curl_easy_reset(e); // keeps the open connection, the TLS session and the DNS cache
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*"); // the service is reached directly
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(m_endpoint.connectTimeoutSeconds));
    // A stalled service: less than a byte a second for the whole answer time.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(m_endpoint.answerTimeoutSeconds));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca = QFile::encodeName(m_endpoint.caFile);
    if (!ca.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, ca.constData()); // copied by libcurl
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Connection::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Connection::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    if (method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData()); // kept by the caller
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

CURLcode ServiceClient::Connection::perform()
{
    // The handle stays in the multi handle; taking it out and in again starts the transfer.
    curl_multi_remove_handle(m_multi, m_easy);
    curl_multi_add_handle(m_multi, m_easy);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        if (running == 0)
            break;
        if (isCancelled())
            return CURLE_ABORTED_BY_CALLBACK;
        if (curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
        if (isCancelled())
            return CURLE_ABORTED_BY_CALLBACK;
    }
    int queued = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy)
            return msg->data.result;
    }
    return CURLE_FAILED_INIT;
}

ServiceClient::Reply ServiceClient::Connection::send(const std::string &method,
                                                     const std::string &path,
                                                     const QByteArray &body,
                                                     const QByteArray &token,
                                                     const QByteArray &requestId)
{
    Reply reply;
    curl_slist *headers = nullptr;
    const std::string contentType = std::string("Content-Type: ") + protocol::XmlContentType;
    headers = curl_slist_append(headers, contentType.c_str());
    // A body is sent at once, not after a 100 Continue round trip.
    headers = curl_slist_append(headers, "Expect:");
    if (!token.isEmpty())
        headers = curl_slist_append(headers, ("Authorization: Bearer " + token).constData());
    if (!requestId.isEmpty())
        headers = curl_slist_append(
            headers, (QByteArray(protocol::RequestIdHeader) + ": " + requestId).constData());
    setOptions(method, m_base + path, body, headers);
    m_reply = &reply;
    const CURLcode code = perform();
    m_reply = nullptr;
    // The transfer is over: nothing may refer to this call's headers or body any more.
    curl_multi_remove_handle(m_multi, m_easy);
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, nullptr);
    curl_multi_add_handle(m_multi, m_easy);
    curl_slist_free_all(headers);

    reply.code = code;
    long requestBytes = 0;
    curl_easy_getinfo(m_easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        reply.status = int(status);
        reply.outcome = Reply::Outcome::Answered;
        // A balancer's own answer, not the service's: the instance it chose died under the
        // request or did not answer in time (the request may have run), or none was there.
        if (!reply.hasResult && (status == 502 || status == 504))
            reply.outcome = Reply::Outcome::Lost;
        else if (!reply.hasResult && status == 503)
            reply.outcome = Reply::Outcome::Unavailable;
        if (reply.outcome != Reply::Outcome::Answered)
            reply.body = QByteArray();
        return reply;
    }
    reply.body = QByteArray();
    if (code == CURLE_ABORTED_BY_CALLBACK)
        reply.outcome = Reply::Outcome::Cancelled;
    else if (reply.outcome == Reply::Outcome::TooLarge)
        ;
    else if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
             code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_CERTPROBLEM)
        reply.outcome = Reply::Outcome::Refused;
    else if (requestBytes == 0)
        reply.outcome = Reply::Outcome::NotSent;
    else
        reply.outcome = Reply::Outcome::Lost;
    return reply;
}

ServiceClient::ServiceClient(ServiceEndpoint endpoint)
    : m_endpoint(std::move(endpoint))
{
    const QUrl url(m_endpoint.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "https" && scheme != "http") ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        !url.userInfo().isEmpty()) {
        m_setupError =
            QStringLiteral("服务器地址“%1”无效，应为 https://主机:端口").arg(m_endpoint.url);
        return;
    }
    // A password must not cross a network in the clear.
    if (scheme == "http" && !isLoopback(url.host())) {
        m_setupError =
            QStringLiteral("服务器地址“%1”未加密，只有本机地址可以使用 http，请使用 https")
                .arg(m_endpoint.url);
        return;
    }
    if (!m_endpoint.caFile.isEmpty() && !QFileInfo(m_endpoint.caFile).isReadable()) {
        m_setupError = QStringLiteral("无法读取证书颁发机构文件“%1”").arg(m_endpoint.caFile);
        return;
    }
    const int port = url.port(scheme == "https" ? 443 : 80);
    const QString host = url.host().contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + url.host() + QLatin1Char(']')
                             : url.host();
    m_base = QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port).toStdString();
    auto connection = std::make_unique<Connection>(m_endpoint, m_base);
    if (!connection->isValid()) {
        m_setupError = QStringLiteral("无法初始化网络连接（libcurl）");
        return;
    }
    m_connection = std::move(connection);
}

ServiceClient::~ServiceClient()
{
    signOut();
}

bool ServiceClient::isUsable(QString &error) const
{
    error = m_setupError;
    return m_connection != nullptr;
}

bool ServiceClient::isReadRequest(const QString &name)
{
    return name.endsWith(QLatin1String("_List")) || name.endsWith(QLatin1String("_Item")) ||
           name.endsWith(QLatin1String("_History")) || name.endsWith(QLatin1String("_Deleted")) ||
           name.startsWith(QLatin1String("SYS_"));
}

// One request, sent again after a lost answer while that is safe: a read always once more,
// a write (which carries its id) until the service answers or the retry time is over. Runs
// on the runner's thread; the pauses between tries end at once on cancel.
ServiceClient::Connection &ServiceClient::connectionAt(std::size_t depth)
{
    if (depth == 0)
        return *m_connection;
    while (m_nested.size() < depth)
        m_nested.push_back(std::make_unique<Connection>(m_endpoint, m_base));
    return *m_nested[depth - 1];
}

ServiceClient::Reply ServiceClient::exchange(const std::string &method, const std::string &path,
                                             const QByteArray &body, bool withToken,
                                             const QByteArray &requestId)
{
    Connection &connection = connectionAt(m_depth);
    struct Depth
    {
        std::size_t &depth;
        explicit Depth(std::size_t &d)
            : depth(d)
        {
            ++depth;
        }
        ~Depth() { --depth; }
    } nesting(m_depth);
    connection.clearCancel();
    const QByteArray token = withToken ? m_token : QByteArray();
    Reply reply;
    const auto run = [&] {
        const bool write = !requestId.isEmpty();
        const Clock::time_point giveUp =
            Clock::now() + std::chrono::seconds(m_endpoint.retrySeconds);
        bool inDoubt = false; // an earlier try may have run
        std::chrono::milliseconds pause(100);
        for (int attempt = 0;; ++attempt) {
            reply = connection.send(method, path, body, token, requestId);
            const bool lost = reply.outcome == Reply::Outcome::Lost;
            const bool answered = reply.outcome == Reply::Outcome::Answered;
            inDoubt = inDoubt || lost || (answered && reply.outcomeUnknown);
            // Nothing ran, and a moment later it may: the database is failing over to its
            // standby, or the balancer has no instance for a moment. Any request may wait
            // for that, as long as a write would.
            const bool later =
                reply.outcome == Reply::Outcome::Unavailable || (answered && reply.retryLater);
            bool again = later;
            if (write)
                again = again || (inDoubt && reply.outcome == Reply::Outcome::NotSent) || lost ||
                        (answered && reply.outcomeUnknown);
            else
                again = again || (lost && attempt == 0);
            if (!again || ((write || later) && Clock::now() + pause > giveUp))
                break;
            // Hosts that lost their answers at one moment (a failover, an instance killed)
            // would otherwise all send again at the same moments, and the service come back
            // to a crowd: each pause is drawn from the second half of its span.
            const auto half = pause / 2;
            const auto drawn = half + std::chrono::milliseconds(QRandomGenerator::global()->bounded(
                                          qint64(half.count()) + 1));
            if (!connection.pause(drawn)) {
                reply = Reply{};
                reply.outcome = Reply::Outcome::Cancelled;
                break;
            }
            pause = std::min(pause * 2, std::chrono::milliseconds(2000));
        }
        // A write that never got a definite answer stays in doubt, whatever the last try saw.
        if (write && inDoubt &&
            (reply.outcome == Reply::Outcome::NotSent ||
             reply.outcome == Reply::Outcome::Unavailable))
            reply.outcome = Reply::Outcome::Lost;
        if (write && inDoubt && reply.outcome == Reply::Outcome::Answered && reply.retryLater)
            reply.outcomeUnknown = true;
    };
    const auto cancel = [&connection] { connection.cancel(); };
    if (m_runner) {
        if (!m_runner(run, cancel)) {
            reply = Reply{};
            reply.outcome = Reply::Outcome::Cancelled;
        }
    } else {
        run();
    }
    return reply;
}

// The text for a reply that carries no result of the service: the request did not get
// through, its answer was lost, or the user abandoned it.
int ServiceClient::failure(const Reply &reply, bool write, QString &error) const
{
    const QString &server = m_endpoint.url;
    switch (reply.outcome) {
    case Reply::Outcome::Answered:
        error =
            QStringLiteral("服务器 %1 的应答不符合协议（HTTP %2）").arg(server).arg(reply.status);
        break;
    case Reply::Outcome::NotSent:
        error = QStringLiteral("无法连接服务器 %1，请检查网络和服务器地址").arg(server);
        break;
    case Reply::Outcome::Lost:
        error =
            write ? QStringLiteral("服务器 %1 响应超时或连接中断，不能确定是否已保存，请刷新后查看")
                        .arg(server)
                  : QStringLiteral("服务器 %1 响应超时或连接中断，请稍后重试").arg(server);
        break;
    case Reply::Outcome::Cancelled:
        error =
            write ? QStringLiteral("已取消等待服务器 %1 的应答，不能确定是否已保存，"
                                   "列表将重新读取")
                        .arg(server)
                  : QStringLiteral("已取消等待服务器 %1 的应答，本次读取的数据未显示").arg(server);
        break;
    case Reply::Outcome::Unavailable:
        error = QStringLiteral("服务器 %1 暂时无法处理请求（HTTP 503），请稍后重试").arg(server);
        break;
    case Reply::Outcome::TooLarge:
        error = QStringLiteral("服务器 %1 的应答过大，内存不足，无法接收").arg(server);
        break;
    case Reply::Outcome::Refused:
        if (reply.code == CURLE_PEER_FAILED_VERIFICATION)
            error = QStringLiteral("服务器 %1 的证书未通过验证，已拒绝连接").arg(server);
        else if (reply.code == CURLE_SSL_CACERT_BADFILE || reply.code == CURLE_SSL_CERTPROBLEM)
            error = QStringLiteral("无法加载证书颁发机构的证书，不能验证服务器 %1").arg(server);
        else
            error = QStringLiteral("与服务器 %1 建立加密连接失败，已拒绝连接").arg(server);
        break;
    }
    return protocol::ErrorService;
}

int ServiceClient::signIn(const QString &user, const QString &password, QString &error)
{
    error.clear();
    if (!m_connection) {
        error = m_setupError;
        return protocol::ErrorService;
    }
    m_token.clear();
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("SignIn");
    node.append_attribute("user").set_value(user.toUtf8().constData());
    node.append_attribute("password").set_value(password.toUtf8().constData());
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    const Reply reply =
        exchange("POST", protocol::SessionPath, QByteArray::fromStdString(out.str()), false, {});
    if (!reply.hasResult || reply.outcome != Reply::Outcome::Answered)
        return failure(reply, false, error);
    if (reply.result < 0) {
        error = reply.text;
        return reply.result;
    }
    pugi::xml_document answer;
    if (answer.load_buffer(reply.body.constData(), size_t(reply.body.size())))
        m_token = QByteArray(answer.child("Session").attribute("token").value());
    if (m_token.isEmpty()) {
        error = QStringLiteral("服务器 %1 的登录应答不符合协议").arg(m_endpoint.url);
        return protocol::ErrorService;
    }
    return reply.result;
}

void ServiceClient::signOut()
{
    if (!m_connection || m_token.isEmpty())
        return;
    // Without the runner: the window is going, and there is nothing to wait for on screen.
    // A service that does not answer keeps the host from ending a few seconds at most: the
    // session ends by itself on the service's idle time.
    m_connection->clearCancel();
    const int answerSeconds = m_endpoint.answerTimeoutSeconds;
    m_endpoint.answerTimeoutSeconds = std::min(answerSeconds, 3);
    m_connection->send("DELETE", protocol::SessionPath, {}, m_token, {});
    m_endpoint.answerTimeoutSeconds = answerSeconds;
    m_token.clear();
}

int ServiceClient::execute(const QString &name, const QString &params, QByteArray &answer,
                           QString &error)
{
    answer.clear();
    error.clear();
    if (!m_connection) {
        error = m_setupError;
        return protocol::ErrorService;
    }
    if (m_token.isEmpty() && !(onSessionEnded && onSessionEnded(QString()))) {
        error = QStringLiteral("尚未登录服务器 %1").arg(m_endpoint.url);
        return protocol::ErrorSession;
    }
    const bool write = !isReadRequest(name);
    // One id for every try of this write, new sign-ins included: the user's id stays his.
    const QByteArray requestId = write ? newRequestId() : QByteArray();
    const std::string path = protocol::RequestPrefix + QUrl::toPercentEncoding(name).toStdString();
    const QByteArray body = params.toUtf8();
    for (int attempt = 0;; ++attempt) {
        Reply reply = exchange("POST", path, body, true, requestId);
        if (reply.outcome != Reply::Outcome::Answered || !reply.hasResult) {
            const int rc = failure(reply, write, error);
            if (write &&
                (reply.outcome == Reply::Outcome::Lost ||
                 reply.outcome == Reply::Outcome::Cancelled) &&
                onWriteInDoubt)
                onWriteInDoubt();
            return rc;
        }
        if (reply.result != protocol::ErrorSession) {
            if (reply.result < 0 && reply.outcomeUnknown) {
                // Still unknown after every try: say so, not the database's own words.
                Reply lost;
                lost.outcome = Reply::Outcome::Lost;
                const int rc = failure(lost, true, error);
                if (onWriteInDoubt)
                    onWriteInDoubt();
                return rc;
            }
            if (reply.result < 0)
                error = reply.text;
            else
                answer = std::move(reply.body);
            return reply.result;
        }
        // The session ended (expired, password changed, user disabled) and nothing was run,
        // so sending the request again after a new sign-in cannot apply it twice.
        m_token.clear();
        if (attempt > 0 || !onSessionEnded || !onSessionEnded(reply.text)) {
            error = reply.text;
            return reply.result;
        }
    }
}

kxlib::RequestTransport ServiceClient::transport()
{
    return [this](const QString &name, const QString &params, QByteArray &answer, QString &error) {
        return execute(name, params, answer, error);
    };
}

} // namespace kxhost
