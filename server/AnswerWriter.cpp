#include "server/AnswerWriter.h"

#include "server/SqliteDatabase.h"

#include <limits>

namespace kxserver {

using kxrt::AdoXmlWriter;
using kxrt::FieldType;

namespace {

// The 32-bit column types: the reader holds their values in 32 bits and refuses more.
bool fitsColumn(FieldType type, qint64 v)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    default:
        return true;
    }
}

// False when the value does not fit the column.
bool addValue(AdoXmlWriter &writer, const Statement &st, int column, FieldType type)
{
    if (st.isNull(column)) {
        writer.addNull();
        return true;
    }
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::LargeInt: {
        const qint64 v = st.columnInt(column);
        if (!fitsColumn(type, v))
            return false;
        writer.addInt(v);
        return true;
    }
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::FMTBCD:
        writer.addDouble(st.columnDouble(column));
        return true;
    case FieldType::Boolean:
        writer.addBool(st.columnInt(column) != 0);
        return true;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        writer.addDateTime(st.columnDouble(column));
        return true;
    case FieldType::Unknown:
    case FieldType::String:
    case FieldType::WideString:
        break;
    }
    int length = 0;
    const char *text = st.columnUtf8(column, length);
    writer.addText(text, length);
    return true;
}

} // namespace

std::optional<QByteArray> rowsetAnswer(Statement &st, AnswerColumns columns, QString *problem)
{
    std::vector<FieldType> types;
    types.reserve(columns.size());
    for (const AdoXmlWriter::Column &c : columns)
        types.push_back(c.type);
    const AnswerColumns named = columns;
    AdoXmlWriter writer(std::move(columns));
    for (;;) {
        switch (st.step()) {
        case Statement::Step::Row:
            writer.beginRow();
            for (int i = 0; i < int(types.size()); ++i) {
                if (!addValue(writer, st, i, types[size_t(i)])) {
                    if (problem)
                        *problem = QStringLiteral("数据库中“%1”的值 %2 超出范围，数据库文件可能已损坏")
                                       .arg(named[size_t(i)].name)
                                       .arg(st.columnInt(i));
                    return std::nullopt;
                }
            }
            writer.endRow();
            continue;
        case Statement::Step::Done:
            return writer.finish();
        case Statement::Step::Error:
            return std::nullopt;
        }
    }
}

AdoXmlWriter::Column integerColumn(const char *name, bool nullable)
{
    AdoXmlWriter::Column c;
    c.name = QString::fromUtf8(name);
    c.type = FieldType::Integer;
    c.nullable = nullable;
    return c;
}

AdoXmlWriter::Column textColumn(const char *name, int maxLength, bool nullable)
{
    AdoXmlWriter::Column c;
    c.name = QString::fromUtf8(name);
    c.type = FieldType::WideString;
    c.maxLength = maxLength;
    c.nullable = nullable;
    return c;
}

} // namespace kxserver
