/*
 * Makes a TCP port go silent by dropping its packets with nftables, inside a network namespace
 * that the test enters first. Isolation has to come before the first drop, because nft runs as a
 * child process and changes the namespace of the thread that starts it. The first successful drop
 * creates a table, later ones add rules to it, and the destructor deletes the table with all its
 * rules.
 */
#include "PacketDrop.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest {

namespace {

const char Table[] = "kx_vanished";

QString nftProgram()
{
    for (const char *path : {"/usr/sbin/nft", "/sbin/nft"}) {
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QStringLiteral("nft");
}

} // namespace

bool PacketDrop::isolate(QString &error)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        error = QStringLiteral("no network namespace of its own (%1): run as root")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A new namespace's loopback starts down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The structure starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated.
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        // The flags were read first so that setting IFF_UP keeps the others as they are.
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // The message is built before the socket is closed, as close may overwrite errno.
    if (!up)
        error = QStringLiteral("the namespace's loopback does not come up (%1)")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return up;
}

PacketDrop::~PacketDrop()
{
    if (m_table) {
        QString ignored;
        nft(QByteArray("delete table inet ") + Table + '\n', ignored);
    }
}

bool PacketDrop::drop(int port, QString &error)
{
    const QByteArray p = QByteArray::number(port);
    QByteArray script;
    if (!m_table)
        script += QByteArray("add table inet ") + Table + "\nadd chain inet " + Table +
                  " out { type filter hook output priority 0; policy accept; }\n";
    // Client and server share this namespace, so both directions pass its output hook. For port
    // 5432, the dport rule drops what clients send and the sport rule what the server answers.
    script += QByteArray("add rule inet ") + Table + " out tcp dport " + p + " drop\n" +
              "add rule inet " + Table + " out tcp sport " + p + " drop\n";
    if (!nft(script, error))
        return false;
    // Set only on success: nft applies a script as a whole or not at all, so after a failure the
    // next call must create the table again.
    m_table = true;
    return true;
}

bool PacketDrop::nft(const QByteArray &script, QString &error) const
{
    QProcess process;
    process.start(nftProgram(), {QStringLiteral("-f"), QStringLiteral("-")});
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("nft does not start (scripts/install-deps installs nftables)");
        return false;
    }
    process.write(script);
    // End of input tells nft that the script is complete; without it, nft would go on reading.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = QStringLiteral("nft: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace kxtest
