#pragma once

// Popup menus and menu items.
//
// A TPopupMenu keeps its own tree of TMenuItem components; the QMenu the user sees is built
// from it each time the menu pops up, after OnPopup, so that OnPopup can add, hide, check or
// retitle items first. PopupComponent is the control the menu was popped up for. An item
// bound to an action takes caption, hint, image, shortcut, enabled, visible and checked from
// it; a caption, hint, image or shortcut set on the item afterwards is its own. One item per
// level is the Default (shown bold). Find compares captions ignoring letter case and the
// hot-key marks ("&", and the "(&X)" suffix). Automatic hot keys are given to the shown
// menu only: the items' captions stay as they were set.
//
// Tests install a popup hook that receives the built QMenu instead of the blocking exec and
// returns the QAction to trigger (or null).

#include "runtime/ui/Actions.h"
#include "runtime/ui/Component.h"
#include "runtime/ui/Events.h"

#include <QHash>
#include <QPointer>
#include <QVector>

#include <functional>

class QAction;
class QMenu;

namespace kxrt {

class TBasicAction;
class TCustomAction;
class TImageList;
class TPopupMenu;

// The caption without its hot-key marks.
QString StripHotkey(const QString &caption);

class TMenuItem : public TComponentObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Default READ Default WRITE SetDefault)

public:
    explicit TMenuItem(TComponent *owner = nullptr);
    ~TMenuItem() override;

    QString Caption() const;
    void SetCaption(const QString &c);
    QString Hint() const;
    void SetHint(const QString &h);
    int ImageIndex() const;
    void SetImageIndex(int i);
    TShortCut ShortCut() const;
    void SetShortCut(TShortCut s);
    bool Enabled() const;
    void SetEnabled(bool v);
    bool Visible() const;
    void SetVisible(bool v);
    bool Checked() const;
    void SetChecked(bool v);
    bool Default() const { return FDefault; }
    // Making an item the default clears the default of its siblings.
    void SetDefault(bool v);
    bool IsLine() const { return Caption() == QLatin1String("-"); }

    TBasicAction *Action() const { return FAction; }
    void SetAction(TBasicAction *action);

    // The item tree. The item frees its sub-items when it is destroyed.
    TMenuItem *Parent() const { return FParent; }
    int Count() const { return int(FItems.size()); }
    TMenuItem *Items(int index) const;
    int IndexOf(const TMenuItem *item) const;
    int MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }
    void Add(TMenuItem *item);
    // index is clamped to 0..Count.
    void Insert(int index, TMenuItem *item);
    // Takes the item out of this level without freeing it.
    void Remove(TMenuItem *item);
    // Frees the item at index.
    void Delete(int index);
    void Clear();
    // The first direct sub-item whose caption matches (case and hot-key marks ignored).
    TMenuItem *Find(const QString &caption) const;
    TMenuItem *DefaultItem() const;
    // The first item at any depth with this shortcut (its own or its action's); null when
    // there is none.
    TMenuItem *FindShortCut(TShortCut shortCut) const;

    // OnClick, unless it is the action's own OnExecute; otherwise the action.
    virtual void Click();

    TNotifyEvent OnClick;

    TPopupMenu *GetParentMenu() const;

private:
    friend class TPopupMenu;
    TMenuItem *FParent = nullptr; // not owned
    QVector<TMenuItem *> FItems;  // owned
    QPointer<TBasicAction> FAction;
    QString FCaption;
    QString FHint;
    int FImageIndex = -1;
    TShortCut FShortCut = scNone;
    bool FEnabled = true;
    bool FVisible = true;
    bool FChecked = false;
    bool FDefault = false;
    // Properties set on the item itself while it is bound to an action.
    bool FOwnCaption = false, FOwnHint = false, FOwnImage = false, FOwnShortCut = false;
    bool FOwnEnabled = false, FOwnVisible = false, FOwnChecked = false;
    TPopupMenu *FMenu = nullptr; // set on the root item only
};

enum TMenuAutoFlag { maAutomatic, maManual, maParent };

class TPopupMenu : public TComponentObject
{
    Q_OBJECT

public:
    explicit TPopupMenu(TComponent *owner = nullptr);
    ~TPopupMenu() override;

    TMenuItem *Items() const { return FItems; }
    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *images) { FImages = images; }
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool v) { FAutoPopup = v; }
    TMenuAutoFlag AutoHotkeys() const { return FAutoHotkeys; }
    void SetAutoHotkeys(TMenuAutoFlag f) { FAutoHotkeys = f; }
    TComponent *PopupComponent() const { return ComponentOf(FPopupComponent.data()); }
    void SetPopupComponent(TComponent *c) { FPopupComponent = ObjectOf(c); }

    // Shows the menu at screen coordinates; returns after the user chose or dismissed.
    void Popup(int x, int y);
    void PopupFor(TComponent *component, QPoint globalPos);
    // A key pressed in the control that carries this menu (or in one of its children): the
    // item with that shortcut clicks when it is enabled (its action updated first). True
    // when an item ran.
    bool IsShortCut(TShortCut shortCut);
    // Builds the QMenu the user would see now (OnPopup is not run).
    QMenu *BuildMenu(QWidget *parent, QHash<QAction *, QPointer<TMenuItem>> &map) const;

    TNotifyEvent OnPopup;

    using TPopupHook = std::function<QAction *(TPopupMenu *menu, QMenu *shown)>;
    static void SetPopupHook(TPopupHook hook);

private:
    void AddItems(QMenu *menu, const TMenuItem *level,
                  QHash<QAction *, QPointer<TMenuItem>> &map) const;

    TMenuItem *FItems; // owned (a component of this menu)
    QPointer<TImageList> FImages;
    bool FAutoPopup = true;
    TMenuAutoFlag FAutoHotkeys = maAutomatic;
    QPointer<QObject> FPopupComponent;
};

} // namespace kxrt
