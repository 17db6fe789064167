#pragma once

// The host library's value combo and checked edit box.
//
// TkxComboBoxValue pairs every shown text (Items) with a stored code (Values, same position)
// and is read and written by code. TKxEdit is an edit box that knows what it holds (text or
// a number), how much of it, and its field's name for messages.

#include "runtime/rtl/Strings.h"
#include "runtime/ui/ComboBox.h"
#include "runtime/ui/StdCtrls.h"

#include <memory>

namespace kxlib {

class TkxComboBoxValue : public kxrt::TCustomComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString Value READ GetValue WRITE SetValue)

public:
    explicit TkxComboBoxValue(kxrt::TComponent *owner = nullptr);
    ~TkxComboBoxValue() override;

    // The stored codes, one per item. Callers fill Items and Values in step (FillDictionary
    // fills both); AddItemValue does it in one call.
    kxrt::TStrings *Values() const { return FValues.get(); }
    void AddItemValue(const QString &text, const QString &value);
    // Items and values both emptied, nothing selected.
    void Clear() override;

    // The value of the selected item; "" when nothing is selected or the item has no value.
    virtual QString GetValue() const;
    // Selects the first item whose value equals `value` (nothing when there is none). Like
    // ItemIndex, a write from code raises no change event.
    virtual void SetValue(const QString &value);

private:
    std::unique_ptr<kxrt::TStringList> FValues;
};

// What a TKxEdit holds.
enum THEditKind { heString, heInteger, heFloat };

class TKxEdit : public kxrt::TEdit
{
    Q_OBJECT
    Q_PROPERTY(bool AllowEmpty READ AllowEmpty WRITE SetAllowEmpty)
    Q_PROPERTY(bool CommaUsed READ CommaUsed WRITE SetCommaUsed)
    Q_PROPERTY(double Max READ Max WRITE SetMax)
    Q_PROPERTY(bool MaxAllow READ MaxAllow WRITE SetMaxAllow)
    Q_PROPERTY(bool MinAllow READ MinAllow WRITE SetMinAllow)
    Q_PROPERTY(int NumericPrec READ NumericPrec WRITE SetNumericPrec)

public:
    explicit TKxEdit(kxrt::TComponent *owner = nullptr);

    // heString takes any text up to MaxLength characters; heInteger and heFloat take only
    // what can still become a number of that kind, with at most NumericPrec decimals.
    THEditKind Kind() const { return FKind; }
    void SetKind(THEditKind kind);
    bool AllowEmpty() const { return FAllowEmpty; }
    void SetAllowEmpty(bool v) { FAllowEmpty = v; }
    // Caption (the control's Caption) names the field in messages.
    // Numbers are shown with thousands separators while the edit does not have the focus.
    bool CommaUsed() const { return FCommaUsed; }
    void SetCommaUsed(bool v);
    // Numbers lie within [-Max, Max]; MaxAllow / MinAllow say whether Max / -Max itself is
    // accepted.
    double Max() const { return FMax; }
    void SetMax(double v);
    bool MaxAllow() const { return FMaxAllow; }
    void SetMaxAllow(bool v) { FMaxAllow = v; }
    bool MinAllow() const { return FMinAllow; }
    void SetMinAllow(bool v) { FMinAllow = v; }
    int NumericPrec() const { return FNumericPrec; }
    void SetNumericPrec(int digits);

    // The number the edit holds (0 for an empty or non-numeric text, and for heString).
    double Value() const;
    void SetValue(double v);

    // Whether the content is acceptable; `error` names the field and says what is wrong.
    bool Validate(QString &error) const;

protected:
    QString GetText() const override;
    void SetTextValue(const QString &text) override;
    bool NativeEvent(QObject *watched, QEvent *e) override;

private:
    // The text without thousands separators.
    QString PlainText() const;
    void ApplyValidator();
    void ShowFormatted(bool formatted);
    QString FieldName() const;

    THEditKind FKind = heString;
    bool FAllowEmpty = true;
    bool FCommaUsed = false;
    double FMax = 1e15;
    bool FMaxAllow = true;
    bool FMinAllow = true;
    int FNumericPrec = 0;
    bool FShowingFormatted = false;
};

} // namespace kxlib
