// Multi-selection with the check-box column, the serial-number column and the verification
// columns and actions of the list frame.

#include "listframe/Base_ListFrame.h"

#include "module/kxPubUtils.h"

#include <algorithm>
#include <cstdint>

using namespace kxrt;

namespace kxmod {

namespace {

const QString kSelect = QStringLiteral("_Select");
const QString kSerialNO = QStringLiteral("_SerialNO");

// Walks a data set that is not an ADO data set: its controls are disabled for the walk and
// it returns to its record afterwards, also when the walk fails.
class TWalkGuard
{
public:
    explicit TWalkGuard(TDataSet *ds)
        : FDataSet(ds)
        , FBookmark(ds->GetBookmark())
    {
        FDataSet->DisableControls();
    }
    ~TWalkGuard()
    {
        if (!FBookmark.isNull() && FDataSet->BookmarkValid(FBookmark))
            FDataSet->GotoBookmark(FBookmark);
        FDataSet->FreeBookmark(FBookmark);
        FDataSet->EnableControls();
    }
    TWalkGuard(const TWalkGuard &) = delete;
    TWalkGuard &operator=(const TWalkGuard &) = delete;

private:
    TDataSet *FDataSet; // not owned
    TBookmark FBookmark;
};

int ColumnPosition(TColumnEh *column)
{
    return column ? column->Index() : -1;
}

bool IsIntegerNode(const Variant &node)
{
    return node.isOrdinal() && node.type() != varBoolean && node.type() != varUInt64;
}

// The integer keys of a recordset's records, asked of many ids in turn (the prune): a bitmap
// over the keys' range when it is narrow, as ids mostly are, else the keys sorted. Either is
// a fraction of the size of a hash table of the keys, so that the look-ups stay in the caches.
class TIntegerKeySet
{
public:
    TIntegerKeySet(const Recordset &ARecordset, int col)
    {
        const RecordsetData &rows = ARecordset.data();
        const std::int64_t *keys = rows.intData(col);
        // Every row a record (in whatever order: which keys are there does not depend on it),
        // none deleted and no Null among them: the column itself, in plain loops.
        const bool wholeColumn =
            !rows.hasNull(col) && rows.liveCount() == rows.rowCount() && ARecordset.allRowsShown();
        if (wholeColumn) {
            const std::size_t n = std::size_t(rows.rowCount());
            if (n == 0)
                return;
            const auto [lo, hi] = std::minmax_element(keys, keys + n);
            Prepare(*lo, *hi, n);
            if (FDense) {
                // Neighbouring keys mostly share a word of the bitmap: it is gathered in a
                // register and stored when the next key leaves it.
                std::size_t word = 0;
                std::uint64_t bits = 0;
                for (std::size_t r = 0; r < n; ++r) {
                    const std::uint64_t at = std::uint64_t(keys[r]) - std::uint64_t(FMin);
                    if ((at >> 6) != word) {
                        FBits[word] |= bits;
                        word = std::size_t(at >> 6);
                        bits = 0;
                    }
                    bits |= std::uint64_t(1) << (at & 63);
                }
                FBits[word] |= bits;
            } else {
                FSorted.assign(keys, keys + n);
            }
            Finish();
            return;
        }
        // When no filter hides a row, the rows are read where they lie rather than in a
        // sorted order.
        const bool allRows = ARecordset.allRowsShown();
        auto forEachKey = [&](auto &&take) {
            if (allRows) {
                for (int row = 0, n = rows.rowCount(); row < n; ++row)
                    if (!rows.isDeleted(row) && !rows.isNull(col, row))
                        take(keys[row]);
                return;
            }
            ARecordset.forEachRow(0, [&](int row) {
                if (!rows.isNull(col, row))
                    take(keys[row]);
                return true;
            });
        };
        std::size_t count = 0;
        std::int64_t lo = 0, hi = 0;
        forEachKey([&](std::int64_t k) {
            lo = count == 0 ? k : std::min(lo, k);
            hi = count == 0 ? k : std::max(hi, k);
            ++count;
        });
        if (count == 0)
            return;
        Prepare(lo, hi, count);
        forEachKey([&](std::int64_t k) { Insert(k); });
        Finish();
    }
    bool Contains(std::int64_t k) const
    {
        if (FDense) {
            if (k < FMin || k > FMax)
                return false;
            const std::uint64_t at = std::uint64_t(k) - std::uint64_t(FMin);
            return (FBits[std::size_t(at >> 6)] >> (at & 63)) & 1u;
        }
        return std::binary_search(FSorted.begin(), FSorted.end(), k);
    }

private:
    void Prepare(std::int64_t lo, std::int64_t hi, std::size_t count)
    {
        FMin = lo;
        FMax = hi;
        const std::uint64_t span = std::uint64_t(hi) - std::uint64_t(lo);
        FDense = span / 32 <= count + 4096; // at most four bytes a key
        if (FDense)
            FBits.assign(std::size_t(span / 64 + 1), 0);
        else
            FSorted.reserve(count);
    }
    void Insert(std::int64_t k)
    {
        if (FDense) {
            const std::uint64_t at = std::uint64_t(k) - std::uint64_t(FMin);
            FBits[std::size_t(at >> 6)] |= std::uint64_t(1) << (at & 63);
        } else {
            FSorted.push_back(k);
        }
    }
    void Finish() { std::sort(FSorted.begin(), FSorted.end()); }

    std::int64_t FMin = 0, FMax = 0;
    bool FDense = false;
    std::vector<std::uint64_t> FBits;
    std::vector<std::int64_t> FSorted;
};

} // namespace

// --- helpers -------------------------------------------------------------------------------

void TBaseListFrame::ChangeFrozen(bool raise)
{
    const int n = DBGridEh1->FrozenCols();
    if (raise && n >= 0)
        DBGridEh1->SetFrozenCols(n + 1);
    else if (!raise && n > 0)
        DBGridEh1->SetFrozenCols(n - 1);
}

bool TBaseListFrame::CanSelectNode(const Variant &NodeID)
{
    bool can = true;
    if (OnCanSelect)
        OnCanSelect(NodeID, can);
    return can;
}

void TBaseListFrame::ToggleNode(const Variant &NodeID)
{
    const int at = FSelection->IndexOf(NodeID);
    if (at >= 0)
        FSelection->Delete(at);
    else
        FSelection->Add(NodeID);
}

// --- MultiSelect ---------------------------------------------------------------------------

void TBaseListFrame::SetMultiSelect(bool v)
{
    if (v == MultiSelect())
        return;
    FRangeAnchor = -1;
    if (v) {
        FSelection = std::make_unique<kxlib::TVariantList>();
        TColumnEh *column = FindColumn(kSelect, true);
        TColumnEh *serial = FindColumn(kSerialNO, false);
        const int p = serial ? ColumnPosition(serial) + 1 : 0;
        ApplyColumnDescriptor(column, QStringLiteral("Width=30;Title=选择;Checkbox=true;Index=") +
                                          QString::number(p));
        column->OnGetCellParams = TGetColCellParamsEventEh(this, &TBaseListFrame::SelectCellParams);
        DBGridEh1->OnTitleClick = TDBGridEhClickEvent(this, &TBaseListFrame::SelectTitleClick);
        DBGridEh1->OnMouseDown = TMouseEvent(this, &TBaseListFrame::SelectMouseDown);
        ChangeFrozen(true);
        const Variant node = GetNodeID();
        if (!VarIsNull(node))
            FSelection->Add(node);
        return;
    }
    FSelection.reset();
    if (DBGridEh1->OnTitleClick.BelongsTo(this))
        DBGridEh1->OnTitleClick = nullptr;
    if (DBGridEh1->OnMouseDown.BelongsTo(this))
        DBGridEh1->OnMouseDown = nullptr;
    delete FindColumn(kSelect, false);
    ChangeFrozen(false);
}

void TBaseListFrame::SelectCellParams(TObject *, bool, TColCellParamsEh *Params)
{
    if (!MultiSelect() || !Params)
        return;
    Params->CheckboxState = FSelection->Contains(GetNodeID()) ? cbChecked : cbUnchecked;
}

void TBaseListFrame::SelectTitleClick(TColumnEh *Column)
{
    if (!MultiSelect() || !Column || Column->FieldName() != kSelect)
        return;
    FRangeAnchor = -1;
    TWaitCursor wait;
    if (FSelection->Count() > 0)
        FSelection->Clear();
    else
        SelectAllRows();
    DBGridEh1->Invalidate();
}

void TBaseListFrame::SelectAllRows()
{
    FSelection->Clear();
    TDataSet *ds = BoundDataSet();
    if (!ds || !ds->Active() || FLookField.isEmpty())
        return;
    if (auto *ado = qobject_cast<TCustomADODataSet *>(ds)) {
        const RecordsetPtr clone = ReadOnlyClone(ado, false);
        if (clone)
            AppendCursorRows(clone, 1, clone->RecordCount());
        return;
    }
    SelectDataSetRows(ds, 1, ds->RecordCount());
}

int TBaseListFrame::IntegerKeyColumn(const Recordset &ARecordset) const
{
    if (FKeyFields->Count() != 1)
        return -1;
    const int col = ARecordset.fieldIndex(FKeyFields->Get(0));
    return col >= 0 && ARecordset.data().integerType(col) != varEmpty ? col : -1;
}

void TBaseListFrame::AppendCursorRows(const RecordsetPtr &ACursor, int lo, int hi)
{
    hi = std::min(hi, ACursor->RecordCount());
    if (lo < 1 || lo > hi)
        return;
    if (const int col = IntegerKeyColumn(*ACursor); col >= 0) {
        // Gathered first and handed over at once, as plain integers.
        const RecordsetData &rows = ACursor->data();
        const TVarType type = rows.integerType(col);
        const std::int64_t *keys = rows.intData(col);
        const bool ask = bool(OnCanSelect);
        if (!ask && ACursor->rowsInPlace() && !rows.hasNull(col)) {
            // The records are the rows: the ids are a stretch of the column, which the
            // selection shares rather than copies (the rows do not change while they live).
            FSelection->ShareIntegers(ACursor->sharedData(), keys + (lo - 1), keys + hi, type);
            return;
        }
        std::vector<std::int64_t> ids;
        ids.reserve(size_t(hi - lo + 1));
        int at = lo - 1; // 0-based position of the record visited
        bool nullKey = false;
        ACursor->forEachRow(at, [&](int row) {
            if (at >= hi)
                return false;
            if (rows.isNull(col, row)) {
                nullKey = true;
                return false;
            }
            const std::int64_t id = keys[row];
            if (!ask || CanSelectNode(Variant::fromInt(id, type)))
                ids.push_back(id);
            ++at;
            return true;
        });
        FSelection->AppendIntegers(std::move(ids), type);
        if (!nullKey)
            return;
        lo = at + 1; // a Null key: the rest goes the way of any other key
    }
    ACursor->setAbsolutePosition(lo);
    std::vector<Variant> nodes;
    nodes.reserve(size_t(hi - lo + 1));
    while (!ACursor->Eof()) {
        const int pos = ACursor->AbsolutePosition();
        if (pos < 1 || pos > hi)
            break;
        Variant node = ReadKeyValues(ACursor);
        if (CanSelectNode(node))
            nodes.push_back(std::move(node));
        ACursor->MoveNext();
    }
    FSelection->Append(std::move(nodes));
}

void TBaseListFrame::SelectDataSetRows(TDataSet *ADataSet, int lo, int hi)
{
    TWalkGuard guard(ADataSet);
    if (lo <= 1)
        ADataSet->First();
    else
        ADataSet->SetRecNo(lo);
    std::vector<Variant> nodes;
    while (!ADataSet->Eof() && ADataSet->RecNo() <= hi) {
        Variant node = ReadKeyValues(ADataSet);
        if (CanSelectNode(node))
            nodes.push_back(std::move(node));
        ADataSet->Next();
    }
    FSelection->Append(std::move(nodes));
}

void TBaseListFrame::SelectRange(int lo, int hi)
{
    FSelection->Clear();
    TDataSet *ds = BoundDataSet();
    if (FLookField.isEmpty())
        return;
    if (auto *ado = qobject_cast<TCustomADODataSet *>(ds)) {
        const RecordsetPtr clone = ReadOnlyClone(ado, true);
        if (clone)
            AppendCursorRows(clone, lo, hi);
        return;
    }
    SelectDataSetRows(ds, lo, hi);
}

void TBaseListFrame::SelectMouseDown(TObject *, TMouseButton Button, TShiftState Shift, int X,
                                     int Y)
{
    if (!HasRows() || !MultiSelect())
        return;
    const int off = DBGridEh1->IndicatorOffset();
    const TGridCoord cell = DBGridEh1->MouseCoord(X, Y);
    if (cell.X < off || cell.Y <= 0)
        return;
    TColumnEh *C = DBGridEh1->Columns()->Items(cell.X - off);
    if (!C)
        return;
    const int N = BoundDataSet()->RecNo();
    const TShiftState keys = Shift & (TShiftState(ssShift) | ssCtrl | ssAlt);
    const bool onSelect = C->FieldName() == kSelect;

    if (onSelect || (Button == mbLeft && keys == TShiftState(ssCtrl))) {
        if (!onSelect)
            FRangeAnchor = N;
        const Variant node = GetNodeID();
        if (!CanSelectNode(node))
            return;
        ToggleNode(node);
        DBGridEh1->Invalidate();
        return;
    }
    if (Button == mbLeft && (keys & ssShift)) {
        if (FRangeAnchor < 0) {
            FRangeAnchor = N;
            return;
        }
        TWaitCursor wait;
        SelectRange(qMin(N, FRangeAnchor), qMax(N, FRangeAnchor));
        DBGridEh1->Invalidate();
        return;
    }
    if (Button != mbLeft) {
        FRangeAnchor = -1;
        return;
    }
    FRangeAnchor = N;
    const Variant node = GetNodeID();
    if (!CanSelectNode(node))
        return;
    if (FMultiSelectEx) {
        ToggleNode(node);
    } else {
        FSelection->Clear();
        FSelection->Add(node);
    }
    DBGridEh1->Invalidate();
}

bool TBaseListFrame::TickCurrent()
{
    if (!HasRows() || !MultiSelect())
        return false;
    // The row becomes the anchor of a following Shift-click, as with a Ctrl-click.
    FRangeAnchor = BoundDataSet()->RecNo();
    const Variant node = GetNodeID();
    if (!VarIsNull(node) && CanSelectNode(node)) {
        ToggleNode(node);
        DBGridEh1->Invalidate();
    }
    return true;
}

void TBaseListFrame::PruneSelection()
{
    if (!MultiSelect())
        return;
    TDataSet *ds = BoundDataSet();
    if (!ds || !ds->Active() || FLookField.isEmpty()) {
        FSelection->Clear();
        return;
    }
    if (PruneIntegerKeys(ds))
        return;
    const std::unique_ptr<TADODataSet> finder = HiddenKeyFinder(ds);
    // One pass that drops what is gone: deleting entry by entry would mend the selection's
    // index and tree once per entry.
    FSelection->RemoveIf([&](const Variant &node) {
        return !LocateNode(ds, finder.get(), node) || !CanSelectNode(node);
    });
}

bool TBaseListFrame::PruneIntegerKeys(TDataSet *ADataSet)
{
    const TVarType type = FSelection->IntegerType();
    auto *ado = qobject_cast<TCustomADODataSet *>(ADataSet);
    if (type == varEmpty || !ado || !ado->Recordset())
        return false;
    const Recordset &rs = *ado->Recordset();
    const int col = IntegerKeyColumn(rs);
    if (col < 0)
        return false;
    // An integer equals an integer key exactly when both are the same number, letter case
    // or not: what Locate would find, asked once per ticked id, without moving the cursor.
    // Ticks made by selecting all rows, refreshed into the same rows, are the keys in the
    // rows' order: when they all meet side by side, no set of the keys is needed.
    const RecordsetData &rows = rs.data();
    const std::int64_t *keys = rows.intData(col);
    const std::size_t n = rs.rowsInPlace() && !rows.hasNull(col) ? std::size_t(rows.rowCount()) : 0;
    const std::size_t met = FSelection->LeadingIntegersEqual(keys, n);
    const bool ask = bool(OnCanSelect);
    if (met == std::size_t(FSelection->Count())) {
        if (ask)
            FSelection->RemoveIfInteger(
                [&](std::int64_t id) { return !CanSelectNode(Variant::fromInt(id, type)); });
        return true;
    }
    const TIntegerKeySet present(rs, col);
    FSelection->RemoveIfInteger([&](std::int64_t id) {
        return !present.Contains(id) || (ask && !CanSelectNode(Variant::fromInt(id, type)));
    });
    return true;
}

int TBaseListFrame::LocateIntegerNode(TDataSet *ADataSet, const Variant &NodeID)
{
    auto *ado = qobject_cast<TCustomADODataSet *>(ADataSet);
    if (!ado || !ado->Recordset() || !IsIntegerNode(NodeID))
        return -1;
    const Recordset &rs = *ado->Recordset();
    const int col = IntegerKeyColumn(rs);
    if (col < 0)
        return -1;
    const RecordsetData &rows = rs.data();
    const std::int64_t *keys = rows.intData(col);
    const std::int64_t wanted = NodeID.toInt64();
    int found = -1;
    if (rs.rowsInPlace() && !rows.hasNull(col)) {
        const std::int64_t *end = keys + rows.rowCount();
        const std::int64_t *hit = std::find(keys, end, wanted);
        found = hit == end ? -1 : int(hit - keys);
    } else {
        // The rows are searched where they lie, and the first record among the matches in
        // the records' order is the one found, as Locate finds it.
        for (int row = 0, count = rows.rowCount(); row < count; ++row) {
            if (keys[row] != wanted || rows.isNull(col, row))
                continue;
            const int at = rs.indexOfRow(row);
            if (at >= 0 && (found < 0 || at < found))
                found = at;
        }
    }
    if (found < 0)
        return 0;
    ADataSet->SetRecNo(found + 1);
    return 1;
}

// --- the serial-number column --------------------------------------------------------------

void TBaseListFrame::SetbShowSerialNO(bool v)
{
    if (v == FbShowSerialNO)
        return;
    FbShowSerialNO = v;
    FRangeAnchor = -1;
    if (!v) {
        delete FindColumn(kSerialNO, false);
        ChangeFrozen(false);
        return;
    }
    TColumnEh *column = FindColumn(kSerialNO, true);
    ApplyColumnDescriptor(column, QStringLiteral("Width=30;Title=序号;Index=0"));
    column->SetMinWidth(30);
    column->SetMaxWidth(30);
    ChangeFrozen(true);
    if (DBGridEh1->Options() & dgIndicator)
        DBGridEh1->SetOptions(DBGridEh1->Options() & ~TDBGridOptions(dgIndicator));
    column->SetAlignment(taCenter);
    // Row numbers follow the rows, so a sorted order would read as numbered wrongly: titles
    // stop sorting, while SortEnabled keeps what the owner asked for.
    ApplySortButtons(false);
}

// --- verification --------------------------------------------------------------------------

void TBaseListFrame::SetVerifyEnabled(bool v)
{
    if (v == FVerifyEnabled)
        return;
    if (v && !FVerifyModes)
        return;
    FVerifyEnabled = v;
    if (v) {
        int p = 0;
        if (MultiSelect()) {
            TColumnEh *select = FindColumn(kSelect, false);
            p = select ? ColumnPosition(select) + 1 : 0;
        } else if (FbShowSerialNO) {
            TColumnEh *serial = FindColumn(kSerialNO, false);
            p = serial ? ColumnPosition(serial) + 1 : 0;
        }
        TColumnEh *state = FindColumn(QStringLiteral("state"), true);
        ApplyColumnDescriptor(state, QStringLiteral("Width=30;Title=状态;align=center;Index=") +
                                         QString::number(p));
        state->KeyList()->SetCommaText(u"0,1,2,3,4,5");
        state->PickList()->SetCommaText(u"未复核,复核,新增,修改,删除,作废");
        struct UserColumn
        {
            const char *field;
            const char *descriptor;
        };
        for (const UserColumn &u : {UserColumn{"VC_LLR", "Width=60;Title=修改人"},
                                    UserColumn{"VC_FHR", "Width=60;Title=复核人"}}) {
            TColumnEh *column = FindColumn(QString::fromUtf8(u.field), true);
            ApplyColumnDescriptor(column, QString::fromUtf8(u.descriptor));
            FillDictionary(QStringLiteral("用户列表"), column->KeyList(), column->PickList());
        }
        ChangeFrozen(true);
    } else {
        for (const char *field : {"state", "VC_LLR", "VC_FHR"})
            delete FindColumn(QString::fromUtf8(field), false);
        ChangeFrozen(false);
    }
    acVerify->SetVisible(FVerifyEnabled);
    acUndo->SetVisible(FVerifyEnabled && (FVerifyModes & vmUndo));
    acUnVerify->SetVisible(FVerifyEnabled && (FVerifyModes & vmUnVerify));
}

void TBaseListFrame::SetVerifyModes(TVerifyModes m)
{
    if (!FVerifyEnabled || m == FVerifyModes)
        return;
    FVerifyModes = m;
    if (!m) {
        SetVerifyEnabled(false);
        return;
    }
    acUndo->SetVisible(bool(m & vmUndo));
    acUnVerify->SetVisible(bool(m & vmUnVerify));
}

} // namespace kxmod
