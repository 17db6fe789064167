// The audit trail in the real window: a record's history after an edit names the change and
// who made it; a deleted record comes back from 已删除记录, and its history then shows the
// delete and the restore.

#include "tests/gui/GuiFixture.h"

#include <pugixml.hpp>

using namespace kxgui;

namespace {

const QString HistoryTitle = QStringLiteral("ETF券商信息设置－历史（1008）");
const QString DeletedTitle = QStringLiteral("ETF券商信息设置－已删除记录");
const QString RestoreConfirm = QStringLiteral("恢复ETF券商信息设置记录");

// The audit dialogs are 640 × 420: their 恢复 (the base form's OK) in the footer.
const QPoint RestoreButton(491, 399);
const QPoint ConfirmOk(-137, -24);

class AuditWindow : public RealWindow
{
protected:
    // The record's history as the window reads it, one "action user field old new" a line.
    QStringList History(const QString &id) const
    {
        int status = -1;
        const QByteArray out =
            runToEnd(QStringLiteral(KXHOST_PATH),
                     {QStringLiteral("--request"), QStringLiteral("ETFQSXXSZ_History"),
                      QStringLiteral("--params"), QStringLiteral("<Params id=\"%1\"/>").arg(id),
                      QStringLiteral("--db"), database, QStringLiteral("--demo")},
                     {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, status);
        EXPECT_EQ(status, 0) << out.toStdString();
        QStringList lines;
        const qsizetype xmlStart = out.indexOf("<?xml");
        pugi::xml_document doc;
        if (xmlStart < 0 ||
            !doc.load_buffer(out.constData() + xmlStart, size_t(out.size() - xmlStart)))
            return lines;
        for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='row' and @seq]")) {
            const pugi::xml_node r = n.node();
            lines << QString::fromUtf8(r.attribute("action").value()) + ' ' +
                         QString::fromUtf8(r.attribute("user_name").value()) + ' ' +
                         QString::fromUtf8(r.attribute("field").value()) + ' ' +
                         QString::fromUtf8(r.attribute("old_value").value()) + ' ' +
                         QString::fromUtf8(r.attribute("new_value").value());
        }
        return lines;
    }

    QString IdOf(const QString &code) const
    {
        for (const Row &r : Brokers(1))
            if (r.value(QStringLiteral("vc_qsdm")) == code)
                return r.value(QStringLiteral("L_ID"));
        return {};
    }

    // Opens 历史 for the current record and closes it again with Esc.
    void LookAtHistory(const QString &step)
    {
        x.click(ToolButton(kxgui::History));
        const std::optional<WindowInfo> history = Expect(HistoryTitle);
        ASSERT_TRUE(history);
        x.settle();
        Shot(step);
        x.key(QStringLiteral("Escape"));
        ASSERT_TRUE(ExpectGone(HistoryTitle));
    }
};

} // namespace

TEST_F(AuditWindow, HistoryShowsAnEditAndARestoredRecordKeepsItsHistory)
{
    ASSERT_TRUE(StartHost());
    const QString firstId = IdOf(QStringLiteral("1008"));
    ASSERT_FALSE(firstId.isEmpty());

    // Edit the record's name.
    x.click(TickBox(1)); // 1008
    x.click(ToolButton(Edit));
    const std::optional<WindowInfo> edit = Expect(EditTitle);
    ASSERT_TRUE(edit);
    ClickIn(*edit, NameInput);
    x.key(QStringLiteral("ctrl+a"));
    x.type(QStringLiteral("改名证券"));
    x.settle();
    x.key(QStringLiteral("Tab"));
    ClickIn(*edit, OkButton);
    ASSERT_TRUE(ExpectGone(EditTitle));

    // 历史 of the current record: the change, with the user's name.
    x.click(GridCell(1, 4));
    LookAtHistory(QStringLiteral("history-after-edit"));
    const QStringList edited = History(firstId);
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_TRUE(edited.first().startsWith(QStringLiteral("修改 系统管理员 券商名称 ")))
        << edited.join('\n').toStdString();
    EXPECT_TRUE(edited.first().endsWith(QStringLiteral(" 改名证券")))
        << edited.first().toStdString();

    // Delete it: it is still ticked.
    x.click(ToolButton(Delete));
    const std::optional<WindowInfo> confirm = Expect(QStringLiteral("确认删除"));
    ASSERT_TRUE(confirm);
    x.click(confirm->client.bottomRight() + QPoint(1, 1) + ConfirmOk);
    ASSERT_TRUE(ExpectGone(QStringLiteral("确认删除")));
    ASSERT_TRUE(IdOf(QStringLiteral("1008")).isEmpty());

    // 已删除记录 from the list's popup menu: the last item but 刷新.
    x.click(GridCell(0, 4), 3);
    x.settle();
    x.key(QStringLiteral("Up"));
    x.key(QStringLiteral("Up"));
    x.settle();
    Shot(QStringLiteral("popup"));
    x.key(QStringLiteral("Return"));
    const std::optional<WindowInfo> deleted = Expect(DeletedTitle);
    ASSERT_TRUE(deleted);
    x.settle();
    Shot(QStringLiteral("deleted-records"));
    ClickIn(*deleted, RestoreButton);
    const std::optional<WindowInfo> sure = Expect(RestoreConfirm);
    ASSERT_TRUE(sure);
    x.click(sure->client.bottomRight() + QPoint(1, 1) + ConfirmOk);
    ASSERT_TRUE(ExpectGone(DeletedTitle));

    // Back with its last values, under a new id, and its history goes on from the old one.
    const QString restoredId = IdOf(QStringLiteral("1008"));
    ASSERT_FALSE(restoredId.isEmpty());
    EXPECT_NE(restoredId, firstId);
    bool renamed = false;
    for (const Row &r : Brokers(1))
        renamed = renamed || (r.value(QStringLiteral("vc_qsdm")) == QStringLiteral("1008") &&
                              r.value(QStringLiteral("vc_qsmc")) == QStringLiteral("改名证券"));
    EXPECT_TRUE(renamed);
    const QStringList restored = History(restoredId);
    ASSERT_GE(restored.size(), 3);
    EXPECT_TRUE(restored.first().startsWith(QStringLiteral("恢复 系统管理员")))
        << restored.join('\n').toStdString();
    EXPECT_TRUE(restored.join('\n').contains(QStringLiteral("删除 系统管理员")));
    EXPECT_TRUE(restored.join('\n').contains(QStringLiteral("修改 系统管理员 券商名称")));

    // The restored record is the current one: its 历史 opens with both.
    LookAtHistory(QStringLiteral("history-after-restore"));
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}
