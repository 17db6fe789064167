/*
 * Chooses the program's locale and makes Qt's own texts follow it, with a small built-in table
 * behind the qtbase catalog. The same locale should go to QtTextGaps and InstallQtTranslations, so
 * that table and catalog agree on the script.
 */
#include "host/QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kxhost {

QLocale ProgramLocale(const QLocale &system)
{
    if (system.language() == QLocale::Chinese)
        return system;
    return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
}

QtTextGaps::QtTextGaps(const QLocale &locale)
    : FTraditional(locale.script() == QLocale::TraditionalHanScript)
{}

QString QtTextGaps::translate(const char *context, const char *sourceText, const char *, int) const
{
    // A null QString tells Qt that this translator has no text, so the lookup goes on to the next
    // one.
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || !sourceText)
        return QString();
    static const struct
    {
        const char *source;
        const char16_t *simplified, *traditional;
    } texts[] = {
        {"Folder", u"文件夹", u"資料夾"}, {"File Folder", u"文件夹", u"資料夾"},
        {"Drive", u"驱动器", u"磁碟機"},  {"Shortcut", u"快捷方式", u"捷徑"},
        {"Alias", u"替身", u"替身"},      {"Unknown", u"未知", u"未知"},
    };
    for (const auto &t : texts)
        if (qstrcmp(sourceText, t.source) == 0)
            return QString::fromUtf16(FTraditional ? t.traditional : t.simplified);
    return QString();
}

bool InstallQtTranslations(QCoreApplication &app, QTranslator &translator, QtTextGaps &gaps,
                           const QLocale &locale)
{
    QLocale::setDefault(locale);
    // Qt asks the translator installed last first, so the catalog comes before the gaps, which
    // answer only what it lacks; they stay installed even when the catalog fails to load.
    app.installTranslator(&gaps);
    if (!translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return app.installTranslator(&translator);
}

} // namespace kxhost
