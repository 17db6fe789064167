/*
 * Presents a data grid as a table that an export can read row by row. The shown columns, the font
 * and the row count are collected once, at construction, while cell texts and values are read live
 * from the grid's column objects. MoveTo and Next choose the row by holding a scope object on the
 * data set, and the column objects then answer for that record. BeginWalk and EndWalk bracket the
 * reading and may nest. Grid and data set are held by weak pointers, which the row and cell
 * methods test before each use. The free functions find a grid, build the source and read display
 * formats.
 */
#include "hostlib/RepExportGrid.h"

#include "runtime/data/DataSet.h"
#include "runtime/data/Fields.h"
#include "runtime/grid/DBGridEh.h"

#include <QPointer>

#include <optional>
#include <vector>

namespace kxlib {

namespace {

Qt::Alignment alignmentOf(kxrt::TAlignment a)
{
    switch (a) {
    case kxrt::taRightJustify:
        return Qt::AlignRight;
    case kxrt::taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// What a column's values are: shown texts for lists, else the field's kind.
RepValueKind kindOf(const kxrt::TColumnEh &column, const kxrt::TField &field, int &scale)
{
    using kxrt::FieldType;
    // Stays -1 for each kind other than Float and Decimal, so a column struct that is reused
    // cannot keep an old scale.
    scale = -1;
    switch (column.GetColumnType()) {
    case kxrt::ctCheckboxes:
        return RepValueKind::Boolean;
    case kxrt::ctCommon:
        break;
    default:
        return RepValueKind::Text; // key and pick lists, lookups: what the user reads
    }
    const FieldType t = field.DataType();
    if (kxrt::isIntegerType(t))
        return RepValueKind::Integer;
    switch (t) {
    case FieldType::Float:
    case FieldType::Currency:
        // Floats have no field size to fall back on: with an empty display format the scale stays
        // -1.
        scale = RepFormatScale(column.DisplayFormat());
        return RepValueKind::Float;
    case FieldType::BCD:
    case FieldType::FMTBCD: {
        const int fromFormat = RepFormatScale(column.DisplayFormat());
        // The display format wins over the field: with "#,##0.00" and a field size of 4 the scale
        // is 2, with an empty format it is 4.
        scale = fromFormat >= 0 ? fromFormat : field.Size();
        return RepValueKind::Decimal;
    }
    case FieldType::Date:
        return RepValueKind::Date;
    case FieldType::DateTime:
        return RepValueKind::DateTime;
    case FieldType::Boolean:
        return RepValueKind::Boolean;
    default:
        return RepValueKind::Text; // texts, times of day
    }
}

class GridSource : public RepExportSource
{
public:
    explicit GridSource(kxrt::TCustomDBGridEh *grid)
        : FGrid(grid)
    {
        collectColumns();
    }

    QFont Font() const { return FFont; }

    QVector<RepColumn> Columns() const override { return FColumns; }
    int RowCount() const override { return FRowCount; }
    bool IsValid() const override { return FGrid && FDataSet; }

    bool MoveTo(int row) override
    {
        // A refused move changes nothing: FRow and the scope stay on the row they were on.
        if (!IsValid() || row < 0 || row >= FRowCount)
            return false;
        FRow = row;
        FScope.reset();
        // Rows count from 0 but the scope takes record numbers from 1, so row 0 is record 1.
        FScope.emplace(FDataSet.data(), row + 1);
        return true;
    }

    // FRow starts at -1, so a first Next without MoveTo lands on row 0. After the last row it
    // keeps returning false and the last row stays current.
    bool Next() override { return MoveTo(FRow + 1); }

    QString CellText(int column) const override
    {
        if (!IsValid() || column < 0 || column >= FColumns.size())
            return QString();
        const kxrt::TColumnEh *c = FGridColumns[std::size_t(column)];
        // A check box prints as a tick, as it shows; the workbook takes the truth value.
        if (c->GetColumnType() == kxrt::ctCheckboxes)
            return c->CheckboxStateOf() == kxrt::cbChecked ? u"√"_qs : QString();
        return c->DisplayText();
    }

    kxrt::Variant CellValue(int column) const override
    {
        if (!IsValid() || column < 0 || column >= FColumns.size())
            return kxrt::Null;
        const kxrt::TColumnEh *c = FGridColumns[std::size_t(column)];
        // Boolean kind covers check box columns and plain columns over Boolean fields alike. Both
        // ask the check box state, and a state that is neither checked nor unchecked becomes Null.
        if (FColumns[column].kind == RepValueKind::Boolean) {
            switch (c->CheckboxStateOf()) {
            case kxrt::cbChecked:
                return true;
            case kxrt::cbUnchecked:
                return false;
            default:
                return kxrt::Null;
            }
        }
        const kxrt::TField *f = c->Field();
        return f ? f->Value() : kxrt::Null;
    }

    void BeginWalk() override
    {
        // Only the outermost walk saves the position and disables the controls. The depth is
        // counted even without a data set, so that each EndWalk still finds its partner.
        if (FWalkDepth++ > 0 || !FDataSet)
            return;
        FDataSet->DisableControls();
        FSavedRecNo = FDataSet->RecNo();
        FBookmark = FDataSet->GetBookmark();
    }

    void EndWalk() override
    {
        if (FWalkDepth == 0 || --FWalkDepth > 0)
            return;
        // The scope must end before the record number is compared and the bookmark used, since
        // those concern the data set's own cursor and not the row being read.
        FScope.reset();
        if (!FDataSet)
            return;
        if (FDataSet->RecNo() != FSavedRecNo && FDataSet->BookmarkValid(FBookmark))
            FDataSet->GotoBookmark(FBookmark);
        // Enabled last, so that the controls wake up on the restored record.
        FDataSet->EnableControls();
    }

    ~GridSource() override
    {
        // Closes walks left open by the caller; otherwise the data set would outlive the source
        // with its controls still disabled.
        while (FWalkDepth > 0)
            EndWalk();
    }

private:
    void collectColumns()
    {
        FFont = FGrid->Font.ToQFont();
        kxrt::TDataSource *ds = FGrid->DataSource();
        FDataSet = ds ? ds->DataSet() : nullptr;
        // A missing or closed data set leaves no columns and a row count of 0, so each MoveTo
        // fails.
        if (!FDataSet || !FDataSet->Active())
            return;
        FRowCount = FDataSet->RecordCount();
        const kxrt::TDBGridColumnsEh *cols = FGrid->Columns();
        for (int i = 0; i < cols->Count(); ++i) {
            kxrt::TColumnEh *c = cols->Items(i);
            const kxrt::TField *f = c ? c->Field() : nullptr;
            if (!c || !c->Visible() || !f)
                continue;
            RepColumn rc;
            rc.title = c->Title()->Caption();
            rc.width = c->Width();
            rc.alignment = alignmentOf(c->Alignment());
            rc.kind = kindOf(*c, *f, rc.scale);
            if (rc.kind != RepValueKind::Text)
                rc.numberFormat = c->DisplayFormat();
            FColumns.push_back(rc);
            // Pushed together with FColumns, because one column index serves both lists. A skipped
            // column must be missing from both.
            FGridColumns.push_back(c);
        }
    }

    QPointer<kxrt::TCustomDBGridEh> FGrid;
    QPointer<kxrt::TDataSet> FDataSet;
    QVector<RepColumn> FColumns;
    std::vector<kxrt::TColumnEh *> FGridColumns; // owned by the grid's collection
    QFont FFont;
    int FRowCount = 0;
    int FRow = -1;
    std::optional<kxrt::TActiveRecordScope> FScope;
    int FWalkDepth = 0;
    int FSavedRecNo = 0;
    kxrt::TBookmark FBookmark;
};

} // namespace

kxrt::TCustomDBGridEh *RepFindGrid(QWidget *control)
{
    if (!control)
        return nullptr;
    if (auto *grid = qobject_cast<kxrt::TCustomDBGridEh *>(control))
        return grid;
    return control->findChild<kxrt::TCustomDBGridEh *>();
}

std::unique_ptr<RepExportSource> RepMakeGridSource(kxrt::TCustomDBGridEh *grid)
{
    if (!grid)
        return nullptr;
    return std::make_unique<GridSource>(grid);
}

QFont RepSourceFont(const RepExportSource &source, const QFont &fallback)
{
    // GridSource is local to this file, so other code can reach the grid's font only through this
    // cast.
    if (const auto *g = dynamic_cast<const GridSource *>(&source))
        return g->Font();
    return fallback;
}

int RepFormatScale(const QString &displayFormat)
{
    // The first section only: "0.00;-0.00" formats negatives alike.
    const QString section = displayFormat.section(u';', 0, 0);
    const qsizetype dot = section.indexOf(u'.');
    // Without a decimal point an empty format fixes nothing and gives -1, while "#,##0" asks for
    // whole numbers and gives 0.
    if (dot < 0)
        return displayFormat.isEmpty() ? -1 : 0;
    int digits = 0;
    for (qsizetype i = dot + 1; i < section.size(); ++i) {
        const QChar ch = section.at(i);
        // Stops at the first character that is no digit place: "0.0#%" counts '0' and '#', ends at
        // '%' and gives 2.
        if (ch != u'0' && ch != u'#')
            break;
        ++digits;
    }
    return digits;
}

} // namespace kxlib
