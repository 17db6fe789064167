#pragma once

// A real kxserver for a test: a demo database with passwords for its users, the service
// started on 127.0.0.1 with a free port, and stopped (SIGTERM, then SIGKILL if it hangs) when
// the harness goes. The database is a file in a temporary folder, or with
// KX_TEST_STORE=postgres a database of its own on the test process's private PostgreSQL.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace kxhost {
class ServiceClient;
}

namespace kxtest {

// The demo users' passwords in these tests.
inline const QString AdminPassword = QStringLiteral("admin-pass-1");
inline const QString ClerkPassword = QStringLiteral("clerk-pass-1");
inline const QString ViewerPassword = QStringLiteral("viewer-pass-1");

struct ProcessRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

struct SecondInstance
{
};

class ServiceHarness
{
public:
    ServiceHarness();
    // Another instance on the database of `first`, which made it and keeps it.
    ServiceHarness(SecondInstance, const ServiceHarness &first);
    // On a PostgreSQL database the caller made (a multi-host URI of a replicated pair, to
    // which several harnesses may point): made the demo database on first use, its users'
    // passwords set as above.
    explicit ServiceHarness(const QString &postgresTarget);
    ~ServiceHarness();
    ServiceHarness(const ServiceHarness &) = delete;
    ServiceHarness &operator=(const ServiceHarness &) = delete;

    // Starts kxserver serve on the database with the extra options; false with the reason.
    bool start(const QStringList &options = {});
    // The environment the next start() runs kxserver in (by default the test's own).
    void setEnvironment(const QProcessEnvironment &env) { m_env = env; }
    // SIGTERM and wait; the exit code, or -1 when it had to be killed.
    int stop();
    bool isRunning() const;
    qint64 pid() const;

    QString url() const { return m_url; }
    // The metrics' address the service printed (http://127.0.0.1:PORT/kx/v1/metrics), or
    // empty when it serves none.
    QString metricsUrl();
    // The file path or postgresql:// URI that kxserver's --db takes.
    QString databasePath() const { return m_db; }
    bool isPostgres() const { return m_postgres; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString accessLogPath() const { return m_dir.filePath("access.log"); }
    QByteArray accessLog() const;
    // What the service wrote to stderr so far (all of it once stopped).
    QByteArray standardError();
    const QString &startError() const { return m_error; }

    // A file holding the text and a line end, as an administrator writes it.
    QString writeFile(const QString &name, const QByteArray &content) const;

    // kxserver ARGS on this database, to its end.
    ProcessRun admin(const QStringList &args) const;
    // One value read straight from the database, past the service.
    std::string scalar(const std::string &sql) const;
    bool exec(const std::string &sql) const;

private:
    void prepareDatabase();

    QTemporaryDir m_dir;
    bool m_postgres = false;
    QString m_db;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QProcess> m_process;
    QString m_url;
    QByteArray m_out; // what it printed at start
    QString m_error;
    QByteArray m_stderr;
};

// The host's client for the service at `url` (a harness's, or a proxy or a fake one in front
// of it), signed in as `login`; none, and a test failure with the sign-in's text, when the
// sign-in fails.
std::unique_ptr<kxhost::ServiceClient> signedInClient(const QString &url, const QString &login,
                                                      const QString &password);
// That the one failed sign-in of the (stopped) service was recorded as coming from `client`,
// in the security log and in the access log alike; test failures where it was not.
void ExpectFailedSignInFrom(const ServiceHarness &service, const char *client);

// The address of a service the test runs on a loopback port itself.
QString loopbackUrl(int port);
// A socket listening on 127.0.0.1 at a free port, which goes to `port`; -1 when there is none.
int listenOnLoopback(int backlog, int &port);

ProcessRun runProgram(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace kxtest
