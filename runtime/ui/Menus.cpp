/*
 * Keeps a tree of menu items and turns it into a temporary QMenu for each showing. Popup runs
 * OnPopup, builds the QMenu level by level with a map from its actions back to the items, shows it
 * or hands it to the hook, deletes it and then clicks the chosen item. Keys take a shorter path:
 * IsShortCut searches the same tree and clicks without building a QMenu. Handlers may free items
 * or the menu itself, so both paths hold QPointers across those calls.
 */
#include "runtime/ui/Menus.h"

#include "runtime/ui/Actions.h"
#include "runtime/ui/ImgList.h"

#include <QCursor>
#include <QMenu>
#include <QSet>

namespace kxrt {

namespace {

TPopupMenu::TPopupHook &popupHook()
{
    static TPopupMenu::TPopupHook hook;
    return hook;
}

constexpr QLatin1StringView kHotkeyCandidates("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

// The hot-key character of a caption ("&F" or "(&F)"), a null QChar when there is none.
QChar HotkeyOf(const QString &caption)
{
    // The loop ends one character early, so a trailing "&" is no hot key. In "A&&B&c" the doubled
    // mark is stepped over and C is returned.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != u'&')
            continue;
        if (caption.at(i + 1) == u'&') {
            ++i;
            continue;
        }
        return caption.at(i + 1).toUpper();
    }
    return QChar();
}

// The caption with a hot key that no other item of the level uses.
QString WithHotkey(const QString &caption, QSet<QChar> &used)
{
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption.at(i).toUpper();
        if (c.unicode() < 128 && c.isLetterOrNumber() && !used.contains(c)) {
            used.insert(c);
            QString s = caption;
            s.insert(i, u'&');
            return s;
        }
    }
    // Captions without a usable Latin letter (Chinese ones) get the "(&X)" suffix.
    for (QChar c : kHotkeyCandidates) {
        if (!used.contains(c)) {
            used.insert(c);
            return caption + QStringLiteral("(&") + c + u')';
        }
    }
    // With all 36 candidates taken, the caption is shown without a hot key.
    return caption;
}

} // namespace

QString StripHotkey(const QString &caption)
{
    QString r = caption;
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (r.at(i) != u'&')
            continue;
        // The East Asian form "(&X)" goes as a whole.
        if (i > 0 && i + 2 < r.size() && r.at(i - 1) == u'(' && r.at(i + 2) == u')') {
            // In "Open(&O)" the mark is at 5, so the four characters from 4 go; i drops to 3 and
            // the loop's increment resumes at 4, just behind the cut. For a caption that starts
            // with "(&X)" i is -1 for a moment, which the signed type allows.
            r.remove(i - 1, 4);
            i -= 2;
        } else {
            r.remove(i, 1); // a doubled "&&" keeps its second "&"
        }
    }
    return r;
}

// --- TMenuItem -------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent *owner)
    : TComponentObject(owner)
{}

TMenuItem::~TMenuItem()
{
    // Sub-items go first. The parent holds raw pointers, so an item deleted directly must take
    // itself out of that list; Delete and Clear reset FParent beforehand, which skips that step.
    Clear();
    if (FParent)
        FParent->FItems.removeOne(this);
}

namespace {
TCustomAction *customAction(TBasicAction *a)
{
    return qobject_cast<TCustomAction *>(a);
}
} // namespace

QString TMenuItem::Caption() const
{
    // The action's value counts only while the action is alive, is a TCustomAction and has not
    // been overridden on this item. Otherwise the stored value is returned; the other six bound
    // properties follow the same rule.
    if (TCustomAction *a = customAction(FAction); a && !FOwnCaption)
        return a->Caption();
    return FCaption;
}

void TMenuItem::SetCaption(const QString &c)
{
    FCaption = c;
    // Only a caption set while an action is bound overrides it. One set earlier stays stored, but
    // the action's caption hides it.
    FOwnCaption = FAction != nullptr;
}

QString TMenuItem::Hint() const
{
    if (TCustomAction *a = customAction(FAction); a && !FOwnHint)
        return a->Hint();
    return FHint;
}

void TMenuItem::SetHint(const QString &h)
{
    FHint = h;
    FOwnHint = FAction != nullptr;
}

int TMenuItem::ImageIndex() const
{
    if (TCustomAction *a = customAction(FAction); a && !FOwnImage)
        return a->ImageIndex();
    return FImageIndex;
}

void TMenuItem::SetImageIndex(int i)
{
    FImageIndex = i;
    FOwnImage = FAction != nullptr;
}

TShortCut TMenuItem::ShortCut() const
{
    if (TCustomAction *a = customAction(FAction); a && !FOwnShortCut)
        return a->ShortCut();
    return FShortCut;
}

void TMenuItem::SetShortCut(TShortCut s)
{
    FShortCut = s;
    FOwnShortCut = FAction != nullptr;
}

bool TMenuItem::Enabled() const
{
    if (TCustomAction *a = customAction(FAction); a && !FOwnEnabled)
        return a->Enabled();
    return FEnabled;
}

void TMenuItem::SetEnabled(bool v)
{
    FEnabled = v;
    FOwnEnabled = FAction != nullptr;
}

bool TMenuItem::Visible() const
{
    if (TCustomAction *a = customAction(FAction); a && !FOwnVisible)
        return a->Visible();
    return FVisible;
}

void TMenuItem::SetVisible(bool v)
{
    FVisible = v;
    FOwnVisible = FAction != nullptr;
}

bool TMenuItem::Checked() const
{
    if (TCustomAction *a = customAction(FAction); a && !FOwnChecked)
        return a->Checked();
    return FChecked;
}

void TMenuItem::SetChecked(bool v)
{
    FChecked = v;
    FOwnChecked = FAction != nullptr;
}

void TMenuItem::SetDefault(bool v)
{
    // The loop clears this item's flag as well, so the new value must be assigned after it.
    if (v && FParent)
        for (TMenuItem *sibling : std::as_const(FParent->FItems))
            sibling->FDefault = false;
    FDefault = v;
}

void TMenuItem::SetAction(TBasicAction *action)
{
    FAction = action;
    // A new binding drops all overrides but keeps the stored values, which show again after
    // SetAction(nullptr).
    FOwnCaption = FOwnHint = FOwnImage = FOwnShortCut = false;
    FOwnEnabled = FOwnVisible = FOwnChecked = false;
}

TMenuItem *TMenuItem::Items(int index) const
{
    return index >= 0 && index < FItems.size() ? FItems.at(index) : nullptr;
}

int TMenuItem::IndexOf(const TMenuItem *item) const
{
    return int(FItems.indexOf(const_cast<TMenuItem *>(item)));
}

void TMenuItem::Add(TMenuItem *item)
{
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem *item)
{
    if (!item || item == this)
        return;
    // The item leaves its old level before the index is clamped, because a move within one level
    // shortens it. With A, B, C, Insert(3, A) first leaves B, C, then clamps 3 to 2 and gives B,
    // C, A.
    if (item->FParent)
        item->FParent->Remove(item);
    index = std::clamp(index, 0, Count());
    FItems.insert(index, item);
    item->FParent = this;
    // An item that was already the default takes that role over from its new siblings.
    if (item->FDefault)
        item->SetDefault(true);
}

void TMenuItem::Remove(TMenuItem *item)
{
    if (item && FItems.removeOne(item))
        item->FParent = nullptr;
}

void TMenuItem::Delete(int index)
{
    TMenuItem *item = Items(index);
    if (!item)
        return;
    Remove(item);
    delete item;
}

void TMenuItem::Clear()
{
    while (!FItems.isEmpty()) {
        TMenuItem *item = FItems.takeLast();
        item->FParent = nullptr;
        delete item;
    }
}

TMenuItem *TMenuItem::Find(const QString &caption) const
{
    const QString wanted = StripHotkey(caption);
    for (TMenuItem *item : FItems)
        if (StripHotkey(item->Caption()).compare(wanted, Qt::CaseInsensitive) == 0)
            return item;
    return nullptr;
}

TMenuItem *TMenuItem::DefaultItem() const
{
    for (TMenuItem *item : FItems)
        if (item->FDefault)
            return item;
    return nullptr;
}

TMenuItem *TMenuItem::FindShortCut(TShortCut shortCut) const
{
    if (shortCut == scNone)
        return nullptr;
    // Depth first: an item's sub-items are searched before its next sibling. Enabled and Visible
    // play no part in the match.
    for (TMenuItem *item : FItems) {
        if (item->ShortCut() == shortCut)
            return item;
        if (TMenuItem *found = item->FindShortCut(shortCut))
            return found;
    }
    return nullptr;
}

void TMenuItem::Click()
{
    if (!Enabled())
        return;
    TBasicAction *action = FAction;
    // A handler shared with the action runs through Execute, so it is not called twice; a
    // different OnClick replaces the action altogether.
    if (OnClick && !(action && OnClick == action->OnExecute)) {
        OnClick(this);
        return;
    }
    if (action)
        action->Execute();
}

TPopupMenu *TMenuItem::GetParentMenu() const
{
    const TMenuItem *root = this;
    while (root->FParent)
        root = root->FParent;
    return root->FMenu;
}

// --- TPopupMenu ------------------------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent *owner)
    : TComponentObject(owner)
    , FItems(new TMenuItem(this))
{
    FItems->FMenu = this;
}

TPopupMenu::~TPopupMenu()
{
    DestroyComponents();
}

void TPopupMenu::SetPopupHook(TPopupHook hook)
{
    popupHook() = std::move(hook);
}

void TPopupMenu::AddItems(QMenu *menu, const TMenuItem *level,
                          QHash<QAction *, QPointer<TMenuItem>> &map) const
{
    const bool autoKeys = FAutoHotkeys == maAutomatic;
    QSet<QChar> used;
    // Marks set in the captions are collected for the whole level first, hidden items included, so
    // an earlier item cannot take a later one's key: before "&Next", "New" becomes "N&ew".
    if (autoKeys)
        for (const TMenuItem *item : level->FItems)
            if (QChar k = HotkeyOf(item->Caption()); !k.isNull())
                used.insert(k);
    for (TMenuItem *item : level->FItems) {
        if (!item->Visible())
            continue;
        if (item->IsLine()) {
            menu->addSeparator();
            continue;
        }
        QString text = item->Caption();
        if (autoKeys && HotkeyOf(text).isNull())
            text = WithHotkey(text, used);
        const QIcon icon = FImages ? FImages->GetIcon(item->ImageIndex()) : QIcon();
        if (item->Count() > 0) {
            QMenu *sub = menu->addMenu(icon, text);
            sub->setEnabled(item->Enabled());
            map.insert(sub->menuAction(), item);
            AddItems(sub, item, map);
            continue;
        }
        // The shortcut is shown, not registered: the form's action lists dispatch keys.
        if (item->ShortCut() != scNone)
            text += u'\t' + ShortCutToText(item->ShortCut());
        QAction *a = menu->addAction(icon, text);
        a->setEnabled(item->Enabled());
        if (item->Checked()) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (item->Default()) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
        }
        const QString tip = item->Hint();
        // "Open|Opens a file" gives "Opens a file". Without a bar indexOf returns -1, so mid(0)
        // keeps the whole hint.
        a->setStatusTip(tip.mid(tip.indexOf(u'|') + 1));
        map.insert(a, item);
    }
}

QMenu *TPopupMenu::BuildMenu(QWidget *parent, QHash<QAction *, QPointer<TMenuItem>> &map) const
{
    // With a null parent the caller has to delete the menu, as Popup does. Entries are added to
    // the map, which is not cleared first.
    auto *menu = new QMenu(parent);
    AddItems(menu, FItems, map);
    return menu;
}

bool TPopupMenu::IsShortCut(TShortCut shortCut)
{
    QPointer<TMenuItem> item = FItems->FindShortCut(shortCut);
    if (!item)
        return false;
    // Updating the action can run a handler that disables or frees the item, so both are tested
    // again before the click.
    if (TBasicAction *a = item->Action())
        a->Update();
    if (!item || !item->Enabled())
        return false;
    item->Click();
    return true;
}

void TPopupMenu::PopupFor(TComponent *component, QPoint globalPos)
{
    SetPopupComponent(component);
    Popup(globalPos.x(), globalPos.y());
}

void TPopupMenu::Popup(int x, int y)
{
    QPointer<TPopupMenu> self(this);
    // OnPopup may free this menu; self then turns null and no member is touched any more.
    OnPopup(this);
    if (!self)
        return;
    QHash<QAction *, QPointer<TMenuItem>> map;
    QMenu *menu = BuildMenu(nullptr, map);
    QAction *chosen = nullptr;
    if (const TPopupHook &hook = popupHook())
        chosen = hook(this, menu);
    else
        chosen = menu->exec(QPoint(x, y));
    // The item runs after the menu has closed, as on the desktop; it may free the menu.
    QPointer<TMenuItem> item = chosen ? map.value(chosen) : nullptr;
    // The chosen QAction dies with the menu, so its item was looked up beforehand.
    delete menu;
    if (item)
        item->Click();
}

} // namespace kxrt
