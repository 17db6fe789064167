/*
 * Keeps actions and their lists linked in both directions and routes Execute and Update between
 * them. A call on an action goes first to the hook of its list and reaches the action's own
 * handler only if the hook leaves it unhandled. Custom actions add state, whose setters emit
 * Changed for the bound controls. Handlers may change or delete actions and lists, so the loops
 * that run them work on copies.
 */
#include "runtime/ui/Actions.h"

#include "runtime/ui/Forms.h"
#include "runtime/ui/ImgList.h"

namespace kxrt {

namespace {

// The list is a local static, built on first use, so an action list created during static
// initialization also finds it ready.
QList<TActionList *> &allLists()
{
    static QList<TActionList *> lists;
    return lists;
}

} // namespace

// --- TBasicAction ----------------------------------------------------------------------------

TBasicAction::TBasicAction(TComponent *owner)
    : TComponentObject(owner)
{}

bool TBasicAction::Execute()
{
    if (!OnExecute)
        return false;
    OnExecute(this);
    return true;
}

bool TBasicAction::Update()
{
    if (!OnUpdate)
        return false;
    OnUpdate(this);
    return true;
}

// --- TContainedAction ------------------------------------------------------------------------

TContainedAction::TContainedAction(TComponent *owner)
    : TBasicAction(owner)
{}

// Takes the action out of its list, which holds a plain pointer that would dangle otherwise.
TContainedAction::~TContainedAction()
{
    SetActionList(nullptr);
}

// Keeps both sides of the link in step: FActions contains an action exactly while the action's
// FActionList names that list. An action that moves goes to the end of the new list, so its Index
// can change.
void TContainedAction::SetActionList(TActionList *list)
{
    if (list == FActionList)
        return;
    if (FActionList)
        FActionList->FActions.removeOne(this);
    FActionList = list;
    if (list)
        list->FActions.append(this);
}

int TContainedAction::Index() const
{
    return FActionList ? FActionList->IndexOf(this) : -1;
}

bool TContainedAction::Execute()
{
    if (FActionList && FActionList->ExecuteAction(this))
        return true;
    return TBasicAction::Execute();
}

bool TContainedAction::Update()
{
    if (FActionList && FActionList->UpdateAction(this))
        return true;
    return TBasicAction::Update();
}

// --- TCustomAction ---------------------------------------------------------------------------

TCustomAction::TCustomAction(TComponent *owner)
    : TContainedAction(owner)
{}

// Setting the present value returns early. Changed therefore means a real change, and a listener
// that writes the same value back does not start a loop.
#define KX_ACTION_SETTER(Name, Field, Type)                                                        \
    void TCustomAction::Set##Name(Type v)                                                          \
    {                                                                                              \
        if (Field == v)                                                                            \
            return;                                                                                \
        Field = v;                                                                                 \
        emit Changed();                                                                            \
    }

KX_ACTION_SETTER(Caption, FCaption, const QString &)
KX_ACTION_SETTER(Hint, FHint, const QString &)
KX_ACTION_SETTER(ImageIndex, FImageIndex, int)
KX_ACTION_SETTER(ShortCut, FShortCut, TShortCut)
KX_ACTION_SETTER(Enabled, FEnabled, bool)
KX_ACTION_SETTER(Visible, FVisible, bool)
KX_ACTION_SETTER(Checked, FChecked, bool)

#undef KX_ACTION_SETTER

bool TCustomAction::Execute()
{
    // OnUpdate may switch the action on or off, so it has to run before FEnabled is tested.
    Update();
    if (!FEnabled)
        return false;
    // The check flips before the handlers run: an unchecked action is already checked when
    // OnExecute reads it. The flip stays even if no handler runs and the result is false.
    if (FAutoCheck)
        SetChecked(!FChecked);
    return TContainedAction::Execute();
}

TAction::TAction(TComponent *owner, TActionList *list)
    : TCustomAction(owner)
{
    SetActionList(list);
}

// --- TActionList -----------------------------------------------------------------------------

TActionList::TActionList(TComponent *owner)
    : TComponentObject(owner)
{
    allLists().append(this);
    // A list joins the form it belongs to: its owner, or the form its owning frame is on.
    if (auto *form = dynamic_cast<TCustomForm *>(owner))
        form->AddActionList(this);
    else if (auto *control = dynamic_cast<TControl *>(owner))
        if (TCustomForm *f = GetParentForm(control))
            f->AddActionList(this);
}

TActionList::~TActionList()
{
    allLists().removeOne(this);
    // Cut the back links before the components are destroyed. An action destroyed after this finds
    // a null FActionList, and its destructor no longer touches this list.
    for (TContainedAction *a : std::as_const(FActions))
        a->FActionList = nullptr;
    FActions.clear();
    DestroyComponents();
}

QList<TActionList *> TActionList::AllLists()
{
    return allLists();
}

TContainedAction *TActionList::Actions(int index) const
{
    return index >= 0 && index < FActions.size() ? FActions.at(index) : nullptr;
}

int TActionList::IndexOf(const TContainedAction *action) const
{
    return int(FActions.indexOf(const_cast<TContainedAction *>(action)));
}

bool TActionList::IsShortCut(TShortCut shortCut)
{
    // scNone is the default ShortCut, so without this test it would match the first action that
    // has no key.
    if (shortCut == scNone)
        return false;
    const QVector<TContainedAction *> actions = FActions;
    for (TContainedAction *a : actions) {
        auto *ca = qobject_cast<TCustomAction *>(a);
        if (!ca || ca->ShortCut() != shortCut)
            continue;
        // Update runs handlers that may delete the action. The guard is then null, and the search
        // goes on with the next one.
        QPointer<TCustomAction> guard(ca);
        ca->Update();
        if (guard && ca->Enabled()) {
            // Execute runs its own Update again. Its result is not used: finding an enabled action
            // is enough for the key to count as taken.
            ca->Execute();
            return true;
        }
    }
    return false;
}

void TActionList::UpdateActions()
{
    const QVector<TContainedAction *> actions = FActions;
    // An OnUpdate handler may delete actions further down the list. Their guarded pointers turn
    // null and are skipped.
    QList<QPointer<TContainedAction>> guarded(actions.begin(), actions.end());
    for (const QPointer<TContainedAction> &a : guarded) {
        if (!a)
            continue;
        auto *ca = qobject_cast<TCustomAction *>(a.data());
        // A hidden action gets no OnUpdate from this pass, so its handler cannot make it visible
        // again here. Actions that are not a TCustomAction have no Visible and are updated in any
        // case.
        if (ca && !ca->Visible())
            continue;
        a->Update();
    }
}

bool TActionList::ExecuteAction(TBasicAction *action)
{
    // Starts as false, so the action goes on to its own handler unless the hook sets it.
    bool handled = false;
    OnExecute(action, handled);
    return handled;
}

bool TActionList::UpdateAction(TBasicAction *action)
{
    bool handled = false;
    OnUpdate(action, handled);
    return handled;
}

} // namespace kxrt
