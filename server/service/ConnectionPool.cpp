#include "server/service/ConnectionPool.h"

#include "server/RequestServer.h"

namespace kxservice {

ConnectionPool::ConnectionPool(PoolSettings settings)
    : m_settings(std::move(settings))
{}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease::Lease(ConnectionPool &pool, std::unique_ptr<kxserver::RequestServer> server)
    : m_pool(pool)
    , m_server(std::move(server))
{
    m_pool.m_inUse.fetch_add(1, std::memory_order_relaxed);
}

ConnectionPool::Lease::~Lease()
{
    m_pool.m_inUse.fetch_sub(1, std::memory_order_relaxed);
    m_pool.giveBack(std::move(m_server));
}

kxserver::Database &ConnectionPool::Lease::database() const
{
    return *m_server->database();
}

bool ConnectionPool::Lease::reconnect(QString &error)
{
    if (m_server->reopen())
        return true;
    error = m_server->openError();
    return false;
}

std::unique_ptr<ConnectionPool::Lease> ConnectionPool::acquire(QString &error, bool *timeLimitHit)
{
    std::unique_ptr<kxserver::RequestServer> server;
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            server = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (server) {
        server->setTimeLimit(m_settings.timeLimitMs);
        // A connection whose server went away while it idled is replaced here, so that a
        // restart of the database fails only the requests it caught in flight.
        server->reopen();
    } else {
        kxserver::ServerOptions options;
        options.busyTimeoutMs = m_settings.busyTimeoutMs;
        options.databasePassword = m_settings.databasePassword;
        options.failureLog = m_settings.failureLog;
        options.timeLimitMs = m_settings.timeLimitMs;
        server = std::make_unique<kxserver::RequestServer>(m_settings.target, QString(), options);
        m_opened.fetch_add(1, std::memory_order_relaxed);
    }
    if (!server->isOpen() || !server->database()) {
        error = server->openError();
        if (timeLimitHit)
            *timeLimitHit = server->timeLimitHit();
        if (error.isEmpty())
            error = QStringLiteral("无法连接数据库，请稍后重试");
        return nullptr; // not kept: the next request opens afresh
    }
    return std::make_unique<Lease>(*this, std::move(server));
}

std::size_t ConnectionPool::idle() const
{
    std::lock_guard lock(m_mutex);
    return m_free.size();
}

void ConnectionPool::giveBack(std::unique_ptr<kxserver::RequestServer> server)
{
    // An idle connection has no time limit: none runs while nobody uses it.
    server->setTimeLimit(0);
    server->setUserName(QString());
    server->setClientAddress(QString());
    if (!server->isOpen())
        return; // lost or given up at a time limit: opened afresh when needed
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(server));
}

} // namespace kxservice
