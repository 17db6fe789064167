#include "tests/gui/GuiFixture.h"
#include <QThread>
using namespace kxgui;

static void dump(const XSession &x) {
    for (const WindowInfo &w : x.windows())
        qInfo("[%s] client %d,%d %dx%d frame %d,%d %dx%d", qPrintable(w.title), w.client.x(), w.client.y(), w.client.width(), w.client.height(), w.frame.x(), w.frame.y(), w.frame.width(), w.frame.height());
}
TEST_F(RealWindow, Probe)
{
    ASSERT_TRUE(StartHost());
    x.click(ToolButton(1));
    auto d = x.waitWindow("ETF券商信息设置－新建", 5000);
    x.settle(); Shot("add"); dump(x);
    x.key("Escape");
    x.waitGone("ETF券商信息设置－新建", 5000);
    x.click(TickBox(0)); x.click(TickBox(1)); x.settle(); Shot("ticked");
    x.click(ToolButton(3));
    QThread::msleep(1500); x.settle(); Shot("copy"); dump(x);
    x.key("Escape"); QThread::msleep(500);
    x.click(ToolButton(4));
    QThread::msleep(1000); x.settle(); Shot("delete"); dump(x);
    x.key("Escape"); QThread::msleep(500);
    x.click(ToolButton(6));
    QThread::msleep(1500); x.settle(); Shot("export"); dump(x);
    x.key("Escape"); QThread::msleep(500);
    x.click(ToolButton(8));
    EXPECT_TRUE(HostEndsCleanly());
}
