/*
 * Checks an XML wrapper that sets and reads attributes by element path and writes the document
 * back as text. Each test builds its operator from a string, changes it through SetElement, then
 * compares the exact text of xml() or the value GetElementAttr returns. An empty path addresses
 * the root element, and a null result means that the element or attribute does not exist.
 */
#include "hostlib/Kxxmloperate.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using kxlib::TXMLOperator;

TEST(TXMLOperator, AttributesInOrderOfSettingAndExistingKeepTheirPlace)
{
    TXMLOperator x("<Param />");
    ASSERT_TRUE(x.isValid());
    x.SetElement("", "id", "");
    x.SetElement("", "FundID", "3");
    x.SetElement("", "qsdm", "A1");
    EXPECT_EQ(x.xml(), R"(<Param id="" FundID="3" qsdm="A1"/>)");
    x.SetElement("", "id", "12");
    EXPECT_EQ(x.xml(), R"(<Param id="12" FundID="3" qsdm="A1"/>)");
    EXPECT_EQ(x.GetElementAttr("", "id").toString(), "12");
    EXPECT_TRUE(x.GetElementAttr("", "missing").isNull());
}

TEST(TXMLOperator, ValuesAreEscapedAndReadBackExactly)
{
    const QString values[] = {
        "a\"b", "x&y", "<tag>", "it's", "券商&\"会员\"", "line\nbreak\ttab", "  blanks  ", ""};
    for (const QString &v : values) {
        TXMLOperator x("<Params/>");
        ASSERT_TRUE(x.SetElement("", "id", v));
        // The serialised text is parsed by a second operator. XML parsers turn a literal line
        // break or tab in an attribute into a blank, so these survive only if they are written as
        // character references.
        TXMLOperator back(x.xml());
        ASSERT_TRUE(back.isValid()) << x.xml().toStdString();
        EXPECT_EQ(back.GetElementAttr("", "id").toString(), v) << x.xml().toStdString();
        // Exactly one attribute: a value cannot add attributes of its own.
        EXPECT_TRUE(back.GetElementAttr("", "x").isNull());
    }
}

TEST(TXMLOperator, PathsBelowTheRoot)
{
    TXMLOperator x(R"(<?xml version="1.0"?><root a="1"><Item k="x"/><Item k="y"/></root>)");
    ASSERT_TRUE(x.isValid());
    EXPECT_EQ(x.GetElementAttr("", "a").toString(), "1");
    EXPECT_EQ(x.GetElementAttr("Item", "k").toString(), "x");
    // The last argument counts from 0 among siblings of the same name; without it the first one is
    // read.
    EXPECT_EQ(x.GetElementAttr("Item", "k", 1).toString(), "y");
    EXPECT_TRUE(x.GetElementAttr("Item", "k", 2).isNull());
    EXPECT_TRUE(x.GetElementAttr("Nope/Deeper", "k").isNull());

    // Missing elements on the path are created behind the existing children, so Sub ends up after
    // both Items.
    EXPECT_TRUE(x.SetElement("Sub/Leaf", "v", 5, "text"));
    EXPECT_TRUE(x.SetElement("Item", "k", "z", QString(), 1));
    EXPECT_EQ(x.xml(), R"(<?xml version="1.0"?><root a="1"><Item k="x"/><Item k="z"/>)"
                       R"(<Sub><Leaf v="5">text</Leaf></Sub></root>)");
}

TEST(TXMLOperator, InvalidDocumentsAndNamesAreRefused)
{
    for (const char *bad : {"", "<a", "not xml", "<a></b>"}) {
        TXMLOperator x(QString::fromUtf8(bad));
        EXPECT_FALSE(x.isValid()) << bad;
        EXPECT_FALSE(x.errorText().isEmpty()) << bad;
        EXPECT_FALSE(x.SetElement("", "id", "1")) << bad;
        EXPECT_TRUE(x.GetElementAttr("", "id").isNull()) << bad;
        EXPECT_EQ(x.xml(), "") << bad;
    }
    // A refused name must leave the document as it was, which the final comparison of xml()
    // proves.
    TXMLOperator x("<p/>");
    for (const char *name : {"", "a b", "x=\"1\" y", "1abc", "a/b", "<"})
        EXPECT_FALSE(x.SetElement("", QString::fromUtf8(name), "v")) << name;
    EXPECT_FALSE(x.SetElement("bad name", "a", "v"));
    EXPECT_EQ(x.xml(), "<p/>");

    EXPECT_TRUE(kxlib::GetElementAttr(nullptr, "", "a").isNull());
    EXPECT_FALSE(kxlib::SetElement(nullptr, "", "a", "v"));
}
