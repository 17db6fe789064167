/*
 * Holds rows column by column: a type chosen once per column decides which vector takes its
 * values, and every append converts its input to that form or hands it to the append method that
 * fits. While rows are built, the append methods write at index m_rows and mark the column as
 * filled, and endRow() closes the row, so that each column ends up with exactly one entry per row.
 * Reading then indexes those vectors directly, with the null bitmap telling a stored 0 or empty
 * text from Null. Deleting moves nothing: it sets a bit and adds to a log. Finished sort orders
 * are kept in a small memo tied to the row count they were made for.
 */
#include "runtime/data/RecordsetData.h"
#include "runtime/data/ByteBlocks.h"
#include "runtime/data/Prefault.h"

#include "runtime/rtl/DateTime.h"
#include "runtime/rtl/FloatText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kxrt {

namespace {

// Picks the storage and also fixes info.scale in place, because every later conversion of a
// Decimal column uses that scale as an index into kPow10. Dates and times share Real with floats;
// a type not known here is stored as text.
RecordsetData::Storage storageFor(FieldInfo &info)
{
    switch (info.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
    case FieldType::Boolean:
        return RecordsetData::Storage::Int;
    case FieldType::Float:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return RecordsetData::Storage::Real;
    case FieldType::Currency:
        // A currency column has four decimals whatever scale the field came with: 12.5 is stored
        // as 125000.
        info.scale = 4;
        return RecordsetData::Storage::Decimal;
    case FieldType::BCD:
    case FieldType::FMTBCD:
        // A mantissa of 64 bits holds 18 digits; wider numbers are kept as doubles.
        if (info.scale < 0)
            info.scale = 0;
        // Both limits matter: 18 digits fit a signed 64-bit integer, and a scale of at most 18
        // stays inside kPow10.
        return info.scale <= 18 && info.precision <= 18 ? RecordsetData::Storage::Decimal
                                                        : RecordsetData::Storage::Real;
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Unknown:
        break;
    }
    return RecordsetData::Storage::Text;
}

// Indexed by scale, 0 to 18. 10^18 is the largest power of ten a signed 64-bit integer can hold,
// so the table cannot grow without a wider type.
constexpr std::int64_t kPow10[19] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000,
                                     1000000000000000000};

// AutoInc has no variant type of its own and goes out as varInteger, like Integer. Boolean also
// lands in the default, so callers sort it out before they ask.
TVarType intVarType(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt:
        return varSmallint;
    case FieldType::Word:
        return varWord;
    case FieldType::LargeInt:
        return varInt64;
    default:
        return varInteger;
    }
}

} // namespace

RecordsetData::RecordsetData(std::vector<FieldInfo> fields)
{
    m_columns.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        Column &c = m_columns[i];
        c.info = std::move(fields[i]);
        // Must follow the move, since it reads the type from c.info and may correct the scale
        // there.
        c.storage = storageFor(c.info);
        // The first of two fields with one name wins, as a by-name look-up in ADO does.
        const QString key = c.info.name.toCaseFolded();
        if (!m_byName.contains(key))
            m_byName.insert(key, int(i));
    }
}

int RecordsetData::indexOf(QStringView name) const
{
    // The same folding as in the constructor; a key folded in another way would miss its entry.
    return m_byName.value(name.toString().toCaseFolded(), -1);
}

// Grows only, and leaves the new units uninitialised, so nothing past m_size may be read. Pointers
// into the arena, including those behind textAt(), are invalid after a growth.
void TextArena::reserve(std::size_t units)
{
    if (units <= m_capacity)
        return;
    std::unique_ptr<char16_t[]> bigger(new char16_t[units]);
    // Given while the new block is still unwritten, before the copy touches its pages.
    preferHugePages(bigger.get(), units * sizeof(char16_t));
    // An arena that holds nothing may have no block at all, and memcpy must not be given a null
    // pointer.
    if (m_size)
        std::memcpy(bigger.get(), m_data.get(), m_size * sizeof(char16_t));
    m_data = std::move(bigger);
    m_capacity = units;
}

namespace {

// A column's vector reserved for a large answer's rows, before the reader fills it.
template <typename T> void reserveRows(std::vector<T> &v, std::size_t n)
{
    // Has to be asked before reserve() changes the capacity; a vector that was already large
    // enough keeps its block and needs no new hint.
    const bool fresh = n > v.capacity();
    v.reserve(n);
    if (fresh)
        preferHugePages(v.data(), v.capacity() * sizeof(T));
}

} // namespace

// Does nothing for a column that is not text, so a caller may pass a column without knowing its
// storage.
void RecordsetData::reserveText(int col, std::size_t units)
{
    Column &c = m_columns[size_t(col)];
    if (c.storage == Storage::Text)
        c.arena.reserve(units);
}

// Only an allocation in advance: the row count stays as it is and more rows may follow. For text
// columns it covers the end offsets alone; the characters are reserved through reserveText().
void RecordsetData::reserve(int rows)
{
    for (Column &c : m_columns) {
        switch (c.storage) {
        case Storage::Int:
        case Storage::Decimal:
            reserveRows(c.ints, size_t(rows));
            break;
        case Storage::Real:
            reserveRows(c.reals, size_t(rows));
            break;
        case Storage::Text:
            reserveRows(c.textEnd, size_t(rows));
            break;
        }
        // One bit per row in 64-bit words, rounded up: 100 rows give 100 / 64 + 1 = 2 words.
        c.nulls.reserve(size_t(rows) / 64 + 1);
    }
    m_deleted.reserve(size_t(rows) / 64 + 1);
}

void RecordsetData::setNullBit(Column &c, int row)
{
    // Row 70 is bit 6 of word 1. The word must exist already, which startValue() sees to, so this
    // comes after it.
    c.nulls[size_t(row) >> 6] |= std::uint64_t(1) << (row & 63);
    c.anyNull = true;
}

bool RecordsetData::appendNull(int col)
{
    Column &c = m_columns[size_t(col)];
    if (!startValue(c))
        return false;
    // m_rows is the index of the row being built, as endRow() counts it only once it is complete.
    setNullBit(c, m_rows);
    switch (c.storage) {
    case Storage::Int:
    case Storage::Decimal:
        // A placeholder keeps the vector index equal to the row number; without it, all later rows
        // of this column would shift by one.
        c.ints.push_back(0);
        break;
    case Storage::Real:
        c.reals.push_back(0);
        break;
    case Storage::Text:
        // Repeating the current end makes the text empty and lets the next row start at the right
        // place.
        c.textEnd.push_back(std::uint32_t(c.arena.size()));
        break;
    }
    return true;
}

// The slow half of appendInt(): it gets the columns of other storage, and integer columns that
// already have a value, which startValue() then refuses.
bool RecordsetData::appendIntOther(int col, std::int64_t v)
{
    Column &c = m_columns[size_t(col)];
    switch (c.storage) {
    case Storage::Int:
        if (!startValue(c))
            return false;
        c.ints.push_back(v);
        return true;
    case Storage::Decimal:
        // Tests before multiplying, because signed overflow is undefined. With scale 4 the largest
        // integer that passes is 922337203685477; a larger one goes to appendReal(), whose own
        // limit refuses it.
        if (v > std::numeric_limits<std::int64_t>::max() / kPow10[c.info.scale] ||
            v < std::numeric_limits<std::int64_t>::min() / kPow10[c.info.scale])
            return appendReal(col, double(v));
        return appendDecimal(col, v * kPow10[c.info.scale]);
    case Storage::Real:
        return appendReal(col, double(v));
    case Storage::Text:
        return appendText(col, QString::number(v));
    }
    return false;
}

bool RecordsetData::appendReal(int col, double v)
{
    Column &c = m_columns[size_t(col)];
    switch (c.storage) {
    case Storage::Real:
        if (!startValue(c))
            return false;
        c.reals.push_back(v);
        return true;
    case Storage::Int:
        // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        return appendInt(col, std::int64_t(std::llround(v)));
    case Storage::Decimal: {
        // Turns the number into a mantissa at the column's scale: 12.34 at scale 4 becomes 123400.
        const double scaled = std::round(v * double(kPow10[c.info.scale]));
        // Written as a negated test so that NaN is refused too. The limit lies a little below
        // 2^63, about 9.223e18, so the cast that follows stays in range.
        if (!(std::fabs(scaled) < 9.2e18))
            return false;
        return appendDecimal(col, std::int64_t(scaled));
    }
    case Storage::Text:
        return appendText(col, FloatToStr(v));
    }
    return false;
}

// The mantissa must already be at the column's scale; it is stored as given, without a check of
// its digits.
bool RecordsetData::appendDecimal(int col, std::int64_t mantissa)
{
    Column &c = m_columns[size_t(col)];
    if (c.storage != Storage::Decimal)
        return appendReal(col, double(mantissa) / double(kPow10[c.info.scale]));
    if (!startValue(c))
        return false;
    c.ints.push_back(mantissa);
    return true;
}

bool RecordsetData::appendText(int col, QStringView s)
{
    Column &c = m_columns[size_t(col)];
    // The text is parsed by the variant conversion for the column's type. This cannot loop, since
    // appendVariant() calls back here only for text columns.
    if (c.storage != Storage::Text)
        return appendVariant(col, Variant(s.toString()));
    // End offsets have 32 bits, so one column can hold at most 4294967295 units over all its rows.
    // The test comes before startValue(), so the column is still unfilled when this throws.
    if (c.arena.size() + size_t(s.size()) > std::numeric_limits<std::uint32_t>::max())
        throw ERecordsetError(
            QStringLiteral("text storage of field \"%1\" is full").arg(c.info.name));
    if (!startValue(c))
        return false;
    c.arena.append(reinterpret_cast<const char16_t *>(s.utf16()), std::size_t(s.size()));
    c.textEnd.push_back(std::uint32_t(c.arena.size()));
    return true;
}

bool RecordsetData::appendTextUtf8(int col, const char *utf8, std::size_t len, bool *malformed)
{
    Column &c = m_columns[size_t(col)];
    if (c.storage != Storage::Text) {
        const QByteArrayView bytes(utf8, qsizetype(len));
        // The flag is only ever set, never cleared, so one flag can gather the result of many
        // cells; the caller starts it at false.
        if (malformed && !bytes.isValidUtf8())
            *malformed = true;
        return appendText(col, QString::fromUtf8(bytes));
    }
    // Counts bytes, as the number of units is not known before decoding and cannot be larger.
    if (c.arena.size() + len > std::numeric_limits<std::uint32_t>::max())
        throw ERecordsetError(
            QStringLiteral("text storage of field \"%1\" is full").arg(c.info.name));
    if (!startValue(c))
        return false;
    // Decoded straight into the arena: a temporary QString per cell would cost an allocation
    // each. A text never has more UTF-16 units than UTF-8 bytes, so the arena grows by the
    // byte count first (and a block more, for the whole blocks stored below) and is cut back
    // after. Malformed sequences become U+FFFD, as QString::fromUtf8 makes them.
    char16_t *const start = c.arena.room(len + 16);
    char16_t *const out = decodeUtf8(start, utf8, len, malformed);
    // Only the units really written are counted; the spare room and the surplus of the last block
    // stay outside m_size and are overwritten by the next text.
    c.arena.commit(std::size_t(out - start));
    c.textEnd.push_back(std::uint32_t(c.arena.size()));
    return true;
}

// ASCII sixteen bytes at a time, widened to UTF-16 in registers; the three-byte sequences
// of Chinese text one after another while they last; the rest byte by byte.
KX_READS_PAST_END char16_t *RecordsetData::decodeUtf8(char16_t *out, const char *utf8,
                                                      std::size_t len, bool *malformed)
{
    // Unsigned, because a plain char may be signed and the comparisons with 0x80 would then fail.
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const auto *end = p + len;
    while (p < end) {
        const std::ptrdiff_t left = end - p;
        const __m128i v = bytes::loadBlock(p, left, 0);
        // One bit per byte that is not ASCII, with the positions past the end of the text masked
        // out, so that whatever the block holds there cannot count.
        const unsigned high = bytes::nonAscii(v) & bytes::validBits(left);
        // Bit 0 set means that the very next byte starts a longer sequence, and the block would
        // yield nothing.
        if (!(high & 1)) {
            // The ASCII bytes before the first one from 0x80 (all, if there is none), stored
            // as a whole block of units of which only those are kept.
            const __m128i zero = _mm_setzero_si128();
            // Interleaving with zero bytes makes each byte a little-endian 16-bit unit. All 16
            // units are written even for a short rest. At least one byte is left here and output
            // never runs ahead of input, so the last store ends within the len + 16 units of room.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(v, zero));
            // The lowest set bit is the count of ASCII bytes before it: for "ab" followed by 0xE4,
            // bit 2 is the lowest and two units are kept.
            const std::ptrdiff_t ascii =
                high ? std::countr_zero(high) : std::min<std::ptrdiff_t>(16, left);
            out += ascii;
            p += ascii;
            if (!high)
                continue;
        }
        // At a byte from 0x80.
        while (p + 3 <= end && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 &&
               (p[2] & 0xC0) == 0x80) {
            // Three bytes: every CJK character, so the common case of these answers.
            const char32_t cp3 = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            // Overlong forms and encoded surrogates leave the fast loop with p still on them, so
            // that the general path below replaces and reports them.
            if (cp3 < 0x800 || (cp3 >= 0xD800 && cp3 <= 0xDFFF))
                break;
            *out++ = char16_t(cp3);
            p += 3;
        }
        // The loop may have stopped at the end or at an ASCII byte; both go back to the top, where
        // the block path takes over.
        if (p >= end || *p < 0x80)
            continue;
        const unsigned b = *p;
        if ((b & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            const char32_t cp3 = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (cp3 >= 0x800 && (cp3 < 0xD800 || cp3 > 0xDFFF)) {
                *out++ = char16_t(cp3);
                p += 3;
                continue;
            }
        }
        if ((b & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            // Three bytes: every CJK character, so the common case of these answers.
            const char32_t cp3 = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (cp3 >= 0x800 && (cp3 < 0xD800 || cp3 > 0xDFFF)) {
                *out++ = char16_t(cp3);
                p += 3;
                continue;
            }
        }
        // The lead byte gives the number of continuation bytes, the first payload bits and the
        // smallest code point that needs this length. That minimum exposes overlong forms: 0xC0
        // 0x80 decodes to 0, below 0x80.
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 on. One byte is consumed, so
            // decoding goes on at the next.
            if (malformed)
                *malformed = true;
            *out++ = 0xFFFD;
            ++p;
            continue;
        }
        int got = 0;
        // Stops at the first byte that does not continue the sequence, or at the end of the text,
        // so got may be less than extra.
        while (got < extra && p + 1 + got < end && (p[1 + got] & 0xC0) == 0x80) {
            cp = (cp << 6) | (p[1 + got] & 0x3F);
            ++got;
        }
        if (got < extra || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (malformed)
                *malformed = true;
            *out++ = 0xFFFD;
            // Skips the lead and the continuation bytes that were found, but not the byte that
            // broke the sequence: it may start a valid character and is decoded afresh.
            p += 1 + got;
            continue;
        }
        p += 1 + extra;
        // Above the BMP two units are needed: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D
        // and 0xDE00. Four bytes become two units, so the output still stays behind the input.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = char16_t(0xD800 + (cp >> 10));
            *out++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = char16_t(cp);
        }
    }
    return out;
}

bool RecordsetData::appendVariant(int col, const Variant &v)
{
    // An unassigned variant is stored as Null as well, so the two cannot be told apart afterwards.
    if (v.isNull() || v.isEmpty())
        return appendNull(col);
    Column &c = m_columns[size_t(col)];
    bool ok = true;
    switch (c.storage) {
    case Storage::Text:
        return appendText(col, v.toString());
    case Storage::Int:
        if (c.info.type == FieldType::Boolean)
            return appendInt(col, v.toBool(&ok) ? 1 : 0) && ok;
        {
            // When the conversion fails nothing is appended: the column remains open for another
            // value, and endRow() gives it Null if none comes.
            const std::int64_t i = v.toInt64(&ok);
            return ok && appendInt(col, i);
        }
    case Storage::Real: {
        const double d = isDateTimeType(c.info.type) ? v.toDate(&ok) : v.toDouble(&ok);
        return ok && appendReal(col, d);
    }
    case Storage::Decimal: {
        const Decimal d = v.toDecimal(&ok);
        if (!ok)
            return false;
        int s = d.scale;
        std::int64_t m = d.mantissa;
        const int target = c.info.scale;
        while (s > target) { // round half away from zero to the column's scale
            const std::int64_t q = m / 10, r = m % 10;
            m = q + (r >= 5 ? 1 : r <= -5 ? -1 : 0);
            --s;
        }
        // Widens to the column's scale: 1.5 arrives as mantissa 15 with scale 1 and becomes 15000
        // at scale 4. A product that would overflow is refused instead of wrapping.
        if (s < target) {
            const std::int64_t f = kPow10[target - s];
            if (m > std::numeric_limits<std::int64_t>::max() / f ||
                m < std::numeric_limits<std::int64_t>::min() / f)
                return false;
            m *= f;
        }
        return appendDecimal(col, m);
    }
    }
    return false;
}

void RecordsetData::endRow()
{
    for (int i = 0; i < fieldCount(); ++i) {
        if (!m_columns[size_t(i)].filled)
            appendNull(i);
        // Cleared for every column, or the first value of the next row would be refused as a
        // second one.
        m_columns[size_t(i)].filled = false;
    }
    // Adds a word at rows 0, 64, 128 and so on, so that isDeleted() can index without a bounds
    // check for any finished row.
    if ((size_t(m_rows) >> 6) >= m_deleted.size())
        m_deleted.push_back(0);
    // Last, because appendNull() above still writes at index m_rows.
    ++m_rows;
}

double RecordsetData::numberAt(int col, int row) const
{
    const Column &c = m_columns[size_t(col)];
    switch (c.storage) {
    case Storage::Int:
        return double(c.ints[size_t(row)]);
    case Storage::Decimal:
        return double(c.ints[size_t(row)]) / double(kPow10[c.info.scale]);
    case Storage::Real:
        return c.reals[size_t(row)];
    case Storage::Text: {
        double d = 0;
        TryStrToFloat(textAt(col, row), d);
        return d;
    }
    }
    return 0;
}

bool RecordsetData::hasNull(int col) const
{
    return m_columns[size_t(col)].anyNull;
}

// Lets a caller that reads intData() directly build the same variants as value(). Booleans are
// left out because value() turns them into true or false.
TVarType RecordsetData::integerType(int col) const
{
    const Column &c = m_columns[size_t(col)];
    if (c.storage != Storage::Int || c.info.type == FieldType::Boolean)
        return varEmpty;
    return intVarType(c.info.type);
}

Variant RecordsetData::value(int col, int row) const
{
    // Must come first: a Null row holds a placeholder that would otherwise read as a real 0 or an
    // empty text.
    if (isNull(col, row))
        return Variant::null();
    const Column &c = m_columns[size_t(col)];
    switch (c.storage) {
    case Storage::Int:
        if (c.info.type == FieldType::Boolean)
            return Variant(c.ints[size_t(row)] != 0);
        return Variant::fromInt(c.ints[size_t(row)], intVarType(c.info.type));
    case Storage::Decimal:
        if (c.info.type == FieldType::Currency)
            return Variant::fromCurrency(numberAt(col, row));
        // Mantissa and scale go out as stored, without a detour through a double.
        return Variant(Decimal{c.ints[size_t(row)], std::uint8_t(c.info.scale)});
    case Storage::Real:
        if (isDateTimeType(c.info.type))
            return Variant::fromDate(c.reals[size_t(row)]);
        return Variant(c.reals[size_t(row)]);
    case Storage::Text:
        return Variant(textAt(col, row).toString());
    }
    return Variant::null();
}

QString RecordsetData::displayText(int col, int row) const
{
    if (isNull(col, row))
        return QString();
    const Column &c = m_columns[size_t(col)];
    switch (c.storage) {
    case Storage::Text:
        return textAt(col, row).toString();
    case Storage::Real:
        if (c.info.type == FieldType::Date)
            return DateToStr(c.reals[size_t(row)]);
        if (c.info.type == FieldType::Time)
            return ToQDateTime(c.reals[size_t(row)]).time().toString(QStringLiteral("hh:mm:ss"));
        if (c.info.type == FieldType::DateTime)
            return DateTimeToStr(c.reals[size_t(row)]);
        return FloatToStr(c.reals[size_t(row)]);
    // Integers, booleans and decimals take the variant's own text, so they read the same as
    // value() converted by VarToStr().
    default:
        return VarToStr(value(col, row));
    }
}

void RecordsetData::markDeleted(int row)
{
    // A second deletion of a row must not reach the log: liveCount() subtracts the log's length,
    // so a repeated entry would make it too small.
    if (row < 0 || row >= m_rows || isDeleted(row))
        return;
    m_deleted[size_t(row) >> 6] |= std::uint64_t(1) << (row & 63);
    // Entries are only ever added at the end, so a cursor can remember how many it has seen and
    // read on from there.
    m_deletionLog.push_back(std::uint32_t(row));
}

std::size_t RecordsetData::memoryUsed() const
{
    // Counts capacities, not sizes, since reserved room is held as well. Field names and kept sort
    // orders are not included.
    std::size_t n = m_deleted.capacity() * 8 + m_deletionLog.capacity() * 4;
    for (const Column &c : m_columns)
        n += c.ints.capacity() * 8 + c.reals.capacity() * 8 + c.textEnd.capacity() * 4 +
             c.arena.capacity() * 2 + c.nulls.capacity() * 8;
    return n;
}

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        // Only the first differing unit decides.
        char16_t x = pa[i], y = pb[i];
        if (x == y)
            continue;
        // Surrogates (supplementary planes) sort after the rest of the BMP.
        if (x >= 0xD800 && y >= 0xD800) {
            // Swaps the two ranges: 0xE000 to 0xFFFF moves down to 0xD800 to 0xF7FF, and
            // surrogates move up to 0xF800 to 0xFFFF. U+FF01 becomes 0xF701 and the lead 0xD83D
            // becomes 0xF83D, so U+FF01 sorts first. When only one unit is from 0xD800 on, the
            // plain comparison is already right.
            x = char16_t(x >= 0xE000 ? x - 0x800 : x + 0x2000);
            y = char16_t(y >= 0xE000 ? y - 0x800 : y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    // One text is the start of the other, or they are equal: the shorter comes first.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

RecordsetData::RowOrder RecordsetData::keptOrder(const SortKeys &keys) const
{
    // An order made before more rows were appended lacks those rows, so the row count must match
    // too. Deletions do not change that count and leave the order usable.
    for (const KeptOrder &k : m_orders.list)
        if (k.keys == keys && k.rows == m_rows)
            return k.order;
    return nullptr;
}

void RecordsetData::keepOrder(const SortKeys &keys, RowOrder order) const
{
    // Two orders: the one shown and the one before it, so that a title clicked back and
    // forth sorts once per direction. 4 bytes a row each.
    constexpr std::size_t kept = 2;
    std::vector<KeptOrder> &list = m_orders.list;
    // An entry with the same keys is replaced, which also removes one made for an older row count
    // and moves these keys to the newest place.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const KeptOrder &k) { return k.keys == keys; }),
               list.end());
    // The front is the oldest: with A and B kept, adding C drops A. Readers that still hold A's
    // shared pointer keep it alive.
    if (list.size() >= kept)
        list.erase(list.begin());
    list.push_back({keys, m_rows, std::move(order)});
}

} // namespace kxrt
