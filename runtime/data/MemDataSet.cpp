/*
 * Keeps records in m_rows and shows them through m_view, a list of the row indexes that pass the
 * filter; the current position counts in m_view. Append, Insert and Edit prepare m_buffer and
 * m_editRow, and nothing reaches m_rows until Post. Changes to the rows or the filter rebuild or
 * adjust m_view and raise m_version. Row ids stay the same while indexes shift, so bookmarks and
 * Post find records by id.
 */
#include "runtime/data/MemDataSet.h"

#include "runtime/data/Fields.h"

#include <algorithm>

namespace kxrt {

TMemDataSet::TMemDataSet(QObject *owner)
    : TDataSet(owner)
{}

void TMemDataSet::doOpen()
{
    if (FieldDefs().Count() == 0)
        throw EDatabaseError(QStringLiteral("%1: no field definitions to open with")
                                 .arg(Name().isEmpty() ? QStringLiteral("MemDataSet") : Name()));
    for (Row &r : m_rows) // definitions may have grown since the rows were made
        r.values.resize(size_t(FieldDefs().Count()), Variant::null());
    m_cur = 0;
    rebuildView();
}

// Drops a pending edit but keeps the rows, so opening again shows the same records.
void TMemDataSet::doClose()
{
    m_buffer.clear();
    m_editRow = -1;
}

void TMemDataSet::EmptyDataSet()
{
    checkActive();
    // A pending edit is dropped first, because m_editRow would point into rows that are about to
    // go. m_nextId runs on, so an old bookmark cannot match a new record.
    if (State() != dsBrowse)
        Cancel();
    m_rows.clear();
    m_view.clear();
    m_cur = 0;
    ++m_version;
    rowsReset();
}

// The criteria are tested first, and the handler is asked just about rows that meet them.
bool TMemDataSet::passes(const Row &r)
{
    if (!Filtered())
        return true;
    if (!m_criteria.matches([&r](int field) { return r.values[size_t(field)]; }))
        return false;
    if (!OnFilterRecord)
        return true;
    // While this is set, activeValue answers from the tested row instead of the current record.
    // The guard clears it even when the handler throws, as a pointer left behind would redirect
    // later reads.
    m_filterRow = &r;
    struct Reset
    {
        const Row *&row;
        ~Reset() { row = nullptr; }
    } reset{m_filterRow};
    return acceptRecord();
}

void TMemDataSet::rebuildView()
{
    // Built aside: a filter handler that throws leaves the visible records as they were.
    std::vector<int> view;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (passes(m_rows[i]))
            view.push_back(int(i));
    m_view.swap(view);
    // Keeps the position inside the list: 5 with three visible records becomes 2. An empty list
    // gives 0, which doCurrentIndex reports as -1.
    m_cur = std::clamp(m_cur, 0, std::max(int(m_view.size()) - 1, 0));
    ++m_version;
}

void TMemDataSet::doApplyFilter()
{
    Criteria c;
    if (Filtered()) {
        // Parsing and binding work on a local object, so a faulty filter text throws before the
        // criteria in use are touched.
        c = Criteria::parse(Filter());
        c.bind([this](QStringView name, FieldInfo &info) {
            const int i = FieldDefs().IndexOf(name.toString());
            if (i >= 0) {
                const TFieldDef &d = FieldDefs()[i];
                info.name = d.Name;
                info.type = d.DataType;
                info.scale = d.DataType == FieldType::BCD ? d.Size : 0;
                info.precision = d.Precision;
            }
            return i;
        });
    }
    // c now holds the previous criteria, which the catch block puts back if a filter handler
    // throws during the rebuild.
    std::swap(m_criteria, c);
    try {
        rebuildView();
    } catch (...) {
        std::swap(m_criteria, c);
        throw;
    }
}

Variant TMemDataSet::recordValue(int defIndex, int index) const
{
    if (index < 0 || index >= int(m_view.size()))
        return Variant::null();
    return m_rows[size_t(m_view[size_t(index)])].values.at(size_t(defIndex));
}

Variant TMemDataSet::activeValue(int defIndex) const
{
    if (m_filterRow)
        return m_filterRow->values.at(size_t(defIndex));
    return TDataSet::activeValue(defIndex);
}

Variant TMemDataSet::editValue(int defIndex) const
{
    return m_buffer.at(size_t(defIndex));
}

void TMemDataSet::setEditValue(int defIndex, const Variant &v)
{
    m_buffer.at(size_t(defIndex)) = v;
}

void TMemDataSet::doDelete(int index)
{
    const int row = m_view[size_t(index)];
    m_rows.erase(m_rows.begin() + row);
    m_view.erase(m_view.begin() + index);
    // Rows after the erased one moved down by one. With m_view {0, 2, 3}, deleting index 1 removes
    // row 2 and leaves {0, 3}, which becomes {0, 2}.
    for (int &v : m_view)
        if (v > row)
            --v;
    ++m_version;
}

qint64 TMemDataSet::doBookmark(int index) const
{
    return index >= 0 && index < int(m_view.size()) ? m_rows[size_t(m_view[size_t(index)])].id : -1;
}

// Searches the visible records, so a row hidden by the filter gives -1 just like a deleted one.
int TMemDataSet::doIndexOfBookmark(qint64 id) const
{
    for (size_t i = 0; i < m_view.size(); ++i)
        if (m_rows[size_t(m_view[i])].id == id)
            return int(i);
    return -1;
}

void TMemDataSet::Append()
{
    checkBrowseMode();
    m_buffer.assign(size_t(FieldDefs().Count()), Variant::null());
    m_editRow = int(m_rows.size());
    setState(dsInsert);
}

void TMemDataSet::Insert()
{
    checkBrowseMode();
    m_buffer.assign(size_t(FieldDefs().Count()), Variant::null());
    // Before the current record, as a grid's Insert key does.
    m_editRow = m_view.empty() ? int(m_rows.size()) : m_view[size_t(m_cur)];
    setState(dsInsert);
}

void TMemDataSet::Edit()
{
    checkActive();
    // A second call keeps the values already entered in the buffer.
    if (State() == dsEdit || State() == dsInsert)
        return;
    if (m_view.empty()) {
        Append();
        return;
    }
    m_editRow = m_view[size_t(m_cur)];
    m_buffer = m_rows[size_t(m_editRow)].values;
    setState(dsEdit);
}

void TMemDataSet::Post()
{
    TDataSet::Post(); // refuses outside edit and insert
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef &d = FieldDefs()[i];
        // A missing value throws before any row is changed, so the record stays in edit mode and
        // can be completed.
        if ((d.Attributes & faRequired) && (m_buffer[size_t(i)].isNull()))
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(d.Name));
    }
    // The buffer is not stored yet, so a handler that throws here stops the post with the rows
    // unchanged.
    BeforePost(this);
    qint64 id = 0;
    if (State() == dsInsert) {
        id = m_nextId++;
        m_rows.insert(m_rows.begin() + m_editRow, Row{id, m_buffer});
    } else {
        id = m_rows[size_t(m_editRow)].id;
        m_rows[size_t(m_editRow)].values = m_buffer;
    }
    m_buffer.clear();
    const bool appendedAtEnd = State() == dsInsert && m_editRow == int(m_rows.size()) - 1;
    if (appendedAtEnd) {
        // The common case stays cheap: no new list of visible records.
        if (passes(m_rows.back())) {
            m_view.push_back(m_editRow);
            m_cur = int(m_view.size()) - 1;
        }
        ++m_version;
    } else {
        // An insert in the middle shifts the later row indexes, and an edit may change whether the
        // record passes the filter, so the list is built anew.
        rebuildView();
        // The record may have moved in the list, so it is found by id. If the filter hides it, the
        // position stays where rebuildView left it.
        const int at = doIndexOfBookmark(id);
        if (at >= 0)
            m_cur = at;
    }
    m_editRow = -1;
    setState(dsBrowse);
    dataSetChanged();
    AfterPost(this);
}

void TMemDataSet::Cancel()
{
    if (State() != dsEdit && State() != dsInsert)
        return;
    m_buffer.clear();
    m_editRow = -1;
    setState(dsBrowse);
    dataSetChanged();
}

void TMemDataSet::AppendRecord(const VariantArray &values)
{
    Append();
    try {
        for (size_t i = 0; i < values.size() && i < size_t(FieldDefs().Count()); ++i) {
            TField *f = nullptr;
            // Fields are matched by definition number, not by their place in the list. A
            // definition without a field object gets its value written to the buffer unconverted.
            for (TField *x : Fields())
                if (x->FieldNo() == int(i) + 1)
                    f = x;
            if (f)
                f->SetValue(values[i]);
            else
                setEditValue(int(i), values[i]);
        }
        Post();
    } catch (...) {
        // Ends the half-filled insert before the error goes on. If Post had already returned to
        // browse state, as when AfterPost throws, this does nothing and the record stays.
        Cancel();
        throw;
    }
}

} // namespace kxrt
