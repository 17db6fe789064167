/*
 * Stages a file for replacement in one step: Create makes an empty temporary file in the target's
 * folder, the caller fills it through its path, and Commit renames it over the target. Discard
 * also runs at the start of Create and in the destructor, so one object holds at most one
 * uncommitted file.
 */
#include "hostlib/RepExportFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxlib {

namespace {

mode_t newFileMode(const QByteArray &target)
{
    struct stat st;
    if (::stat(target.constData(), &st) == 0)
        return st.st_mode & 07777;
    // The umask can only be read by setting it, so the old value is put back at once; 022 gives
    // mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

RepTempFile::~RepTempFile()
{
    Discard();
}

bool RepTempFile::failWith(int error)
{
    FError = error ? error : EIO;
    return false;
}

bool RepTempFile::Create(const QString &target, const QString &suffix)
{
    Discard();
    const QFileInfo fi(target);
    FTarget = QFile::encodeName(fi.absoluteFilePath());
    if (fi.isDir())
        return failWith(EISDIR);
    if (fi.exists() && !fi.isWritable())
        return failWith(EACCES);
    QByteArray templ = QFile::encodeName(fi.absolutePath() + u"/.~"_qs +
                                         fi.completeBaseName().left(40) + u".XXXXXX"_qs + suffix);
    const int fd = ::mkstemps(templ.data(), int(QFile::encodeName(suffix).size()));
    if (fd < 0)
        return failWith(errno);
    FPath = templ;
    ::fchmod(fd, newFileMode(FTarget));
    ::close(fd);
    return true;
}

bool RepTempFile::Commit()
{
    if (FPath.isEmpty())
        return failWith(ENOENT);
    if (::rename(FPath.constData(), FTarget.constData()) != 0) {
        // errno is saved first, since the unlink in Discard may change it.
        const int e = errno;
        Discard();
        return failWith(e);
    }
    FPath.clear();
    return true;
}

void RepTempFile::Discard()
{
    if (FPath.isEmpty())
        return;
    ::unlink(FPath.constData());
    FPath.clear();
}

} // namespace kxlib
