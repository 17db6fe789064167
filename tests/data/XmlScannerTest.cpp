// The answer reader's tokenizer, through the reader: what XML allows is read as pugixml's tree
// read it before (compared cell by cell with that reader, kept as a reference), what XML
// forbids is refused at its byte.

#include "tests/data/AdoXmlDomReference.h"

#include "bench/data/BrokerData.h"
#include "runtime/data/AdoXmlReader.h"
#include "runtime/data/XmlScanner.h"
#include "tests/support/GuardedPage.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <cstring>

using namespace kxrt;

namespace {

// The open tag of the document element with the namespaces the tests use. It is left open so that
// cases can put the parts in another order or break off early.
const QByteArray kHead = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                         "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                         "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>";
// Two columns: id, an integer, is column 0 and t, a text, is column 1. The calls of textAt(1, 0)
// below read t in the first row.
const QByteArray kSchema =
    "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
    "<s:AttributeType name='id'><s:datatype dt:type='int'/></s:AttributeType>"
    "<s:AttributeType name='t'><s:datatype dt:type='string'/></s:AttributeType>"
    "</s:ElementType></s:Schema>";

// A complete document around the given content of rs:data. Cases that need the closing tags
// missing build theirs from kHead and kSchema instead.
QByteArray doc(const QByteArray &data)
{
    return kHead + kSchema + "<rs:data>" + data + "</rs:data></xml>";
}

// The new reader and the tree reader agree on the document: both read it to the same rows.
void expectSameAsTreeReader(const QByteArray &xml, const char *what)
{
    AdoXmlReadResult res;
    RecordsetPtr rs = AdoXmlReader::read(xml, &res);
    const kxtest::DomReadResult dom = kxtest::readAdoXmlWithDom(xml);
    // Checked first, because an input that the tree reader skips would otherwise look like a
    // failure of that reader. The ASSERTs leave this helper only; the caller's loop goes on with
    // its next document.
    ASSERT_TRUE(dom.compared) << what;
    ASSERT_TRUE(rs) << what << ": " << res.description.toStdString() << " at " << res.offset;
    ASSERT_TRUE(dom.rs) << what << ": " << dom.description.toStdString();
    QString why;
    EXPECT_TRUE(kxtest::sameRows(rs->data(), dom.rs->data(), &why))
        << what << ": " << why.toStdString();
}

} // namespace

TEST(XmlScanner, ReadsWhatXmlAllowsAsTheTreeReaderDid)
{
    // Some cases hide things that must not become rows: the row with id 9 is text inside a CDATA
    // section, and the one with id 5 is content of another row. Others mix forms within one value:
    // '&#49;2' has to arrive as the integer 12, and CR LF counts as one blank while the reference
    // &#13; stays a carriage return. The attribute x:y has a prefix that is declared nowhere and
    // is passed over like the other unknown ones.
    const struct
    {
        const char *what;
        QByteArray xml;
    } cases[] = {
        {"both quote kinds, blanks around '='",
         doc("<z:row id = \"1\"\tt\n=\n'it\"s'/><z:row t=\"it's\" id='2' />")},
        {"comments, processing instructions, CDATA and text between rows",
         doc("\n <!-- a - less comment --><?note x?>text<![CDATA[<z:row id='9'/>]]>"
             "<z:row id='1'/>more &amp; &#x41;<z:row id='2'/><!---->")},
        {"white space in values: tab, line feed and CR LF are blanks, references are kept",
         doc("<z:row t='a\tb\nc\r\nd\re&#9;&#10;&#13;f'/>")},
        {"references: the five entities, decimal, hex, beyond the BMP",
         doc("<z:row t='&lt;&gt;&amp;&apos;&quot;&#20013;&#x4E2D;&#x1F600;&#xa;' id='&#49;2'/>")},
        {"a row with content, which is passed over",
         doc("<z:row id='1'><z:row id='5'/>x<![CDATA[y]]></z:row><z:row id='2'></z:row>")},
        {"rows in rs:insert and under a prefix of their own",
         doc("<rs:insert><z:row id='1'/><!--c--></rs:insert>"
             "<q:row xmlns:q='#RowsetSchema' id='2'/>")},
        {"attributes the schema does not define, also many of them",
         doc("<z:row a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' a10='' a11='' "
             "a12='' a13='' a14='' a15='' a16='' a17='' a18='' id='1' x:y='2'/>")},
        {"the data before the schema",
         kHead + "<rs:data><z:row id='3' t='c'/></rs:data>" + kSchema + "</xml>"},
        {"a declaration, a comment and a PI around the document element",
         "<?xml version='1.0' encoding='utf-8' ?><!--c--><?pi?>\n" + doc("<z:row id='1'/>") +
             "\n<!--after--><?pi after?>\n"},
        {"blanks before the declaration", "\n  <?xml version='1.0'?>" + doc("")},
        {"an empty data element and an empty text", doc("<z:row t=''/>")},
        {"integers at their limits, signs and zeros",
         doc("<z:row id='2147483647'/><z:row id='-2147483648'/><z:row id='+7'/>"
             "<z:row id='-0'/><z:row id='007'/><z:row id=''/>")},
        {"other elements of the document element, a second schema and data, passed over",
         kHead + kSchema + "<other><deep><deeper a='1'/></deep></other>" +
             "<rs:data><z:row id='1'/></rs:data><rs:data><z:row id='2'/></rs:data>" + kSchema +
             "</xml>"},
    };
    for (const auto &c : cases)
        expectSameAsTreeReader(c.xml, c.what);

    // And the answers the servers give: broker lists of a few sizes.
    for (int rows : {0, 1, 2, 300, 1000})
        expectSameAsTreeReader(kxbench::brokerAnswer(rows), "broker answer");
}

TEST(XmlScanner, TheReferencesAndBlanksOfAValueAreReadAsXmlSays)
{
    // The comparison with the tree reader shows agreement only; here the text itself is fixed. The
    // tab and the CR LF each become one blank, &#10; stays a line feed, &#x1F600; becomes a
    // surrogate pair in the QString, and &#1; is accepted although the raw byte is refused in the
    // next test.
    RecordsetPtr rs = AdoXmlReader::read(doc("<z:row t='a\tb\r\nc&#10;&#x1F600;&amp;&#1;'/>"));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->data().textAt(1, 0), QString::fromUtf16(u"a b c\n\U0001F600&\x01"));
}

TEST(XmlScanner, RefusesWhatXmlForbidsWhereItIs)
{
    const struct
    {
        QByteArray xml;
        // An empty text stands for the end of the document, where input that breaks off inside a
        // value or before a closing tag is reported. A tag, comment or CDATA section that is never
        // closed is reported where it begins instead, as "z:row id" shows. For a repeated
        // attribute the text includes the value, since "x='2'" is the second x and the one to
        // blame.
        QByteArray at; // the offset points at its first occurrence
        const char *reasonPart;
    } cases[] = {
        {doc("<z:row t='a<b'/>"), "<b'", "'<' in an attribute value"},
        {doc("<z:row t='&nbsp;'/>"), "&nbsp;", "entity &nbsp; is not defined"},
        {doc("<z:row t='a & b'/>"), "& b", "starts no reference"},
        {doc("<z:row t='&#0;'/>"), "&#0;", "to no character"},
        {doc("<z:row t='&#xD800;'/>"), "&#xD800;", "to no character"},
        {doc("<z:row t='&#x110000;'/>"), "&#x110000;", "to no character"},
        {doc("<z:row t='&#12a;'/>"), "&#12a;", "malformed character reference"},
        {doc("<z:row t='&#x;'/>"), "&#x;", "malformed character reference"},
        {doc("<z:row id='1' x='1' x='2'/>"), "x='2'", "attribute x appears twice"},
        {doc("<z:row id='1' t='a' id='2'/>"), "id='2'", "attribute id appears twice"},
        {doc("<z:row t='a'id='1'/>"), "id='1'", "blank was expected"},
        {doc("<z:row id=1/>"), "1/>", "value in quotes"},
        {doc("<z:row id/>"), "/>", "'=' was expected"},
        {doc("<z:row t='a\x01'/>"), "\x01", "U+0001 is not allowed"},
        {doc("<z:row/>\x02"), "\x02", "U+0002 is not allowed"},
        {doc("<z:row/>]]>"), "]]>", "']]>' in text"},
        {doc("<z:row/>&bogus;"), "&bogus;", "not defined"},
        {doc("<!-- a -- b -->"), "-- b", "'--' inside a comment"},
        {doc("<z:row id='1'></z:rows>"), "z:rows>", "does not match"},
        {doc("<1row/>"), "1row", "an element name was expected"},
        {doc("<z:row t='a'/ >"), "/ >", "'/' not followed by '>'"},
        {doc("<![CDATA[x"), "<![CDATA[x", "inside a CDATA section"},
        {doc("<!DOCTYPE x>"), "<!DOCTYPE", "document type declaration"},
        {doc("<!ELEMENT x>"), "<!ELEMENT", "'<!' that starts no comment or CDATA"},
        {doc("<?xml version='1.0'?>"), "<?xml", "declaration that is not at"},
        {"<!DOCTYPE xml [<!ENTITY e 'x'>]>" + doc(""), "<!DOCTYPE", "document type declaration"},
        {doc("") + "<xml/>", "xml/>", "a second document element"},
        {doc("") + "tail", "tail", "text after the document element"},
        {"lead" + doc(""), "lead", "text before the document element"},
        {kHead + kSchema + "<rs:data><z:row t='open", "", "ends inside an attribute value"},
        {kHead + kSchema + "<rs:data><z:row id='1'", "z:row id", "ends inside the tag <z:row>"},
        {doc("<!-- open"), "<!-- open", "ends inside a comment"},
        {kHead + kSchema + "<rs:data><z:row/>", "", "ends before </rs:data>"},
        {kHead + kSchema, "", "ends before </xml>"},
        {kHead + "<rs:data><z:row/></rs:data><s:Schema>", "", "ends before </s:Schema>"},
        {QByteArray("   "), "", "there is no document element"},
    };
    for (const auto &c : cases) {
        AdoXmlReadResult res;
        EXPECT_FALSE(AdoXmlReader::read(c.xml, &res)) << c.xml.toStdString();
        // The prefix marks faults of the XML itself. The fuzz seed test below relies on it to tell
        // them from other refusals.
        EXPECT_TRUE(res.description.startsWith(QLatin1String("not well-formed XML: ")))
            << res.description.toStdString();
        EXPECT_TRUE(res.description.contains(QLatin1String(c.reasonPart)))
            << c.reasonPart << " / " << res.description.toStdString();
        // Searched for after the schema where the document has one.
        const qsizetype from = c.xml.startsWith(kHead + kSchema) ? (kHead + kSchema).size() : 0;
        // Without the start position a short text could be found too early: "/>" already occurs in
        // the schema, at its first s:datatype. Documents that do not begin with the head and the
        // schema are searched from byte 0.
        EXPECT_EQ(res.offset, c.at.isEmpty() ? c.xml.size() : c.xml.indexOf(c.at, from))
            << res.description.toStdString();
    }
}

// What the tokenizer needs but pugixml's load gave for free: the wide codings and Latin-1 are
// converted first, a byte order mark is passed over, bytes made from raw data are read
// without running past their end.
TEST(XmlScanner, ReadsWideAndLatin1DocumentsAndRawBytes)
{
    const QString text = QString::fromUtf8(doc("<z:row id='1' t='中信 é'/>"));
    // Only this encoder writes a byte order mark. The big-endian UTF-16 and the UTF-32 input come
    // without one, so their coding has to be recognised from the first bytes of the document.
    QStringEncoder le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder be(QStringEncoder::Utf16BE);
    QStringEncoder le32(QStringEncoder::Utf32LE);
    // The encoders return a proxy that converts on demand; wrapping it in a QByteArray makes the
    // bytes at once.
    const QByteArray inputs[] = {QByteArray(le(text)), QByteArray(be(text)), QByteArray(le32(text)),
                                 "\xEF\xBB\xBF" + text.toUtf8()};
    for (const QByteArray &in : inputs) {
        AdoXmlReadResult res;
        RecordsetPtr rs = AdoXmlReader::read(in, &res);
        ASSERT_TRUE(rs) << res.description.toStdString();
        EXPECT_EQ(rs->data().textAt(1, 0), QStringLiteral("中信 é"));
    }

    // The byte E9 is é in Latin-1 but no valid UTF-8 in this place, so the value comes out right
    // only if the declared coding is followed.
    const QByteArray latin1 =
        "<?xml version='1.0' encoding='ISO-8859-1'?>" + doc("<z:row t='caf\xE9'/>");
    RecordsetPtr rs = AdoXmlReader::read(latin1);
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->data().textAt(1, 0), QStringLiteral("café"));

    // A document cut short inside a value, in bytes that are not followed by a terminator.
    const QByteArray whole = doc("<z:row t='abcdef'/>") + "XXXX";
    // fromRawData neither copies nor terminates, so whole has to outlive cut. Right behind the cut
    // lies the rest of the value with its closing quote: a reader that ran past the end would find
    // a complete document and accept it.
    const QByteArray cut = QByteArray::fromRawData(whole.constData(), whole.indexOf("cdef"));
    AdoXmlReadResult res;
    EXPECT_FALSE(AdoXmlReader::read(cut, &res));
    // The fault is reported at the end of the view, not at some byte behind it.
    EXPECT_EQ(res.offset, cut.size()) << res.description.toStdString();
}

// Every seed of the reader's fuzz target, and each of its prefixes cut at every 7th byte:
// where the tree reader read a document, the new reader reads the same rows, or refuses it
// as not well-formed (pugixml lets some faults pass); where the new one reads, so did the
// tree reader.
TEST(XmlScanner, AgreesWithTheTreeReaderOnTheFuzzSeedsAndTheirPrefixes)
{
    // The directory comes from a macro set by the build.
    const QDir dir(QStringLiteral(KX_ADOXML_CORPUS));
    const QStringList seeds = dir.entryList(QDir::Files);
    // Without this an empty directory would let the loops run zero times.
    ASSERT_FALSE(seeds.isEmpty()) << KX_ADOXML_CORPUS;
    int compared = 0;
    for (const QString &name : seeds) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        // The whole seed comes first, then shorter prefixes: a seed of 20 bytes is tried at 20, 13
        // and 6. Short steps let the cuts fall inside tags, values and references alike.
        for (qsizetype len = whole.size(); len > 0; len -= 7) {
            const QByteArray xml = whole.left(len);
            const kxtest::DomReadResult dom = kxtest::readAdoXmlWithDom(xml);
            if (!dom.compared) // a cut inside a character, or a GBK seed
                continue;
            ++compared;
            AdoXmlReadResult res;
            RecordsetPtr rs = AdoXmlReader::read(xml, &res);
            // If the new reader accepts a document, the tree reader must have accepted it as well,
            // with the same rows.
            if (rs) {
                ASSERT_TRUE(dom.rs) << name.toStdString() << " cut at " << len;
                QString why;
                EXPECT_TRUE(kxtest::sameRows(rs->data(), dom.rs->data(), &why))
                    << name.toStdString() << " cut at " << len << ": " << why.toStdString();
            } else if (dom.rs) {
                // Here the tree reader alone accepted the document, which is allowed just for
                // faults of form. A complaint about the schema or a value would mean that the two
                // disagree on the content. If both refuse, their reasons are not compared.
                EXPECT_TRUE(res.description.startsWith(QLatin1String("not well-formed XML")))
                    << name.toStdString() << " cut at " << len << ": "
                    << res.description.toStdString();
            }
        }
    }
    // Guards against a filter that skips nearly everything: the test would then pass with hardly a
    // document compared.
    EXPECT_GT(compared, 100);
}

// An attribute value is scanned sixteen bytes at a time: one whose document ends right
// before a page nobody may read is scanned without touching that page, whatever its length,
// and reads as written.
TEST(XmlScanner, AValueAtTheVeryEndOfItsPageIsReadWithoutReadingPastIt)
{
    const kxtest::GuardedPage guarded;
    ASSERT_TRUE(guarded.isValid());
    char *const guard = guarded.end();
    for (int n = 0; n < 40; ++n) {
        for (const QByteArray &closing : {QByteArray("'"), QByteArray("")}) {
            const QByteArray value = QByteArray(n, 'v') + (n % 2 ? "\xe4\xb8\xad" : "");
            const QByteArray text = "'" + value + closing;
            char *const begin = guard - 1 - text.size();
            std::memcpy(begin, text.constData(), size_t(text.size()));
            guard[-1] = 0; // the terminator the scanner stops on
            adoxml::XmlScanner in(begin, guard - 1);
            if (closing.isEmpty()) {
                EXPECT_THROW(in.attrValue(), adoxml::ReadError) << n;
                continue;
            }
            EXPECT_EQ(in.attrValue(), std::string_view(value.constData(), size_t(value.size())));
            EXPECT_TRUE(in.atEnd());
        }
    }
}
