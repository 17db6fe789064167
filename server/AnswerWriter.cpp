/*
 * Builds ADO XML answers, either from a stepped statement or from a single integer. rowsetAnswer
 * sorts each declared column into a ValueKind once, derives from it the form to ask of the store,
 * and then passes each row's values through addValue, which writes them or refuses them with an
 * error set on the database. The column helpers at the end make the declarations that drive all
 * this, so the declared type decides both how a value is read and which checks it meets.
 */
#include "server/AnswerWriter.h"

#include "server/Database.h"

#include <limits>

namespace kxserver {

using kxrt::AdoXmlWriter;
using kxrt::FieldType;

namespace {

// LargeInt counts as an integer here but is absent from fitsColumn's list, which is what lets wide
// ids through.
bool isInteger(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
        return true;
    default:
        return false;
    }
}

// The 32-bit column types: the reader holds their values in 32 bits and refuses more.
bool fitsColumn(FieldType type, qint64 v)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        // The bounds are those of 32 bits for the narrower types too: 70000 passes in a SmallInt
        // column, 3000000000 is refused in an Integer one.
        return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    default:
        return true;
    }
}

// How a column is read from the store, by its declared type.
enum class ValueKind { Integer, Real, Boolean, DateTime, Text };

// Types not named here fall to Text, so a newly used type is answered as text, with the XML
// character check, until it gets a case.
ValueKind kindOf(FieldType type)
{
    if (isInteger(type))
        return ValueKind::Integer;
    switch (type) {
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::FMTBCD:
        return ValueKind::Real;
    case FieldType::Boolean:
        return ValueKind::Boolean;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return ValueKind::DateTime;
    default:
        return ValueKind::Text;
    }
}

// Booleans are asked for as integers and dates as reals, the forms addValue takes them from.
Statement::Want wantOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Integer:
    case ValueKind::Boolean:
        return Statement::Want::Integer;
    case ValueKind::Real:
    case ValueKind::DateTime:
        return Statement::Want::Real;
    case ValueKind::Text:
        break;
    }
    return Statement::Want::Text;
}

struct AnswerColumn
{
    // Points into the writer's own column list, so it must not outlive the writer.
    const AdoXmlWriter::Column *declared;
    ValueKind kind;
    Statement::Want want;
};

// False with the error set on db when the value cannot be answered as declared.
bool addValue(Database &db, AdoXmlWriter &writer, const Statement &st, int column,
              const AnswerColumn &c, const ColumnValue &v)
{
    // Null is settled before the kinds are looked at, otherwise a null in an integer column would
    // be refused as not being an integer.
    if (v.kind == ColumnValue::Kind::Null) {
        writer.addNull();
        return true;
    }
    switch (c.kind) {
    case ValueKind::Integer:
        if (v.kind != ColumnValue::Kind::Integer) {
            // The message quotes at most 40 characters of the value, so a long text in the wrong
            // column does not flood it.
            db.setError(ErrorCause::BadData,
                        QStringLiteral("字段 %1 的值“%2”不是整数")
                            .arg(c.declared->name, st.columnText(column).left(40)));
            return false;
        }
        // Only a damaged database holds more than its 32-bit column can carry (ids are
        // declared 64-bit); an answer the reader refuses would reach the user unreadable.
        if (!fitsColumn(c.declared->type, v.integer)) {
            db.setError(ErrorCause::BadData,
                        QStringLiteral("数据库中“%1”的值 %2 超出范围，数据库文件可能已损坏")
                            .arg(c.declared->name)
                            .arg(v.integer));
            return false;
        }
        writer.addInt(v.integer);
        return true;
    case ValueKind::Real:
        writer.addDouble(v.real);
        return true;
    case ValueKind::Boolean:
        // A stored value that is no integer reads as false.
        writer.addBool(v.kind == ColumnValue::Kind::Integer && v.integer != 0);
        return true;
    case ValueKind::DateTime:
        writer.addDateTime(v.real);
        return true;
    case ValueKind::Text:
        break;
    }
    // The length goes along with the pointer, so the text's extent does not depend on a
    // terminating zero.
    if (!writer.addXmlText(v.text, v.length)) {
        db.setError(
            ErrorCause::BadData,
            QStringLiteral("字段 %1 的值含有无效的字节或XML不允许的字符").arg(c.declared->name));
        return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> rowsetAnswer(Database &db, Statement &st, AnswerColumns columns)
{
    // The columns are moved into the writer, so from here on they are read through
    // writer.columns() and not through the parameter.
    AdoXmlWriter writer(std::move(columns));
    std::vector<AnswerColumn> read;
    std::vector<Statement::Want> wants;
    for (const AdoXmlWriter::Column &c : writer.columns()) {
        const ValueKind kind = kindOf(c.type);
        read.push_back({&c, kind, wantOf(kind)});
        wants.push_back(wantOf(kind));
    }
    const int count = int(read.size());
    // One buffer serves all rows: each step overwrites it, and addValue has written the values out
    // before the next step.
    std::vector<ColumnValue> values(read.size());
    for (;;) {
        switch (st.step()) {
        case Statement::Step::Row:
            st.values(count, wants.data(), values.data());
            writer.beginRow();
            for (int i = 0; i < count; ++i) {
                // A refused value drops the whole answer, including the rows already written, so
                // the caller gets no partial rowset.
                if (!addValue(db, writer, st, i, read[size_t(i)], values[size_t(i)]))
                    return std::nullopt;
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

QByteArray integerAnswer(const AdoXmlWriter::Column &column, qint64 value)
{
    // The value goes straight to the writer without addValue's range check, so the caller declares
    // a column wide enough for it.
    AdoXmlWriter writer({column});
    writer.beginRow();
    writer.addInt(value);
    writer.endRow();
    return writer.finish();
}

AdoXmlWriter::Column integerColumn(const char *name, bool nullable)
{
    AdoXmlWriter::Column c;
    c.name = QString::fromUtf8(name);
    c.type = FieldType::Integer;
    c.nullable = nullable;
    return c;
}

AdoXmlWriter::Column idColumn(const char *name, bool nullable)
{
    // Only the type differs from integerColumn. With LargeInt, an id such as 3000000000 passes
    // fitsColumn, which would refuse it under Integer.
    AdoXmlWriter::Column c = integerColumn(name, nullable);
    c.type = FieldType::LargeInt;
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
