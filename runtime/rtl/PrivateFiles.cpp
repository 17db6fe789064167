/*
 * Creates folders and files with owner-only modes through direct POSIX calls, and reads secrets
 * only after a permission check. The modes go into mkdir and open themselves, so nothing new
 * exists with wider access even briefly. Reading a secret runs the mode check first, and both
 * steps report failure through the same error text.
 */
#include "runtime/rtl/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxrt {

bool MakePrivateFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString built;
    for (const QString &part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(built);
        // EEXIST also comes back when a plain file has the name, so the last line checks that the
        // result is a folder.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

bool CreatePrivateFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // O_EXCL makes an existing name, even a symbolic link, fail with EEXIST; that counts as
    // success and the file is never opened.
    return errno == EEXIST;
}

FILE *OpenPrivateAppend(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE *file = ::fdopen(fd, "a");
    if (!file) {
        // close may overwrite errno, and the caller needs the reason fdopen failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

bool IsReadableByOthers(const QString &path, const QString &what, QString &error)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        error = QStringLiteral("cannot read the %1 %2: %3")
                    .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
        // True here makes the caller refuse a file whose mode is unknown.
        return true;
    }
    // Any group or other bit counts, write and execute included: 0640 & 077 leaves 040, reported
    // as mode 0640.
    if ((st.st_mode & 077) == 0)
        return false;
    error = QStringLiteral("the %1 %2 can be read by other users (mode %3); refused: make it "
                           "private with chmod 600 %2")
                .arg(what, path)
                .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    return true;
}

std::optional<QString> ReadSecretFile(const QString &path, const QString &what, QString &error)
{
    if (IsReadableByOthers(path, what, error))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString());
        return std::nullopt;
    }
    QByteArray line = file.readLine(4096);
    // Strips "\r\n" as well as "\n"; blanks stay part of the secret.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        error = QStringLiteral("the %1 %2 is empty").arg(what, path);
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}

} // namespace kxrt
