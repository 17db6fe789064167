// The real program as a person uses it: kxhost with the module library in an X server with a
// window manager, driven from outside with the mouse and the keyboard. What is checked is
// what a person sees or what lasts: windows that come and go, the database, the files, the
// exit status.

#include "tests/export/XlsxReader.h"
#include "tests/gui/GuiFixture.h"

#include <QFile>

using namespace kxgui;

namespace {

const QString CopyTitle = QStringLiteral("ETF券商信息设置复制到账套");
const QString CopyReport = QStringLiteral("复制ETF券商信息设置记录");
const QString ExportTitle = QStringLiteral("导出到Excel文件");

// The account-set dialog: the first set other than the current one, and its buttons.
const QPoint FirstTargetSet(19, 30), SetsOkButton(231, 379), SetsCancelButton(314, 379);
// A confirmation box's 确定, left of its default 取消, from the box's bottom-right corner.
const QPoint ConfirmOk(-137, -24);

QStringList Codes(const QList<Row> &rows)
{
    QStringList codes;
    for (const Row &r : rows)
        codes << r.value(QStringLiteral("vc_qsdm"));
    return codes;
}

} // namespace

// After a dialog closes, however it is closed, the main window takes input again: the
// module's dialogs and Qt's own, one after the other in one session.
TEST_F(RealWindow, EveryDialogGivesTheInputBackToTheMainWindow)
{
    ASSERT_TRUE(StartHost());
    const QRect screen(QPoint(0, 0), x.screenSize());
    EXPECT_TRUE(screen.contains(main.frame)) << "the whole window, title bar included, is shown";

    const struct
    {
        const char *how;
        std::function<void(const WindowInfo &)> close;
    } cancels[] = {
        {"取消", [this](const WindowInfo &d) { ClickIn(d, CancelButton); }},
        {"Escape", [this](const WindowInfo &) { x.key(QStringLiteral("Escape")); }},
        {"window manager", [this](const WindowInfo &) { x.key(QStringLiteral("alt+F4")); }},
    };
    for (const auto &cancel : cancels) {
        x.click(ToolButton(Add));
        const std::optional<WindowInfo> dialog = Expect(AddTitle);
        ASSERT_TRUE(dialog) << "新建 after a dialog closed with " << cancel.how;
        const QPoint offset = dialog->frame.center() - main.frame.center();
        EXPECT_LE(offset.manhattanLength(), 30) << "the dialog centres on the main window";
        cancel.close(*dialog);
        ASSERT_TRUE(ExpectGone(AddTitle)) << cancel.how;
    }

    // Qt's own dialogs: the print preview and the file dialog of the export.
    x.click(ToolButton(Print));
    ASSERT_TRUE(Expect(QStringLiteral("打印预览")));
    x.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(ExpectGone(QStringLiteral("打印预览")));
    x.click(ToolButton(Export));
    ASSERT_TRUE(Expect(ExportTitle));
    x.key(QStringLiteral("Escape"));
    ASSERT_TRUE(ExpectGone(ExportTitle));

    // A tick reaches the list; the dialogs it enables come and go in turn.
    x.click(TickBox(0));
    // The tick enables 查看 on the window's next idle pass. On a loaded machine the click can
    // come before that pass and open nothing, so it is given again, as a person would; a click
    // that lands while the dialog is already up is refused by its modality.
    // Only a click that opened nothing is given again, and a missed one is no failure: the
    // wait is XSession's own, not Expect's, which fails the test at the first miss.
    const QString viewTitle = QStringLiteral("ETF券商信息设置－查看");
    std::optional<WindowInfo> view;
    for (int attempt = 0; attempt < 3 && !view; ++attempt) {
        x.click(ToolButton(Open));
        if (x.waitWindow(viewTitle, 4000))
            view = Expect(viewTitle);
    }
    ASSERT_TRUE(view) << "three clicks on 查看 opened no dialog";
    x.key(QStringLiteral("Escape"));
    ASSERT_TRUE(ExpectGone(QStringLiteral("ETF券商信息设置－查看")));
    x.click(ToolButton(Copy));
    const std::optional<WindowInfo> sets = Expect(CopyTitle);
    ASSERT_TRUE(sets);
    ClickIn(*sets, SetsCancelButton);
    ASSERT_TRUE(ExpectGone(CopyTitle));
    // The delete asks about exactly the ticked record; cancelled, nothing goes.
    x.click(ToolButton(Delete));
    ASSERT_TRUE(Expect(QStringLiteral("确认删除")));
    x.key(QStringLiteral("Escape"));
    ASSERT_TRUE(ExpectGone(QStringLiteral("确认删除")));
    EXPECT_EQ(Brokers(1).size(), 9);

    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}

TEST_F(RealWindow, AddBrokerTypedIntoTheDialog)
{
    ASSERT_TRUE(StartHost());
    x.click(ToolButton(Add));
    const std::optional<WindowInfo> dialog = Expect(AddTitle);
    ASSERT_TRUE(dialog);
    TypeIntoEditDialog(*dialog, {QStringLiteral("T901"), QStringLiteral("测试证券"),
                                 QStringLiteral("990001"), QStringLiteral("0810999")});
    Shot(QStringLiteral("typed"));
    ClickIn(*dialog, OkButton);
    ASSERT_TRUE(ExpectGone(AddTitle));

    const QList<Row> rows = Brokers(1);
    const auto added = std::find_if(rows.begin(), rows.end(), [](const Row &r) {
        return r.value(QStringLiteral("vc_qsdm")) == QStringLiteral("T901");
    });
    ASSERT_NE(added, rows.end()) << Codes(rows).join(' ').toStdString();
    EXPECT_EQ(added->value(QStringLiteral("vc_qsmc")), QStringLiteral("测试证券"));
    EXPECT_EQ(added->value(QStringLiteral("vc_xwhy")), QStringLiteral("990001"));
    EXPECT_EQ(added->value(QStringLiteral("vc_bfjzh")), QStringLiteral("0810999"));

    x.key(QStringLiteral("alt+F4"));
    EXPECT_TRUE(HostEndsCleanly());
}

TEST_F(RealWindow, EditTickedBroker)
{
    ASSERT_TRUE(StartHost());
    x.click(TickBox(1)); // 1008
    x.click(ToolButton(Edit));
    const std::optional<WindowInfo> dialog = Expect(EditTitle);
    ASSERT_TRUE(dialog);
    ClickIn(*dialog, NameInput);
    x.key(QStringLiteral("ctrl+a"));
    x.type(QStringLiteral("改名证券"));
    x.settle();
    Shot(QStringLiteral("typed"));
    x.key(QStringLiteral("Tab"));
    ClickIn(*dialog, OkButton);
    ASSERT_TRUE(ExpectGone(EditTitle));

    bool found = false;
    for (const Row &r : Brokers(1))
        if (r.value(QStringLiteral("vc_qsdm")) == QStringLiteral("1008")) {
            found = true;
            EXPECT_EQ(r.value(QStringLiteral("vc_qsmc")), QStringLiteral("改名证券"));
        }
    EXPECT_TRUE(found);
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}

// The search narrows the list; the ticked rows of what it shows go after the confirmation.
TEST_F(RealWindow, SearchThenDeleteTickedThroughTheConfirmation)
{
    ASSERT_TRUE(StartHost());
    x.click(SearchBox());
    x.type(QStringLiteral("102"));
    x.settle();
    Shot(QStringLiteral("searched"));
    x.click(TickBox(0));
    x.click(TickBox(1));
    x.click(ToolButton(Delete));
    const std::optional<WindowInfo> confirm = Expect(QStringLiteral("批量删除"));
    ASSERT_TRUE(confirm);
    x.click(confirm->client.bottomRight() + QPoint(1, 1) + ConfirmOk);
    ASSERT_TRUE(ExpectGone(QStringLiteral("批量删除")));

    const QStringList codes = Codes(Brokers(1));
    EXPECT_FALSE(codes.contains(QStringLiteral("1020"))) << codes.join(' ').toStdString();
    EXPECT_FALSE(codes.contains(QStringLiteral("1021"))) << codes.join(' ').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("1025"))) << "not ticked";
    EXPECT_TRUE(codes.contains(QStringLiteral("1005"))) << "searched out of view, not ticked";
    EXPECT_EQ(codes.size(), 7);
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}

// Copying the ticked records to another set, then again: the second copy is refused and
// leaves the target as it was.
TEST_F(RealWindow, CopyToAnotherAccountSetAndTheRefusedSecondCopy)
{
    ASSERT_TRUE(StartHost());
    const int before = int(Brokers(2).size());
    x.click(TickBox(0)); // 1005
    x.click(TickBox(1)); // 1008
    for (int round = 0; round < 2; ++round) {
        x.click(ToolButton(Copy));
        const std::optional<WindowInfo> sets = Expect(CopyTitle);
        ASSERT_TRUE(sets) << "round " << round;
        ClickIn(*sets, FirstTargetSet);
        x.settle();
        Shot(QStringLiteral("target-ticked"));
        ClickIn(*sets, SetsOkButton);
        // Either way the program says what happened: how many records went where, or that
        // the codes are in the target already and nothing was copied.
        ASSERT_TRUE(Expect(CopyReport)) << "round " << round;
        x.key(QStringLiteral("Return"));
        ASSERT_TRUE(x.waitGone(CopyReport));
        if (x.window(CopyTitle))
            ClickIn(*sets, SetsCancelButton); // refused: the user gives up
        ASSERT_TRUE(ExpectGone(CopyTitle)) << "round " << round;
        const QStringList codes = Codes(Brokers(2));
        EXPECT_EQ(codes.size(), before + 2) << "round " << round;
        EXPECT_TRUE(codes.contains(QStringLiteral("1005")) &&
                    codes.contains(QStringLiteral("1008")))
            << codes.join(' ').toStdString();
    }
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}

TEST_F(RealWindow, ExportWritesTheListToAnXlsxFile)
{
    ASSERT_TRUE(StartHost());
    const QString file = dir.filePath(QStringLiteral("brokers.xlsx"));
    x.click(ToolButton(Export));
    ASSERT_TRUE(Expect(ExportTitle));
    x.key(QStringLiteral("ctrl+a"));
    x.type(file);
    x.key(QStringLiteral("Return"));
    ASSERT_TRUE(x.waitGone(ExportTitle));
    ASSERT_TRUE(Expect(QStringLiteral("导出到Excel"))) << "the export reports what it wrote";
    x.key(QStringLiteral("Return"));
    ASSERT_TRUE(ExpectGone(QStringLiteral("导出到Excel")));
    ASSERT_TRUE(QFile::exists(file));
    XlsxBook book;
    ASSERT_TRUE(waitUntil([&] { return book.Open(file).isEmpty(); }, 10000));
    QStringList texts;
    for (const auto &[ref, cell] : book.cells)
        texts << cell.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("国盛泰证券有限责任公司")));
    EXPECT_TRUE(texts.contains(QStringLiteral("券商代码")));
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}

// However the user closes the window, kxhost ends with status 0 and takes everything down.
TEST_F(RealWindow, ClosingTheWindowEndsTheProgram)
{
    const struct
    {
        const char *how;
        std::function<void()> close;
    } closes[] = {
        {"关闭", [this] { x.click(ToolButton(Close)); }},
        {"Alt+F4", [this] { x.key(QStringLiteral("alt+F4")); }},
        // The close button at the right end of the window manager's title bar.
        {"title bar", [this] { x.click(main.frame.topRight() + QPoint(-10, 9)); }},
    };
    for (const auto &c : closes) {
        ASSERT_TRUE(StartHost()) << c.how;
        c.close();
        EXPECT_TRUE(HostEndsCleanly()) << c.how;
        EXPECT_TRUE(x.waitGone(MainTitle)) << c.how;
        EXPECT_FALSE(QFile::exists(database + "-wal") && QFile(database + "-wal").size() > 0)
            << c.how << ": the write-ahead log was checkpointed";
        for (const QString &block : hostBlocks)
            EXPECT_FALSE(QFile::exists(block)) << c.how << ": " << block.toStdString();
    }
}
