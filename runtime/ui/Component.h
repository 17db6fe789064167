#pragma once

// Components and ownership.
//
// Every component of the runtime is a QObject, and every component is also a TComponent: a
// small base that carries what the desktop runtime's components share and Qt does not, the
// Owner with its list of owned components and the Tag. Name is the QObject's objectName.
//
//  - Non-visual components (actions, action lists, menus, image lists) derive from
//    TComponentObject: QObject + TComponent, QObject parent = the owner's object.
//  - Controls derive from TControl (Control.h): QWidget + TComponent. Their QObject parent is
//    their Parent control (the display parent); the Owner is separate, as in the desktop
//    runtime: a form owns the label inside its panel.
//
// An owner frees what it owns when it is destroyed; a component that dies first (its Qt
// parent deleted it) leaves its owner's list. Class tests are dynamic_cast along the
// hierarchy (or qobject_cast for the QObject classes).

#include <QObject>
#include <QString>

#include <vector>

namespace kxrt {

class TComponent
{
public:
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;
    virtual ~TComponent();

    // The QObject this component is (every component is one).
    virtual QObject *AsObject() = 0;
    const QObject *AsObject() const { return const_cast<TComponent *>(this)->AsObject(); }

    TComponent *Owner() const { return FOwner; }
    int ComponentCount() const { return int(FComponents.size()); }
    // Null for an index out of range.
    TComponent *Components(int index) const;
    int ComponentIndex() const; // position in the owner's list, -1 without owner
    // The owned component of that name, ignoring letter case; null when there is none.
    TComponent *FindComponent(const QString &name) const;
    template <class T> T *FindComponent(const QString &name) const
    {
        return dynamic_cast<T *>(FindComponent(name));
    }

    QString Name() const;
    void SetName(const QString &name);
    qintptr Tag() const { return FTag; }
    void SetTag(qintptr tag) { FTag = tag; }

    // Moves this component to another owner (null: none). The QObject parent is left alone.
    void ChangeOwner(TComponent *newOwner);
    // Frees the owned components now, last first. A derived owner calls it at the start of
    // its destructor so that the dying components still find it whole.
    void DestroyComponents();
    bool IsDestroying() const { return FDestroying; }
    // This component or one of its owners is freeing its components: events that would
    // reach handlers of a half-destroyed owner are not raised then.
    bool Destroying() const;

protected:
    explicit TComponent(TComponent *owner);
    // Called on the owner when a component joins (inserting) or leaves its list.
    virtual void Notification(TComponent *component, bool inserting);

private:
    void InsertComponent(TComponent *c);
    void RemoveComponent(TComponent *c);

    TComponent *FOwner = nullptr;          // not owned
    std::vector<TComponent *> FComponents; // owned
    qintptr FTag = 0;
    bool FDestroying = false;
};

// Base of the non-visual components.
class TComponentObject : public QObject, public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(qintptr Tag READ Tag WRITE SetTag)

public:
    explicit TComponentObject(TComponent *owner = nullptr);
    ~TComponentObject() override;

    QObject *AsObject() override { return this; }
};

// The QObject of a component, null for null.
inline QObject *ObjectOf(TComponent *c)
{
    return c ? c->AsObject() : nullptr;
}
// The component that a QObject is, null when it is none.
inline TComponent *ComponentOf(QObject *o)
{
    return dynamic_cast<TComponent *>(o);
}

} // namespace kxrt
