#pragma once

#include "runtime/data/FieldType.h"
#include "runtime/rtl/Variant.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kxrt {

// Errors of the recordset layer (bad sort keys, moves past the ends, deleted rows ...).
class ERecordsetError : public std::runtime_error
{
public:
    explicit ERecordsetError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// What a recordset knows about one of its fields.
struct FieldInfo
{
    QString name;
    FieldType type = FieldType::Unknown;
    int maxLength = 0;
    int precision = 0;
    int scale = 0; // numeric scale; for BCD the number of stored decimals
    bool hidden = false;
    bool nullable = true;
    bool fixedLength = false;
};

// The UTF-16 units of one text column, end to end. Unlike a vector it hands out room without
// zeroing it first: the reader decodes straight into it.
class TextArena
{
public:
    TextArena() = default;
    TextArena(const TextArena &other) { append(other.data(), other.size()); }
    TextArena &operator=(const TextArena &other)
    {
        if (this != &other) {
            TextArena copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    TextArena(TextArena &&) noexcept = default;
    TextArena &operator=(TextArena &&) noexcept = default;

    const char16_t *data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    void reserve(std::size_t units);
    // Room for up to n more units at the end; commit() says how many were written.
    char16_t *room(std::size_t n)
    {
        if (m_size + n > m_capacity)
            reserve(std::max(m_size + n, m_capacity * 2));
        return m_data.get() + m_size;
    }
    void commit(std::size_t n) { m_size += n; }
    void append(const char16_t *p, std::size_t n)
    {
        char16_t *to = room(n);
        if (n)
            std::memcpy(to, p, n * sizeof(char16_t));
        commit(n);
    }

private:
    std::unique_ptr<char16_t[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// The rows of a recordset, shared by the recordset and all of its clones. Storage is
// columnar: per column one typed vector, a null bitmap and, for texts, one UTF-16 arena with
// end offsets, so that a row costs a few bytes per field and no heap object per cell.
// Rows are appended while the data is built; afterwards the only change is the deletion of
// rows, which every view learns from the deletion log.
class RecordsetData
{
public:
    // Copies are deep: a copy's deletions are its own.
    // The physical form of a column's values.
    enum class Storage { Int, Real, Decimal, Text };

    explicit RecordsetData(std::vector<FieldInfo> fields);

    int fieldCount() const { return int(m_columns.size()); }
    const FieldInfo &field(int col) const { return m_columns[size_t(col)].info; }
    Storage storage(int col) const { return m_columns[size_t(col)].storage; }
    // -1 when there is no such field; letter case does not count.
    int indexOf(QStringView name) const;

    int rowCount() const { return m_rows; } // physical rows, deleted ones included
    int liveCount() const { return m_rows - int(m_deletionLog.size()); }

    // Building: values are appended column by column for the row being built, then endRow()
    // fills the columns that got no value with Null. A second value for one column in the
    // same row is refused (returns false), which is how a duplicate attribute is caught.
    void reserve(int rows);
    void reserveText(int col, std::size_t units); // UTF-16 units of a text column's arena
    std::size_t textUnits(int col) const { return m_columns[size_t(col)].arena.size(); }
    bool appendNull(int col);
    bool appendInt(int col, std::int64_t v)
    {
        // The reader's most frequent call, kept inline for integer columns.
        Column &c = m_columns[size_t(col)];
        if (c.storage != Storage::Int || c.filled)
            return appendIntOther(col, v);
        startValue(c);
        c.ints.push_back(v);
        return true;
    }
    bool appendReal(int col, double v);
    bool appendDecimal(int col, std::int64_t mantissa); // scaled by the column's scale
    bool appendText(int col, QStringView s);
    // Malformed sequences become U+FFFD and, when `malformed` is given, set it.
    bool appendTextUtf8(int col, const char *utf8, std::size_t len, bool *malformed = nullptr);
    bool appendVariant(int col, const Variant &v); // converted to the column's type
    void endRow();

    bool isNull(int col, int row) const
    {
        const auto &c = m_columns[size_t(col)];
        return (c.nulls[size_t(row) >> 6] >> (row & 63)) & 1u;
    }
    std::int64_t intAt(int col, int row) const { return m_columns[size_t(col)].ints[size_t(row)]; }
    // The integers of an Int or Decimal column, one per physical row (a Null row holds 0).
    const std::int64_t *intData(int col) const { return m_columns[size_t(col)].ints.data(); }
    bool hasNull(int col) const; // any row of the column Null
    // The variant type value() gives for the integers of a column of integers (Int storage,
    // not Boolean); varEmpty for any other column.
    TVarType integerType(int col) const;
    double realAt(int col, int row) const { return m_columns[size_t(col)].reals[size_t(row)]; }
    QStringView textAt(int col, int row) const
    {
        const auto &c = m_columns[size_t(col)];
        const std::uint32_t begin = row == 0 ? 0 : c.textEnd[size_t(row) - 1];
        return QStringView(c.arena.data() + begin, qsizetype(c.textEnd[size_t(row)] - begin));
    }
    // A text column's arena and the end offset of each row's text in it (a row's text starts
    // where the row before it ends; a Null row's text is empty): for scans of the whole
    // column.
    const char16_t *textData(int col) const { return m_columns[size_t(col)].arena.data(); }
    const std::uint32_t *textEnds(int col) const { return m_columns[size_t(col)].textEnd.data(); }
    // Any storage as a number (Null as 0); used by comparisons across numeric kinds.
    double numberAt(int col, int row) const;
    Variant value(int col, int row) const;
    QString displayText(int col, int row) const; // "" for Null

    bool isDeleted(int row) const { return (m_deleted[size_t(row) >> 6] >> (row & 63)) & 1u; }
    void markDeleted(int row);
    const std::vector<std::uint32_t> &deletionLog() const { return m_deletionLog; }

    std::size_t memoryUsed() const; // bytes held by the row storage

    // The rows in the order of sort keys (column, descending), as the last orders asked for
    // left them: the clones and filters of one list share one sort. Rows deleted since stay
    // in it and are skipped by its readers. Null when that order is not kept.
    using SortKeys = std::vector<std::pair<int, bool>>;
    using RowOrder = std::shared_ptr<const std::vector<std::uint32_t>>;
    RowOrder keptOrder(const SortKeys &keys) const;
    void keepOrder(const SortKeys &keys, RowOrder order) const;

private:
    struct Column
    {
        FieldInfo info;
        Storage storage = Storage::Int;
        std::vector<std::int64_t> ints; // Int and Decimal
        std::vector<double> reals;
        std::vector<std::uint32_t> textEnd;
        TextArena arena;
        std::vector<std::uint64_t> nulls;
        bool anyNull = false; // a bit of nulls set: asked on every select all, so not scanned
        bool filled = false;  // has a value in the row being built
    };
    bool startValue(Column &c)
    {
        if (c.filled)
            return false;
        c.filled = true;
        if ((size_t(m_rows) >> 6) >= c.nulls.size())
            c.nulls.push_back(0);
        return true;
    }
    bool appendIntOther(int col, std::int64_t v);
    // The UTF-8 bytes decoded at out, where there is room for len + 16 units; the end.
    static char16_t *decodeUtf8(char16_t *out, const char *utf8, std::size_t len, bool *malformed);
    void setNullBit(Column &c, int row);

    std::vector<Column> m_columns;
    QHash<QString, int> m_byName; // case-folded name -> column
    int m_rows = 0;
    std::vector<std::uint64_t> m_deleted;
    std::vector<std::uint32_t> m_deletionLog;
    struct KeptOrder
    {
        SortKeys keys;
        int rows = 0; // the row count it was made for
        RowOrder order;
    };
    // The latest last, a few at most. A copy of the rows starts without: what is kept is a
    // memo of these rows, not part of them.
    struct KeptOrders
    {
        std::vector<KeptOrder> list;
        KeptOrders() = default;
        KeptOrders(const KeptOrders &) {}
        KeptOrders &operator=(const KeptOrders &)
        {
            list.clear();
            return *this;
        }
        KeptOrders(KeptOrders &&) noexcept = default;
        KeptOrders &operator=(KeptOrders &&) noexcept = default;
    };
    mutable KeptOrders m_orders;
};

// Compares two texts by code point (UTF-16 code units would put U+E000..U+FFFF before the
// supplementary planes).
int compareCodePoints(QStringView a, QStringView b);

} // namespace kxrt
