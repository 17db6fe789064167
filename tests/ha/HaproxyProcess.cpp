/*
 * Runs an HAProxy child process on loopback for a test. Starting it picks a port, writes a
 * configuration naming that port and the given instances, launches the program and then probes the
 * port until a connection is accepted, so success means that clients can connect at once. Stopping
 * ends the child and keeps its remaining output, which stays readable afterwards; the destructor
 * stops it too.
 */
#include "HaproxyProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest {

namespace {

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back. The
// socket is closed before returning so that HAProxy can bind the number itself. The result is 0
// when any step fails.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Checks every half second, out after two failures: an instance killed is out within about
// a second. A request that an instance refused (its port closed) goes to another; one that
// it took and then died under is answered 502, which the host treats as a lost answer.
QByteArray configuration(int port, const QStringList &instances)
{
    QByteArray cfg = "global\n"
                     "    maxconn 512\n"
                     "defaults\n"
                     "    mode http\n"
                     "    timeout connect 2s\n"
                     "    timeout client 90s\n"
                     "    timeout server 90s\n"
                     "    retries 3\n"
                     "    option redispatch 1\n"
                     "frontend kx\n"
                     "    bind 127.0.0.1:" +
                     QByteArray::number(port) +
                     "\n"
                     "    default_backend kxserver\n"
                     "backend kxserver\n"
                     "    balance roundrobin\n";
    for (qsizetype i = 0; i < instances.size(); ++i) {
        const QUrl url(instances[i]);
        cfg += "    server kx" + QByteArray::number(i + 1) + ' ' + url.host().toLatin1() + ':' +
               QByteArray::number(url.port()) + " check inter 500ms fall 2 rise 2\n";
    }
    return cfg;
}

} // namespace

HaproxyProcess::~HaproxyProcess()
{
    stop();
}

bool HaproxyProcess::start(const QStringList &instances, QString &error)
{
    m_port = freePort();
    const QString path = m_dir.filePath(QStringLiteral("haproxy.cfg"));
    QFile cfg(path);
    if (!m_dir.isValid() || !cfg.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    cfg.write(configuration(m_port, instances));
    // Closing flushes the buffered text, so HAProxy reads a complete file.
    cfg.close();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // -db: in the foreground, so that it is this process's child and ends with the test.
    m_process->start(QStringLiteral("haproxy"),
                     {QStringLiteral("-db"), QStringLiteral("-f"), path});
    if (!m_process->waitForStarted()) {
        error = QStringLiteral("haproxy did not start (apt-get install haproxy): ") +
                m_process->errorString();
        return false;
    }
    // A started process is not yet a listening one, hence the probing: up to 200 ms for each
    // connection attempt, with a 20 ms pause after a failed one.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    error = QStringLiteral("haproxy does not listen on %1: %2")
                .arg(m_port)
                .arg(QString::fromLocal8Bit(output()));
    return false;
}

void HaproxyProcess::stop()
{
    if (!m_process)
        return;
    // A polite termination comes first, and the kill only after 10 s without an exit.
    m_process->terminate();
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished();
    }
    // The rest of the output has to be taken before the process object is destroyed with its
    // buffers.
    m_output += m_process->readAll();
    m_process.reset();
}

QByteArray HaproxyProcess::output()
{
    // Reading drains the process's buffer, so the text is accumulated and each call returns
    // everything collected so far.
    if (m_process)
        m_output += m_process->readAll();
    return m_output;
}

} // namespace kxtest
