#include "runtime/data/AdoXmlReader.h"

#include "runtime/data/AdoXmlRowReader.h"
#include "runtime/data/AdoXmlSchema.h"
#include "runtime/data/XmlScanner.h"
#include "runtime/rtl/Codecs.h"

#include <QStringDecoder>

#include <cstring>

namespace kxrt {

namespace {

using namespace adoxml;

// The document element, the schema and the data element in one pass over the bytes, the rows
// decoded as they come. A data element before the schema is checked first and read once the
// schema is known.
class DocumentReader
{
public:
    // releaseRead: see AdoXmlRowReader.
    DocumentReader(const char *begin, const char *end, TextCoding coding, bool releaseRead)
        : m_in(begin, end)
        , m_coding(coding)
        , m_releaseRead(releaseRead)
    {}

    RecordsetPtr run()
    {
        if (m_in.end() - m_in.p >= 3 && std::memcmp(m_in.p, "\xEF\xBB\xBF", 3) == 0)
            m_in.p += 3;
        prolog();
        XmlTag tag;
        m_in.startTag(tag);
        const int root = m_tree.add({tag.name, tag.at, -1, std::move(tag.attrs), {}});
        if (localName(tag.name) != "xml")
            throw ReadError{QStringLiteral("the document element is not \"xml\""), nullptr};
        if (!tag.empty)
            rootContent(root);
        epilog();
        if (m_schema < 0)
            throw ReadError{QStringLiteral("there is no s:Schema element"), nullptr};
        columnsReady();
        if (m_dataContent) {
            m_in.p = m_dataContent;
            AdoXmlRowReader(m_in, m_tree, m_cols, m_coding, m_releaseRead).read(m_data);
        }
        return Recordset::create(std::move(m_cols.rows));
    }

private:
    // Up to the document element: the declaration, comments, processing instructions.
    void prolog()
    {
        // Blanks before the declaration are taken, as answers were trimmed before they were
        // read, once.
        for (bool first = true;; first = false) {
            m_in.skipSpace();
            if (m_in.atEnd())
                m_in.fail(QStringLiteral("there is no document element"), m_in.p);
            if (*m_in.p != '<')
                m_in.fail(QStringLiteral("text before the document element"), m_in.p);
            if (m_in.p[1] == '?')
                m_in.pi(first);
            else if (m_in.p[1] == '!')
                m_in.markup(false);
            else
                return;
        }
    }

    void epilog()
    {
        for (;;) {
            m_in.skipSpace();
            if (m_in.atEnd())
                return;
            if (*m_in.p != '<')
                m_in.fail(QStringLiteral("text after the document element"), m_in.p);
            if (m_in.p[1] == '?')
                m_in.pi(false);
            else if (m_in.p[1] == '!')
                m_in.markup(false);
            else
                m_in.fail(QStringLiteral("a second document element"), m_in.p + 1);
        }
    }

    void rootContent(int root)
    {
        const std::string_view rootName = m_tree[root].name;
        const char *rootAt = m_tree[root].at;
        XmlTag tag;
        while (m_in.nextChild(rootName, rootAt)) {
            m_in.startTag(tag);
            const int node = m_tree.add({tag.name, tag.at, root, std::move(tag.attrs), {}});
            if (m_schema < 0 && m_tree.isElement(node, kNsSchema, "Schema")) {
                m_schema = node;
                if (!tag.empty)
                    m_in.content(tag.name, tag.at, &m_tree, node);
            } else if (m_data < 0 && m_tree.isElement(node, kNsRowset, "data")) {
                m_data = node;
                if (tag.empty)
                    continue;
                if (m_schema >= 0) {
                    columnsReady();
                    AdoXmlRowReader(m_in, m_tree, m_cols, m_coding, m_releaseRead).read(node);
                } else {
                    m_dataContent = m_in.p;
                    m_in.content(tag.name, tag.at);
                }
            } else {
                // Other elements are checked and passed over.
                m_tree.removeLast();
                if (!tag.empty)
                    m_in.content(tag.name, tag.at);
            }
        }
    }

    void columnsReady()
    {
        if (!m_cols.rows)
            m_cols = readColumns(m_tree, m_schema, m_coding);
    }

    XmlScanner m_in;
    XmlTree m_tree;
    TextCoding m_coding;
    bool m_releaseRead;
    Columns m_cols;
    int m_schema = -1;
    int m_data = -1;
    const char *m_dataContent = nullptr; // a data element met before the schema, to read after
};

// UTF-16 and UTF-32 documents, found as the XML rules guess them from the first bytes.
QStringDecoder::Encoding wideEncoding(const QByteArray &b)
{
    auto at = [&](int i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0x100u; };
    const unsigned d0 = at(0), d1 = at(1), d2 = at(2), d3 = at(3);
    using E = QStringDecoder::Encoding;
    if ((d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) ||
        (d0 == 0 && d1 == 0 && d2 == 0 && d3 == 0x3C))
        return E::Utf32BE;
    if ((d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0) ||
        (d0 == 0x3C && d1 == 0 && d2 == 0 && d3 == 0))
        return E::Utf32LE;
    if ((d0 == 0xFE && d1 == 0xFF) || (d0 == 0 && d1 == 0x3C))
        return E::Utf16BE;
    if ((d0 == 0xFF && d1 == 0xFE) || (d0 == 0x3C && d1 == 0))
        return E::Utf16LE;
    return E::Utf8;
}

// The encoding named by the XML declaration, or empty.
QByteArray declaredEncoding(const QByteArray &bytes)
{
    if (!bytes.startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return {};
    const QByteArray decl = bytes.left(end);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype i = decl.indexOf('=', at);
    if (i < 0)
        return {};
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t'))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return {};
    const char q = decl[i];
    const qsizetype close = decl.indexOf(q, i + 1);
    return close < 0 ? QByteArray() : decl.mid(i + 1, close - i - 1).trimmed();
}

// GBK bytes made UTF-8 in place; false, with the refusal in `res`, when they are not `what`.
bool gbkToUtf8(QByteArray &bytes, const QString &what, AdoXmlReadResult &res)
{
    CodecStatus st;
    const QString text = GbkToUnicode(bytes, &st);
    if (!st.ok) {
        res.description = QStringLiteral("the answer is not valid %1 text").arg(what);
        res.offset = st.errorPos;
        return false;
    }
    bytes = text.toUtf8();
    return true;
}

} // namespace

RecordsetPtr AdoXmlReader::read(QByteArray bytes, AdoXmlReadResult *result)
{
    AdoXmlReadResult local;
    AdoXmlReadResult &res = result ? *result : local;
    res = AdoXmlReadResult();

    const QByteArray enc = declaredEncoding(bytes);
    bool converted = false;
    TextCoding coding = TextCoding::Utf8;
    if (IsGbkEncodingName(QString::fromLatin1(enc))) {
        // Windows hosts send GBK.
        if (!gbkToUtf8(bytes, QString::fromLatin1(enc), res))
            return {};
        converted = true;
    } else if (!enc.isEmpty()) {
        const QByteArray e = enc.toLower();
        if (e != "utf-8" && e != "utf8" && e != "us-ascii" && e != "ascii" && e != "iso-8859-1" &&
            e != "latin1" && e != "utf-16") {
            res.description = QStringLiteral("the encoding \"%1\" is not supported")
                                  .arg(QString::fromLatin1(enc));
            res.offset = bytes.indexOf(enc);
            return {};
        }
        if (e == "iso-8859-1" || e == "latin1")
            bytes = QString::fromLatin1(bytes).toUtf8();
    } else if (const auto wide = wideEncoding(bytes); wide != QStringDecoder::Utf8) {
        QStringDecoder decode(wide);
        bytes = QString(decode(bytes)).toUtf8();
    } else {
        // An undeclared 8-bit answer is UTF-8 unless one of its texts is not; then it is
        // GBK. The texts are checked as they are decoded, not the whole answer first.
        coding = TextCoding::Utf8OrGbk;
    }
    if (bytes.isEmpty()) {
        res.description = QStringLiteral("the answer is empty");
        res.offset = 0;
        return {};
    }
    // The bytes are read where they are; the scans stop on the terminator that a byte array
    // holds after its end, which one made from raw data may lack.
    if (!bytes.data_ptr().isMutable())
        bytes = QByteArray(bytes.constData(), bytes.size());
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // The bytes are this call's alone (moved in, or copied above): the rows' pages can go as
    // they are read, unless an undeclared answer may have to be read again as GBK.
    const bool releaseRead = bytes.isDetached() && coding == TextCoding::Utf8;
    RecordsetPtr rs;
    try {
        try {
            rs = DocumentReader(begin, end, coding, releaseRead).run();
        } catch (const NotUtf8 &) {
            // Then it is GBK, read as a declared GBK answer is: converted whole, so that a
            // character reference (a Unicode character, whatever the answer's coding) and the
            // GBK bytes around it become one text.
            if (!gbkToUtf8(bytes, QStringLiteral("UTF-8 or GBK"), res))
                return {};
            converted = true;
            begin = bytes.constData();
            end = begin + bytes.size();
            rs = DocumentReader(begin, end, TextCoding::Utf8, bytes.isDetached()).run();
        }
    } catch (const ReadError &e) {
        res.description = e.reason;
        res.offset =
            e.where && e.where >= begin && e.where <= end ? qsizetype(e.where - begin) : -1;
    } catch (const ERecordsetError &e) {
        res.description = e.message();
    }
    res.ok = rs != nullptr;
    if (!res.ok && converted)
        res.description += QStringLiteral(" (offset in the UTF-8 form of the GBK answer)");
    return rs;
}

} // namespace kxrt
