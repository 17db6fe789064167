/*
 * Asks the server for the account sets and offers them in a combo box, for one choice or for
 * several. ReadBookList sends the request and turns the answer into entries; Reload hands them to
 * Fill, which keeps each set's rights and tick as item data beside its name. In multi-selection
 * those ticks are the selection itself: the key, the names and the common rights are worked out
 * from them on each call, and the combo shows the names as placeholder text. A key set before the
 * first successful load waits in FWantedKey until Reload can apply it.
 */
#include "hostlib/Kxpubedit.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxxmloperate.h"
#include "runtime/data/Recordset.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>
#include <QStandardItemModel>

namespace kxlib {

// ---- Reading --------------------------------------------------------------------------------

std::optional<std::vector<TBookEntry>> ReadBookList(const QString &bookType, int entryId,
                                                    QString &error)
{
    error.clear();
    TXMLOperator params(QStringLiteral("<param/>"));
    params.SetElement(QString(), QStringLiteral("BookType"), bookType);
    params.SetElement(QString(), QStringLiteral("EntryID"), entryId);
    kxrt::Variant answer;
    const int result = BussinessMethod(QStringLiteral("SYS_BookList"), params.xml(), answer, error);
    // A negative result is a failure. The message that came with the call is kept; one is made
    // from the result number only when it is empty.
    if (result < 0) {
        if (error.isEmpty())
            error = QStringLiteral("读取账套列表失败（%1）").arg(result);
        return std::nullopt;
    }
    kxrt::RecordsetPtr rs;
    if (!XmlToRecordSet(answer.toBytes(), rs) || !rs) {
        error = QStringLiteral("账套列表的应答无法识别：%1").arg(LastXmlToRecordSetError());
        return std::nullopt;
    }
    const int id = rs->fieldIndex(u"id"), name = rs->fieldIndex(u"name"),
              kind = rs->fieldIndex(u"kind"), grant = rs->fieldIndex(u"grant");
    // Only id and name are required. An answer without kind or grant is still accepted, and those
    // members are then left untouched.
    if (id < 0 || name < 0) {
        error = QStringLiteral("账套列表的应答缺少账套编号或名称");
        return std::nullopt;
    }
    std::vector<TBookEntry> books;
    books.reserve(size_t(rs->RecordCount()));
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        TBookEntry b;
        b.id = kxrt::VarToStr(rs->value(id)).trimmed();
        b.name = kxrt::VarToStr(rs->value(name));
        if (kind >= 0)
            b.kind = kxrt::VarToStr(rs->value(kind));
        // The mask keeps just the two rights known here, so other bits in the answer never reach
        // Grant.
        if (grant >= 0)
            b.grant = rs->value(grant).toInt() & (BookGrantEdit | BookGrantDelete);
        books.push_back(std::move(b));
    }
    return books;
}

// Ids that both read as integers compare by number, so "007" and " 7" are the same set; otherwise
// the trimmed texts must match exactly, case included.
bool SameBookId(const QString &a, const QString &b)
{
    bool okA = false, okB = false;
    const qint64 na = a.trimmed().toLongLong(&okA);
    const qint64 nb = b.trimmed().toLongLong(&okB);
    if (okA && okB)
        return na == nb;
    return a.trimmed() == b.trimmed();
}

// ---- TkxComboBook ---------------------------------------------------------------------------

TkxComboBook::TkxComboBook(kxrt::TComponent *owner)
    : TkxCustomComboBox(owner)
{}

void TkxComboBook::SetEntryID(int id)
{
    if (id == FEntryID)
        return;
    // Before the first load the id is just stored, and the next read uses it; a list already
    // loaded belongs to the old id and is read again.
    FEntryID = id;
    if (FLoaded)
        Reload();
}

void TkxComboBook::SetBookType(const QString &kind)
{
    // Reads at once, even when nothing was loaded before or the kind is the same. A failure shows
    // up only in FLoadError.
    FBookType = kind;
    Reload();
}

void TkxComboBook::SetMultiSelect(bool v)
{
    if (v == FMultiSelect)
        return;
    // Must be read before FMultiSelect changes, because GetSelectedKey answers by the current
    // mode.
    const QString chosen = GetSelectedKey();
    FMultiSelect = v;
    auto *model = qobject_cast<QStandardItemModel *>(ComboWidget()->model());
    for (int i = 0; model && i < model->rowCount(); ++i) {
        QStandardItem *item = model->item(i);
        // An invalid variant takes the check state away, so that single selection shows no check
        // boxes.
        item->setData(v ? QVariant(Qt::Unchecked) : QVariant(), Qt::CheckStateRole);
    }
    SetItemIndex(-1);
    ComboWidget()->setPlaceholderText(QString());
    // Single selection can hold one set, so the first ticked one survives: "3,7" becomes "3".
    SetSelectedKey(v ? chosen : chosen.section(QLatin1Char(','), 0, 0));
}

bool TkxComboBook::Reload()
{
    QString error;
    std::optional<std::vector<TBookEntry>> books = ReadBookList(FBookType, FEntryID, error);
    if (!books) {
        // The old entries, the choice and FWantedKey stay as they were, so a later successful load
        // can still apply the wanted key.
        FLoadError = error;
        return false;
    }
    FLoadError.clear();
    Fill(*books);
    FLoaded = true;
    // A choice that Fill carried over wins over the remembered key.
    if (!FWantedKey.isEmpty() && GetSelectedKey().isEmpty())
        SetSelectedKey(FWantedKey);
    FWantedKey.clear();
    return true;
}

void TkxComboBook::Fill(const std::vector<TBookEntry> &books)
{
    // Taken before Clear, which removes the entries and their ticks.
    const QString chosen = GetSelectedKey();
    const int chosenIndex = ItemIndex();
    {
        kxrt::TStringsUpdate update(*Items());
        Items()->Clear();
        for (const TBookEntry &b : books) {
            const int i = AddEntry(b.id, b.name);
            ComboWidget()->setItemData(i, b.grant, GrantRole);
            if (FMultiSelect)
                ComboWidget()->setItemData(i, Qt::Unchecked, Qt::CheckStateRole);
        }
    }
    // The same account sets stay chosen; the change event goes out only when the choice
    // really changed (a chosen set that is no longer listed).
    if (FMultiSelect) {
        ComboWidget()->setPlaceholderText(QString());
        const QString before = chosen;
        const QStringList ids = chosen.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // A set no longer listed gives a negative index, which SetTicked ignores.
        for (const QString &id : ids)
            SetTicked(IndexOfKey(id), true);
        ShowTickedNames();
        if (GetSelectedKey() != before)
            Change();
        return;
    }
    const int index = IndexOfKey(chosen);
    SetItemIndex(index);
    // chosenIndex tells a choice that vanished from no choice at all; the latter raises no event.
    if (index < 0 && chosenIndex >= 0)
        Change();
}

int TkxComboBook::GetBookGrant(const QString &id) const
{
    const int index = IndexOfKey(id);
    return index < 0 ? 0 : ComboWidget()->itemData(index, GrantRole).toInt();
}

int TkxComboBook::Grant() const
{
    if (!FMultiSelect) {
        const int i = ItemIndex();
        return i < 0 ? 0 : ComboWidget()->itemData(i, GrantRole).toInt();
    }
    // Starts from both rights and keeps what every ticked set grants: one set with both and one
    // with edit alone give BookGrantEdit. Without a tick the start value would survive, hence
    // `any`.
    int rights = BookGrantEdit | BookGrantDelete;
    bool any = false;
    for (int i = 0; i < EntryCount(); ++i) {
        if (IsTicked(i)) {
            rights &= ComboWidget()->itemData(i, GrantRole).toInt();
            any = true;
        }
    }
    return any ? rights : 0;
}

QString TkxComboBook::GetSelectedKey() const
{
    if (!FMultiSelect)
        return TkxCustomComboBox::GetSelectedKey();
    // The ids come in list order, not in the order they were ticked.
    QStringList ids;
    for (int i = 0; i < EntryCount(); ++i)
        if (IsTicked(i))
            ids << KeyOf(i);
    return ids.join(QLatin1Char(','));
}

void TkxComboBook::SetSelectedKey(const QString &key)
{
    // Without its list the combo cannot choose yet; it remembers what it was asked.
    if (!FLoaded)
        FWantedKey = key.trimmed();
    if (!FMultiSelect) {
        TkxCustomComboBox::SetSelectedKey(key.trimmed());
        return;
    }
    const QString before = GetSelectedKey();
    const QStringList ids = key.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Replaces the whole selection: entries not named in the key lose their tick, and ids that
    // match no entry are dropped.
    for (int i = 0; i < EntryCount(); ++i) {
        bool wanted = false;
        for (const QString &id : ids)
            wanted = wanted || SameBookId(KeyOf(i), id);
        SetTicked(i, wanted);
    }
    ShowTickedNames();
    if (GetSelectedKey() != before)
        Change();
}

QString TkxComboBook::SelectedNames() const
{
    if (!FMultiSelect)
        return ItemIndex() < 0 ? QString() : Items()->Strings(ItemIndex());
    QStringList names;
    for (int i = 0; i < EntryCount(); ++i)
        if (IsTicked(i))
            names << Items()->Strings(i);
    return names.join(QLatin1Char(','));
}

bool TkxComboBook::IsTicked(int index) const
{
    // An item without a check state reads as 0, which is Qt::Unchecked.
    return index >= 0 && index < EntryCount() &&
           ComboWidget()->itemData(index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TkxComboBook::SetTicked(int index, bool ticked)
{
    // Changes the item alone; the caller refreshes the placeholder and raises Change.
    if (index >= 0 && index < EntryCount())
        ComboWidget()->setItemData(index, ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TkxComboBook::ShowTickedNames()
{
    // In multi-selection no single item is current; the combo shows the ticked names as its
    // placeholder text.
    SetItemIndex(-1);
    ComboWidget()->setPlaceholderText(SelectedNames());
}

void TkxComboBook::DropDown()
{
    EnsureLoaded();
    TkxCustomComboBox::DropDown();
}

bool TkxComboBook::ListWndProc(QEvent *e)
{
    // The base class sees the event first. Returning true ends its handling here, which is what
    // keeps the list open after a tick.
    if (TkxCustomComboBox::ListWndProc(e))
        return true;
    if (!FMultiSelect || ReadOnly())
        return false;
    // A click on an item ticks or unticks it and keeps the list open for the next one.
    if (e->type() == QEvent::MouseButtonRelease) {
        auto *m = static_cast<QMouseEvent *>(e);
        const QModelIndex at = ListWidget()->indexAt(m->position().toPoint());
        if (!at.isValid())
            return false;
        SetTicked(at.row(), !IsTicked(at.row()));
        ComboWidget()->setPlaceholderText(SelectedNames());
        Change();
        return true;
    }
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Space) {
        const QModelIndex at = ListWidget()->currentIndex();
        if (at.isValid()) {
            SetTicked(at.row(), !IsTicked(at.row()));
            ComboWidget()->setPlaceholderText(SelectedNames());
            Change();
        }
        // Space is consumed even when no item is current, so it never reaches the list's own
        // handling.
        return true;
    }
    return false;
}

void TkxComboBook::CloseUp()
{
    // Closing the list must not make the highlighted item current in multi-selection.
    if (FMultiSelect)
        ShowTickedNames();
    TkxCustomComboBox::CloseUp();
}

} // namespace kxlib
