/*
 * Turns a shipped HAProxy configuration into one for a free loopback port and the given instances,
 * runs HAProxy on it as a child process, and watches it through its admin socket. Starting derives
 * the text, writes it to a temporary folder and polls until both the port and the socket answer,
 * taking a new port when an attempt fails. Statistics and state waits all rest on one socket
 * command, so they need a started process. The paths, port and scheme set by a start are what the
 * later queries use, and they stay set after a stop.
 */
#include "tests/support/HaproxyProcess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kxtest {

namespace {

using Clock = std::chrono::steady_clock;

QString haproxyProgram()
{
    // An unset variable and an empty one both come back as an empty string, so either selects the
    // default path.
    const QString given = qEnvironmentVariable("KX_HAPROXY");
    return given.isEmpty() ? QStringLiteral("/usr/sbin/haproxy") : given;
}

// A port nobody listens on now. HAProxy binds it a moment later; a start that loses the
// race is tried again with another.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The port is still zero from the initialisation, which asks the kernel to choose a free one;
    // getsockname then reads back which it chose. The socket never listens, so closing it frees
    // the port for HAProxy. A failure of either call returns 0.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The first word of a configuration line.
QString keyword(const QString &line)
{
    // Trimming comes first, otherwise an indented line would have an empty first field. "
    // server kx1 ..." gives "server", and a blank line gives an empty word.
    return line.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
}

// A shipped server line for instance NUMBER on 127.0.0.1:PORT: its name and address
// replaced, its CA file and the name verified made this machine's, every other option kept.
QString shippedServer(const QString &line, std::size_t number, int port, const QString &ca)
{
    // The line needs at least three words, keyword, name and address, because words 1 and 2 are
    // replaced by position. The caller passes only lines whose keyword is "server".
    QStringList words = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
    words[1] = QStringLiteral("kx%1").arg(number);
    words[2] = QStringLiteral("127.0.0.1:%1").arg(port);
    // Options start at word 3. An option's value is the word after it, so the loop stops one short
    // of the end and the write to i + 1 stays in range.
    for (qsizetype i = 3; i + 1 < words.size(); ++i) {
        if (words[i] == QLatin1String("ca-file"))
            words[i + 1] = ca;
        else if (words[i] == QLatin1String("verifyhost"))
            words[i + 1] = QStringLiteral("localhost");
    }
    return QStringLiteral("    ") + words.join(QLatin1Char(' '));
}

} // namespace

HaproxyProcess::HaproxyProcess()
    : m_dir(QDir::tempPath() + QStringLiteral("/kx-haproxy-XXXXXX"))
{}

// The child is ended here, before the members are destroyed, so the folder with its configuration,
// socket and log is still there while HAProxy runs.
HaproxyProcess::~HaproxyProcess()
{
    stop();
}

QString HaproxyProcess::shippedConfigPath(const QString &name)
{
    return QStringLiteral(KX_SOURCE_DIR "/deploy/") + name;
}

QString HaproxyProcess::deriveConfig(const QString &shipped, int port,
                                     const std::vector<int> &instancePorts,
                                     const QString &adminSocket, const Options &options,
                                     QString &error)
{
    // What names the department's machines, or runs HAProxy as a daemon of the system, is
    // replaced; every other line stays as shipped.
    static const QStringList systemGlobals{"log",   "chroot", "stats",  "user",
                                           "group", "daemon", "pidfile"};
    QStringList out;
    QString section;
    bool bound = false;
    bool servers = false;
    const QStringList lines = shipped.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString word = keyword(line);
        // Indentation alone tells a setting from a section heading, so the shipped file must
        // indent its settings: a "bind" at the start of a line would be copied as a new section.
        const bool indented = line.startsWith(QLatin1Char(' ')) || line.startsWith('\t');
        if (!indented && !word.isEmpty() && !word.startsWith(QLatin1Char('#'))) {
            section = word;
            out << line;
            if (section == QLatin1String("global")) {
                out << QStringLiteral("    log stderr format raw local0 info");
                out << QStringLiteral("    stats socket %1 mode 600 level admin").arg(adminSocket);
            }
            continue;
        }
        // The section matters as well as the word: a "log" line under "global" is dropped, while
        // "log global" under "defaults" stays. The replacements written after the heading go
        // straight to the output and never meet this filter.
        if (section == QLatin1String("global") && systemGlobals.contains(word))
            continue;
        if (word == QLatin1String("bind")) {
            if (!bound)
                out << QStringLiteral("    bind 127.0.0.1:%1%2")
                           .arg(port)
                           .arg(options.frontendPem.isEmpty()
                                    ? QString()
                                    : QStringLiteral(" ssl crt %1 alpn http/1.1")
                                          .arg(options.frontendPem));
            bound = true;
            continue;
        }
        if (word == QLatin1String("server") && !options.shipped.isEmpty()) {
            // The first server line is the template for every instance, so the number of servers
            // follows the ports given: three shipped lines and two ports give kx1 and kx2. Whole
            // words are compared, so a "default-server" line is copied unchanged.
            if (!servers)
                for (std::size_t i = 0; i < instancePorts.size(); ++i)
                    out << shippedServer(line, i + 1, instancePorts[i], options.instanceCa);
            servers = true;
            continue;
        }
        if (word == QLatin1String("server")) {
            if (!servers) {
                for (std::size_t i = 0; i < instancePorts.size(); ++i)
                    out << QStringLiteral("    server kx%1 127.0.0.1:%2 check%3")
                               .arg(i + 1)
                               .arg(instancePorts[i])
                               .arg(options.instanceCa.isEmpty()
                                        ? QString()
                                        : QStringLiteral(" ssl verify required ca-file %1 "
                                                         "verifyhost localhost")
                                              .arg(options.instanceCa));
            }
            servers = true;
            continue;
        }
        out << line;
    }
    // When both are missing, the message names the bind line only.
    if (!bound || !servers) {
        error = QStringLiteral("the shipped HAProxy configuration has no %1")
                    .arg(bound ? QStringLiteral("server lines") : QStringLiteral("bind line"));
        return {};
    }
    return out.join(QLatin1Char('\n'));
}

bool HaproxyProcess::start(const std::vector<int> &instancePorts, QString &error,
                           const Options &options)
{
    // A second start replaces the running HAProxy; the old one has to end before the paths and
    // port it uses are set anew.
    stop();
    if (!m_dir.isValid()) {
        error = QStringLiteral("no temporary folder for HAProxy");
        return false;
    }
    const QString shippedPath =
        options.shipped.isEmpty() ? shippedConfigPath() : shippedConfigPath(options.shipped);
    QFile shipped(shippedPath);
    if (!shipped.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(shippedPath);
        return false;
    }
    const QString text = QString::fromUtf8(shipped.readAll());
    m_config = m_dir.filePath(QStringLiteral("haproxy.cfg"));
    m_socket = m_dir.filePath(QStringLiteral("admin.sock"));
    m_log = m_dir.filePath(QStringLiteral("haproxy.log"));
    // This decides the scheme of url(). Clients speak TLS when HAProxy holds a certificate, or
    // when it passes their bytes through in mode tcp to instances that do. The pattern is tied to
    // the start of a line, so a commented "# mode tcp" does not count.
    m_tls = !options.frontendPem.isEmpty() ||
            (!options.instanceCa.isEmpty() &&
             text.contains(QRegularExpression(QStringLiteral("^\\s*mode\\s+tcp\\b"),
                                              QRegularExpression::MultilineOption)));
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        const QString config = deriveConfig(text, m_port, instancePorts, m_socket, options, error);
        // The error is already set, and another port would not supply the missing lines, so this
        // is not tried again.
        if (config.isEmpty())
            return false;
        QFile file(m_config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = QStringLiteral("cannot write %1").arg(m_config);
            return false;
        }
        file.write(config.toUtf8() + '\n');
        file.close();
        m_process = std::make_unique<kxgui::ChildProcess>();
        // -db: in the foreground, as the test's child.
        if (!m_process->start(haproxyProgram(),
                              {QStringLiteral("-db"), QStringLiteral("-f"), m_config}, {}, m_log)) {
            error = QStringLiteral("cannot start %1").arg(haproxyProgram());
            return false;
        }
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end && m_process->running()) {
            // Both answers are needed: another program could have taken the port and accept the
            // connection, but the admin socket lies in this object's own folder. A child that
            // exits, as after a failed bind, ends the loop early and leads to the next attempt.
            if (accepts(m_port) && !command("show info").isEmpty())
                return true;
            QThread::msleep(20);
        }
        m_process->terminate();
    }
    error = QStringLiteral("HAProxy did not start: %1").arg(QString::fromUtf8(log()));
    return false;
}

bool HaproxyProcess::start(const QStringList &instanceUrls, QString &error)
{
    std::vector<int> ports;
    for (const QString &url : instanceUrls) {
        const QUrl parsed(url);
        if (parsed.host() != QLatin1String("127.0.0.1") || parsed.port() <= 0) {
            error = QStringLiteral("not an instance on 127.0.0.1: %1").arg(url);
            return false;
        }
        ports.push_back(parsed.port());
    }
    return start(ports, error);
}

void HaproxyProcess::stop()
{
    // Calling this with nothing started does nothing. The log path is kept and the folder lives
    // on, so log() can still be read afterwards.
    if (m_process)
        m_process->terminate();
    m_process.reset();
}

bool HaproxyProcess::isRunning()
{
    return m_process && m_process->running();
}

QString HaproxyProcess::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(m_port);
}

QByteArray HaproxyProcess::log() const
{
    QFile f(m_log);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray HaproxyProcess::command(const QByteArray &line) const
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(m_socket);
    // The path must leave room for a terminating zero, which the cleared structure supplies. With
    // Linux's 108-byte field, 107 bytes fit and 108 are refused.
    if (fd < 0 || path.size() >= qsizetype(sizeof address.sun_path)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const QByteArray request = line + '\n';
        if (::write(fd, request.constData(), size_t(request.size())) == request.size()) {
            // HAProxy closes the socket after one command's answer.
            char buffer[8192];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                // The 5 seconds apply to each wait for data, not to the whole answer. On a
                // timeout, what has arrived so far is returned.
                if (::poll(&p, 1, 5000) <= 0)
                    break;
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                answer.append(buffer, n);
            }
        }
    }
    ::close(fd);
    return answer;
}

std::map<QString, QString> HaproxyProcess::serverStates() const
{
    std::map<QString, QString> states;
    // Names are tried in order until one has no status, which relies on the unbroken numbering
    // deriveConfig gives. Each lookup sends its own "show stat", so the states may come from
    // slightly different moments.
    for (int i = 1;; ++i) {
        const QString name = QStringLiteral("kx%1").arg(i);
        const QString state = serverStat(name, QStringLiteral("status"));
        if (state.isEmpty())
            break;
        states[name] = state;
    }
    return states;
}

QString HaproxyProcess::serverStat(const QString &server, const QString &column) const
{
    const QList<QByteArray> rows = command("show stat").split('\n');
    if (rows.isEmpty() || !rows.first().startsWith("# "))
        return {};
    // The columns are found by name from the heading row once its "# " is cut off. With a heading
    // shortened to "# pxname,svname,status", "status" is at 2, and the row "kxserver,kx2,UP" gives
    // "UP". The backend must be called kxserver for its rows to match.
    const QList<QByteArray> names = rows.first().mid(2).split(',');
    const qsizetype at = names.indexOf(column.toLatin1());
    if (at < 0)
        return {};
    for (const QByteArray &row : rows) {
        const QList<QByteArray> cells = row.split(',');
        if (cells.size() > at && cells[0] == "kxserver" && cells[1] == server.toLatin1())
            return QString::fromLatin1(cells[at]);
    }
    return {};
}

bool HaproxyProcess::waitForStates(const std::map<QString, QString> &states,
                                   std::chrono::milliseconds within)
{
    const auto end = Clock::now() + within;
    // The states are read before the clock is checked, so even a zero wait looks once. The text
    // must match exactly: "UP 1/2" is not "UP". Servers the caller did not name are ignored, and
    // an empty map succeeds at once.
    for (;;) {
        const std::map<QString, QString> now = serverStates();
        bool all = true;
        for (const auto &[name, state] : states) {
            const auto it = now.find(name);
            all = all && it != now.end() && it->second == state;
        }
        if (all)
            return true;
        if (Clock::now() >= end)
            return false;
        QThread::msleep(50);
    }
}

} // namespace kxtest
