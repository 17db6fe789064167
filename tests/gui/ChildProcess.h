#pragma once

// A child process the real-window tests start and must end: spawned with its own
// environment, waited for with a time limit, and killed by its id when a test leaves it.

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace kxgui {

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts `program` with `arguments`; the current environment with `environment`
    // (NAME=VALUE) added or replacing. Output goes to `logFile` when one is given. `keepFd`
    // is a descriptor the child inherits (-1: none).
    bool start(const QString &program, const QStringList &arguments,
               const QStringList &environment = {}, const QString &logFile = {}, int keepFd = -1);
    pid_t pid() const { return m_pid; }
    bool running();
    // Waits up to `ms` for the end; true when it ended, its status in exitCode()/signal().
    bool wait(int ms);
    int exitCode() const { return m_exitCode; }
    int signalNumber() const { return m_signal; }
    // SIGTERM, then SIGKILL when it does not end within `graceMs`; waits for it.
    void terminate(int graceMs = 3000);
    void kill();

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
    int m_signal = 0;
};

// Runs a program to its end (at most `ms`) and gives its standard output; the exit code in
// `exitCode` (-1 when it did not end in time and was killed).
QByteArray runToEnd(const QString &program, const QStringList &arguments,
                    const QStringList &environment, int &exitCode, int ms = 30000);

} // namespace kxgui
