#include "runtime/data/AdoXmlWriter.h"

#include "runtime/data/AdoXmlSchema.h"
#include "runtime/data/ByteBlocks.h"
#include "runtime/data/IsoDate.h"
#include "runtime/data/Prefault.h"
#include "runtime/data/Recordset.h"

#include <QSet>

#include <array>
#include <bit>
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
        // Digits, '-' and '.' are accepted only after the first character, as XML names require:
        // "a1" passes, "1a" does not.
        const bool ok =
            c.isLetter() || c == u'_' || (i > 0 && (c.isDigit() || c == u'-' || c == u'.'));
        if (!ok)
            return false;
    }
    // The XML standard reserves names beginning with xml in any case, so such a column gets a
    // made-up name too.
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

// Currency and LargeInt share the type i8 and are told apart by the dbtype alone. WideString and
// Unknown leave the switch and are declared as a string without a dbtype, unlike String.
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
    m_starts.resize(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        AttrStart &a = m_starts[i];
        const QByteArray start = ' ' + m_attrNames[i] + "=\"";
        a.length = start.size();
        if (a.length <= qsizetype(sizeof a.bytes))
            std::memcpy(a.bytes, start.constData(), size_t(a.length));
        else
            a.longer = start;
        a.boolean = m_columns[i].type == FieldType::Boolean;
    }
    writeSchema();
}

void AdoXmlWriter::grow(qsizetype n)
{
    const qsizetype used = m_at - m_out.data();
    // QByteArray grows an unshared block geometrically and in place (a large one is moved by
    // the kernel, not copied); the cursor may then use all of it.
    m_out.resize(used + n);
    m_out.resize(m_out.capacity());
    preferHugePages(m_out.constData(), std::size_t(m_out.size()));
    m_at = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}

void AdoXmlWriter::more(qsizetype n)
{
    if (m_end - m_at < n)
        grow(n);
    // A large answer is written into fresh pages, each of which would cost a fault of its
    // own on first touch; the kernel makes them ready a window at a time for less. Only a
    // window ahead of the cursor, so that the room the buffer grew by but does not use is
    // never made resident.
    constexpr qsizetype window = 4 << 20;
    m_limit = m_end;
    if (m_end - m_out.constData() < 2 * window)
        return;
    constexpr std::uintptr_t page = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(m_at) + page - 1) & ~(page - 1);
    const auto to = std::min<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(m_end),
                                             (reinterpret_cast<std::uintptr_t>(m_at) + n + window) &
                                                 ~(page - 1));
    if (to > from) {
        prefault(reinterpret_cast<void *>(from), std::size_t(to - from));
        m_limit = std::max(m_at + n, reinterpret_cast<char *>(to));
    }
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
    m_end = m_limit = m_at + m_out.size();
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

// Opens a row and restarts the column count. A row still open is closed first, so calling endRow
// between rows is optional.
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

char *AdoXmlWriter::writeInteger(char *out, qint64 v)
{
    return std::to_chars(out, out + 20, v).ptr;
}

// Doubles of date columns are day counts and go on to addDateTime. BCD columns are written with
// the column's scale and Currency with four decimals: 2.5 becomes 2.50 at scale 2 and 2.5000 as
// Currency.
void AdoXmlWriter::addDouble(double v)
{
    if (!std::isfinite(v)) // the format has no text for these; they are no value
        return addNull();
    const Column *c = m_col < qsizetype(m_columns.size()) ? &m_columns[size_t(m_col)] : nullptr;
    if (c && isDateTimeType(c->type))
        return addDateTime(v);
    // Holds the longest fixed text: a sign, at most 16 digits before the point, the point and 18
    // decimals make 36. The 1e15 limit below keeps it so.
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

namespace {

// A mask of the bytes among 16 that an attribute value cannot carry as they are, or that
// need a look: the markup characters, every control character (tabs and line breaks too: a
// parser would turn them into blanks), and bytes from 0x80 (negative as signed bytes, so
// below 0x20 too).
inline unsigned specialBytes(__m128i v)
{
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i markup = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(low, markup)));
}

// The length of a UTF-8 sequence at s (n bytes left) of a character XML 1.0 allows; 0 when
// there is none.
inline int xmlSequence(const unsigned char *s, qsizetype n)
{
    const unsigned char c = s[0];
    // Three bytes led by E1..EC or EE (most Chinese text) can be neither overlong, nor a
    // surrogate, nor one of the two non-characters: two continuation bytes are enough.
    if ((c >= 0xe1 && c <= 0xec) || c == 0xee)
        return n >= 3 && (s[1] & 0xc0) == 0x80 && (s[2] & 0xc0) == 0x80 ? 3 : 0;
    int extra = 0;
    char32_t cp = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        extra = 1;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        extra = 2;
        cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n <= extra)
        return 0;
    for (int k = 1; k <= extra; ++k) {
        if ((s[k] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[k] & 0x3f);
    }
    // Overlong forms, surrogates, beyond U+10FFFF, and the two non-characters XML forbids.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfffe || cp == 0xffff)
        return 0;
    return extra + 1;
}

} // namespace

// Sixteen bytes at a time: a block of plain ASCII is stored as it is (the room made for six
// bytes a byte leaves space for the whole block even where only part of it is kept), and the
// first byte that needs a look is handled alone. The last few bytes of a value are read as a
// whole block too where that cannot fault (the bytes past the value are masked off and never
// kept), so that short values, most of a list's, take the same road: copying them into a
// padded block instead stalls the load on the stores that made it. Hence no address
// sanitizing here.
template <bool Check>
KX_READS_PAST_END char *AdoXmlWriter::writeEscaped(char *out, const char *s, qsizetype len)
{
    static const char hex[] = "0123456789ABCDEF";
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    qsizetype i = 0;
    while (i < len) {
        const qsizetype left = len - i;
        const __m128i v = bytes::loadBlock(p + i, left, 'a');
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        const unsigned special = specialBytes(v) & bytes::validBits(left);
        if (special == 0) {
            const qsizetype n = std::min<qsizetype>(16, left);
            i += n;
            out += n;
            continue;
        }
        const int plain = std::countr_zero(special);
        i += plain;
        out += plain;
        const unsigned char ch = p[i];
        if (ch >= 0x80) {
            if constexpr (Check) {
                // Chinese text is a run of three-byte sequences: copied while they last.
                int n;
                while (i < len && p[i] >= 0x80 && (n = xmlSequence(p + i, len - i)) > 0) {
                    std::memcpy(out, p + i, 4 <= len - i ? 4 : size_t(n));
                    out += n;
                    i += n;
                }
                if (i < len && p[i] >= 0x80)
                    return nullptr;
            } else {
                while (i < len && p[i] >= 0x80)
                    *out++ = char(p[i++]);
            }
            continue;
        }
        ++i;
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
            if constexpr (Check) {
                if (ch != '\t' && ch != '\n' && ch != '\r')
                    return nullptr;
            }
            out[0] = '&', out[1] = '#', out[2] = 'x', out[3] = hex[ch >> 4], out[4] = hex[ch & 15],
            out[5] = ';';
            out += 6;
        }
    }
    return out;
}

template char *AdoXmlWriter::writeEscaped<false>(char *, const char *, qsizetype);
template char *AdoXmlWriter::writeEscaped<true>(char *, const char *, qsizetype);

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
        m_at = m_end = m_limit = m_out.data() + m_out.size();
        m_finished = true;
    }
    return m_out;
}

// Writes the visible rows in order: rowAt turns a position under the filter and sort into the row
// index that the data is stored under.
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
                // addInt and addDouble look at the column type themselves, so Boolean and date
                // columns need no case here.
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
