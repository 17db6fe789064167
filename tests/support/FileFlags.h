#pragma once

// The file attributes a test sets to make a file refuse writes the way an operator's
// `chattr +i` does: the permission bits do not stop root, the immutable flag does.

#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kxtest {

// Sets or clears the immutable flag, which holds even for root; false where the file
// system or the capabilities do not allow it.
inline bool setImmutable(const QString &file, bool on)
{
    const int fd = ::open(file.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace kxtest
