// Files the programs make are their user's alone whatever the umask, and secrets in files
// that others can read are refused.

#include "runtime/rtl/PrivateFiles.h"
#include "runtime/rtl/IniFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace kxrt;

// Keeps only the nine permission bits, so the result compares directly with an octal literal such
// as 0600. A path that cannot be examined gives -1, which equals no mode, so a file that was never
// made fails the comparison too.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The most open umask a user may have: what the programs make must not follow it.
class PrivateFiles : public ::testing::Test
{
protected:
    // The umask belongs to the whole process, so the old one is kept here and put back in
    // TearDown; otherwise later tests would run with 0.
    void SetUp() override { m_umask = ::umask(0); }
    void TearDown() override { ::umask(m_umask); }

    // Sets the mode with chmod after writing because the umask does not touch chmod, and a 0400
    // file could not be opened for writing first. Returns the path so that a call can stand as an
    // argument.
    QString write(const QString &name, const QByteArray &content, int mode)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
        return path;
    }

    QTemporaryDir m_dir;
    mode_t m_umask = 022;
};

TEST_F(PrivateFiles, FoldersFilesLogsAndIniFilesTheProgramsMakeAreTheUsersAlone)
{
    const QString folder = m_dir.filePath("a/b/c");
    ASSERT_TRUE(MakePrivateFolder(folder));
    // Each level made on the way counts, not just the last: a, a/b and a/b/c.
    for (const QString &made : {m_dir.filePath("a"), m_dir.filePath("a/b"), folder})
        EXPECT_EQ(modeOf(made), 0700) << made.toStdString();
    EXPECT_TRUE(MakePrivateFolder(folder)) << "an existing folder is fine";

    const QString file = folder + "/data.sqlite";
    ASSERT_TRUE(CreatePrivateFile(file));
    EXPECT_EQ(modeOf(file), 0600);
    const QString open = write("shared.txt", "x", 0644);
    EXPECT_TRUE(CreatePrivateFile(open));
    EXPECT_EQ(modeOf(open), 0644) << "a file that exists keeps its mode";

    FILE *log = OpenPrivateAppend(folder + "/access.log");
    ASSERT_NE(log, nullptr);
    std::fclose(log);
    EXPECT_EQ(modeOf(folder + "/access.log"), 0600);

    // The modes are read after the object is gone, so the lock file has to outlive it: a removed
    // one would show as -1.
    const QString ini = folder + "/kxhost.ini";
    {
        TMemIniFile mem(ini);
        mem.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
        mem.UpdateFile();
    }
    EXPECT_EQ(modeOf(ini), 0600);
    EXPECT_EQ(modeOf(IniFileLock::LockFileName(ini)), 0600);
}

TEST_F(PrivateFiles, SecretFilesThatOthersCanReadAreRefusedWithTheCure)
{
    struct Case
    {
        int mode;
        bool refused;
    };
    // One read bit for the group (0640) or for others (0604) is enough to be refused, while 0400
    // shows that the owner needs no write permission.
    const Case cases[] = {{0600, false}, {0400, false}, {0640, true}, {0604, true}, {0644, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode);
        // The mode in octal names the file, 0640 giving "secret-640", so no case reopens the file
        // of another.
        const QString path =
            write(QStringLiteral("secret-%1").arg(c.mode, 0, 8), "s3cret\n", c.mode);
        QString error;
        const std::optional<QString> read =
            ReadSecretFile(path, QStringLiteral("password file"), error);
        EXPECT_EQ(!read, c.refused) << error.toStdString();
        if (c.refused) {
            EXPECT_TRUE(error.contains(QStringLiteral("can be read by other users")) &&
                        error.contains(QStringLiteral("chmod 600 ") + path))
                << error.toStdString();
            EXPECT_FALSE(error.contains(QStringLiteral("s3cret")));
        } else {
            // The file holds "s3cret" and a newline; the line end is not part of the secret.
            EXPECT_EQ(read.value_or(QString()), QStringLiteral("s3cret"));
        }
    }
    // A lone newline counts as empty, and a missing file gets a message of its own.
    QString error;
    EXPECT_FALSE(
        ReadSecretFile(write("empty", "\n", 0600), QStringLiteral("password file"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("empty"))) << error.toStdString();
    EXPECT_FALSE(ReadSecretFile(m_dir.filePath("missing"), QStringLiteral("password file"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot read"))) << error.toStdString();
}

} // namespace
