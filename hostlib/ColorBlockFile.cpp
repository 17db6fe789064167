/*
 * Decides whether an open shared-memory object may serve as a colour block and whether the process
 * that made it still runs. The maker's pid and start time are stored at fixed offsets in the
 * block, written and read through the descriptor without a mapping. Since pids are reused, the
 * start time from /proc settles whether a running process is really the maker.
 */
#include "hostlib/ColorBlockFile.h"

#include "hostlib/KxHostFuncs.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace kxlib {

namespace {

// Field 22 of /proc/<pid>/stat; the command name before it is in parentheses and may hold
// blanks and parentheses itself, so fields are counted from the last ')'.
std::optional<quint64> processStartTicks(quint32 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // The first field after the name is field 3, the state, at index 0, so field 22 is at index
    // 19. simplified() has removed the blank after the parenthesis, which would otherwise shift
    // every index by one.
    constexpr int StartTimeAfterName = 22 - 3; // fields 1 and 2 are the pid and the name
    if (fields.size() <= StartTimeAfterName)
        return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields.at(StartTimeAfterName).toULongLong(&ok);
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

} // namespace

QString ColorBlockProblem(int fd, const QString &name)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        return QStringLiteral("无法读取共享内存“%1”的属性：%2")
            .arg(name, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("共享内存“%1”不是共享内存对象").arg(name);
    if (st.st_uid != geteuid())
        return QStringLiteral("共享内存“%1”属于其他用户，不予使用").arg(name);
    // The mask keeps the set-id and sticky bits as well, so these also count as a wrong mode. The
    // message shows the mode in octal: 0644 appears as 644.
    if ((st.st_mode & 07777) != 0600)
        return QStringLiteral("共享内存“%1”的权限是 %2，不是 600，不予使用")
            .arg(name)
            .arg(st.st_mode & 07777, 3, 8, QLatin1Char('0'));
    if (st.st_size < GlobalMemorySize)
        return QStringLiteral("共享内存“%1”只有 %2 字节，少于所需的 %3 字节")
            .arg(name)
            .arg(qint64(st.st_size))
            .arg(GlobalMemorySize);
    return QString();
}

TColorBlockMaker CurrentColorBlockMaker()
{
    TColorBlockMaker maker;
    maker.pid = quint32(getpid());
    // 0 stands for an unknown start time; ColorBlockMakerGone then judges by the pid alone.
    maker.startTicks = processStartTicks(maker.pid).value_or(0);
    return maker;
}

bool WriteColorBlockMaker(int fd, const TColorBlockMaker &maker)
{
    return pwrite(fd, &maker.pid, sizeof maker.pid, GlobalMemoryOwnerPidOffset) ==
               ssize_t(sizeof maker.pid) &&
           pwrite(fd, &maker.startTicks, sizeof maker.startTicks, GlobalMemoryOwnerStartOffset) ==
               ssize_t(sizeof maker.startTicks);
}

std::optional<TColorBlockMaker> ReadColorBlockMaker(int fd)
{
    TColorBlockMaker maker;
    if (pread(fd, &maker.pid, sizeof maker.pid, GlobalMemoryOwnerPidOffset) !=
            ssize_t(sizeof maker.pid) ||
        pread(fd, &maker.startTicks, sizeof maker.startTicks, GlobalMemoryOwnerStartOffset) !=
            ssize_t(sizeof maker.startTicks) ||
        maker.pid == 0)
        return std::nullopt;
    return maker;
}

bool ColorBlockMakerGone(const TColorBlockMaker &maker)
{
    if (maker.pid == 0)
        return false;
    // Signal 0 sends nothing and only checks that the process exists. Any error other than ESRCH,
    // such as EPERM for another user's process, does not prove that it has ended.
    if (kill(pid_t(maker.pid), 0) != 0 && errno == ESRCH)
        return true;
    const std::optional<quint64> start = processStartTicks(maker.pid);
    // A block made by pid 500 at tick 1000 is left behind if pid 500 now shows tick 9000. If
    // either start time is unknown, the maker counts as running.
    return start && maker.startTicks != 0 && *start != maker.startTicks;
}

} // namespace kxlib
