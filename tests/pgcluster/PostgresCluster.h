#pragma once

// A private PostgreSQL server for tests and benchmarks: initdb in a temporary folder, one
// postmaster on 127.0.0.1 and a free port, trust authentication for the one role "kx".
// Run as root (as CI does), the cluster belongs to an unprivileged user (postgres, else
// nobody), since PostgreSQL refuses to run as root. The postmaster dies with the process
// that started it (parent-death signal), so not even a crashed test leaves one behind; the
// destructor stops it and removes the folder.

#include <QString>

#include <memory>
#include <sys/types.h>

namespace kxtest {

class PostgresCluster
{
public:
    PostgresCluster() = default;
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;
    ~PostgresCluster();

    // The cluster of this process, started on first use; null with the reason in error.
    static PostgresCluster *shared(QString &error);

    // Before start(): a cluster that syncs its commits to disk, as a production server does
    // (benchmarks that compare stores); by default it does not, which is what tests need.
    void setDurable(bool durable) { m_durable = durable; }
    bool start(QString &error);
    void stop();
    bool isRunning() const { return m_pid > 0; }

    // The faults a department's server meets, for the tests of what clients make of them.
    // How the server goes down before it is started again on the same port: as
    // pg_ctl's immediate and fast modes, or its postmaster killed outright (its backends
    // then end by themselves, and the new postmaster starts once they have).
    enum class Shutdown { Immediate, Fast, PostmasterKilled };
    bool restart(Shutdown how, QString &error);
    // SIGSTOP / SIGCONT to the postmaster and every process it started: a server that stalls
    // (swapped out, a hung disk) with its sockets open, so that connections neither fail nor
    // answer.
    void freeze();
    void thaw();

    // postgresql://kx@127.0.0.1:<port>/<database>
    QString uri(const QString &database) const;
    // A new, empty database with a name of its own; its URI, or empty with error set.
    QString createDatabase(QString &error);
    // A new, empty database on the process's cluster, started on first use; its URI, or
    // empty with what failed in error.
    static QString createSharedDatabase(QString &error);
    // Runs SQL on the maintenance database ("postgres").
    bool execute(const QString &sql, QString &error) const;

    const QString &folder() const { return m_folder; }
    int port() const { return m_port; }

private:
    bool startPostmaster(QString &error, bool samePort = false);

    QString m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_dropPrivileges = false;
    bool m_durable = false;
    int m_databases = 0;
};

} // namespace kxtest
