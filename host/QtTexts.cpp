/*
 * Chooses the program's locale and loads Qt's texts for it. The default locale is set before the
 * load, so it stays changed even when no translation is found.
 */
#include "host/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kxhost {

QLocale ProgramLocale(const QLocale &system)
{
    // zh_TW stays zh_TW; de_DE becomes zh_CN.
    if (system.language() == QLocale::Chinese)
        return system;
    return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
}

bool InstallQtTranslations(QCoreApplication &app, QTranslator &translator, const QLocale &locale)
{
    QLocale::setDefault(locale);
    if (!translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return app.installTranslator(&translator);
}

} // namespace kxhost
