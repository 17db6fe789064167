// A process that serves its database through SQLite with open file description locks, while
// other code of the same process opens and closes the database's files (as a file dialog
// does when it reads a file's first bytes for its icon). Its locks stay, and what other
// processes write meanwhile survives its own writes and its close. The whole executable runs
// with those locks, as the window host does; without them the writes of the other processes
// are lost.

#include "server/sqlite/OpenFileLocks.h"
#include "server/RequestServer.h"
#include "server/sqlite/SqliteDatabase.h"
#include "tests/failure/FailureSupport.h"
#include "tests/support/FileLocks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace kxfail;

namespace {

// The locks this process holds through its descriptors of `path`.
QStringList OwnLocksOn(const QString &path)
{
    return kxtest::LocksOn(getpid(), path);
}

class OpenFileLocksTest : public ::testing::TestWithParam<const char *>
{
protected:
    static void SetUpTestSuite() { kxserver::UseOpenFileDescriptionLocks(); }

    void SetUp() override
    {
        ASSERT_TRUE(kxserver::OpenFileDescriptionLocksInUse());
        ASSERT_TRUE(m_dir.isValid());
        m_db = m_dir.filePath("kx.db");
    }

    bool AddHere(kxserver::RequestServer &server, const QString &code)
    {
        QByteArray answer;
        QString error;
        const int rc =
            server.execute("ETFQSXXSZ_Add", BrokerParams("", 1, code, "本进程写入"), answer, error);
        EXPECT_GE(rc, 0) << error.toStdString();
        return rc >= 0;
    }

    QTemporaryDir m_dir{TempRoot() + "/open-file-locks-XXXXXX"};
    QString m_db;
};

} // namespace

TEST_P(OpenFileLocksTest, AnotherOpenAndCloseInTheProcessLeavesTheLocksAndOtherWritesSurvive)
{
    const QString touched = m_db + QString::fromLatin1(GetParam());
    QStringList inside, outside;
    {
        kxserver::RequestServer server(m_db, "admin", kxserver::ServerOptions::demo());
        ASSERT_TRUE(server.isOpen()) << server.openError().toStdString();
        ASSERT_TRUE(AddHere(server, "T1"));
        inside << "T1";
        ASSERT_FALSE(OwnLocksOn(m_db).isEmpty());
        ASSERT_FALSE(OwnLocksOn(m_db + "-shm").isEmpty());

        // What a file dialog's icon lookup does.
        const int fd = ::open(QFile::encodeName(touched).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << touched.toStdString();
        ::close(fd);
        EXPECT_FALSE(OwnLocksOn(m_db).isEmpty()) << "the lock on the database went";
        EXPECT_FALSE(OwnLocksOn(m_db + "-shm").isEmpty()) << "the lock on the index went";

        // A process without its locks in the way deletes the log under this one at its
        // end; this one's second write then lands in the deleted log, over pages it read
        // before the other's commit.
        for (int round = 1; round <= 2; ++round) {
            outside << QString("W%1").arg(round);
            QString error;
            ASSERT_GE(RunRequest(m_db, "admin", "ETFQSXXSZ_Add",
                                 BrokerParams("", 1, outside.last(), "外部写入"), &error)
                          .value_or(-100),
                      0)
                << error.toStdString();
            inside << QString("T%1").arg(round + 1);
            ASSERT_TRUE(AddHere(server, inside.last()));
        }
    }
    Look look(m_db);
    EXPECT_TRUE(look.IntegrityOk());
    for (const QStringList *codes : {&inside, &outside})
        for (const QString &code : *codes)
            EXPECT_EQ(look.Count(QString("SELECT count(*) FROM broker WHERE l_ztbh = 1 AND "
                                         "vc_qsdm = '%1'")
                                     .arg(code)),
                      1)
                << code.toStdString() << " was lost";
}

std::string FileName(const ::testing::TestParamInfo<const char *> &param)
{
    static const char *const names[] = {"Database", "Index"};
    return names[param.index];
}

// The files SQLite locks; its -wal carries no lock of its own.
INSTANTIATE_TEST_SUITE_P(DatabaseFiles, OpenFileLocksTest, ::testing::Values("", "-shm"), FileName);

// SQLite takes a file's locks through any one connection of the process on it, which is
// right only for locks the process owns: with open file locks a second connection on the
// same file, under any name, is refused until the first one has closed.
TEST_F(OpenFileLocksTest, ASecondConnectionOnTheSameFileIsRefused)
{
    kxserver::SqliteDatabase first;
    ASSERT_TRUE(first.open(m_db, kxserver::OpenMode::ReadWriteCreate, 1000))
        << first.errorText().toStdString();
    const QString otherName = m_dir.path() + "/./kx.db";
    kxserver::SqliteDatabase second;
    EXPECT_FALSE(second.open(otherName, kxserver::OpenMode::ReadWrite, 1000));
    EXPECT_TRUE(second.errorText().contains(QStringLiteral("已由本进程打开")))
        << second.errorText().toStdString();
    first.close();
    EXPECT_TRUE(second.open(otherName, kxserver::OpenMode::ReadWrite, 1000))
        << second.errorText().toStdString();
}
