// The program's file dialogs list a folder without opening the files in it: the window host's
// database, its -wal and its -shm lie in folders a user browses, and a file read for its icon
// and closed again drops the process's SQLite locks on it.

#include "hostlib/FileDialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const char *const DatabaseFiles[] = {"kx.db", "kx.db-wal", "kx.db-shm"};

// Counts the opens of the files it watches, by anyone.
class OpenCount
{
public:
    explicit OpenCount(const QString &folder)
        : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const char *name : DatabaseFiles)
            inotify_add_watch(FFd, QFile::encodeName(folder + '/' + name).constData(), IN_OPEN);
    }
    ~OpenCount() { ::close(FFd); }
    OpenCount(const OpenCount &) = delete;
    OpenCount &operator=(const OpenCount &) = delete;

    int Opens() const
    {
        alignas(inotify_event) char buffer[4096];
        int opens = 0;
        ssize_t n;
        while ((n = ::read(FFd, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                opens += (e->mask & IN_OPEN) != 0;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return opens;
    }

private:
    int FFd;
};

struct DialogCase
{
    const char *name;
    // Shows a save dialog on `proposed` modally and returns when it has been closed.
    std::function<void(const QString &proposed)> show;
};

class FileDialogsTest : public ::testing::TestWithParam<DialogCase>
{
};

TEST_P(FileDialogsTest, ListsTheFolderWithoutOpeningItsFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char *name : DatabaseFiles) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("SQLite format 3") + '\0' + QByteArray(100, 'x'));
    }
    const kxlib::FileDialogGuard guard(qApp); // as the window host installs it
    const OpenCount watch(folder.path());

    int listed = 0;
    QString walType;
    QTimer poll;
    QDeadlineTimer deadline(10000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *model = dialog->findChild<QFileSystemModel *>();
        const QModelIndex root = model ? model->index(folder.path()) : QModelIndex();
        listed = root.isValid() ? model->rowCount(root) : 0;
        // Every listed file has its icon and type once the model has them all.
        if (listed >= 3) {
            walType = model->type(model->index(folder.filePath("kx.db-wal")));
            dialog->reject();
        } else if (deadline.hasExpired()) {
            dialog->reject();
        }
    });
    poll.start(50);
    GetParam().show(folder.filePath("export.xlsx"));
    poll.stop();
    // What is still queued for the model when the dialog closed.
    QCoreApplication::processEvents();

    EXPECT_GE(listed, 3) << "the dialog listed the folder";
    EXPECT_EQ(watch.Opens(), 0) << "a file of the database was opened for its icon or type";
    EXPECT_FALSE(walType.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, FileDialogsTest,
                         ::testing::Values(DialogCase{"Ours",
                                                      [](const QString &proposed) {
                                                          // Every file shown, so that the test sees
                                                          // them listed.
                                                          kxlib::GetSaveFileName(nullptr, "导出",
                                                                                 proposed,
                                                                                 "所有文件 (*)");
                                                      }},
                                           // The one the print dialog's "..." makes inside Qt.
                                           DialogCase{"QtsOwn",
                                                      [](const QString &proposed) {
                                                          QFileDialog::getSaveFileName(
                                                              nullptr, "打印到文件", proposed);
                                                      }}),
                         [](const auto &c) { return std::string(c.param.name); });

} // namespace
