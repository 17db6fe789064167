#pragma once

// A connection of the test's own to the service's database that holds what it took (a lock,
// an uncommitted row) until it is released or destroyed: the way to keep a request of the
// service waiting on purpose, whatever the machine's speed.

#include <QString>

#include <string>

struct sqlite3;
typedef struct pg_conn PGconn;

namespace kxtest {

class HeldConnection
{
public:
    // target: the service's --db (an SQLite file or a postgresql:// URI).
    explicit HeldConnection(const QString &target);
    ~HeldConnection();
    HeldConnection(const HeldConnection &) = delete;
    HeldConnection &operator=(const HeldConnection &) = delete;

    // Runs SQL (several statements allowed); false with the message in error().
    bool run(const std::string &sql);
    // Ends what is held: ROLLBACK.
    void release();
    // The server is gone without a word (its packets dropped): the connection is let go
    // without the ROLLBACK, whose answer would never come.
    void abandon();
    // PostgreSQL: the backend's process id.
    int backendPid() const;
    const std::string &error() const { return m_error; }

private:
    bool m_postgres = false;
    PGconn *m_pg = nullptr;
    sqlite3 *m_lite = nullptr;
    std::string m_error;
};

} // namespace kxtest
