/*
 * Filters small recordsets with criteria texts and compares the ids of the rows that remain. Most
 * tests go through setFilter, which parses the text, checks it against the fields and throws
 * ECriteriaError when it is refused; column then reads the ids through the cursor, so hidden rows
 * do not appear. Tests that try many filters on the same rows take a Clone for each, which has its
 * own filter and sort over shared rows. The last test uses Criteria directly: parse, then bind to
 * the data, then matches.
 */
#include "TestRows.h"

#include "runtime/data/Criteria.h"
#include "runtime/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kxrt;
using kxtest::column;
using kxtest::field;

namespace {

// Six rows whose ids are their positions. A Decimal is a mantissa and a scale, so {1250, 2} is
// 12.50 and {-5, 2} is -0.05. Row 4 is Null in everything but the id and shows how clauses treat
// Null. Rows 1 and 6 share an amount and differ in the case of their names, row 3 has a quote in
// its text and a time in its date, and row 5 starts with a percent sign.
RecordsetPtr sample()
{
    const Variant null = Variant::null();
    return kxtest::makeRecordset(
        {field("id", FieldType::Integer), field("vc_qsmc", FieldType::WideString),
         field("amt", FieldType::BCD, 2), field("rate", FieldType::Float),
         field("d", FieldType::DateTime), field("flag", FieldType::Boolean)},
        {
            {1, "Alpha", Decimal{1250, 2}, 0.25, Variant::fromDate(EncodeDate(2026, 12, 21)), true},
            {2, "中信证券", Decimal{1000, 2}, 0.75, Variant::fromDate(EncodeDate(2026, 12, 22)),
             false},
            {3, "中'信", Decimal{-5, 2}, 1.5,
             Variant::fromDate(EncodeDateTime(2026, 12, 22, 18, 30, 0)), true},
            {4, null, null, null, null, null},
            {5, "%60 broker", Decimal{99999, 2}, 0.5, Variant::fromDate(EncodeDate(2025, 1, 1)),
             false},
            {6, "ALPHA beta", Decimal{1250, 2}, 2.0, Variant::fromDate(EncodeDate(2027, 2, 28)),
             true},
        });
}

// A criteria text and the ids it must leave. The first test sorts both sides, so {1, 6, 5} is fine
// there; the test of the owner's examples sorts only the result and needs its ids in ascending
// order.
struct Case
{
    const char *criteria;
    std::vector<qint64> ids;
};

} // namespace

TEST(Criteria, SelectsTheRowsTheClausesDescribe)
{
    // A date without a time means midnight, so row 3 at 18:30 passes d >= #2026-12-22# and is
    // found by equality only with its time given. A date with slashes puts the month first. A
    // quoted value is converted to the type of the field, as in id = '3'. The literal 12.505 is
    // not rounded to the scale of amt, or it would find the rows with 12.50 or 12.51. A doubled
    // quote stands for one quote.
    const Case cases[] = {
        {"", {1, 2, 3, 4, 5, 6}},
        {"id = 2", {2}},
        {"id > 2 AND id <= 4", {3, 4}},
        {"id < 2 OR id >= 5", {1, 5, 6}},
        {"(id = 1 OR id = 2) AND vc_qsmc LIKE 'a%'", {1}},
        {"id = 1 OR id = 2 AND id = 3", {1}}, // AND binds tighter
        {"vc_qsmc = 'ALPHA'", {1}},
        {"VC_QSMC like '%证券%'", {2}},
        {"vc_qsmc like '%中''信%'", {3}},
        {"vc_qsmc LIKE '*BETA'", {6}},
        {"vc_qsmc LIKE 'alpha*'", {1, 6}},
        {"vc_qsmc like '%%60%'", {5}},
        {"vc_qsmc like '%'", {1, 2, 3, 5, 6}},
        {"vc_qsmc <> 'alpha'", {2, 3, 5, 6}}, // Null matches no comparison
        {"vc_qsmc = NULL", {4}},
        {"vc_qsmc <> NULL", {1, 2, 3, 5, 6}},
        {"vc_qsmc > 'b'", {2, 3}},
        {"amt = 12.5", {1, 6}},
        {"amt > 10", {1, 6, 5}},
        {"amt < 0", {3}},
        {"amt = 12.505", {}},
        {"rate < 0.5", {1}},
        {"rate >= 1.5", {3, 6}},
        {"d >= #2026-12-22#", {2, 3, 6}},
        {"d < #12/22/2026#", {1, 5}},
        {"d = #2026-12-22 18:30:00#", {3}},
        {"flag = TRUE", {1, 3, 6}},
        {"flag = 'false'", {2, 5}},
        {"[id] = 3", {3}},
        {"id = '3'", {3}},
        {"id <> 3 AND (vc_qsmc LIKE '%a%' OR amt < 0)", {1, 6}},
    };
    for (const Case &c : cases) {
        RecordsetPtr rs = sample();
        rs->setFilter(QString::fromUtf8(c.criteria));
        std::vector<qint64> want = c.ids;
        std::vector<qint64> got = column(*rs, 0);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.criteria;
    }
}

// The value forms of the format owner's own examples: a date as m/d/yy in pound signs, a
// text with quotes at both ends in pound signs, a currency amount.
TEST(Criteria, AcceptsTheOwnersShortDatesQuotedTextsInPoundSignsAndCurrency)
{
    // The rows are near misses of each other: the text 1 with two quotes, none and one, amounts of
    // 50.00, -50.00 and 50.01, and the same day at midnight and at 9:30. A value read slightly
    // wrong therefore picks another row or none.
    const RecordsetPtr rows = kxtest::makeRecordset(
        {field("id", FieldType::Integer), field("vc", FieldType::WideString),
         field("amt", FieldType::BCD, 2), field("d", FieldType::DateTime)},
        {
            {1, "'1'", Decimal{5000, 2}, Variant::fromDate(EncodeDate(1995, 8, 24))},
            {2, "1", Decimal{-5000, 2}, Variant::fromDate(EncodeDate(2029, 12, 31))},
            {3, "'1", Decimal{5001, 2}, Variant::fromDate(EncodeDate(1930, 1, 1))},
            {4, "O'Malley", Decimal{0, 2},
             Variant::fromDate(EncodeDateTime(1995, 8, 24, 9, 30, 0))},
        });
    // #8/24/95# is midnight, so equality finds row 1 alone, and the whole day needs the range up
    // to the 25th, which adds row 4. Quotes inside pound signs belong to the text, whereas plain
    // quotes only enclose it. The minus sign goes before the dollar sign.
    const Case cases[] = {
        {"d = #8/24/95#", {1}},
        {"d >= #8/24/95# AND d < #8/25/95#", {1, 4}},
        {"d = #8/24/95 9:30#", {4}},
        {"d = #12/31/29#", {2}}, // two-digit years up to 29 are this century
        {"d = #1/1/30#", {3}},   // and from 30 the last one
        {"vc = #'1'#", {1}},
        {"vc <> #'1'#", {2, 3, 4}},
        {"vc = '1'", {2}},
        {"vc = 'O''Malley'", {4}},
        {"amt = $50.00", {1}},
        {"amt > $50", {3}},
        {"amt = -$50.00", {2}},
        {"amt < $0.01 AND amt > -$1", {4}},
    };
    for (const Case &c : cases) {
        RecordsetPtr rs = rows->Clone();
        rs->setFilter(QString::fromUtf8(c.criteria));
        std::vector<qint64> got = column(*rs, 0);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.ids) << c.criteria;
    }
    // These must throw rather than match nothing: a dollar sign needs a number after it, a pound
    // sign needs its partner, there is no month 13, and AND needs a second clause.
    for (const char *refused : {"amt = $", "amt = $x", "d = #8/24/95", "d = #13/24/95#",
                                "vc LIKE #'a%b'#", "vc = #'1'# AND"}) {
        RecordsetPtr rs = rows->Clone();
        EXPECT_THROW(rs->setFilter(QString::fromUtf8(refused)), ECriteriaError) << refused;
    }
}

// An ASCII pattern takes a road of its own; it must find what the general case-insensitive
// search finds, also where a non-ASCII character folds to an ASCII letter.
TEST(Criteria, AsciiPatternsMatchAsTheGeneralCaseInsensitiveSearch)
{
    // The Kelvin sign U+212A folds to k and the long s U+017F to s, so %key% and %bas must find
    // them although neither is ASCII. The text ending in cit followed by the one starting with ic
    // would spell citic across the border of two rows. In cicicitic the match starts after two
    // false starts, so a search that skips too far after a partial match misses it.
    const QString texts[] = {QStringLiteral("CITIC Securities"), QStringLiteral("中信citic"),
                             QString::fromUtf16(u"\u212Aey"), QString::fromUtf16(u"ba\u017F"),
                             QStringLiteral("Citi"), QStringLiteral("xcItIcx"),
                             QString::fromUtf16(u"\u0130i"), QString(),
                             // A whole column is searched at once: a match must not span two
                             // rows' texts, nor be missed past the first block of units.
                             QStringLiteral("xxxxxxxxxxxxxxxxcit"), QStringLiteral("icxxxx"),
                             QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaCiTiC"),
                             QStringLiteral("中信证券"), QStringLiteral("cicicitic")};
    const char *patterns[] = {"%citic%", "citic%",    "%CITIC", "citic", "%key%", "k%",  "%bas",
                              "%i%",     "%cit%ic%x", "%中信%", "中信%", "%证券", "%ic", "%ICX%"};
    std::vector<std::vector<Variant>> rowValues;
    int id = 0;
    // Ids count from 1, so texts[i] has the id i + 1. The null string becomes a Null value, which
    // no pattern matches.
    for (const QString &t : texts)
        rowValues.push_back({Variant(++id), t.isNull() ? Variant::null() : Variant(t)});
    const RecordsetPtr rows = kxtest::makeRecordset(
        {field("id", FieldType::Integer), field("vc", FieldType::WideString)}, rowValues);
    for (const char *p : patterns) {
        const QString criteria = QStringLiteral("vc like '%1'").arg(QString::fromUtf8(p));
        RecordsetPtr rs = rows->Clone();
        try {
            rs->setFilter(criteria);
        } catch (const ECriteriaError &) {
            EXPECT_STREQ(p, "%cit%ic%x") << "only a wildcard inside is refused";
            continue;
        }
        // The expected ids are worked out with Qt alone. A percent sign at both ends asks for
        // contains, at the front for endsWith, at the end for startsWith, and none for equality of
        // the whole text. For k% the needle is k with startsWith, which finds only row 3, the one
        // with the Kelvin sign.
        QString needle = QString::fromUtf8(p);
        const bool head = needle.startsWith(u'%'), tail = needle.endsWith(u'%');
        needle.remove(u'%');
        std::vector<qint64> want;
        for (size_t i = 0; i < std::size(texts); ++i) {
            const QString &t = texts[i];
            const bool hit = !t.isNull() && (head && tail ? t.contains(needle, Qt::CaseInsensitive)
                                             : head       ? t.endsWith(needle, Qt::CaseInsensitive)
                                             : tail ? t.startsWith(needle, Qt::CaseInsensitive)
                                                    : t.compare(needle, Qt::CaseInsensitive) == 0);
            if (hit)
                want.push_back(qint64(i) + 1);
        }
        std::vector<qint64> got = column(*rs, 0);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << p;
    }
}

// Rows deleted through any cursor are not found, in the rows' order or in a sorted one.
TEST(Criteria, PatternSearchSkipsDeletedRowsSortedOrNot)
{
    // Every third row contains CITIC, which the lower-case pattern has to find.
    std::vector<std::vector<Variant>> rowValues;
    for (int i = 1; i <= 200; ++i)
        rowValues.push_back(
            {Variant(i), Variant(QStringLiteral("r%1 %2").arg(i).arg(
                             i % 3 == 0 ? QStringLiteral("CITIC") : QStringLiteral("x")))});
    const RecordsetPtr rows = kxtest::makeRecordset(
        {field("id", FieldType::Integer), field("vc", FieldType::WideString)}, rowValues);
    // Positions count from 1, and with no sort or filter set position 3 is the row with id 3.
    rows->setAbsolutePosition(3); // id 3 holds the pattern
    rows->Delete();
    for (const char *sort : {"", "id DESC"}) {
        // The clone is taken after the delete and never deletes anything itself, so it can only
        // know of the missing row through the rows it shares.
        RecordsetPtr rs = rows->Clone();
        rs->setSort(QString::fromUtf8(sort));
        rs->setFilter(QStringLiteral("vc like '%citic%'"));
        std::vector<qint64> want;
        // Starts at 6 because id 3 is deleted; the last hit is 198.
        for (int i = 6; i <= 200; i += 3)
            want.push_back(i);
        // The result is compared without sorting it first, so the order counts: with id DESC it
        // must run from 198 down to 6.
        if (*sort)
            std::reverse(want.begin(), want.end());
        EXPECT_EQ(column(*rs, 0), want) << sort;
    }
}

TEST(Criteria, MalformedCriteriaNameTheirPositionAndLeaveTheFilterAsItWas)
{
    // Positions count characters from 1. "id =" has four, so its missing value is reported at 5,
    // just past the end. In vc_qsmc LIKE 'a%b' the opening quote is the 14th character and the
    // percent sign the 16th. Something left open is reported where it opens: the quote at 6, the
    // parenthesis at 1.
    const struct
    {
        const char *criteria;
        int position;
        const char *reasonPart;
    } cases[] = {
        {"id =", 5, "value is missing"},
        {"id = 'abc", 6, "not closed"},
        {"id 3", 4, "operator"},
        {"vc_qsmc LIKE 'a%b'", 16, "wildcard"},
        {"(id = 1", 1, "parenthesis"},
        {"id = 1 AND", 11, "clause is missing"},
        {"id = 1 junk", 8, "unexpected"},
        {"nosuch = 1", 1, "no field \"nosuch\""},
        {"id = 'x'", 6, "does not fit"},
        {"vc_qsmc > NULL", 11, "NULL"},
        {"d = #2026-13-45#", 5, "not a date"},
        {"id = 1 AND AND id = 2", 12, "field name"},
        {"vc_qsmc LIKE 5", 14, "pattern"},
    };
    for (const auto &c : cases) {
        RecordsetPtr rs = sample();
        // A working filter goes first, so that the checks after the failure can see it survive.
        // setFilter may replace the old filter only once the new text has been parsed and matched
        // to the fields.
        rs->setFilter(QStringLiteral("id > 4"));
        try {
            rs->setFilter(QString::fromUtf8(c.criteria));
            ADD_FAILURE() << "accepted: " << c.criteria;
        } catch (const ECriteriaError &e) {
            EXPECT_EQ(e.position(), c.position) << c.criteria << ": " << e.what();
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.reasonPart))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::number(c.position)));
        }
        // Both the text and the visible rows are checked, as one could be kept while the other is
        // lost.
        EXPECT_EQ(rs->Filter(), QStringLiteral("id > 4")) << c.criteria;
        EXPECT_EQ(column(*rs, 0), (std::vector<qint64>{5, 6})) << c.criteria;
    }
}

TEST(Criteria, ParenthesesNestLimitedlyDeep)
{
    RecordsetPtr rs = sample();
    // Wraps one clause in depth pairs of parentheses: nested(2) is ((id = 5)).
    const auto nested = [](int depth) {
        return QString(depth, u'(') + QStringLiteral("id = 5") + QString(depth, u')');
    };
    // 64 levels is the deepest nesting that is accepted.
    rs->setFilter(nested(64));
    EXPECT_EQ(column(*rs, 0), (std::vector<qint64>{5}));
    // Deeper than that is refused at the parenthesis that goes too deep, also when it is one
    // of a hundred thousand (which would run the parser out of stack).
    for (int depth : {65, 100000}) {
        rs->setFilter(QStringLiteral("id > 4"));
        try {
            rs->setFilter(nested(depth));
            ADD_FAILURE() << "accepted " << depth << " levels";
        } catch (const ECriteriaError &e) {
            // The first 64 parentheses take the positions 1 to 64, so the one too many is at 65
            // however many follow. The parser has to stop there and not count to the end first.
            EXPECT_EQ(e.position(), 65) << e.what();
            EXPECT_TRUE(e.reason().contains(QStringLiteral("nested"))) << e.what();
        }
        EXPECT_EQ(column(*rs, 0), (std::vector<qint64>{5, 6}));
    }
}

// matches comes in two forms, one that asks a function for each value and one that reads the
// recordset's columns itself. They must agree on every row, including the one that is Null in all
// but its id.
TEST(Criteria, ValueGetterEvaluatesLikeTheColumnarPath)
{
    RecordsetPtr rs = sample();
    const RecordsetData &data = rs->data();
    for (const char *text : {"vc_qsmc like '%a%' OR amt > 10", "d >= #2026-12-22# AND flag = TRUE",
                             "vc_qsmc = NULL", "rate <> 0.5"}) {
        // parse sees only the text, so bind has to tie the field names to columns before matches
        // can run; the getter below is handed a column index, not a name.
        Criteria c = Criteria::parse(QString::fromUtf8(text));
        c.bind(data);
        // Walks the stored rows by index, with no cursor or filter in between.
        for (int r = 0; r < data.rowCount(); ++r) {
            const bool viaValues = c.matches([&](int col) { return data.value(col, r); });
            EXPECT_EQ(viaValues, c.matches(data, r)) << text << " row " << r;
        }
    }
}
