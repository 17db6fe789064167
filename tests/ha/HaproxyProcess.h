#pragma once

// HAProxy in front of kxserver instances, for a test: a configuration of its own in a
// temporary folder, listening on 127.0.0.1 and a free port, balancing round robin over the
// instances with the checks and retries a department's balancer has, so that an instance
// that dies is taken out and a request it refused goes to another. Stopped with the object.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kxtest {

class HaproxyProcess
{
public:
    HaproxyProcess() = default;
    ~HaproxyProcess();
    HaproxyProcess(const HaproxyProcess &) = delete;
    HaproxyProcess &operator=(const HaproxyProcess &) = delete;

    // instances: the kxserver URLs (http://127.0.0.1:port) it balances. False with the
    // reason when HAProxy did not start or does not listen within 20 s.
    bool start(const QStringList &instances, QString &error);
    void stop();

    // http://127.0.0.1:<port>, the address the clients use.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // What HAProxy wrote (warnings, servers going down and up).
    QByteArray output();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    int m_port = 0;
};

} // namespace kxtest
