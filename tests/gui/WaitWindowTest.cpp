// The window host on a service that stops answering (kxserver stopped with SIGSTOP): the
// window keeps painting while the answer is waited for, a wait window offers 取消, and 取消
// gives the window back with its list as it was.

#include "tests/gui/GuiFixture.h"
#include "tests/gui/ServiceSession.h"
#include "tests/support/ProcessSignals.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <X11/Xlib.h>

#include <csignal>

using namespace kxgui;
using kxtest::signalAndWait;

namespace {

const QString WaitTitle = QStringLiteral("请稍候");
const QString ListFailureTitle = QStringLiteral("获取数据错误");
const QByteArray ClerkPassword = "clerk-wait-1";

// Asks the window manager to resize a window, as dragging its border does.
void resizeWindow(const QString &display, unsigned long window, QSize size)
{
    Display *dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return;
    XResizeWindow(dpy, window, unsigned(size.width()), unsigned(size.height()));
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// The bottom-right corner of a window's own area: whatever the window paints there (the edge
// of its grid and panels) follows the corner when the window is resized.
QImage cornerOf(const QImage &screen, const QRect &client)
{
    return screen.copy(QRect(client.bottomRight() - QPoint(23, 23), QSize(20, 20)))
        .convertToFormat(QImage::Format_RGB32);
}

double sameShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    int same = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            same += a.pixel(x, y) == b.pixel(x, y) ? 1 : 0;
    return double(same) / (a.width() * a.height());
}

int darkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

} // namespace

TEST_F(RealWindow, AStoppedServiceLeavesTheWindowPaintingAndCancelGivesItBack)
{
    // Whatever happens below, the service goes on and ends with the session.
    ServiceSession service(dir.filePath("service"));
    ASSERT_TRUE(service.start({.store = database, .password = ClerkPassword}));

    const QList<Row> before = Brokers(1);
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(SignIn(service.url(), "clerk", ClerkPassword));

    // A size from which the window will grow; its corner as the window paints it.
    resizeWindow(x.display(), main.id, QSize(760, 520));
    x.settle(300);
    std::optional<WindowInfo> w = x.window(MainTitle);
    ASSERT_TRUE(w);
    main = *w;
    const QImage painted = cornerOf(x.grab(), main.client);
    Shot("before-stop");

    ASSERT_TRUE(signalAndWait(service.pid(), SIGSTOP));
    x.click(ToolButton(Refresh));

    // Grown while the refresh waits: the new corner must show what the old one showed.
    resizeWindow(x.display(), main.id, QSize(900, 620));
    QElapsedTimer since;
    since.start();
    double share = 0;
    while (since.elapsed() < 1000) {
        w = x.window(MainTitle);
        if (w && w->client.size() != main.client.size()) {
            share = sameShare(cornerOf(x.grab(), w->client), painted);
            if (share > 0.9)
                break;
        }
        QThread::msleep(50);
    }
    Shot("resized-while-waiting");
    EXPECT_GT(share, 0.9) << "the window did not repaint within a second of its resize";

    // The wait window comes, and 取消 gives the window back with the list as it was.
    const std::optional<WindowInfo> wait = Expect(WaitTitle, 5000);
    ASSERT_TRUE(wait) << "no wait window while the service was stopped";
    x.waitActive(WaitTitle, 5000);
    ClickIn(*wait, QPoint(223 + 42, 89 + 8 + 12)); // 取消, from the form definition
    const std::optional<WindowInfo> failure = Expect(ListFailureTitle, 5000);
    ASSERT_TRUE(failure) << "the abandoned read is not reported";
    x.waitActive(ListFailureTitle, 5000);
    x.key("Return");
    EXPECT_TRUE(ExpectGone(ListFailureTitle));
    EXPECT_FALSE(x.window(WaitTitle)) << "the wait window stayed";

    // The service goes on: the list reads again without a failure, and nothing changed.
    ASSERT_TRUE(signalAndWait(service.pid(), SIGCONT));
    x.click(ToolButton(Refresh));
    EXPECT_FALSE(x.waitWindow(ListFailureTitle, 3000)) << "the refresh after SIGCONT failed";
    EXPECT_FALSE(x.window(WaitTitle));
    x.settle(300);
    Shot("after-continue");
    // The rows are on the screen again: the first row's code cell holds text, as dark pixels.
    w = x.window(MainTitle);
    ASSERT_TRUE(w);
    main = *w;
    const QImage screen = x.grab();
    const auto cell = [&](int row) {
        return screen.copy(QRect(GridCell(row, 3) - QPoint(30, 5), QSize(60, 10)))
            .convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_GT(darkPixels(cell(0)), 10) << "the list shows no rows";
    EXPECT_EQ(darkPixels(cell(15)), 0) << "the grid has no empty rows to tell them apart by";
    EXPECT_EQ(Brokers(1), before);
    x.key("alt+F4");
    EXPECT_TRUE(HostEndsCleanly());
    const QByteArray log = service.accessLog();
    EXPECT_GE(log.count("user=clerk request=ETFQSXXSZ_List status=200 result=0"), 2)
        << log.toStdString();
}
