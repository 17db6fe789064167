#include "server/AnswerWriter.h"

#include "server/SqliteDatabase.h"

namespace kxserver {

using kxrt::AdoXmlWriter;
using kxrt::FieldType;

namespace {

void addValue(AdoXmlWriter &writer, const Statement &st, int column, FieldType type)
{
    if (st.isNull(column)) {
        writer.addNull();
        return;
    }
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
        writer.addInt(st.columnInt(column));
        return;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::FMTBCD:
        writer.addDouble(st.columnDouble(column));
        return;
    case FieldType::Boolean:
        writer.addBool(st.columnInt(column) != 0);
        return;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        writer.addDateTime(st.columnDouble(column));
        return;
    case FieldType::Unknown:
    case FieldType::String:
    case FieldType::WideString:
        break;
    }
    int length = 0;
    const char *text = st.columnUtf8(column, length);
    writer.addText(text, length);
}

} // namespace

std::optional<QByteArray> rowsetAnswer(Statement &st, AnswerColumns columns)
{
    std::vector<FieldType> types;
    types.reserve(columns.size());
    for (const AdoXmlWriter::Column &c : columns)
        types.push_back(c.type);
    AdoXmlWriter writer(std::move(columns));
    for (;;) {
        switch (st.step()) {
        case Statement::Step::Row:
            writer.beginRow();
            for (int i = 0; i < int(types.size()); ++i)
                addValue(writer, st, i, types[size_t(i)]);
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
