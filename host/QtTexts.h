#pragma once

// Qt's own texts (file dialog, print preview, message-box buttons) in the program's language.

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace kxhost {

// The module speaks Chinese: the system's Chinese variant when the system is set to Chinese,
// else simplified Chinese (zh_CN), whatever the system's language. A dialog half in another
// language would be worse than either.
QLocale ProgramLocale(const QLocale &system);

// Makes `locale` the default locale and loads Qt's translations for it (qtbase_*.qm from
// Qt's translations folder) into `translator`, installed in `app`; false when there are none.
bool InstallQtTranslations(QCoreApplication &app, QTranslator &translator, const QLocale &locale);

} // namespace kxhost
