/*
 * Writes small ini files into a temporary folder and reads them back through the library.
 * ReadIniValue takes the file name as an argument, while TkxIniFile made without one uses the
 * process-wide name set by SetIniFilename. That name is shared state, so the fixture resets it
 * after each test.
 */
#include "hostlib/Kxiniutils.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kxlib;

namespace {

class IniUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // A null name brings the default back; otherwise later tests would inherit a path into a
    // folder that is already deleted.
    void TearDown() override { SetIniFilename(QString()); }

    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        // The file object closes on return, which flushes the content before the caller opens the
        // path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // KX_TEST_TMP chooses the parent folder, or the system's temporary one when it is not set. The
    // folder goes with the fixture.
    QTemporaryDir m_dir{qEnvironmentVariable("KX_TEST_TMP", QDir::tempPath()) + "/iniXXXXXX"};
};

} // namespace

TEST_F(IniUtilsTest, ReadIniValueFindsIntegerKeysOnly)
{
    const QString file = write("kxhost.ini", "; comment\n[SysInfo]\nAccountDateStep = -1\n"
                                             "Hex=$10\nText=abc\nEmpty=\n[Other]\nKey=5\n");
    struct Case
    {
        QString section, key;
        bool found;
        int value;
    };
    // 99 is what the variable holds before the call, so it must still be there when nothing was
    // found. "$10" is hexadecimal and gives 16. Key exists, but in another section.
    const Case cases[] = {
        {"SysInfo", "AccountDateStep", true, -1},
        {"sysinfo", "accountdatestep", true, -1},
        {"SysInfo", "Hex", true, 16},
        {"SysInfo", "Text", false, 99},
        {"SysInfo", "Empty", false, 99},
        {"SysInfo", "Key", false, 99},
        {"Missing", "AccountDateStep", false, 99},
    };
    for (const Case &c : cases) {
        int value = 99;
        EXPECT_EQ(ReadIniValue(file, c.section, c.key, value), c.found) << c.key.toStdString();
        EXPECT_EQ(value, c.value) << c.key.toStdString();
    }
    int value = 7;
    EXPECT_FALSE(ReadIniValue(m_dir.filePath("absent.ini"), "SysInfo", "AccountDateStep", value));
    EXPECT_FALSE(ReadIniValue(m_dir.path(), "SysInfo", "AccountDateStep", value)); // a folder
    EXPECT_EQ(value, 7);
}

TEST_F(IniUtilsTest, HostIniFileIsSettableAndWrittenInANewFolder)
{
    EXPECT_TRUE(IniFilename().endsWith("/kxhost.ini"));
    // Neither new nor folder exists yet; writing has to create both.
    const QString path = m_dir.filePath("new/folder/kxhost.ini");
    SetIniFilename(path);
    EXPECT_EQ(IniFilename(), path);
    {
        // The block ends the writer before the file is read by its path, so the checks below see
        // what reached the disk.
        TkxIniFile ini;
        EXPECT_EQ(ini.FileName(), path);
        ini.WriteString("LastSelect", "FieldName0", "vc_qsdm");
        ini.WriteInteger("LastSelect", "Count", 1);
    }
    int count = 0;
    EXPECT_TRUE(ReadIniValue(path, "LastSelect", "Count", count));
    EXPECT_EQ(count, 1);
    TkxIniFile again;
    EXPECT_EQ(again.ReadString("LastSelect", "FieldName0", ""), "vc_qsdm");
    SetIniFilename(QString());
    EXPECT_NE(IniFilename(), path);
}
