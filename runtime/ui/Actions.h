#pragma once

// Actions and action lists.
//
// An action carries a command's caption, hint, image, shortcut and state; controls and
// menu items bound to it follow it (they listen to Changed). Execute runs OnExecute after
// an Update and only while the action is enabled. The update pass (TApplication's idle
// pass, or UpdateActions by hand) calls OnUpdate of every visible action, so handlers can
// enable and disable their actions from the current state. A form offers key presses to its
// action lists in their order (Forms.h); the first enabled action with the key as ShortCut
// executes.

#include "runtime/ui/Component.h"
#include "runtime/ui/Events.h"
#include "runtime/ui/ImgList.h"

#include <QPointer>
#include <QVector>

namespace kxrt {

class TActionList;
class TImageList;

class TBasicAction : public TComponentObject
{
    Q_OBJECT

public:
    explicit TBasicAction(TComponent *owner = nullptr);

    // True when a handler ran.
    virtual bool Execute();
    // True when a handler ran.
    virtual bool Update();

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

signals:
    void Changed();
};

class TContainedAction : public TBasicAction
{
    Q_OBJECT

public:
    explicit TContainedAction(TComponent *owner = nullptr);
    ~TContainedAction() override;

    TActionList *ActionList() const { return FActionList; }
    void SetActionList(TActionList *list);
    int Index() const; // position in its list, -1 without one
    QString Category() const { return FCategory; }
    void SetCategory(const QString &c) { FCategory = c; }

    bool Execute() override;
    bool Update() override;

private:
    friend class TActionList;
    QPointer<TActionList> FActionList;
    QString FCategory;
};

class TCustomAction : public TContainedAction
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(int ShortCut READ ShortCut WRITE SetShortCut)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)

public:
    explicit TCustomAction(TComponent *owner = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &v);
    QString Hint() const { return FHint; }
    void SetHint(const QString &v);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut v);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool v) { FAutoCheck = v; }

    // Update first; nothing while disabled.
    bool Execute() override;

private:
    QString FCaption;
    QString FHint;
    int FImageIndex = -1;
    TShortCut FShortCut = scNone;
    bool FEnabled = true;
    bool FVisible = true;
    bool FChecked = false;
    bool FAutoCheck = false;
};

class TAction : public TCustomAction
{
    Q_OBJECT

public:
    explicit TAction(TComponent *owner = nullptr, TActionList *list = nullptr);
};

class TActionList : public TComponentObject
{
    Q_OBJECT

public:
    explicit TActionList(TComponent *owner = nullptr);
    ~TActionList() override;

    int ActionCount() const { return int(FActions.size()); }
    TContainedAction *Actions(int index) const;
    int IndexOf(const TContainedAction *action) const;
    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *images) { FImages = images; }

    // Executes the first enabled action that has this shortcut; true when one ran.
    bool IsShortCut(TShortCut shortCut);
    // The update pass over the visible actions.
    void UpdateActions();
    // The list's own hooks run before the action's handlers; Handled stops those.
    bool ExecuteAction(TBasicAction *action);
    bool UpdateAction(TBasicAction *action);

    TActionEvent OnExecute;
    TActionEvent OnUpdate;

    // Every action list alive, in order of creation (the application's idle pass).
    static QList<TActionList *> AllLists();

private:
    friend class TContainedAction;
    QVector<TContainedAction *> FActions; // not owned: the actions' owner frees them
    QPointer<TImageList> FImages;
};

} // namespace kxrt
