#pragma once

#include "runtime/data/FieldType.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kxrt {

class Recordset;

// Writes a recordset in the ADO XML persistence format (rowset schema, UTF-8), streaming
// straight into one buffer: the schema when constructed, then one z:row per beginRow/endRow.
// Values are added in column order; a column without a value (addNull, or a row ended early)
// is written as a missing attribute, which is how the format says Null.
//
// A list answer is millions of small values, so the buffer is written through a raw cursor:
// each value makes room for its worst case once and is then copied without further checks,
// and the buffer grows geometrically in place (a large block is moved by the kernel, not
// copied). finish() hands that one buffer over.
class AdoXmlWriter
{
public:
    struct Column
    {
        QString name;
        FieldType type;
        int maxLength = 0;
        int precision = 0;
        int scale = 0;
        bool hidden = false;
        bool nullable = true;
    };

    explicit AdoXmlWriter(std::vector<Column> columns);

    void beginRow();
    void addNull();
    void addInt(qint64 v)
    {
        // A list answer's most frequent call after texts: inline, the Boolean columns aside.
        if (m_col < qsizetype(m_starts.size()) && m_starts[size_t(m_col)].boolean)
            return addBool(v != 0);
        constexpr qsizetype digits = 20; // -9223372036854775808
        startValue(digits);
        m_at = writeInteger(m_at, v);
        endValue();
    }
    void addDouble(double v);
    void addText(const char *utf8, qsizetype len) // escaped by the writer
    {
        startValue(6 * len + 16); // the worst case, every byte escaped, and a block's store
        m_at = writeEscaped<false>(m_at, utf8, len);
        endValue();
    }
    // addText for bytes that must be UTF-8 of characters XML 1.0 allows, checked in the same
    // pass that escapes them: false, and the value left out as a Null, when they are not.
    bool addXmlText(const char *utf8, qsizetype len)
    {
        startValue(6 * len + 16);
        char *const end = writeEscaped<true>(m_at, utf8, len);
        if (!end) {
            m_at -= m_starts[size_t(m_col)].length; // the attribute's start goes too
            ++m_col;
            return false;
        }
        m_at = end;
        endValue();
        return true;
    }
    void addText(const QString &s);
    void addBool(bool v);
    void addDateTime(double oleDate); // days since 1899-12-30
    void endRow();
    QByteArray finish(); // the whole UTF-8 document

    // All rows under the recordset's current filter and sort.
    static QByteArray write(const Recordset &rs);

    const std::vector<Column> &columns() const { return m_columns; }

private:
    void writeSchema();
    // The column's ` name="` at the cursor, after room for it, `extra` bytes more and the
    // closing quote. Inline: a list answer has millions of values.
    void startValue(qsizetype extra)
    {
        if (!m_inRow || m_col >= qsizetype(m_starts.size()))
            misplacedValue();
        const AttrStart &start = m_starts[size_t(m_col)];
        constexpr qsizetype block = sizeof start.bytes;
        room(std::max(block, start.length) + extra + 1);
        // A short start is copied as one fixed block (the room covers it whole), which the
        // compiler makes two stores instead of a call.
        if (start.length <= block)
            std::memcpy(m_at, start.bytes, size_t(block));
        else
            std::memcpy(m_at, start.longer.constData(), size_t(start.length));
        m_at += start.length;
    }
    void endValue()
    {
        *m_at++ = '"';
        ++m_col;
    }
    [[noreturn]] void misplacedValue() const;
    // Writes the bytes escaped at out, where there is room for six bytes a byte, and returns
    // the end; with Check, nullptr when they are not UTF-8 of characters XML allows.
    template <bool Check> static char *writeEscaped(char *out, const char *s, qsizetype len);
    static char *writeInteger(char *out, qint64 v);
    // At least n bytes free at the cursor.
    void room(qsizetype n)
    {
        if (m_limit - m_at < n)
            more(n);
    }
    // Room at the cursor: pages ahead of it made ready, or the buffer grown.
    void more(qsizetype n);
    void grow(qsizetype n);
    void put(const char *s, qsizetype n);
    void put(const char *s) { put(s, qsizetype(std::strlen(s))); }
    void put(const QByteArray &s) { put(s.constData(), s.size()); }
    void put(char c)
    {
        room(1);
        *m_at++ = c;
    }

    std::vector<Column> m_columns;
    QByteArray m_out;     // the document; bytes past the cursor are not written yet
    char *m_at = nullptr; // the cursor in m_out
    char *m_end = nullptr;
    // The cursor writes freely up to here: the end, or in a large buffer the end of the pages
    // made ready ahead of it (see more()).
    char *m_limit = nullptr;
    std::vector<QByteArray> m_attrNames; // XML-safe attribute name per column
    // Per column: ` name="`, and whether its integers are written as Booleans.
    struct AttrStart
    {
        char bytes[32] = {};
        qsizetype length = 0;
        QByteArray longer; // the start when it is longer than bytes
        bool boolean = false;
    };
    std::vector<AttrStart> m_starts;
    qsizetype m_col = 0; // next column of the open row
    bool m_inRow = false;
    bool m_finished = false;
};

} // namespace kxrt
