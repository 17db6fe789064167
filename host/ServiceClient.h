#pragma once

// The host's transport to kxserver: signs in, then sends each request with the session's
// token. What goes wrong on the way (no network, a timeout, a certificate that does not
// verify, a session that ended) comes back as a negative result with a Chinese text, as any
// failed request does, so that the module shows it like any other.

#include "hostlib/Dllinterface.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace httplib {
class Client;
}

namespace kxhost {

struct ServiceEndpoint
{
    QString url;    // https://host[:port] (http:// only for a loopback address)
    QString caFile; // PEM file of the CA that signed the service's certificate; empty:
                    // the system's trusted CAs
    int connectTimeoutSeconds = 10;
    int answerTimeoutSeconds = 60;
};

class ServiceClient
{
public:
    explicit ServiceClient(ServiceEndpoint endpoint);
    ServiceClient(const ServiceClient &) = delete;
    ServiceClient &operator=(const ServiceClient &) = delete;
    ~ServiceClient();

    // False with a text for a URL the client will not use.
    bool isUsable(QString &error) const;
    const QString &url() const { return m_endpoint.url; }

    // >= 0 signed in; < 0 with a text. The password is used once and not kept.
    int signIn(const QString &user, const QString &password, QString &error);
    void signOut();
    bool isSignedIn() const { return !m_token.isEmpty(); }

    int execute(const QString &name, const QString &params, QByteArray &answer, QString &error);

    // Called when there is no session (reason empty) or the service says it has ended; true
    // when the caller signed in again (the window host asks for the password), and the
    // request is then sent once more.
    std::function<bool(const QString &reason)> onSessionEnded;

    // A transport that calls execute() on this client, which must outlive it.
    kxlib::RequestTransport transport();

private:
    struct Reply;
    Reply post(const std::string &path, const QByteArray &body, bool withToken);
    int failure(const Reply &reply, bool write, QString &error) const;

    ServiceEndpoint m_endpoint;
    std::unique_ptr<httplib::Client> m_http;
    QString m_setupError;
    QByteArray m_token; // the session's token, in memory only
};

} // namespace kxhost
