#include "hostlib/FileDialogs.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QWidget>

namespace kxlib {

namespace {

// Only the name: MatchExtension never opens the file.
QMimeType mimeTypeByName(const QFileInfo &info)
{
    return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

void provide(QFileSystemModel *model)
{
    if (model->iconProvider() != NameOnlyIconProvider::shared())
        model->setIconProvider(NameOnlyIconProvider::shared());
}

} // namespace

QIcon NameOnlyIconProvider::icon(const QFileInfo &info) const
{
    // Folders and drives are told apart by stat alone; only a file's type is ever read from
    // its content.
    if (!info.isFile())
        return QFileIconProvider::icon(info);
    const QIcon plain = QFileIconProvider::icon(File);
    const QMimeType mime = mimeTypeByName(info);
    if (mime.isDefault())
        return plain;
    return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), plain));
}

QString NameOnlyIconProvider::type(const QFileInfo &info) const
{
    if (!info.isFile())
        return QFileIconProvider::type(info);
    const QMimeType mime = mimeTypeByName(info);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

NameOnlyIconProvider *NameOnlyIconProvider::shared()
{
    // Never freed: a model made anywhere in the process may keep it to its end.
    static auto *const provider = new NameOnlyIconProvider;
    return provider;
}

FileDialogGuard::FileDialogGuard(QObject *application)
    : FApplication(application)
{
    // A platform's own file dialog (GTK's, a portal's) reads files its own way.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    FApplication->installEventFilter(this);
}

FileDialogGuard::~FileDialogGuard()
{
    FApplication->removeEventFilter(this);
}

void FileDialogGuard::ProvideFor(QObject *window)
{
    if (auto *dialog = qobject_cast<QFileDialog *>(window)) {
        // The dialog's own setter also renews the icons of its side bar.
        if (dialog->iconProvider() != NameOnlyIconProvider::shared())
            dialog->setIconProvider(NameOnlyIconProvider::shared());
    }
    if (auto *model = qobject_cast<QFileSystemModel *>(window))
        provide(model);
    for (QFileSystemModel *model : window->findChildren<QFileSystemModel *>())
        provide(model);
    for (QFileDialog *dialog : window->findChildren<QFileDialog *>())
        ProvideFor(dialog);
    // A completer may have been given a model that belongs elsewhere.
    for (QCompleter *completer : window->findChildren<QCompleter *>())
        if (auto *model = qobject_cast<QFileSystemModel *>(completer->model()))
            provide(model);
}

bool FileDialogGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Polish || type == QEvent::Show) && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow())
        ProvideFor(watched);
    return false;
}

QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter)
{
    const QFileInfo start(proposed);
    QFileDialog dialog(parent, caption, start.absolutePath(), filter);
    // Set before the event loop runs, which is when the model lists the folder.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(NameOnlyIconProvider::shared());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(start.fileName());
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(NameOnlyIconProvider::shared());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace kxlib
