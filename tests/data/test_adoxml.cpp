/*
 * Checks that rows written as ADO XML read back unchanged, and that faulty documents are refused
 * with a reason and a byte offset. A document comes either from AdoXmlWriter, fed row by row or
 * handed a recordset, or from text spelled out in the test. It goes through AdoXmlReader::read, by
 * way of readOk where nothing but success will do, and the cells are then compared in
 * RecordsetData, addressed by column first and row second. Tests of a refusal call the reader
 * directly, because they need the AdoXmlReadResult that readOk keeps to itself. The tests share no
 * state, and those that need the GBK codec skip themselves where the machine has none.
 */
#include "TestRows.h"

#include "bench/data/BrokerData.h"
#include "tests/data/AdoXmlDomReference.h"

#include "runtime/data/AdoXmlReader.h"
#include "runtime/data/AdoXmlWriter.h"
#include "runtime/rtl/Codecs.h"
#include "runtime/rtl/DateTime.h"

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

using Col = AdoXmlWriter::Column;

// Reads a document that must be accepted. A failure is only recorded here, with the reader's
// reason and offset, and the pointer is returned all the same: gtest's ASSERT macros cannot be
// used in a function that returns a value. Callers therefore assert the pointer before they look
// into it.
RecordsetPtr readOk(const QByteArray &xml)
{
    // The result and the pointer must tell the same story: a recordset exactly when ok is set, so
    // callers may test either.
    AdoXmlReadResult res;
    RecordsetPtr rs = AdoXmlReader::read(xml, &res);
    EXPECT_TRUE(res.ok) << res.description.toStdString() << " at " << res.offset;
    EXPECT_EQ(bool(rs), res.ok);
    return rs;
}

} // namespace

// Sends one full row and one nearly empty row through writer and reader, then writes the recordset
// again and expects the same bytes. That last step catches a loss of schema details that the
// single checks do not name.
TEST(AdoXml, WriterAndReaderRoundTripEveryKindNullsAndAwkwardTexts)
{
    // After name and type a column takes maximum length, precision, scale, hidden and nullable, as
    // the field checks below show: amt comes back with precision 18 and scale 4, key as hidden,
    // L_ID as not nullable.
    AdoXmlWriter w({
        Col{"L_ID", FieldType::Integer, 0, 0, 0, false, false},
        Col{"vc_qsmc", FieldType::WideString, 100}, Col{"vc_code", FieldType::String, 20},
        Col{"amt", FieldType::BCD, 0, 18, 4}, Col{"rate", FieldType::Float},
        Col{"cash", FieldType::Currency}, Col{"flag", FieldType::Boolean},
        Col{"d", FieldType::Date}, Col{"t", FieldType::Time}, Col{"dt", FieldType::DateTime},
        Col{"big", FieldType::LargeInt}, Col{"small", FieldType::SmallInt},
        Col{"key", FieldType::Integer, 0, 0, 0, true},
        Col{"列 名", FieldType::WideString}, // not an XML name: travels as rs:name
    });
    // Tab, line feed and carriage return survive only as character references, since raw ones in
    // an attribute value are read as blanks. A raw U+0001 would even be refused, while a reference
    // to it is read. The last character lies beyond the BMP and takes two UTF-16 units in the
    // QString.
    const QString awkward = QStringLiteral("a&b <c> \"d\" 'e'\ttab\nline\r\x01 中信 \U0001F600");
    const double when = EncodeDateTime(2026, 12, 22, 18, 30, 0);
    // Values carry no column name, so the calls must follow the order of the column list. One call
    // too few in the middle would shift the values after it into the wrong columns.
    w.beginRow();
    w.addInt(1);
    w.addText(awkward);
    w.addText("600030", 6);
    w.addDouble(1234.5678);
    w.addDouble(0.1);
    w.addDouble(12.34);
    w.addBool(true);
    w.addDateTime(EncodeDate(2026, 12, 22));
    // A time is the fraction of a day without its date: 18:30 is 18.5 / 24, about 0.7708. The
    // floor takes the whole days off.
    w.addDateTime(when - std::floor(when));
    w.addDateTime(when);
    // This is 2^53 + 1, the first positive integer a double cannot hold. On a way through a double
    // it would come back as 9007199254740992.
    w.addInt(9007199254740993LL);
    // The lowest value of a 16-bit integer, so the range check must include its limit.
    w.addInt(-32768);
    w.addInt(77);
    w.addText(QStringLiteral("x"));
    w.endRow();
    w.beginRow(); // a row of Nulls but the key: missing attributes
    w.addInt(2);
    w.endRow();
    const QByteArray xml = w.finish();

    RecordsetPtr rs = readOk(xml);
    ASSERT_TRUE(rs);
    const RecordsetData &d = rs->data();
    ASSERT_EQ(d.fieldCount(), 14);
    ASSERT_EQ(d.rowCount(), 2);
    // Listed in the order of the writer's columns. Neighbouring kinds must not merge on the way:
    // String and WideString, BCD and Currency, or Date, Time and DateTime each come back as
    // themselves.
    const FieldType types[] = {FieldType::Integer,  FieldType::WideString, FieldType::String,
                               FieldType::BCD,      FieldType::Float,      FieldType::Currency,
                               FieldType::Boolean,  FieldType::Date,       FieldType::Time,
                               FieldType::DateTime, FieldType::LargeInt,   FieldType::SmallInt,
                               FieldType::Integer,  FieldType::WideString};
    for (int c = 0; c < 14; ++c)
        EXPECT_EQ(d.field(c).type, types[c]) << c;
    EXPECT_EQ(d.field(1).maxLength, 100);
    EXPECT_EQ(d.field(3).scale, 4);
    EXPECT_EQ(d.field(3).precision, 18);
    EXPECT_FALSE(d.field(0).nullable);
    EXPECT_TRUE(d.field(12).hidden);
    EXPECT_EQ(d.field(13).name, QStringLiteral("列 名"));

    EXPECT_EQ(d.intAt(0, 0), 1);
    EXPECT_EQ(d.textAt(1, 0), awkward);
    EXPECT_EQ(d.textAt(2, 0), QStringLiteral("600030"));
    EXPECT_EQ(d.intAt(3, 0), 12345678); // exact mantissa at scale 4
    EXPECT_EQ(d.realAt(4, 0), 0.1);     // shortest text reads back exactly
    // Currency is held as an integer count of ten-thousandths, so 12.34 becomes 123400.
    EXPECT_EQ(d.intAt(5, 0), 123400);
    EXPECT_EQ(d.intAt(6, 0), 1);
    EXPECT_DOUBLE_EQ(d.realAt(7, 0), EncodeDate(2026, 12, 22));
    // The tolerance is in days: 1e-9 of a day is about 0.09 milliseconds, which leaves room for
    // rounding in the double but not for a lost millisecond.
    EXPECT_NEAR(d.realAt(8, 0), 18.5 / 24, 1e-9);
    EXPECT_NEAR(d.realAt(9, 0), when, 1e-9);
    EXPECT_EQ(d.intAt(10, 0), 9007199254740993LL);
    EXPECT_EQ(d.intAt(11, 0), -32768);
    EXPECT_EQ(d.intAt(12, 0), 77);
    EXPECT_EQ(d.intAt(0, 1), 2);
    for (int c = 1; c < 14; ++c)
        EXPECT_TRUE(d.isNull(c, 1)) << c;

    // The recordset written again reads back to the same document.
    EXPECT_EQ(AdoXmlWriter::write(*rs), xml);
}

// The writer's buffer starts small and grows many times; values of every length, escaped
// ones too, land across its boundaries, and none loses a byte.
TEST(AdoXml, WriterGrowsItsBufferWithoutLosingAValue)
{
    AdoXmlWriter w({Col{"n", FieldType::Integer}, Col{"t", FieldType::WideString}});
    // Builds the text from the row number alone, so the check can make it again instead of storing
    // 20000 strings. Lengths run from 0 to 96 and the letter changes with each row; rows not
    // divisible by 3 also get characters that need escaping and one of several bytes. Row 4 gives
    // "eeee" and that tail, row 0 an empty text.
    const auto text = [](int i) {
        return QString(i % 97, QChar(u'a' + i % 26)) + (i % 3 ? QStringLiteral("&\"<中") : "");
    };
    constexpr int rows = 20000;
    for (int i = 0; i < rows; ++i) {
        w.beginRow();
        // The sign and the growing number of digits vary the row length further, so that values do
        // not keep meeting the buffer's end at the same place.
        w.addInt(-i);
        w.addText(text(i));
        w.endRow();
    }
    const QByteArray xml = w.finish();
    RecordsetPtr rs = readOk(xml);
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->data().rowCount(), rows);
    for (int i = 0; i < rows; ++i) {
        // ASSERT rather than EXPECT: one lost byte could spoil thousands of rows after it, and the
        // first bad one is enough to know.
        ASSERT_EQ(rs->data().intAt(0, i), -i);
        ASSERT_EQ(rs->data().textAt(1, i), text(i)) << i;
    }
    EXPECT_EQ(w.finish(), xml); // finishing again hands the same document
}

TEST(AdoXml, WriterWritesTheRowsUnderTheFilterAndSort)
{
    RecordsetPtr rs = kxtest::makeRecordset(
        {kxtest::field("id", FieldType::Integer), kxtest::field("n", FieldType::WideString)},
        {{1, "c"}, {2, "a"}, {3, "b"}, {4, "d"}});
    // The filter drops id 4, and sorting by n puts a, b, c in order, which are the ids 2, 3, 1.
    // Writing in stored order would give 1, 2, 3, and ignoring the filter would add a fourth row.
    rs->setFilter(QStringLiteral("id <> 4"));
    rs->setSort(QStringLiteral("n"));
    RecordsetPtr back = readOk(AdoXmlWriter::write(*rs));
    ASSERT_TRUE(back);
    EXPECT_EQ(kxtest::column(*back, 0), (std::vector<qint64>{2, 3, 1}));
}

TEST(AdoXml, ReadsAHandWrittenDocumentWithItsOwnPrefixesAndEntities)
{
    // The prefixes differ from the usual s, dt, rs and z, and one is even called row, like the
    // element it stands before: only the namespace addresses tell the reader what an element is.
    // The columns are declared out of order, attributes stand in another order than the columns,
    // the schema holds an extends element that is passed over, and the last row sits inside an
    // insert element.
    const QByteArray xml = R"(<xml xmlns:a='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'
  xmlns:b='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'
  xmlns:c='urn:schemas-microsoft-com:rowset' xmlns:row='#RowsetSchema'>
<a:Schema id='RowsetSchema'>
 <a:ElementType name='row' content='eltOnly'>
  <a:AttributeType name='vc_qsmc' c:number='2' c:nullable='true'>
   <a:datatype b:type='string' b:maxLength='100'/>
  </a:AttributeType>
  <a:AttributeType name='L_ID' c:number='1' c:hidden='true'>
   <a:datatype b:type='i4' b:maxLength='4' c:precision='10' c:fixedlength='true'/>
  </a:AttributeType>
  <a:AttributeType name='amt' c:number='3'>
   <a:datatype b:type='number' c:dbtype='numeric' c:scale='2' c:precision='12'/>
  </a:AttributeType>
  <a:AttributeType name='cash' c:number='4'>
   <a:datatype b:type='i8' c:dbtype='currency'/>
  </a:AttributeType>
  <a:AttributeType name='at' c:number='5'><a:datatype b:type='dateTime'/></a:AttributeType>
  <a:AttributeType name='ok' c:number='6'><a:datatype b:type='boolean'/></a:AttributeType>
  <a:AttributeType name='x' c:number='7'><a:datatype b:type='number'/></a:AttributeType>
  <a:extends type='c:rowbase'/>
 </a:ElementType>
</a:Schema>
<c:data>
 <row:row L_ID='7' vc_qsmc='&#x4E2D;&#20449; &amp; &lt;Co&gt; &quot;q&quot; &apos;s&apos;' amt='12.345'
   cash='-0.5' at='2026-12-22T18:30:00' ok='False' x='1.25e3'/>
 <row:row amt='-0.004' L_ID='8'/>
 <c:insert><row:row L_ID='9' vc_qsmc=''/></c:insert>
</c:data>
</xml>)";
    RecordsetPtr rs = readOk(xml);
    ASSERT_TRUE(rs);
    const RecordsetData &d = rs->data();
    ASSERT_EQ(d.fieldCount(), 7);
    EXPECT_EQ(d.field(0).name, QStringLiteral("L_ID")); // rs:number orders the columns
    EXPECT_TRUE(d.field(0).hidden);
    EXPECT_EQ(d.field(2).type, FieldType::BCD);
    EXPECT_EQ(d.field(3).type, FieldType::Currency);
    EXPECT_EQ(d.field(6).type, FieldType::Float); // a number without a scale
    ASSERT_EQ(d.rowCount(), 3);
    EXPECT_EQ(d.textAt(1, 0), QStringLiteral("中信 & <Co> \"q\" 's'"));
    EXPECT_EQ(d.intAt(2, 0), 1235); // 12.345 rounded half away from zero at scale 2
    EXPECT_EQ(d.intAt(3, 0), -5000);
    EXPECT_NEAR(d.realAt(4, 0), EncodeDateTime(2026, 12, 22, 18, 30, 0), 1e-9);
    // The boolean is spelled 'False' with a capital, so the comparison must not depend on case.
    EXPECT_EQ(d.intAt(5, 0), 0);
    EXPECT_EQ(d.realAt(6, 0), 1250);
    EXPECT_EQ(d.intAt(0, 1), 8);
    EXPECT_EQ(d.intAt(2, 1), 0); // -0.004 -> -0.00
    EXPECT_TRUE(d.isNull(1, 1));
    EXPECT_FALSE(d.isNull(1, 2)); // an empty text is a text, not Null
    // The row inside the insert element counts like the others and takes its place in document
    // order, as row 2.
    EXPECT_EQ(d.intAt(0, 2), 9);
}

TEST(AdoXml, ConvertsAnAnswerDeclaredAsGbk)
{
    const QString doc = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"GBK\"?>"
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
        "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
        "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
        "<s:AttributeType name='vc_qsmc'><s:datatype dt:type='string'/></s:AttributeType>"
        "</s:ElementType></s:Schema><rs:data><z:row vc_qsmc='中信证券'/></rs:data></xml>");
    if (!GbkCodecAvailable())
        GTEST_SKIP() << "no GBK codec on this machine";
    const QByteArray gbk = UnicodeToGbk(doc);
    // If the bytes equalled the UTF-8 form, the test would pass without converting anything.
    ASSERT_NE(gbk, doc.toUtf8());
    RecordsetPtr rs = readOk(gbk);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->data().textAt(0, 0), QStringLiteral("中信证券"));
}

// Without a declaration an answer is UTF-8 until a text shows otherwise; then every text is
// GBK, also those before that one, which happened to be valid UTF-8.
TEST(AdoXml, ReadsAnUndeclaredGbkAnswerWhoseFirstRowsLookLikeUtf8)
{
    if (!GbkCodecAvailable())
        GTEST_SKIP() << "no GBK codec on this machine";
    const QString doc = QStringLiteral(
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
        "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
        "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
        "<s:AttributeType name='vc_qsmc' rs:name='券商'><s:datatype dt:type='string'/>"
        "</s:AttributeType></s:ElementType></s:Schema><rs:data>"
        "<z:row vc_qsmc='abc'/><z:row vc_qsmc='中信&amp;证券'/>"
        "<z:row vc_qsmc='&#x4E2D;信&#35777;&#x1F600;'/></rs:data></xml>");
    const QByteArray gbk = UnicodeToGbk(doc);
    // Makes sure the document holds a sequence that is not UTF-8; without one the reader would
    // have no cause to turn to GBK.
    ASSERT_FALSE(gbk.isValidUtf8());
    RecordsetPtr rs = readOk(gbk);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->field(0).name, QStringLiteral("券商"));
    ASSERT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->data().textAt(0, 0), QStringLiteral("abc"));
    EXPECT_EQ(rs->data().textAt(0, 1), QStringLiteral("中信&证券"));
    // Character references are Unicode characters, beside GBK bytes or not, in GBK or not.
    EXPECT_EQ(rs->data().textAt(0, 2), QString::fromUtf8("中信证\xF0\x9F\x98\x80"));

    // Neither UTF-8 nor GBK: refused, at the byte.
    QByteArray bad = gbk;
    // The literal is split because a hex escape takes all the hex digits that follow: in one
    // piece, the c would become part of the escape. The byte 0xFF occurs neither in UTF-8 nor as
    // the first byte of a GBK character.
    bad.replace("abc", "a\xFF"
                       "c");
    AdoXmlReadResult res;
    EXPECT_FALSE(AdoXmlReader::read(bad, &res));
    EXPECT_TRUE(res.description.contains(QLatin1String("UTF-8 or GBK")))
        << res.description.toStdString();
    EXPECT_EQ(res.offset, bad.indexOf('\xFF'));

    // Declared UTF-8, a malformed sequence stays a replacement character, as before.
    QByteArray declared = "<?xml version='1.0' encoding='UTF-8'?>" + bad;
    rs = readOk(declared);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->data().textAt(0, 0), QString::fromUtf16(u"a\uFFFDc"));
}

// The format ignores attributes of a row that the schema does not define: a peer may add
// columns this reader does not know. Duplicates, bad values and the rest are still refused.
TEST(AdoXml, IgnoresRowAttributesTheSchemaDoesNotDefine)
{
    // The unknown attributes stand before, between and after the known ones, one with a prefix and
    // one with an empty value, and the last row names its columns in reverse. A reader that
    // matched attributes by position would put values into the wrong columns.
    const QByteArray doc =
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
        "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
        "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
        "<s:AttributeType name='id'><s:datatype dt:type='int'/></s:AttributeType>"
        "<s:AttributeType name='name'><s:datatype dt:type='string'/></s:AttributeType>"
        "</s:ElementType></s:Schema><rs:data>"
        "<z:row id='1' extra='x' name='a'/><z:row newcol='' id='2'/>"
        "<z:row name='c' id='3' z:more='1' later='y'/></rs:data></xml>";
    RecordsetPtr rs = readOk(doc);
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->FieldCount(), 2);
    ASSERT_EQ(rs->RecordCount(), 3);
    const RecordsetData &d = rs->data();
    EXPECT_EQ(d.intAt(0, 0), 1);
    EXPECT_EQ(d.textAt(1, 0), QStringLiteral("a"));
    EXPECT_EQ(d.intAt(0, 1), 2);
    // The unknown newcol must not fill the column that the row leaves out, which stays Null.
    EXPECT_TRUE(d.isNull(1, 1));
    EXPECT_EQ(d.intAt(0, 2), 3);
    EXPECT_EQ(d.textAt(1, 2), QStringLiteral("c"));
}

TEST(AdoXml, MalformedDocumentsGiveAReasonAnOffsetAndNoRecordset)
{
    // Ends just after the opening data tag, so a case adds its rows and, unless it is meant to be
    // cut short, the closing tags. The id column is a 16-bit integer: 40000 is a good number but
    // above 32767, so it does not fit.
    const QByteArray head =
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
        "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
        "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
        "<s:AttributeType name='id'><s:datatype dt:type='i2'/></s:AttributeType>"
        "<s:AttributeType name='d'><s:datatype dt:type='dateTime'/></s:AttributeType>"
        "</s:ElementType></s:Schema><rs:data>";
    const struct
    {
        QByteArray doc;
        QByteArray at; // the text the offset must point at ("" = just an offset)
        const char *reasonPart;
    } cases[] = {
        {head + "<z:row id='1'/><z:row id='2'", "", ""}, // cut short
        {head + "<z:row id='40000'/></rs:data></xml>", "40000", "does not fit"},
        {head + "<z:row id='1x'/></rs:data></xml>", "1x", "does not fit"},
        {head + "<z:row d='2026-02-30T00:00:00'/></rs:data></xml>", "2026-02-30", "does not fit"},
        {head + "<z:row id='1' id='2'/></rs:data></xml>", "", ""},
        {head + "<rs:update/></rs:data></xml>", "rs:update", "pending changes"},
        {"<root/>", "", "document element"},
        {"<xml/>", "", "s:Schema"},
        {"<?xml version='1.0' encoding='Big5'?><xml/>", "Big5", "not supported"},
        {"", "", "empty"},
    };
    for (const auto &c : cases) {
        AdoXmlReadResult res;
        // Set beforehand so that the check below proves the reader clears it on failure, not
        // merely that it was false from the start.
        res.ok = true;
        RecordsetPtr rs = AdoXmlReader::read(c.doc, &res);
        EXPECT_FALSE(rs) << c.doc.toStdString();
        EXPECT_FALSE(res.ok);
        EXPECT_FALSE(res.description.isEmpty());
        EXPECT_TRUE(res.description.contains(QLatin1String(c.reasonPart)))
            << res.description.toStdString();
        if (!c.at.isEmpty()) {
            EXPECT_EQ(res.offset, c.doc.indexOf(c.at)) << res.description.toStdString();
        } else if (c.doc.size() > 0 && c.doc.startsWith(head)) {
            // Where no exact place is named, the fault still lies in the rows, so the offset may
            // not point back into the schema.
            EXPECT_GE(res.offset, head.size()) << res.description.toStdString();
        }
    }
}

TEST(AdoXml, ColumnNamesThatAreNoXmlNamesOrRepeatStayDistinct)
{
    // A row carries its values as attributes, and XML allows no two of the same name in one tag.
    // The repeated c1 and the name with a blank therefore need other attribute names, which must
    // not meet the c1 and c0 already in the list. The real names are expected back all the same.
    AdoXmlWriter w({Col{"c1", FieldType::Integer}, Col{"x y", FieldType::Integer},
                    Col{"c1", FieldType::Integer}, Col{"xmlish", FieldType::Integer},
                    Col{"c0", FieldType::Integer}});
    // No endRow follows: finish must complete the open row by itself, or the values checked below
    // would be missing.
    w.beginRow();
    for (int i = 0; i < 5; ++i)
        w.addInt(i);
    RecordsetPtr rs = readOk(w.finish());
    ASSERT_TRUE(rs);
    const QStringList names = {"c1", "x y", "c1", "xmlish", "c0"};
    // Each column holds its own index, so two columns mixed up, such as the two named c1, would
    // show.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rs->field(i).name, names[i]);
        EXPECT_EQ(rs->data().intAt(i, 0), i);
    }
}

// Names that only travel in rs:name: blanks other than the space read back as they were
// written, and a character XML 1.0 cannot carry is refused on reading (where a reference
// smuggles it in) and on writing, so that no answer read is one the writer cannot write.
TEST(AdoXml, ColumnNamesWithControlCharactersEitherReadBackOrAreRefused)
{
    for (const QString &name : {QStringLiteral("a\tb"), QStringLiteral("a\nb"),
                                QStringLiteral("a\r\nb"), QStringLiteral("&<>\"' 名")}) {
        AdoXmlWriter w({Col{name, FieldType::Integer}});
        w.beginRow();
        w.addInt(7);
        const QByteArray xml = w.finish();
        RecordsetPtr rs = readOk(xml);
        ASSERT_TRUE(rs) << xml.toStdString();
        EXPECT_EQ(rs->field(0).name, name) << xml.toStdString();
        EXPECT_EQ(rs->data().intAt(0, 0), 7);
        // Writing the recordset again must give the same bytes, so the name is escaped the same
        // way whether it comes from a caller or from a document.
        EXPECT_EQ(AdoXmlWriter::write(*rs), xml);
    }

    // Puts the given attributes into the tag of the only column. The row stores its value under
    // c0, which is why the cases that spoil just rs:name keep that as the plain name.
    const auto document = [](const QByteArray &attrs) {
        return "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
               "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
               "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
               "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
               "<s:AttributeType " +
               attrs +
               "><s:datatype dt:type='int'/></s:AttributeType>"
               "</s:ElementType></s:Schema><rs:data><z:row c0='1'/></rs:data></xml>";
    };
    // The tokenizer accepts a reference such as &#1; in a value, so it is the check of the column
    // name that must refuse these, and the reason has to say so. The last case spoils the plain
    // name, where no rs:name stands beside it.
    const QByteArray refused[] = {
        "name='c0' rs:name='a&#1;b'",
        "name='c0' rs:name='&#x1F;'",
        "name='c0' rs:name='x&#xFFFE;'",
        "name='c0' rs:name='&#xFFFF;'",
        "name='c0&#2;'",
    };
    for (const QByteArray &attrs : refused) {
        const QByteArray doc = document(attrs);
        AdoXmlReadResult res;
        RecordsetPtr rs = AdoXmlReader::read(doc, &res);
        EXPECT_FALSE(rs) << attrs.toStdString();
        EXPECT_FALSE(res.ok);
        EXPECT_TRUE(res.description.contains(QLatin1String("column name")))
            << res.description.toStdString();
        // The offset is that of the value's first byte, not of the reference within it. Going 2
        // past the last '=' skips the sign and the opening quote: for the first case the text
        // searched for is a&#1;b with its closing quote.
        EXPECT_EQ(res.offset, doc.indexOf(attrs.mid(attrs.lastIndexOf('=') + 2)))
            << attrs.toStdString();
    }
    // The same document with a tab, which XML 1.0 does allow, is read: the refusals above come
    // from the characters, not from the way the document is built.
    EXPECT_TRUE(readOk(document("name='c0' rs:name='a&#9;b'")));

    // The constructor already throws, before any row is written. The last name is a lone
    // surrogate, half of a UTF-16 pair and no character by itself.
    for (const QString &name : {QStringLiteral("a\x01"), QStringLiteral("\x1f"),
                                QString(QChar(0xFFFE)), QString(QChar(0xD800))})
        EXPECT_THROW(AdoXmlWriter({Col{name, FieldType::Integer}}), std::invalid_argument);
}

TEST(AdoXml, DateTimesRoundTripAroundTheEpochAndLeapDays)
{
    // Day 0 is 30 December 1899. Before it, the whole part counts days backwards but the fraction
    // still counts forward within the day: -1.25 is one day back, the 29th, at a quarter of that
    // day, 06:00, and not 18:00 on the 28th.
    const struct
    {
        double ole;
        const char *text;
    } cases[] = {
        {0, "1899-12-30T00:00:00"},
        {-1.25, "1899-12-29T06:00:00"},
        {EncodeDate(2024, 2, 29), "2024-02-29T00:00:00"},
        {EncodeDateTime(2026, 12, 22, 18, 30, 0, 500), "2026-12-22T18:30:00.500"},
        {EncodeDateTime(2000, 1, 1, 23, 59, 59), "2000-01-01T23:59:59"},
    };
    AdoXmlWriter w({Col{"d", FieldType::DateTime}});
    for (const auto &c : cases) {
        // The rows are left without endRow here too, so beginRow has to close the one before it.
        w.beginRow();
        w.addDateTime(c.ole);
    }
    const QByteArray xml = w.finish();
    // The search includes both quotes, so a whole second must be written without a fraction, and
    // half a second as exactly .500.
    for (const auto &c : cases)
        EXPECT_TRUE(xml.contains(QByteArray("d=\"") + c.text + '"')) << c.text;
    RecordsetPtr rs = readOk(xml);
    ASSERT_TRUE(rs);
    // 1e-8 of a day is just under a millisecond, the finest step the text carries.
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_NEAR(rs->data().realAt(0, i), cases[i].ole, 1e-8) << cases[i].text;
}

// An answer handed over whole (moved in, nobody else holding it) gives its read rows' pages
// back as the reading goes; what is read is the same as from an answer the caller keeps,
// also where the reading looks back into the document: the data element's end tag matched
// against its start, rows of another form between the usual ones, a schema after the data.
TEST(AdoXml, AnAnswerHandedOverReadsTheSameAsOneTheCallerKeeps)
{
    const QByteArray list = kxbench::brokerAnswer(150000); // several stretches given back
    // 9 and, below, 11 are the lengths of the tags searched for, so the positions lie just behind
    // them.
    const qsizetype dataAt = list.indexOf("<rs:data>") + 9;
    const qsizetype schemaAt = list.indexOf("<s:Schema");
    const qsizetype schemaEnd = list.indexOf("</s:Schema>") + 11;
    QByteArray unusual = list;
    // A row of the slow road in the middle, under a prefix of its own.
    const qsizetype middle = unusual.indexOf("<z:row", dataAt + (unusual.size() - dataAt) / 2);
    // Goes in right before the start of a row in the second half of the data, so complete rows of
    // the usual form stand on both sides.
    unusual.insert(middle, "<r:row xmlns:r='#RowsetSchema' L_ID='-1' l_ztbh='1' vc_qsdm='X' "
                           "vc_qsmc='Y' vc_xwhy='Z'/>\n");
    // Moves the schema behind the data, so the rows come before the column types they must be read
    // with. The copy is taken before the removal, and the place for it is searched for afterwards,
    // because removing it shifts all later positions.
    QByteArray dataFirst = list;
    const QByteArray schema = dataFirst.mid(schemaAt, schemaEnd - schemaAt);
    dataFirst.remove(schemaAt, schemaEnd - schemaAt);
    dataFirst.insert(dataFirst.indexOf("</xml>"), schema);
    for (const QByteArray &doc : {list, unusual, dataFirst}) {
        AdoXmlReadResult kept;
        RecordsetPtr fromKept = AdoXmlReader::read(doc, &kept);
        ASSERT_TRUE(kept.ok) << kept.description.toStdString();
        AdoXmlReadResult handed;
        // Copying from pointer and size gives the temporary a buffer of its own. A plain copy of
        // doc would share the buffer with it, and the reader would then not be the sole holder.
        RecordsetPtr fromHanded =
            AdoXmlReader::read(QByteArray(doc.constData(), doc.size()), &handed);
        ASSERT_TRUE(handed.ok) << handed.description.toStdString() << " at " << handed.offset;
        QString why;
        EXPECT_TRUE(kxtest::sameRows(fromKept->data(), fromHanded->data(), &why))
            << why.toStdString();
        // At least, not exactly: the document with the inserted row has 150001.
        EXPECT_GE(fromHanded->RecordCount(), 150000);
    }
}
