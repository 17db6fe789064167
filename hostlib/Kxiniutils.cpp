/*
 * Settles which ini file the host uses, a name given to SetIniFilename winning over the default in
 * the per-user configuration folder until it is set empty again, and reads single integers from
 * ini files named by the caller.
 */
#include "hostlib/Kxiniutils.h"

#include "runtime/rtl/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kxlib {

namespace {

QString &iniSetting()
{
    static QString name;
    return name;
}

// Runs before TIniFile reads the file, so that the folder exists for its first write.
QString preparedIniFilename()
{
    const QString name = IniFilename();
    kxrt::MakePrivateFolder(QFileInfo(name).absolutePath());
    return name;
}

} // namespace

QString IniFilename()
{
    if (!iniSetting().isEmpty())
        return iniSetting();
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QLatin1String("/kxhost.ini");
}

void SetIniFilename(const QString &fileName)
{
    iniSetting() = fileName;
}

// `value` is written only on success, so a caller can preset its default: a missing key, text that
// does not parse as an integer or an EIniFileException leaves it as it was.
bool ReadIniValue(const QString &fileName, const QString &section, const QString &key, int &value)
{
    try {
        const kxrt::TMemIniFile ini(fileName);
        if (!ini.ValueExists(section, key))
            return false;
        int parsed = 0;
        if (!kxrt::TCustomIniFile::TryParseInteger(ini.ReadString(section, key, QString()), parsed))
            return false;
        value = parsed;
        return true;
    } catch (const kxrt::EIniFileException &) {
        return false;
    }
}

TkxIniFile::TkxIniFile()
    : kxrt::TIniFile(preparedIniFilename())
{}

} // namespace kxlib
