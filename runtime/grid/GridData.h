#pragma once

// The grid's road to its data: the data link that tells the grid what happened to its data
// set, and the handful of data-set and field questions that painting and navigation ask,
// each safe on a null or closed data set.

#include "runtime/data/DataSet.h"
#include "runtime/ui/Types.h"

#include <QString>

#include <functional>

class QObject;

namespace kxrt {

class TField;

// A data link whose notifications go to callbacks the grid sets.
class TGridDataLink : public TDataLink
{
public:
    std::function<void()> OnActiveChanged;   // opened, closed, another data set
    std::function<void()> OnDataSetChanged;  // rows changed, refreshed, controls enabled
    std::function<void()> OnDataSetScrolled; // the cursor moved
    std::function<void()> OnRecordChanged;   // a value of the current record changed
    std::function<void()> OnLayoutChanged;   // fields added or removed

    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void RecordChanged(TField *field) override;
    void LayoutChanged() override;
};

namespace griddata {

// Makes record recNo the active record while the scope lives (see TActiveRecordScope).
using PaintRowScope = TActiveRecordScope;

TDataSource *AsDataSource(QObject *o); // null when o is none
QObject *SourceObject(TDataSource *source);

bool IsActive(const TDataSet *ds);
int RecordCount(const TDataSet *ds); // 0 when closed
int RecNo(const TDataSet *ds);       // 1-based; 0 when closed or empty
void MoveToRecNo(TDataSet *ds, int recNo);
void MoveBy(TDataSet *ds, int distance);
void First(TDataSet *ds);
void Last(TDataSet *ds);
TField *FindField(const TDataSet *ds, const QString &name); // ignoring case
int FieldCount(const TDataSet *ds);
TField *FieldAt(const TDataSet *ds, int index);

QString FieldName(const TField *f);
QString DisplayLabel(const TField *f);
bool FieldVisible(const TField *f);
bool IsNumeric(const TField *f);
bool IsDateTime(const TField *f);
TAlignment Alignment(const TField *f); // numbers right, everything else left
QString DisplayText(const TField *f);  // the field's own text; "" for Null
QString AsString(const TField *f);     // the stored value as text, for key lists
Variant Value(const TField *f);

} // namespace griddata

} // namespace kxrt
