/*
 * Formats values by their column's kind and holds a table in memory with a cursor over it. The
 * table is stored by column: a list of values and, only where a cell was given its own text, a
 * parallel list of texts. CellText prefers that text and otherwise formats the value. Rows are
 * filled in order, AppendRow first and then SetLastRowText for that same row.
 */
#include "hostlib/RepExportSource.h"

#include "runtime/rtl/DateTime.h"
#include "runtime/rtl/FloatText.h"

namespace kxlib {

RepExportSource::~RepExportSource() = default;

namespace {

// The value with exactly `scale` fraction digits, as a grid with a fixed display format shows
// it: padded exactly where it has fewer, rounded where it has more.
kxrt::Decimal rescaled(kxrt::Decimal d, int scale)
{
    while (d.scale < scale) {
        // Tested before multiplying, since signed overflow is undefined. A mantissa too large to
        // pad goes through double instead, which may round. Normally 12.5 (mantissa 125, scale 1)
        // at scale 2 becomes 1250, scale 2.
        if (d.mantissa > INT64_MAX / 10 || d.mantissa < INT64_MIN / 10)
            return kxrt::Decimal::fromDouble(d.toDouble(), scale);
        d.mantissa *= 10;
        ++d.scale;
    }
    if (d.scale > scale)
        return kxrt::Decimal::fromDouble(d.toDouble(), scale);
    return d;
}

} // namespace

QString RepFormatValue(const kxrt::Variant &value, RepValueKind kind, int scale)
{
    if (value.isNull() || value.isEmpty())
        return QString();
    bool ok = false;
    switch (kind) {
    case RepValueKind::Text:
        break;
    case RepValueKind::Integer: {
        const std::int64_t v = value.toInt64(&ok);
        if (ok)
            return QString::number(v);
        break;
    }
    case RepValueKind::Float:
    case RepValueKind::Decimal: {
        if (scale >= 0) {
            // A decimal is taken as it is and padded exactly; other types pass through double and
            // are rounded to the scale there.
            const kxrt::Decimal d = value.type() == kxrt::varDecimal
                                        ? value.toDecimal(&ok)
                                        : kxrt::Decimal::fromDouble(value.toDouble(&ok), scale);
            if (ok)
                return rescaled(d, scale).toString();
        } else if (value.type() == kxrt::varDecimal) {
            return value.toDecimal().toString();
        } else {
            const double v = value.toDouble(&ok);
            if (ok)
                return kxrt::FloatToStr(v);
        }
        break;
    }
    case RepValueKind::Date: {
        const double d = value.toDate(&ok);
        if (ok)
            return kxrt::DateToStr(d);
        break;
    }
    case RepValueKind::DateTime: {
        const double d = value.toDate(&ok);
        if (ok)
            return kxrt::DateTimeToStr(d);
        break;
    }
    case RepValueKind::Boolean: {
        const bool b = value.toBool(&ok);
        if (ok)
            return b ? QStringLiteral("True") : QStringLiteral("False");
        break;
    }
    }
    // Reached by texts and by each value that would not convert to its column's kind, so such a
    // cell shows its general text rather than nothing.
    return kxrt::VarToStr(value);
}

RepMemorySource::RepMemorySource(QVector<RepColumn> columns)
    : FColumns(std::move(columns))
    , FData(std::size_t(FColumns.size()))
{}

void RepMemorySource::AppendRow(const std::vector<kxrt::Variant> &values)
{
    for (std::size_t c = 0; c < FData.size(); ++c) {
        // Short rows are padded so that all columns keep FRowCount values; the cell readers index
        // by row and rely on that.
        FData[c].values.push_back(c < values.size() ? values[c] : kxrt::Null);
        if (!FData[c].texts.empty())
            FData[c].texts.emplace_back();
    }
    ++FRowCount;
}

void RepMemorySource::SetLastRowText(int column, const QString &text)
{
    if (FRowCount == 0 || column < 0 || column >= int(FData.size()))
        return;
    Column &col = FData[std::size_t(column)];
    // Texts of a column are kept only once one of its cells has its own.
    if (col.texts.empty())
        col.texts.resize(std::size_t(FRowCount));
    // The list is as long as the table here, so its last entry belongs to the last row. An empty
    // but non-null text also overrides the value, because CellText tests isNull.
    col.texts.back() = text;
}

bool RepMemorySource::MoveTo(int row)
{
    if (row < 0 || row >= FRowCount)
        return false;
    FCurrent = row;
    return true;
}

bool RepMemorySource::Next()
{
    if (FCurrent >= FRowCount)
        return false;
    // May step to FRowCount, one past the last row, where cells read as "" and Null. With 2 rows,
    // Next on row 1 moves to 2 and returns false. The cursor starts on row 0, so a loop that
    // begins with Next would skip that row.
    ++FCurrent;
    return FCurrent < FRowCount;
}

QString RepMemorySource::CellText(int column) const
{
    if (column < 0 || column >= int(FData.size()) || FCurrent >= FRowCount)
        return QString();
    const Column &col = FData[std::size_t(column)];
    if (!col.texts.empty() && !col.texts[std::size_t(FCurrent)].isNull())
        return col.texts[std::size_t(FCurrent)];
    const RepColumn &shown = FColumns[column];
    return RepFormatValue(col.values[std::size_t(FCurrent)], shown.kind, shown.scale);
}

kxrt::Variant RepMemorySource::CellValue(int column) const
{
    if (column < 0 || column >= int(FData.size()) || FCurrent >= FRowCount)
        return kxrt::Null;
    return FData[std::size_t(column)].values[std::size_t(FCurrent)];
}

void RepMemorySource::BeginWalk()
{
    if (FWalkDepth++ == 0)
        FSavedRow = FCurrent;
}

void RepMemorySource::EndWalk()
{
    // Only the outermost EndWalk restores the row, and a surplus call is ignored instead of taking
    // the depth below zero.
    if (FWalkDepth > 0 && --FWalkDepth == 0)
        FCurrent = FSavedRow;
}

} // namespace kxlib
