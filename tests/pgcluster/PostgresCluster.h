#pragma once

// A private PostgreSQL server for tests and benchmarks: initdb in a temporary folder, one
// postmaster on 127.0.0.1 and a free port, trust authentication for the one role "kx".
// Run as root (as CI does), the cluster belongs to an unprivileged user (postgres, else
// nobody), since PostgreSQL refuses to run as root. The postmaster dies with the process
// that started it (parent-death signal), so not even a crashed test leaves one behind; the
// destructor stops it and removes the folder.
//
// Two of them make a replicated pair, as a department runs it: a primary and a streaming
// standby copied from it with pg_basebackup, on a replication slot of its own, which a test
// can promote once it has stopped the primary.

#include <QString>

#include <memory>
#include <sys/types.h>
#include <vector>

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

    // The faults a department's server meets, for the tests of what clients make of them.
    // How the server goes down, to stay down (halt) or to be started again on the same port
    // (restart): as pg_ctl's immediate and fast modes, or its postmaster killed outright (its
    // backends then end by themselves, and the new postmaster starts once they have).
    enum class Shutdown { Immediate, Fast, PostmasterKilled };

    // Before start(): a cluster that syncs its commits to disk, as a production server does
    // (benchmarks that compare stores); by default it does not, which is what tests need.
    void setDurable(bool durable) { m_durable = durable; }
    // Before start(): the port to try first instead of one found free, for a test of a port
    // that another server holds; 0 (the default) for a free one.
    void setPort(int port) { m_port = port; }
    // Before start(): commits wait until the standby of this name has them (a synchronous
    // standby, synchronous_commit on), from the moment it streams (startStandby), so that no
    // acknowledged commit is lost with the primary. Without it a primary's standby
    // replicates asynchronously.
    void setSynchronousStandby(const QString &name) { m_synchronousStandby = name; }
    bool start(QString &error);
    // Instead of start(): a hot standby of the running primary under the name given (its
    // application_name and replication slot), streaming from it; returns once the primary
    // reports it streaming (and, when it is the primary's synchronous standby, in sync).
    bool startStandby(const PostgresCluster &primary, const QString &name, QString &error);
    // The standby becomes a primary; returns once it takes writes.
    bool promote(QString &error);
    // The server stops as the mode given and stays down; its folder is kept until
    // destruction (or stop()). The primary's loss, for failover tests.
    void halt(Shutdown how);
    // A halted server starts again on its port; false with the reason.
    bool startAgain(QString &error);
    void stop();
    bool isRunning() const { return m_pid > 0; }

    bool restart(Shutdown how, QString &error);
    // SIGSTOP / SIGCONT to the postmaster and every process it started: a server that stalls
    // (swapped out, a hung disk) with its sockets open, so that connections neither fail nor
    // answer.
    void freeze();
    void thaw();

    // postgresql://kx@127.0.0.1:<port>/<database>
    QString uri(const QString &database) const;
    // One URI for several servers, tried in this order, of which the service takes the one
    // that accepts writes: postgresql://kx@127.0.0.1:<p1>,127.0.0.1:<p2>/<database>
    // ?target_session_attrs=read-write&connect_timeout=2
    static QString multiHostUri(const std::vector<const PostgresCluster *> &servers,
                                const QString &database);
    // A new, empty database with a name of its own; its URI, or empty with error set.
    QString createDatabase(QString &error);
    // A new, empty database on the process's cluster, started on first use; its URI, or
    // empty with what failed in error.
    static QString createSharedDatabase(QString &error);
    // Runs SQL on the maintenance database ("postgres").
    bool execute(const QString &sql, QString &error) const;
    // The first value of the first row SQL gives on the database named; empty with error set
    // when it failed (or gave no row).
    QString scalar(const QString &database, const QString &sql, QString &error) const;

    const QString &folder() const { return m_folder; }
    int port() const { return m_port; }

private:
    bool makeFolder(QString &error);
    bool startPostmaster(QString &error, bool samePort = false);
    bool run(const QStringList &args, const QString &log, QString &error);

    QString m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_dropPrivileges = false;
    bool m_durable = false;
    int m_databases = 0;
    QString m_synchronousStandby;
};

} // namespace kxtest
