#pragma once

#include "runtime/data/Criteria.h"
#include "runtime/data/DataSet.h"

namespace kxrt {

// A data set whose rows live in memory and are added through code: define FieldDefs, call
// CreateDataSet (or Open), then Append/Insert/Edit, set field values and Post or Cancel.
// Filter takes the same criteria as the ADO data set; OnFilterRecord is asked per record.
// Meant for the modest row counts that code builds by hand; deleting shifts the row list.
class TMemDataSet : public TDataSet
{
    Q_OBJECT

public:
    explicit TMemDataSet(QObject *owner = nullptr);

    void CreateDataSet() { Open(); }
    void EmptyDataSet();
    // Appends and posts one record; values in field-definition order (fewer leave Null).
    void AppendRecord(const VariantArray &values);

    void Append() override;
    void Insert() override;
    void Edit() override;
    void Post() override;
    void Cancel() override;

    Variant recordValue(int defIndex, int index) const override;

protected:
    void doOpen() override;
    void doClose() override;
    int doRecordCount() const override { return int(m_view.size()); }
    int doCurrentIndex() const override { return m_view.empty() ? -1 : m_cur; }
    void doSetCurrentIndex(int index) override { m_cur = index; }
    void doDelete(int index) override;
    qint64 doBookmark(int index) const override;
    int doIndexOfBookmark(qint64 id) const override;
    void doApplyFilter() override;
    quint64 doRowsVersion() const override { return m_version; }
    Variant editValue(int defIndex) const override;
    void setEditValue(int defIndex, const Variant &v) override;
    Variant activeValue(int defIndex) const override;

private:
    struct Row
    {
        qint64 id;
        std::vector<Variant> values;
    };
    bool passes(const Row &r);
    void rebuildView();

    std::vector<Row> m_rows; // every record, in order
    std::vector<int> m_view; // indexes into m_rows of the visible records
    Criteria m_criteria;
    int m_cur = 0;
    std::vector<Variant> m_buffer;    // the record being edited or inserted
    int m_editRow = -1;               // m_rows index being edited; insert position when inserting
    const Row *m_filterRow = nullptr; // asked about by OnFilterRecord
    qint64 m_nextId = 1;
    quint64 m_version = 0;
};

} // namespace kxrt
