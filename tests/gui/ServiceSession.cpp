/*
 * Runs a kxserver process for a test and reads back what it logs. Starting goes in a fixed order:
 * a kxhost run fills the store, a kxserver run sets the user's password from a file, and only then
 * is the long-lived service launched and its address taken from its output. A failed step records
 * a test failure and returns false, so the caller has to check the result. The folder given at
 * construction is shared by the password file and the access log.
 */
#include "tests/gui/ServiceSession.h"

#include "tests/gui/ChildProcess.h"
#include "tests/gui/XSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace kxgui {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ServiceSession::ServiceSession(QString folder)
    : m_folder(std::move(folder))
{
    QDir().mkpath(m_folder);
}

ServiceSession::~ServiceSession()
{
    // After a successful stop() nothing is left to signal.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A stopped process takes SIGTERM only once it runs again.
    ::kill(pid_t(m_process.processId()), SIGCONT);
    m_process.terminate();
    if (!m_process.waitForFinished(20000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString ServiceSession::accessLogPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("access.log"));
}

QByteArray ServiceSession::accessLog() const
{
    return readFile(accessLogPath());
}

bool ServiceSession::waitForAccessLog(const QByteArray &text, int ms) const
{
    // The log is read anew on each poll, so one that does not exist yet just counts as not holding
    // the text.
    return waitUntil([&] { return accessLog().contains(text); }, ms);
}

bool ServiceSession::prepareStore(const Options &options)
{
    // Both helper runs below report through this variable; anything but 0 ends the preparation.
    int status = -1;
    const QByteArray filled = runToEnd(
        QStringLiteral(KXHOST_PATH),
        {QStringLiteral("--request"), QStringLiteral("SYS_DBDate"), QStringLiteral("--params"),
         QStringLiteral("<p/>"), QStringLiteral("--db"), options.store, QStringLiteral("--demo")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, status);
    if (status != 0) {
        ADD_FAILURE() << "the store was not filled: " << filled.toStdString();
        return false;
    }
    const QString passwordFile = QDir(m_folder).filePath(options.user + QStringLiteral(".pw"));
    {
        // The inner block closes the file, and so flushes it, before kxserver is run to read it.
        QFile f(passwordFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ADD_FAILURE() << "cannot write " << passwordFile.toStdString();
            return false;
        }
        f.write(options.password + '\n');
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // refused when others can read
    }
    const QByteArray set = runToEnd(QStringLiteral(KXSERVER_PATH),
                                    {QStringLiteral("passwd"), QStringLiteral("--db"),
                                     options.store, QStringLiteral("--user"), options.user,
                                     QStringLiteral("--password-file"), passwordFile},
                                    {}, status);
    if (status != 0) {
        ADD_FAILURE() << "the password was not set: " << set.toStdString();
        return false;
    }
    return true;
}

bool ServiceSession::start(const Options &options)
{
    if (!prepareStore(options))
        return false;
    m_process.start(QStringLiteral(KXSERVER_PATH),
                    QStringList{QStringLiteral("serve"), QStringLiteral("--db"), options.store,
                                QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--access-log"), accessLogPath()} +
                        options.serveArguments);
    if (!m_process.waitForStarted()) {
        ADD_FAILURE() << "kxserver cannot be started: " << m_process.errorString().toStdString();
        return false;
    }
    // The first line names the address, once the port is bound.
    QDeadlineTimer deadline(20000);
    QByteArray out;
    // The line may arrive in pieces, so output is gathered up to a newline. Each wait gets only
    // the time remaining, which keeps the total at 20 seconds; a service that exits early ends the
    // loop too.
    while (!out.contains('\n') && !deadline.hasExpired() &&
           m_process.waitForReadyRead(int(deadline.remainingTime())))
        out += m_process.readAllStandardOutput();
    const QByteArray prefix = "kxserver: listening on ";
    if (!out.startsWith(prefix)) {
        ADD_FAILURE() << "kxserver did not start listening: "
                      << (out + m_process.readAllStandardError()).toStdString();
        return false;
    }
    // From "kxserver: listening on ADDR\nmore" this keeps "ADDR".
    m_url = QString::fromUtf8(out.mid(prefix.size()).split('\n').first().trimmed());
    return true;
}

bool ServiceSession::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            ADD_FAILURE() << "kxserver did not end on SIGTERM";
            // The process is still running here; the destructor is what finally kills it.
            return false;
        }
    }
    // Death by an unhandled SIGTERM is a crash exit to QProcess, so the service must catch the
    // signal and return 0.
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

} // namespace kxgui
