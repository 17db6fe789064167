#pragma once

#include "runtime/data/FieldType.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kxrt {

class Recordset;

// Writes a recordset in the ADO XML persistence format (rowset schema, UTF-8), streaming
// straight into one buffer: the schema when constructed, then one z:row per beginRow/endRow.
// Values are added in column order; a column without a value (addNull, or a row ended early)
// is written as a missing attribute, which is how the format says Null.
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
    void addText(const char *utf8, qsizetype len); // escaped by the writer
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
    void startValue();
    void appendEscaped(const char *utf8, qsizetype len);

    std::vector<Column> m_columns;
    QByteArray m_out;
    std::vector<QByteArray> m_attrNames; // XML-safe attribute name per column
    qsizetype m_col = 0;                 // next column of the open row
    bool m_inRow = false;
    bool m_finished = false;
};

} // namespace kxrt
