#pragma once

// The number edit: an edit box whose value is a double, shown with a display format
// (the desktop runtime's FormatFloat picture, e.g. ",0.00;-,0.00") while it does not have
// the focus and as a plain number while it is edited (with FormatOnEditing the display
// format stays while editing). Like the desktop's number edit it is an edit box
// (TCustomEdit) but not a TEdit. Text that is not a number reverts to the last value when the
// edit loses the focus; a value outside MinValue..MaxValue (when they differ) is clamped.

#include "runtime/ui/StdCtrls.h"

namespace kxrt {

// FormatFloat pictures: up to three sections "positive;negative;zero"; "0" a digit, "#" an
// optional digit, "." the decimal point, "," anywhere before it: thousands separators,
// "E+"/"E-" exponent, quoted text and other characters as they stand. An empty format gives
// the general format.
QString FormatFloat(const QString &format, double value);

class TCurrencyEdit : public TCustomEdit
{
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue)

public:
    explicit TCurrencyEdit(TComponent *owner = nullptr);

    // While the edit is being typed in, the typed number (the last value when it is none).
    double Value() const;
    void SetValue(double v);
    QString DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString &f);
    int DecimalPlaces() const { return FDecimalPlaces; }
    void SetDecimalPlaces(int n);
    double MinValue() const { return FMinValue; }
    void SetMinValue(double v);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double v);
    bool FormatOnEditing() const { return FFormatOnEditing; }
    void SetFormatOnEditing(bool v);
    bool ZeroEmpty() const { return FZeroEmpty; }
    void SetZeroEmpty(bool v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);
    // Reads the typed text into Value now (it is done when the edit loses the focus).
    void CheckValue();

protected:
    void KeyPress(QChar &key) override;
    void DoEnter() override;
    void DoExit() override;
    void SetTextValue(const QString &text) override;

private:
    double Clamped(double v) const;
    double ParsedText() const;
    QString EditText() const;
    void ShowValue(bool editing);

    double FValue = 0;
    QString FDisplayFormat;
    int FDecimalPlaces = 2;
    double FMinValue = 0;
    double FMaxValue = 0;
    bool FFormatOnEditing = false;
    bool FZeroEmpty = false;
    bool FEditing = false;
    TAlignment FAlignment = taRightJustify;
};

} // namespace kxrt
