#include "runtime/data/AdoXmlReader.h"

#include "runtime/data/IsoDate.h"
#include "runtime/rtl/Codecs.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace kxrt {

namespace {

constexpr std::string_view kNsSchema = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr std::string_view kNsDataType = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr std::string_view kNsRowset = "urn:schemas-microsoft-com:rowset";
constexpr std::string_view kNsRow = "#RowsetSchema";

struct ReadError
{
    QString reason;
    const char *where; // into the parsed buffer, or nullptr
};

// An answer without a declaration turned out not to be UTF-8: it is read again as GBK.
struct NotUtf8
{
};

// How the texts of the parsed buffer are decoded.
enum class TextCoding {
    Utf8,      // declared (or converted): malformed sequences become U+FFFD
    Utf8OrGbk, // undeclared: the first malformed sequence makes the answer GBK
    Gbk        // undeclared and not UTF-8
};

std::string_view localName(std::string_view qname)
{
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view prefixOf(std::string_view qname)
{
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

// The namespace a prefix stands for at a node: the nearest xmlns declaration going up.
std::string_view namespaceOf(pugi::xml_node node, std::string_view prefix)
{
    std::string decl = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        if (pugi::xml_attribute a = n.attribute(decl.c_str()))
            return a.value();
    }
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    return {};
}

bool isElement(pugi::xml_node n, std::string_view ns, std::string_view local)
{
    const std::string_view q = n.name();
    return n.type() == pugi::node_element && localName(q) == local &&
           namespaceOf(n, prefixOf(q)) == ns;
}

// An attribute of a given namespace and local name; unprefixed attributes have no namespace.
pugi::xml_attribute attributeNS(pugi::xml_node n, std::string_view ns, std::string_view local)
{
    for (pugi::xml_attribute a : n.attributes()) {
        const std::string_view q = a.name();
        const std::string_view p = prefixOf(q);
        if (localName(q) != local || p == "xmlns")
            continue;
        if (ns.empty() ? p.empty() : (!p.empty() && namespaceOf(n, p) == ns))
            return a;
    }
    return {};
}

bool truthy(std::string_view v)
{
    return v == "true" || v == "True" || v == "TRUE" || v == "1" || v == "-1";
}

int intAttr(pugi::xml_attribute a, int fallback)
{
    if (!a)
        return fallback;
    int v = fallback;
    const std::string_view s = a.value();
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() ? v : fallback;
}

struct ColumnSpec
{
    FieldInfo info;
    std::string xmlName;
    int number = 0;
    std::int64_t minInt = std::numeric_limits<std::int64_t>::min();
    std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
    RecordsetData::Storage storage = RecordsetData::Storage::Text;
};

// What the row loop needs of a column, small and flat so that a row's columns share a few
// cache lines.
struct HotColumn
{
    const char *name;
    std::size_t nameLen;
    RecordsetData::Storage storage;
    FieldType type;
    std::int64_t minInt;
    std::int64_t maxInt;
};

void setIntRange(ColumnSpec &c, std::int64_t lo, std::int64_t hi)
{
    c.minInt = lo;
    c.maxInt = hi;
}

// A name or other text of the schema in the answer's coding.
QString decodeText(const char *text, TextCoding coding)
{
    const QByteArrayView bytes(text, qsizetype(std::strlen(text)));
    if (coding == TextCoding::Gbk) {
        CodecStatus st;
        QString s = GbkToUnicode(bytes, &st);
        if (!st.ok)
            throw ReadError{QStringLiteral("the answer is not valid UTF-8 or GBK text"),
                            text + std::max<qsizetype>(st.errorPos, 0)};
        return s;
    }
    if (coding == TextCoding::Utf8OrGbk && !bytes.isValidUtf8())
        throw NotUtf8{};
    return QString::fromUtf8(bytes);
}

ColumnSpec readColumn(pugi::xml_node attrType, TextCoding coding)
{
    ColumnSpec c;
    pugi::xml_attribute nameAttr = attributeNS(attrType, {}, "name");
    if (!nameAttr || !*nameAttr.value())
        throw ReadError{QStringLiteral("s:AttributeType without a name"), attrType.name()};
    c.xmlName = nameAttr.value();
    pugi::xml_attribute shown = attributeNS(attrType, kNsRowset, "name");
    c.info.name = decodeText(shown ? shown.value() : nameAttr.value(), coding);
    c.number = intAttr(attributeNS(attrType, kNsRowset, "number"), 0);
    c.info.hidden = truthy(attributeNS(attrType, kNsRowset, "hidden").value());
    pugi::xml_attribute nullable = attributeNS(attrType, kNsRowset, "nullable");
    c.info.nullable = !nullable || truthy(nullable.value());
    const bool autoInc = truthy(attributeNS(attrType, kNsRowset, "autoincrement").value());

    // The type sits on s:datatype, or on the attribute type itself in shorter documents.
    pugi::xml_node dtNode = attrType;
    for (pugi::xml_node ch : attrType.children()) {
        if (isElement(ch, kNsSchema, "datatype")) {
            dtNode = ch;
            break;
        }
    }
    std::string_view type = attributeNS(dtNode, kNsDataType, "type").value();
    const std::string_view dbType = attributeNS(dtNode, kNsRowset, "dbtype").value();
    c.info.maxLength = intAttr(attributeNS(dtNode, kNsDataType, "maxLength"), 0);
    c.info.precision = intAttr(attributeNS(dtNode, kNsRowset, "precision"), 0);
    pugi::xml_attribute scale = attributeNS(dtNode, kNsRowset, "scale");
    c.info.scale = intAttr(scale, 0);
    c.info.fixedLength = truthy(attributeNS(dtNode, kNsRowset, "fixedlength").value());
    if (pugi::xml_attribute maybeNull = attributeNS(dtNode, kNsRowset, "maybenull"))
        c.info.nullable = c.info.nullable && truthy(maybeNull.value());

    FieldType t = FieldType::WideString;
    if (dbType == "currency" || type.substr(0, 6) == "fixed.") {
        t = FieldType::Currency;
    } else if (type == "int" || type == "i4") {
        t = FieldType::Integer;
        setIntRange(c, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max());
    } else if (type == "i1" || type == "i2") {
        t = FieldType::SmallInt;
        setIntRange(c, type == "i1" ? -128 : -32768, type == "i1" ? 127 : 32767);
    } else if (type == "ui1" || type == "ui2") {
        t = FieldType::Word;
        setIntRange(c, 0, type == "ui1" ? 255 : 65535);
    } else if (type == "ui4") {
        t = FieldType::LargeInt;
        setIntRange(c, 0, 4294967295LL);
    } else if (type == "i8" || type == "ui8") {
        t = FieldType::LargeInt;
        if (type == "ui8")
            setIntRange(c, 0, std::numeric_limits<std::int64_t>::max());
    } else if (type == "r4" || type == "r8" || type == "float") {
        t = FieldType::Float;
    } else if (type == "number") {
        // Without a scale the decimals are unknown; a double keeps them all.
        t = scale ? FieldType::BCD : FieldType::Float;
    } else if (type == "boolean") {
        t = FieldType::Boolean;
    } else if (type == "dateTime" || type == "dateTime.tz") {
        t = FieldType::DateTime;
    } else if (type == "date") {
        t = FieldType::Date;
    } else if (type == "time" || type == "time.tz") {
        t = FieldType::Time;
    } else if (type == "string" || type.empty() || type == "char") {
        t = dbType == "str" || dbType == "char" || dbType == "varchar" ? FieldType::String
                                                                       : FieldType::WideString;
    }
    if (autoInc && isIntegerType(t))
        t = FieldType::AutoInc;
    c.info.type = t;
    return c;
}

class Reader
{
public:
    Reader(char *buffer, std::size_t size, TextCoding coding)
        : m_buf(buffer)
        , m_size(size)
        , m_coding(coding)
    {}

    RecordsetPtr run(AdoXmlReadResult &res)
    {
        pugi::xml_document doc;
        const pugi::xml_parse_result pr =
            doc.load_buffer_inplace(m_buf, m_size, pugi::parse_default, pugi::encoding_auto);
        if (!pr) {
            res.description = QString::fromUtf8(pr.description());
            res.offset = pr.offset;
            return {};
        }
        try {
            try {
                return build(doc);
            } catch (const NotUtf8 &) {
                // In place, the values still hold the answer's own bytes, and GBK text never
                // holds a byte of XML markup: the tree read as UTF-8 is the tree of the GBK
                // text, only its values are decoded otherwise.
                m_coding = TextCoding::Gbk;
                return build(doc);
            }
        } catch (const ReadError &e) {
            res.description = e.reason;
            res.offset = e.where && e.where >= m_buf && e.where <= m_buf + m_size
                             ? qsizetype(e.where - m_buf)
                             : -1;
            return {};
        } catch (const ERecordsetError &e) {
            res.description = e.message();
            return {};
        }
    }

private:
    RecordsetPtr build(pugi::xml_document &doc)
    {
        pugi::xml_node root = doc.document_element();
        if (!root || localName(root.name()) != "xml")
            throw ReadError{QStringLiteral("the document element is not \"xml\""), nullptr};
        pugi::xml_node schema, data;
        for (pugi::xml_node ch : root.children()) {
            if (!schema && isElement(ch, kNsSchema, "Schema"))
                schema = ch;
            else if (!data && isElement(ch, kNsRowset, "data"))
                data = ch;
        }
        if (!schema)
            throw ReadError{QStringLiteral("there is no s:Schema element"), nullptr};
        pugi::xml_node rowType;
        for (pugi::xml_node ch : schema.children()) {
            if (isElement(ch, kNsSchema, "ElementType")) {
                rowType = ch;
                break;
            }
        }
        if (!rowType)
            throw ReadError{QStringLiteral("the schema has no s:ElementType"), schema.name()};

        std::vector<ColumnSpec> cols;
        for (pugi::xml_node ch : rowType.children())
            if (isElement(ch, kNsSchema, "AttributeType"))
                cols.push_back(readColumn(ch, m_coding));
        // rs:number gives the order where a document lists the columns otherwise.
        std::stable_sort(cols.begin(), cols.end(), [](const ColumnSpec &a, const ColumnSpec &b) {
            return a.number > 0 && b.number > 0 && a.number < b.number;
        });
        std::vector<FieldInfo> infos;
        std::unordered_map<std::string_view, int> byXmlName;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (!byXmlName.emplace(cols[i].xmlName, int(i)).second)
                throw ReadError{QStringLiteral("the column \"%1\" is declared twice")
                                    .arg(QString::fromStdString(cols[i].xmlName)),
                                nullptr};
            infos.push_back(cols[i].info);
        }
        auto rows = std::make_shared<RecordsetData>(std::move(infos));
        for (size_t i = 0; i < cols.size(); ++i)
            cols[i].storage = rows->storage(int(i));
        if (data)
            readRows(data, cols, byXmlName, *rows);
        return Recordset::create(std::move(rows));
    }

    void readRows(pugi::xml_node data, const std::vector<ColumnSpec> &cols,
                  const std::unordered_map<std::string_view, int> &byXmlName, RecordsetData &rows)
    {
        m_hot.clear();
        for (const ColumnSpec &c : cols)
            m_hot.push_back(
                {c.xmlName.c_str(), c.xmlName.size(), c.storage, c.info.type, c.minInt, c.maxInt});
        // The qualified row name as the rs:data element sees it; rows that declare their own
        // namespaces take the slow road.
        std::string fastName;
        {
            for (pugi::xml_node n = data; n && n.type() == pugi::node_element; n = n.parent()) {
                for (pugi::xml_attribute a : n.attributes()) {
                    const std::string_view q = a.name();
                    if (a.value() == kNsRow && q.substr(0, 6) == "xmlns:") {
                        fastName = std::string(q.substr(6)) + ":row";
                        break;
                    }
                }
                if (!fastName.empty())
                    break;
            }
        }
        // Rows are parsed in place, so their names lie in the buffer in order: the distance
        // between the first two rows estimates the number of rows without walking them.
        std::size_t estimate = 0;
        pugi::xml_node first = data.first_child();
        pugi::xml_node second = first ? first.next_sibling() : pugi::xml_node();
        if (first && second && second.name() > first.name()) {
            const std::size_t rowBytes = std::size_t(second.name() - first.name());
            const std::size_t rest = std::size_t(m_buf + m_size - first.name());
            // Short first rows must not make a large answer reserve without bound: at most
            // four times the document's size.
            std::size_t perRow = 1;
            for (const ColumnSpec &c : cols)
                perRow += c.storage == RecordsetData::Storage::Text ? 4 : 8;
            estimate = std::min({rest / rowBytes + rest / rowBytes / 16 + 16, 4 * m_size / perRow,
                                 std::size_t(std::numeric_limits<int>::max() / 2)});
            rows.reserve(int(estimate));
        }

        // After a sample of rows the text arenas get room for the estimated rest, so that
        // they do not grow by doubling and copying through a large answer.
        constexpr int sample = 256;
        for (pugi::xml_node ch = data.first_child(); ch; ch = ch.next_sibling()) {
            if (ch.type() != pugi::node_element)
                continue;
            if (rows.rowCount() == sample && estimate > std::size_t(sample) * 2) {
                for (size_t i = 0; i < cols.size(); ++i)
                    if (cols[i].storage == RecordsetData::Storage::Text)
                        rows.reserveText(int(i),
                                         rows.textUnits(int(i)) / sample * estimate +
                                             rows.textUnits(int(i)) / sample * estimate / 8 + 64);
            }
            if (fastName.empty() || std::strcmp(ch.name(), fastName.c_str()) != 0) {
                if (isElement(ch, kNsRowset, "insert")) {
                    for (pugi::xml_node r : ch.children())
                        if (r.type() == pugi::node_element)
                            readRowChecked(r, cols, byXmlName, rows);
                    continue;
                }
                if (!isElement(ch, kNsRow, "row"))
                    throw ReadError{QStringLiteral("unexpected element <%1> in rs:data (only rows "
                                                   "are read, not pending changes)")
                                        .arg(QString::fromUtf8(ch.name())),
                                    ch.name()};
            }
            readRow(ch, cols, byXmlName, rows);
        }
    }

    void readRowChecked(pugi::xml_node r, const std::vector<ColumnSpec> &cols,
                        const std::unordered_map<std::string_view, int> &byXmlName,
                        RecordsetData &rows)
    {
        if (!isElement(r, kNsRow, "row"))
            throw ReadError{QStringLiteral("unexpected element <%1> in rs:insert")
                                .arg(QString::fromUtf8(r.name())),
                            r.name()};
        readRow(r, cols, byXmlName, rows);
    }

    void readRow(pugi::xml_node r, const std::vector<ColumnSpec> &cols,
                 const std::unordered_map<std::string_view, int> &byXmlName, RecordsetData &rows)
    {
        if (rows.rowCount() == std::numeric_limits<int>::max() - 1)
            throw ReadError{QStringLiteral("too many rows"), r.name()};
        const HotColumn *hot = m_hot.data();
        const std::size_t count = m_hot.size();
        std::size_t next = 0; // attributes come in column order as a rule: try that one first
        for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute()) {
            const char *name = a.name();
            const char *v = a.value();
            // In place, the '=' after a name became its terminator and a quote follows, so
            // the distance to the value gives the name's length when nothing stands between.
            const bool inBuffer = name >= m_buf && v > name && v <= m_buf + m_size;
            const std::size_t nameLen =
                inBuffer && std::size_t(v - name) >= 2 ? std::size_t(v - name) - 2 : 0;
            const bool lengthKnown = nameLen > 0 && name[nameLen] == 0;
            auto named = [&](std::size_t c) {
                const HotColumn &h = hot[c];
                if (!lengthKnown)
                    return std::strcmp(name, h.name) == 0;
                if (nameLen != h.nameLen)
                    return false;
                // Names are short: a loop the compiler keeps inline beats a call.
                for (std::size_t k = 0; k < nameLen; ++k)
                    if (name[k] != h.name[k])
                        return false;
                return true;
            };
            // A Null leaves its attribute out, so the name is most often the one expected or
            // one of the next few.
            std::size_t col = count;
            for (std::size_t c = next; c < count && c < next + 4; ++c) {
                if (named(c)) {
                    col = c;
                    break;
                }
            }
            if (col == count) {
                const auto it = byXmlName.find(std::string_view(name));
                // The format ignores what the schema does not define: a peer may send
                // columns this reader does not know.
                if (it == byXmlName.end())
                    continue;
                col = std::size_t(it->second);
            }
            next = col + 1;
            if (!store(hot[col], int(col), v, std::strlen(v), rows))
                throw ReadError{QStringLiteral("the value \"%1\" does not fit column \"%2\" (%3)")
                                    .arg(QString::fromUtf8(v).left(40), cols[col].info.name,
                                         fieldTypeName(cols[col].info.type)),
                                v};
        }
        rows.endRow();
    }

    bool storeText(int col, const char *v, std::size_t len, RecordsetData &rows) const
    {
        if (m_coding == TextCoding::Gbk) {
            CodecStatus st;
            const QString s = GbkToUnicode(QByteArrayView(v, qsizetype(len)), &st);
            if (!st.ok)
                throw ReadError{QStringLiteral("the answer is not valid UTF-8 or GBK text"),
                                v + std::max<qsizetype>(st.errorPos, 0)};
            return rows.appendText(col, s);
        }
        bool malformed = false;
        const bool stored = rows.appendTextUtf8(
            col, v, len, m_coding == TextCoding::Utf8OrGbk ? &malformed : nullptr);
        if (malformed)
            throw NotUtf8{};
        return stored;
    }

    bool store(const HotColumn &c, int col, const char *v, std::size_t len,
               RecordsetData &rows) const
    {
        using S = RecordsetData::Storage;
        if (c.storage == S::Text)
            return storeText(col, v, len, rows);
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
            if (r.ec != std::errc() || r.ptr != v + len || i < c.minInt || i > c.maxInt)
                return false;
            return rows.appendInt(col, i);
        }
        case S::Real: {
            double d = 0;
            if (isDateTimeType(c.type)) {
                if (!parseIsoDateTime(v, len, d))
                    return false;
                return rows.appendReal(col, d);
            }
            const char *b = v[0] == '+' ? v + 1 : v;
            const auto r = std::from_chars(b, v + len, d);
            if (r.ec != std::errc() || r.ptr != v + len || !std::isfinite(d))
                return false;
            return rows.appendReal(col, d);
        }
        case S::Decimal:
            return storeDecimal(c, col, v, len, rows);
        case S::Text:
            break;
        }
        return false;
    }

    // Decimal text to the column's mantissa, exactly (rounded half away from zero beyond the
    // column's scale); an exponent form goes through a double.
    static bool storeDecimal(const HotColumn &c, int col, const char *v, std::size_t len,
                             RecordsetData &rows)
    {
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
            if (frac >= 0 && frac >= scale) {
                if (frac == scale)
                    roundUp = ch >= '5';
                ++frac;
                continue;
            }
            if (m > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
                return false;
            m = m * 10 + (ch - '0');
            if (frac >= 0)
                ++frac;
        }
        if (digits == 0)
            return false;
        for (int k = std::max(frac, 0); k < scale; ++k) {
            if (m > std::numeric_limits<std::int64_t>::max() / 10)
                return false;
            m *= 10;
        }
        if (roundUp)
            ++m;
        (void)c;
        return rows.appendDecimal(col, negative ? -m : m);
    }

    char *m_buf;
    std::size_t m_size;
    TextCoding m_coding;
    std::vector<HotColumn> m_hot;
};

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
        CodecStatus st;
        const QString text = GbkToUnicode(bytes, &st);
        if (!st.ok) {
            res.description =
                QStringLiteral("the answer is not valid %1 text").arg(QString::fromLatin1(enc));
            res.offset = st.errorPos;
            return {};
        }
        bytes = text.toUtf8();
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
    } else if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) {
        // An undeclared 8-bit answer is UTF-8 unless one of its texts is not; then it is
        // GBK. The texts are checked as they are decoded, not the whole answer first.
        coding = TextCoding::Utf8OrGbk;
    }
    if (bytes.isEmpty()) {
        res.description = QStringLiteral("the answer is empty");
        res.offset = 0;
        return {};
    }
    Reader reader(bytes.data(), std::size_t(bytes.size()), coding);
    RecordsetPtr rs = reader.run(res);
    res.ok = rs != nullptr;
    if (!res.ok && converted)
        res.description += QStringLiteral(" (offset in the UTF-8 form of the GBK answer)");
    return rs;
}

} // namespace kxrt
