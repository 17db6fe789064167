#include "runtime/data/AdoXmlWriter.h"

#include "runtime/data/AdoXmlSchema.h"
#include "runtime/data/IsoDate.h"
#include "runtime/data/Recordset.h"

#include <QSet>

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace kxrt {

namespace {

// A column name that is not an XML name travels as "c<n>" with the real name in rs:name,
// which is how ADO persists such names.
bool isXmlName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool ok =
            c.isLetter() || c == u'_' || (i > 0 && (c.isDigit() || c == u'-' || c == u'.'));
        if (!ok)
            return false;
    }
    return !name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

// Tabs and line breaks go as references: written as they are, a reader's attribute-value
// normalization would turn them into blanks and the name would not read back.
void appendAttrText(QByteArray &out, const QString &s)
{
    const QByteArray u = s.toUtf8();
    for (char ch : u) {
        switch (ch) {
        case '\t':
            out += "&#x9;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += ch;
        }
    }
}

struct TypeDecl
{
    const char *dtType;
    const char *dbType; // nullptr: none
    int maxLength;      // 0: the column's own
    int precision;
    bool fixed;
};

TypeDecl declFor(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt:
        return {"i2", nullptr, 2, 5, true};
    case FieldType::Integer:
    case FieldType::AutoInc:
        return {"int", nullptr, 4, 10, true};
    case FieldType::Word:
        return {"ui2", nullptr, 2, 5, true};
    case FieldType::LargeInt:
        return {"i8", nullptr, 8, 19, true};
    case FieldType::Float:
        return {"float", nullptr, 8, 15, true};
    case FieldType::Currency:
        return {"i8", "currency", 8, 19, true};
    case FieldType::BCD:
    case FieldType::FMTBCD:
        return {"number", "numeric", 19, 0, true};
    case FieldType::String:
        return {"string", "str", 0, 0, false};
    case FieldType::Boolean:
        return {"boolean", nullptr, 2, 0, true};
    case FieldType::Date:
        return {"date", nullptr, 6, 10, true};
    case FieldType::Time:
        return {"time", nullptr, 6, 8, true};
    case FieldType::DateTime:
        return {"dateTime", "timestamp", 16, 19, true};
    case FieldType::WideString:
    case FieldType::Unknown:
        break;
    }
    return {"string", nullptr, 0, 0, false};
}

} // namespace

AdoXmlWriter::AdoXmlWriter(std::vector<Column> columns)
    : m_columns(std::move(columns))
{
    // Attribute names must be unique: a name taken already, or one that is no XML name, gets
    // a made-up one that collides with no other column's.
    // A name XML 1.0 cannot carry would make a document that no strict peer, and not our
    // own reader, accepts.
    for (const Column &c : m_columns)
        if (!adoxml::isXmlNameText(c.name))
            throw std::invalid_argument("AdoXmlWriter: a column name holds a character XML "
                                        "does not allow");
    m_attrNames.resize(m_columns.size());
    QSet<QByteArray> used;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const QByteArray n = m_columns[i].name.toUtf8();
        if (isXmlName(m_columns[i].name) && !used.contains(n)) {
            m_attrNames[i] = n;
            used.insert(n);
        }
    }
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_attrNames[i].isEmpty())
            continue;
        QByteArray n = "c" + QByteArray::number(qsizetype(i));
        while (used.contains(n))
            n += '_';
        m_attrNames[i] = n;
        used.insert(n);
    }
    m_attrStarts.reserve(m_attrNames.size());
    for (const QByteArray &n : m_attrNames)
        m_attrStarts.push_back(' ' + n + "=\"");
    writeSchema();
}

void AdoXmlWriter::grow(qsizetype n)
{
    const qsizetype used = m_at - m_out.data();
    // QByteArray grows an unshared block geometrically and in place (a large one is moved by
    // the kernel, not copied); the cursor may then use all of it.
    m_out.resize(used + n);
    m_out.resize(m_out.capacity());
    m_at = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}

void AdoXmlWriter::put(const char *s, qsizetype n)
{
    room(n);
    std::memcpy(m_at, s, size_t(n));
    m_at += n;
}

void AdoXmlWriter::writeSchema()
{
    m_out.resize(4096);
    m_at = m_out.data();
    m_end = m_at + m_out.size();
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xml xmlns:s=\"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882\"\n"
        "\txmlns:dt=\"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882\"\n"
        "\txmlns:rs=\"urn:schemas-microsoft-com:rowset\"\n"
        "\txmlns:z=\"#RowsetSchema\">\n"
        "<s:Schema id=\"RowsetSchema\">\n"
        "\t<s:ElementType name=\"row\" content=\"eltOnly\">\n");
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Column &c = m_columns[i];
        const TypeDecl t = declFor(c.type);
        QByteArray a = "\t\t<s:AttributeType name=\"" + m_attrNames[i] + '"';
        if (m_attrNames[i] != c.name.toUtf8()) {
            a += " rs:name=\"";
            appendAttrText(a, c.name);
            a += '"';
        }
        a += " rs:number=\"" + QByteArray::number(qsizetype(i + 1)) + '"';
        if (c.nullable)
            a += " rs:nullable=\"true\"";
        a += " rs:writeunknown=\"true\"";
        if (c.hidden)
            a += " rs:hidden=\"true\"";
        if (c.type == FieldType::AutoInc)
            a += " rs:autoincrement=\"true\"";
        a += ">\n\t\t\t<s:datatype dt:type=\"";
        a += t.dtType;
        a += '"';
        if (t.dbType) {
            a += " rs:dbtype=\"";
            a += t.dbType;
            a += '"';
        }
        const int maxLength = t.maxLength ? t.maxLength : c.maxLength;
        if (maxLength > 0)
            a += " dt:maxLength=\"" + QByteArray::number(maxLength) + '"';
        const bool numeric = c.type == FieldType::BCD || c.type == FieldType::FMTBCD;
        const int precision = numeric ? (c.precision > 0 ? c.precision : 18) : t.precision;
        if (numeric)
            a += " rs:scale=\"" + QByteArray::number(c.scale) + '"';
        if (precision > 0)
            a += " rs:precision=\"" + QByteArray::number(precision) + '"';
        if (t.fixed)
            a += " rs:fixedlength=\"true\"";
        if (!c.nullable)
            a += " rs:maybenull=\"false\"";
        a += "/>\n\t\t</s:AttributeType>\n";
        put(a);
    }
    put("\t\t<s:extends type=\"rs:rowbase\"/>\n"
        "\t</s:ElementType>\n"
        "</s:Schema>\n"
        "<rs:data>\n");
}

void AdoXmlWriter::beginRow()
{
    if (m_finished)
        throw std::logic_error("AdoXmlWriter: the document is finished");
    if (m_inRow)
        endRow();
    put("\t<z:row", 7);
    m_inRow = true;
    m_col = 0;
}

void AdoXmlWriter::misplacedValue() const
{
    if (!m_inRow)
        throw std::logic_error("AdoXmlWriter: a value outside a row");
    throw std::logic_error("AdoXmlWriter: more values than columns");
}

void AdoXmlWriter::addNull()
{
    if (!m_inRow)
        throw std::logic_error("AdoXmlWriter: a value outside a row");
    ++m_col; // a missing attribute is the format's Null
}

void AdoXmlWriter::addInt(qint64 v)
{
    const FieldType t =
        m_col < qsizetype(m_columns.size()) ? m_columns[size_t(m_col)].type : FieldType::Unknown;
    if (t == FieldType::Boolean)
        return addBool(v != 0);
    constexpr qsizetype digits = 20; // -9223372036854775808
    startValue(digits);
    m_at = std::to_chars(m_at, m_at + digits, v).ptr;
    endValue();
}

void AdoXmlWriter::addDouble(double v)
{
    if (!std::isfinite(v)) // the format has no text for these; they are no value
        return addNull();
    const Column *c = m_col < qsizetype(m_columns.size()) ? &m_columns[size_t(m_col)] : nullptr;
    if (c && isDateTimeType(c->type))
        return addDateTime(v);
    char buf[40];
    std::to_chars_result r;
    if (c && (c->type == FieldType::BCD || c->type == FieldType::FMTBCD) && c->scale >= 0 &&
        c->scale <= 18 && std::fabs(v) < 1e15)
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, c->scale);
    else if (c && c->type == FieldType::Currency && std::fabs(v) < 1e15)
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    else
        r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back exactly
    startValue(r.ptr - buf);
    std::memcpy(m_at, buf, size_t(r.ptr - buf));
    m_at += r.ptr - buf;
    endValue();
}

// The bytes that an attribute value cannot carry as they are: the markup characters and
// every control character (tabs and line breaks too: a parser would turn them into blanks).
constexpr std::array<bool, 256> needsEscape = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    t['&'] = t['<'] = t['>'] = t['"'] = true;
    return t;
}();

// Written at the cursor, where startValue made room for the worst case (six bytes a byte).
void AdoXmlWriter::appendEscaped(const char *s, qsizetype len)
{
    static const char hex[] = "0123456789ABCDEF";
    char *out = m_at;
    qsizetype run = 0; // start of the current stretch that needs no escaping
    for (qsizetype i = 0; i < len; ++i) {
        const unsigned char ch = static_cast<unsigned char>(s[i]);
        if (!needsEscape[ch])
            continue;
        std::memcpy(out, s + run, size_t(i - run));
        out += i - run;
        run = i + 1;
        switch (ch) {
        case '&':
            std::memcpy(out, "&amp;", 5), out += 5;
            break;
        case '<':
            std::memcpy(out, "&lt;", 4), out += 4;
            break;
        case '>':
            std::memcpy(out, "&gt;", 4), out += 4;
            break;
        case '"':
            std::memcpy(out, "&quot;", 6), out += 6;
            break;
        default:
            out[0] = '&', out[1] = '#', out[2] = 'x', out[3] = hex[ch >> 4], out[4] = hex[ch & 15],
            out[5] = ';';
            out += 6;
        }
    }
    std::memcpy(out, s + run, size_t(len - run));
    m_at = out + (len - run);
}

void AdoXmlWriter::addText(const QString &s)
{
    const QByteArray u = s.toUtf8();
    addText(u.constData(), u.size());
}

void AdoXmlWriter::addBool(bool v)
{
    startValue(5);
    if (v)
        std::memcpy(m_at, "True", 4), m_at += 4;
    else
        std::memcpy(m_at, "False", 5), m_at += 5;
    endValue();
}

void AdoXmlWriter::addDateTime(double oleDate)
{
    if (!std::isfinite(oleDate))
        return addNull();
    const FieldType t =
        m_col < qsizetype(m_columns.size()) ? m_columns[size_t(m_col)].type : FieldType::DateTime;
    char buf[32];
    const int n = formatIsoDateTime(oleDate, t, buf);
    startValue(n);
    std::memcpy(m_at, buf, size_t(n));
    m_at += n;
    endValue();
}

void AdoXmlWriter::endRow()
{
    if (!m_inRow)
        throw std::logic_error("AdoXmlWriter: endRow without beginRow");
    put("/>\n", 3);
    m_inRow = false;
}

QByteArray AdoXmlWriter::finish()
{
    if (!m_finished) {
        if (m_inRow)
            endRow();
        put("</rs:data>\n</xml>\n");
        m_out.resize(m_at - m_out.data());
        m_out.squeeze(); // the room past the end goes back
        m_at = m_end = m_out.data() + m_out.size();
        m_finished = true;
    }
    return m_out;
}

QByteArray AdoXmlWriter::write(const Recordset &rs)
{
    const RecordsetData &d = rs.data();
    std::vector<Column> cols;
    for (int i = 0; i < d.fieldCount(); ++i) {
        const FieldInfo &f = d.field(i);
        cols.push_back({f.name, f.type, f.maxLength, f.precision, f.scale, f.hidden, f.nullable});
    }
    AdoXmlWriter w(std::move(cols));
    const int n = rs.RecordCount();
    for (int i = 0; i < n; ++i) {
        const int row = rs.rowAt(i);
        w.beginRow();
        for (int c = 0; c < d.fieldCount(); ++c) {
            if (d.isNull(c, row)) {
                w.addNull();
                continue;
            }
            switch (d.storage(c)) {
            case RecordsetData::Storage::Int:
                w.addInt(d.intAt(c, row));
                break;
            case RecordsetData::Storage::Real:
                w.addDouble(d.realAt(c, row));
                break;
            case RecordsetData::Storage::Decimal:
                // Exact: the stored mantissa with its scale, never through a double.
                {
                    const QByteArray t = Decimal{d.intAt(c, row), std::uint8_t(d.field(c).scale)}
                                             .toString()
                                             .toUtf8();
                    w.addText(t.constData(), t.size());
                }
                break;
            case RecordsetData::Storage::Text: {
                const QByteArray u = d.textAt(c, row).toUtf8();
                w.addText(u.constData(), u.size());
                break;
            }
            }
        }
        w.endRow();
    }
    return w.finish();
}

} // namespace kxrt
