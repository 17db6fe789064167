// The date pickers read and written as variants.

#include "hostlib/Kxcalendar.h"
#include "tests/support/TestSupport.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxlib;
using kxrt::Variant;

namespace {

// A TDateTime counts days and keeps the time of day as the fraction, so March5 + 0.5 is noon and
// March5 + 1 is 6 March.
const kxrt::TDateTime March5 = kxrt::EncodeDate(2024, 3, 5);

// Both controls share the variant rules; each case runs on both.
template <class T> class CalendarVariantTest : public ::testing::Test
{
};
using CalendarTypes = ::testing::Types<TkxfDateTimePicker, TkxfMonthCalendar>;
// Each test body below is compiled once per control, with TypeParam as its type, so it may use
// just the members that both controls have.
TYPED_TEST_SUITE(CalendarVariantTest, CalendarTypes);

} // namespace

TYPED_TEST(CalendarVariantTest, NullWhenNoDateIsSet)
{
    TypeParam c;
    c.SetDateTime(March5 + 0.5);
    EXPECT_TRUE(c.Checked());
    EXPECT_EQ(c.GetValue().type(), kxrt::varDate);
    EXPECT_DOUBLE_EQ(c.GetValue().toDate(), March5 + 0.5);

    // Writing Null clears the tick but not the stored date, which a later tick or key step starts
    // from.
    c.SetValue(kxrt::Null);
    EXPECT_FALSE(c.Checked());
    EXPECT_TRUE(c.GetValue().isNull());
    EXPECT_DOUBLE_EQ(c.DateTime(), March5 + 0.5) << "the date is kept while unchecked";

    // Texts as the host writes dates, numbers of days and date variants all set the date.
    const Variant inputs[] = {Variant("2024-03-05"), Variant(double(March5)),
                              Variant::fromDate(March5), Variant(int(March5))};
    for (const Variant &v : inputs) {
        // Back to Null before each input, so that every form has to set the tick and the date by
        // itself and cannot pass on what the previous one left.
        c.SetValue(kxrt::Null);
        c.SetValue(v);
        EXPECT_TRUE(c.Checked()) << kxrt::VarToStr(v).toStdString();
        EXPECT_DOUBLE_EQ(c.GetValue().toDate(), March5) << kxrt::VarToStr(v).toStdString();
    }
}

TYPED_TEST(CalendarVariantTest, AValueThatIsNoDateChangesNothing)
{
    TypeParam c;
    c.SetDateTime(March5);
    // Starting unticked makes a half-done write visible: a control that ticked itself before it
    // refused the value would fail here.
    c.SetChecked(false);
    // A month 13, a word that is no date and a day number far beyond the calendar.
    for (const Variant &bad : {Variant("2024-13-01"), Variant("明天"), Variant(1e12)}) {
        EXPECT_THROW(c.SetValue(bad), EDateValueError) << kxrt::VarToStr(bad).toStdString();
        EXPECT_FALSE(c.Checked());
        EXPECT_DOUBLE_EQ(c.DateTime(), March5);
    }
}

TEST(DateTimePicker, TheCheckBoxDecidesBetweenNullAndTheDate)
{
    TkxfDateTimePicker picker;
    picker.SetShowCheckbox(true);
    picker.SetDateTime(March5);
    picker.show();
    int changes = 0;
    picker.OnChange = kxrt::TNotifyEvent(&picker, [&](kxrt::TObject *) { ++changes; });

    // isVisible is true only once the picker itself is shown, hence show() above.
    ASSERT_TRUE(picker.CheckBox()->isVisible());
    QTest::mouseClick(picker.CheckBox(), Qt::LeftButton, {}, picker.CheckBox()->rect().center());
    EXPECT_FALSE(picker.Checked());
    EXPECT_TRUE(picker.GetValue().isNull());
    EXPECT_FALSE(picker.DateTimeEdit()->isEnabled()) << "an unticked picker shows no date";
    EXPECT_EQ(changes, 1);

    QTest::mouseClick(picker.CheckBox(), Qt::LeftButton, {}, picker.CheckBox()->rect().center());
    EXPECT_TRUE(picker.Checked());
    EXPECT_DOUBLE_EQ(picker.GetValue().toDate(), March5);

    // Stepping the day with the keyboard changes the value.
    picker.DateTimeEdit()->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(picker.DateTimeEdit(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(picker.GetValue().toDate(), March5 + 1);
    // One change for each of the two clicks and one for the key step.
    EXPECT_EQ(changes, 3);
}

TEST(DateTimePicker, WithoutACheckBoxAChosenDateEndsTheNull)
{
    TkxfDateTimePicker picker;
    picker.SetDateTime(March5);
    picker.SetValue(kxrt::Null);
    EXPECT_TRUE(picker.GetValue().isNull());
    // Without a check box the edit is the user's one way out of Null, so it must not be disabled
    // as an unticked picker with a box is.
    EXPECT_TRUE(picker.DateTimeEdit()->isEnabled()) << "still open for a date";
    picker.show();
    picker.DateTimeEdit()->setCurrentSection(QDateTimeEdit::DaySection);
    // The step starts from the date kept under the Null, 5 March, and gives 4 March.
    QTest::keyClick(picker.DateTimeEdit(), Qt::Key_Down);
    EXPECT_TRUE(picker.Checked());
    EXPECT_DOUBLE_EQ(picker.GetValue().toDate(), March5 - 1);
}

TEST(DateTimePicker, LimitsAndDatesBeforeTheEditsOwnRange)
{
    TkxfDateTimePicker picker;
    // QDateTimeEdit starts at September 1752 by default, so 1700 shows up in it only if its range
    // is widened.
    const kxrt::TDateTime old = kxrt::EncodeDate(1700, 1, 1);
    picker.SetDateTime(old);
    EXPECT_DOUBLE_EQ(picker.DateTime(), old);
    EXPECT_EQ(picker.DateTimeEdit()->date(), QDate(1700, 1, 1));

    // A new limit moves the stored date at once, here from 1700 up to the first day of 2020.
    picker.SetMinDate(kxrt::EncodeDate(2020, 1, 1));
    EXPECT_DOUBLE_EQ(picker.DateTime(), kxrt::EncodeDate(2020, 1, 1));
    picker.SetMaxDate(kxrt::EncodeDate(2020, 12, 31));
    // A valid date outside the limits is moved to the nearest limit; EDateValueError is kept for
    // values that are no date.
    picker.SetValue("2030-06-01");
    EXPECT_DOUBLE_EQ(picker.DateTime(), kxrt::EncodeDate(2020, 12, 31));
}

TEST(MonthCalendar, AClickOnADayChoosesIt)
{
    TkxfMonthCalendar cal;
    cal.SetDateTime(March5 + 0.25);
    cal.SetValue(kxrt::Null);
    cal.show();
    // The calendar widget knows days only, so the quarter day, 06:00, has to come from the date
    // stored before.
    cal.CalendarWidget()->setSelectedDate(QDate(2024, 3, 20)); // as the user's click does
    EXPECT_TRUE(cal.Checked());
    EXPECT_DOUBLE_EQ(cal.GetValue().toDate(), kxrt::EncodeDate(2024, 3, 20) + 0.25)
        << "a new day keeps the time of day";
}
