/*
 * Wraps Qt's calendar and date-time edit as controls that exchange TDateTime values. The Qt widget
 * holds the current date, so getters convert from it and setters write to it; the base class keeps
 * only the range and passes changes on through RangeChanged. In the picker, FSetting marks changes
 * made by code, so that the signal handlers call Change only for the user's. Format, kind and
 * colour all meet in ApplyFormat, while LayoutParts shares the width between tick box and edit.
 */
#include "runtime/ui/DateTimePicker.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QResizeEvent>

namespace kxrt {

// --- TCommonCalendar -------------------------------------------------------------------------

TCommonCalendar::TCommonCalendar(TComponent *owner)
    : TWinControl(owner)
{
    SetTabStop(true);
}

void TCommonCalendar::SetDate(TDateTime v)
{
    // The time of day is kept; only the day changes.
    const TDateTime time = DateTime() - DateOf(DateTime());
    // The whole part comes from v and the fraction from the current value: 45000.75 set to
    // 45010.25 gives 45010.75.
    SetDateTime(DateOf(v) + time);
}

void TCommonCalendar::SetMinDate(TDateTime v)
{
    FMinDate = v;
    RangeChanged();
}

void TCommonCalendar::SetMaxDate(TDateTime v)
{
    FMaxDate = v;
    RangeChanged();
}

// --- TMonthCalendar --------------------------------------------------------------------------

TMonthCalendar::TMonthCalendar(TComponent *owner)
    : TCommonCalendar(owner)
    , FCalendar(new QCalendarWidget)
{
    SetNativeWindow(FCalendar);
    resize(225, 160);
    // selectionChanged is also emitted when code selects another date, so SetDateTime leads to
    // Change here, unlike in the picker.
    connect(FCalendar, &QCalendarWidget::selectionChanged, this, [this] { Change(); });
}

TDateTime TMonthCalendar::DateTime() const
{
    return FromQDate(FCalendar->selectedDate());
}

void TMonthCalendar::SetDateTime(TDateTime v)
{
    // Only the day is passed on; the calendar has no time of day, so DateTime returns a whole day.
    FCalendar->setSelectedDate(ToQDateTime(v).date());
}

void TMonthCalendar::RangeChanged()
{
    // A bound of 0, the initial value, means none was given and is not passed to the calendar.
    if (MinDate() != 0)
        FCalendar->setMinimumDate(ToQDateTime(MinDate()).date());
    if (MaxDate() != 0)
        FCalendar->setMaximumDate(ToQDateTime(MaxDate()).date());
}

// --- TDateTimePicker -------------------------------------------------------------------------

TDateTimePicker::TDateTimePicker(TComponent *owner)
    : TCommonCalendar(owner)
    , FEdit(new QDateTimeEdit)
    , FCheck(new QCheckBox(this))
{
    FEdit->setCalendarPopup(true);
    FEdit->setDateTime(QDateTime::currentDateTime());
    SetNativeWindow(FEdit);
    WatchWidget(FCheck);
    FCheck->setChecked(true);
    FCheck->hide();
    SetColor(clWindow);
    resize(186, 21);
    ApplyFormat();
    // Connected after the setup above, so filling in the current time and ticking the box do not
    // reach Change.
    connect(FEdit, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!FSetting)
            Change();
    });
    connect(FCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (FReadOnly && !FSetting) {
            // The box of a read-only picker does not move.
            FSetting = true;
            // This runs the handler a second time, now with FSetting on. That inner call skips
            // this branch, stores the old state in FChecked and does not call Change, so a click
            // leaves nothing altered.
            FCheck->setChecked(!on);
            FSetting = false;
            return;
        }
        FChecked = on;
        // The edit is greyed only when the box is both shown and unticked.
        FEdit->setEnabled(on || !FShowCheckbox);
        if (!FSetting)
            Change();
    });
}

TDateTime TDateTimePicker::DateTime() const
{
    return FromQDateTime(FEdit->dateTime());
}

// FSetting keeps the dateTimeChanged handler quiet, so a date set by code does not call Change.
void TDateTimePicker::SetDateTime(TDateTime v)
{
    FSetting = true;
    FEdit->setDateTime(ToQDateTime(v));
    FSetting = false;
}

TDateTime TDateTimePicker::Time() const
{
    const TDateTime v = DateTime();
    return v - DateOf(v);
}

void TDateTimePicker::SetTime(TDateTime v)
{
    // Only the fraction of v is used, so its day is ignored and the picker's current day stays.
    SetDateTime(Date() + (v - DateOf(v)));
}

void TDateTimePicker::SetKind(TDateTimeKind k)
{
    FKind = k;
    ApplyFormat();
}

void TDateTimePicker::SetDateMode(TDTDateMode m)
{
    FDateMode = m;
    // The popup needs both the combo mode and the date kind; a time picker has no calendar to drop
    // down.
    FEdit->setCalendarPopup(m == dmComboBox && FKind == dtkDate);
}

void TDateTimePicker::SetDateFormat(TDTDateFormat f)
{
    FDateFormat = f;
    ApplyFormat();
}

void TDateTimePicker::SetFormat(const QString &f)
{
    FFormat = f;
    ApplyFormat();
}

// ApplyFormat and DisplayText share this test, so the text drawn and the text reported are blank
// together.
static bool isBlankFormat(const QString &f)
{
    return f == QLatin1String("'") || f == QLatin1String("''");
}

void TDateTimePicker::ApplyFormat()
{
    QString f = FFormat;
    // A blank format still gives the edit a real default format, so its value stays intact behind
    // the hidden text.
    if (f.isEmpty() || isBlankFormat(f)) {
        if (FKind == dtkTime)
            f = QStringLiteral("hh:mm:ss");
        else
            f = FDateFormat == dfLong ? QStringLiteral("yyyy'年'M'月'd'日'")
                                      : QString::fromLatin1(HostDateFormat);
    }
    FEdit->setDisplayFormat(f);
    FEdit->setCalendarPopup(FDateMode == dmComboBox && FKind == dtkDate);
    // An empty field: the text is drawn in the background colour.
    QPalette pal = FEdit->palette();
    const QColor base = pal.color(QPalette::Base);
    // Any other format takes the picker's own text colour again, which makes the text visible
    // after a blank one.
    pal.setColor(QPalette::Text, isBlankFormat(FFormat) ? base : palette().color(QPalette::Text));
    FEdit->setPalette(pal);
}

QString TDateTimePicker::DisplayText() const
{
    return isBlankFormat(FFormat) ? QString() : FEdit->text();
}

void TDateTimePicker::SetShowCheckbox(bool v)
{
    FShowCheckbox = v;
    FCheck->setVisible(v);
    // Hiding the box enables the edit even when unticked; FChecked is kept and counts again once
    // the box is shown.
    FEdit->setEnabled(FChecked || !v);
    LayoutParts();
}

void TDateTimePicker::SetChecked(bool v)
{
    // With FSetting on, the toggled handler accepts the new state even on a read-only picker and
    // does not call Change.
    FSetting = true;
    FChecked = v;
    FCheck->setChecked(v);
    FEdit->setEnabled(v || !FShowCheckbox);
    FSetting = false;
}

void TDateTimePicker::SetReadOnly(bool v)
{
    FReadOnly = v;
    FEdit->setReadOnly(v);
    FEdit->setCalendarPopup(!v && FDateMode == dmComboBox && FKind == dtkDate);
}

void TDateTimePicker::RangeChanged()
{
    // Unlike the month calendar, these limits include the time of day.
    if (MinDate() != 0)
        FEdit->setMinimumDateTime(ToQDateTime(MinDate()));
    if (MaxDate() != 0)
        FEdit->setMaximumDateTime(ToQDateTime(MaxDate()));
}

void TDateTimePicker::ColorChanged()
{
    TCommonCalendar::ColorChanged();
    // The hidden text of a blank format is a copy of the background colour, so it must be taken
    // again or it would show against the new one.
    ApplyFormat();
}

void TDateTimePicker::LayoutParts()
{
    // At the initial 186 by 21 with the box shown, the box is 20 wide at x 2 and the edit starts
    // at 24 with a width of 162. Without the box the edit fills the control.
    const int box = FShowCheckbox ? std::min(height(), 20) : 0;
    FCheck->setGeometry(2, (height() - box) / 2, box, box);
    FEdit->setGeometry(box ? box + 4 : 0, 0, width() - (box ? box + 4 : 0), height());
}

void TDateTimePicker::resizeEvent(QResizeEvent *e)
{
    TCommonCalendar::resizeEvent(e);
    // Runs after the base handler, so the geometry set here is the one that stays.
    LayoutParts();
}

} // namespace kxrt
