/*
 * Passes data-set notifications on to the grid's callbacks and answers its questions about records
 * and fields. A callback that is not set is skipped, and the arguments of a notification are
 * dropped, so the grid has to look up the new state itself. The data-set helpers test IsActive
 * first, which covers null as well, and give 0, null or no action otherwise.
 */
#include "runtime/grid/GridData.h"

#include "runtime/data/Fields.h"

namespace kxrt {

void TGridDataLink::ActiveChanged()
{
    if (OnActiveChanged)
        OnActiveChanged();
}

void TGridDataLink::DataSetChanged()
{
    if (OnDataSetChanged)
        OnDataSetChanged();
}

void TGridDataLink::DataSetScrolled(int)
{
    if (OnDataSetScrolled)
        OnDataSetScrolled();
}

void TGridDataLink::RecordChanged(TField *)
{
    if (OnRecordChanged)
        OnRecordChanged();
}

void TGridDataLink::LayoutChanged()
{
    if (OnLayoutChanged)
        OnLayoutChanged();
}

namespace griddata {

TDataSource *AsDataSource(QObject *o)
{
    return qobject_cast<TDataSource *>(o);
}

QObject *SourceObject(TDataSource *source)
{
    return source;
}

bool IsActive(const TDataSet *ds)
{
    return ds && ds->Active();
}

int RecordCount(const TDataSet *ds)
{
    return IsActive(ds) ? ds->RecordCount() : 0;
}

int RecNo(const TDataSet *ds)
{
    return IsActive(ds) ? ds->RecNo() : 0;
}

void MoveToRecNo(TDataSet *ds, int recNo)
{
    // Record numbers start at 1, so the 0 that RecNo gives for a closed set moves nothing. Asking
    // for the current record is skipped too, which spares a needless cursor move.
    if (IsActive(ds) && recNo > 0 && recNo != ds->RecNo())
        ds->SetRecNo(recNo);
}

void MoveBy(TDataSet *ds, int distance)
{
    if (IsActive(ds) && distance != 0)
        ds->MoveBy(distance);
}

void First(TDataSet *ds)
{
    if (IsActive(ds))
        ds->First();
}

void Last(TDataSet *ds)
{
    if (IsActive(ds))
        ds->Last();
}

TField *FindField(const TDataSet *ds, const QString &name)
{
    return IsActive(ds) ? ds->FindField(name) : nullptr;
}

int FieldCount(const TDataSet *ds)
{
    return IsActive(ds) ? ds->FieldCount() : 0;
}

TField *FieldAt(const TDataSet *ds, int index)
{
    // The range is checked before the cast to size_t, which would turn -1 into a huge index.
    if (!IsActive(ds) || index < 0 || index >= ds->FieldCount())
        return nullptr;
    return ds->Fields()[size_t(index)];
}

QString FieldName(const TField *f)
{
    return f ? f->FieldName() : QString();
}

QString DisplayLabel(const TField *f)
{
    return f ? f->DisplayLabel() : QString();
}

bool FieldVisible(const TField *f)
{
    return f && f->Visible();
}

bool IsNumeric(const TField *f)
{
    return f && isNumericType(f->DataType());
}

bool IsDateTime(const TField *f)
{
    return f && isDateTimeType(f->DataType());
}

TAlignment Alignment(const TField *f)
{
    // A null field counts as not numeric and so is aligned left.
    return IsNumeric(f) ? taRightJustify : taLeftJustify;
}

QString DisplayText(const TField *f)
{
    return f ? f->DisplayText() : QString();
}

QString AsString(const TField *f)
{
    return f ? f->AsString() : QString();
}

Variant Value(const TField *f)
{
    return f ? f->Value() : Variant::null();
}

} // namespace griddata

} // namespace kxrt
