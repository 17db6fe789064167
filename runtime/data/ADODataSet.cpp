#include "runtime/data/ADODataSet.h"

#include "runtime/data/Fields.h"

namespace kxrt {

TCustomADODataSet::TCustomADODataSet(QObject *owner)
    : TDataSet(owner)
{}

void TCustomADODataSet::SetRecordset(RecordsetPtr rs)
{
    Close();
    m_rs = std::move(rs);
    if (m_rs)
        Open();
}

QString TCustomADODataSet::Sort() const
{
    return m_rs ? m_rs->Sort() : m_pendingSort;
}

void TCustomADODataSet::SetSort(const QString &keys)
{
    if (!m_rs || !Active()) {
        m_pendingSort = keys;
        return;
    }
    m_rs->setSort(keys);
    m_pendingSort.clear();
    dataSetChanged();
}

void TCustomADODataSet::SetEnableBCD(bool on)
{
    if (on == m_enableBCD)
        return;
    m_enableBCD = on;
    if (Active()) {
        // The field classes depend on it: the fields are made anew.
        RecordsetPtr rs = m_rs;
        SetRecordset(rs);
    }
}

void TCustomADODataSet::doOpen()
{
    if (!m_rs)
        throw EDatabaseError(QStringLiteral("%1: there is no recordset to open")
                                 .arg(Name().isEmpty() ? QStringLiteral("ADODataSet") : Name()));
    FieldDefs().Clear();
    m_colOfDef.clear();
    const RecordsetData &d = m_rs->data();
    for (int c = 0; c < d.fieldCount(); ++c) {
        const FieldInfo &f = d.field(c);
        FieldType t = f.type;
        int size = f.maxLength;
        if (t == FieldType::BCD || t == FieldType::FMTBCD || t == FieldType::Currency) {
            if (!m_enableBCD)
                t = t == FieldType::Currency ? FieldType::Currency : FieldType::Float;
            else
                t = f.precision > 18 || d.storage(c) == RecordsetData::Storage::Real
                        ? FieldType::FMTBCD
                        : FieldType::BCD;
            size = t == FieldType::Float || t == FieldType::Currency ? 0 : f.scale;
        }
        if (FieldDefs().IndexOf(f.name) >= 0)
            continue; // a second column of one name is out of reach by name anyway
        TFieldDef &def =
            FieldDefs().Add(f.name.isEmpty() ? QStringLiteral("Column%1").arg(c + 1) : f.name, t,
                            size, !f.nullable);
        def.Precision = f.precision;
        if (f.hidden)
            def.Attributes |= faHiddenCol;
        if (f.fixedLength)
            def.Attributes |= faFixed;
        m_colOfDef.push_back(c);
    }
    if (!m_pendingSort.isEmpty()) {
        m_rs->setSort(m_pendingSort);
        m_pendingSort.clear();
    }
}

void TCustomADODataSet::doClose()
{
    m_filterRow = -1;
}

int TCustomADODataSet::doRecordCount() const
{
    return m_rs ? m_rs->RecordCount() : 0;
}

int TCustomADODataSet::doCurrentIndex() const
{
    // On a row that a clone deleted, or moved off the ends through the recordset itself,
    // the nearest record stands in.
    return m_rs ? m_rs->nearestIndex() : -1;
}

void TCustomADODataSet::doSetCurrentIndex(int index)
{
    if (m_rs && index >= 0 && index < m_rs->RecordCount() && m_rs->AbsolutePosition() != index + 1)
        m_rs->setAbsolutePosition(index + 1);
}

void TCustomADODataSet::doDelete(int index)
{
    doSetCurrentIndex(index);
    m_rs->Delete();
}

qint64 TCustomADODataSet::doBookmark(int index) const
{
    return m_rs ? m_rs->rowAt(index) : -1;
}

int TCustomADODataSet::doIndexOfBookmark(qint64 id) const
{
    return m_rs && id >= 0 && id < m_rs->data().rowCount() ? m_rs->indexOfRow(int(id)) : -1;
}

void TCustomADODataSet::doApplyFilter()
{
    if (!m_rs)
        return;
    const bool on = Filtered();
    std::function<bool(int)> accept;
    if (on && OnFilterRecord) {
        accept = [this](int row) {
            m_filterRow = row;
            struct Reset
            {
                int &row;
                ~Reset() { row = -1; }
            } reset{m_filterRow};
            return acceptRecord();
        };
    }
    // One pass over the rows for the criteria and the handler together; a criterion that
    // does not parse or a handler that throws leaves the old filter.
    m_rs->setFilters(on ? Filter() : QString(), std::move(accept));
}

quint64 TCustomADODataSet::doRowsVersion() const
{
    return m_rs ? m_rs->version() : 0;
}

// Bookmarks are the recordset's physical rows: Locate's index by them outlives sorts and
// filters, which only change the places of the rows.
int TCustomADODataSet::doBookmarkSpan() const
{
    return m_rs ? m_rs->data().rowCount() : -1;
}

Variant TCustomADODataSet::bookmarkValue(int defIndex, qint64 bookmark) const
{
    return m_rs && bookmark >= 0 && bookmark < m_rs->data().rowCount()
               ? valueAt(defIndex, int(bookmark))
               : Variant::null();
}

quint64 TCustomADODataSet::doKeysVersion() const
{
    // The rows of one recordset only change by deletion, which Locate checks per record;
    // another recordset reopens the data set, which drops the index.
    return m_rs ? quint64(m_rs->data().rowCount()) : 0;
}

Variant TCustomADODataSet::valueAt(int defIndex, int row) const
{
    if (row < 0 || defIndex < 0 || defIndex >= int(m_colOfDef.size()))
        return Variant::null();
    const RecordsetData &d = m_rs->data();
    const int col = m_colOfDef[size_t(defIndex)];
    if (d.isNull(col, row))
        return Variant::null();
    const FieldType t = FieldDefs()[defIndex].DataType;
    const auto storage = d.storage(col);
    if (t == FieldType::Float && storage == RecordsetData::Storage::Decimal)
        return Variant(d.numberAt(col, row));
    if ((t == FieldType::BCD || t == FieldType::FMTBCD) &&
        storage == RecordsetData::Storage::Decimal)
        return Variant(Decimal{d.intAt(col, row), std::uint8_t(d.field(col).scale)});
    return d.value(col, row);
}

Variant TCustomADODataSet::recordValue(int defIndex, int index) const
{
    return m_rs ? valueAt(defIndex, m_rs->rowAt(index)) : Variant::null();
}

Variant TCustomADODataSet::activeValue(int defIndex) const
{
    if (m_filterRow >= 0)
        return valueAt(defIndex, m_filterRow);
    // The cursor's own live row is read straight away: going from the cursor to its record
    // index and back to the row would walk the live-row tree twice per field once rows have
    // been deleted.
    if (m_rs && paintIndex() < 0)
        if (const int row = m_rs->currentRow(); row >= 0)
            return valueAt(defIndex, row);
    return TDataSet::activeValue(defIndex);
}

} // namespace kxrt
