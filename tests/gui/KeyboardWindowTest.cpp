// The list and its dialogs worked by keyboard alone in the real program: where the focus is
// when a dialog opens, where Enter takes it, and how the keyboard leaves the grid.

#include "tests/gui/GuiFixture.h"

using namespace kxgui;

// 新建, then typing at once: the text lands in the broker code, Enter walks the inputs and
// saves nothing on its way, and the record stored is what was typed.
TEST_F(RealWindow, ANewDialogTakesTheTypingAtOnceAndEnterNeverSaves)
{
    ASSERT_TRUE(StartHost());
    x.click(ToolButton(Add));
    const std::optional<WindowInfo> dialog = Expect(AddTitle);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(x.waitActive(AddTitle));
    // No click into the dialog: the keys go wherever the dialog put the focus.
    for (const QString &text : {QStringLiteral("K777"), QStringLiteral("键盘证券"),
                                QStringLiteral("770001"), QStringLiteral("0817777")}) {
        x.type(text);
        x.key(QStringLiteral("Return"));
    }
    x.key(QStringLiteral("Return")); // from the membership type to OK: still nothing saved
    x.settle();
    Shot(QStringLiteral("typed-at-once"));
    EXPECT_TRUE(x.window(AddTitle)) << "Enter closed the dialog";
    for (const Row &r : Brokers(1))
        EXPECT_NE(r.value(QStringLiteral("vc_qsdm")), QStringLiteral("K777")) << "saved by Enter";

    x.key(QStringLiteral("space")); // OK has the focus now: a person presses it
    ASSERT_TRUE(ExpectGone(AddTitle));
    bool found = false;
    for (const Row &r : Brokers(1))
        if (r.value(QStringLiteral("vc_qsdm")) == QStringLiteral("K777")) {
            found = true;
            EXPECT_EQ(r.value(QStringLiteral("vc_qsmc")), QStringLiteral("键盘证券"));
            EXPECT_EQ(r.value(QStringLiteral("vc_xwhy")), QStringLiteral("770001"));
            EXPECT_EQ(r.value(QStringLiteral("vc_bfjzh")), QStringLiteral("0817777"));
        }
    EXPECT_TRUE(found) << "the typed broker was stored";
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}

// From the grid to the search box and back by keyboard alone: Ctrl+Tab leaves the grid, the
// search narrows the list, Tab comes back into it, Space ticks and Delete deletes the ticked
// broker after the confirmation.
TEST_F(RealWindow, CtrlTabLeavesTheGridForTheSearchBoxAndTabComesBack)
{
    ASSERT_TRUE(StartHost());
    x.click(GridCell(0, 4));
    x.key(QStringLiteral("ctrl+Tab")); // the account set
    x.key(QStringLiteral("Tab"));      // the search box
    x.type(QStringLiteral("1025"));
    x.key(QStringLiteral("Tab")); // the search field
    x.key(QStringLiteral("Tab")); // the grid again
    x.key(QStringLiteral("space"));
    x.settle();
    Shot(QStringLiteral("searched-and-ticked"));
    x.key(QStringLiteral("Delete"));
    const std::optional<WindowInfo> confirm = Expect(QStringLiteral("确认删除"));
    ASSERT_TRUE(confirm) << "the ticked broker is offered for deletion";
    x.click(confirm->client.bottomRight() + QPoint(1, 1) + QPoint(-137, -24));
    ASSERT_TRUE(ExpectGone(QStringLiteral("确认删除")));
    QStringList codes;
    for (const Row &r : Brokers(1))
        codes << r.value(QStringLiteral("vc_qsdm"));
    EXPECT_FALSE(codes.contains(QStringLiteral("1025"))) << codes.join(' ').toStdString();
    EXPECT_EQ(codes.size(), 8) << "only the one searched for and ticked went";
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}
