#include "server/sqlite/OpenFileLocks.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>

namespace kxserver {

namespace {

using FcntlCall = int (*)(int, int, ...);

// The fcntl SQLite called before: the C library's, or another layer's (a test's fault VFS).
std::atomic<FcntlCall> previousFcntl{nullptr};
std::atomic<bool> inUse{false};

int openFileCommand(int cmd)
{
    switch (cmd) {
    case F_GETLK:
        return F_OFD_GETLK;
    case F_SETLK:
        return F_OFD_SETLK;
    case F_SETLKW:
        return F_OFD_SETLKW;
    default:
        return 0;
    }
}

int lockingFcntl(int fd, int cmd, ...)
{
    const FcntlCall call = previousFcntl.load();
    va_list args;
    va_start(args, cmd);
    if (const int ofd = openFileCommand(cmd)) {
        auto *lock = va_arg(args, struct flock *);
        va_end(args);
        // The kernel wants no process id in an open file description lock.
        struct flock own = *lock;
        own.l_pid = 0;
        const int rc = call(fd, ofd, &own);
        if (rc != 0 && errno == EINVAL)
            return call(fd, cmd, lock); // a kernel without them
        *lock = own;
        return rc;
    }
    // What else SQLite asks of fcntl on Linux (F_GETFD, F_SETFD) takes an int or nothing.
    const int value = (cmd == F_GETFD || cmd == F_GETFL) ? 0 : va_arg(args, int);
    va_end(args);
    return call(fd, cmd, value);
}

} // namespace

void UseOpenFileDescriptionLocks()
{
    if (inUse.load())
        return;
    sqlite3_vfs *unixVfs = sqlite3_vfs_find("unix");
    if (!unixVfs || unixVfs->iVersion < 3 || !unixVfs->xSetSystemCall)
        return;
    const auto current = reinterpret_cast<FcntlCall>(unixVfs->xGetSystemCall(unixVfs, "fcntl"));
    if (!current)
        return;
    previousFcntl.store(current);
    if (unixVfs->xSetSystemCall(unixVfs, "fcntl",
                                reinterpret_cast<sqlite3_syscall_ptr>(&lockingFcntl)) == SQLITE_OK)
        inUse.store(true);
}

bool OpenFileDescriptionLocksInUse()
{
    return inUse.load();
}

} // namespace kxserver
