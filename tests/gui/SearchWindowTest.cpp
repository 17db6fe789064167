// The search box in the real window: a record saved while the search text would hide it is
// shown and current afterwards, the search text gone; 打印 does nothing while the search
// hides every record.

#include "tests/gui/GuiFixture.h"

using namespace kxgui;

namespace {

const QString PreviewTitle = QStringLiteral("打印预览");

// Whether anything is drawn in the rectangle (screen coordinates): a pixel that differs
// clearly from its first one, as text on a cell's or an edit's plain background does.
bool DrawnIn(const QImage &screen, const QRect &r)
{
    const QColor ground = screen.pixelColor(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                120)
                return true;
        }
    return false;
}

class SearchWindow : public RealWindow
{
protected:
    // The text of a grid row's 券商代码 cell, where its first characters stand.
    QRect CodeText(int row) const
    {
        const QPoint c = GridCell(row, 3);
        return QRect(c.x() - 56, c.y() - 5, 76, 10);
    }
    // The search box's inside, right of where a caret stands in an empty box.
    QRect SearchText() const
    {
        const QPoint c = SearchBox();
        return QRect(c.x() - 80, c.y() - 7, 160, 14);
    }
    // Whether a tool button's caption is drawn dark, as an enabled button's is; a disabled
    // one is grey.
    bool CaptionDark(ToolBarButton button) const
    {
        const QPoint c = ToolButton(button);
        const QRect r(c.x() - 15, c.y() + 9, 30, 12);
        const QImage screen = x.grab();
        int darkest = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x0 = r.left(); x0 <= r.right(); ++x0)
                darkest = std::min(darkest, qGray(screen.pixel(x0, y)));
        return darkest < 90;
    }
    void TypeSearch(const QString &text)
    {
        x.click(SearchBox());
        x.key(QStringLiteral("ctrl+a"));
        x.key(QStringLiteral("BackSpace"));
        if (!text.isEmpty())
            x.type(text);
        x.settle();
    }
};

} // namespace

TEST_F(SearchWindow, ARecordSavedOutsideTheSearchIsShownAndCurrent)
{
    ASSERT_TRUE(StartHost());
    // 101 finds 1011, 1013 and 1016 of the nine brokers of the first account set.
    TypeSearch(QStringLiteral("101"));
    Shot(QStringLiteral("searched"));
    QImage screen = x.grab();
    ASSERT_TRUE(DrawnIn(screen, CodeText(2)));
    ASSERT_FALSE(DrawnIn(screen, CodeText(3))) << "the search narrows the list to three rows";
    ASSERT_TRUE(DrawnIn(screen, SearchText()));

    x.click(ToolButton(Add));
    const std::optional<WindowInfo> dialog = Expect(AddTitle);
    ASSERT_TRUE(dialog);
    TypeIntoEditDialog(*dialog, {QStringLiteral("T901"), QStringLiteral("测试证券"),
                                 QStringLiteral("990001"), QStringLiteral("0810999")});
    ClickIn(*dialog, OkButton);
    ASSERT_TRUE(ExpectGone(AddTitle));
    bool stored = false;
    for (const Row &r : Brokers(1))
        stored = stored || r.value(QStringLiteral("vc_qsdm")) == QStringLiteral("T901");
    ASSERT_TRUE(stored);

    // Every record again, the search box empty, and the new record is the current one: 历史
    // opens on it.
    x.settle();
    Shot(QStringLiteral("saved"));
    screen = x.grab();
    EXPECT_TRUE(DrawnIn(screen, CodeText(9))) << "ten rows: the nine and the new one";
    EXPECT_FALSE(DrawnIn(screen, SearchText())) << "the search text is gone";
    x.click(ToolButton(kxgui::History));
    const QString historyTitle = QStringLiteral("ETF券商信息设置－历史（T901）");
    ASSERT_TRUE(Expect(historyTitle));
    x.key(QStringLiteral("Escape"));
    ASSERT_TRUE(ExpectGone(historyTitle));

    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}

TEST_F(SearchWindow, PrintDoesNothingWhileTheSearchHidesEveryRecord)
{
    ASSERT_TRUE(StartHost());
    TypeSearch(QStringLiteral("9999"));
    Shot(QStringLiteral("nothing-found"));
    ASSERT_FALSE(DrawnIn(x.grab(), CodeText(0)));
    ASSERT_TRUE(CaptionDark(Add));
    EXPECT_FALSE(CaptionDark(Print)) << "打印 shows itself disabled";
    x.click(ToolButton(Print));
    EXPECT_FALSE(x.waitWindow(PreviewTitle, 2000)) << "a preview of nothing";

    // The records back: the idle pass enables 打印 again, possibly after the first click.
    TypeSearch(QString());
    EXPECT_TRUE(waitUntil([this] { return CaptionDark(Print); }, 5000));
    std::optional<WindowInfo> preview;
    for (int attempt = 0; attempt < 3 && !preview; ++attempt) {
        x.click(ToolButton(Print));
        if (x.waitWindow(PreviewTitle, 4000))
            preview = Expect(PreviewTitle);
    }
    ASSERT_TRUE(preview) << "three clicks on 打印 opened no preview";
    x.key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(ExpectGone(PreviewTitle));

    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}
