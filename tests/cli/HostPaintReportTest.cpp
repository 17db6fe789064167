// kxhost --report-paint, what the start-up benchmark waits on: the real host, offscreen, on
// a demo database prints one line per paint of its list with rows, F5 between them, and
// ends as a closed window does; a count below one is a usage error.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

namespace {

QString tempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

class HostPaintReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        m_host.setProcessEnvironment(env);
        m_host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    void TearDown() override
    {
        if (m_host.state() != QProcess::NotRunning) {
            m_host.kill();
            m_host.waitForFinished(5000);
        }
    }
    void run(const QString &count)
    {
        m_host.start(KXHOST_PATH,
                     {"--db", m_dir.filePath("host.sqlite"), "--demo", "--report-paint", count});
        ASSERT_TRUE(m_host.waitForFinished(60000)) << "the host did not end by itself";
    }

    QTemporaryDir m_dir{tempRoot() + "/host-paint-XXXXXX"};
    QProcess m_host;
};

TEST_F(HostPaintReportTest, ReportsEachPaintOfTheListThenEnds)
{
    run("3");
    EXPECT_EQ(m_host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_host.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(m_host.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    const QRegularExpression format(
        R"(^painted (\d) rows=(\d+) rss_kb=(\d+) hwm_kb=(\d+) heap_kb=(\d+)$)");
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = format.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(1).toInt(), i + 1);
        // The first account set of the demo data, as the window opens on it and reloads it.
        EXPECT_GT(m.captured(2).toInt(), 0);
        EXPECT_EQ(m.captured(2), format.match(lines[0]).captured(2));
        EXPECT_GE(m.captured(4).toLongLong(), m.captured(3).toLongLong()) << "peak below RSS";
        // A sanitizer's allocator keeps the heap away from malloc's own figures.
        if (!SanitizedBuild) {
            EXPECT_GT(m.captured(5).toLongLong(), 0);
        }
    }
}

TEST_F(HostPaintReportTest, ACountBelowOneIsAUsageError)
{
    for (const char *count : {"0", "-1", "x"}) {
        run(count);
        EXPECT_EQ(m_host.exitCode(), 2) << count;
        EXPECT_TRUE(m_host.readAllStandardOutput().isEmpty()) << count;
    }
}

} // namespace
