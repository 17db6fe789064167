// The database date and the accounting date with the offset from the ini beside the host.

#include "hostlib/Dllinterface.h"
#include "module/kxPubUtils.h"
#include "runtime/data/AdoXmlWriter.h"
#include "tests/pubutils/HostLibraries.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// The ini beside this test executable plays the one beside the host; removed afterwards.
class ExeIniFile
{
public:
    ExeIniFile()
        : FPath(kxmod::HostExeIniFileName())
    {
        QFile::remove(FPath);
    }
    ~ExeIniFile() { QFile::remove(FPath); }
    void write(const QByteArray &content)
    {
        QFile f(FPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    const QString &path() const { return FPath; }

private:
    QString FPath;
};

struct StepCase
{
    const char *name;
    std::optional<QByteArray> ini; // none: no file
    int step;
};

// One test walks the whole table: the ini beside the executable is one file, and the cases
// must not run side by side in separate processes.
const StepCase stepCases[] = {
    {"day_before", "[SysInfo]\nAccountDateStep=-1\n", -1},
    {"days_ahead", "[sysinfo]\naccountdatestep = 3\n", 3},
    {"no_file", std::nullopt, 0},
    {"no_key", "[SysInfo]\nOther=5\n", 0},
    {"not_a_number", "[SysInfo]\nAccountDateStep=abc\n", 0},
    {"other_section", "[Other]\nAccountDateStep=-1\n", 0},
};

class AccountDateTest : public kxtest::HostLibrariesTest
{
};
class DatabaseDateTest : public kxtest::HostLibrariesTest
{
};

constexpr double OneSecond = 1.0 / 86400;

} // namespace

TEST(HostExeIni, IsTheExecutablePathWithTheExtensionIni)
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    EXPECT_EQ(kxmod::HostExeIniFileName(), exe.absolutePath() + "/tst_pubutils.ini");
}

TEST_F(AccountDateTest, TheDatabaseDayMovedByTheStepAtMidnight)
{
    session.login("clerk");
    for (const StepCase &c : stepCases) {
        SCOPED_TRACE(c.name);
        ExeIniFile ini;
        if (c.ini)
            ini.write(*c.ini);
        // Read around the call, so that a midnight in between cannot fail the test.
        const kxrt::TDateTime before = kxrt::DateOf(kxmod::GetDBDate());
        const kxrt::TDateTime date = kxmod::GetAccountDate();
        const kxrt::TDateTime after = kxrt::DateOf(kxmod::GetDBDate());
        EXPECT_EQ(date, std::floor(date)) << "a whole day";
        EXPECT_TRUE(date == before + c.step || date == after + c.step)
            << kxrt::DateTimeToStr(date).toStdString() << " vs "
            << kxrt::DateTimeToStr(before).toStdString();
    }
}

TEST_F(DatabaseDateTest, ComesFromTheServerOrTheLocalClock)
{
    // The real server on this machine: its clock, time of day included (a date cut to
    // midnight would be hours away).
    session.login("viewer");
    EXPECT_NEAR(kxmod::GetDBDate(), kxrt::Now(), 5 * OneSecond)
        << "the demo database runs on this clock";

    // A database whose clock is elsewhere: its date and time, to the second, not the local
    // ones.
    const kxrt::TDateTime planted = kxrt::EncodeDateTime(2001, 2, 3, 4, 5, 6, 0);
    int asked = 0;
    kxlib::RequestTransport real = kxlib::CurrentRequestTransport();
    kxlib::SetRequestTransport([&](const QString &name, const QString &params, QByteArray &answer,
                                   QString &error) {
        if (name != QStringLiteral("SYS_DBDate"))
            return real(name, params, answer, error);
        ++asked;
        kxrt::AdoXmlWriter writer({{QStringLiteral("date"), kxrt::FieldType::DateTime}});
        writer.beginRow();
        writer.addDateTime(planted);
        writer.endRow();
        answer = writer.finish();
        return 0;
    });
    EXPECT_NEAR(kxmod::GetDBDate(), planted, OneSecond / 10);
    EXPECT_EQ(asked, 1);

    // A server that cannot be asked, or no host library: the local clock, without a message.
    session.logout();
    EXPECT_NEAR(kxmod::GetDBDate(), kxrt::Now(), 5 * OneSecond);
    hideHostLibraries();
    EXPECT_NEAR(kxmod::GetDBDate(), kxrt::Now(), 5 * OneSecond);
    EXPECT_TRUE(messages.empty());
}
