// kxserver run as a system service: its options from a settings file with the command line
// over them, the errors that name the file's line, and the access log reopened on SIGHUP
// after a rotation. Each case runs the real program on a demo database.

#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "server/service/ServiceProtocol.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using kxtest::httpRequest;
using kxtest::RawHttpClient;
using kxtest::ServiceHarness;
using namespace std::chrono_literals;

const std::string XmlType = "Content-Type: application/xml; charset=utf-8\r\n";

// A right sign-in padded with blanks (XML's own) to a body of `size` bytes.
std::string signInBody(std::size_t size)
{
    std::string body =
        "<SignIn user=\"admin\" password=\"" + kxtest::AdminPassword.toStdString() + "\"";
    body.resize(std::max(size, body.size() + 2) - 2, ' ');
    return body + "/>";
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// kxserver serve with exactly these arguments; stopped with SIGTERM when it goes.
class Server
{
public:
    ~Server()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(20000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The port it listens on, or 0 with what it said.
    int start(const QStringList &args)
    {
        m_process.start(KXSERVER_PATH, QStringList{"serve"} + args);
        if (!m_process.waitForStarted())
            return 0;
        QDeadlineTimer deadline(20000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired() &&
               m_process.waitForReadyRead(int(deadline.remainingTime())))
            out += m_process.readAllStandardOutput();
        const QByteArray prefix = "kxserver: listening on http://127.0.0.1:";
        if (!out.startsWith(prefix)) {
            m_process.waitForFinished(5000);
            ADD_FAILURE() << out.toStdString() << m_process.readAllStandardError().toStdString();
            return 0;
        }
        return out.mid(prefix.size()).split('\n').first().trimmed().toInt();
    }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

// The status of one sign-in with a body of `size` bytes.
int signInStatus(int port, std::size_t size)
{
    RawHttpClient client(port);
    client.send(httpRequest("POST", kxservice::protocol::SessionPath, signInBody(size), XmlType));
    const std::optional<kxtest::RawAnswer> answer = client.answer(20s);
    return answer ? answer->status : 0;
}

// Waits until the file holds `lines` lines; the access log is written after the answer.
bool waitForLines(const QString &path, int lines)
{
    QDeadlineTimer deadline(10000);
    while (readFile(path).count('\n') < lines) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

TEST(ServiceRunTest, TheSettingsFileGivesTheOptionsAndTheCommandLineOverridesThem)
{
    ServiceHarness h;
    const QString fileLog = h.filePath("file.log");
    const QString lineLog = h.filePath("line.log");
    // Comments, blank lines, blanks around "=" and a value with "=" and "#" in it.
    const QString settings =
        h.writeFile("kxserver.conf", "# kxserver's settings\n"
                                     "\n"
                                     "db = " +
                                         h.databasePath().toUtf8() +
                                         "\n"
                                         "  listen=127.0.0.1\n"
                                         "port = 0\n"
                                         "; a small body limit, to be seen from outside\n"
                                         "max-body = 200\n"
                                         "access-log = " +
                                         fileLog.toUtf8() + "\n");
    {
        Server server;
        const int port = server.start({"--config", settings});
        ASSERT_NE(port, 0);
        EXPECT_EQ(signInStatus(port, 100), 200);
        EXPECT_EQ(signInStatus(port, 300), 413) << "max-body from the file";
        EXPECT_TRUE(waitForLines(fileLog, 2));
    }
    const int fileLines = int(readFile(fileLog).count('\n'));
    {
        Server server;
        const int port =
            server.start({"--config", settings, "--max-body", "1000", "--access-log", lineLog});
        ASSERT_NE(port, 0);
        EXPECT_EQ(signInStatus(port, 300), 200) << "--max-body over the file's";
        EXPECT_TRUE(waitForLines(lineLog, 1));
    }
    EXPECT_EQ(readFile(fileLog).count('\n'), fileLines) << "--access-log over the file's";
    EXPECT_TRUE(readFile(lineLog).contains("status=200"));
}

TEST(ServiceRunTest, TheShippedExampleSettingsStartTheService)
{
    // The example is what the package installs as /etc/kxserver/kxserver.conf: it must read,
    // and with the database and port of this machine, serve.
    ServiceHarness h;
    Server server;
    const int port = server.start({"--config", KX_SOURCE_DIR "/deploy/kxserver.conf.example",
                                   "--db", h.databasePath(), "--port", "0"});
    ASSERT_NE(port, 0);
    EXPECT_EQ(signInStatus(port, 10), 200);
}

TEST(ServiceRunTest, ASettingsFileThatCannotBeMeantIsRefusedNamingItsLine)
{
    ServiceHarness h;
    const QByteArray db = "db = " + h.databasePath().toUtf8() + "\n";
    struct Case
    {
        QByteArray body;
        QString message; // after "FILE line N: "
        int line;
    };
    const Case cases[] = {
        {db + "prot = 8443\n", "unknown key \"prot\"", 2},
        {db + "help = true\n", "unknown key \"help\"", 2},
        {"# x\n" + db + "--port = 1\n", "write the key without its dashes: --port", 3},
        {db + "port 8443\n", "expected \"key = value\", found \"port 8443\"", 2},
        {db + "= 8443\n", "no key before \"=\"", 2},
        {db + "listen =\n", "listen has no value", 2},
        {db + "\n" + db, "db is set a second time (first on line 1)", 3},
        {db + "user = admin\n", "user is given on the command line only", 2},
        {db + "config = other.conf\n", "config is given on the command line only", 2},
        {db + "listen = caf\xe9\n", "not UTF-8", 2},
        // Values the program refuses are named by the line that gave them.
        {db + "port = 70000\n", "port = 70000: not a whole number from 0 to 65535", 2},
        {"\n" + db + "max-connections = many\n",
         "max-connections = many: not a whole number from 1 to 1024", 3},
        {db + "time-limit = 0\n", "time-limit = 0: not a number of seconds from 0.001 to 3600", 2},
        // A session's limits are added to the clock: past a century they would not fit.
        {db + "idle-timeout = 9223372036854775807\n",
         "idle-timeout = 9223372036854775807: not a whole number from 1 to 3162240000", 2},
    };
    for (const Case &c : cases) {
        const QString path = h.writeFile("bad.conf", c.body);
        const kxtest::ProcessRun run =
            kxtest::runProgram(KXSERVER_PATH, {"serve", "--config", path});
        EXPECT_EQ(run.exitCode, 2) << c.body.toStdString();
        const QString expected =
            QStringLiteral("kxserver: %1 line %2: %3\n").arg(path).arg(c.line).arg(c.message);
        EXPECT_TRUE(QString::fromUtf8(run.err).startsWith(expected))
            << c.body.toStdString() << "\nexpected: " << expected.toStdString()
            << "\ngot: " << run.err.toStdString();
    }
    // A bad value on the command line is named as the command line's, even with a file.
    const QString path = h.writeFile("good.conf", db + "port = 0\n");
    const kxtest::ProcessRun run =
        kxtest::runProgram(KXSERVER_PATH, {"serve", "--config", path, "--port", "-1"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.startsWith("kxserver: --port -1: not a whole number from 0 to 65535\n"))
        << run.err.toStdString();
    const kxtest::ProcessRun missing =
        kxtest::runProgram(KXSERVER_PATH, {"serve", "--config", h.filePath("missing.conf")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("cannot read the settings file")) << missing.err.toStdString();
}

TEST(ServiceRunTest, SighupStartsANewAccessLogAfterItWasMovedAway)
{
    ServiceHarness h;
    const QString log = h.filePath("rotated.log");
    Server server;
    const int port = server.start(
        {"--db", h.databasePath(), "--port", "0", "--listen", "127.0.0.1", "--access-log", log});
    ASSERT_NE(port, 0);
    ASSERT_EQ(signInStatus(port, 10), 200);
    ASSERT_TRUE(waitForLines(log, 1));
    // What logrotate does: move the file, then tell the service.
    ASSERT_TRUE(QFile::rename(log, log + ".1"));
    ASSERT_EQ(::kill(pid_t(server.pid()), SIGHUP), 0);
    // The signal is taken by another thread than the requests; a request answered after it
    // was sent may still be logged in the moved file, so ask until one lands in the new.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(log) && !deadline.hasExpired() && server.isRunning())
        QThread::msleep(20);
    ASSERT_TRUE(server.isRunning()) << "SIGHUP must not end the service";
    ASSERT_TRUE(QFile::exists(log)) << "the log was not opened again";
    EXPECT_EQ(signInStatus(port, 10), 200);
    ASSERT_TRUE(waitForLines(log, 1));
    EXPECT_TRUE(readFile(log).contains("status=200"));
    EXPECT_EQ(readFile(log + ".1").count('\n'), 1) << "nothing more in the moved file";

    // On standard error there is nothing to reopen, and the service goes on.
    Server quiet;
    const int quietPort =
        quiet.start({"--db", h.databasePath(), "--port", "0", "--listen", "127.0.0.1"});
    ASSERT_NE(quietPort, 0);
    ASSERT_EQ(::kill(pid_t(quiet.pid()), SIGHUP), 0);
    EXPECT_EQ(signInStatus(quietPort, 10), 200);
    EXPECT_TRUE(quiet.isRunning());
}

} // namespace
