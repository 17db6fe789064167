#pragma once

// The service's connections to its database, one per request in flight: a request server is
// not shared between threads, and opening one per request would cost more than the request.
// A request's time limit runs from the moment it takes its connection and covers everything
// it asks of the database (opening a new connection included): the store enforces it, so a
// stalled database holds no request, and no connection, past it.

#include "server/Database.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kxserver {
class RequestServer;
}

namespace kxservice {

struct PoolSettings
{
    QString target;
    int busyTimeoutMs = 5000;
    int timeLimitMs = 30000;
    QString databasePassword;
    // Where failures' full texts go; clients get a reference (Database::setFailureLog).
    kxserver::Database::FailureLog failureLog;
};

class ConnectionPool
{
public:
    explicit ConnectionPool(PoolSettings settings);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    class Lease
    {
    public:
        Lease(ConnectionPool &pool, std::unique_ptr<kxserver::RequestServer> server);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        kxserver::RequestServer &server() const { return *m_server; }
        // The open connection; valid until the server is asked to execute or reopen.
        kxserver::Database &database() const;
        // A live connection again after a failure that lost it; false with the text.
        bool reconnect(QString &error);

    private:
        ConnectionPool &m_pool;
        std::unique_ptr<kxserver::RequestServer> m_server;
    };

    // A live connection with the time limit running from now; null with a text for the
    // client when none can be had within it, and timeLimitHit set when the limit ended the
    // try (a database that stalls), not a refusal (none that takes writes in reach).
    std::unique_ptr<Lease> acquire(QString &error, bool *timeLimitHit = nullptr);

    // For the metrics: connections idle in the pool and leased now, and opened so far.
    std::size_t idle() const;
    std::size_t inUse() const { return m_inUse.load(std::memory_order_relaxed); }
    std::uint64_t opened() const { return m_opened.load(std::memory_order_relaxed); }

private:
    void giveBack(std::unique_ptr<kxserver::RequestServer> server);

    PoolSettings m_settings;
    mutable std::mutex m_mutex;
    std::atomic<std::size_t> m_inUse{0};
    std::atomic<std::uint64_t> m_opened{0};
    std::vector<std::unique_ptr<kxserver::RequestServer>> m_free;
};

} // namespace kxservice
