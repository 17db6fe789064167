// The ini file under several writing processes at once and under writers killed at random
// moments: no write reported as done is lost, the file always parses, and a killed writer's
// temporary file goes with the next write.

#include "runtime/rtl/IniFiles.h"
#include "runtime/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

QString tempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

const QByteArray Kept = "; written by hand\n[Other]\nkeep=1\n";

// The indexes a writer reported as written, from its output.
std::set<int> reported(const QByteArray &output)
{
    std::set<int> done;
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("ok "))
            done.insert(line.mid(3).toInt());
    return done;
}

QStringList temporaries(const QString &folder)
{
    return QDir(folder).entryList({"*.kxtmp-*"}, QDir::Files | QDir::Hidden);
}

class IniWritersTest : public ::testing::Test
{
public:
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath("host.ini");
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Kept);
    }

    QProcess *startWriter(const QString &prefix, int count, const QString &kind = "TIniFile")
    {
        auto *p = new QProcess;
        m_writers.emplace_back(p);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args = {m_file, "S", prefix, QString::number(count)};
        if (kind == "TMemIniFile")
            args << "mem";
        p->start(KX_INI_WRITER, args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    // Every reported key is in the file with its value, and the hand-written lines stay.
    void expectInFile(const QString &prefix, const std::set<int> &done)
    {
        kxrt::TMemIniFile ini(m_file); // throws, failing the test, when it does not parse
        EXPECT_EQ(ini.ReadString("Other", "keep", QString()), "1");
        int missing = 0;
        for (int i : done)
            if (ini.ReadString("S", prefix + QString::number(i), QString()) != QString::number(i))
                ++missing;
        EXPECT_EQ(missing, 0) << prefix.toStdString() << ": of " << done.size() << " reported";
    }

    QTemporaryDir m_dir{tempRoot() + "/ini-writers-XXXXXX"};
    QString m_file;
    std::vector<std::unique_ptr<QProcess>> m_writers;
};

} // namespace

// Each writer through one TIniFile, or through a TMemIniFile per write as the filter dialog
// saves.
class IniWriterKindsTest : public IniWritersTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(IniWriterKindsTest, SeveralProcessesAtOnceLoseNoReportedWrite)
{
    constexpr int Writers = 4;
    constexpr int Keys = 200;
    for (int w = 0; w < Writers; ++w)
        startWriter(QString("w%1_").arg(w), Keys, GetParam());
    for (int w = 0; w < Writers; ++w) {
        QProcess &p = *m_writers[w];
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << "a write failed: " << p.readAllStandardOutput().toStdString();
        const std::set<int> done = reported(p.readAllStandardOutput());
        EXPECT_EQ(done.size(), size_t(Keys));
        expectInFile(QString("w%1_").arg(w), done);
    }
    kxrt::TMemIniFile ini(m_file);
    kxrt::TStringList keys;
    ini.ReadSection("S", &keys);
    EXPECT_EQ(keys.Count(), Writers * Keys);
    EXPECT_TRUE(temporaries(m_dir.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, IniWriterKindsTest, ::testing::Values("TIniFile", "TMemIniFile"),
                         [](const ::testing::TestParamInfo<const char *> &kind) {
                             return std::string(kind.param);
                         });

// The copy in memory was read before another process saved its keys; its own save keeps
// them, and its own changes, removals included, land on the file as the other left it.
TEST_F(IniWritersTest, AMemoryCopyReadBeforeAnotherWriterKeepsTheOthersKeys)
{
    kxrt::TMemIniFile mine(m_file);
    mine.WriteString("S", "mine", "1");
    mine.DeleteKey("Other", "keep");
    QProcess *other = startWriter("other_", 5);
    ASSERT_TRUE(other->waitForFinished(10000));
    ASSERT_EQ(other->exitCode(), 0);
    mine.UpdateFile();

    kxrt::TMemIniFile file(m_file);
    EXPECT_EQ(file.ReadString("S", "mine", QString()), "1");
    EXPECT_FALSE(file.ValueExists("Other", "keep"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(file.ReadString("S", QString("other_%1").arg(i), QString()), QString::number(i))
            << "the other writer's key " << i << " was lost";
    EXPECT_EQ(mine.ReadString("S", "other_4", QString()), "4") << "the memory is the file's";
}

TEST_F(IniWritersTest, AWriterKilledAtARandomMomentLosesNothingReported)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 40);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString prefix = QString("r%1_").arg(round);
        QProcess *p = startWriter(prefix, 1000000);
        // Killed once it is writing, somewhere in one of its writes.
        ASSERT_TRUE(p->waitForReadyRead(10000));
        QThread::msleep(delayMs(random));
        p->kill();
        ASSERT_TRUE(p->waitForFinished(10000));
        const std::set<int> done = reported(p->readAllStandardOutput());
        ASSERT_FALSE(done.empty());
        expectInFile(prefix, done);
    }
    // Whatever temporary a kill left goes with the next write.
    QProcess *last = startWriter("last_", 1);
    ASSERT_TRUE(last->waitForFinished(10000));
    EXPECT_EQ(last->exitCode(), 0);
    EXPECT_TRUE(temporaries(m_dir.path()).isEmpty())
        << temporaries(m_dir.path()).join(' ').toStdString();
}

TEST_F(IniWritersTest, AStaleTemporaryOfTheFileGoesWithTheNextWrite)
{
    // What a writer killed between its temporary file and the rename leaves behind, and a
    // file of somebody else's with a similar name that must stay.
    QFile stale(m_file + ".kxtmp-k1ll3d");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("[S]\nhalf");
    stale.close();
    QFile foreign(m_dir.filePath("host.ini.backup"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();

    kxrt::TIniFile ini(m_file);
    ini.WriteString("S", "k", "v");
    EXPECT_TRUE(temporaries(m_dir.path()).isEmpty());
    EXPECT_TRUE(QFile::exists(foreign.fileName()));
    EXPECT_EQ(kxrt::TMemIniFile(m_file).ReadString("S", "k", QString()), "v");
}
