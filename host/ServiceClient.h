#pragma once

// The host's transport to kxserver: signs in, then sends each request with the session's
// token. What goes wrong on the way (no network, a timeout, a certificate that does not
// verify, a session that ended) comes back as a negative result with a Chinese text, as any
// failed request does, so that the module shows it like any other.
//
// Every write carries an id of the client's making (Kx-Request-Id): when its answer is lost,
// or the service says the outcome is unknown, the client sends it again with the same id,
// and the service answers the first run's result instead of writing twice. A request the
// service could not run because no database that takes writes was in reach (the primary
// failing over to its standby), or that a balancer in front had no instance for, is sent
// again the same way, reads included. The user hears
// "may or may not have been saved" only when the service stays out of reach, or when he
// abandons the wait himself.
//
// The exchange itself runs through an ExchangeRunner: by default on the calling thread; the
// window host runs it on a network thread behind its wait window, whose 取消 abandons it.

#include "hostlib/Dllinterface.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kxhost {

struct ServiceEndpoint
{
    QString url;    // https://host[:port] (http:// only for a loopback address)
    QString caFile; // PEM file of the CA that signed the service's certificate; empty:
                    // the system's trusted CAs
    int connectTimeoutSeconds = 10;
    // An answer that brings no byte for this long is given up (the service itself ends every
    // request by its time limit, 30 s by default).
    int answerTimeoutSeconds = 60;
    // How long a write whose answer was lost, or a request that found no database, is sent
    // again before the client gives up.
    int retrySeconds = 30;
};

// Runs `exchange`, which blocks on the network, to its end; `cancel`, which may be called
// from another thread, makes it return soon. True when it ran to its end, false when the
// user abandoned it (the runner called cancel and waited for the exchange to return).
using ExchangeRunner =
    std::function<bool(const std::function<void()> &exchange, const std::function<void()> &cancel)>;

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

    // Null: on the calling thread, never abandoned.
    void setExchangeRunner(ExchangeRunner runner) { m_runner = std::move(runner); }

    // >= 0 signed in; < 0 with a text. The password is used once and not kept.
    int signIn(const QString &user, const QString &password, QString &error);
    void signOut();
    bool isSignedIn() const { return !m_token.isEmpty(); }

    int execute(const QString &name, const QString &params, QByteArray &answer, QString &error);

    // Called when there is no session (reason empty) or the service says it has ended; true
    // when the caller signed in again (the window host asks for the password), and the
    // request is then sent once more.
    std::function<bool(const QString &reason)> onSessionEnded;
    // Called after a write whose outcome stays unknown (abandoned by the user, or the service
    // out of reach): what the window shows may no longer be what is stored.
    std::function<void()> onWriteInDoubt;

    // A transport that calls execute() on this client, which must outlive it.
    kxlib::RequestTransport transport();

    // Requests that change nothing: their answer may be lost or abandoned without doubt.
    static bool isReadRequest(const QString &name);

private:
    struct Reply;
    class Connection;
    Reply exchange(const std::string &method, const std::string &path, const QByteArray &body,
                   bool withToken, const QByteArray &requestId);
    int failure(const Reply &reply, bool write, QString &error) const;

    Connection &connectionAt(std::size_t depth);

    ServiceEndpoint m_endpoint;
    std::string m_base;                       // scheme://host:port
    std::unique_ptr<Connection> m_connection; // null when the URL is not usable
    // While an exchange waits on a network thread the window's events go on, and one of them
    // (a timer, a posted message) may send a request of its own: it gets a connection of its
    // own, one per depth of such nesting, instead of the one in use.
    std::vector<std::unique_ptr<Connection>> m_nested;
    std::size_t m_depth = 0;
    QString m_setupError;
    QByteArray m_token; // the session's token, in memory only
    ExchangeRunner m_runner;
};

} // namespace kxhost
