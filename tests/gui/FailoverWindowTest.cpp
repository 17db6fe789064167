// The window host of a department whose database fails over: kxhost signed in through
// HAProxy to two kxserver instances on a replicated PostgreSQL pair (a synchronous standby,
// a multi-host URI). The primary is stopped before a save and the standby promoted while
// the host waits: the save goes through behind one wait window, and the window works on, on
// the new primary.

#include "tests/gui/GuiFixture.h"
#include "tests/gui/ServiceSession.h"

#include "PostgresCluster.h"
#include "tests/support/HaproxyProcess.h"

#include <QElapsedTimer>
#include <QThread>

using namespace kxgui;

namespace {

const QString WaitTitle = QStringLiteral("请稍候");
const QByteArray AdminPassword = "admin-failover-1";

QString nameOf(const QList<Row> &rows, const QString &code)
{
    for (const Row &r : rows)
        if (r.value(QStringLiteral("vc_qsdm")) == code)
            return r.value(QStringLiteral("vc_qsmc"));
    return {};
}

} // namespace

TEST_F(RealWindow, TheHostThroughHaproxyWorksOnAcrossTheDatabaseFailover)
{
    kxtest::PostgresCluster primary;
    kxtest::PostgresCluster standby;
    primary.setSynchronousStandby(QStringLiteral("kx_standby"));
    QString error;
    ASSERT_TRUE(primary.start(error)) << error.toStdString();
    ASSERT_TRUE(primary.execute(QStringLiteral("CREATE DATABASE kx_window"), error))
        << error.toStdString();
    ASSERT_TRUE(standby.startStandby(primary, QStringLiteral("kx_standby"), error))
        << error.toStdString();
    // The store the services and this test's reads use: whichever server takes writes.
    database =
        kxtest::PostgresCluster::multiHostUri({&primary, &standby}, QStringLiteral("kx_window"));

    ServiceSession first(dir.filePath(QStringLiteral("service-1")));
    ServiceSession second(dir.filePath(QStringLiteral("service-2")));
    for (ServiceSession *service : {&first, &second})
        ASSERT_TRUE(service->start(
            {.store = database,
             .user = QStringLiteral("admin"),
             .password = AdminPassword,
             .serveArguments = {QStringLiteral("--failed-signin-delay"), QStringLiteral("0")}}));
    kxtest::HaproxyProcess haproxy;
    ASSERT_TRUE(haproxy.start({first.url(), second.url()}, error)) << error.toStdString();
    ASSERT_TRUE(SignIn(haproxy.url(), QStringLiteral("admin"), AdminPassword));
    x.settle();

    x.click(TickBox(1)); // 1008
    x.click(ToolButton(Edit));
    const std::optional<WindowInfo> dialog = Expect(EditTitle);
    ASSERT_TRUE(dialog);
    ClickIn(*dialog, NameInput);
    x.key(QStringLiteral("ctrl+a"));
    x.type(QStringLiteral("切换后证券"));
    x.key(QStringLiteral("Tab"));
    x.settle();

    // The primary goes; the save is sent while no server takes writes, and the standby is
    // promoted while the host waits, as a failover manager promotes it.
    primary.halt(kxtest::PostgresCluster::Shutdown::Immediate);
    ClickIn(*dialog, OkButton);
    QElapsedTimer since;
    since.start();
    int waitWindows = 0;
    bool waitShown = false;
    bool promoted = false;
    while (x.window(EditTitle) && since.elapsed() < 40000) {
        const bool shown = x.window(WaitTitle).has_value();
        if (shown && !waitShown) {
            ++waitWindows;
            Shot(QStringLiteral("waiting-for-the-primary"));
        }
        waitShown = shown;
        if (!promoted && since.elapsed() > 1500) {
            ASSERT_TRUE(standby.promote(error)) << error.toStdString();
            promoted = true;
        }
        QThread::msleep(20);
    }
    ASSERT_TRUE(promoted) << "the save ended before the promotion: it did not wait";
    ASSERT_TRUE(ExpectGone(EditTitle)) << "the save did not go through after the promotion";
    EXPECT_LE(waitWindows, 1) << "one wait for one save";
    EXPECT_EQ(nameOf(Brokers(1), QStringLiteral("1008")), QStringLiteral("切换后证券"));

    // The window works on: the record edited again, now on the new primary. The list stands
    // on the record it saved, ticked or current.
    x.click(ToolButton(Edit));
    const std::optional<WindowInfo> again = Expect(EditTitle);
    ASSERT_TRUE(again);
    ClickIn(*again, NameInput);
    x.key(QStringLiteral("ctrl+a"));
    x.type(QStringLiteral("再次修改"));
    x.key(QStringLiteral("Tab"));
    ClickIn(*again, OkButton);
    ASSERT_TRUE(ExpectGone(EditTitle));
    EXPECT_EQ(nameOf(Brokers(1), QStringLiteral("1008")), QStringLiteral("再次修改"));
    x.key(QStringLiteral("alt+F4"));
    EXPECT_TRUE(HostEndsCleanly());
}
