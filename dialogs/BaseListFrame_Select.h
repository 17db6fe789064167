#pragma once

// TSelectForm: the modal dialog in which the user composes the conditions of a list filter,
// up to ten rows of field, condition and value. The list frame's find action creates it,
// fills the field combos and FieldKinds, shows it and, after "确定", reads the conditions
// back from the row controls.
//
// The kind of the field chosen in a row ("string", "number", anything else is a date)
// decides the conditions the row offers and which of its three value editors shows. The last
// confirmed conditions are kept in the host's ini file, section "LastSelect", for whichever
// list opens the dialog next; the dialog never creates that file.
//
// Row N's controls are found by name: "zd" + N (field), "tj" + N (condition), "Edit" + N
// (text), "cEdit" + N (number), "dEdit" + N (date). All of them, and ToolButton1, lie on
// PanelMiddle and are owned by the form.

#include "dialogs/Base_DlgForm.h"

#include <QString>
#include <QStringList>

namespace kxrt {
class TButton;
class TCurrencyEdit;
class TEdit;
class TPanel;
} // namespace kxrt

namespace kxlib {
class TkxComboBoxValue;
class TkxfDateTimePicker;
} // namespace kxlib

namespace kxmod {

class TSelectForm : public TBaseDialogForm
{
    Q_OBJECT

public:
    static constexpr int MaxConditions = 10;

    explicit TSelectForm(kxrt::TComponent *owner = nullptr);
    ~TSelectForm() override;

    // The form's own components; owned by the form.
    kxrt::TPanel *PanelMiddle = nullptr;
    kxrt::TButton *ToolButton1 = nullptr;

    // Row N's controls (N from 1 to 10), looked up by name; null for another N.
    kxlib::TkxComboBoxValue *zd(int N) const;
    kxlib::TkxComboBoxValue *tj(int N) const;
    kxrt::TEdit *Edit(int N) const;
    kxrt::TCurrencyEdit *cEdit(int N) const;
    kxlib::TkxfDateTimePicker *dEdit(int N) const;

    // The number of rows shown, 1 to 10: rows 1 to ConditionCount are the conditions.
    int ConditionCount() const { return FConditionCount; }
    // The kind of each offered field, by its position in the field combos (the same in all
    // ten). The caller sizes and fills it before it sets up row 1.
    QStringList FieldKinds;

    // The position of the offered field row N selects; -1 when it selects none (no field
    // offered, nothing selected, or no kind stored for that position).
    int RowField(int N) const;
    // The kind of the field row N selects; empty when it selects none.
    QString RowKind(int N) const;
    // The value text of row N for the filter: the text edit's text, the number edit's
    // number as plain number text (general format, no thousands separators), or the date
    // picker's date as yyyy-MM-dd while it is ticked ("" while it is not). "" for a row that
    // selects no field.
    QString RowValueText(int N) const;

    // Sets row N (given as text, "1" ... "10") up for the kind of the field its combo
    // selects: the conditions of that kind with "等于" selected and the kind's editor shown.
    // Editors keep what was typed in them. A row whose combo selects no offered field is
    // left as it is.
    void SetupRow(const QString &N);

    void FormCreate(kxrt::TObject *Sender);
    // Restores the remembered conditions whose fields this list offers.
    void FormShow(kxrt::TObject *Sender);
    // Enter moves to the next control and never confirms the dialog.
    void FormKeyPress(kxrt::TObject *Sender, QChar &Key);
    // "新增筛选项": one row more, the form growing about its centre.
    void ToolButton1Click(kxrt::TObject *Sender);
    // Remembers the conditions, when the host's ini file exists.
    void BBtnOKClick(kxrt::TObject *Sender);
    void zd1Change(kxrt::TObject *Sender);
    void zd2Change(kxrt::TObject *Sender);
    void zd3Change(kxrt::TObject *Sender);
    void zd4Change(kxrt::TObject *Sender);
    void zd5Change(kxrt::TObject *Sender);
    void zd6Change(kxrt::TObject *Sender);
    void zd7Change(kxrt::TObject *Sender);
    void zd8Change(kxrt::TObject *Sender);
    void zd9Change(kxrt::TObject *Sender);
    void zd10Change(kxrt::TObject *Sender);

private:
    void DefineForm();
    template <class T> T *RowControl(const char *prefix, int N) const;
    // Shows the field combo, the condition combo and the text edit of row N.
    void ShowRow(int N);
    // Makes the form 30 pixels taller and moves it 15 up.
    void GrowRow();
    // Fills row N's editor from a remembered value text.
    void RestoreValue(int N, const QString &text);
    // The remembered value of row N, in the form the ini file keeps it.
    QString StoredValue(int N) const;

    int FConditionCount = 1;
};

} // namespace kxmod
