#pragma once

// A data set over an ADO recordset with a fixed set of index fields, used to look records up
// by key in a copy of a grid's recordset without moving the grid, and the conversion of a
// recordset field into a variant.

#include "runtime/data/ADODataSet.h"
#include "runtime/data/Recordset.h"
#include "runtime/rtl/Variant.h"

#include <QString>
#include <QStringList>

namespace kxlib {

// One field of a recordset, as the recordset's field collection hands it out: the recordset
// and a column. An unassigned field (no recordset, or a name or position that is not there)
// reads Null.
class TADOField
{
public:
    TADOField() = default;
    TADOField(kxrt::RecordsetPtr recordset, int index);

    // The field that a collection index selects: a text by name (without regard to case), a
    // number by 0-based position. Unassigned when there is no such field.
    static TADOField Of(const kxrt::RecordsetPtr &recordset, const kxrt::Variant &index);

    bool Assigned() const { return m_rs && m_index >= 0; }
    int Index() const { return m_index; }
    QString Name() const;
    const kxrt::RecordsetPtr &Recordset() const { return m_rs; }

private:
    kxrt::RecordsetPtr m_rs;
    int m_index = -1;
};

// How Locate compares the key with the index fields.
enum TrvSearchType {
    rvstExact = 0,           // equal values
    rvstCaseInsensitive = 1, // texts without regard to case
    rvstPartialKey = 2,      // texts that begin with the key
};

class TrvADOData : public kxrt::TCustomADODataSet
{
    Q_OBJECT

public:
    explicit TrvADOData(QObject *owner = nullptr);

    // Inherited: SetRecordset(rs) opens the data set on the recordset (shared, so pass a
    // clone to keep another cursor where it is).

    // The key fields, separated by ',' or ';' ("L_ID" or "l_ztbh,vc_qsdm").
    void SetIndexFields(const QString &fields);
    QStringList IndexFields() const { return m_indexFields; }

    // Positions on the first record whose index fields equal the key: a single value for one
    // index field, a variant array with one value per field for several. False, with the
    // position unchanged, when no record matches, the data set is closed or no index fields
    // are set.
    using kxrt::TDataSet::Locate;
    bool Locate(const kxrt::Variant &key, TrvSearchType searchType = rvstExact);

    // The field's value in its recordset's current row: typed as the column (integers,
    // decimals, dates, texts); Null for an unassigned field, a Null value or a recordset that
    // stands off its records.
    static kxrt::Variant GetFieldValue(const TADOField &field);

private:
    QStringList m_indexFields;
};

} // namespace kxlib
