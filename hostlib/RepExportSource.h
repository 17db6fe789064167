#pragma once

// What the Excel export and the print read: the shown columns of a table and a cursor over
// its rows.
//
// The writers know nothing of grids or data sets; a grid adapter (RepExportGrid.h) and the
// in-memory table below implement this interface. A walk is bracketed by BeginWalk/EndWalk
// (use RepWalkGuard) so that a data-set source can keep the user's current record and stop
// its controls from following the cursor while it moves.

#include "runtime/rtl/Variant.h"

#include <QString>
#include <QVector>

#include <vector>

namespace kxlib {

// What a column's values are. Shown columns of key lists and pick lists are Text: their
// value is the stored key, the user reads the shown text.
enum class RepValueKind { Text, Integer, Float, Decimal, Date, DateTime, Boolean };

struct RepColumn
{
    RepColumn() = default;
    RepColumn(QString title_, int width_, Qt::Alignment alignment_,
              RepValueKind kind_ = RepValueKind::Text, int scale_ = -1,
              QString numberFormat_ = QString())
        : title(std::move(title_))
        , width(width_)
        , alignment(alignment_)
        , kind(kind_)
        , scale(scale_)
        , numberFormat(std::move(numberFormat_))
    {}

    QString title;
    int width = 64; // on-screen pixels
    Qt::Alignment alignment = Qt::AlignLeft;
    RepValueKind kind = RepValueKind::Text;
    int scale = -1; // fraction digits of Float and Decimal values; -1: as the value has them
    // How the grid formats the numbers ("#,##0.00"); empty: by the scale.
    QString numberFormat;
};

class RepExportSource
{
public:
    RepExportSource() = default;
    RepExportSource(const RepExportSource &) = delete;
    RepExportSource &operator=(const RepExportSource &) = delete;
    virtual ~RepExportSource();

    // The shown columns, in the order the user sees them.
    virtual QVector<RepColumn> Columns() const = 0;
    virtual int RowCount() const = 0;

    // Positions on the row with that 0-based number; false when there is none.
    virtual bool MoveTo(int row) = 0;
    // Moves to the next row; false after the last.
    virtual bool Next() = 0;
    // The current row's cell as the user sees it, and its stored value.
    virtual QString CellText(int column) const = 0;
    virtual kxrt::Variant CellValue(int column) const = 0;

    // False once the data behind the source has gone (its grid was destroyed); a writer
    // stops then instead of reading freed data.
    virtual bool IsValid() const { return true; }

    virtual void BeginWalk() {}
    virtual void EndWalk() {}
};

// Brackets a walk over a source; EndWalk runs on every path out.
class RepWalkGuard
{
public:
    explicit RepWalkGuard(RepExportSource &source)
        : FSource(source)
    {
        FSource.BeginWalk();
    }
    ~RepWalkGuard() { FSource.EndWalk(); }
    RepWalkGuard(const RepWalkGuard &) = delete;
    RepWalkGuard &operator=(const RepWalkGuard &) = delete;

private:
    RepExportSource &FSource;
};

// The shown text of a value of a kind, as the grid writes it: dates as yyyy-MM-dd, floats
// in general format or with the column's fraction digits, Null as "".
QString RepFormatValue(const kxrt::Variant &value, RepValueKind kind, int scale);

// A table held in memory, column by column: for tables computed by code (and for tests and
// benchmarks of the writers). Cell texts are formatted from the values unless set.
class RepMemorySource : public RepExportSource
{
public:
    explicit RepMemorySource(QVector<RepColumn> columns);

    // Appends a row; missing values are Null, extra ones are dropped.
    void AppendRow(const std::vector<kxrt::Variant> &values);
    // Overrides the shown text of one cell of the last row (a key list's caption).
    void SetLastRowText(int column, const QString &text);

    QVector<RepColumn> Columns() const override { return FColumns; }
    int RowCount() const override { return FRowCount; }
    bool MoveTo(int row) override;
    bool Next() override;
    QString CellText(int column) const override;
    kxrt::Variant CellValue(int column) const override;

    // The cursor, so that callers can check that a walk left it where it was.
    int CurrentRow() const { return FCurrent; }
    int WalkDepth() const { return FWalkDepth; }
    void BeginWalk() override;
    void EndWalk() override;

private:
    struct Column
    {
        std::vector<kxrt::Variant> values;
        std::vector<QString> texts; // empty: formatted from the values
    };
    QVector<RepColumn> FColumns;
    std::vector<Column> FData;
    int FRowCount = 0;
    int FCurrent = 0;
    int FSavedRow = 0;
    int FWalkDepth = 0;
};

} // namespace kxlib
