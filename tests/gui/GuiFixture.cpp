/*
 * Drives the real program through its X window: clicks and keys go in, and windows, screenshots,
 * exit status and database rows come out. SetUp makes the private home and display, StartHost or
 * SignIn launches the process and stores the main window's geometry in main, and TearDown kills
 * what is left and stops the display. ToolButton, SearchBox and GridCell add layout offsets to
 * that geometry, so they are of use only after one of the two has succeeded. Brokers bypasses the
 * window and gets the rows from a second process.
 */
#include "tests/gui/GuiFixture.h"

#include "tests/support/ApplicationEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <pugixml.hpp>

#include <iterator>
#include <memory>

namespace kxgui {

namespace {

// XlsxReader runs unzip through QProcess, which wants an application object.
using CoreEnvironment = kxtest::ApplicationEnvironment<QCoreApplication>;
// Registered during static initialization, because GoogleTest wants its environments before
// RUN_ALL_TESTS starts. It also takes ownership, so nothing here deletes the object.
const auto *const environment = ::testing::AddGlobalTestEnvironment(
    new CoreEnvironment("tst_gui", CoreEnvironment::Platform::None));

QString testName()
{
    // Null outside a running test, so call this only while one runs. A parameterized test has
    // slashes in its name, as in Stores/ImportThroughTheService.AsTheClerk/sqlite, which makes
    // Shot's folder a nested one.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
           QString::fromLatin1(info->name());
}

// The window's layout, from its form definition: toolbar 58 high with buttons 43 wide, the
// filter bar 42 high, then the grid, whose title row and rows are 20 high, with the indicator
// column, 选择, 账套, 券商代码 and 券商名称 from the left.
constexpr int ToolBarHeight = 58;
constexpr int ToolButtonWidth = 43;
constexpr int FilterBarHeight = 42;
constexpr int GridTitleHeight = 20;
constexpr int GridRowHeight = 20;
constexpr int GridColumnLefts[] = {0, 12, 43, 244, 365, 666};

} // namespace

QString RealWindow::TempPattern()
{
    QString root = qEnvironmentVariable("KX_TEST_TMP");
    if (root.isEmpty())
        root = QDir::tempPath();
    // QTemporaryDir does not create missing parents, and this runs from the initializer of dir,
    // before SetUp, so the root has to be made here.
    QDir().mkpath(root);
    return QDir(root).filePath(QStringLiteral("gui-XXXXXX"));
}

void RealWindow::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + "/run");
    // A runtime directory under the XDG rules must be open to its owner alone, and Qt complains
    // about wider permissions.
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    database = dir.filePath(QStringLiteral("kx.sqlite"));
    QString error;
    ASSERT_TRUE(x.start(home, error)) << error.toStdString();
}

void RealWindow::TearDown()
{
    // Taken before the kill, since both the failure below and the check of the shared memory
    // depend on how the process ended.
    const bool wasRunning = host.running();
    if (wasRunning) {
        Shot(QStringLiteral("left-running"));
        host.kill();
    }
    EXPECT_FALSE(wasRunning) << "the test left kxhost running";
    for (const QString &block : hostBlocks) {
        // A killed host cannot remove its block: the harness does, so that nothing stays.
        EXPECT_TRUE(wasRunning || !QFile::exists(block))
            << "shared memory left behind: " << block.toStdString();
        QFile::remove(block);
    }
    EXPECT_TRUE(x.stop()) << "the X server left its lock or socket behind";
}

bool RealWindow::StartHost(const QString &user)
{
    if (!LaunchHost({QStringLiteral("--db"), database, QStringLiteral("--demo"),
                     QStringLiteral("--user"), user},
                    MainTitle))
        return false;
    main = *x.waitWindow(MainTitle, 1000);
    x.waitActive(MainTitle, 5000);
    x.settle();
    // Read while the process lives: its /proc entry goes with it, and TearDown needs the names
    // afterwards.
    hostBlocks = MappedSharedMemory();
    Shot(QStringLiteral("started"));
    return true;
}

bool RealWindow::LaunchHost(const QStringList &args, const QString &title)
{
    // Home, settings and data paths point into the test's temporary folder, so they go with it;
    // xcb makes the program open real windows on the private display.
    const QStringList env = {
        QStringLiteral("DISPLAY=") + x.display(),
        QStringLiteral("QT_QPA_PLATFORM=xcb"),
        QStringLiteral("HOME=") + home,
        QStringLiteral("XDG_RUNTIME_DIR=") + home + "/run",
        QStringLiteral("XDG_CONFIG_HOME=") + home + "/.config",
        QStringLiteral("XDG_DATA_HOME=") + home + "/.local/share",
        QStringLiteral("QT_ACCESSIBILITY=0"),
    };
    // ADD_FAILURE and a return value stand where ASSERT cannot, as fatal assertions need a
    // function returning void. Callers have to check the result.
    if (!host.start(QStringLiteral(KXHOST_PATH), args, env,
                    dir.filePath(QStringLiteral("kxhost.log")))) {
        ADD_FAILURE() << "kxhost cannot be started";
        return false;
    }
    if (!x.waitWindow(title, 20000)) {
        Shot(QStringLiteral("no-window"));
        ADD_FAILURE() << "the window " << title.toStdString() << " did not appear";
        return false;
    }
    return true;
}

bool RealWindow::SignIn(const QString &url, const QString &user, const QByteArray &password)
{
    if (!LaunchHost({QStringLiteral("--server"), url}, SignInTitle))
        return false;
    x.waitActive(SignInTitle, 5000);
    Shot(QStringLiteral("sign-in"));
    // The server is filled in from the command line; the user name has the focus.
    x.type(user);
    x.key(QStringLiteral("Tab"));
    x.type(QString::fromUtf8(password));
    x.key(QStringLiteral("Return"));
    const std::optional<WindowInfo> w = x.waitWindow(MainTitle, 20000);
    if (!w) {
        Shot(QStringLiteral("not-signed-in"));
        ADD_FAILURE() << "no main window after signing in as " << user.toStdString();
        return false;
    }
    main = *w;
    x.waitActive(MainTitle, 5000);
    return true;
}

bool RealWindow::HostEndsCleanly(int ms)
{
    // On a timeout the process is left alone; TearDown then kills it and adds a failure of its
    // own.
    if (!host.wait(ms)) {
        Shot(QStringLiteral("did-not-end"));
        ADD_FAILURE() << "kxhost is still running";
        return false;
    }
    EXPECT_EQ(host.signalNumber(), 0) << "kxhost ended by a signal";
    EXPECT_EQ(host.exitCode(), 0) << "kxhost's exit status";
    return host.signalNumber() == 0 && host.exitCode() == 0;
}

QStringList RealWindow::MappedSharedMemory() const
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(host.pid()));
    QStringList found;
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    // The match stops at white space, which drops the kernel's " (deleted)" suffix. One object can
    // be mapped in several segments, hence the duplicate check below.
    static const QRegularExpression shm(QStringLiteral("(/dev/shm/\\S+)"));
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch m = shm.match(QString::fromLocal8Bit(line));
        if (m.hasMatch() && !found.contains(m.captured(1)))
            found << m.captured(1);
    }
    return found;
}

QList<Row> RealWindow::Brokers(int fundId) const
{
    int status = -1;
    const QByteArray out = runToEnd(
        QStringLiteral(KXHOST_PATH),
        {QStringLiteral("--request"), QStringLiteral("ETFQSXXSZ_List"), QStringLiteral("--params"),
         QStringLiteral("<param FundID=\"%1\" FundName=\"x\"/>").arg(fundId),
         QStringLiteral("--db"), database, QStringLiteral("--demo")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, status);
    EXPECT_EQ(status, 0) << out.toStdString();
    QList<Row> rows;
    const qsizetype xmlStart = out.indexOf("<?xml");
    // An empty list can mean no rows as well as output without XML, so a test that needs rows
    // checks for them.
    if (xmlStart < 0)
        return rows;
    pugi::xml_document doc;
    if (!doc.load_buffer(out.constData() + xmlStart, size_t(out.size() - xmlStart)))
        return rows;
    // local-name() matches the element with or without a namespace prefix; row elements without an
    // L_ID are passed over.
    for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='row' and @L_ID]")) {
        Row row;
        for (const pugi::xml_attribute &a : n.node().attributes())
            row.insert(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
        rows << row;
    }
    return rows;
}

QPoint RealWindow::ToolButton(ToolBarButton button) const
{
    // Separators (8 pixels) after 历史, 删除, 刷新 and 打印.
    static const int separatorsBefore[] = {0, 0, 1, 1, 1, 1, 2, 3, 3, 3, 4};
    static_assert(std::size(separatorsBefore) == Close + 1);
    const int index = int(button);
    // Import has index 7 and three separators before it: 7 * 43 + 3 * 8 = 325, and half a button
    // more gives x = 346.
    const int left = index * ToolButtonWidth + separatorsBefore[index] * 8;
    return main.client.topLeft() + QPoint(left + ToolButtonWidth / 2, ToolBarHeight / 2);
}

QPoint RealWindow::SearchBox() const
{
    return main.client.topLeft() + QPoint(390, ToolBarHeight + 23);
}

QPoint RealWindow::GridCell(int row, int column) const
{
    const int left = GridColumnLefts[column];
    // The last column has no right neighbour in the table and is taken as 60 wide. Cell (0, 4)
    // lies at x = (365 + 666) / 2 = 515 and y = 58 + 42 + 20 + 10 = 130.
    const int right =
        column + 1 < int(std::size(GridColumnLefts)) ? GridColumnLefts[column + 1] : left + 60;
    return main.client.topLeft() +
           QPoint((left + right) / 2, ToolBarHeight + FilterBarHeight + GridTitleHeight +
                                          row * GridRowHeight + GridRowHeight / 2);
}

void RealWindow::Shot(const QString &step)
{
    const QString folder = QDir(QStringLiteral(KX_GUI_OUTPUT_DIR)).filePath(testName());
    // GoogleTest builds a new fixture for each test, so the counter is zero at its first
    // screenshot only.
    if (FShots == 0)
        QDir(folder).removeRecursively(); // the screenshots of an earlier run
    QDir().mkpath(folder);
    const QImage image = x.grab();
    image.save(QDir(folder).filePath(
        QStringLiteral("%1-%2.png").arg(++FShots, 2, 10, QLatin1Char('0')).arg(step)));
}

void RealWindow::ClickIn(const WindowInfo &w, QPoint offset) const
{
    x.click(w.client.topLeft() + offset);
}

void RealWindow::TypeIntoEditDialog(const WindowInfo &dialog, const QStringList &texts)
{
    ClickIn(dialog, CodeInput);
    for (const QString &text : texts) {
        x.type(text);
        x.key(QStringLiteral("Return"));
    }
    x.settle();
}

std::optional<WindowInfo> RealWindow::Expect(const QString &title, int ms)
{
    const std::optional<WindowInfo> w = x.waitWindow(title, ms);
    if (!w) {
        Shot(QStringLiteral("missing"));
        ADD_FAILURE() << "no window " << title.toStdString() << " came";
        return w;
    }
    x.waitActive(title, 3000);
    x.settle();
    Shot(title);
    return w;
}

bool RealWindow::ExpectGone(const QString &title)
{
    // The main window is waited for only once the other has gone.
    const bool gone = x.waitGone(title) && x.waitActive(MainTitle);
    if (!gone) {
        Shot(QStringLiteral("still-there"));
        ADD_FAILURE() << title.toStdString() << " did not go, or the main window did not "
                      << "get the input back";
    }
    x.settle();
    return gone;
}

} // namespace kxgui
