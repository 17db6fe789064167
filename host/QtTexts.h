#pragma once

// Qt's own texts (file dialog, print preview, message-box buttons) in the program's language.

#include <QLocale>
#include <QTranslator>

class QCoreApplication;

namespace kxhost {

// The module speaks Chinese: the system's Chinese variant when the system is set to Chinese,
// else simplified Chinese (zh_CN), whatever the system's language. A dialog half in another
// language would be worse than either.
QLocale ProgramLocale(const QLocale &system);

// The few texts of Qt's file dialogs that Qt's own Chinese catalog lacks: Qt 6 moved the
// file types of the dialog's list ("Folder" for every folder) to a context that the catalog
// does not know yet, so each file dialog would show English among Chinese columns. Answers
// nothing for any other text, which the catalog's translator then gives.
class QtTextGaps : public QTranslator
{
public:
    explicit QtTextGaps(const QLocale &locale);
    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    bool FTraditional = false;
};

// Makes `locale` the default locale and loads Qt's translations for it (qtbase_*.qm from
// Qt's translations folder) into `translator`, installed in `app` together with `gaps`;
// false when there are none.
bool InstallQtTranslations(QCoreApplication &app, QTranslator &translator, QtTextGaps &gaps,
                           const QLocale &locale);

} // namespace kxhost
