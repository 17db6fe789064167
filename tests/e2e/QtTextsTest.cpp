// Qt's own texts as kxhost loads them: Chinese whatever the system's language, in the
// system's variant where that is Chinese.

#include "host/QtTexts.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

// Checks which locale the host picks for a given system and that Qt's catalogue for it really
// loads: the first test only maps locales, the second installs a translator on the running
// application and reads texts back through it.
TEST(QtTexts, ChineseWhateverTheSystemSpeaks)
{
    const struct
    {
        const char *system, *expected;
    } cases[] = {{"en_US", "zh_CN"},
                 {"C", "zh_CN"},
                 {"de_DE", "zh_CN"},
                 {"zh_CN", "zh_CN"},
                 {"zh_TW", "zh_TW"}};
    for (const auto &c : cases)
        EXPECT_EQ(kxhost::ProgramLocale(QLocale(QString::fromLatin1(c.system))).name(),
                  QString::fromLatin1(c.expected))
            << c.system;
}

TEST(QtTexts, QtsOwnButtonsSpeakChinese)
{
    const QLocale before;
    const QLocale locale = kxhost::ProgramLocale(QLocale(QStringLiteral("en_US")));
    QTranslator translator;
    kxhost::QtTextGaps gaps(locale);
    ASSERT_TRUE(
        kxhost::InstallQtTranslations(*QCoreApplication::instance(), translator, gaps, locale))
        << "qtbase_zh_CN.qm missing: the install script installs qt6-translations-l10n";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("保存"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::removeTranslator(&gaps);
    QLocale::setDefault(before);
}

// The type column of every file dialog's list: Qt's catalog has no Chinese for a folder's
// type, which the host fills in, in the variant of the program's language.
TEST(QtTexts, TheFileDialogsListNamesAFoldersTypeInChinese)
{
    const QLocale before;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *system;
        const char16_t *folder;
    } cases[] = {{"en_US", u"文件夹"}, {"zh_CN", u"文件夹"}, {"zh_TW", u"資料夾"}};
    for (const auto &c : cases) {
        const QLocale locale = kxhost::ProgramLocale(QLocale(QString::fromLatin1(c.system)));
        QTranslator translator;
        kxhost::QtTextGaps gaps(locale);
        kxhost::InstallQtTranslations(*QCoreApplication::instance(), translator, gaps, locale);
        EXPECT_EQ(QAbstractFileIconProvider().type(QFileInfo(dir.path())),
                  QString::fromUtf16(c.folder))
            << c.system;
        // The catalog's own texts still come from the catalog.
        if (locale.name() == QStringLiteral("zh_CN")) {
            EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                      QStringLiteral("取消"));
        }
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::removeTranslator(&gaps);
    }
    QLocale::setDefault(before);
}
