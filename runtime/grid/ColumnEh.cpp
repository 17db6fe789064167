/*
 * Holds the settings of the grid's columns and turns the active record's field into what a cell
 * shows. A setter stores its value and reports through the column's Changed to the collection,
 * which either tells the grid at once or, between BeginUpdate and EndUpdate, only notes what is
 * due. The flag passed along tells a new layout (true) from a mere repaint (false). Getters with a
 * fallback look up the field or the grid's defaults at each call, so nothing has to be refreshed
 * when those change. Deleting a column and clearing the collection work together through
 * FCollection and FClearing, so that no column is removed twice.
 */
#include "runtime/grid/ColumnEh.h"

#include "runtime/grid/DBGridEh.h"
#include "runtime/grid/DisplayFormat.h"
#include "runtime/grid/GridData.h"
#include "runtime/ui/CurrencyEdit.h"

#include <algorithm>

namespace kxrt {

namespace {

// Defaults for a column that has no grid (built on its own, as in tests of the collection).
const TColumnDefValuesEh &NoGridDefaults()
{
    // Built without a grid, so its title defaults have nobody to notify. All columns without a
    // grid share this one object.
    static const TColumnDefValuesEh defaults(nullptr);
    return defaults;
}

const TColumnDefValuesEh &DefaultsOf(const TColumnEh *column)
{
    const TCustomDBGridEh *grid = column ? column->Grid() : nullptr;
    return grid ? *grid->ColumnDefValues() : NoGridDefaults();
}

} // namespace

// --- Defaults ----------------------------------------------------------------------------------

void TColumnDefValuesTitleEh::SetAlignment(TAlignment a)
{
    if (a == FAlignment)
        return;
    FAlignment = a;
    if (FGrid)
        FGrid->ColumnsChanged(false);
}

void TColumnDefValuesTitleEh::SetTitleButton(bool v)
{
    if (v == FTitleButton)
        return;
    FTitleButton = v;
    if (FGrid)
        FGrid->ColumnsChanged(false);
}

// --- Title -------------------------------------------------------------------------------------

QString TColumnTitleEh::Caption() const
{
    // The flag decides, not the text: a caption assigned as an empty string stays empty and does
    // not fall back to the field.
    if (FCaptionAssigned)
        return FCaption;
    if (const TField *f = FColumn->Field())
        return griddata::DisplayLabel(f);
    return FColumn->FieldName();
}

void TColumnTitleEh::SetCaption(const QString &caption)
{
    // There is no test for an equal value, because assigning the text that is already shown must
    // still set the flag. Otherwise the caption would go on following the field.
    FCaption = caption;
    FCaptionAssigned = true;
    FColumn->Changed(false);
}

TAlignment TColumnTitleEh::Alignment() const
{
    return FAlignmentAssigned ? FAlignment : DefaultsOf(FColumn).Title()->Alignment();
}

void TColumnTitleEh::SetAlignment(TAlignment a)
{
    // As with the caption, a value equal to the default must still be marked as assigned, so this
    // does not return early.
    FAlignment = a;
    FAlignmentAssigned = true;
    FColumn->Changed(false);
}

void TColumnTitleEh::RestoreAlignment()
{
    FAlignmentAssigned = false;
    FColumn->Changed(false);
}

void TColumnTitleEh::SetSortMarker(TSortMarkerEh m)
{
    if (m == FSortMarker)
        return;
    FSortMarker = m;
    FColumn->Changed(false);
}

bool TColumnTitleEh::TitleButton() const
{
    return FTitleButtonAssigned ? FTitleButton : DefaultsOf(FColumn).Title()->TitleButton();
}

void TColumnTitleEh::SetTitleButton(bool v)
{
    FTitleButton = v;
    FTitleButtonAssigned = true;
    FColumn->Changed(false);
}

void TColumnTitleEh::RestoreTitleButton()
{
    FTitleButtonAssigned = false;
    FColumn->Changed(false);
}

// --- Column ------------------------------------------------------------------------------------

TColumnEh::TColumnEh(TDBGridColumnsEh *collection)
    : FCollection(collection)
    , FTitle(this)
{
    // Key and pick lists change what cells show: repaint when they do.
    FKeyList.OnChange = [this](TStrings *) { Changed(false); };
    FPickList.OnChange = [this](TStrings *) { Changed(false); };
}

TColumnEh::~TColumnEh()
{
    // The handlers capture this column. They are dropped first so that the lists cannot call
    // Changed while the column is being torn down.
    FKeyList.OnChange = nullptr;
    FPickList.OnChange = nullptr;
    // The collection sets FCollection to null before it deletes a column itself, so only a column
    // deleted from outside asks to be taken out.
    if (FCollection)
        FCollection->Detach(this);
}

TCustomDBGridEh *TColumnEh::Grid() const
{
    return FCollection ? FCollection->Grid() : nullptr;
}

TDataSet *TColumnEh::DataSet() const
{
    const TCustomDBGridEh *grid = Grid();
    return grid ? grid->DataLink()->DataSet() : nullptr;
}

void TColumnEh::SetFieldName(const QString &name)
{
    if (name == FFieldName)
        return;
    FFieldName = name;
    Changed(true);
}

TField *TColumnEh::Field() const
{
    if (FFieldName.isEmpty())
        return nullptr;
    const TDataSet *ds = DataSet();
    return griddata::IsActive(ds) ? griddata::FindField(ds, FFieldName) : nullptr;
}

void TColumnEh::SetWidth(int w)
{
    // The limits apply in this order: zero, minimum, maximum, then the overall cap. With a minimum
    // of 50 and a maximum of 100, a request for 30 gives 50 and one for 200 gives 100. SetMinWidth
    // and SetMaxWidth keep the two limits from crossing, so the order of those steps cannot cause
    // a conflict.
    w = std::max(0, w);
    if (FMinWidth > 0)
        w = std::max(w, FMinWidth);
    if (FMaxWidth > 0)
        w = std::min(w, FMaxWidth);
    w = std::min(w, MaxColumnWidth);
    if (w == FWidth)
        return;
    FWidth = w;
    Changed(true);
}

void TColumnEh::SetMinWidth(int w)
{
    FMinWidth = std::clamp(w, 0, MaxColumnWidth);
    // The limit set last wins and pushes the other one along: a minimum of 80 over a maximum of 60
    // makes both 80. A maximum of 0 means none and stays 0.
    if (FMaxWidth > 0 && FMinWidth > FMaxWidth)
        FMaxWidth = FMinWidth;
    // Passes the current width through SetWidth again so that it obeys the new limit.
    SetWidth(FWidth);
}

void TColumnEh::SetMaxWidth(int w)
{
    FMaxWidth = std::clamp(w, 0, MaxColumnWidth);
    if (FMaxWidth > 0 && FMinWidth > FMaxWidth)
        FMinWidth = FMaxWidth;
    SetWidth(FWidth);
}

TAlignment TColumnEh::Alignment() const
{
    if (FAlignmentAssigned)
        return FAlignment;
    if (const TField *f = Field())
        return griddata::Alignment(f);
    return taLeftJustify;
}

void TColumnEh::SetAlignment(TAlignment a)
{
    FAlignment = a;
    FAlignmentAssigned = true;
    Changed(false);
}

void TColumnEh::RestoreAlignment()
{
    FAlignmentAssigned = false;
    Changed(false);
}

void TColumnEh::SetWordWrap(bool v)
{
    if (v == FWordWrap)
        return;
    FWordWrap = v;
    Changed(false);
}

void TColumnEh::SetCheckboxes(bool v)
{
    if (v == FCheckboxes)
        return;
    FCheckboxes = v;
    Changed(false);
}

void TColumnEh::SetAutoFitColWidth(bool v)
{
    if (v == FAutoFitColWidth)
        return;
    FAutoFitColWidth = v;
    Changed(true);
}

void TColumnEh::SetVisible(bool v)
{
    if (v == FVisible)
        return;
    FVisible = v;
    Changed(true);
}

void TColumnEh::SetColor(TColor c)
{
    if (c == FColor)
        return;
    FColor = c;
    Changed(false);
}

void TColumnEh::SetDisplayFormat(const QString &f)
{
    if (f == FDisplayFormat)
        return;
    FDisplayFormat = f;
    Changed(false);
}

int TColumnEh::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

void TColumnEh::SetIndex(int index)
{
    if (!FCollection)
        return;
    FCollection->Move(Index(), index);
}

// The order of the tests is the precedence: check boxes win over lists, and a key list counts only
// together with a pick list.
TColumnEhType TColumnEh::GetColumnType() const
{
    if (FCheckboxes)
        return ctCheckboxes;
    if (FKeyList.Count() > 0 && FPickList.Count() > 0)
        return ctKeyPickList;
    if (FPickList.Count() > 0)
        return ctPickList;
    return ctCommon;
}

QString TColumnEh::DisplayText() const
{
    const TField *f = Field();
    if (!f)
        return {};
    if (FKeyList.Count() > 0 && FPickList.Count() > 0) {
        // A key that is not in the list, or that has no text, shows nothing rather than the
        // raw code: the user never sees a stored key in a key-list column.
        const int i = FKeyList.IndexOf(griddata::AsString(f));
        // The lists may differ in length, so the key's index is checked against the texts too.
        // With keys 1, 2, 3 and two texts, key 3 has index 2 and shows nothing.
        return i >= 0 && i < FPickList.Count() ? FPickList.Get(i) : QString();
    }
    // The format applies only to numeric and date-time fields. Other fields fall through to their
    // own display text even when a format is set.
    if (!FDisplayFormat.isEmpty()) {
        const Variant v = griddata::Value(f);
        // Tested before the conversion, so that a Null shows as an empty cell and not as a
        // formatted zero.
        if (v.isNull() || v.isEmpty())
            return {};
        if (griddata::IsNumeric(f))
            return FormatFloat(FDisplayFormat, v.toDouble());
        if (griddata::IsDateTime(f))
            return FormatDateTime(FDisplayFormat, v.toDate());
    }
    return griddata::DisplayText(f);
}

TCheckBoxState TColumnEh::CheckboxStateOf() const
{
    const TField *f = Field();
    if (!f)
        return cbUnchecked;
    const Variant v = griddata::Value(f);
    if (v.isNull() || v.isEmpty())
        return cbGrayed;
    // With two or more keys the field's text is compared with the list, and its truth value is not
    // used. For the keys Y and N, Y is checked, N is unchecked and everything else is grey. A
    // shorter list falls through to the boolean test.
    if (FKeyList.Count() >= 2) {
        const QString s = griddata::AsString(f);
        if (FKeyList.IndexOf(s) == 0)
            return cbChecked;
        if (FKeyList.IndexOf(s) == 1)
            return cbUnchecked;
        return cbGrayed;
    }
    bool ok = false;
    const bool b = v.toBool(&ok);
    if (!ok)
        return cbGrayed;
    return b ? cbChecked : cbUnchecked;
}

void TColumnEh::FillColCellParams(TColCellParamsEh *params) const
{
    if (!params)
        return;
    params->Background = FColor;
    if (const TCustomDBGridEh *grid = Grid())
        params->Font = grid->Font;
    params->Alignment = Alignment();
    params->ReadOnly = FReadOnly;
    // Set explicitly, so that a params object used again for another cell does not carry over the
    // image of the last one.
    params->ImageIndex = -1;
    if (FCheckboxes) {
        params->Text.clear();
        params->CheckboxState = CheckboxStateOf();
    } else {
        params->Text = DisplayText();
        params->CheckboxState = cbUnchecked;
    }
}

void TColumnEh::GetColCellParams(bool editMode, TColCellParamsEh *params)
{
    if (params)
        OnGetCellParams(this, editMode, params);
}

void TColumnEh::Changed(bool layout)
{
    if (FCollection)
        FCollection->Changed(layout);
}

// --- Collection --------------------------------------------------------------------------------

TDBGridColumnsEh::TDBGridColumnsEh(TCustomDBGridEh *grid)
    : FGrid(grid)
{}

TDBGridColumnsEh::~TDBGridColumnsEh()
{
    // The flag makes Detach a no-op, and the null FCollection keeps a column's destructor from
    // calling it at all. Without them FItems would change while this loop walks it. The grid is
    // not notified from here.
    FClearing = true;
    for (TColumnEh *c : FItems) {
        c->FCollection = nullptr;
        delete c;
    }
    FItems.clear();
}

TColumnEh *TDBGridColumnsEh::Create(int index, bool isDefault)
{
    if (!isDefault) {
        // Code that adds a column takes over the columns that the grid made itself.
        for (TColumnEh *c : FItems)
            c->FDefault = false;
    }
    auto *column = new TColumnEh(this);
    column->FDefault = isDefault;
    // Count() does not include the new column yet, so an index past the end appends: 99 with three
    // columns becomes 3.
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, column);
    Changed(true);
    return column;
}

TColumnEh *TDBGridColumnsEh::Add()
{
    return Create(Count(), false);
}

TColumnEh *TDBGridColumnsEh::Insert(int index)
{
    return Create(index, false);
}

TColumnEh *TDBGridColumnsEh::Items(int index) const
{
    return index >= 0 && index < Count() ? FItems[size_t(index)] : nullptr;
}

int TDBGridColumnsEh::IndexOf(const TColumnEh *column) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), column);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

TColumnEh *TDBGridColumnsEh::FindColumnByFieldName(const QString &fieldName) const
{
    for (TColumnEh *c : FItems)
        if (c->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void TDBGridColumnsEh::Clear()
{
    if (FItems.empty())
        return;
    BeginUpdate();
    FClearing = true;
    std::vector<TColumnEh *> items;
    // The columns are moved out before any is deleted, so whoever looks at the collection
    // meanwhile finds it empty and not full of dangling pointers.
    items.swap(FItems);
    for (TColumnEh *c : items) {
        c->FCollection = nullptr;
        delete c;
    }
    FClearing = false;
    // The deleted columns report nothing themselves, so the layout is marked as due by hand;
    // EndUpdate then sends one notice for all of them.
    FPendingLayout = true;
    EndUpdate();
}

TColumnsState TDBGridColumnsEh::State() const
{
    // The state is worked out from the columns and not stored. One column that is not a default
    // makes the whole collection customized, and an empty collection counts as csDefault.
    for (const TColumnEh *c : FItems)
        if (!c->FDefault)
            return csCustomized;
    return csDefault;
}

void TDBGridColumnsEh::SetState(TColumnsState state)
{
    if (state == State())
        return;
    if (state == csCustomized) {
        for (TColumnEh *c : FItems)
            c->FDefault = false;
        Changed(true);
        return;
    }
    // Clearing has to come first: an empty collection is csDefault, and RebuildDefaultColumns
    // returns at once in the other state.
    Clear();
    RebuildDefaultColumns(FGrid ? FGrid->DataLink()->DataSet() : nullptr);
}

void TDBGridColumnsEh::RebuildDefaultColumns(TDataSet *dataSet)
{
    if (State() != csDefault)
        return;
    BeginUpdate();
    Clear();
    if (griddata::IsActive(dataSet)) {
        const int n = griddata::FieldCount(dataSet);
        for (int i = 0; i < n; ++i) {
            const TField *f = griddata::FieldAt(dataSet, i);
            if (!f || !griddata::FieldVisible(f))
                continue;
            TColumnEh *c = Create(Count(), true);
            // Written directly, as SetFieldName would only report one more change inside this
            // bracket. Without an active data set the loop is skipped and the collection stays
            // empty.
            c->FFieldName = griddata::FieldName(f);
        }
    }
    FPendingLayout = true;
    EndUpdate();
}

void TDBGridColumnsEh::BeginUpdate()
{
    ++FUpdateCount;
}

void TDBGridColumnsEh::EndUpdate()
{
    // A call without a matching BeginUpdate is ignored, and in nested brackets only the outermost
    // one goes on to notify.
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    const bool layout = FPendingLayout;
    const bool repaint = FPendingRepaint;
    // The flags are cleared before the grid is called, so that changes made during that call are
    // not mixed up with the ones just reported. A due layout also covers a due repaint.
    FPendingLayout = FPendingRepaint = false;
    if ((layout || repaint) && FGrid)
        FGrid->ColumnsChanged(layout);
}

void TDBGridColumnsEh::Detach(TColumnEh *column)
{
    if (FClearing)
        return;
    const auto it = std::find(FItems.begin(), FItems.end(), column);
    if (it == FItems.end())
        return;
    FItems.erase(it);
    Changed(true);
}

void TDBGridColumnsEh::Move(int from, int to)
{
    if (from < 0 || from >= Count())
        return;
    to = std::clamp(to, 0, Count() - 1);
    if (from == to)
        return;
    TColumnEh *c = FItems[size_t(from)];
    // The target is the position in the finished order. Moving A from 0 to 2 in A B C D first
    // leaves B C D, and the insertion then gives B C A D.
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, c);
    Changed(true);
}

void TDBGridColumnsEh::Changed(bool layout)
{
    // Both flags may become set during one bracket; nothing reaches the grid before EndUpdate.
    if (FUpdateCount > 0) {
        (layout ? FPendingLayout : FPendingRepaint) = true;
        return;
    }
    if (FGrid)
        FGrid->ColumnsChanged(layout);
}

} // namespace kxrt
