#include "server/service/LogFile.h"

#include "runtime/rtl/PrivateFiles.h"

#include <cerrno>
#include <cstring>

namespace kxservice {

LogFile::~LogFile()
{
    if (m_file != stderr)
        std::fclose(m_file);
}

FILE *LogFile::openAppend(const QString &path, QString &error)
{
    // The log names users and addresses: a new file is the service's alone (0600), and no
    // child process inherits it (close-on-exec).
    FILE *file = kxrt::OpenPrivateAppend(path);
    if (!file)
        error = QStringLiteral("cannot open the access log %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return file;
}

bool LogFile::open(const QString &path, QString &error)
{
    if (path.isEmpty())
        return true;
    FILE *file = openAppend(path, error);
    if (!file)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_file != stderr)
        std::fclose(m_file);
    m_file = file;
    m_path = path;
    return true;
}

void LogFile::write(const QByteArray &line)
{
    std::lock_guard lock(m_mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

bool LogFile::reopen(QString &error)
{
    std::lock_guard lock(m_mutex);
    if (m_path.isEmpty())
        return true;
    // The new file is opened before the old one is closed: a line written meanwhile goes to
    // one of the two, never nowhere.
    FILE *file = openAppend(m_path, error);
    if (!file)
        return false;
    std::fclose(m_file);
    m_file = file;
    return true;
}

} // namespace kxservice
