#pragma once

// Stopping and continuing a process the test started (a service that stalls, as one swapped
// out or on a hung disk does), and waiting until the kernel has done it: a SIGSTOP takes
// effect only when the process is next scheduled, so a test that went on at once could meet
// a service that still answers.

#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace kxtest {

// Sends SIGSTOP or SIGCONT to `pid` and waits up to 5 s until /proc shows it stopped or
// running again; false when the signal could not be sent or the state did not come.
inline bool signalAndWait(qint64 pid, int signal)
{
    if (::kill(pid_t(pid), signal) != 0)
        return false;
    const bool wantStopped = signal == SIGSTOP;
    for (int i = 0; i < 500; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // The state follows the command name in parentheses, which may itself hold any
        // character: the last ')' ends it.
        const qsizetype close = text.lastIndexOf(')');
        const char state = close >= 0 && close + 2 < text.size() ? text[close + 2] : '?';
        if ((state == 'T') == wantStopped)
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace kxtest
