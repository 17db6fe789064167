/*
 * Turns the schema part of an ADO XML document into typed columns and converts attribute values
 * into them. XmlTree holds the elements and answers namespace questions by walking from a node to
 * its ancestors, so a parent must be added before its children. readColumns builds on those
 * look-ups: it reads one ColumnSpec per attribute type, orders them, creates the RecordsetData and
 * derives the flat HotColumn entries. storeValue then uses an entry's storage, type and integer
 * range to parse a value and append it to the rows. The hot entries and the name index point into
 * the strings of the specs, which must stay in place once they are built.
 */
#include "runtime/data/AdoXmlSchema.h"

#include <cstring>

#include "runtime/data/IsoDate.h"
#include "runtime/data/XmlScanner.h"
#include "runtime/rtl/Codecs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kxrt::adoxml {

namespace {

std::string_view prefixOf(std::string_view qname)
{
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

// The spellings are compared exactly, so an empty or absent attribute counts as false.
bool truthy(std::string_view v)
{
    return v == "true" || v == "True" || v == "TRUE" || v == "1" || v == "-1";
}

std::string_view valueOf(const XmlAttr *a)
{
    return a ? std::string_view(a->value) : std::string_view();
}

// A missing attribute, text that does not start with a number and a number too big for int all
// give the fallback. Characters after the number are ignored: "12x" gives 12.
int intAttr(const XmlAttr *a, int fallback)
{
    if (!a)
        return fallback;
    int v = fallback;
    const std::string_view s = a->value;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() ? v : fallback;
}

void setIntRange(ColumnSpec &c, std::int64_t lo, std::int64_t hi)
{
    c.minInt = lo;
    c.maxInt = hi;
}

// Maps the schema's type names to a field type and, for integers narrower than the 64-bit default,
// also sets the range in c that storeValue checks later.
FieldType typeOf(std::string_view type, std::string_view dbType, bool hasScale, ColumnSpec &c)
{
    // Tested before the integer types, because a currency column may be declared as i8 with the
    // dbtype "currency" and would otherwise become a LargeInt.
    if (dbType == "currency" || type.substr(0, 6) == "fixed.")
        return FieldType::Currency;
    if (type == "int" || type == "i4") {
        setIntRange(c, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max());
        return FieldType::Integer;
    }
    if (type == "i1" || type == "i2") {
        // One field type serves both widths, so the range keeps the narrower one apart: 200 is
        // refused in an i1 column though SmallInt could hold it.
        setIntRange(c, type == "i1" ? -128 : -32768, type == "i1" ? 127 : 32767);
        return FieldType::SmallInt;
    }
    if (type == "ui1" || type == "ui2") {
        setIntRange(c, 0, type == "ui1" ? 255 : 65535);
        return FieldType::Word;
    }
    // The upper half of this range does not fit a signed 32-bit integer, hence the wider field
    // type with its own bounds.
    if (type == "ui4") {
        setIntRange(c, 0, 4294967295LL);
        return FieldType::LargeInt;
    }
    if (type == "i8" || type == "ui8") {
        // Values are held as signed 64-bit integers, so those above 9223372036854775807 are
        // refused. An i8 column keeps the default range of ColumnSpec.
        if (type == "ui8")
            setIntRange(c, 0, std::numeric_limits<std::int64_t>::max());
        return FieldType::LargeInt;
    }
    if (type == "r4" || type == "r8" || type == "float")
        return FieldType::Float;
    if (type == "number") // without a scale the decimals are unknown; a double keeps them all
        return hasScale ? FieldType::BCD : FieldType::Float;
    if (type == "boolean")
        return FieldType::Boolean;
    if (type == "dateTime" || type == "dateTime.tz")
        return FieldType::DateTime;
    if (type == "date")
        return FieldType::Date;
    if (type == "time" || type == "time.tz")
        return FieldType::Time;
    if (type == "string" || type.empty() || type == "char")
        return dbType == "str" || dbType == "char" || dbType == "varchar" ? FieldType::String
                                                                          : FieldType::WideString;
    // An unknown type name is no error; its values are kept as text.
    return FieldType::WideString;
}

ColumnSpec readColumn(const XmlTree &tree, int attrType, TextCoding coding)
{
    ColumnSpec c;
    const XmlAttr *nameAttr = tree.attributeNS(attrType, {}, "name");
    if (!nameAttr || nameAttr->value.empty())
        throw ReadError{QStringLiteral("s:AttributeType without a name"), tree[attrType].at};
    // Rows refer to the column by this name, while rs:name, where present, is what users of the
    // recordset see. A column may be "c3" in the rows and "Unit price" in the recordset.
    c.xmlName = nameAttr->value;
    const XmlAttr *shown = tree.attributeNS(attrType, kNsRowset, "name");
    const XmlAttr *named = shown ? shown : nameAttr;
    c.info.name = decodeText(named->value, coding);
    // A reference may smuggle in a control character that no table's column is named with
    // and that XML 1.0 cannot carry; a name the writer could only put into rs:name as
    // invalid XML is refused here, so that every answer read can be written again.
    if (!isXmlNameText(c.info.name))
        throw ReadError{QStringLiteral("the column name holds a character XML does not allow"),
                        named->valueAt ? named->valueAt : tree[attrType].at};
    c.number = intAttr(tree.attributeNS(attrType, kNsRowset, "number"), 0);
    c.info.hidden = truthy(valueOf(tree.attributeNS(attrType, kNsRowset, "hidden")));
    const XmlAttr *nullable = tree.attributeNS(attrType, kNsRowset, "nullable");
    // Without the attribute a column counts as nullable.
    c.info.nullable = !nullable || truthy(nullable->value);
    const bool autoInc = truthy(valueOf(tree.attributeNS(attrType, kNsRowset, "autoincrement")));

    // The type sits on s:datatype, or on the attribute type itself in shorter documents.
    int dt = tree.firstChild(attrType, kNsSchema, "datatype");
    if (dt < 0)
        dt = attrType;
    const std::string_view type = valueOf(tree.attributeNS(dt, kNsDataType, "type"));
    const std::string_view dbType = valueOf(tree.attributeNS(dt, kNsRowset, "dbtype"));
    c.info.maxLength = intAttr(tree.attributeNS(dt, kNsDataType, "maxLength"), 0);
    c.info.precision = intAttr(tree.attributeNS(dt, kNsRowset, "precision"), 0);
    const XmlAttr *scale = tree.attributeNS(dt, kNsRowset, "scale");
    c.info.scale = intAttr(scale, 0);
    c.info.fixedLength = truthy(valueOf(tree.attributeNS(dt, kNsRowset, "fixedlength")));
    // This can only take nullability away: a column that rs:nullable has already ruled out stays
    // that way.
    if (const XmlAttr *maybeNull = tree.attributeNS(dt, kNsRowset, "maybenull"))
        c.info.nullable = c.info.nullable && truthy(maybeNull->value);

    // The presence of rs:scale counts here, not its value: a "number" with scale 0 is still BCD.
    // The range that typeOf set stays valid when the type becomes AutoInc below.
    FieldType t = typeOf(type, dbType, scale != nullptr, c);
    if (autoInc && isIntegerType(t))
        t = FieldType::AutoInc;
    c.info.type = t;
    return c;
}

bool storeText(int col, const char *v, std::size_t len, TextCoding coding, RecordsetData &rows)
{
    bool malformed = false;
    // The flag is passed only while the coding is still open; with declared UTF-8 nothing is
    // reported back and NotUtf8 cannot arise here.
    const bool stored =
        rows.appendTextUtf8(col, v, len, coding == TextCoding::Utf8OrGbk ? &malformed : nullptr);
    if (malformed)
        throw NotUtf8{};
    return stored;
}

// Decimal text to the column's mantissa, exactly (rounded half away from zero beyond the
// column's scale); an exponent form goes through a double.
bool storeDecimal(int col, const char *v, std::size_t len, RecordsetData &rows)
{
    // The text must not be empty, since its first character is read at once; storeValue deals with
    // empty values before it calls this. With scale 2, "-12.345" collects 1234, sees the 5 as the
    // first digit too many, rounds to 1235 and appends -1235.
    const char *p = v, *end = v + len;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    std::int64_t m = 0;
    int frac = -1; // decimals read so far; -1 before the point
    int digits = 0;
    bool roundUp = false;
    const int scale = rows.field(col).scale;
    for (; p < end; ++p) {
        const char ch = *p;
        if (ch == '.' && frac < 0) {
            frac = 0;
            continue;
        }
        // The whole text is parsed again from its start, and the mantissa gathered so far is
        // dropped. from_chars takes no leading plus, so that is skipped.
        if (ch == 'e' || ch == 'E') {
            double d = 0;
            const char *b = v[0] == '+' ? v + 1 : v;
            const auto r = std::from_chars(b, end, d);
            return r.ec == std::errc() && r.ptr == end && std::isfinite(d) &&
                   rows.appendReal(col, d);
        }
        if (ch < '0' || ch > '9')
            return false;
        ++digits;
        // The first digit beyond the scale alone decides the rounding. Counting goes on so that
        // later digits cannot change it, but they are still checked to be digits.
        if (frac >= 0 && frac >= scale) {
            if (frac == scale)
                roundUp = ch >= '5';
            ++frac;
            continue;
        }
        // Leaves room for any next digit, so the step below cannot overflow.
        if (m > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return false;
        m = m * 10 + (ch - '0');
        if (frac >= 0)
            ++frac;
    }
    // Refuses a lone sign or point.
    if (digits == 0)
        return false;
    // Pads to the column's scale: "7.5" with scale 4 arrives as 75 with one decimal and becomes
    // 75000. Without a point frac is -1 and counts as no decimals.
    for (int k = std::max(frac, 0); k < scale; ++k) {
        if (m > std::numeric_limits<std::int64_t>::max() / 10)
            return false;
        m *= 10;
    }
    // This cannot overflow: rounding implies that no padding took place, and the guard in the loop
    // keeps m below the maximum.
    if (roundUp)
        ++m;
    return rows.appendDecimal(col, negative ? -m : m);
}

} // namespace

// The index stays valid while elements are added, but a reference got from operator[] may not, as
// the vector can move its elements.
int XmlTree::add(XmlElement e)
{
    const int index = int(m_nodes.size());
    if (e.parent >= 0)
        m_nodes[size_t(e.parent)].children.push_back(index);
    m_nodes.push_back(std::move(e));
    return index;
}

void XmlTree::removeLast()
{
    const XmlElement &last = m_nodes.back();
    // The element added last is also the last child of its parent, so dropping the parent's last
    // entry removes the right one.
    if (last.parent >= 0)
        m_nodes[size_t(last.parent)].children.pop_back();
    m_nodes.pop_back();
}

std::string_view XmlTree::namespaceOf(int node, std::string_view prefix) const
{
    for (int n = node; n >= 0; n = m_nodes[size_t(n)].parent) {
        for (const XmlAttr &a : m_nodes[size_t(n)].attrs) {
            const std::string_view q = a.name;
            // An empty prefix looks for the default declaration, "xmlns" alone; 6 is the length of
            // "xmlns:". The view returned points into the tree's own string.
            if (prefix.empty() ? q == "xmlns"
                               : q.size() == prefix.size() + 6 && q.substr(0, 6) == "xmlns:" &&
                                     q.substr(6) == prefix)
                return a.value;
        }
    }
    // This prefix is bound without any declaration. Other undeclared prefixes give an empty
    // namespace.
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    return {};
}

bool XmlTree::isElement(int node, std::string_view ns, std::string_view local) const
{
    const std::string_view q = m_nodes[size_t(node)].name;
    // An element without a prefix takes the default namespace, unlike an attribute in attributeNS.
    // The local name is compared first, which spares the walk up the tree for most mismatches.
    return localName(q) == local && namespaceOf(node, prefixOf(q)) == ns;
}

const XmlAttr *XmlTree::attributeNS(int node, std::string_view ns, std::string_view local) const
{
    for (const XmlAttr &a : m_nodes[size_t(node)].attrs) {
        const std::string_view p = prefixOf(a.name);
        // A declaration such as xmlns:name has the local name "name" but is no attribute of that
        // name.
        if (localName(a.name) != local || p == "xmlns")
            continue;
        if (ns.empty() ? p.empty() : (!p.empty() && namespaceOf(node, p) == ns))
            return &a;
    }
    return nullptr;
}

int XmlTree::firstChild(int node, std::string_view ns, std::string_view local) const
{
    for (int ch : m_nodes[size_t(node)].children)
        if (isElement(ch, ns, local))
            return ch;
    return -1;
}

std::string_view localName(std::string_view qname)
{
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

QString decodeText(std::string_view text, TextCoding coding)
{
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    // Checked before converting, because fromUtf8 would replace malformed bytes and hide them.
    if (coding == TextCoding::Utf8OrGbk && !bytes.isValidUtf8())
        throw NotUtf8{};
    return QString::fromUtf8(bytes);
}

bool isXmlNameText(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            return false;
        if (u == 0xFFFE || u == 0xFFFF)
            return false;
        // A character beyond the basic plane takes two units; a proper pair is skipped as one, so
        // the surrogates that reach the test below stand alone.
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() &&
            QChar::isLowSurrogate(s[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(u))
            return false;
    }
    return true;
}

Columns readColumns(const XmlTree &tree, int schema, TextCoding coding)
{
    const int rowType = tree.firstChild(schema, kNsSchema, "ElementType");
    if (rowType < 0)
        throw ReadError{QStringLiteral("the schema has no s:ElementType"), tree[schema].at};
    Columns out;
    std::vector<ColumnSpec> &cols = out.specs;
    for (int ch : tree[rowType].children)
        if (tree.isElement(ch, kNsSchema, "AttributeType"))
            cols.push_back(readColumn(tree, ch, coding));
    // rs:number gives the order where a document lists the columns otherwise.
    std::stable_sort(cols.begin(), cols.end(), [](const ColumnSpec &a, const ColumnSpec &b) {
        return a.number > 0 && b.number > 0 && a.number < b.number;
    });
    std::vector<FieldInfo> infos;
    // The positions are final after the sort and serve as column numbers in the index, the rows
    // and the hot entries alike.
    for (size_t i = 0; i < cols.size(); ++i) {
        // The key is a view of the spec's own string, so specs must not be resized or reordered
        // from here on.
        if (!out.byXmlName.emplace(cols[i].xmlName, int(i)).second)
            throw ReadError{QStringLiteral("the column \"%1\" is declared twice")
                                .arg(QString::fromStdString(cols[i].xmlName)),
                            nullptr};
        infos.push_back(cols[i].info);
    }
    out.rows = std::make_shared<RecordsetData>(std::move(infos));
    for (size_t i = 0; i < cols.size(); ++i) {
        ColumnSpec &c = cols[i];
        c.storage = out.rows->storage(int(i));
        HotColumn h{c.xmlName.c_str(), c.xmlName.size(), c.storage,           c.info.type,
                    c.minInt,          c.maxInt,         isXmlName(c.xmlName)};
        // A three-byte name gives the mask 0xFFFFFF. Eight bytes are a case of their own, since
        // shifting a 64-bit word by 64 is undefined. Longer names keep a mask of 0.
        if (h.nameLen <= 8) {
            std::memcpy(&h.nameWord, h.name, h.nameLen);
            h.nameMask =
                h.nameLen == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * h.nameLen)) - 1;
        }
        out.hot.push_back(h);
    }
    return out;
}

bool storeValue(const HotColumn &c, int col, const char *v, std::size_t len, TextCoding coding,
                RecordsetData &rows)
{
    using S = RecordsetData::Storage;
    // Text goes first because an empty text is a value, whereas an empty value in a column of
    // another storage becomes Null. The test for length 0 also guards the reads of v[0] below.
    if (c.storage == S::Text)
        return storeText(col, v, len, coding, rows);
    if (len == 0)
        return rows.appendNull(col);
    switch (c.storage) {
    case S::Int: {
        if (c.type == FieldType::Boolean) {
            const std::string_view s(v, len);
            if (truthy(s))
                return rows.appendInt(col, 1);
            if (s == "false" || s == "False" || s == "FALSE" || s == "0")
                return rows.appendInt(col, 0);
            return false;
        }
        std::int64_t i = 0;
        const char *b = v[0] == '+' ? v + 1 : v;
        const auto r = std::from_chars(b, v + len, i);
        // The number must use up the whole text, so "12x" is refused here, and it must lie in the
        // range the schema type gave.
        if (r.ec != std::errc() || r.ptr != v + len || i < c.minInt || i > c.maxInt)
            return false;
        return rows.appendInt(col, i);
    }
    case S::Real: {
        double d = 0;
        // Dates and times share the Real storage with floating-point columns but have their own
        // text form.
        if (isDateTimeType(c.type)) {
            if (!parseIsoDateTime(v, len, d))
                return false;
            return rows.appendReal(col, d);
        }
        const char *b = v[0] == '+' ? v + 1 : v;
        const auto r = std::from_chars(b, v + len, d);
        // from_chars also accepts "inf" and "nan", which are refused here.
        if (r.ec != std::errc() || r.ptr != v + len || !std::isfinite(d))
            return false;
        return rows.appendReal(col, d);
    }
    case S::Decimal:
        return storeDecimal(col, v, len, rows);
    case S::Text:
        break;
    }
    return false;
}

void storeValueOrFail(const Columns &cols, int col, std::string_view v, const char *at,
                      TextCoding coding)
{
    // NotUtf8 may come out of this call instead and passes through untouched, so that the caller
    // can read the answer again in the other coding.
    if (!storeValue(cols.hot[size_t(col)], col, v.data(), v.size(), coding, *cols.rows)) {
        const FieldInfo &f = cols.specs[size_t(col)].info;
        // The value is cut to 40 characters to keep the message short. The three texts are filled
        // in together, so a "%2" inside the value is not taken for a placeholder.
        throw ReadError{QStringLiteral("the value \"%1\" does not fit column \"%2\" (%3)")
                            .arg(QString::fromUtf8(v.data(), qsizetype(v.size())).left(40), f.name,
                                 fieldTypeName(f.type)),
                        at};
    }
}

} // namespace kxrt::adoxml
