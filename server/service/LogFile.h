#pragma once

// Where the access log goes: standard error (journald keeps it under systemd) or a file that
// is appended to. reopen() opens the file again by its name, so that logrotate or an
// administrator can move it away and send SIGHUP: the next line starts the new file and
// nothing is written into the moved one afterwards, nor lost between the two.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <mutex>

namespace kxservice {

class LogFile
{
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // An empty path keeps standard error. False with the reason.
    bool open(const QString &path, QString &error);
    // One line, flushed at once so that a crash loses none; safe from any thread.
    void write(const QByteArray &line);
    // Opens the path again; on failure the old file is kept (a full or read-only disk must
    // not silence the log) and false comes with the reason. Nothing to do for stderr.
    bool reopen(QString &error);

private:
    static FILE *openAppend(const QString &path, QString &error);

    std::mutex m_mutex;
    QString m_path;
    FILE *m_file = stderr; // owned unless it is stderr
};

} // namespace kxservice
