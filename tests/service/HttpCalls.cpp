/*
 * Sends each request as one POST through a fresh cpp-httplib client and folds the reply into an
 * HttpAnswer. Both calls parse through answerOf(), so the token from httpSignIn() can go straight
 * into httpPost(). Only the port is taken from the URL; the host is fixed to loopback.
 */
#include "HttpCalls.h"

#include "RawHttpClient.h"

#include "server/service/ServiceProtocol.h"

#include <httplib.h>

#include <QByteArray>

#include <cstdlib>

namespace kxtest {

namespace protocol = kxservice::protocol;

namespace {

HttpAnswer answerOf(const httplib::Result &res)
{
    HttpAnswer a;
    if (!res || !res->has_header(protocol::ResultHeader))
        return a;
    a.result = std::atoi(res->get_header_value(protocol::ResultHeader).c_str());
    // Percent decoding comes first because it yields the UTF-8 bytes: %E8%AF%B7 becomes three
    // bytes, then one character.
    a.error = QString::fromUtf8(QByteArray::fromPercentEncoding(
        QByteArray::fromStdString(res->get_header_value(protocol::ErrorHeader))));
    a.body = res->body;
    const std::string attribute = "token=\"";
    const std::size_t at = a.body.find(attribute);
    const std::size_t end =
        at == std::string::npos ? std::string::npos : a.body.find('"', at + attribute.size());
    // With the attribute at 9 and the closing quote at 18, the value starts at 9 + 7 = 16 and is
    // 18 - 9 - 7 = 2 long. Without a closing quote the token stays empty.
    if (end != std::string::npos)
        a.token = a.body.substr(at + attribute.size(), end - at - attribute.size());
    return a;
}

} // namespace

HttpAnswer httpSignIn(const QString &url, const QString &user, const QString &password)
{
    httplib::Client http("127.0.0.1", portOf(url));
    const std::string body =
        QStringLiteral("<SignIn user=\"%1\" password=\"%2\"/>").arg(user, password).toStdString();
    return answerOf(http.Post(protocol::SessionPath, body, protocol::XmlContentType));
}

HttpAnswer httpPost(const QString &url, const std::string &token, const std::string &name,
                    const std::string &params, const std::string &requestId)
{
    httplib::Client http("127.0.0.1", portOf(url));
    httplib::Headers headers{{"Authorization", "Bearer " + token}};
    if (!requestId.empty())
        headers.emplace(protocol::RequestIdHeader, requestId);
    return answerOf(http.Post(std::string(protocol::RequestPrefix) + name, headers, params,
                              protocol::XmlContentType));
}

} // namespace kxtest
