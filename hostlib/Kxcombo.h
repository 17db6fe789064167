#pragma once

// The host library's keyed combo: every entry carries a key (a text) besides its shown text,
// and the combo is read and written by key. An empty key means that nothing is chosen.
//
// The keys live with the items in the Qt combo's model, so that inserting or deleting items
// through Items() keeps text and key together.

#include "runtime/ui/ComboBox.h"

namespace kxlib {

class TkxCustomComboBox : public kxrt::TCustomComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString SelectedKey READ GetSelectedKey WRITE SetSelectedKey)

public:
    explicit TkxCustomComboBox(kxrt::TComponent *owner = nullptr);

    // Appends an entry; returns its index.
    int AddEntry(const QString &key, const QString &text);
    int EntryCount() const;
    // The key of entry `index`; "" out of range or for an item added without a key.
    QString KeyOf(int index) const;
    // The first entry with that key, -1 when there is none.
    int IndexOfKey(const QString &key) const;

    // The key of the selected entry, "" when nothing is chosen.
    virtual QString GetSelectedKey() const;
    // Selects the entry with that key; an empty or unknown key chooses nothing. A change of
    // the selection raises the change event, as a choice by the user does, so that whoever
    // follows the combo re-reads after a selection from code too.
    virtual void SetSelectedKey(const QString &key);

protected:
    // Whether two keys name the same entry; exact by default.
    virtual bool SameKey(const QString &a, const QString &b) const { return a == b; }
    // The model role that holds the keys.
    static constexpr int KeyRole = Qt::UserRole + 1;
};

} // namespace kxlib
