// The window host's colour block seen from outside: the real kxhost, offscreen, ended by
// SIGTERM or SIGINT removes its block; one killed outright leaves it, and the next host of
// the user sweeps it away.

#include "hostlib/ColorBlockFile.h"
#include "hostlib/KxHostFuncs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts the real host as a child process, waits until a filled shared memory block made by that
// process appears under /dev/shm, then ends the process by a signal and looks at what became of
// the block. A block is matched to its host by the process id stored in it. Hosts started in one
// test share a temporary folder and database file, and the fixture kills and deletes them at the
// end, also after a failed assertion.
QString tempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

// The name of the block whose maker is `pid`, once it is filled; empty when there is none.
QString blockOf(qint64 pid)
{
    // Drops the last character and the leading slash: a name of the form "/x0" gives the prefix
    // "x". Directory entries carry no slash, so it is put back before shm_open.
    const QString prefix = kxlib::GlobalMemoryName(0).chopped(1).mid(1);
    for (const QString &entry : QDir("/dev/shm").entryList({prefix + "*"}, QDir::Files)) {
        const QByteArray name = "/" + entry.toLocal8Bit();
        const int fd = shm_open(name.constData(), O_RDONLY, 0);
        // A block can vanish between the listing and this call, so a failed open just moves on to
        // the next entry.
        if (fd < 0)
            continue;
        const std::optional<kxlib::TColorBlockMaker> maker = kxlib::ReadColorBlockMaker(fd);
        std::uint32_t magic = 0;
        // A short read counts as not filled. A block still being written is thus passed over, and
        // the caller's next poll can find it.
        const bool filled = pread(fd, &magic, sizeof magic, kxlib::GlobalMemoryMagicOffset) ==
                                ssize_t(sizeof magic) &&
                            magic == kxlib::GlobalMemoryMagic;
        struct stat st
        {
        };
        fstat(fd, &st);
        close(fd);
        if (maker && maker->pid == quint32(pid) && filled) {
            // The mask cuts off the file type bits, leaving the permissions, which must be exactly
            // read and write for the owner.
            EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.toStdString();
            EXPECT_EQ(st.st_uid, geteuid());
            return QString::fromLocal8Bit(name);
        }
    }
    return QString();
}

// The name brings its own leading slash, so the two parts join to a full path.
bool exists(const QString &name)
{
    return QFileInfo::exists("/dev/shm" + name);
}

class HostSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        for (QProcess *p : m_hosts) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    // A host on a database of its own, up with its block filled; the block's name.
    QString startHost(QProcess *&host)
    {
        host = new QProcess;
        // Listed before it is started, so TearDown cleans up a host that never came up too.
        m_hosts.push_back(host);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Keeps the host away from the settings and data of the user running the tests.
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        host->setProcessEnvironment(env);
        host->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host->start(KXHOST_PATH, {"--db", m_dir.filePath("host.sqlite"), "--demo"});
        EXPECT_TRUE(host->waitForStarted()) << host->errorString().toStdString();
        QString name;
        const QDeadlineTimer deadline(20000);
        // Ends when the block is found, after 20 seconds, or as soon as the host has ended, since
        // then no block will come.
        while (name.isEmpty() && !deadline.hasExpired() && host->state() == QProcess::Running) {
            QThread::msleep(20);
            name = blockOf(host->processId());
        }
        // A function that returns a value cannot use ASSERT, so callers check for an empty name
        // themselves.
        EXPECT_FALSE(name.isEmpty()) << "the host made no block";
        // Up: the module attached the block and the window is shown.
        QThread::msleep(300);
        return name;
    }

    QTemporaryDir m_dir{tempRoot() + "/host-signals-XXXXXX"};
    std::vector<QProcess *> m_hosts;
};

// The name becomes part of the generated test name, where GoogleTest accepts only letters, digits
// and underscores.
struct SignalCase
{
    const char *name;
    int signo;
};

class HostEndSignalTest : public HostSignalsTest, public ::testing::WithParamInterface<SignalCase>
{
};

} // namespace

TEST_P(HostEndSignalTest, EndsTheHostAndRemovesItsBlock)
{
    QProcess *host = nullptr;
    const QString name = startHost(host);
    ASSERT_FALSE(name.isEmpty());
    ASSERT_EQ(::kill(pid_t(host->processId()), GetParam().signo), 0);
    ASSERT_TRUE(host->waitForFinished(15000));
    EXPECT_EQ(host->exitStatus(), QProcess::NormalExit) << "the host ended by its own way out";
    // The shell's convention for signals: 143 for SIGTERM (15) and 130 for SIGINT (2), here
    // returned by a normal exit.
    EXPECT_EQ(host->exitCode(), 128 + GetParam().signo);
    EXPECT_FALSE(exists(name)) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, HostEndSignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(HostSignalsTest, TheNextHostSweepsTheBlockOfAKilledOne)
{
    QProcess *first = nullptr;
    const QString stale = startHost(first);
    ASSERT_FALSE(stale.isEmpty());
    first->kill(); // SIGKILL: no way out runs
    ASSERT_TRUE(first->waitForFinished(15000));
    // A shared memory object outlives its process until someone unlinks it.
    EXPECT_TRUE(exists(stale)) << "a killed host leaves its block";

    QProcess *second = nullptr;
    const QString fresh = startHost(second);
    ASSERT_FALSE(fresh.isEmpty());
    EXPECT_NE(fresh, stale) << "each host draws a name of its own";
    EXPECT_FALSE(exists(stale)) << "the stale block is swept";
    // Ended by SIGTERM so that the second host removes its own block and the test leaves none
    // behind.
    ASSERT_EQ(::kill(pid_t(second->processId()), SIGTERM), 0);
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_FALSE(exists(fresh));
}
