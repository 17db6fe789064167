#include "combos/kxComboBoxValueEn.h"

#include "hostlib/Kxwinutils.h"
#include "runtime/data/Criteria.h"
#include "runtime/data/Fields.h"

#include <QAbstractItemView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

namespace kxmod {

using namespace kxrt;

namespace {

// Sets a flag for a scope and clears it on every path, as the re-entry guards want.
class TFlagScope
{
public:
    explicit TFlagScope(bool &flag)
        : FFlag(flag)
    {
        FFlag = true;
    }
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &FFlag;
};

// Keeps a flag's value for a scope and puts it back afterwards.
class TFlagSave
{
public:
    TFlagSave(bool &flag, bool value)
        : FFlag(flag)
        , FOld(flag)
    {
        FFlag = value;
    }
    ~TFlagSave() { FFlag = FOld; }
    TFlagSave(const TFlagSave &) = delete;
    TFlagSave &operator=(const TFlagSave &) = delete;

private:
    bool &FFlag;
    bool FOld;
};

QString ErrorText(const std::exception &e)
{
    if (auto *c = dynamic_cast<const ECriteriaError *>(&e))
        return c->message();
    if (auto *d = dynamic_cast<const EDatabaseError *>(&e))
        return d->message();
    if (auto *r = dynamic_cast<const ERecordsetError *>(&e))
        return r->message();
    return QString::fromUtf8(e.what());
}

// What the read-only mode drops in the edit box and the list. Tab, Enter and Esc are dialog
// keys, which the platform handles before the window procedure sees them; caret keys,
// Delete and shortcuts go on, and the read-only edit box changes nothing for them.
bool DroppedWhileReadOnly(const QKeyEvent *k)
{
    const int key = k->key();
    if (k->modifiers() & Qt::AltModifier)
        return key != Qt::Key_F4; // Alt+F4 still closes the window
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_F4:
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    const QChar ch = KeyCharOf(*k);
    return !ch.isNull() && ch != QChar(u'\x03'); // typed characters, but Ctrl+C copies
}

} // namespace

// --- TkxComboBoxValueW --------------------------------------------------------------------

TkxComboBoxValueW::TkxComboBoxValueW(TComponent *owner)
    : TCustomComboBox(owner)
    , FValues(std::make_unique<TStringList>())
{
    FValues->OnChange = [this](TStrings *) { ValuesChanged(); };
    SetDropDownCount(16);
}

TkxComboBoxValueW::~TkxComboBoxValueW()
{
    // The list goes before the combo: no change event may reach a half-destroyed control.
    FValues->OnChange = nullptr;
    // A list still open would be closed while the window goes, and the Qt combo would then
    // report the close-up to a control that is no longer there: close it while we are.
    if (DroppedDown()) {
        OnCloseUp = nullptr;
        SetDroppedDown(false);
    }
}

void TkxComboBoxValueW::SetValues(const TStrings &lines)
{
    FValues->Assign(lines);
}

bool TkxComboBoxValueW::FilterItems(const QString &)
{
    return true;
}

QString TkxComboBoxValueW::GetItemValue(int i) const
{
    if (i >= 0 && i < FValues->Count() && !FValues->Get(i).isEmpty())
        return FValues->Get(i);
    if (i >= 0 && i < Items()->Count())
        return Items()->Get(i);
    return QString();
}

QString TkxComboBoxValueW::GetValue() const
{
    int index = -1;
    if (!HasEditBox()) {
        index = ItemIndex();
    } else {
        const QString text = Text();
        if (text.isEmpty())
            return QString();
        const int current = ItemIndex();
        if (current >= 0 && Items()->Get(current) == text) {
            index = current;
        } else {
            const int n = Items()->Count();
            for (int i = 0; i < n; ++i) {
                if (Items()->Get(i).compare(text, Qt::CaseInsensitive) == 0) {
                    index = i;
                    break;
                }
            }
        }
    }
    // No fall-back on the text here: an item without a value line has the empty value.
    return index < 0 ? QString() : FValues->Get(index);
}

void TkxComboBoxValueW::SetValue(const QString &value)
{
    TFlagScope setting(FSettingValue);
    const int current = ItemIndex();
    int index = current;
    if (current < 0 || GetItemValue(current) != value) {
        index = -1;
        const int n = Items()->Count();
        for (int i = 0; i < n; ++i) {
            if (GetItemValue(i) == value) {
                index = i;
                break;
            }
        }
    }
    if (index != current) {
        SetItemIndex(index);
        OnChange(this);
    }
}

void TkxComboBoxValueW::Clear()
{
    TCustomComboBox::Clear();
    FValues->Clear();
}

void TkxComboBoxValueW::ValuesChanged()
{
    if (FUpdating)
        return;
    TFlagScope updating(FUpdating);
    // After the values changed, show the item that carries the value of the current choice.
    SetValue(GetValue());
}

void TkxComboBoxValueW::SyncSelectionToText()
{
    QLineEdit *edit = EditWidget();
    if (!edit)
        return;
    const QString text = Text();
    const int current = ItemIndex();
    if (current >= 0 && Items()->Get(current) == text)
        return; // a choice of an item, or an edit that left it as it was
    int index = -1;
    if (!text.isEmpty()) {
        const int n = Items()->Count();
        for (int i = 0; i < n; ++i) {
            if (Items()->Get(i).startsWith(text, Qt::CaseInsensitive)) {
                index = i;
                break;
            }
        }
    }
    if (index == current)
        return;
    const bool selected = edit->hasSelectedText();
    const int start = selected ? edit->selectionStart() : edit->cursorPosition();
    const int length = selected ? edit->selectionLength() : 0;
    SetItemIndex(index); // puts the item's text in the edit box: the typed text goes back
    SetText(text);
    if (selected)
        edit->setSelection(start, length);
    else
        edit->setCursorPosition(start);
}

void TkxComboBoxValueW::Change()
{
    if (FSettingValue || FUpdating)
        return;
    Guarded([this] {
        // The desktop combo keeps its list's selection with the edit text: the first item
        // that begins with the text, or none. Qt's combo keeps the old one, which would
        // make the step below act on an item the user has typed away from.
        if (!FSelectionCleared)
            SyncSelectionToText();
        TCustomComboBox::Change();
        if (const int i = ItemIndex(); i >= 0)
            SetValue(GetItemValue(i));
    });
}

void TkxComboBoxValueW::Click()
{
    if (FSettingValue)
        return;
    Guarded([this] {
        TCustomComboBox::Click();
        if (const int i = ItemIndex(); i >= 0)
            SetValue(GetItemValue(i));
    });
}

void TkxComboBoxValueW::DropDown()
{
    Guarded([this] {
        if (FSearchShown && Items()->Count() == 0) {
            // The last search found nothing: open on the unsearched list instead.
            FilterItems(QString());
            FSearchShown = false;
        }
        TCustomComboBox::DropDown();
        if (FDropDownAutoWidth) {
            int w = Width();
            const int n = Items()->Count();
            for (int i = 0; i < n; ++i)
                w = std::max(w, TextWidth(Items()->Get(i)) + 10);
            Perform(CB_SETDROPPEDWIDTH, WPARAM(w));
        }
    });
}

bool TkxComboBoxValueW::EditWndProc(QEvent *e)
{
    if (ReadOnly() && e->type() == QEvent::KeyPress)
        return DroppedWhileReadOnly(static_cast<QKeyEvent *>(e));
    return TCustomComboBox::EditWndProc(e);
}

bool TkxComboBoxValueW::ListWndProc(QEvent *e)
{
    if (ReadOnly()) {
        switch (e->type()) {
        case QEvent::KeyPress:
            return DroppedWhileReadOnly(static_cast<QKeyEvent *>(e));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton;
        default:
            break;
        }
    }
    return TCustomComboBox::ListWndProc(e);
}

void TkxComboBoxValueW::Guarded(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        kxlib::kxMsgBox(ErrorText(e), QStringLiteral("错误"), kxlib::MB_ICONERROR);
    }
}

// --- TkxComboBoxValueEn -------------------------------------------------------------------

TkxComboBoxValueEn::TkxComboBoxValueEn(TComponent *owner)
    : TkxComboBoxValueW(owner)
    , FDataSet(std::make_unique<TADODataSet>())
{
    SetText(QString());
}

TkxComboBoxValueEn::~TkxComboBoxValueEn() = default;

void TkxComboBoxValueEn::SetLocalRecordset(RecordsetPtr rs)
{
    FLocalRecordset = std::move(rs);
    if (!FConnecttDBQuery)
        FDataSet->SetRecordset(FLocalRecordset ? FLocalRecordset->Clone() : nullptr);
}

void TkxComboBoxValueEn::SetConnecttDBQuery(bool v)
{
    if (v == FConnecttDBQuery)
        return;
    FConnecttDBQuery = v;
    if (v) {
        // Query answers are chosen by their handler: a local filter must not narrow them.
        FDataSet->SetFiltered(false);
        FDataSet->SetFilter(QString());
    } else {
        FDataSet->SetRecordset(FLocalRecordset ? FLocalRecordset->Clone() : nullptr);
    }
}

bool TkxComboBoxValueEn::HasRecords() const
{
    return FDataSet->Active() && !FDataSet->IsEmpty();
}

void TkxComboBoxValueEn::ApplyQuery(const QString &text, int kind)
{
    if (FConnecttDBQuery && OnQuery)
        FDataSet->SetRecordset(OnQuery(text, kind));
}

QString TkxComboBoxValueEn::ItemText() const
{
    QString result;
    for (const QString &name : FDisplayFields) {
        const QString t = FDataSet->FieldByName(name)->AsString();
        if (result.isEmpty())
            result = t;
        else
            result += u' ' + t;
    }
    return result;
}

bool TkxComboBoxValueEn::FilterItems(const QString &text)
{
    if (!FConnecttDBQuery) {
        QString criteria;
        if (!text.isEmpty()) {
            QString quoted = text;
            quoted.replace(u'\'', QStringLiteral("''"));
            QStringList conditions;
            for (const QString &name : FDisplayFields)
                if (!name.isEmpty())
                    conditions << QStringLiteral("(%1 LIKE '%%2%')").arg(name, quoted);
            criteria = conditions.join(QStringLiteral(" OR "));
        }
        const bool wasFiltered = FDataSet->Filtered();
        FDataSet->SetFiltered(false);
        try {
            FDataSet->SetFilter(criteria);
        } catch (...) {
            // The old filter stays; so do the records it let through.
            FDataSet->SetFiltered(wasFiltered);
            throw;
        }
        FDataSet->SetFiltered(true);
    }
    LoadItems();
    return true;
}

void TkxComboBoxValueEn::LoadItems()
{
    FUpdating = true;
    Items()->BeginUpdate();
    Values()->BeginUpdate();
    auto close = [this] {
        FUpdating = false;
        Items()->EndUpdate();
        // Raises ValuesChanged once, with FUpdating cleared: the item whose text matches
        // the typed text is selected again.
        Values()->EndUpdate();
    };
    try {
        Items()->Clear();
        Values()->Clear();
        // Clearing the items keeps the typed text; only a selection left over is removed.
        if (ItemIndex() != -1)
            SetItemIndex(-1);
        if (HasRecords()) {
            FDataSet->First();
            int i = 0;
            do {
                Values()->Add(FDataSet->FieldByName(FKeyField)->AsString());
                Items()->Add(ItemText());
                ++i;
                FDataSet->Next();
            } while (!FDataSet->Eof() && i < FViewRecordCount);
        }
    } catch (...) {
        close();
        throw;
    }
    close();
}

void TkxComboBoxValueEn::SetValue(const QString &value)
{
    if (value.isEmpty() || FSettingValue)
        return;
    if (!FConnecttDBQuery && (!FLocalRecordset || !HasRecords()))
        return;
    TFlagScope updating(FUpdating);
    ApplyQuery(value, 1);
    LocateValue(value);
}

void TkxComboBoxValueEn::LocateValue(const QString &value)
{
    if (!FDataSet->Active() || !FDataSet->Locate(FKeyField, Variant(value)))
        return;
    bool listed = false;
    const int n = Values()->Count();
    for (int i = 0; i < n && !listed; ++i)
        listed = Values()->Get(i).compare(value, Qt::CaseInsensitive) == 0;
    if (!listed) {
        const QString key = FDataSet->FieldByName(FKeyField)->AsString();
        const QString text = ItemText();
        // Both lines go in before anyone re-reads the choice from them.
        TFlagSave updating(FUpdating, true);
        Values()->Insert(0, key);
        Items()->Insert(0, text);
    }
    TkxComboBoxValueW::SetValue(value);
}

void TkxComboBoxValueEn::KeyDown(Word &key, TShiftState shift)
{
    TkxComboBoxValueW::KeyDown(key, shift);
    if (key != VK_RETURN || !DroppedDown() || Items()->Count() == 0)
        return;
    const int i = ItemIndex();
    if (i < 0 || Items()->Get(i) == Text())
        return;
    Guarded([this, i] {
        SetText(Items()->Get(i));
        SetValue(Values()->Get(i));
        Change();
    });
}

void TkxComboBoxValueEn::KeyPress(QChar &key)
{
    // Never handed on: this control raises no OnKeyPress.
    if (Style() != csDropDown)
        return;
    const char16_t c = key.unicode();
    if (c == u'\b') {
        key = QChar();
        FPendingHigh = QChar();
        Guarded([this] {
            Delete();
            {
                // No item is chosen after a deletion, so the change looks up no value: the
                // search step that follows is the one query of this key.
                TFlagSave cleared(FSelectionCleared, true);
                Change();
            }
            SearchStep();
        });
        return;
    }
    if ((c >= 1 && c <= 7) || (c >= 9 && c <= 29))
        return; // copy, paste, cut, undo, Tab, Enter and Esc as the platform does them
    key = QChar();
    QString piece;
    if (QChar(c).isHighSurrogate()) {
        // The low half may come in the same key event or in the next one.
        if (FKeyText.size() >= 2 && FKeyText.at(0) == QChar(c) && FKeyText.at(1).isLowSurrogate()) {
            piece = FKeyText.left(2);
            FKeyText.clear();
        } else {
            FPendingHigh = QChar(c);
            return;
        }
    } else if (QChar(c).isLowSurrogate() && !FPendingHigh.isNull()) {
        piece = QString(FPendingHigh) + QChar(c);
    } else if (c != u'"' && c != u'\'') {
        piece = QChar(c);
    }
    FPendingHigh = QChar();
    Guarded([this, piece] {
        if (Insert(piece))
            SearchStep();
    });
}

void TkxComboBoxValueEn::Delete()
{
    QString text = Text();
    const int start = SelStart();
    const int length = SelLength();
    int caret = start;
    if (length > 0) {
        text.remove(start, length);
    } else if (!text.isEmpty() && start > 0) {
        // One whole character: both halves of a surrogate pair.
        int n = 1;
        if (start >= 2 && text.at(start - 1).isLowSurrogate() &&
            text.at(start - 2).isHighSurrogate())
            n = 2;
        text.remove(start - n, n);
        caret = start - n;
    }
    Perform(CB_SETCURSEL, WPARAM(-1));
    SetText(text);
    SetSelStart(caret); // also at 0: Qt's edit box would leave the caret at the end
}

bool TkxComboBoxValueEn::Insert(const QString &piece)
{
    const QString old = Text();
    const int start = SelStart();
    const int end = start + SelLength();
    const QString text = old.left(start) + piece + old.mid(end);
    // The edit box would cut a longer text at its end; a typed character past the limit is
    // refused instead, as an edit box refuses it.
    if (MaxLength() > 0 && text.size() > MaxLength())
        return false;
    // Setting the text from code raises no change, as on the desktop: the search step that
    // follows is the control's answer to a typed character, and Change would add a look-up
    // of the highlighted item's value, one more query per keystroke.
    SetText(text);
    SetSelStart(start + int(piece.size()));
    return true;
}

void TkxComboBoxValueEn::SearchStep()
{
    const QString text = Text();
    const int caret = SelStart();
    ApplyQuery(text, 0);
    FilterItems(text);
    {
        TFlagSave searching(FInSearch, true);
        SetDroppedDown(true);
        AdjustDropDown();
        SetDroppedDown(true);
    }
    FSearchShown = true;
    if (!text.isEmpty() && Items()->Count() > 0)
        SetItemIndex(0); // highlights the first match, and puts its text in the edit box
    SetText(text);
    // The desktop edit box leaves the caret at 0 after a new text, Qt's at the end: put it
    // back in either case.
    SetSelStart(caret);
}

void TkxComboBoxValueEn::SearchAfterEdit(bool paste)
{
    if (ReadOnly() || Style() != csDropDown)
        return;
    Guarded([this, paste] {
        const QString text = Text();
        const int start = SelStart();
        const int length = SelLength();
        // After a cut the records DataSet already holds are searched again, without a query.
        if (paste)
            ApplyQuery(text, 0);
        FilterItems(text);
        {
            TFlagSave searching(FInSearch, true);
            SetDroppedDown(true);
        }
        FSearchShown = true;
        if (!text.isEmpty() && Items()->Count() > 0)
            SetItemIndex(0);
        SetText(text);
        SetSelStart(start);
        SetSelLength(length);
    });
}

void TkxComboBoxValueEn::Paste()
{
    SearchAfterEdit(true);
}

void TkxComboBoxValueEn::Cut()
{
    SearchAfterEdit(false);
}

void TkxComboBoxValueEn::DropDown()
{
    // The search step opens the list on its own result, empty or not: the reload of an
    // empty search result is for the user opening the list.
    if (FInSearch) {
        const bool shown = FSearchShown;
        FSearchShown = false;
        TkxComboBoxValueW::DropDown();
        FSearchShown = shown;
        return;
    }
    TkxComboBoxValueW::DropDown();
}

bool TkxComboBoxValueEn::EditWndProc(QEvent *e)
{
    if (!ReadOnly() && Style() == csDropDown) {
        if (e->type() == QEvent::KeyPress) {
            // Remembered for KeyPress, which sees one character of it only.
            FKeyText = static_cast<QKeyEvent *>(e)->text();
        } else if (e->type() == QEvent::InputMethod) {
            auto *ie = static_cast<QInputMethodEvent *>(e);
            QString commit = ie->commitString();
            if (!commit.isEmpty()) {
                // A committed string goes in whole, as a lead character with its trail,
                // followed by one search; leading quotes add nothing, as typed ones do.
                while (!commit.isEmpty() && (commit.at(0) == u'"' || commit.at(0) == u'\''))
                    commit.remove(0, 1);
                FPendingHigh = QChar();
                Guarded([this, commit] {
                    if (Insert(commit))
                        SearchStep();
                });
                if (ie->preeditString().isEmpty())
                    return true;
                ie->setCommitString(QString());
                return false;
            }
        }
    }
    return TkxComboBoxValueW::EditWndProc(e);
}

} // namespace kxmod
