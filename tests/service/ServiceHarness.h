#pragma once

// A real kxserver for a test: a demo database in a temporary folder with passwords for its
// users, the service started on 127.0.0.1 with a free port, and stopped (SIGTERM, then
// SIGKILL if it hangs) when the harness goes.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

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

class ServiceHarness
{
public:
    ServiceHarness();
    ~ServiceHarness();
    ServiceHarness(const ServiceHarness &) = delete;
    ServiceHarness &operator=(const ServiceHarness &) = delete;

    // Starts kxserver serve on the database with the extra options; false with the reason.
    bool start(const QStringList &options = {});
    // SIGTERM and wait; the exit code, or -1 when it had to be killed.
    int stop();
    bool isRunning() const;
    qint64 pid() const;

    QString url() const { return m_url; }
    QString databasePath() const { return m_db; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString accessLogPath() const { return m_dir.filePath("access.log"); }
    QByteArray accessLog() const;
    const QString &startError() const { return m_error; }

    // A file holding the text and a line end, as an administrator writes it.
    QString writeFile(const QString &name, const QByteArray &content) const;

    // kxserver ARGS on this database, to its end.
    ProcessRun admin(const QStringList &args) const;
    // One value read straight from the database file.
    std::string scalar(const std::string &sql) const;
    bool exec(const std::string &sql) const;

private:
    QTemporaryDir m_dir;
    QString m_db;
    std::unique_ptr<QProcess> m_process;
    QString m_url;
    QString m_error;
};

ProcessRun runProgram(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace kxtest
