#pragma once

// File dialogs and file-name completers that never open the files they list.
//
// Qt's file models (the file dialog's, the completer of the print dialog's output-file box)
// ask their icon provider for each file's icon and type, and Qt's provider finds the MIME
// type of a file whose name does not decide it by reading its first bytes. Opening and
// closing the window host's database, its -wal or its -shm that way drops the process's
// POSIX locks on it (SqliteDatabase, OpenFileLocks.h). Here icons and types are decided by
// the name alone; the database's files show as plain files.

#include <QFileIconProvider>
#include <QObject>

class QFileDialog;
class QWidget;

namespace kxlib {

class NameOnlyIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;

    // One for the whole process, made on first use, for models that outlive any one dialog.
    static NameOnlyIconProvider *shared();
};

// Gives every file model of a window that is about to be shown the name-only icon provider:
// the dialogs Qt makes inside its own code (the print dialog, its "..." file dialog) as well
// as ours. A file model lists on the event loop, so a window provided for as it is polished
// has read nothing yet. Installed on the application by the window host, for its life; it
// also keeps every file dialog Qt's own, in the process, where a platform's dialog would
// read the files its own way.
class FileDialogGuard : public QObject
{
public:
    explicit FileDialogGuard(QObject *application);
    ~FileDialogGuard() override;
    FileDialogGuard(const FileDialogGuard &) = delete;
    FileDialogGuard &operator=(const FileDialogGuard &) = delete;

    // The name-only provider for every file model under `window`, the window included.
    static void ProvideFor(QObject *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *FApplication; // not owned
};

// The save dialog of our own callers, Qt's widget dialog with the name-only provider set
// before it lists anything. An empty result when the user cancelled.
QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                        const QString &filter);

// The open dialog of our own callers, as the save dialog: an existing file, "" when the user
// cancelled.
QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter);

} // namespace kxlib
