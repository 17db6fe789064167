#pragma once

// Calendars and the date-time picker on QDateTimeEdit / QCalendarWidget.
//
// Values are TDateTime (days since 1899-12-30, runtime/rtl/DateTime.h). A picker with
// ShowCheckbox has a tick box in front of the date; unticked, the date is greyed and the
// value is still kept. A display Format of a lone apostrophe ("'") shows an empty field, as
// the desktop picker does for "no date".

#include "runtime/rtl/DateTime.h"
#include "runtime/ui/Control.h"

class QCalendarWidget;
class QCheckBox;
class QDateTimeEdit;

namespace kxrt {

enum TDateTimeKind { dtkDate, dtkTime };
enum TDTDateMode { dmComboBox, dmUpDown };
enum TDTDateFormat { dfShort, dfLong };

class TCommonCalendar : public TWinControl
{
    Q_OBJECT
    Q_PROPERTY(double DateTime READ DateTime WRITE SetDateTime)
    Q_PROPERTY(int Color READ Color WRITE SetColor)

public:
    explicit TCommonCalendar(TComponent *owner = nullptr);

    virtual TDateTime DateTime() const = 0;
    virtual void SetDateTime(TDateTime v) = 0;
    // The date part.
    TDateTime Date() const { return DateOf(DateTime()); }
    void SetDate(TDateTime v);
    TDateTime MinDate() const { return FMinDate; }
    void SetMinDate(TDateTime v);
    TDateTime MaxDate() const { return FMaxDate; }
    void SetMaxDate(TDateTime v);

    TNotifyEvent OnChange;

protected:
    virtual void Change() { OnChange(this); }
    virtual void RangeChanged() {}

private:
    TDateTime FMinDate = 0;
    TDateTime FMaxDate = 0;
};

class TMonthCalendar : public TCommonCalendar
{
    Q_OBJECT

public:
    explicit TMonthCalendar(TComponent *owner = nullptr);
    TDateTime DateTime() const override;
    void SetDateTime(TDateTime v) override;
    QCalendarWidget *CalendarWidget() const { return FCalendar; }

protected:
    void RangeChanged() override;

private:
    QCalendarWidget *FCalendar; // owned (native window)
};

class TDateTimePicker : public TCommonCalendar
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    explicit TDateTimePicker(TComponent *owner = nullptr);

    TDateTime DateTime() const override;
    void SetDateTime(TDateTime v) override;
    TDateTime Time() const;
    void SetTime(TDateTime v);

    TDateTimeKind Kind() const { return FKind; }
    void SetKind(TDateTimeKind k);
    TDTDateMode DateMode() const { return FDateMode; }
    void SetDateMode(TDTDateMode m);
    TDTDateFormat DateFormat() const { return FDateFormat; }
    void SetDateFormat(TDTDateFormat f);
    // A Qt date-time format ("yyyy-MM-dd"); empty: the kind's default; "'": an empty field.
    QString Format() const { return FFormat; }
    void SetFormat(const QString &f);
    bool ShowCheckbox() const { return FShowCheckbox; }
    void SetShowCheckbox(bool v);
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    // The date text as shown ("" for the empty format).
    QString DisplayText() const;

    QDateTimeEdit *DateTimeEdit() const { return FEdit; }
    QCheckBox *CheckBox() const { return FCheck; }

    TNotifyEvent OnCloseUp, OnDropDown;

protected:
    void RangeChanged() override;
    void resizeEvent(QResizeEvent *e) override;
    void ColorChanged() override;

private:
    void ApplyFormat();
    void LayoutParts();

    QDateTimeEdit *FEdit; // owned (native window)
    QCheckBox *FCheck;    // owned (Qt child), shown with ShowCheckbox
    TDateTimeKind FKind = dtkDate;
    TDTDateMode FDateMode = dmComboBox;
    TDTDateFormat FDateFormat = dfShort;
    QString FFormat;
    bool FShowCheckbox = false;
    bool FChecked = true;
    bool FReadOnly = false;
    bool FSetting = false;
};

} // namespace kxrt
