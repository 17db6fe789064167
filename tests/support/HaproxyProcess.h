#pragma once

// A real HAProxy in front of kxserver instances for a test or a benchmark, configured from
// the shipped deploy/haproxy.cfg: its defaults, timeouts, health checks, retries and
// forwarding stay as a department gets them; only what names this machine changes (the
// frontend's address becomes a free 127.0.0.1 port, the servers become the given instances
// on 127.0.0.1, the process runs in the foreground as the test's user with its log and an
// admin socket in a folder of its own). It is stopped, and the folder removed, when the
// object goes; it also dies with the process that started it.

#include "tests/gui/ChildProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace kxtest {

class HaproxyProcess
{
public:
    HaproxyProcess();
    ~HaproxyProcess();
    HaproxyProcess(const HaproxyProcess &) = delete;
    HaproxyProcess &operator=(const HaproxyProcess &) = delete;

    struct Options
    {
        // PEM file with the frontend's certificate chain and key: TLS from the clients ends
        // at HAProxy, as in the shipped file. Empty: plain HTTP on the loopback address.
        QString frontendPem;
        // PEM of the CA that signed the instances' certificates: HAProxy speaks TLS to them
        // and verifies them, as in the shipped file. Empty: plain HTTP to 127.0.0.1.
        QString instanceCa;
        // The shipped file to start from; empty: deploy/haproxy.cfg. With another file, the
        // servers keep the shipped lines' options (PROXY protocol, checks over TLS), their
        // ca-file and verifyhost becoming instanceCa and "localhost"; a file in mode tcp
        // with instanceCa passes the hosts' TLS through to the instances (url() https).
        QString shipped;
    };

    // Starts HAProxy balancing the instances listening on 127.0.0.1 at these ports (named
    // kx1, kx2, ... in its statistics); false with the reason. Returns once the frontend
    // takes connections, not once the checks have run (see waitForStates).
    bool start(const std::vector<int> &instancePorts, QString &error, const Options &options);
    bool start(const std::vector<int> &instancePorts, QString &error)
    {
        return start(instancePorts, error, Options{});
    }
    // The same with the instances' URLs (http://127.0.0.1:PORT).
    bool start(const QStringList &instanceUrls, QString &error);
    void stop();
    bool isRunning();

    int port() const { return m_port; }
    // HAProxy's process id; -1 when it is not running.
    pid_t pid() const { return m_process ? m_process->pid() : -1; }
    // http://127.0.0.1:PORT, or https:// with a frontend certificate.
    QString url() const;
    const QString &configPath() const { return m_config; }
    // What HAProxy logged so far (its own messages and one line per request).
    QByteArray log() const;
    QByteArray output() const { return log(); }

    // A command on HAProxy's admin socket ("show stat", "disable server kxserver/kx1"); its
    // answer, empty when the socket does not answer.
    QByteArray command(const QByteArray &line) const;
    // Each instance's state as the health checks see it: "UP", "DOWN", "UP 1/2" (going
    // down), "DOWN 1/2" (coming up), "MAINT" ...; by server name.
    std::map<QString, QString> serverStates() const;
    // One column of "show stat" for a server ("stot": requests sent to it so far).
    QString serverStat(const QString &server, const QString &column) const;
    // Waits until the instances' states are these (by name); false when `within` passes.
    bool waitForStates(const std::map<QString, QString> &states, std::chrono::milliseconds within);

    // The shipped file made into one for this machine; empty with error set when the file
    // lacks what the test relies on (a frontend bind line, the backend's server lines).
    static QString deriveConfig(const QString &shipped, int port,
                                const std::vector<int> &instancePorts, const QString &adminSocket,
                                const Options &options, QString &error);
    // deploy/haproxy.cfg of the source tree; with a name, that file of deploy/.
    static QString shippedConfigPath(const QString &name = QStringLiteral("haproxy.cfg"));

private:
    QTemporaryDir m_dir;
    std::unique_ptr<kxgui::ChildProcess> m_process;
    QString m_config;
    QString m_socket;
    QString m_log;
    int m_port = 0;
    bool m_tls = false;
};

} // namespace kxtest
