/*
 * Tables of inputs and expected results for the small text, date and selection helpers. The
 * functions are called directly and share no state here, so the cases do not depend on their
 * order. Most of the rows are there for the edges: empty text, empty separators, and input that
 * looks valid but is not.
 */
#include "hostlib/Kxdateutils.h"
#include "hostlib/Kxstrutils.h"
#include "hostlib/Kxwinutils.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kxlib;

TEST(StrToArray, PiecesInOrderKeepingEmptyOnes)
{
    struct Case
    {
        QString text, sep;
        QStringList pieces;
    };
    // Each separator adds a piece, even at the ends: "a|b|" has two and gives three pieces, the
    // last empty. Empty text is the exception and gives no pieces at all, and an empty separator
    // leaves the text whole.
    const Case cases[] = {
        {"a|b|c", "|", {"a", "b", "c"}},
        {"a||c", "|", {"a", "", "c"}},
        {"a|b|", "|", {"a", "b", ""}},
        {"|a", "|", {"", "a"}},
        {"abc", "|", {"abc"}},
        {"", "|", {}},
        {"a::b", "::", {"a", "b"}},
        {"a|b", "", {"a|b"}},
        {"账套|券商", "|", {"账套", "券商"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StrToArray(c.text, c.sep), c.pieces) << c.text.toStdString();
}

TEST(IsNumeric, AcceptsNumbersOnly)
{
    // Blanks around a number are accepted, but not group separators, hexadecimal or full-width
    // digits. "1e999" is well formed and still refused, as it is too large for a double.
    const std::pair<const char *, bool> cases[] = {
        {"12", true},   {"-12.5", true},  {"+.5", true},   {" 7 ", true},   {"1e3", true},
        {"1E-2", true}, {"", false},      {" ", false},    {"12a", false},  {"1,000", false},
        {"-", false},   {".", false},     {"1e", false},   {"0x10", false}, {"inf", false},
        {"nan", false}, {"1e999", false}, {"１２", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(isNumeric(QString::fromUtf8(text)), expected) << text;
}

TEST(KxStrReplace, FlagsChooseFirstOrAllAndCase)
{
    struct Case
    {
        QString text, oldPiece, newPiece;
        TReplaceFlags flags;
        QString expected;
    };
    // The search goes on behind the inserted piece: "''" becomes four quotes and no more, although
    // each replacement contains the piece looked for. An empty piece to replace changes nothing.
    // Without rfReplaceAll only the first match is replaced, so "AbAb" gives "xbAb" when case is
    // ignored.
    const Case cases[] = {
        {"it's Bob's", "'", "''", rfReplaceAll, "it''s Bob''s"},
        {"it's Bob's", "'", "''", {}, "it''s Bob's"},
        {"''", "'", "''", rfReplaceAll, "''''"},
        {"aAaA", "a", "x", rfReplaceAll, "xAxA"},
        {"aAaA", "a", "x", rfReplaceAll | rfIgnoreCase, "xxxx"},
        {"AbAb", "a", "x", rfIgnoreCase, "xbAb"},
        {"abc", "", "x", rfReplaceAll, "abc"},
        {"abc", "z", "x", rfReplaceAll, "abc"},
        {"券商券商", "券", "证券", rfReplaceAll, "证券商证券商"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kxStrReplace(c.text, c.oldPiece, c.newPiece, c.flags), c.expected)
            << c.text.toStdString();
}

TEST(KxDates, RoundTripAndDefault)
{
    // A leap day, so the round trip also covers a date that most years lack.
    const kxrt::TDateTime day = kxrt::EncodeDate(2024, 2, 29);
    EXPECT_EQ(kxDateToStr(day), "2024-02-29");
    EXPECT_EQ(kxStrToDateTime(kxDateToStr(day), 0), day);
    // The time of day is not part of the date text.
    EXPECT_EQ(kxDateToStr(kxrt::EncodeDateTime(2024, 2, 29, 23, 59, 0)), "2024-02-29");
    EXPECT_EQ(kxStrToDateTime(" 2023-01-05 ", 0), kxrt::EncodeDate(2023, 1, 5));

    // The fallback differs from the dates in the texts below, so getting it back means that the
    // text was refused. 30 February and month 13 have the right form and must not roll over into a
    // later date.
    const kxrt::TDateTime fallback = kxrt::EncodeDate(2000, 1, 1);
    for (const char *bad : {"", "2023-02-30", "20230101", "yesterday", "2023-13-01"})
        EXPECT_EQ(kxStrToDateTime(QString::fromUtf8(bad), fallback), fallback) << bad;
}

TEST(Iif, SelectsByCondition)
{
    EXPECT_EQ(IIF(true, kxrt::Variant("'"), kxrt::Variant("")).toString(), "'");
    EXPECT_EQ(IIF(false, kxrt::Variant("'"), kxrt::Variant("")).toString(), "");
    // The two sides may differ in type; the result is a variant, so null can stand beside an
    // integer.
    EXPECT_TRUE(IIF(false, 1, kxrt::Null).isNull());
}
