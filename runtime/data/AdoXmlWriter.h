#pragma once

#include "runtime/data/FieldType.h"

#include <QByteArray>
#include <QString>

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
    void addInt(qint64 v);
    void addDouble(double v);
    void addText(const char *utf8, qsizetype len) // escaped by the writer
    {
        startValue(6 * len); // the worst case: every byte escaped
        appendEscaped(utf8, len);
        endValue();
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
        if (!m_inRow || m_col >= qsizetype(m_columns.size()))
            misplacedValue();
        const QByteArray &start = m_attrStarts[size_t(m_col)];
        room(start.size() + extra + 1);
        std::memcpy(m_at, start.constData(), size_t(start.size()));
        m_at += start.size();
    }
    void endValue()
    {
        *m_at++ = '"';
        ++m_col;
    }
    [[noreturn]] void misplacedValue() const;
    void appendEscaped(const char *utf8, qsizetype len);
    // At least n bytes free at the cursor.
    void room(qsizetype n)
    {
        if (m_end - m_at < n)
            grow(n);
    }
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
    std::vector<QByteArray> m_attrNames;  // XML-safe attribute name per column
    std::vector<QByteArray> m_attrStarts; // ` name="` per column
    qsizetype m_col = 0;                  // next column of the open row
    bool m_inRow = false;
    bool m_finished = false;
};

} // namespace kxrt
