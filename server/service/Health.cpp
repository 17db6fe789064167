/*
 * Probes on one thread whether the database takes writes and lets other threads read the stored
 * verdict. loop() calls checkNow() again and again, and each outcome of a check goes through
 * publish(), which stores it under the mutex and reports changes. answer() reads that state and
 * overrides it once it is too old. The connection is used without the lock, so checkNow() must not
 * run on two threads at once.
 */
#include "server/service/Health.h"

namespace kxservice {

HealthMonitor::HealthMonitor(HealthSettings settings)
    : m_settings(std::move(settings))
{
    // Served until the first check ends; healthy is false by default.
    m_answer.text = "unavailable: not checked yet\n";
}

HealthMonitor::~HealthMonitor()
{
    // Destroying a std::thread that is still joinable would end the program.
    stop();
}

void HealthMonitor::checkNow()
{
    const auto bound = m_settings.bound;
    const int boundMs = int(bound.count());
    // The division is in floating point: 2000 ms reads "2 s", 1500 ms "1.5 s".
    const QByteArray late = "unavailable: the database did not answer within " +
                            QByteArray::number(boundMs / 1000.0) + " s\n";
    // A connection whose server went away while it idled is replaced now rather than
    // reported as a failure first.
    if (m_db && !m_db->checkAlive())
        m_db.reset();
    if (!m_db) {
        kxserver::OpenOptions options;
        options.busyTimeoutMs = m_settings.busyTimeoutMs;
        options.password = m_settings.databasePassword;
        options.deadline = Clock::now() + bound;
        options.timeLimitMs = boundMs;
        std::unique_ptr<kxserver::Database> db =
            kxserver::openDatabase(m_settings.target, kxserver::OpenMode::ReadWrite, options);
        // The failed connection goes with db and m_db stays null, so the next check opens again.
        if (!db->isOpen()) {
            publish(false,
                    db->timeLimitHit() ? late : "unavailable: the database cannot be reached\n",
                    db->errorText());
            return;
        }
        m_db = std::move(db);
    }
    m_db->setTimeLimit(boundMs);
    QString why;
    // Three outcomes: no value when the question itself failed, false when the database answered
    // that it takes no writes, true when it does.
    const std::optional<bool> writable = m_db->acceptsWrites(why);
    const bool timedOut = m_db->timeLimitHit();
    m_db->setTimeLimit(0);
    // Published before the connection is dropped, because the texts are read from it. The
    // database's own error text goes only to the report, not into the answer.
    if (!writable) {
        publish(false,
                timedOut         ? late
                : m_db->isOpen() ? QByteArray("unavailable: the database answered with an error\n")
                                 : QByteArray("unavailable: the database cannot be reached\n"),
                m_db->errorText());
        // Lost or given up at the limit: opened afresh at the next check.
        if (!m_db->isOpen() || timedOut)
            m_db.reset();
        return;
    }
    if (!*writable) {
        publish(false, "unavailable: " + why.toUtf8() + '\n', why);
        return;
    }
    publish(true, "ok: the database takes writes\n", QString());
}

void HealthMonitor::publish(bool healthy, const QByteArray &text, const QString &detail)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // The first check counts as a change whatever it finds. A new detail under the same text
        // does not, so a lasting failure is reported once.
        changed = m_answer.healthy != healthy || m_answer.text != text ||
                  m_checked == Clock::time_point{};
        m_answer = Answer{healthy, text};
        m_checked = Clock::now();
    }
    // Called without the mutex, so that a slow report holds up no reader and may itself call
    // answer().
    if (changed && m_settings.report) {
        QString line = QStringLiteral("health: ") + QString::fromUtf8(text).trimmed();
        if (!healthy && !detail.isEmpty())
            line += QStringLiteral(" (") + detail + QLatin1Char(')');
        m_settings.report(line);
    }
}

void HealthMonitor::start()
{
    std::lock_guard lock(m_mutex);
    // A second start() does nothing while the thread exists; after stop() has joined it, start()
    // works again.
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] { loop(); });
}

void HealthMonitor::stop()
{
    {
        // Set under the mutex, so that loop() cannot miss the wake-up between testing the flag and
        // going to sleep. The join comes after the lock is released, since loop() needs it to end,
        // and it waits for a check under way.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void HealthMonitor::loop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Unlocked during the check, as publish() takes the same mutex. The interval counts from
        // the check's end, and stop() cuts the wait short.
        lock.unlock();
        checkNow();
        lock.lock();
        m_wake.wait_for(lock, m_settings.interval, [this] { return m_stopping; });
    }
}

HealthMonitor::Answer HealthMonitor::answer() const
{
    std::lock_guard lock(m_mutex);
    // A check is due every interval and ends within its bound; an answer older than both
    // (with a second to spare for a loaded machine) means the checking thread is stuck.
    const auto trusted = m_settings.interval + m_settings.bound + std::chrono::seconds(1);
    // With the defaults, 1 s + 2 s + 1 s: an answer older than 4 s is replaced. The stored one is
    // left alone, so the next finished check counts again.
    if (m_checked != Clock::time_point{} && Clock::now() - m_checked > trusted)
        return Answer{false,
                      "unavailable: no check finished in the last " +
                          QByteArray::number(qint64(
                              std::chrono::duration_cast<std::chrono::seconds>(trusted).count())) +
                          " s\n"};
    return m_answer;
}

} // namespace kxservice
