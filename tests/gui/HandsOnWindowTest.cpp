// What a fund accountant trips over in a day's work with the real kxhost, checked from
// outside: the windows that come, their titles, and what the database holds afterwards.

#include "tests/gui/ImportSteps.h"

#include <QProcess>

using namespace kxgui;

namespace {

class HandsOnWindow : public ImportingWindow
{
};

} // namespace

// The user ticks one record of set 1 and imports a sheet of set 1's codes into set 2 (the
// dialog's account set changed with the arrow key). The list still shows set 1: the import
// must not tick set 1's records of the same codes, so that the next 删除 offers the one
// record the user ticked, not a batch the import chose.
TEST_F(HandsOnWindow, AnImportIntoAnotherSetLeavesTheTicksOfTheShownSet)
{
    const QList<Row> shown = Brokers(1);
    ASSERT_GE(shown.size(), 2);
    const QString sheet = dir.filePath(QStringLiteral("set1.xlsx"));
    QStringList cells;
    for (const Row &r : shown)
        cells << r.value("vc_qsdm") << r.value("vc_qsmc") + QStringLiteral("（导入）")
              << r.value("vc_xwhy");
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(['ETF券商信息设置'])
ws.append(['账套', '券商代码', '券商名称', '席位会员', '备付金账户', '券商会员类型'])
cells = sys.argv[2:]
for i in range(0, len(cells), 3):
    ws.append(['1_x', cells[i], cells[i + 1], cells[i + 2], None, None])
wb.save(sys.argv[1])
)"),
                         sheet} +
                 cells);
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0)
        << py.readAllStandardError().toStdString();

    ASSERT_TRUE(StartHost());
    x.click(TickBox(0));
    x.settle();
    Shot(QStringLiteral("one-ticked"));

    // The set after set 1 is 2.
    ASSERT_NO_FATAL_FAILURE(ImportIntoTheNextSet(sheet));

    // What the import wrote went to set 2, set 1 is as it was.
    QMap<QString, QString> names;
    for (const Row &r : Brokers(2))
        names.insert(r.value("vc_qsdm"), r.value("vc_qsmc"));
    for (const Row &r : shown)
        EXPECT_EQ(names.value(r.value("vc_qsdm")), r.value("vc_qsmc") + QStringLiteral("（导入）"))
            << r.value("vc_qsdm").toStdString();
    EXPECT_EQ(Brokers(1), shown);

    // 删除 offers the one ticked record.
    x.click(ToolButton(Delete));
    EXPECT_TRUE(Expect(QStringLiteral("确认删除")));
    EXPECT_FALSE(x.window(QStringLiteral("批量删除")));
    x.key(QStringLiteral("Escape"));
    EXPECT_TRUE(ExpectGone(QStringLiteral("确认删除")));
    EXPECT_EQ(Brokers(1), shown);

    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}
