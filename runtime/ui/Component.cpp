#include "runtime/ui/Component.h"

#include <algorithm>

namespace kxrt {

TComponent::TComponent(TComponent *owner)
{
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::DestroyComponents()
{
    FDestroying = true;
    // Deleting one component may delete others (a panel takes its Qt children along); those
    // leave the list themselves, so always take the current last entry.
    while (!FComponents.empty()) {
        TComponent *c = FComponents.back();
        FComponents.pop_back();
        c->FOwner = nullptr;
        delete c;
    }
}

bool TComponent::Destroying() const
{
    for (const TComponent *c = this; c; c = c->FOwner)
        if (c->FDestroying)
            return true;
    return false;
}

TComponent *TComponent::Components(int index) const
{
    if (index < 0 || index >= int(FComponents.size()))
        return nullptr;
    return FComponents[size_t(index)];
}

int TComponent::ComponentIndex() const
{
    if (!FOwner)
        return -1;
    const auto &list = FOwner->FComponents;
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : int(it - list.begin());
}

TComponent *TComponent::FindComponent(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (TComponent *c : FComponents)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

QString TComponent::Name() const
{
    return AsObject()->objectName();
}

void TComponent::SetName(const QString &name)
{
    AsObject()->setObjectName(name);
}

void TComponent::ChangeOwner(TComponent *newOwner)
{
    if (newOwner == FOwner)
        return;
    if (FOwner)
        FOwner->RemoveComponent(this);
    if (newOwner)
        newOwner->InsertComponent(this);
}

void TComponent::Notification(TComponent *, bool) {}

void TComponent::InsertComponent(TComponent *c)
{
    FComponents.push_back(c);
    c->FOwner = this;
    Notification(c, true);
}

void TComponent::RemoveComponent(TComponent *c)
{
    // Components usually leave in reverse order of arrival: search from the back.
    const auto it = std::find(FComponents.rbegin(), FComponents.rend(), c);
    if (it != FComponents.rend())
        FComponents.erase(std::next(it).base());
    c->FOwner = nullptr;
    if (!FDestroying)
        Notification(c, false);
}

TComponentObject::TComponentObject(TComponent *owner)
    : QObject(owner ? owner->AsObject() : nullptr)
    , TComponent(owner)
{}

TComponentObject::~TComponentObject()
{
    // Free the owned components while this object is still a TComponentObject.
    DestroyComponents();
}

} // namespace kxrt
