#pragma once

#include "runtime/data/DataSet.h"
#include "runtime/data/Recordset.h"

namespace kxrt {

// A data set over an ADO recordset. Setting Recordset opens the data set on it (the data set
// shares the pointer); its cursor is the recordset's, so a clone made from it sees the same
// rows but moves on its own. Filter goes to the recordset as criteria, Sort is the
// recordset's. Hidden columns get a field definition marked faHiddenCol and no field.
class TCustomADODataSet : public TDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString Sort READ Sort WRITE SetSort)
    Q_PROPERTY(bool EnableBCD READ EnableBCD WRITE SetEnableBCD)

public:
    explicit TCustomADODataSet(QObject *owner = nullptr);

    RecordsetPtr Recordset() const { return m_rs; }
    void SetRecordset(RecordsetPtr rs); // null closes the data set

    QString Sort() const;
    void SetSort(const QString &keys); // ERecordsetError for an unknown field, order kept
    bool EnableBCD() const { return m_enableBCD; }
    void SetEnableBCD(bool on); // numeric fields as TBCDField (on) or TFloatField (off)

    Variant recordValue(int defIndex, int index) const override;

protected:
    void doOpen() override;
    void doClose() override;
    int doRecordCount() const override;
    int doCurrentIndex() const override;
    void doSetCurrentIndex(int index) override;
    void doDelete(int index) override;
    qint64 doBookmark(int index) const override;
    int doIndexOfBookmark(qint64 id) const override;
    void doApplyFilter() override;
    quint64 doRowsVersion() const override;
    int doBookmarkSpan() const override;
    Variant bookmarkValue(int defIndex, qint64 bookmark) const override;
    quint64 doKeysVersion() const override;
    Variant activeValue(int defIndex) const override;

private:
    Variant valueAt(int defIndex, int row) const;

    RecordsetPtr m_rs;
    QString m_pendingSort; // given while closed: applied when a recordset opens
    bool m_enableBCD = true;
    std::vector<int> m_colOfDef;
    int m_filterRow = -1; // the physical row an OnFilterRecord handler is asked about
};

class TADODataSet : public TCustomADODataSet
{
    Q_OBJECT
public:
    using TCustomADODataSet::TCustomADODataSet;
};

} // namespace kxrt
