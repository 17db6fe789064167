/*
 * Checks the runtime's value types: Variant with its equality, hash, order, arrays and text form,
 * and the Decimal, float and date conversions beside it. The equality table is run through a
 * parameterized test that compares each pair in both directions and requires equal values to have
 * equal hashes. The hash set test relies on that same rule to find a value through another type.
 * The remaining tests cover text in both directions, including the input that must be refused.
 */
#include "runtime/rtl/DateTime.h"
#include "runtime/rtl/FloatText.h"
#include "runtime/rtl/Variant.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace kxrt;

namespace {

struct EqualityCase
{
    const char *name;
    Variant a;
    Variant b;
    Qt::CaseSensitivity cs;
    bool equal;
};

// Keeps the test names readable in ctest's list instead of a dump of the case's bytes.
void PrintTo(const EqualityCase &c, std::ostream *os)
{
    *os << c.name;
}

// Has no members of its own; it gives TEST_P a suite name and access to the table row through
// GetParam.
class VariantEquality : public ::testing::TestWithParam<EqualityCase>
{};

TEST_P(VariantEquality, EqualsAndHashAgree)
{
    const EqualityCase &c = GetParam();
    EXPECT_EQ(c.a.equals(c.b, c.cs), c.equal) << c.name;
    EXPECT_EQ(c.b.equals(c.a, c.cs), c.equal) << c.name << " (reversed)";
    // The hashes are compared for equal pairs alone, since different values may share a hash.
    if (c.equal) {
        EXPECT_EQ(c.a.hash(c.cs), c.b.hash(c.cs)) << c.name;
    }
}

// Builds a Decimal from text for the tables. It uses EXPECT_TRUE because the ASSERT macros need a
// function that returns void, so a bad text is reported but a Decimal still comes back.
Decimal dec(const char *text)
{
    Decimal d;
    EXPECT_TRUE(Decimal::fromString(QString::fromLatin1(text), d)) << text;
    return d;
}

// In the last row 9007199254740993 has no exact double and would round to 9007199254740992, so the
// two ids differ only if integers are compared without going through double. The array row shows
// that the case rule reaches the elements and that 1 equals 1.0 there too.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantEquality,
    ::testing::Values(
        EqualityCase{"int and int64", Variant(12), Variant(std::int64_t(12)), Qt::CaseSensitive,
                     true},
        EqualityCase{"int and double", Variant(12), Variant(12.0), Qt::CaseSensitive, true},
        EqualityCase{"int and decimal with zeros", Variant(12), Variant(dec("12.000")),
                     Qt::CaseSensitive, true},
        EqualityCase{"decimal and double", Variant(dec("0.1")), Variant(0.1), Qt::CaseSensitive,
                     true},
        EqualityCase{"decimals of other scale", Variant(dec("1.50")), Variant(dec("1.5")),
                     Qt::CaseSensitive, true},
        EqualityCase{"text reads as number", Variant("12"), Variant(12), Qt::CaseSensitive, true},
        EqualityCase{"text not a number", Variant("12a"), Variant(12), Qt::CaseSensitive, false},
        EqualityCase{"letter case respected", Variant("Abc"), Variant("aBC"), Qt::CaseSensitive,
                     false},
        EqualityCase{"letter case ignored", Variant("Abc"), Variant("aBC"), Qt::CaseInsensitive,
                     true},
        EqualityCase{"null and null", Null, Null, Qt::CaseSensitive, true},
        EqualityCase{"null and empty", Null, Variant(), Qt::CaseSensitive, false},
        EqualityCase{"null and zero", Null, Variant(0), Qt::CaseSensitive, false},
        EqualityCase{"null and empty text", Null, Variant(""), Qt::CaseSensitive, false},
        EqualityCase{"arrays by element", VarArrayOf({1, "a"}), VarArrayOf({1.0, "A"}),
                     Qt::CaseInsensitive, true},
        EqualityCase{"arrays of other length", VarArrayOf({1}), VarArrayOf({1, 2}),
                     Qt::CaseSensitive, false},
        EqualityCase{"big ids stay exact", Variant(std::int64_t(9007199254740993)),
                     Variant(std::int64_t(9007199254740992)), Qt::CaseSensitive, false}),
    [](const ::testing::TestParamInfo<EqualityCase> &param) {
        // GoogleTest accepts just letters, digits and underscores in a test name, so "int and
        // int64" becomes int_and_int64. Row names must stay different from one another after this
        // change.
        std::string n = param.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(Variant, ToStrAndTypeCodes)
{
    EXPECT_EQ(VarToStr(Null), QString());
    EXPECT_EQ(VarToStr(Variant()), QString());
    EXPECT_TRUE(VarIsNull(Null));
    EXPECT_TRUE(VarIsEmpty(Variant()));
    EXPECT_EQ(VarType(Variant(dec("-0.05"))), 14);
    EXPECT_EQ(VarToStr(Variant(dec("-0.05"))), QStringLiteral("-0.05"));
    // The sum is slightly more than 0.3 as a double; the text is rounded to fewer digits, which
    // hides the difference.
    EXPECT_EQ(VarToStr(Variant(0.1 + 0.2)), QStringLiteral("0.3"));
    EXPECT_EQ(VarToStr(Variant::fromDate(EncodeDate(2026, 12, 22))),
              QStringLiteral("2026-12-22"));
    EXPECT_EQ(VarToStr(Variant::fromBytes(QByteArray("证券"))), QStringLiteral("证券"));
}

TEST(Variant, ArraysAreBoundedFromZeroAndCopiedByValue)
{
    Variant a = VarArrayOf({1, 2, 3});
    EXPECT_EQ(VarArrayLowBound(a), 0);
    EXPECT_EQ(VarArrayHighBound(a), 2);
    Variant b = a;
    // Writing to b must leave a as it was, although b began as its copy.
    b.setElement(0, Variant("x"));
    EXPECT_EQ(a.element(0), Variant(1));
    EXPECT_EQ(b.element(0), Variant("x"));
    // Reading past the end gives an empty Variant, while writing there throws: index 3 is one
    // above the high bound of 2.
    EXPECT_TRUE(a.element(7).isEmpty());
    EXPECT_THROW(a.setElement(3, Variant(0)), std::out_of_range);
    EXPECT_THROW(VarArrayHighBound(Variant(1)), std::invalid_argument);
}

TEST(Variant, OrderPutsNullFirstAndNumbersNumerically)
{
    EXPECT_LT(Null.compare(Variant(-5)), 0);
    // As text "10" would come before "9", so this pair shows that numbers are compared by value. A
    // number also comes before text that is not one.
    EXPECT_LT(Variant(9).compare(Variant(10)), 0);
    EXPECT_LT(Variant(dec("9.99")).compare(Variant(10)), 0);
    EXPECT_LT(Variant(10).compare(Variant("a")), 0);
    EXPECT_EQ(Variant("b").compare(Variant("B"), Qt::CaseInsensitive), 0);
    EXPECT_GT(Variant("b").compare(Variant("B"), Qt::CaseSensitive), 0);
}

TEST(Variant, HashSetFindsEqualValuesOfOtherTypes)
{
    std::unordered_set<Variant, VariantHash, VariantEqual> ids{Variant(12), Variant(15)};
    // The look-up goes by hash first and by equality second, so 12.0 is found only because it
    // hashes like the integer 12.
    EXPECT_TRUE(ids.count(Variant(12.0)));
    EXPECT_TRUE(ids.count(Variant(dec("15.0"))));
    EXPECT_FALSE(ids.count(Variant(13)));
}

TEST(Decimal, ParsingRejectsWhatIsNotANumber)
{
    Decimal d;
    // The exponent in 1e5 is refused here, although TryStrToFloat accepts exponents. The last text
    // has 19 digits, more than a Decimal takes.
    for (const char *bad : {"", "-", ".", "1.2.3", "1e5", "12a", "1234567890123456789"})
        EXPECT_FALSE(Decimal::fromString(QString::fromLatin1(bad), d)) << bad;
    EXPECT_TRUE(Decimal::fromString(u"-.5", d));
    EXPECT_EQ(d.toString(), QStringLiteral("-0.5"));
}

TEST(FloatText, GeneralFormatAndReading)
{
    // The numbers sit on both sides of the switch to exponent form: 15 digits before the point are
    // still written out and 1e15 with its 16 is not; 0.0001 is plain and 0.00001 is not. One third
    // shows the limit of 15 significant digits.
    const std::pair<double, const char *> table[] = {
        {0, "0"},          {1.5, "1.5"},         {-2, "-2"},
        {1e15, "1E+15"},   {123456789012345.0, "123456789012345"},
        {0.00001, "1E-5"}, {0.0001, "0.0001"},   {1.0 / 3, "0.333333333333333"}};
    for (const auto &[v, text] : table)
        EXPECT_EQ(FloatToStr(v), QString::fromLatin1(text)) << text;

    double v = 0;
    EXPECT_TRUE(TryStrToFloat(u" -1.5e3 ", v));
    EXPECT_EQ(v, -1500);
    // Refused are a decimal comma, an exponent without a number before it or digits after it, and
    // 1e999, which is too large for a double.
    for (const char16_t *bad : {u"", u"1,5", u"e3", u"1e", u"--1", u"1.5x", u"1e999"})
        EXPECT_FALSE(TryStrToFloat(bad, v)) << QString::fromUtf16(bad).toStdString();
    EXPECT_THROW(StrToFloat(u"abc"), std::invalid_argument);
}

TEST(DateTime, DaysSinceEpochAndHostText)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    // Day 0 is 30 December 1899, so 31 December is 1 and 1 January 1900 is 2.
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    const TDateTime t = EncodeDateTime(2026, 12, 22, 18, 30, 0);
    EXPECT_EQ(DateOf(t), EncodeDate(2026, 12, 22));
    EXPECT_EQ(DateTimeToStr(t), QStringLiteral("2026-12-22 18:30:00"));
    TDateTime back = 0;
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(t), back));
    // The time is a fraction of a day and may not survive the text exactly, so a tolerance far
    // below one second is allowed.
    EXPECT_NEAR(back, t, 1e-9);
    ASSERT_TRUE(TryStrToDateTime(u"1899-12-29 06:00:00", back));
    // Before day 0 the time is counted away from zero: day -1 and a quarter day for 06:00 give
    // -1.25, not -0.75. DateOf therefore has to cut toward zero to get -1; rounding down would
    // give -2.
    EXPECT_DOUBLE_EQ(back, -1.25);
    EXPECT_EQ(DateOf(back), -1);
    EXPECT_FALSE(TryStrToDateTime(u"2026-13-01", back));
    EXPECT_GE(Now(), Date());
}

} // namespace
