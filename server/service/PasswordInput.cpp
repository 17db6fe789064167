/*
 * Obtains a password from a file or from two hidden prompts on the terminal, and checks a
 * password's length as a separate step. The terminal path opens /dev/tty, reads both lines through
 * one descriptor, closes it and only then compares them. Neither reader applies the length check,
 * so a caller that wants it has to ask for it.
 */
#include "server/service/PasswordInput.h"

#include "runtime/rtl/PrivateFiles.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kxservice {

namespace {

constexpr int MinimumLength = 8;

// One line from the terminal with echo off; the terminal's settings are put back on every
// path.
std::optional<QByteArray> readHiddenLine(int fd, const QByteArray &prompt)
{
    if (::write(fd, prompt.constData(), size_t(prompt.size())) < 0)
        return std::nullopt;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0)
        return std::nullopt;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // With ECHO off, ECHONL still shows the newline, so that the next prompt starts on its own
    // line.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH drops input typed before echo went off, which would otherwise become part of the
    // password.
    if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0)
        return std::nullopt;
    QByteArray line;
    char c = 0;
    bool ok = false;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') {
            ok = true;
            break;
        }
        line.append(c);
    }
    tcsetattr(fd, TCSAFLUSH, &saved);
    // End of input or a read error before the newline fails, so a cut-off line is not taken as a
    // password. An empty line succeeds.
    if (!ok)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

std::optional<QString> readPasswordFile(const QString &path, QString &error)
{
    return kxrt::ReadSecretFile(path, QStringLiteral("password file"), error);
}

std::optional<QString> readPasswordFromTerminal(const QString &prompt, QString &error)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("no terminal to ask for the password; use --password-file");
        return std::nullopt;
    }
    const std::optional<QByteArray> first = readHiddenLine(fd, prompt.toUtf8() + ": ");
    const std::optional<QByteArray> second =
        first ? readHiddenLine(fd, QByteArrayLiteral("Again: ")) : std::nullopt;
    ::close(fd);
    if (!first || !second) {
        error = QStringLiteral("the password could not be read from the terminal");
        return std::nullopt;
    }
    if (*first != *second) {
        error = QStringLiteral("the two passwords differ");
        return std::nullopt;
    }
    return QString::fromUtf8(*first);
}

bool isAcceptablePassword(const QString &password, QString &error)
{
    // Eight passes and seven is refused; size() counts UTF-16 units, not bytes.
    if (password.size() < MinimumLength) {
        error = QStringLiteral("a password needs at least %1 characters").arg(MinimumLength);
        return false;
    }
    return true;
}

} // namespace kxservice
