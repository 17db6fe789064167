/*
 * Reads and writes a drop-down combo by key, each key being stored as item data under KeyRole.
 * Lookups compare through SameKey, so overriding it changes what both IndexOfKey and
 * SetSelectedKey match.
 */
#include "hostlib/Kxcombo.h"

#include <QComboBox>

namespace kxlib {

TkxCustomComboBox::TkxCustomComboBox(kxrt::TComponent *owner)
    : kxrt::TCustomComboBox(owner)
{
    SetStyle(kxrt::csDropDownList);
}

int TkxCustomComboBox::AddEntry(const QString &key, const QString &text)
{
    const int index = Items()->Add(text);
    ComboWidget()->setItemData(index, key, KeyRole);
    return index;
}

int TkxCustomComboBox::EntryCount() const
{
    return ComboWidget()->count();
}

QString TkxCustomComboBox::KeyOf(int index) const
{
    if (index < 0 || index >= ComboWidget()->count())
        return QString();
    return ComboWidget()->itemData(index, KeyRole).toString();
}

int TkxCustomComboBox::IndexOfKey(const QString &key) const
{
    // Items without a key read as an empty one, so the loop would select the first of them.
    if (key.isEmpty())
        return -1;
    for (int i = 0, n = ComboWidget()->count(); i < n; ++i)
        if (SameKey(KeyOf(i), key))
            return i;
    return -1;
}

QString TkxCustomComboBox::GetSelectedKey() const
{
    return KeyOf(ItemIndex());
}

void TkxCustomComboBox::SetSelectedKey(const QString &key)
{
    const int index = IndexOfKey(key);
    // Both are -1 when an unknown key meets an empty selection, and no event goes out.
    if (index == ItemIndex())
        return;
    SetItemIndex(index);
    Change();
}

} // namespace kxlib
