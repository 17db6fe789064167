#pragma once

// Whether this instance can serve writes, as a load balancer asks it (GET /kx/v1/health):
// it can when its database is reached and takes writes (a PostgreSQL primary, an SQLite file
// that is writable). One thread asks the database once per interval on a connection of its
// own, and every health request reads the latest answer without touching the database, so
// that the checks of any number of balancers cost the database one cheap query an interval,
// and no request thread ever waits on a stalled database for it. A check that takes longer
// than its bound is given up by the store's time limit and answers "unavailable"; should the
// checking thread itself hang, the answer it last gave goes stale and is no longer believed.

#include "server/Database.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kxservice {

struct HealthSettings
{
    QString target; // as the pool's
    QString databasePassword;
    int busyTimeoutMs = 5000;
    std::chrono::milliseconds interval{1000}; // between two checks
    std::chrono::milliseconds bound{2000};    // what one check may take
    // Where a change of the answer is told, with the database's whole text (the operator's
    // log); the health answer itself names no server and no inner message.
    std::function<void(const QString &line)> report;
};

class HealthMonitor
{
public:
    explicit HealthMonitor(HealthSettings settings);
    ~HealthMonitor();
    HealthMonitor(const HealthMonitor &) = delete;
    HealthMonitor &operator=(const HealthMonitor &) = delete;

    // One check now, on the calling thread.
    void checkNow();
    // Checks once per interval on a thread of its own until stop().
    void start();
    void stop();

    struct Answer
    {
        bool healthy = false;
        QByteArray text; // one short line for the operator
    };
    // The latest check's answer, or unavailable when none finished recently. Cheap: no
    // database, one short lock.
    Answer answer() const;

private:
    void publish(bool healthy, const QByteArray &text, const QString &detail);
    void loop();

    using Clock = std::chrono::steady_clock;

    const HealthSettings m_settings;
    std::unique_ptr<kxserver::Database> m_db; // the checking thread's alone

    mutable std::mutex m_mutex;
    Answer m_answer;
    Clock::time_point m_checked; // when m_answer was made; epoch: never
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace kxservice
