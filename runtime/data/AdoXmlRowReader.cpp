#include "runtime/data/AdoXmlRowReader.h"

#include "runtime/data/ByteBlocks.h"
#include "runtime/data/Prefault.h"

#include <algorithm>
#include <cstdint>

namespace kxrt::adoxml {

namespace {

// Names are short: a loop the compiler keeps inline beats a call.
bool sameBytes(const char *a, const char *b, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

QString utf8Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

AdoXmlRowReader::AdoXmlRowReader(XmlScanner &in, XmlTree &tree, Columns &cols, TextCoding coding,
                                 bool releaseRead)
    : m_in(in)
    , m_tree(tree)
    , m_cols(cols)
    , m_rows(*cols.rows)
    , m_coding(coding)
    , m_releaseRead(releaseRead)
{}

void AdoXmlRowReader::read(int data)
{
    // The qualified row name as the data element sees it; rows under other prefixes take
    // the slow road, which resolves them.
    m_fastName.clear();
    for (int n = data; n >= 0 && m_fastName.empty(); n = m_tree[n].parent) {
        for (const XmlAttr &a : m_tree[n].attrs) {
            if (a.value == kNsRow && a.name.substr(0, 6) == "xmlns:") {
                m_fastName = std::string(a.name.substr(6)) + ":row";
                break;
            }
        }
    }
    m_stamp.assign(m_cols.hot.size(), 0);
    const std::string_view dataName = m_tree[data].name;
    const char *dataAt = m_tree[data].at;
    XmlTag tag;
    while (m_in.nextChild(dataName, dataAt)) {
        const char *nameAt = m_in.p + 1;
        beforeRow(nameAt);
        if (m_releaseRead && nameAt >= m_releaseNext)
            releaseBefore(nameAt);
        if (isFastRow(nameAt)) {
            fastRow(nameAt);
            continue;
        }
        m_in.startTag(tag);
        const int node = m_tree.add({tag.name, tag.at, data, std::move(tag.attrs), {}});
        if (m_tree.isElement(node, kNsRowset, "insert")) {
            if (!tag.empty)
                insertRows(node);
        } else if (m_tree.isElement(node, kNsRow, "row")) {
            tagRow(node);
            if (!tag.empty)
                m_in.content(tag.name, tag.at);
        } else {
            throw ReadError{QStringLiteral("unexpected element <%1> in rs:data (only rows are "
                                           "read, not pending changes)")
                                .arg(utf8Text(tag.name)),
                            tag.at};
        }
        m_tree.removeLast();
    }
}

bool AdoXmlRowReader::isFastRow(const char *name) const
{
    const std::size_t n = m_fastName.size();
    return n && std::size_t(m_in.end() - name) > n && sameBytes(name, m_fastName.data(), n) &&
           !cc::is(name[n], cc::Name);
}

void AdoXmlRowReader::checkRowCount(const char *at) const
{
    if (m_rows.rowCount() == std::numeric_limits<int>::max() - 1)
        throw ReadError{QStringLiteral("too many rows"), at};
}

void AdoXmlRowReader::fastRow(const char *nameAt)
{
    checkRowCount(nameAt);
    XmlScanner &in = m_in;
    in.p = nameAt + m_fastName.size();
    const HotColumn *hot = m_cols.hot.data();
    const std::size_t count = m_cols.hot.size();
    ++m_row;
    m_unknown.clear();
    m_unknownSet.clear();
    std::size_t next = 0; // attributes come in column order as a rule: try that one first
    for (;;) {
        const bool blank = in.skipSpace();
        const char c = *in.p;
        if (c == '/') {
            if (in.p[1] != '>')
                in.fail(QStringLiteral("'/' not followed by '>' in a tag"), in.p);
            in.p += 2;
            break;
        }
        if (c == '>') {
            // What a row holds is not part of the rowset: checked, then passed over.
            ++in.p;
            in.content(m_fastName, nameAt);
            break;
        }
        if (!blank) {
            if (in.atEnd())
                in.fail(QStringLiteral("the document ends inside the tag <%1>")
                            .arg(QString::fromStdString(m_fastName)),
                        nameAt);
            in.fail(QStringLiteral("a blank was expected before the attribute"), in.p);
        }
        const char *attrAt = in.p;
        int col = -1;
        if (next < count) {
            const HotColumn &h = hot[next];
            const std::ptrdiff_t left = in.end() - in.p;
            const bool same =
                h.nameMask ? bytes::startsWithWord(in.p, left, h.nameWord, h.nameMask, h.nameLen)
                           : std::size_t(left) > h.nameLen && sameBytes(in.p, h.name, h.nameLen);
            if (h.xmlName && same && std::size_t(left) > h.nameLen &&
                !cc::is(in.p[h.nameLen], cc::Name)) {
                col = int(next);
                in.p += h.nameLen;
            }
        }
        if (col < 0) {
            const std::string_view name = in.name("an attribute name");
            col = findColumn(name, next);
            if (col < 0) {
                // The format ignores what the schema does not define: a peer may send
                // columns this reader does not know.
                unknownAttribute(name, attrAt);
                in.expectEq();
                in.attrValue();
                continue;
            }
        }
        if (in.p[0] == '=' && (in.p[1] == '"' || in.p[1] == '\''))
            ++in.p;
        else
            in.expectEq();
        if (m_stamp[size_t(col)] == m_row)
            in.fail(QStringLiteral("the attribute %1 appears twice")
                        .arg(QString::fromStdString(m_cols.specs[size_t(col)].xmlName)),
                    attrAt);
        m_stamp[size_t(col)] = m_row;
        value(col);
        next = size_t(col) + 1;
    }
    m_rows.endRow();
}

// At the opening quote of a column's value.
void AdoXmlRowReader::value(int col)
{
    using S = RecordsetData::Storage;
    const HotColumn &h = m_cols.hot[size_t(col)];
    const char *at = m_in.p + 1;
    if (h.storage == S::Int && h.type != FieldType::Boolean) {
        // Plain decimal digits, the usual form, are parsed as they are scanned; anything
        // else takes the general road, which refuses or reads it.
        const char quote = *m_in.p;
        const char *s = at;
        const bool negative = *s == '-';
        if (negative)
            ++s;
        const char *digits = s;
        std::uint64_t u = 0;
        while (unsigned(*s - '0') < 10u && s - digits < 18) {
            u = u * 10 + unsigned(*s - '0');
            ++s;
        }
        if (*s == quote && s != digits) {
            const std::int64_t i = negative ? -std::int64_t(u) : std::int64_t(u);
            if (i >= h.minInt && i <= h.maxInt) {
                m_rows.appendInt(col, i);
                m_in.p = s + 1;
                return;
            }
        }
    }
    const std::string_view v = m_in.attrValue();
    if (h.storage == S::Text && m_coding == TextCoding::Utf8)
        m_rows.appendTextUtf8(col, v.data(), v.size());
    else
        storeValueOrFail(m_cols, col, v, at, m_coding);
}

int AdoXmlRowReader::findColumn(std::string_view name, std::size_t next) const
{
    // A Null leaves its attribute out, so the name is most often one of the next few.
    const std::size_t count = m_cols.hot.size();
    for (std::size_t c = next; c < count && c < next + 4; ++c) {
        const HotColumn &h = m_cols.hot[c];
        if (h.nameLen == name.size() && sameBytes(name.data(), h.name, h.nameLen))
            return int(c);
    }
    return m_cols.find(name);
}

void AdoXmlRowReader::unknownAttribute(std::string_view name, const char *at)
{
    bool twice = false;
    if (m_unknown.size() < 16) {
        twice = std::find(m_unknown.begin(), m_unknown.end(), name) != m_unknown.end();
        m_unknown.push_back(name);
    } else {
        if (m_unknownSet.empty())
            m_unknownSet.insert(m_unknown.begin(), m_unknown.end());
        twice = !m_unknownSet.insert(name).second;
    }
    if (twice)
        m_in.fail(QStringLiteral("the attribute %1 appears twice").arg(utf8Text(name)), at);
}

void AdoXmlRowReader::tagRow(int node)
{
    checkRowCount(m_tree[node].at);
    for (const XmlAttr &a : m_tree[node].attrs) {
        const int col = m_cols.find(a.name);
        if (col >= 0)
            storeValueOrFail(m_cols, col, a.value, a.valueAt, m_coding);
    }
    m_rows.endRow();
}

void AdoXmlRowReader::insertRows(int node)
{
    const std::string_view name = m_tree[node].name;
    const char *nameAt = m_tree[node].at;
    XmlTag tag;
    while (m_in.nextChild(name, nameAt)) {
        m_in.startTag(tag);
        const int row = m_tree.add({tag.name, tag.at, node, std::move(tag.attrs), {}});
        if (!m_tree.isElement(row, kNsRow, "row"))
            throw ReadError{
                QStringLiteral("unexpected element <%1> in rs:insert").arg(utf8Text(tag.name)),
                tag.at};
        tagRow(row);
        if (!tag.empty)
            m_in.content(tag.name, tag.at);
        m_tree.removeLast();
    }
}

// A large answer and the rows read from it would be in memory side by side at their whole
// size; given back a stretch at a time, the answer shrinks as the rows grow.
void AdoXmlRowReader::releaseBefore(const char *at)
{
    // Whole 2 MiB stretches, so that an answer held in huge pages (the writer asks for
    // them) gives back whole ones: a part of one would split it and keep all of it.
    constexpr std::uintptr_t page = 2 << 20;
    constexpr std::ptrdiff_t stretch = 8 << 20;
    const auto down = [](const char *p) {
        return reinterpret_cast<const char *>(reinterpret_cast<std::uintptr_t>(p) & ~(page - 1));
    };
    if (!m_released) {
        // The page of the first row and those before it stay: the tree points into them.
        m_released = down(at) + page;
        m_releaseNext = m_released + stretch;
        return;
    }
    const char *to = down(at);
    if (to > m_released) {
        releasePages(const_cast<char *>(m_released), std::size_t(to - m_released));
        m_released = to;
    }
    m_releaseNext = at + stretch;
}

void AdoXmlRowReader::beforeRow(const char *nameAt)
{
    const int n = m_rows.rowCount();
    if (n == 0) {
        m_firstRow = nameAt;
        return;
    }
    if (n == 1 && !m_reserved) {
        // The distance between the first two rows estimates the number of rows without
        // walking them.
        m_reserved = true;
        if (nameAt <= m_firstRow)
            return;
        const std::size_t rowBytes = std::size_t(nameAt - m_firstRow);
        const std::size_t rest = std::size_t(m_in.end() - m_firstRow);
        const std::size_t size = std::size_t(m_in.end() - m_in.begin());
        // Short first rows must not make a large answer reserve without bound: at most four
        // times the document's size.
        std::size_t perRow = 1;
        for (const HotColumn &c : m_cols.hot)
            perRow += c.storage == RecordsetData::Storage::Text ? 4 : 8;
        m_estimate = std::min({rest / rowBytes + rest / rowBytes / 16 + 16, 4 * size / perRow,
                               std::size_t(std::numeric_limits<int>::max() / 2)});
        m_rows.reserve(int(m_estimate));
        return;
    }
    // After a sample of rows the text arenas get room for the estimated rest, so that they
    // do not grow by doubling and copying through a large answer.
    constexpr int sample = 256;
    if (n == sample && m_estimate > std::size_t(sample) * 2) {
        for (size_t i = 0; i < m_cols.hot.size(); ++i)
            if (m_cols.hot[i].storage == RecordsetData::Storage::Text) {
                const std::size_t units = m_rows.textUnits(int(i));
                m_rows.reserveText(int(i), units / sample * m_estimate +
                                               units / sample * m_estimate / 8 + 64);
            }
    }
}

} // namespace kxrt::adoxml
