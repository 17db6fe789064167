/*
 * Keeps a date-time, a tick and two limits in a base class and shows them in a Qt date edit or a
 * month calendar. Writes from code store the new state and call UpdateView without raising a
 * change event. What the user does arrives through Qt signals in UserChanged, which stores it,
 * calls UpdateView and ends in Change. UpdateView writes to the same widgets that send those
 * signals, so both controls hold FUpdating true meanwhile and their handlers ignore the echo.
 */
#include "hostlib/Kxcalendar.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QResizeEvent>

#include <cmath>

namespace kxlib {

// ---- TkxfCommonCalendar ---------------------------------------------------------------------

TkxfCommonCalendar::TkxfCommonCalendar(kxrt::TComponent *owner)
    : kxrt::TWinControl(owner)
    , FDateTime(kxrt::Now())
{
    SetTabStop(true);
    SetColor(kxrt::clWindow);
}

kxrt::TDateTime TkxfCommonCalendar::Clamp(kxrt::TDateTime v) const
{
    // The upper limit is applied last and wins if the two cross: with limits 10 and 5, a value of
    // 7 goes to 10 and then to 5.
    if (FMinDate != 0 && v < FMinDate)
        v = FMinDate;
    if (FMaxDate != 0 && v > FMaxDate)
        v = FMaxDate;
    return v;
}

void TkxfCommonCalendar::SetDateTime(kxrt::TDateTime value)
{
    // This must come before the clamp: NaN compares false with both limits and would be stored.
    // Throwing here leaves date and tick as they were.
    if (!std::isfinite(value))
        throw EDateValueError("not a date-time");
    FDateTime = Clamp(value);
    FChecked = true;
    UpdateView();
}

void TkxfCommonCalendar::SetChecked(bool v)
{
    FChecked = v;
    UpdateView();
}

void TkxfCommonCalendar::SetMinDate(kxrt::TDateTime v)
{
    FMinDate = v;
    // The stored date moves into the new limit at once, even while unchecked; the tick stays as it
    // is.
    FDateTime = Clamp(FDateTime);
    UpdateView();
}

void TkxfCommonCalendar::SetMaxDate(kxrt::TDateTime v)
{
    FMaxDate = v;
    FDateTime = Clamp(FDateTime);
    UpdateView();
}

kxrt::Variant TkxfCommonCalendar::GetValue() const
{
    return FChecked ? kxrt::Variant::fromDate(FDateTime) : kxrt::Null;
}

kxrt::TDateTime TkxfCommonCalendar::DateTimeOf(const kxrt::Variant &value)
{
    kxrt::TDateTime result = 0;
    bool ok = false;
    // The branches only convert and report through ok; a type that fits none of them leaves it
    // false and ends in the exception below.
    if (value.isText())
        ok = kxrt::TryStrToDateTime(value.toString().trimmed(), result);
    else if (value.type() == kxrt::varDate || value.isNumeric())
        result = value.toDate(&ok);
    // Days since 1899-12-30 for the years 100 to 9999, the platform's range.
    ok = ok && std::isfinite(result) && result >= -657434.0 && result < 2958466.0;
    if (!ok)
        throw EDateValueError(
            QStringLiteral("“%1”不是有效的日期").arg(kxrt::VarToStr(value)).toStdString());
    return result;
}

void TkxfCommonCalendar::SetValue(const kxrt::Variant &value)
{
    // Only the tick goes; FDateTime stays, so ticking the control again brings the last date back.
    if (value.isNull() || value.isEmpty()) {
        SetChecked(false);
        return;
    }
    // DateTimeOf runs first, so a value it refuses throws before the state is touched.
    SetDateTime(DateTimeOf(value));
}

void TkxfCommonCalendar::UserChanged(kxrt::TDateTime value, bool checked)
{
    const kxrt::TDateTime v = Clamp(value);
    // One click in the month calendar can report the same day through two signals; the second
    // finds the state already stored and stops here, so Change runs once.
    if (v == FDateTime && checked == FChecked)
        return;
    FDateTime = v;
    FChecked = checked;
    UpdateView();
    Change();
}

// ---- TkxfDateTimePicker ---------------------------------------------------------------------

TkxfDateTimePicker::TkxfDateTimePicker(kxrt::TComponent *owner)
    : TkxfCommonCalendar(owner)
    , FEdit(new QDateTimeEdit)
    , FCheck(new QCheckBox(this))
{
    SetNativeWindow(FEdit);
    FCheck->setVisible(false);
    FCheck->setFocusPolicy(Qt::NoFocus);
    // The platform's range; the edit's own minimum (1752) would cut off valid dates.
    FEdit->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0)),
                            QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
    // Choosing a date passes true for the tick, which is how a picker without a check box leaves
    // its dateless state.
    connect(FEdit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &dt) {
        if (!FUpdating)
            UserChanged(kxrt::FromQDateTime(dt), true);
    });
    connect(FCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!FUpdating)
            UserChanged(DateTime(), on);
    });
    resize(186, 21);
    ApplyFormat();
    UpdateView();
}

void TkxfDateTimePicker::SetKind(TDateTimeKind kind)
{
    FKind = kind;
    ApplyFormat();
}

void TkxfDateTimePicker::SetDateMode(TDTDateMode mode)
{
    FDateMode = mode;
    ApplyFormat();
}

void TkxfDateTimePicker::SetDateFormat(TDTDateFormat format)
{
    FDateFormat = format;
    ApplyFormat();
}

void TkxfDateTimePicker::ApplyFormat()
{
    // The time kind overrides the date format, which comes back into effect when the kind is set
    // to dtkDate again.
    if (FKind == dtkTime)
        FEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    else if (FDateFormat == dfLong)
        FEdit->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    else
        FEdit->setDisplayFormat(QString::fromLatin1(kxrt::HostDateFormat));
    FEdit->setCalendarPopup(FKind == dtkDate && FDateMode == dmComboBox);
}

void TkxfDateTimePicker::SetShowCheckbox(bool v)
{
    FShowCheckbox = v;
    FCheck->setVisible(v);
    // Showing the box resizes nothing, so no resize event would make room for it; the greying in
    // UpdateView depends on the flag too.
    Arrange();
    UpdateView();
}

void TkxfDateTimePicker::SetReadOnly(bool v)
{
    FReadOnly = v;
    FEdit->setReadOnly(v);
    // A check box has no read-only state, so it is disabled instead.
    FCheck->setEnabled(!v);
}

void TkxfDateTimePicker::UpdateView()
{
    FUpdating = true;
    FEdit->setDateTime(kxrt::ToQDateTime(DateTime()));
    FCheck->setChecked(Checked());
    // Without a date, a picker with a check box is greyed until it is ticked again; one
    // without a check box shows its last date in grey, and choosing a date sets it again.
    FEdit->setEnabled(Checked() || !FShowCheckbox);
    QPalette pal = FEdit->palette();
    // Both colours come from this control's palette, because the edit's own Text colour is
    // overwritten here in all its groups and could not be read back.
    pal.setColor(QPalette::Text, Checked() ? palette().color(QPalette::Text)
                                           : palette().color(QPalette::Disabled, QPalette::Text));
    FEdit->setPalette(pal);
    FUpdating = false;
}

void TkxfDateTimePicker::Arrange()
{
    // With a hint 18 wide, box is 20: a control 186 wide gives the edit 166 starting at 20.
    // Without the check box the edit takes the full width.
    const int box = FShowCheckbox ? FCheck->sizeHint().width() + 2 : 0;
    FCheck->setGeometry(2, 0, box, height());
    FEdit->setGeometry(box, 0, std::max(0, width() - box), height());
    // The box starts at 2 and is as wide as the edit's left offset, so it overlaps the edit by 2
    // pixels and has to lie on top.
    FCheck->raise();
}

void TkxfDateTimePicker::resizeEvent(QResizeEvent *e)
{
    TkxfCommonCalendar::resizeEvent(e);
    Arrange();
}

// ---- TkxfMonthCalendar ----------------------------------------------------------------------

TkxfMonthCalendar::TkxfMonthCalendar(kxrt::TComponent *owner)
    : TkxfCommonCalendar(owner)
    , FCalendar(new QCalendarWidget)
{
    SetNativeWindow(FCalendar);
    FCalendar->setGridVisible(true);
    // A click on the day already selected raises only this signal; it sets a date again after the
    // control was unchecked. The time of day is carried over: 45000.75 and a click on day 45010
    // give 45010.75.
    connect(FCalendar, &QCalendarWidget::clicked, this, [this](QDate d) {
        if (!FUpdating)
            UserChanged(kxrt::FromQDate(d) + (DateTime() - Date()), true);
    });
    // Covers a selection moved with the keyboard, which raises no click.
    connect(FCalendar, &QCalendarWidget::selectionChanged, this, [this] {
        if (!FUpdating)
            UserChanged(kxrt::FromQDate(FCalendar->selectedDate()) + (DateTime() - Date()), true);
    });
    resize(225, 160);
    UpdateView();
}

void TkxfMonthCalendar::UpdateView()
{
    FUpdating = true;
    FCalendar->setSelectedDate(kxrt::ToQDateTime(DateTime()).date());
    FUpdating = false;
}

} // namespace kxlib
