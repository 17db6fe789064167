#include "server/BrokerInput.h"
#include "server/RequestParams.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kxserver;

namespace {

struct IdListCase
{
    const char *text;
    std::vector<qint64> ids; // empty: refused
};

class IdListTest : public ::testing::TestWithParam<IdListCase>
{
};

TEST_P(IdListTest, ParsesExactlyTheQuotedCommaJoinedForm)
{
    const IdListCase &c = GetParam();
    const std::optional<std::vector<qint64>> ids = parseQuotedIdList(QString::fromUtf8(c.text));
    if (c.ids.empty()) {
        EXPECT_FALSE(ids.has_value()) << c.text;
    } else {
        // value_or turns an unexpected refusal into an empty list, so the comparison fails with a
        // readable message instead of reading an empty optional.
        EXPECT_EQ(ids.value_or(std::vector<qint64>{}), c.ids) << c.text;
    }
}

// Each id needs its own single quotes, with one comma and no blanks between them. The largest
// qint64 is accepted and the number one above it is refused rather than wrapped. Full-width digits
// are refused although Unicode counts them as digits.
INSTANTIATE_TEST_SUITE_P(
    Lists, IdListTest,
    ::testing::Values(IdListCase{"'12'", {12}}, IdListCase{"'12','15'", {12, 15}},
                      IdListCase{"'1','2','3'", {1, 2, 3}},
                      IdListCase{"'9223372036854775807'", {9223372036854775807LL}},
                      IdListCase{"", {}}, IdListCase{"12", {}}, IdListCase{"'12',", {}},
                      IdListCase{"'12', '15'", {}}, IdListCase{"'12','15' ", {}},
                      IdListCase{"''", {}}, IdListCase{"'1 2'", {}}, IdListCase{"'12''", {}},
                      IdListCase{"'1e3'", {}}, IdListCase{"'+5'", {}}, IdListCase{"'0x10'", {}},
                      IdListCase{"'9223372036854775808'", {}}, IdListCase{"'12') OR ('1'='1", {}},
                      IdListCase{"'12';DROP TABLE broker;--'", {}}, IdListCase{"\"12\"", {}},
                      IdListCase{"'１２'", {}}, IdListCase{"'12',,'15'", {}}));

TEST(IntegerText, AcceptsOnlyPlainDecimalIntegers)
{
    EXPECT_EQ(parseInteger("0"), 0);
    EXPECT_EQ(parseInteger("-7"), -7);
    EXPECT_EQ(parseInteger("0042"), 42);
    // The last two are a non-ASCII digit and a number too large for 64 bits; neither may come back
    // as some other value.
    for (const char *bad : {"", "-", " 1", "1 ", "1.0", "1e2", "abc", "٣", "99999999999999999999"})
        EXPECT_FALSE(parseInteger(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(CharacterCount, CountsCharactersNotBytesOrUtf16Units)
{
    EXPECT_EQ(characterCount(""), 0);
    EXPECT_EQ(characterCount("abc"), 3);
    EXPECT_EQ(characterCount(QString::fromUtf8("华泰证券")), 4); // 12 bytes
    EXPECT_EQ(characterCount(QString::fromUtf8("𠀀𠀁")), 2);     // 4 UTF-16 units
}

TEST(BrokerTexts, LimitsCountCharacters)
{
    BrokerInput in{"", "1", "1001", "券", "000001", "", ""};
    in.qsmc = QString(100, QChar(0x8BC1)); // 100 CJK characters, 300 bytes
    EXPECT_FALSE(checkBrokerTexts(in).has_value());
    // The 101st character is one too many, so 100 is the longest name accepted.
    in.qsmc += QChar(0x8BC1);
    ASSERT_TRUE(checkBrokerTexts(in).has_value());
    EXPECT_TRUE(checkBrokerTexts(in)->contains(QString::fromUtf8("券商名称")));
    in.qsmc = QString::fromUtf8("券");
    // Ten lone high surrogates are each replaced by a full pair, giving 20 units. The new text
    // starts with the same surrogate, but replace() does not search again what it has inserted.
    in.qsdm = QString(10, QChar(0xD840)).replace(QString(QChar(0xD840)), QString::fromUtf8("𠀀"));
    EXPECT_EQ(in.qsdm.size(), 20);
    EXPECT_FALSE(checkBrokerTexts(in).has_value()) << "10 characters of 2 UTF-16 units each";
}

struct ParseCase
{
    const char *xml;
    bool ok;
};

class ParamsParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParamsParseTest, OneWellFormedElementWithoutDoctype)
{
    RequestParams p;
    QString error;
    EXPECT_EQ(p.parse(QString::fromUtf8(GetParam().xml), error), GetParam().ok) << GetParam().xml;
    // The error text must be filled exactly when the parse is refused, so callers can show it.
    EXPECT_EQ(error.isEmpty(), GetParam().ok) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ParamsParseTest,
    ::testing::Values(
        ParseCase{"<Params id=\"1\"/>", true},
        ParseCase{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Param />", true},
        ParseCase{"<?xml version=\"1.0\" encoding=\"GBK\"?><p a='券'/>", true},
        ParseCase{"<!-- c --><p/>", true}, ParseCase{"", false}, ParseCase{"   ", false},
        ParseCase{"<p>", false}, ParseCase{"<p a=\"1\" a=\"2\"/>", false},
        ParseCase{"<p/><q/>", false}, ParseCase{"text", false},
        ParseCase{"<p FundID=\"1\" FundID=\"4\"/>", false},
        ParseCase{"<p qsmc=\"A&#0;B\"/>", false}, ParseCase{"<p qsmc=\"A&#x000;B\"/>", false},
        ParseCase{"<p qsmc=\"A&#10;&#x30;B\"/>", true},
        ParseCase{"<!DOCTYPE p [<!ENTITY x \"y\">]><p a=\"&x;\"/>", false},
        ParseCase{"<!DOCTYPE p SYSTEM \"file:///etc/passwd\"><p/>", false},
        // Kept literally by the parser: refused instead.
        ParseCase{"<p qsmc=\"A&nbsp;B\"/>", false}, ParseCase{"<p qsmc=\"A & B\"/>", false},
        // Stored as U+FFFD by the parser: refused instead.
        ParseCase{"<p qsmc=\"A&#xD800;B\"/>", false}, ParseCase{"<p qsmc=\"A&#57343;B\"/>", false},
        ParseCase{"<p qsmc=\"A&#x110000;B\"/>", false},
        ParseCase{"<p qsmc=\"A&#xFFFE;B\"/>", false},
        ParseCase{"<p qsmc=\"&#x10FFFF;&#x1F600;\"/>", true},
        // A value that looks like markup steers nothing: the parsed values are checked.
        ParseCase{"<p z=\"<!--\" qsmc=\"abc&#0;def\" y=\"-->\"/>", false},
        ParseCase{"<p z=\"<!--\" qsmc=\"A&nbsp;B\" y=\"-->\"/>", false},
        ParseCase{"<p z=\"<!--\" qsmc=\"A&#xD800;B\" y=\"-->\"/>", false},
        ParseCase{"<p z='<![CDATA[' qsmc='A&#0;B' y=']]>'/>", false},
        ParseCase{"<p z=\"<!--\" qsmc=\"A&amp;B\" y=\"-->\"/>", true},
        ParseCase{"<p><![CDATA[A & B &#0;]]></p>", true}));

TEST(ParamsLimits, NulCharactersExcessLengthAndDepthAreRefusedBeforeTheParse)
{
    RequestParams p;
    QString error;
    // pugixml would stop at the NUL and ignore what follows.
    EXPECT_FALSE(p.parse(QString::fromUtf8("<p a=\"1\"/>") + QChar(0) + "<q/>", error));
    EXPECT_TRUE(error.contains(QString::fromUtf8("空字符"))) << error.toStdString();

    // Five million unclosed levels would cost hundreds of megabytes of nodes.
    QString deep;
    // These 600000 characters are fewer than the accepted id list below has, so it is the depth
    // that gets refused, not the length.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    EXPECT_FALSE(p.parse(deep, error));
    EXPECT_TRUE(error.contains(QString::fromUtf8("嵌套"))) << error.toStdString();
    QString nested = "<p>";
    // Counting starts at 1 because <p> is already the first level, which makes the nesting exactly
    // MaxParamsDepth.
    for (int i = 1; i < MaxParamsDepth; ++i)
        nested += "<a>";
    EXPECT_FALSE(p.parse(nested, error)) << "unclosed, but within the depth: a parse error";
    // The previous call left a nesting message in error, so this also requires parse to replace
    // it.
    EXPECT_FALSE(error.contains(QString::fromUtf8("嵌套"))) << error.toStdString();

    // The value alone fills the limit, and the nine characters of markup around it push the text
    // over.
    const QString huge = "<p a=\"" + QString(MaxParamsLength, 'x') + "\"/>";
    EXPECT_FALSE(p.parse(huge, error));
    EXPECT_TRUE(error.contains(QString::fromUtf8("过长"))) << error.toStdString();
    // A delete of a hundred thousand records is well within the limit.
    QStringList ids;
    for (int i = 1; i <= 100000; ++i)
        ids << QString("'%1'").arg(i);
    // About 789000 characters. The same object has refused several texts by now and must still
    // take a good one.
    ASSERT_TRUE(p.parse("<Params id=\"" + ids.join(',') + "\"/>", error)) << error.toStdString();
    EXPECT_EQ(parseQuotedIdList(p.text("id"))->size(), 100000u);
}

TEST(RequestParamsText, DecodesEntitiesAndReportsAbsentAsEmpty)
{
    RequestParams p;
    QString error;
    ASSERT_TRUE(p.parse("<Param qsmc=\"A&amp;B &lt;&quot;&#x5238;&apos;\" empty=\"\"/>", error));
    EXPECT_EQ(p.text("qsmc"), QString::fromUtf8("A&B <\"券'"));
    // text() gives an empty string for both an empty and a missing attribute, so only has() can
    // tell them apart.
    EXPECT_TRUE(p.has("empty"));
    EXPECT_FALSE(p.has("missing"));
    EXPECT_EQ(p.text("missing"), QString());
    EXPECT_EQ(p.text("QSMC"), QString()) << "attribute names are exact";
}

} // namespace
