#pragma once

// A kxserver of a real-window test's own: a demo store with one user and the password it was
// given, the service started on a free port of 127.0.0.1, and ended, even when stopped with
// SIGSTOP, when the session goes. The test then signs the real kxhost in at url(), or at an
// address in front of it (a proxy), through the sign-in dialog.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kxgui {

class ServiceSession
{
public:
    struct Options
    {
        // kxserver's --db: a database file or a postgresql:// URI. A new store gets the demo
        // data, as the host gives them.
        QString store;
        QString user = QStringLiteral("clerk");
        QByteArray password;
        // Added to `kxserver serve --db STORE --port 0 --access-log LOG`.
        QStringList serveArguments = {};
    };

    // `folder` holds the password file and the access log; it is made when missing.
    explicit ServiceSession(QString folder);
    // SIGCONT in case a test stopped it, then SIGTERM, then SIGKILL when it hangs.
    ~ServiceSession();
    ServiceSession(const ServiceSession &) = delete;
    ServiceSession &operator=(const ServiceSession &) = delete;

    // Fills the store, gives the user the password and starts the service; false, with a
    // test failure saying why, when any step fails.
    bool start(const Options &options);
    // SIGTERM and the wait for the end; true when the service ended with status 0.
    bool stop();

    // The address kxserver reported once its port was bound.
    QString url() const { return m_url; }
    qint64 pid() const { return m_process.processId(); }
    QString accessLogPath() const;
    QByteArray accessLog() const;
    // Waits up to `ms` for the access log to hold `text`.
    bool waitForAccessLog(const QByteArray &text, int ms = 20000) const;

private:
    bool prepareStore(const Options &options);

    QString m_folder;
    QProcess m_process;
    QString m_url;
};

// The whole of a file; empty when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace kxgui
