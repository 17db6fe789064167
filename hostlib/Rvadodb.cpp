/*
 * Reads and finds records of an ADO recordset by column. TADOField resolves a name or position
 * once to a checked column, and GetFieldValue reads that column from the recordset's current row.
 * Locate searches the data set by the fields that SetIndexFields stored, so those must be set
 * first.
 */
#include "hostlib/Rvadodb.h"

namespace kxlib {

// m_rs is initialised before m_index, so the range check reads the member; the parameter has been
// moved from by then.
TADOField::TADOField(kxrt::RecordsetPtr recordset, int index)
    : m_rs(std::move(recordset))
    , m_index(m_rs && index >= 0 && index < m_rs->FieldCount() ? index : -1)
{}

TADOField TADOField::Of(const kxrt::RecordsetPtr &recordset, const kxrt::Variant &index)
{
    if (!recordset || index.isNull() || index.isEmpty() || index.isArray())
        return TADOField();
    if (index.isText())
        return TADOField(recordset, recordset->fieldIndex(index.toString().trimmed()));
    bool ok = false;
    const int position = index.toInt(&ok);
    return ok ? TADOField(recordset, position) : TADOField();
}

QString TADOField::Name() const
{
    return Assigned() ? m_rs->field(m_index).name : QString();
}

TrvADOData::TrvADOData(QObject *owner)
    : kxrt::TCustomADODataSet(owner)
{}

void TrvADOData::SetIndexFields(const QString &fields)
{
    // Both separators are accepted and empty parts dropped: "a; ,b" gives a and b.
    m_indexFields.clear();
    QString list = fields;
    list.replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString &part : list.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            m_indexFields << name;
    }
}

bool TrvADOData::Locate(const kxrt::Variant &key, TrvSearchType searchType)
{
    if (!Active() || m_indexFields.isEmpty())
        return false;
    kxrt::TLocateOptions options = 0;
    if (searchType == rvstCaseInsensitive)
        options = kxrt::loCaseInsensitive;
    else if (searchType == rvstPartialKey)
        options = kxrt::loPartialKey;
    // The data set's Locate throws for an unknown field or a key of the wrong arity; here
    // that is simply no match.
    try {
        return kxrt::TDataSet::Locate(m_indexFields.join(QLatin1Char(';')), key, options);
    } catch (const kxrt::EDatabaseError &) {
        return false;
    }
}

kxrt::Variant TrvADOData::GetFieldValue(const TADOField &field)
{
    if (!field.Assigned())
        return kxrt::Null;
    const kxrt::RecordsetPtr &rs = field.Recordset();
    // Off the records or on a deleted row there is no current value to read.
    if (rs->Bof() || rs->Eof() || rs->currentDeleted())
        return kxrt::Null;
    return rs->value(field.Index());
}

} // namespace kxlib
