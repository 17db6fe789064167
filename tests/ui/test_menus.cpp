// Popup menus: default items, search by caption, the item tree, action binding, popping up.

#include "runtime/ui/Actions.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/Menus.h"
#include "runtime/ui/StdCtrls.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

// Builds popup menus as trees of items and checks how the items are searched, changed, bound to
// actions and clicked. The helper creates an item owned by the given component and appends it
// under the given parent, which may be the menu's root, Items(), or another item. Most tests work
// on the tree alone. The last two open a menu through PopupFor, with a hook choosing the entry,
// and press a shortcut key in a focused edit. The hook is static, so the test that sets it also
// clears it.
TMenuItem *item(TComponent *owner, TMenuItem *parent, const QString &caption)
{
    auto *i = new TMenuItem(owner);
    i->SetCaption(caption);
    parent->Add(i);
    return i;
}

} // namespace

TEST(MenuItems, OneDefaultPerLevel)
{
    TPopupMenu menu;
    TMenuItem *a = item(&menu, menu.Items(), "A");
    TMenuItem *b = item(&menu, menu.Items(), "B");
    TMenuItem *sub1 = item(&menu, b, "B1");
    TMenuItem *sub2 = item(&menu, b, "B2");
    a->SetDefault(true);
    sub1->SetDefault(true);
    // Set after its own child on purpose: making B the default clears A beside it but must leave
    // B1 below it alone.
    b->SetDefault(true);
    EXPECT_FALSE(a->Default());
    EXPECT_TRUE(b->Default());
    EXPECT_TRUE(sub1->Default()) << "another level keeps its own default";
    sub2->SetDefault(true);
    EXPECT_FALSE(sub1->Default());
    // DefaultItem looks at direct children only, so the root answers B and not B2.
    EXPECT_EQ(menu.Items()->DefaultItem(), b);
    EXPECT_EQ(b->DefaultItem(), sub2);
}

TEST(MenuItems, FindIgnoresCaseAndHotkeyMarks)
{
    TPopupMenu menu;
    item(&menu, menu.Items(), "-");
    TMenuItem *show = item(&menu, menu.Items(), "显示(&S)");
    TMenuItem *file = item(&menu, menu.Items(), "&File");
    TMenuItem *amp = item(&menu, menu.Items(), "R&&D");
    // A single ampersand is a hot key mark and is ignored on both sides, as is a trailing "(&S)".
    // A doubled one stands for a literal ampersand, so "r&&d" finds the item while "R&D" reads as
    // RD and finds nothing. Part of a caption is no match, nor is an empty query.
    const struct
    {
        const char *query;
        TMenuItem *found;
    } cases[] = {
        {"显示", show}, {"显示(&S)", show}, {"file", file}, {"FI&LE", file},
        {"r&&d", amp},  {"R&D", nullptr},   {"", nullptr},  {"Fil", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(menu.Items()->Find(QString::fromUtf8(c.query)), c.found) << c.query;
    EXPECT_EQ(StripHotkey("R&&D"), "R&D");
}

TEST(MenuItems, InsertIndexOfRemoveAndFree)
{
    TPopupMenu menu;
    TMenuItem *a = item(&menu, menu.Items(), "A");
    TMenuItem *c = item(&menu, menu.Items(), "C");
    // Made without the helper, which can only append; this item has to go between A and C.
    auto *b = new TMenuItem(&menu);
    b->SetCaption("B");
    menu.Items()->Insert(1, b);
    EXPECT_EQ(menu.Items()->IndexOf(b), 1);
    EXPECT_EQ(c->MenuIndex(), 2);
    menu.Items()->Insert(99, new TMenuItem(&menu)); // clamped to the end
    EXPECT_EQ(menu.Items()->Count(), 4);
    item(&menu, c, "C1");
    // Taken after C1 was added. The sub-item belongs to the menu too, so deleting C lowers the
    // count by two.
    const int before = menu.ComponentCount();
    menu.Items()->Delete(2); // frees C and its sub-item
    EXPECT_EQ(menu.ComponentCount(), before - 2);
    EXPECT_EQ(menu.Items()->Items(0), a);
    // C has been freed; its old pointer serves only as a value that must no longer be found.
    EXPECT_EQ(menu.Items()->IndexOf(c), -1);
}

TEST(MenuItems, ActionBindingWithOwnCaptionAndClick)
{
    TForm form;
    auto *list = new TActionList(&form);
    auto *undo = new TAction(&form, list);
    undo->SetCaption("撤销");
    undo->SetShortCut(VK_F2);
    int executed = 0, clicked = 0;
    undo->OnExecute = TNotifyEvent(&form, [&](QObject *) { ++executed; });
    TPopupMenu menu(&form);
    // The caption is left empty so that the item takes over the action's.
    TMenuItem *i = item(&menu, menu.Items(), "");
    i->SetAction(undo);
    EXPECT_EQ(i->Caption(), "撤销");
    i->SetCaption("撤回");
    // Only the caption is cut loose by setting it on the item; the shortcut and the visibility
    // still come from the action.
    undo->SetCaption("撤销2");
    EXPECT_EQ(i->Caption(), "撤回") << "an own caption stays";
    EXPECT_EQ(i->ShortCut(), VK_F2);
    undo->SetVisible(false);
    EXPECT_FALSE(i->Visible()) << "visibility follows the action";
    // The item is invisible at this point and still executes: a click from code is stopped by
    // Enabled, not by Visible.
    i->Click();
    EXPECT_EQ(executed, 1);
    i->OnClick = TNotifyEvent(&form, [&](QObject *) { ++clicked; });
    i->Click();
    EXPECT_EQ(clicked, 1) << "a click handler of its own runs instead of the action";
    // Disabling the action also stops the item's own handler.
    undo->SetEnabled(false);
    i->Click();
    EXPECT_EQ(clicked, 1) << "disabled: nothing";
}

TEST(PopupMenu, OnPopupRunsFirstAndTheChosenItemClicksAfterwards)
{
    TForm form;
    TEdit edit(&form);
    TPopupMenu menu(&form);
    TMenuItem *open = item(&menu, menu.Items(), "查看");
    TMenuItem *extra = nullptr;
    TComponent *seenComponent = nullptr;
    QStringList shown;
    int clicks = 0;
    open->SetDefault(true);
    open->OnClick = TNotifyEvent(&form, [&](QObject *) { ++clicks; });
    // PopupComponent is already set when this runs. The check on extra keeps a repeated popup from
    // adding the item again.
    menu.OnPopup = TNotifyEvent(&form, [&](QObject *) {
        seenComponent = menu.PopupComponent();
        if (!extra)
            extra = item(&menu, menu.Items(), "显示");
    });
    // The hook receives the finished QMenu and returns the entry that counts as chosen. Bold
    // entries are logged with a star, and value(0) gives null on an empty menu instead of reading
    // out of range.
    TPopupMenu::SetPopupHook([&](TPopupMenu *, QMenu *m) -> QAction * {
        for (QAction *a : m->actions())
            shown << a->text() + (a->font().bold() ? "*" : "");
        return m->actions().value(0);
    });
    edit.SetPopupMenu(&menu);
    menu.PopupFor(&edit, QPoint(10, 10));
    // Cleared at once, because the lambda refers to the local list.
    TPopupMenu::SetPopupHook(nullptr);
    EXPECT_EQ(seenComponent, &edit);
    ASSERT_EQ(shown.size(), 2) << "the item added by OnPopup is shown";
    EXPECT_TRUE(shown[0].endsWith("*")) << "the default item is bold";
    EXPECT_TRUE(shown[0].contains("(&A)")) << "automatic hot key: " << shown[0].toStdString();
    EXPECT_EQ(open->Caption(), "查看") << "the item's own caption is left alone";
    // The chosen item has been clicked by now without the event loop being run here.
    EXPECT_EQ(clicks, 1);
}

TEST(PopupMenu, ItemShortcutsWorkInTheControlThatCarriesTheMenu)
{
    TForm form;
    auto *panel = new TPanel(&form);
    panel->SetParent(&form);
    auto *edit = new TEdit(&form);
    edit->SetParent(panel);
    auto *list = new TActionList(&form);
    auto *editAction = new TAction(&form, list);
    int edits = 0;
    editAction->OnExecute = TNotifyEvent(&form, [&](QObject *) { ++edits; });
    TPopupMenu menu(&form);
    TMenuItem *nacEdit = item(&menu, menu.Items(), "");
    nacEdit->SetAction(editAction);
    nacEdit->SetShortCut(VK_F2); // a shortcut of the item's own
    panel->SetPopupMenu(&menu);  // on a parent of the focused control
    form.show();
    edit->SetFocus();
    // The key goes to the edit, which has no menu; the shortcut is found by going up to the panel.
    QTest::keyClick(edit->LineEdit(), Qt::Key_F2);
    EXPECT_EQ(edits, 1);
    editAction->OnUpdate = TNotifyEvent(&form, [&](QObject *) { editAction->SetEnabled(false); });
    QTest::keyClick(edit->LineEdit(), Qt::Key_F2);
    EXPECT_EQ(edits, 1) << "the action is updated first; disabled, nothing runs";
    // The lookup goes by key alone and still returns the item although its action is now disabled.
    EXPECT_EQ(menu.Items()->FindShortCut(VK_F2), nacEdit);
    EXPECT_EQ(menu.Items()->FindShortCut(VK_F5), nullptr);
}
