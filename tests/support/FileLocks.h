#pragma once

// The locks held through the descriptors a process has open on a file, as the kernel lists
// them in /proc/PID/fdinfo: the lines of /proc/locks that belong to that process's open files,
// whether the locks are per process (POSIX) or per open file (OFDLCK).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/types.h>

namespace kxtest {

inline QStringList LocksOn(pid_t pid, const QString &path)
{
    QStringList locks;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() != canonical)
            continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("lock:"))
                locks << QString::fromLatin1(line);
    }
    return locks;
}

} // namespace kxtest
