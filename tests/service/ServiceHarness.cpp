/*
 * Builds a demo database, runs the real kxserver program on it as a child process, and lets tests
 * look at both from outside. Most constructors first seed the database and set the users'
 * passwords by running the program's own passwd command; start() then launches the service and
 * learns its address from what it prints. Direct SQL opens a new connection per call, so it sees
 * committed data only. Problems are largely reported as test failures rather than thrown, and the
 * helpers then return an empty, null or negative value.
 */
#include "ServiceHarness.h"

#include "PostgresCluster.h"
#include "host/ServiceClient.h"
#include "server/RequestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest {

namespace {

QString tempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

// A constructor has no result to fail with, so the error is recorded as a test failure and the
// empty URI is passed on.
QString newPostgresDatabase()
{
    QString error;
    const QString uri = PostgresCluster::createSharedDatabase(error);
    if (uri.isEmpty())
        ADD_FAILURE() << error.toStdString();
    return uri;
}

// One statement on its own connection; the first value of its first row, if any.
bool postgresRun(const QString &uri, const std::string &sql, std::string *value)
{
    // libpq hands back a connection object even when connecting fails. It holds the error text, so
    // PQfinish comes last and runs on both paths.
    PGconn *conn = PQconnectdb(uri.toUtf8().constData());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult *res = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(res);
        ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok)
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(res);
        // With no row, or a NULL in the first column, `value` keeps what the caller put there. The
        // text belongs to `res`, so it is copied before PQclear.
        if (ok && value && PQntuples(res) > 0 && PQnfields(res) > 0 && !PQgetisnull(res, 0, 0))
            *value = PQgetvalue(res, 0, 0);
        PQclear(res);
    } else {
        ADD_FAILURE() << PQerrorMessage(conn);
    }
    PQfinish(conn);
    return ok;
}

} // namespace

std::unique_ptr<kxhost::ServiceClient> signedInClient(const QString &url, const QString &login,
                                                      const QString &password)
{
    kxhost::ServiceEndpoint endpoint;
    endpoint.url = url;
    auto client = std::make_unique<kxhost::ServiceClient>(endpoint);
    QString error;
    if (client->signIn(login, password, error) < 0) {
        ADD_FAILURE() << "sign-in as " << login.toStdString() << ": " << error.toStdString();
        return nullptr;
    }
    return client;
}

QString loopbackUrl(int port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

int listenOnLoopback(int backlog, int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0 from the zeroed struct, which asks the kernel for any free port;
    // getsockname below then reads back which one it gave. The caller owns the returned socket and
    // closes it.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        port = 0;
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

ProcessRun runProgram(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted()) << p.errorString().toStdString();
    // Ends the program's standard input, so one that reads it sees end of file instead of waiting
    // for the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
    }
    // A program that crashed or was killed has no exit code of its own and gives -1, which no
    // normal exit yields.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// m_db is worked out from m_dir and m_postgres, so these must stay declared before it in the
// class.
ServiceHarness::ServiceHarness()
    : m_dir(tempRoot() + "/service-XXXXXX")
    , m_postgres(qEnvironmentVariable("KX_TEST_STORE") == QLatin1String("postgres"))
    , m_db(m_postgres ? newPostgresDatabase() : m_dir.filePath("service.sqlite"))
{
    prepareDatabase();
}

ServiceHarness::ServiceHarness(const QString &postgresTarget)
    : m_dir(tempRoot() + "/service-XXXXXX")
    , m_postgres(true)
    , m_db(postgresTarget)
{
    prepareDatabase();
}

void ServiceHarness::prepareDatabase()
{
    // The demo database, made as the host makes it on first use.
    kxserver::RequestServer server(m_db, QStringLiteral("admin"), kxserver::ServerOptions::demo());
    EXPECT_TRUE(server.isOpen()) << server.openError().toStdString();
    const std::pair<QString, QString> users[] = {
        {"admin", AdminPassword}, {"clerk", ClerkPassword}, {"viewer", ViewerPassword}};
    for (const auto &[login, password] : users) {
        // Gives for example admin.pw, holding the password and a line end, in this harness's own
        // folder.
        const QString file = writeFile(login + ".pw", password.toUtf8() + '\n');
        const ProcessRun run =
            admin({"passwd", "--db", m_db, "--user", login, "--password-file", file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
}

// Nothing is seeded here. With SQLite the database file lies in the folder of `first`, so `first`
// must outlive this instance.
ServiceHarness::ServiceHarness(SecondInstance, const ServiceHarness &first)
    : m_dir(tempRoot() + "/service-XXXXXX")
    , m_postgres(first.m_postgres)
    , m_db(first.m_db)
{}

ServiceHarness::~ServiceHarness()
{
    // Ended here, while the temporary folder still exists: m_dir is destroyed only after this
    // body, and the database and access log may lie in it.
    if (isRunning())
        stop();
}

bool ServiceHarness::start(const QStringList &options)
{
    // Replacing the QProcess discards its unread output, so the earlier run's errors are saved
    // first; standardError() thus spans restarts.
    if (m_process)
        m_stderr += m_process->readAllStandardError();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProcessEnvironment(m_env);
    m_process->start(KXSERVER_PATH, QStringList{"serve", "--db", m_db, "--port", "0",
                                                "--access-log", accessLogPath()} +
                                        options);
    if (!m_process->waitForStarted()) {
        m_error = m_process->errorString();
        return false;
    }
    // The first line names the address, once the port is bound.
    QDeadlineTimer deadline(20000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        out += m_process->readAllStandardOutput();
    }
    const QByteArray prefix = "kxserver: listening on ";
    if (!out.startsWith(prefix)) {
        // A service that refuses to start usually exits soon; waiting lets its whole error text
        // arrive for startError().
        m_process->waitForFinished(5000);
        m_error = QString::fromUtf8(out + m_process->readAllStandardError());
        return false;
    }
    m_url = QString::fromUtf8(out.mid(prefix.size()).split('\n').first().trimmed());
    m_out = out;
    return true;
}

QString ServiceHarness::metricsUrl()
{
    // Printed right after the listening line, once the metrics' port is bound too.
    const QByteArray prefix = "kxserver: metrics on ";
    QDeadlineTimer deadline(2000);
    // Two complete lines without the prefix mean no metrics address is coming. A service that
    // prints only one line costs the full 2 s wait.
    while (m_process && !m_out.contains(prefix) && m_out.count('\n') < 2 &&
           m_process->waitForReadyRead(int(deadline.remainingTime())))
        m_out += m_process->readAllStandardOutput();
    const qsizetype at = m_out.indexOf(prefix);
    if (at < 0)
        return {};
    return QString::fromUtf8(m_out.mid(at + prefix.size()).split('\n').first().trimmed());
}

// Call it while the service runs: waitForFinished also returns false for a process that has
// already ended, so a second call gives -1 whatever the first exit code was.
int ServiceHarness::stop()
{
    if (!m_process)
        return -1;
    m_process->terminate();
    if (!m_process->waitForFinished(20000)) {
        m_process->kill();
        m_process->waitForFinished();
        return -1;
    }
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

bool ServiceHarness::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 ServiceHarness::pid() const
{
    return m_process ? m_process->processId() : 0;
}

QByteArray ServiceHarness::standardError()
{
    // Reading drains the process's buffer, so the text is gathered in m_stderr and each call
    // returns everything so far.
    if (m_process)
        m_stderr += m_process->readAllStandardError();
    return m_stderr;
}

QByteArray ServiceHarness::accessLog() const
{
    QFile f(accessLogPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ServiceHarness::writeFile(const QString &name, const QByteArray &content) const
{
    const QString path = m_dir.filePath(name);
    // Truncating lets a test reuse a name for new content. The file is flushed and closed when `f`
    // goes, before the caller gets to use the path.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    // As an administrator keeps a password file: the programs refuse one others can read.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

ProcessRun ServiceHarness::admin(const QStringList &args) const
{
    // Runs in the test's own environment; setEnvironment() affects start() alone.
    return runProgram(KXSERVER_PATH, args);
}

// No row, a NULL and a failed statement all come back as an empty string. On PostgreSQL a failure
// is also recorded as a test failure; on SQLite it is silent.
std::string ServiceHarness::scalar(const std::string &sql) const
{
    if (m_postgres) {
        std::string value;
        postgresRun(m_db, sql, &value);
        return value;
    }
    sqlite3 *db = nullptr;
    std::string value;
    if (sqlite3_open_v2(m_db.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        // The running service may hold the file's lock for a moment; SQLite retries for up to 5 s
        // before giving up.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            value = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    // SQLite usually returns a handle even when opening fails, so it is closed on both paths;
    // closing a null one does nothing.
    sqlite3_close(db);
    return value;
}

bool ServiceHarness::exec(const std::string &sql) const
{
    if (m_postgres)
        return postgresRun(m_db, sql, nullptr);
    sqlite3 *db = nullptr;
    // Without the create flag a missing database file is an error, not a new empty database.
    bool ok = sqlite3_open_v2(m_db.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
              SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 5000);
        ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
}

void ExpectFailedSignInFrom(const ServiceHarness &service, const char *client)
{
    // scalar() takes only the first row, so the test should have made just one failed sign-in.
    EXPECT_EQ(service.scalar("SELECT client FROM security_log WHERE action = 'signin-failed'"),
              client);
    const QByteArray log = service.accessLog();
    EXPECT_TRUE(log.contains(QByteArray(" ") + client + " user=- request=signin status=401"))
        << log.toStdString();
}

} // namespace kxtest
