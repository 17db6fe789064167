// Qt's own texts as kxhost loads them: Chinese whatever the system's language, in the
// system's variant where that is Chinese.

#include "host/QtTexts.h"

#include <QCoreApplication>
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
    // Must be taken before InstallQtTranslations, which changes the default locale as the check
    // below shows.
    const QLocale before;
    QTranslator translator;
    ASSERT_TRUE(
        kxhost::InstallQtTranslations(*QCoreApplication::instance(), translator,
                                      kxhost::ProgramLocale(QLocale(QStringLiteral("en_US")))))
        << "qtbase_zh_CN.qm missing: the install script installs qt6-translations-l10n";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("保存"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    QCoreApplication::removeTranslator(&translator);
    // The default locale belongs to the whole process, so later tests would otherwise run with
    // zh_CN.
    QLocale::setDefault(before);
}
