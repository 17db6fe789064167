#include "PostgresCluster.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kxtest {

namespace {

// An unset and an empty KX_PG_BINDIR both give the default folder.
QString binDir()
{
    const QString dir = qEnvironmentVariable("KX_PG_BINDIR");
    return dir.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : dir;
}

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so the number is only a hint: another process may take it
// before postgres binds. Returns 0 on failure.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Folders of earlier runs whose owning process is gone (killed before it could clean up).
void sweepLeftovers()
{
    QDir tmp(QDir::tempPath());
    for (const QString &name : tmp.entryList({QStringLiteral("kx-pg-*")}, QDir::Dirs)) {
        QFile owner(tmp.filePath(name + QStringLiteral("/owner")));
        if (!owner.open(QIODevice::ReadOnly))
            continue; // being set up right now, or not ours
        const pid_t pid = pid_t(owner.readAll().trimmed().toLong());
        // Signal 0 delivers nothing and only checks that the process exists. Only ESRCH proves it
        // gone; EPERM means it runs under another user, and its folder stays. An empty or
        // unreadable number becomes 0 and is skipped, as kill(0, ...) would address our own
        // process group.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QDir(tmp.filePath(name)).removeRecursively();
    }
}

// Runs a program as the cluster's user, its output into a log file. In the child only
// async-signal-safe calls are made.
pid_t spawn(const QStringList &args, const QString &log, bool drop, uid_t uid, gid_t gid,
            bool dieWithParent)
{
    // Everything that allocates is done before the fork: another thread may hold the heap lock at
    // that moment, and in the child nobody would ever release it.
    const QByteArray folder = QFileInfo(log).absolutePath().toLocal8Bit();
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    // argv points into the buffers held by bytes, so bytes must stay unchanged until execv has
    // run.
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray logPath = log.toLocal8Bit();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Opened before the change of user, so the log can be created whatever rights that user has;
    // the descriptor stays usable afterwards. O_APPEND keeps the output of earlier start attempts
    // in the same file.
    const int out = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close(out);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Any failure ends the child, so the program never runs with root's rights left over.
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
        ::_exit(126);
    // The test's working folder may be closed to the cluster's user.
    if (::chdir(folder.constData()) != 0)
        ::_exit(125);
    // After the change of user: a change of credentials clears the setting.
    if (dieWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        // If the parent died between fork and prctl, no signal will ever come. The changed parent
        // pid shows this, and the child leaves by itself.
        if (::getppid() != parent)
            ::_exit(0);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The processes whose parent is pid: a server's backends, which each lead a process group of
// their own and so are not reached through the server's.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t child = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks, the last ')' ends it.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == pid)
            children.push_back(child);
    }
    return children;
}

// Whether the server answering at `conninfo` is the one that serves `data`. A port found
// free may have been taken by another process's server (another test's) before this one's
// postmaster could bind it; that server answers a ping as readily, and a cluster that took
// it for its own would put two tests into one database.
bool servesFolder(const QByteArray &conninfo, const QString &data)
{
    PGconn *conn = PQconnectdb(conninfo.constData());
    bool ours = false;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult *r = PQexec(conn, "SHOW data_directory");
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
            ours = QFileInfo(QString::fromLocal8Bit(PQgetvalue(r, 0, 0))).canonicalFilePath() ==
                   QFileInfo(data).canonicalFilePath();
        PQclear(r);
    }
    PQfinish(conn);
    return ours;
}

// Only the last 2000 bytes, where the reason for a failure usually stands; empty if the log cannot
// be opened.
QString readLog(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000))
                                       : QString();
}

} // namespace

PostgresCluster::~PostgresCluster()
{
    stop();
}

// A failed start is remembered in startError and not tried again, so later callers get the same
// reason at once instead of each waiting for another start. Success is told by the pointer. The
// static cluster is stopped by its destructor at normal exit.
PostgresCluster *PostgresCluster::shared(QString &error)
{
    static std::unique_ptr<PostgresCluster> cluster;
    static QString startError;
    if (!cluster && startError.isEmpty()) {
        auto c = std::make_unique<PostgresCluster>();
        if (c->start(startError))
            cluster = std::move(c);
    }
    error = startError;
    return cluster.get();
}

bool PostgresCluster::makeFolder(QString &error)
{
    sweepLeftovers();
    QByteArray pattern =
        QDir(QDir::tempPath()).filePath(QStringLiteral("kx-pg-XXXXXX")).toLocal8Bit();
    if (!::mkdtemp(pattern.data())) {
        error = QStringLiteral("mkdtemp failed");
        return false;
    }
    m_folder = QString::fromLocal8Bit(pattern);
    QFile owner(m_folder + QStringLiteral("/owner"));
    if (owner.open(QIODevice::WriteOnly))
        owner.write(QByteArray::number(::getpid()));
    owner.close();

    m_dropPrivileges = ::geteuid() == 0;
    if (m_dropPrivileges) {
        const passwd *pw = ::getpwnam("postgres");
        if (!pw)
            pw = ::getpwnam("nobody");
        if (!pw) {
            error = QStringLiteral("running as root without a postgres or nobody user");
            return false;
        }
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        if (::chown(pattern.constData(), m_uid, m_gid) != 0) {
            error = QStringLiteral("cannot hand %1 to the cluster's user").arg(m_folder);
            return false;
        }
        ::chmod(pattern.constData(), 0700);
    }
    return true;
}

bool PostgresCluster::run(const QStringList &args, const QString &log, QString &error)
{
    const pid_t pid = spawn(args, log, m_dropPrivileges, m_uid, m_gid, true);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        error = QStringLiteral("%1 failed: %2").arg(args.value(0), readLog(log));
        return false;
    }
    return true;
}

bool PostgresCluster::start(QString &error)
{
    if (!makeFolder(error))
        return false;
    const QString data = m_folder + QStringLiteral("/data");
    if (!run({binDir() + QStringLiteral("/initdb"), QStringLiteral("-D"), data,
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
              QStringLiteral("kx"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             m_folder + QStringLiteral("/initdb.log"), error))
        return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startPostmaster(error, attempt == 0 && m_port > 0))
            return true;
    }
    return false;
}

bool PostgresCluster::startStandby(const PostgresCluster &primary, const QString &name,
                                   QString &error)
{
    if (!primary.isRunning()) {
        error = QStringLiteral("the primary is not running");
        return false;
    }
    if (!makeFolder(error))
        return false;
    const QString data = m_folder + QStringLiteral("/data");
    // initdb's rules let the role replicate from 127.0.0.1 with trust. The slot keeps the
    // primary's WAL until this standby has it, however long it lags.
    const QString source = QStringLiteral("host=127.0.0.1 port=%1 user=kx").arg(primary.port());
    if (!run({binDir() + QStringLiteral("/pg_basebackup"), QStringLiteral("-d"), source,
              QStringLiteral("-D"), data, QStringLiteral("-X"), QStringLiteral("stream"),
              QStringLiteral("-C"), QStringLiteral("-S"), name, QStringLiteral("-c"),
              QStringLiteral("fast"), QStringLiteral("--no-sync")},
             m_folder + QStringLiteral("/basebackup.log"), error))
        return false;
    // What -R would write, with the standby's name, which synchronous_standby_names matches.
    {
        QFile conf(data + QStringLiteral("/postgresql.auto.conf"));
        QFile signal(data + QStringLiteral("/standby.signal"));
        if (!conf.open(QIODevice::Append) || !signal.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write the standby's settings in %1").arg(data);
            return false;
        }
        conf.write(QStringLiteral("primary_conninfo = '%1 application_name=%2'\n"
                                  "primary_slot_name = '%2'\n")
                       .arg(source, name)
                       .toUtf8());
        conf.close();
        signal.close();
        if (m_dropPrivileges) {
            const QByteArray path = QFile::encodeName(signal.fileName());
            if (::chown(path.constData(), m_uid, m_gid) != 0) {
                error =
                    QStringLiteral("cannot hand %1 to the cluster's user").arg(signal.fileName());
                return false;
            }
        }
    }
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt)
        started = startPostmaster(error);
    if (!started)
        return false;
    const bool synchronous = primary.m_synchronousStandby == name;
    // ALTER SYSTEM runs outside any transaction, so on its own.
    if (synchronous &&
        (!primary.execute(
             QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = '%1'").arg(name),
             error) ||
         !primary.execute(QStringLiteral("SELECT pg_reload_conf()"), error)))
        return false;
    const QString sql =
        QStringLiteral("SELECT count(*) FROM pg_stat_replication WHERE application_name = '%1' "
                       "AND state = 'streaming'%2")
            .arg(name, synchronous ? QStringLiteral(" AND sync_state = 'sync'") : QString());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (primary.scalar(QStringLiteral("postgres"), sql, error) == QLatin1String("1"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = QStringLiteral("the standby %1 did not stream within 60 s: %2")
                .arg(name, readLog(m_folder + QStringLiteral("/postgres.log")));
    return false;
}

bool PostgresCluster::promote(QString &error)
{
    // pg_promote waits (60 s at most) until the server has left recovery.
    if (scalar(QStringLiteral("postgres"), QStringLiteral("SELECT pg_promote(true, 60)"), error) !=
        QLatin1String("t")) {
        if (error.isEmpty())
            error = QStringLiteral("the standby was not promoted within 60 s");
        return false;
    }
    return true;
}

bool PostgresCluster::startPostmaster(QString &error, bool samePort)
{
    if (!samePort)
        m_port = freePort();
    const QString log = m_folder + QStringLiteral("/postgres.log");
    QStringList args = {binDir() + QStringLiteral("/postgres"),
                        QStringLiteral("-D"),
                        m_folder + QStringLiteral("/data"),
                        QStringLiteral("-p"),
                        QString::number(m_port),
                        QStringLiteral("-c"),
                        QStringLiteral("listen_addresses=127.0.0.1"),
                        QStringLiteral("-c"),
                        QStringLiteral("unix_socket_directories="),
                        QStringLiteral("-c"),
                        QStringLiteral("max_connections=60")};
    // Durability is not what the tests are about; speed is what they need. A synchronous
    // standby is: there commits wait for it. Not syncing to disk costs nothing against a
    // process that is killed, the failure these servers meet.
    if (!m_durable)
        args << QStringLiteral("-c") << QStringLiteral("fsync=off") << QStringLiteral("-c")
             << QStringLiteral("full_page_writes=off");
    if (!m_durable && m_synchronousStandby.isEmpty())
        args << QStringLiteral("-c") << QStringLiteral("synchronous_commit=off");
    // The standby's name is set once it streams (startStandby): until then every commit
    // would wait for it.
    if (!m_synchronousStandby.isEmpty())
        args << QStringLiteral("-c") << QStringLiteral("synchronous_commit=on");
    m_pid = spawn(args, log, m_dropPrivileges, m_uid, m_gid, true);
    if (m_pid < 0) {
        error = QStringLiteral("fork failed");
        return false;
    }
    const QByteArray conninfo = uri(QStringLiteral("postgres")).toUtf8();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PQping(conninfo.constData()) == PQPING_OK &&
            servesFolder(conninfo, m_folder + QStringLiteral("/data")))
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            error = QStringLiteral("postgres stopped at start: %1").arg(readLog(log));
            return false; // a port taken meanwhile: the caller tries another
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = QStringLiteral("postgres did not answer within 60 s: %1").arg(readLog(log));
    stop();
    return false;
}

bool PostgresCluster::restart(Shutdown how, QString &error)
{
    if (m_pid <= 0) {
        error = QStringLiteral("the cluster is not running");
        return false;
    }
    halt(how);
    return startAgain(error);
}

bool PostgresCluster::startAgain(QString &error)
{
    if (m_pid > 0) {
        error = QStringLiteral("the cluster is running");
        return false;
    }
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (startPostmaster(error, true))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void PostgresCluster::halt(Shutdown how)
{
    if (m_pid <= 0)
        return;
    thaw(); // a stopped server would not see the signal
    const std::vector<pid_t> backends = childrenOf(m_pid);
    ::kill(m_pid, how == Shutdown::Immediate ? SIGQUIT : how == Shutdown::Fast ? SIGINT : SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    // Orphaned backends notice their postmaster's death and end; until they have, a new
    // postmaster refuses the data folder, and clients may still be answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const pid_t backend : backends) {
        while (::kill(backend, 0) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PostgresCluster::freeze()
{
    if (m_pid <= 0)
        return;
    // The postmaster first, so that it starts no backend that would not be stopped.
    ::kill(m_pid, SIGSTOP);
    for (const pid_t backend : childrenOf(m_pid))
        ::kill(backend, SIGSTOP);
}

void PostgresCluster::thaw()
{
    if (m_pid <= 0)
        return;
    for (const pid_t backend : childrenOf(m_pid))
        ::kill(backend, SIGCONT);
    ::kill(m_pid, SIGCONT);
}

void PostgresCluster::stop()
{
    if (m_pid > 0) {
        thaw(); // a stopped server would not see the signal below
        // Fast shutdown: the backends are ended, nothing waits for clients.
        ::kill(m_pid, SIGINT);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i) {
            gone = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!gone) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (!m_folder.isEmpty()) {
        QDir(m_folder).removeRecursively();
        m_folder.clear();
    }
}

QString PostgresCluster::uri(const QString &database) const
{
    return QStringLiteral("postgresql://kx@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

QString PostgresCluster::multiHostUri(const std::vector<const PostgresCluster *> &servers,
                                      const QString &database)
{
    QStringList hosts;
    for (const PostgresCluster *server : servers)
        hosts << QStringLiteral("127.0.0.1:%1").arg(server->port());
    return QStringLiteral("postgresql://kx@%1/%2?target_session_attrs=read-write&connect_timeout=2")
        .arg(hosts.join(QLatin1Char(',')), database);
}

QString PostgresCluster::scalar(const QString &database, const QString &sql, QString &error) const
{
    const QByteArray conninfo = uri(database).toUtf8();
    PGconn *conn = PQconnectdb(conninfo.constData());
    QString value;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult *r = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
            value = QString::fromUtf8(PQgetvalue(r, 0, 0));
        else
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    } else {
        error = QString::fromUtf8(PQerrorMessage(conn));
    }
    PQfinish(conn);
    return value;
}

bool PostgresCluster::execute(const QString &sql, QString &error) const
{
    const QByteArray conninfo = uri(QStringLiteral("postgres")).toUtf8();
    // libpq returns a connection object even when connecting failed; it carries the error text and
    // must still be released with PQfinish.
    PGconn *conn = PQconnectdb(conninfo.constData());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult *r = PQexec(conn, sql.toUtf8().constData());
        // Statements that return rows count as success too, but the rows are dropped. On success
        // error is left untouched.
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    } else {
        error = QString::fromUtf8(PQerrorMessage(conn));
    }
    PQfinish(conn);
    return ok;
}

QString PostgresCluster::createDatabase(QString &error)
{
    // The counter moves on even if the creation fails, so a name is never tried twice on one
    // cluster. Lower-case letters, digits and underscores need no quoting in the SQL.
    const QString name = QStringLiteral("kx_test_%1").arg(++m_databases);
    if (!execute(QStringLiteral("CREATE DATABASE %1").arg(name), error))
        return {};
    return uri(name);
}

QString PostgresCluster::createSharedDatabase(QString &error)
{
    PostgresCluster *cluster = shared(error);
    if (!cluster) {
        error = QStringLiteral("no PostgreSQL for the tests: ") + error;
        return {};
    }
    const QString uri = cluster->createDatabase(error);
    if (uri.isEmpty())
        error = QStringLiteral("CREATE DATABASE failed: ") + error;
    return uri;
}

} // namespace kxtest
