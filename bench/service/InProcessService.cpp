/*
 * Stores an account's password hash in a database, and runs the service on a background thread so
 * that a benchmark can reach it over loopback HTTP. start() has to succeed before signedIn(),
 * which connects to the URL built there; the destructor ends the serving loop and joins its
 * thread.
 */
#include "InProcessService.h"

#include "server/service/Accounts.h"
#include "server/service/Passwords.h"

namespace kxbench {

bool setUserPassword(kxserver::Database &db, const QString &login, const QString &password,
                     QString &error)
{
    if (!kxservice::initCrypto()) {
        error = QStringLiteral("the crypto library cannot be initialised");
        return false;
    }
    const std::optional<QByteArray> hash = kxservice::hashPassword(password);
    if (!hash) {
        error = QStringLiteral("the password cannot be hashed");
        return false;
    }
    kxservice::Accounts accounts(db, {});
    return accounts.setPassword(login, *hash, error);
}

InProcessService::~InProcessService()
{
    if (!m_service)
        return;
    // The thread is inside run(), so the stop has to come first: a join before it would wait on a
    // loop nobody has told to end.
    m_service->stop();
    if (m_serving.joinable())
        m_serving.join();
}

bool InProcessService::start(const kxservice::ServiceOptions &options, QString &error)
{
    if (m_service) {
        error = QStringLiteral("the service is started already");
        return false;
    }
    m_service = std::make_unique<kxservice::Service>(options, nullptr);
    if (!m_service->listen(error)) {
        // Back to the unstarted state, so the destructor finds nothing to stop and start() may be
        // tried again.
        m_service.reset();
        return false;
    }
    m_url = QStringLiteral("http://127.0.0.1:%1").arg(m_service->port());
    m_serving = std::thread([this] { m_service->run(); });
    return true;
}

std::unique_ptr<kxhost::ServiceClient>
InProcessService::signedIn(const QString &login, const QString &password, QString &error) const
{
    kxhost::ServiceEndpoint endpoint;
    endpoint.url = m_url;
    auto client = std::make_unique<kxhost::ServiceClient>(endpoint);
    if (client->signIn(login, password, error) < 0)
        return nullptr;
    return client;
}

} // namespace kxbench
