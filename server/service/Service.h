#pragma once

// kxserver's HTTP service: the request protocol of ServiceProtocol.h on the HTTP layer of
// HttpServer.h, over TLS when a certificate and key are configured and plain HTTP only on the
// loopback address. Each request runs on a worker thread with a connection of its own from a
// small pool; the user comes from the session alone.

#include "server/service/Accounts.h"
#include "server/service/Metrics.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>

namespace kxservice {

class HttpServer;

struct ServiceOptions
{
    QString database;         // an SQLite file that exists, or a postgresql:// URI
    QString databasePassword; // PostgreSQL's, read from --db-password-file
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;     // 0: a free port, see Service::port()
    QString certFile; // both set: TLS only
    QString keyFile;
    std::size_t maxBodyBytes = 1 << 20; // a parameter document is a few hundred bytes
    int maxConnections = 32;            // requests run at once; more wait for a worker
    int ioTimeoutSeconds = 10;          // to receive a whole request; to send an answer on
    int busyTimeoutMs = 5000;           // waiting for another writer's lock
    int requestTimeLimitMs = 30000;     // a request's work on the database, then it is cancelled
    int failedSignInDelayMs = 1000;     // every failed sign-in answers this late
    SessionPolicy sessions;
    // Proxies (addresses, or networks as ADDRESS/BITS) whose X-Forwarded-For names the
    // client; nobody's when empty. Checked by listen().
    QStringList trustedProxies;
    // The trusted proxies' connections begin with a PROXY protocol header naming the client.
    bool proxyProtocol = false;
    // Prometheus metrics on an address of their own (GET /kx/v1/metrics); port -1: none.
    QString metricsHost = QStringLiteral("127.0.0.1");
    int metricsPort = -1;
};

// One line of the access log: never a password, a token or a parameter value.
using AccessLog = std::function<void(const QByteArray &line)>;

class ConnectionPool;
class HealthMonitor;
class Metrics;

class Service
{
public:
    Service(ServiceOptions options, AccessLog log);
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;
    ~Service();

    // Checks the options, loads the certificate and binds the address; false with a text.
    bool listen(QString &error);
    int port() const { return m_port; }
    // The metrics' port once listening; -1 without metrics.
    int metricsPort() const { return m_metricsPort; }
    bool isTls() const;
    // Serves until stop(); requests in flight are finished first.
    bool run();
    // Safe from any thread.
    void stop();

private:
    class Handlers;
    class MetricsHandler;

    MetricsGauges gauges() const;
    void countFailure(kxserver::ErrorCause cause);
    void countCancelled();

    ServiceOptions m_options;
    AccessLog m_log;
    // Null without --metrics-listen: nothing is counted. Before everything that counts in it.
    std::unique_ptr<Metrics> m_metrics;
    std::unique_ptr<ConnectionPool> m_pool;
    std::unique_ptr<HealthMonitor> m_health;
    std::unique_ptr<Handlers> m_handlers;
    std::unique_ptr<HttpServer> m_http;
    int m_port = 0;
    std::unique_ptr<MetricsHandler> m_metricsHandler;
    std::unique_ptr<HttpServer> m_metricsHttp;
    int m_metricsPort = -1;
};

// True for addresses that never leave the machine: 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const QString &host);

// The database as messages show it: a file path as it is, a URI without its password.
QString shownTarget(const QString &target);

} // namespace kxservice
