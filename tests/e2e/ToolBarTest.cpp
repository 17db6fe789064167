// The tool bar and the list's popup menu as the user sees them, and the enabled state of the
// buttons that print or export what the list shows.
#include "tests/e2e/MainWindowFixture.h"

#include "runtime/ui/Menus.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kxrt;
using namespace e2e;

namespace {

class ToolBar : public MainWindow
{
protected:
    // The tool bar from left to right as it is laid out: captions, "|" for a separator.
    QString ShownButtons() const
    {
        QList<TToolButton *> buttons = Child<TToolBar>("ToolBar1")->findChildren<TToolButton *>();
        std::sort(buttons.begin(), buttons.end(), [](TToolButton *a, TToolButton *b) {
            return a->geometry().left() < b->geometry().left();
        });
        QStringList seen;
        for (TToolButton *b : buttons)
            if (b->isVisible())
                seen << (b->Style() == tbsSeparator ? QStringLiteral("|") : b->Caption());
        return seen.join(u' ');
    }

    // The popup menu that a right click on the grid shows, its separators as QMenu shows
    // them: one between groups, none at either end.
    QString ShownMenu()
    {
        QStringList seen;
        bool collapses = false;
        TPopupMenu::SetPopupHook([&](TPopupMenu *, QMenu *menu) -> QAction * {
            collapses = menu->separatorsCollapsible();
            for (QAction *a : menu->actions()) {
                if (!a->isVisible())
                    continue;
                if (a->isSeparator()) {
                    if (!seen.isEmpty() && seen.back() != QLatin1String("|"))
                        seen << QStringLiteral("|");
                    continue;
                }
                seen << a->text().section(u'\t', 0, 0);
            }
            return nullptr;
        });
        QWidget *vp = static_cast<QAbstractScrollArea *>(grid()->NativeWindow())->viewport();
        const QPoint at(60, 40);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &e);
        TPopupMenu::SetPopupHook(nullptr);
        EXPECT_TRUE(collapses) << "adjacent separators would both show";
        if (!seen.isEmpty() && seen.back() == QLatin1String("|"))
            seen.removeLast();
        return seen.join(u' ');
    }
};

TEST_F(ToolBar, ClosingEndsTheBarAndEachButtonStandsWithItsKind)
{
    Open();
    EXPECT_EQ(ShownButtons(),
              QStringLiteral("查看 历史 | 新建 编辑 复制 删除 | 刷新 | 导入 导出 打印 | 关闭"));
    // Beside each other, 历史 and 查看 (and 导入 and 导出) do not share a picture.
    EXPECT_NE(button("btnHistory")->ImageIndex(), button("BtnOpen")->ImageIndex());
    EXPECT_NE(button("btnImport")->ImageIndex(), button("btnExcel")->ImageIndex());
    EXPECT_NE(button("btnImport")->ImageIndex(), button("btnAdd")->ImageIndex());
    // 复制 stays the seventh item of the menu, after 删除.
    EXPECT_EQ(ShownMenu(),
              QStringLiteral("查看 | 新建 编辑 删除 复制 导入 | 历史 已删除记录 | 刷新"));
}

struct ShownCase
{
    const char *name;
    const char *search; // typed into the search box
    bool rowsShown;
};

class PrintState : public ToolBar, public ::testing::WithParamInterface<ShownCase>
{
};

// 打印 and 导出 are enabled exactly while the list shows records.
TEST_P(PrintState, PrintAndExportFollowTheRecordsShown)
{
    Open();
    Type("edtName", QString::fromUtf8(GetParam().search));
    EXPECT_EQ(!Rows().empty(), GetParam().rowsShown);
    Application->UpdateActions();
    for (const char *name : {"btnPrint", "btnExcel"})
        EXPECT_EQ(button(name)->isEnabled(), GetParam().rowsShown) << name;
    Type("edtName", QString());
    Application->UpdateActions();
    for (const char *name : {"btnPrint", "btnExcel"})
        EXPECT_TRUE(button(name)->isEnabled()) << name << " once the records show again";
}

INSTANTIATE_TEST_SUITE_P(Searches, PrintState,
                         ::testing::Values(ShownCase{"SomeShown", "101", true},
                                           ShownCase{"AllFilteredOut", "9999", false}),
                         [](const auto &tc) { return std::string(tc.param.name); });

// An account set without brokers: nothing to print. The shown set is emptied through the
// server, as another user would, and the list read again.
TEST_F(ToolBar, PrintIsOffForAnAccountSetWithoutRecords)
{
    Open();
    const std::vector<Broker> rows = Rows();
    ASSERT_FALSE(rows.empty());
    QStringList ids;
    for (const Broker &b : rows)
        ids << QStringLiteral("'%1'").arg(VarToStr(b.id));
    QByteArray answer;
    QString error;
    ASSERT_GE(server->transport()(QStringLiteral("ETFQSXXSZ_Del"),
                                  QStringLiteral("<Params id=\"%1\"/>").arg(ids.join(u',')), answer,
                                  error),
              0)
        << error.toStdString();
    ClickButton("btnRefresh");
    ASSERT_TRUE(Rows().empty());
    Application->UpdateActions();
    EXPECT_FALSE(button("btnPrint")->isEnabled());
    EXPECT_FALSE(button("btnExcel")->isEnabled());
}

} // namespace
