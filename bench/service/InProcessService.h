#pragma once

// kxserver in the benchmark's own process, on a thread of its own, for the benchmarks that
// measure through HTTP with the host's client: what each of them would otherwise start,
// sign in to and stop in its own words.

#include "host/ServiceClient.h"
#include "server/service/Service.h"

#include <QString>

#include <memory>
#include <thread>

namespace kxserver {
class Database;
}

namespace kxbench {

// Gives `login` the password, hashed as the service keeps it, on a connection the caller
// owns; false with the text when the crypto or the database fails.
bool setUserPassword(kxserver::Database &db, const QString &login, const QString &password,
                     QString &error);

class InProcessService
{
public:
    InProcessService() = default;
    ~InProcessService(); // stops the service and waits for its thread
    InProcessService(const InProcessService &) = delete;
    InProcessService &operator=(const InProcessService &) = delete;

    // Listens (on a free port when options.port is 0) and serves until destroyed; false with
    // the text when it cannot listen. Once only.
    bool start(const kxservice::ServiceOptions &options, QString &error);

    QString url() const { return m_url; }

    // A host client signed in as `login`; null with the service's text when it is refused.
    std::unique_ptr<kxhost::ServiceClient> signedIn(const QString &login, const QString &password,
                                                    QString &error) const;

private:
    std::unique_ptr<kxservice::Service> m_service;
    std::thread m_serving;
    QString m_url;
};

} // namespace kxbench
