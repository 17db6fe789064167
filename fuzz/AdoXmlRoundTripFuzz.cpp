// The ADO XML writer read back by the reader: a recordset of any shape that the bytes
// describe, written by the server's writer, reads back with the same columns, types and
// values, Null for Null, row for row.
//
// Input: byte 0 the number of columns (1..6); one byte per column for its type; then rows,
// each value taken from the bytes that follow (a marker byte says Null).

#include "runtime/data/AdoXmlReader.h"
#include "runtime/data/AdoXmlWriter.h"
#include "runtime/data/Recordset.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using kxrt::FieldType;

namespace {

// A reading cursor over the fuzzer's input. Past the end it yields zeros instead of failing, so
// even a short or empty input describes a complete test. It does not copy the data, so the buffer
// has to outlive it.
class Bytes
{
public:
    Bytes(const std::uint8_t *data, std::size_t size)
        : FData(data)
        , FSize(size)
    {}
    bool empty() const { return FPos >= FSize; }
    std::uint8_t byte() { return empty() ? 0 : FData[FPos++]; }
    // Reads n bytes, not bits, the first one being the highest: 01 02 gives 258. Up to 8 fit the
    // result. If only 01 is left, bits(4) gives 0x01000000.
    std::uint64_t bits(int n)
    {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | byte();
        return v;
    }
    QString text()
    {
        // At most 23 bytes, which stays below the maximum length of 50 declared for text columns.
        const int n = byte() % 24;
        QByteArray utf8;
        for (int i = 0; i < n && !empty(); ++i)
            utf8 += char(byte());
        // Characters the writer may meet in a database text: whatever UTF-8 decodes to,
        // without NUL and the controls that XML 1.0 cannot carry.
        QString s = QString::fromUtf8(utf8);
        // Tab, line feed and carriage return stay in, so text whose whitespace gets normalised on
        // the way through XML fails the comparison.
        s.removeIf([](QChar c) {
            return (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') ||
                   c.unicode() == 0xFFFE || c.unicode() == 0xFFFF;
        });
        return s;
    }

private:
    const std::uint8_t *FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

struct ColumnKind
{
    FieldType type;
    int scale;
};

// A type byte picks an entry modulo 8, so 3 and 11 both mean BCD. Reordering or extending the list
// changes what saved inputs describe.
const ColumnKind kinds[] = {
    {FieldType::Integer, 0}, {FieldType::LargeInt, 0}, {FieldType::Float, 0},
    {FieldType::BCD, 2},     {FieldType::WideString, 0}, {FieldType::String, 0},
    {FieldType::Boolean, 0}, {FieldType::DateTime, 0},
};

} // namespace

// Called by libFuzzer once per input; a mismatch is reported by aborting. An empty input gives one
// Integer column and no rows.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Bytes in(data, size);
    const int columnCount = 1 + in.byte() % 6;
    std::vector<kxrt::AdoXmlWriter::Column> columns;
    for (int c = 0; c < columnCount; ++c) {
        const ColumnKind &k = kinds[in.byte() % std::size(kinds)];
        kxrt::AdoXmlWriter::Column col;
        col.name = QStringLiteral("c%1").arg(c);
        col.type = k.type;
        col.scale = k.scale;
        // Generated BCD values have at most 12 digits counted in cents, so a precision of 18
        // leaves room.
        col.precision = k.type == FieldType::BCD ? 18 : 0;
        col.maxLength = (k.type == FieldType::String || k.type == FieldType::WideString) ? 50 : 0;
        columns.push_back(col);
    }
    kxrt::AdoXmlWriter writer(columns);
    std::vector<std::vector<kxrt::Variant>> rows;
    // Every value uses at least its marker byte, so the loop ends. If the input runs out inside a
    // row, the zeros read from then on are Null markers and complete the row.
    while (!in.empty() && rows.size() < 64) {
        writer.beginRow();
        std::vector<kxrt::Variant> row;
        for (const auto &col : columns) {
            // Marker bytes divisible by 8 mean Null. Writer and expected row must get exactly one
            // entry per column, or later columns shift.
            if (in.byte() % 8 == 0) {
                writer.addNull();
                row.emplace_back(kxrt::Variant::null());
                continue;
            }
            switch (col.type) {
            case FieldType::Integer: {
                // Going through the unsigned type covers the whole signed range: FF FF FF FF
                // becomes -1.
                const auto v = qint32(std::uint32_t(in.bits(4)));
                writer.addInt(v);
                row.emplace_back(kxrt::Variant(v));
                break;
            }
            case FieldType::LargeInt: {
                const auto v = std::int64_t(in.bits(8));
                writer.addInt(v);
                row.emplace_back(kxrt::Variant(v));
                break;
            }
            case FieldType::Float: {
                double v;
                const std::uint64_t b = in.bits(8);
                // Copying the bytes reaches bit patterns that arithmetic would seldom produce. NaN
                // and infinities become 0, because NaN does not equal itself and would fail the
                // comparison.
                std::memcpy(&v, &b, sizeof v);
                if (!std::isfinite(v))
                    v = 0;
                writer.addDouble(v);
                row.emplace_back(kxrt::Variant(v));
                break;
            }
            case FieldType::BCD: {
                // Cents: what a scale of 2 holds exactly.
                const double v = double(qint64(in.bits(5)) - (qint64(1) << 39)) / 100;
                writer.addDouble(v);
                row.emplace_back(kxrt::Variant(v));
                break;
            }
            case FieldType::Boolean: {
                const bool v = in.byte() & 1;
                writer.addBool(v);
                row.emplace_back(kxrt::Variant(v));
                break;
            }
            case FieldType::DateTime: {
                // Whole seconds from 1900 to 2100: what the format's text holds.
                const double seconds = double(in.bits(4) % (200ull * 366 * 86400));
                // The value counts days, with the time as a fraction: 43200 seconds gives 1.5.
                const double v = 1 + std::floor(seconds) / 86400;
                writer.addDateTime(v);
                row.emplace_back(kxrt::Variant(v));
                break;
            }
            default: {
                const QString v = in.text();
                writer.addText(v);
                row.emplace_back(kxrt::Variant(v));
                break;
            }
            }
        }
        writer.endRow();
        rows.push_back(std::move(row));
    }
    const QByteArray xml = writer.finish();

    kxrt::AdoXmlReadResult result;
    kxrt::RecordsetPtr rs = kxrt::AdoXmlReader::read(xml, &result);
    if (!rs || !result.ok)
        std::abort();
    if (rs->FieldCount() != columnCount || rs->RecordCount() != int(rows.size()))
        std::abort();
    // Types must match exactly, so a String column read back as WideString is a failure too.
    for (int c = 0; c < columnCount; ++c)
        if (rs->field(c).name != columns[size_t(c)].name ||
            rs->field(c).type != columns[size_t(c)].type)
            std::abort();
    // Without rows there is no current record to compare, and the counts and columns have been
    // checked.
    if (rows.empty())
        return 0;
    rs->MoveFirst();
    for (const auto &row : rows) {
        for (int c = 0; c < columnCount; ++c) {
            const kxrt::Variant &expected = row[size_t(c)];
            const kxrt::Variant got = rs->value(c);
            if (expected.isNull() != got.isNull())
                std::abort();
            if (expected.isNull())
                continue;
            const FieldType t = columns[size_t(c)].type;
            if (t == FieldType::Float || t == FieldType::BCD || t == FieldType::DateTime) {
                const double a = expected.toDouble(), b = got.toDouble();
                // Seconds are not exact as fractions of a day, so half a second is allowed; a
                // whole second off fails. Float and BCD must come back equal.
                const double tolerance = t == FieldType::DateTime ? 0.5 / 86400 : 0;
                // Written as a negated comparison so that a NaN read back also aborts.
                if (!(std::fabs(a - b) <= tolerance))
                    std::abort();
            } else if (expected.toString() != got.toString()) {
                // Comparing as text ignores the variant's inner type, so an integer read back in
                // another width passes if its digits agree.
                std::abort();
            }
        }
        rs->MoveNext();
    }
    return 0;
}
