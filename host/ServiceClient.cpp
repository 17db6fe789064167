/*
 * Carries named requests to the server over HTTP and turns every outcome into an integer result,
 * plus an answer or an error text. The constructor checks the endpoint and makes the HTTP client
 * only when it is acceptable, so a null client with a setup text marks an unusable address.
 * Signing in stores a session token, and execute() sends it with each request. Both go through
 * post(), which separates a result given by the service from a failure on the way; failure() puts
 * the latter into words. When the service reports that the session has ended, execute() asks the
 * owner's callback for a new sign-in and repeats the request at most once.
 */
#include "host/ServiceClient.h"

#include "server/service/ServiceProtocol.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>

#include <httplib.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace kxhost {

namespace protocol = kxservice::protocol;

namespace {

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Requests that change nothing: when their answer is lost, nothing is left in doubt.
bool isReadRequest(const QString &name)
{
    // Goes by the name only, and is case-sensitive. It selects the wording for a lost answer and
    // has no influence on what is sent or repeated.
    return name.endsWith(QLatin1String("_List")) || name.endsWith(QLatin1String("_Item")) ||
           name.startsWith(QLatin1String("SYS_"));
}

// What a Content-Length may make the client set aside before any byte came: a claimed length
// beyond it (a damaged or hostile answer) is not trusted with memory up front.
constexpr std::size_t MaxReservedAnswer = std::size_t(512) << 20;
// A QByteArray's bound, less room for its terminator.
constexpr qsizetype MaxAnswerBytes = std::numeric_limits<qsizetype>::max() / 2;

} // namespace

// What came of one POST. `error` tells whether an HTTP answer arrived at all; `result` and `text`
// count only when hasResult is true, since an answer without the result header did not report an
// outcome.
struct ServiceClient::Reply
{
    httplib::Error error = httplib::Error::Unknown;
    int status = 0;
    bool hasResult = false;
    int result = 0;
    QString text;
    QByteArray body;
};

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
    // Checked here so that a wrong file name gets its own text instead of surfacing later as a
    // failed handshake.
    if (!m_endpoint.caFile.isEmpty() && !QFileInfo(m_endpoint.caFile).isReadable()) {
        m_setupError = QStringLiteral("无法读取证书颁发机构文件“%1”").arg(m_endpoint.caFile);
        return;
    }
    const int port = url.port(scheme == "https" ? 443 : 80);
    // QUrl returns an IPv6 host without its brackets; they are put back so that the port stays
    // distinguishable: "::1" with port 8443 becomes "[::1]:8443".
    const QString host = url.host().contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + url.host() + QLatin1Char(']')
                             : url.host();
    m_http = std::make_unique<httplib::Client>(
        QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port).toStdString());
    if (scheme == "https") {
        m_http->enable_server_certificate_verification(true);
        if (!m_endpoint.caFile.isEmpty())
            m_http->set_ca_cert_path(QFile::encodeName(m_endpoint.caFile).toStdString());
    }
    m_http->set_connection_timeout(m_endpoint.connectTimeoutSeconds);
    // This limits each wait for data, not the whole transfer, so a long answer that keeps arriving
    // may take longer.
    m_http->set_read_timeout(m_endpoint.answerTimeoutSeconds);
    m_http->set_write_timeout(m_endpoint.answerTimeoutSeconds);
    m_http->set_keep_alive(true);
    // A request goes out in two writes (headers, body); Nagle would hold the second.
    m_http->set_tcp_nodelay(true);
    // A redirect is handed back as the answer, so neither the password nor the token is sent on to
    // another address.
    m_http->set_follow_location(false);
}

ServiceClient::~ServiceClient()
{
    signOut();
}

bool ServiceClient::isUsable(QString &error) const
{
    error = m_setupError;
    return m_http != nullptr;
}

// Blocks until the answer is complete or the exchange fails. The body is collected by the two
// handlers below, while the result and the error text come from response headers.
ServiceClient::Reply ServiceClient::post(const std::string &path, const QByteArray &body,
                                         bool withToken)
{
    Reply reply;
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    if (withToken)
        req.headers.emplace("Authorization", "Bearer " + m_token.toStdString());
    req.headers.emplace("Content-Type", protocol::XmlContentType);
    req.body.assign(body.constData(), size_t(body.size()));
    // The answer goes straight into the QByteArray the module gets, sized once from its
    // length: a list's answer is megabytes, and growing a std::string in the library's small
    // reads and then copying it cost as much as carrying it over the loopback.
    req.response_handler = [&reply](const httplib::Response &res) {
        // A missing or unreadable length parses as 0, which reserves nothing; the body then grows
        // as data arrives.
        const std::string claimed = res.get_header_value("Content-Length");
        const std::size_t length = std::strtoull(claimed.c_str(), nullptr, 10);
        reply.body.reserve(qsizetype(std::min<std::size_t>(length, MaxReservedAnswer)));
        return true;
    };
    req.content_receiver = [&reply](const char *data, std::size_t n, std::uint64_t, std::uint64_t) {
        // Returning false makes the library abandon the transfer, so send() fails and the partial
        // body is dropped below.
        if (std::size_t(reply.body.size()) + n > std::size_t(MaxAnswerBytes))
            return false;
        reply.body.append(data, qsizetype(n));
        return true;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    if (!m_http->send(req, res, error)) {
        // failure() reads Success as "an HTTP answer arrived", so a failed send must not keep that
        // value.
        reply.error = error == httplib::Error::Success ? httplib::Error::Unknown : error;
        reply.body.clear();
        return reply;
    }
    reply.error = httplib::Error::Success;
    reply.status = res.status;
    bool ok = false;
    // The conversion flag matters because a missing header also converts to 0, which would look
    // like a success. A header of "-3" gives result -3 with hasResult true; an empty one gives 0
    // with hasResult false.
    reply.result =
        QByteArray::fromStdString(res.get_header_value(protocol::ResultHeader)).toInt(&ok);
    reply.hasResult = ok && res.has_header(protocol::ResultHeader);
    // The text travels percent-encoded because header values are not a dependable carrier for raw
    // UTF-8: "%E5%A5%BD" becomes "好".
    reply.text = QString::fromUtf8(QByteArray::fromPercentEncoding(
        QByteArray::fromStdString(res.get_header_value(protocol::ErrorHeader))));
    return reply;
}

// The text for a reply that carries no result of the service: the request did not get
// through, or its answer was lost.
int ServiceClient::failure(const Reply &reply, bool write, QString &error) const
{
    const QString &server = m_endpoint.url;
    switch (reply.error) {
    // An HTTP answer came without a usable result header, for example an error page from something
    // in between; the status is the only clue to show.
    case httplib::Error::Success:
        error =
            QStringLiteral("服务器 %1 的应答不符合协议（HTTP %2）").arg(server).arg(reply.status);
        break;
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::BindIPAddress:
        error = QStringLiteral("无法连接服务器 %1，请检查网络和服务器地址").arg(server);
        break;
    // The request may already have been carried out when the connection broke, so a write must be
    // reported as undecided, whereas a read can simply be repeated.
    case httplib::Error::Read:
    case httplib::Error::Write:
        error =
            write ? QStringLiteral("服务器 %1 响应超时或连接中断，不能确定是否已保存，请刷新后查看")
                        .arg(server)
                  : QStringLiteral("服务器 %1 响应超时或连接中断，请稍后重试").arg(server);
        break;
    case httplib::Error::SSLServerVerification:
        error = QStringLiteral("服务器 %1 的证书未通过验证，已拒绝连接").arg(server);
        break;
    case httplib::Error::SSLConnection:
        error = QStringLiteral("与服务器 %1 建立加密连接失败，已拒绝连接").arg(server);
        break;
    case httplib::Error::SSLLoadingCerts:
        error = QStringLiteral("无法加载证书颁发机构的证书，不能验证服务器 %1").arg(server);
        break;
    // Also takes Unknown and a transfer stopped by the size limit in post().
    default:
        error = QStringLiteral("与服务器 %1 通信失败").arg(server);
        break;
    }
    return protocol::ErrorService;
}

int ServiceClient::signIn(const QString &user, const QString &password, QString &error)
{
    error.clear();
    if (!m_http) {
        error = m_setupError;
        return protocol::ErrorService;
    }
    // Dropped before the attempt, so a failed sign-in leaves the client signed out even if it had
    // a session before.
    m_token.clear();
    pugi::xml_document doc;
    // Building the body through pugixml escapes quotes and ampersands in the name and password:
    // a"b&c is written as a&quot;b&amp;c.
    pugi::xml_node node = doc.append_child("SignIn");
    node.append_attribute("user").set_value(user.toUtf8().constData());
    node.append_attribute("password").set_value(password.toUtf8().constData());
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    const Reply reply = post(protocol::SessionPath, QByteArray::fromStdString(out.str()), false);
    if (!reply.hasResult)
        return failure(reply, false, error);
    if (reply.result < 0) {
        error = reply.text;
        return reply.result;
    }
    pugi::xml_document answer;
    // Unparsable XML, a missing Session element and a missing attribute all end in an empty token,
    // so the single check below covers them.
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
    if (!m_http || m_token.isEmpty())
        return;
    httplib::Headers headers{{"Authorization", "Bearer " + m_token.toStdString()}};
    // The outcome is ignored: the local token goes even when the server cannot be reached, and a
    // second call does nothing.
    m_http->Delete(protocol::SessionPath, headers);
    m_token.clear();
}

int ServiceClient::execute(const QString &name, const QString &params, QByteArray &answer,
                           QString &error)
{
    answer.clear();
    error.clear();
    if (!m_http) {
        error = m_setupError;
        return protocol::ErrorService;
    }
    // Without a token the callback is asked first, and without a callback the request ends here
    // unsent. This sign-in does not use up the one repeat allowed below.
    if (m_token.isEmpty() && !(onSessionEnded && onSessionEnded(QString()))) {
        error = QStringLiteral("尚未登录服务器 %1").arg(m_endpoint.url);
        return protocol::ErrorSession;
    }
    // Encoding keeps a name within one path segment: "a/b" becomes "a%2Fb".
    const std::string path = protocol::RequestPrefix + QUrl::toPercentEncoding(name).toStdString();
    for (int attempt = 0;; ++attempt) {
        // The token is read anew on each pass, so the repeat carries the one from the new sign-in.
        // A transport failure returns at once and is not repeated, since a write might otherwise
        // be applied twice.
        const Reply reply = post(path, params.toUtf8(), true);
        if (!reply.hasResult)
            return failure(reply, !isReadRequest(name), error);
        if (reply.result != protocol::ErrorSession) {
            if (reply.result < 0)
                error = reply.text;
            else
                answer = reply.body;
            return reply.result;
        }
        // The session ended (expired, password changed, user disabled) and nothing was run,
        // so sending the request again after a new sign-in cannot apply it twice.
        m_token.clear();
        // The attempt count is tested first, so a second refusal returns without asking the user
        // again.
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
