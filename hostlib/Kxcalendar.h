#pragma once

// The host library's calendar controls: a date-time picker with an optional check box and a
// month calendar, both readable and writable as a variant that is Null while no date is set.
//
// TkxfCommonCalendar holds what both share: the date-time, whether a date is set (Checked),
// the limits, and the variant read and write. The two controls only show it.

#include "runtime/rtl/DateTime.h"
#include "runtime/rtl/Variant.h"
#include "runtime/ui/Control.h"

#include <stdexcept>

class QCalendarWidget;
class QCheckBox;
class QDateTimeEdit;

namespace kxlib {

// A variant that cannot be read as a date-time.
class EDateValueError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

class TkxfCommonCalendar : public kxrt::TWinControl
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(double DateTime READ DateTime WRITE SetDateTime)

public:
    explicit TkxfCommonCalendar(kxrt::TComponent *owner = nullptr);

    // The date and time shown; kept while the control is unchecked.
    kxrt::TDateTime DateTime() const { return FDateTime; }
    // Sets the date-time (kept within the limits) and ticks the control, as choosing a date
    // does.
    void SetDateTime(kxrt::TDateTime value);
    kxrt::TDateTime Date() const { return kxrt::DateOf(FDateTime); }
    void SetDate(kxrt::TDateTime value) { SetDateTime(value); }

    // False while no date is set: the variant value is then Null.
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);

    // Limits, 0 for none.
    kxrt::TDateTime MinDate() const { return FMinDate; }
    void SetMinDate(kxrt::TDateTime v);
    kxrt::TDateTime MaxDate() const { return FMaxDate; }
    void SetMaxDate(kxrt::TDateTime v);

    // Null when unchecked, else the date-time as a date variant.
    virtual kxrt::Variant GetValue() const;
    // Null (or Empty) unchecks; anything else must read as a date-time (a date variant, a
    // number of days, a text as the host writes dates) and sets it. A value that does not
    // read as one throws EDateValueError and changes nothing.
    virtual void SetValue(const kxrt::Variant &value);
    // The variant's date-time, or throws EDateValueError.
    static kxrt::TDateTime DateTimeOf(const kxrt::Variant &value);

    kxrt::TNotifyEvent OnChange;

protected:
    // Brings the shown widgets up to date with the state.
    virtual void UpdateView() = 0;
    // The user changed the date or the tick.
    void UserChanged(kxrt::TDateTime value, bool checked);
    virtual void Change() { OnChange(this); }

private:
    kxrt::TDateTime Clamp(kxrt::TDateTime v) const;

    kxrt::TDateTime FDateTime;
    bool FChecked = true;
    kxrt::TDateTime FMinDate = 0;
    kxrt::TDateTime FMaxDate = 0;
};

class TkxfDateTimePicker : public TkxfCommonCalendar
{
    Q_OBJECT
    Q_PROPERTY(bool ShowCheckbox READ ShowCheckbox WRITE SetShowCheckbox)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    enum TDateTimeKind { dtkDate, dtkTime };
    enum TDTDateMode { dmComboBox, dmUpDown };
    enum TDTDateFormat { dfShort, dfLong };

    explicit TkxfDateTimePicker(kxrt::TComponent *owner = nullptr);

    TDateTimeKind Kind() const { return FKind; }
    void SetKind(TDateTimeKind kind);
    // dmComboBox opens a calendar below the field; dmUpDown steps with arrows.
    TDTDateMode DateMode() const { return FDateMode; }
    void SetDateMode(TDTDateMode mode);
    TDTDateFormat DateFormat() const { return FDateFormat; }
    void SetDateFormat(TDTDateFormat format);
    // The forms set it off: typed digits edit the date section by section. The picker has
    // no free-text parsing, so the flag is only remembered.
    bool ParseInput() const { return FParseInput; }
    void SetParseInput(bool v) { FParseInput = v; }

    // A check box in front of the date: unticked means "no date".
    bool ShowCheckbox() const { return FShowCheckbox; }
    void SetShowCheckbox(bool v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);

    QDateTimeEdit *DateTimeEdit() const { return FEdit; }
    QCheckBox *CheckBox() const { return FCheck; }

protected:
    void UpdateView() override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void ApplyFormat();
    void Arrange();

    QDateTimeEdit *FEdit; // owned (native window)
    QCheckBox *FCheck;    // owned (Qt child)
    TDateTimeKind FKind = dtkDate;
    TDTDateMode FDateMode = dmComboBox;
    TDTDateFormat FDateFormat = dfShort;
    bool FParseInput = false;
    bool FShowCheckbox = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

class TkxfMonthCalendar : public TkxfCommonCalendar
{
    Q_OBJECT

public:
    explicit TkxfMonthCalendar(kxrt::TComponent *owner = nullptr);

    QCalendarWidget *CalendarWidget() const { return FCalendar; }

protected:
    void UpdateView() override;

private:
    QCalendarWidget *FCalendar; // owned (native window)
    bool FUpdating = false;
};

} // namespace kxlib
