// Multi-selection with the check-box column, the serial-number column and the verification
// columns and actions of the list frame.

#include "listframe/Base_ListFrame.h"

#include "module/kxPubUtils.h"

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
        if (!clone || clone->RecordCount() < 1)
            return;
        // Gathered first and handed over at once: the selection then makes its index once.
        std::vector<Variant> nodes;
        nodes.reserve(size_t(clone->RecordCount()));
        for (clone->MoveFirst(); !clone->Eof(); clone->MoveNext()) {
            Variant node = ReadKeyValues(clone);
            if (CanSelectNode(node))
                nodes.push_back(std::move(node));
        }
        FSelection->Append(std::move(nodes));
        return;
    }
    SelectDataSetRows(ds, 1, ds->RecordCount());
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
        if (!clone || lo < 1 || lo > clone->RecordCount())
            return;
        clone->setAbsolutePosition(lo);
        std::vector<Variant> nodes;
        nodes.reserve(size_t(std::max(0, std::min(hi, clone->RecordCount()) - lo + 1)));
        while (!clone->Eof()) {
            const int pos = clone->AbsolutePosition();
            if (pos < 1 || pos > hi)
                break;
            Variant node = ReadKeyValues(clone);
            if (CanSelectNode(node))
                nodes.push_back(std::move(node));
            clone->MoveNext();
        }
        FSelection->Append(std::move(nodes));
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
    const std::unique_ptr<TADODataSet> finder = HiddenKeyFinder(ds);
    // One pass that drops what is gone: deleting entry by entry would mend the selection's
    // index and tree once per entry.
    FSelection->RemoveIf([&](const Variant &node) {
        return !LocateNode(ds, finder.get(), node) || !CanSelectNode(node);
    });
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
