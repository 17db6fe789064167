// The window host's own database lies in the folder the file dialogs open. Whatever dialog the
// user opens there, the host keeps its SQLite locks, nothing of the host but SQLite opens the
// database's files, and what another process writes while the window is open survives the
// window's own writes and its end.

#include "tests/gui/GuiFixture.h"
#include "tests/support/FileLocks.h"

#include <QFile>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

using namespace kxgui;

namespace {

const QString ExportTitle = QStringLiteral("导出到Excel文件");
const QString PreviewTitle = QStringLiteral("打印预览");
const QString PrintTitle = QStringLiteral("打印");
const QString PrintToFileTitle = QStringLiteral("打印为文件...");
const QString ImportTitle = QStringLiteral("ETF券商信息设置－导入");
const QString ImportFileTitle = QStringLiteral("选择要导入的文件");

// Places in Qt's own dialogs as Qt 6 lays them out in the test's X session (measured from the
// screenshots): the preview's print button at the right end of its tool bar, the "..." beside
// the print dialog's output-file box (which its mnemonic, Alt+F, reaches).
const QPoint PreviewPrintFromTopRight(-24, 16);
const QPoint OutputFileBrowse(299, 122);
// The import dialog's 浏览… button (its form definition).
const QPoint ImportBrowse(632, 51);

using kxtest::LocksOn;

// Counts the opens of the watched files, by any process.
class OpenWatch
{
public:
    explicit OpenWatch(const QStringList &paths)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &p : paths)
            inotify_add_watch(m_fd, QFile::encodeName(p).constData(), IN_OPEN);
    }
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // The opens since the last call.
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        int opens = 0;
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return opens;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                if (e->mask & IN_OPEN)
                    ++opens;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd;
};

class FileDialogLocks : public RealWindow
{
protected:
    // A broker added by another process, as a shell user runs it beside the window.
    void AddFromOutside(const QString &code)
    {
        int status = -1;
        const QByteArray out =
            runToEnd(QStringLiteral(KXHOST_PATH),
                     {QStringLiteral("--request"), QStringLiteral("ETFQSXXSZ_Add"),
                      QStringLiteral("--params"),
                      QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"%1\" qsmc=\"外部写入\" "
                                     "xwhy=\"77\" bfjzh=\"\" qshylx=\"\"/>")
                          .arg(code),
                      QStringLiteral("--db"), database},
                     {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, status);
        EXPECT_EQ(status, 0) << out.toStdString();
    }

    // A broker added through the window's new-record dialog, typed as a person types it.
    void AddThroughTheWindow(const QString &code)
    {
        x.click(ToolButton(Add));
        const std::optional<WindowInfo> dialog = Expect(AddTitle);
        ASSERT_TRUE(dialog);
        TypeIntoEditDialog(*dialog, {code, QStringLiteral("窗口写入"), QStringLiteral("990002"),
                                     QStringLiteral("0810998")});
        ClickIn(*dialog, OkButton);
        ASSERT_TRUE(ExpectGone(AddTitle));
    }

    // The print dialog, from the print button of the preview's tool bar.
    std::optional<WindowInfo> OpenPrintDialog()
    {
        x.click(ToolButton(Print));
        const std::optional<WindowInfo> preview = Expect(PreviewTitle);
        if (!preview)
            return preview;
        x.click(preview->client.topRight() + PreviewPrintFromTopRight);
        return Expect(PrintTitle);
    }

    void ClosePrintDialog()
    {
        x.key(QStringLiteral("Escape"));
        ASSERT_TRUE(x.waitGone(PrintTitle));
        x.waitActive(PreviewTitle, 3000);
        x.key(QStringLiteral("alt+F4"));
        ASSERT_TRUE(ExpectGone(PreviewTitle));
    }

    QStringList Codes()
    {
        QStringList codes;
        for (const Row &r : Brokers(1))
            codes << r.value(QStringLiteral("vc_qsdm"));
        return codes;
    }

    // Lets a file model list the folder and fetch its icons and types, as it does for a
    // person who looks at the dialog.
    void LetTheDialogList()
    {
        x.settle(400, 3000);
        QThread::msleep(700);
        x.settle();
    }
};

} // namespace

TEST_F(FileDialogLocks, EveryFileDialogBesideTheDatabaseKeepsOtherProcessesWrites)
{
    // The database where the export dialog opens: the home folder (no Documents there).
    database = home + QStringLiteral("/kx.db");
    ASSERT_TRUE(StartHost());
    const QStringList files = {database, database + "-wal", database + "-shm"};
    for (const QString &f : files)
        ASSERT_TRUE(QFile::exists(f)) << f.toStdString();
    ASSERT_FALSE(LocksOn(host.pid(), database).isEmpty()) << "the host's lock on the database";
    ASSERT_FALSE(LocksOn(host.pid(), database + "-shm").isEmpty()) << "and on its index";

    const struct
    {
        const char *dialog;
        std::function<void()> openAndClose;
    } dialogs[] = {
        {"export",
         [&] {
             x.click(ToolButton(Export));
             ASSERT_TRUE(Expect(ExportTitle));
             LetTheDialogList();
             // Typing the folder shows its files in the name's completer too.
             x.key(QStringLiteral("ctrl+a"));
             x.type(home + "/k");
             LetTheDialogList();
             Shot(QStringLiteral("export-completer"));
             x.key(QStringLiteral("Escape"));
             x.key(QStringLiteral("Escape"));
             ASSERT_TRUE(ExpectGone(ExportTitle));
         }},
        {"print dialog's output-file box",
         [&] {
             const std::optional<WindowInfo> print = OpenPrintDialog();
             ASSERT_TRUE(print);
             x.key(QStringLiteral("alt+f"));
             x.key(QStringLiteral("ctrl+a"));
             x.type(home + "/k");
             LetTheDialogList();
             Shot(QStringLiteral("print-completer"));
             x.key(QStringLiteral("Escape"));
             ClosePrintDialog();
         }},
        {"print dialog's file dialog",
         [&] {
             const std::optional<WindowInfo> print = OpenPrintDialog();
             ASSERT_TRUE(print);
             ClickIn(*print, OutputFileBrowse);
             ASSERT_TRUE(Expect(PrintToFileTitle));
             LetTheDialogList();
             x.key(QStringLiteral("Escape"));
             ASSERT_TRUE(x.waitGone(PrintToFileTitle));
             x.waitActive(PrintTitle, 3000);
             ClosePrintDialog();
         }},
        {"import's file dialog",
         [&] {
             x.click(ToolButton(Import));
             const std::optional<WindowInfo> import = Expect(ImportTitle);
             ASSERT_TRUE(import);
             ClickIn(*import, ImportBrowse);
             ASSERT_TRUE(Expect(ImportFileTitle));
             LetTheDialogList();
             x.key(QStringLiteral("Escape"));
             ASSERT_TRUE(x.waitGone(ImportFileTitle));
             x.waitActive(ImportTitle, 3000);
             x.key(QStringLiteral("Escape"));
             ASSERT_TRUE(ExpectGone(ImportTitle));
         }},
    };

    // Each dialog is followed by a write of another process and one of the window: a host
    // that has lost its locks writes the second time into a log the other process deleted,
    // over pages it read before the other's commit, and its end checkpoints them.
    OpenWatch watch(files);
    QStringList outside, inside;
    const auto writeBoth = [&] {
        outside << QStringLiteral("W%1").arg(outside.size() + 1);
        AddFromOutside(outside.last());
        inside << QStringLiteral("T%1").arg(inside.size() + 901);
        AddThroughTheWindow(inside.last());
        watch.opens(); // the other process's own opens
    };
    for (const auto &d : dialogs) {
        d.openAndClose();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(watch.opens(), 0) << d.dialog << ": nothing of the host but SQLite opens "
                                    << "the database's files";
        EXPECT_FALSE(LocksOn(host.pid(), database).isEmpty())
            << d.dialog << ": the host lost its lock on the database";
        EXPECT_FALSE(LocksOn(host.pid(), database + "-shm").isEmpty())
            << d.dialog << ": the host lost its lock on the shared index";
        writeBoth();
        if (HasFatalFailure())
            return;
    }
    writeBoth();
    x.click(ToolButton(Close));
    ASSERT_TRUE(HostEndsCleanly());

    const QStringList codes = Codes();
    for (const QString &code : inside)
        EXPECT_TRUE(codes.contains(code))
            << code.toStdString()
            << " written in the window was lost: " << codes.join(' ').toStdString();
    for (const QString &code : outside)
        EXPECT_TRUE(codes.contains(code))
            << code.toStdString()
            << " written by another process was lost: " << codes.join(' ').toStdString();
}
