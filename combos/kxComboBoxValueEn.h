#pragma once

// Value combo boxes.
//
// TkxComboBoxValueW pairs every shown text (Items) with a stored code (Values, same position)
// and is read and set by code. It adds a read-only mode that keeps the normal look but
// neither opens the list nor takes typing, and can widen its list to the widest item.
//
// TkxComboBoxValueEn loads its items from the records of a data set and searches as the user
// types: each keystroke, paste or cut narrows the records to the typed text, reloads the
// items, drops the list down and highlights the first match; Enter on the open list takes
// the highlighted record. The records come either from an OnQuery handler (a fresh answer
// per typed text and per looked-up value) or from a local recordset that the control
// filters itself (ConnecttDBQuery false). An item's value is the record's key field, its
// text the display fields joined by blanks; at most ViewRecordCount records are listed.
//
// Typing in the searching combo is done by the control itself, one whole character at a
// time: a surrogate pair is inserted and removed as one character, a committed input-method
// string is inserted whole and searched once, and a character past MaxLength is refused.
// After the user edits the text, the list's selection follows it to the first item that
// begins with it (or to none), as the desktop combo keeps it; Qt's combo would keep the old
// one.
//
// Errors of the data layer (an unknown field name, a pattern the filter refuses) raised
// while the control handles input are shown in a message box; called directly, the
// operations let them reach the caller.

#include "runtime/data/ADODataSet.h"
#include "runtime/rtl/Strings.h"
#include "runtime/ui/ComboBox.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kxmod {

class TkxComboBoxValueW : public kxrt::TCustomComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString Value READ GetValue WRITE SetValue)
    Q_PROPERTY(bool DropDownAutoWidth READ DropDownAutoWidth WRITE SetDropDownAutoWidth)

public:
    explicit TkxComboBoxValueW(kxrt::TComponent *owner = nullptr);
    ~TkxComboBoxValueW() override;

    // The stored codes: line i is the value of item i, matched by position only (also when
    // Sorted reorders the items). SetValues copies the lines.
    kxrt::TStrings *Values() const { return FValues.get(); }
    void SetValues(const kxrt::TStrings &lines);

    bool DropDownAutoWidth() const { return FDropDownAutoWidth; }
    void SetDropDownAutoWidth(bool v) { FDropDownAutoWidth = v; }

    // Restricts the list to a text; here it does nothing and returns true.
    virtual bool FilterItems(const QString &text);
    // The value line of item i, or the item's text when that line is empty or missing.
    virtual QString GetItemValue(int i) const;
    // The value of the current choice, "" when there is none. The edit styles find the
    // choice by the text: the selected item when its text is the text exactly, else the
    // first item with the text in any letter case. Throws EStringListError when Values has
    // no line for that item.
    virtual QString GetValue() const;
    // Selects the first item whose GetItemValue is the value (keeping the current item when
    // it carries it), or none; raises OnChange when the choice changed.
    virtual void SetValue(const QString &value);
    // Empties the items, the text and Values.
    void Clear() override;

protected:
    void Change() override;
    void Click() override;
    void DropDown() override;
    // The read-only filters of the edit box and of the open list.
    bool EditWndProc(QEvent *e) override;
    bool ListWndProc(QEvent *e) override;

    // Runs f, showing a data-layer error in a message box instead of letting it leave an
    // event handler of the toolkit.
    void Guarded(const std::function<void()> &f);

    bool FSettingValue = false; // SetValue is running: Change and Click do nothing
    bool FSearchShown = false;  // the list shows a search result
    bool FUpdating = false;     // the lists are being rebuilt: Change, ValuesChanged idle
    // The control itself has set the text and cleared the list's selection (a deletion):
    // Change keeps the selection cleared instead of following the text to an item.
    bool FSelectionCleared = false;

private:
    void ValuesChanged();
    void SyncSelectionToText();

    std::unique_ptr<kxrt::TStringList> FValues; // owned
    bool FDropDownAutoWidth = false;
};

// Asked for records: kind 0 for a typed search text, kind 1 for the look-up of one value.
// The recordset returned should hold the key field and the display fields; null gives an
// empty list.
using TkxQueryEvent = kxrt::Event<kxrt::RecordsetPtr(const QString &text, int kind)>;

class TkxComboBoxValueEn : public TkxComboBoxValueW
{
    Q_OBJECT
    Q_PROPERTY(QString KeyField READ KeyField WRITE SetKeyField)
    Q_PROPERTY(bool ConnecttDBQuery READ ConnecttDBQuery WRITE SetConnecttDBQuery)
    Q_PROPERTY(int ViewRecordCount READ ViewRecordCount WRITE SetViewRecordCount)

public:
    explicit TkxComboBoxValueEn(kxrt::TComponent *owner = nullptr);
    ~TkxComboBoxValueEn() override;

    // The records the items are loaded from (owned by the control).
    kxrt::TADODataSet *DataSet() const { return FDataSet.get(); }

    QString KeyField() const { return FKeyField; }
    void SetKeyField(const QString &name) { FKeyField = name; }
    QStringList DisplayFields() const { return FDisplayFields; }
    void SetDisplayFields(const QStringList &names) { FDisplayFields = names; }

    // The records while ConnecttDBQuery is false. DataSet opens on a clone of it, so that
    // the control's filter and cursor leave the caller's recordset alone.
    kxrt::RecordsetPtr LocalRecordset() const { return FLocalRecordset; }
    void SetLocalRecordset(kxrt::RecordsetPtr rs);
    bool ConnecttDBQuery() const { return FConnecttDBQuery; }
    void SetConnecttDBQuery(bool v);
    int ViewRecordCount() const { return FViewRecordCount; }
    void SetViewRecordCount(int n) { FViewRecordCount = n; }

    TkxQueryEvent OnQuery;

    // Narrows the local records to those whose display fields contain the text (only while
    // ConnecttDBQuery is false) and reloads the items; always true.
    bool FilterItems(const QString &text) override;
    // Looks the value up (a kind-1 query, or the local records) and selects its item,
    // adding the item at the top when the list lacks it. An empty value changes nothing.
    void SetValue(const QString &value) override;
    // Rebuilds Items and Values from DataSet: at most ViewRecordCount items, at least one
    // when there is a record.
    void LoadItems();
    // Finds the record whose key field is the value (letter case counting), inserts its
    // item at the top when no value line matches in any letter case, and selects it.
    void LocateValue(const QString &value);

    // The text of DataSet's current record: the display fields joined by blanks, without
    // blanks before the first non-empty one.
    QString ItemText() const;

protected:
    void KeyDown(kxrt::Word &key, kxrt::TShiftState shift) override;
    void KeyPress(QChar &key) override;
    void Paste() override;
    void Cut() override;
    void DropDown() override;
    bool EditWndProc(QEvent *e) override;

private:
    void ApplyQuery(const QString &text, int kind);
    bool HasRecords() const;
    void Delete();
    bool Insert(const QString &piece); // false when MaxLength refuses it
    void SearchStep();
    void SearchAfterEdit(bool paste);

    std::unique_ptr<kxrt::TADODataSet> FDataSet; // owned, no owner component
    QString FKeyField;
    QStringList FDisplayFields;
    kxrt::RecordsetPtr FLocalRecordset;
    bool FConnecttDBQuery = true;
    int FViewRecordCount = 100;
    bool FInSearch = false; // the search step opens the list itself
    QString FKeyText;       // the text of the key event being handled
    QChar FPendingHigh;     // a high surrogate waiting for its low half
};

} // namespace kxmod
