/*
 * Finds elements, attributes and relationships in workbook XML by local name, and cuts large parts
 * into pieces that pugixml can parse one by one. Small parts go whole through parsePart, and the
 * lookup helpers then work on the resulting tree. Large ones go through ElementBatches: Start
 * locates the container's byte range by plain text search, then Next is called until it returns
 * false, each call moving FPos towards FEnd. Because tags are searched as bytes, the prefix found
 * on the document element is put into every tag searched for.
 */
#include "import/XmlParts.h"

#include <QStringList>

#include <cstring>

namespace kximport {

namespace {

// Indentation between elements is still dropped: the flag keeps whitespace only where it is its
// parent's sole child.
constexpr unsigned ParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata_single; // "<t> </t>" is a blank, not nothing

// A lower bound for a cut, not a maximum: a batch runs on to the next end tag.
constexpr qsizetype BatchBytes = 1024 * 1024;

// Returns a pointer into the given name, without a copy, so it lives only as long as that name.
const char *localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

QString parseErrorText(const pugi::xml_parse_result &r)
{
    return QStringLiteral("XML格式错误（第%1字节）：%2")
        .arg(qint64(r.offset))
        .arg(QString::fromUtf8(r.description()));
}

bool utf16(const QByteArray &xml)
{
    return xml.startsWith("\xff\xfe") || xml.startsWith("\xfe\xff");
}

// The prefix of the document element's name, with its colon ("x:"), or "".
QByteArray rootPrefix(const QByteArray &xml)
{
    qsizetype p = 0;
    while ((p = xml.indexOf('<', p)) >= 0) {
        // A '<' followed by '?' or '!' opens the XML declaration or other markup, not an element,
        // so the scan moves on to the next one.
        if (p + 1 < xml.size() && xml[p + 1] != '?' && xml[p + 1] != '!') {
            qsizetype e = p + 1;
            while (e < xml.size() && !isNameEnd(xml[e]))
                ++e;
            const QByteArray name = xml.mid(p + 1, e - p - 1);
            const qsizetype colon = name.indexOf(':');
            return colon < 0 ? QByteArray() : name.left(colon + 1);
        }
        ++p;
    }
    return QByteArray();
}

// The first start tag "<name" (followed by a name end) at or after `from`, or -1.
qsizetype findStartTag(const QByteArray &xml, const QByteArray &name, qsizetype from)
{
    const QByteArray open = '<' + name;
    for (qsizetype p = xml.indexOf(open, from); p >= 0; p = xml.indexOf(open, p + 1)) {
        const qsizetype after = p + open.size();
        // Without this test a search for "row" would also stop at "<rowBreaks". The '/' in
        // isNameEnd lets "<row/>" match.
        if (after < xml.size() && isNameEnd(xml[after]))
            return p;
    }
    return -1;
}

} // namespace

bool parsePart(pugi::xml_document &doc, const QByteArray &xml, const QString &part,
               ReadError &error)
{
    // The encoding is detected here, so a UTF-16 part is accepted when parsed whole. load_buffer
    // works on its own copy, so the document does not depend on xml afterwards.
    const pugi::xml_parse_result r = doc.load_buffer(xml.constData(), std::size_t(xml.size()),
                                                     ParseOptions, pugi::encoding_auto);
    if (!r) {
        error.part = part;
        error.what = parseErrorText(r);
        return false;
    }
    return true;
}

bool isElement(const pugi::xml_node &node, const char *local)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node.name()), local) == 0;
}

pugi::xml_node childElement(const pugi::xml_node &node, const char *local)
{
    for (pugi::xml_node c : node.children()) {
        if (isElement(c, local))
            return c;
    }
    // An empty node, whose children and attributes are empty as well, so callers can chain lookups
    // without testing for it.
    return {};
}

const char *prefixedAttribute(const pugi::xml_node &node, const char *local)
{
    for (pugi::xml_attribute a : node.attributes()) {
        if (std::strcmp(localName(a.name()), local) == 0)
            return a.value();
    }
    return "";
}

std::vector<Relationship> relationships(const pugi::xml_document &rels)
{
    std::vector<Relationship> out;
    for (pugi::xml_node r : rels.document_element().children()) {
        if (!isElement(r, "Relationship"))
            continue;
        out.push_back({QString::fromUtf8(r.attribute("Id").value()),
                       QString::fromUtf8(r.attribute("Type").value()),
                       QString::fromUtf8(r.attribute("Target").value())});
    }
    return out;
}

QString resolveTarget(const QString &fromPart, const QString &target)
{
    QStringList parts;
    // From "xl/worksheets/sheet1.xml", "../media/a.xml" starts with xl, worksheets; ".." drops
    // worksheets, giving "xl/media/a.xml". A ".." at the root is ignored.
    if (!target.startsWith(u'/')) {
        parts = fromPart.split(u'/');
        parts.removeLast(); // the part's own name
    }
    for (const QString &p : target.split(u'/', Qt::SkipEmptyParts)) {
        if (p == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (p != u".") {
            parts << p;
        }
    }
    // A source part with a leading slash splits into an empty first segment. Dropping it keeps the
    // result in the archive's form, without a leading slash.
    parts.removeAll(QString());
    return parts.join(u'/');
}

QString relationshipsPartOf(const QString &part)
{
    // Without a slash the index is -1, so the folder is empty and "workbook.xml" gives
    // "_rels/workbook.xml.rels".
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

QString relationshipId(const pugi::xml_node &sheet)
{
    for (pugi::xml_attribute a : sheet.attributes()) {
        const char *name = a.name();
        // The prefix is required but not compared, so any prefix bound to the relationships
        // namespace works, while a plain "id" is passed over.
        if (std::strchr(name, ':') && std::strcmp(localName(name), "id") == 0)
            return QString::fromUtf8(a.value());
    }
    return QString();
}

QString stringItemText(const pugi::xml_node &item)
{
    QString out;
    // Only direct children are looked at, which keeps the <t> inside a phonetic guide out. Runs
    // "AB" and "C" join to "ABC".
    for (pugi::xml_node c : item.children()) {
        if (isElement(c, "t")) {
            out += QString::fromUtf8(c.text().get());
        } else if (isElement(c, "r")) {
            if (pugi::xml_node t = childElement(c, "t"))
                out += QString::fromUtf8(t.text().get());
        }
    }
    return out;
}

// FXml is a reference, so the caller's bytes must outlive this object.
ElementBatches::ElementBatches(const QByteArray &xml, const char *container, const char *local)
    : FXml(xml)
    , FContainer(container)
    , FLocal(local)
{}

bool ElementBatches::Start(ReadError &error, const QString &part)
{
    // The searches below compare single bytes and Next parses as UTF-8, so two-byte text would
    // never match.
    if (utf16(FXml)) {
        error.part = part;
        error.what = QStringLiteral("不支持UTF-16编码的工作表");
        return false;
    }
    const QByteArray prefix = rootPrefix(FXml);
    FEndTag = "</" + prefix + FLocal + '>';
    const QByteArray container = prefix + FContainer;
    const qsizetype open = findStartTag(FXml, container, 0);
    // An empty range makes the first Next return false, which is how the early returns below mean
    // "no batches".
    FPos = FEnd = 0;
    if (open < 0)
        return true;
    const qsizetype gt = FXml.indexOf('>', open);
    if (gt < 0 || FXml[gt - 1] == '/')
        return true; // missing its end, which the parser reports, or empty
    const qsizetype close = FXml.indexOf("</" + container + '>', gt);
    if (close < 0) {
        error.part = part;
        error.what = QStringLiteral("XML格式错误：缺少</%1>").arg(QString::fromUtf8(container));
        return false;
    }
    FPos = gt + 1;
    FEnd = close;
    const QByteArrayView region(FXml.constData() + FPos, FEnd - FPos);
    FWhole =
        region.contains(QByteArrayView("<![CDATA[")) || region.contains(QByteArrayView("<!--"));
    return true;
}

bool ElementBatches::Next(pugi::xml_document &doc, ReadError &error, const QString &part)
{
    if (FPos >= FEnd)
        return false;
    qsizetype end = FEnd;
    if (!FWhole && FEnd - FPos > BatchBytes) {
        // With FPos at 500 the search starts at 1049076; a "</row>" found at 1049200 ends the
        // batch at 1049206, so no element is split. If no end tag is left before the container's
        // end, the batch takes all the rest.
        const qsizetype tag = FXml.indexOf(FEndTag, FPos + BatchBytes);
        if (tag >= 0 && tag < FEnd)
            end = tag + FEndTag.size();
    }
    // A batch has many top-level nodes and no single root, which parse_fragment permits. Loading
    // replaces the document's content, so nodes of the previous batch must not be used after this.
    const pugi::xml_parse_result r =
        doc.load_buffer(FXml.constData() + FPos, std::size_t(end - FPos),
                        ParseOptions | pugi::parse_fragment, pugi::encoding_utf8);
    if (!r) {
        error.part = part;
        // The parser's offset counts from the batch's start; adding FPos makes it a position in
        // the whole part.
        error.what = QStringLiteral("XML格式错误（第%1字节）：%2")
                         .arg(qint64(FPos) + qint64(r.offset))
                         .arg(QString::fromUtf8(r.description()));
        return false;
    }
    FPos = end;
    return true;
}

double ElementBatches::Done() const
{
    // Measured against the whole part, so it stays just below 1 after the last batch, as the
    // container's end tag is not counted. An empty part counts as done, which avoids dividing by
    // zero.
    return FXml.isEmpty() ? 1.0 : double(FPos) / double(FXml.size());
}

} // namespace kximport
