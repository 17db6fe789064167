// The list frame's form definition, key fields and node ids, the refresh with its
// re-positioning, the record actions, the double click, Ctrl+C and the activation.

#include "listframe/Base_ListFrame.h"

#include "hostlib/Rvadodb.h"
#include "runtime/ui/Clipbrd.h"

#include <QCursor>
#include <QPointer>

using namespace kxrt;

namespace kxmod {

namespace {

// Restores the screen cursor and re-enables a data set's controls however a refresh ends.
// The data set is held by a guarded pointer: OnRefresh may free the one it replaces.
class TRefreshGuard
{
public:
    // The present cursor is saved in the initialiser list, before the body switches to the
    // hourglass. A null data set is allowed; then just the cursor is handled.
    explicit TRefreshGuard(TDataSet *disabled)
        : FDisabled(disabled)
        , FCursor(Screen->Cursor())
    {
        if (FDisabled)
            FDisabled->DisableControls();
        Screen->SetCursor(crHourGlass);
    }
    ~TRefreshGuard()
    {
        if (FDisabled)
            FDisabled->EnableControls();
        Screen->SetCursor(FCursor);
    }
    // A copy would run the destructor a second time and enable the controls twice for one disable.
    TRefreshGuard(const TRefreshGuard &) = delete;
    TRefreshGuard &operator=(const TRefreshGuard &) = delete;

private:
    QPointer<TDataSet> FDisabled;
    TCursor FCursor;
};

// Covers the control characters and the plain space, up to U+0020. Wider blanks such as U+00A0 or
// the full-width U+3000 do not count.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

// For " ID " b stops at 1 and e at 3, which leaves "ID". A text of nothing but blanks ends with b
// equal to e and gives an empty string.
QString TrimBlanks(const QString &s)
{
    int b = 0;
    int e = int(s.size());
    while (b < e && IsBlankOrControl(s[b]))
        ++b;
    while (e > b && IsBlankOrControl(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

} // namespace

// --- construction --------------------------------------------------------------------------

TBaseListFrame::TBaseListFrame(TComponent *AOwner)
    : TFrame(AOwner)
{
    // Must come first: the loop at the end of this constructor walks the components made here.
    CreateFormComponents();
    FCellParams = std::make_unique<TColCellParamsEh>();
    FKeyFields = std::make_unique<TStringList>();
    // SetLookField turns its other separators into semicolons before it hands the names to this
    // list.
    FKeyFields->SetDelimiter(u';');
    FSelection.reset();
    FRangeAnchor = -1;
    FOldOnPopup = nullptr;
    SetShowHint(true);
    // Set directly: the setters would add columns and touch the actions.
    FVerifyEnabled = false;
    FVerifyModes = vmUnVerify;
    for (int i = 0; i < ComponentCount(); ++i) {
        auto *action = dynamic_cast<TAction *>(Components(i));
        if (action && action->Hint().isEmpty() && !action->Caption().isEmpty())
            action->SetHint(action->Caption());
    }
}

TBaseListFrame::~TBaseListFrame()
{
    // The grid must not paint or call back into a half-destroyed frame.
    if (DBGridEh1) {
        DBGridEh1->OnGetCellParams = nullptr;
        DBGridEh1->OnDrawColumnCell = nullptr;
        DBGridEh1->OnMouseDown = nullptr;
        DBGridEh1->OnTitleClick = nullptr;
        DBGridEh1->OnTitleBtnClick = nullptr;
    }
    FCellParams.reset();
    FSelection.reset();
    FKeyFields.reset();
}

// A null onExecute leaves the action without a handler, which the update handlers below take as a
// reason to disable it. A null onUpdate means that the enabled state given here stays until some
// code sets it.
TAction *TBaseListFrame::NewAction(const QString &name, const QString &caption, int image,
                                   TShortCut shortCut, bool enabled, bool visible,
                                   void (TBaseListFrame::*onExecute)(TObject *),
                                   void (TBaseListFrame::*onUpdate)(TObject *))
{
    auto *action = new TAction(this, ActionList1); // owned by the frame
    action->SetName(name);
    action->SetCaption(caption);
    action->SetImageIndex(image);
    action->SetShortCut(shortCut);
    action->SetEnabled(enabled);
    action->SetVisible(visible);
    if (onExecute)
        action->OnExecute = TNotifyEvent(this, onExecute);
    if (onUpdate)
        action->OnUpdate = TNotifyEvent(this, onUpdate);
    return action;
}

// Items are appended, so the order of the calls is the order of the menu. The caption is set after
// the action so that it replaces the action's own: acUndo is "撤销", but its menu item reads "撤回".
TMenuItem *TBaseListFrame::NewItem(const QString &name, TAction *action, const QString &caption)
{
    auto *item = new TMenuItem(this); // owned by the frame, a child of PopupMenu1's tree
    item->SetName(name);
    if (action)
        item->SetAction(action);
    if (!caption.isEmpty())
        item->SetCaption(caption);
    PopupMenu1->Items()->Add(item);
    return item;
}

// The form definition, in the order of its component tree.
void TBaseListFrame::CreateFormComponents()
{
    SetName(QStringLiteral("BaseListFrame"));
    TFont frameFont;
    frameFont.SetName(QStringLiteral("宋体"));
    frameFont.SetCharset(GB2312_CHARSET);
    frameFont.SetHeight(-13);
    frameFont.SetColor(clWindowText);
    frameFont.SetStyle({});

    dsData = new TDataSource(this); // owned as a Qt child
    dsData->SetName(QStringLiteral("dsData"));

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetName(QStringLiteral("PopupMenu1"));

    ActionList1 = new TActionList(this);
    ActionList1->SetName(QStringLiteral("ActionList1"));
    using F = TBaseListFrame;
    acAdd = NewAction("acAdd", "新建", 15, VK_INSERT, true, true, &F::acAddExecute, nullptr);
    // Hidden at first; SetOnOpenNode shows it once there is a handler to run.
    acOpen = NewAction("acOpen", "查看", 17, VK_RETURN, true, false, &F::acOpenExecute,
                       &F::acSelectUpdate);
    acEdit =
        NewAction("acEdit", "编辑", 8, scNone, true, true, &F::acEditExecute, &F::acSelectUpdate);
    acDel =
        NewAction("acDel", "删除", 0, VK_DELETE, true, true, &F::acDelExecute, &F::acSelectUpdate);
    // Undo, verify and cancel-verify start disabled and hidden, and have no update handler that
    // would enable them from the state of the list.
    acUndo = NewAction("acUndo", "撤销", 0, scNone, false, false, &F::acUndoExecute, nullptr);
    acVerify = NewAction("acVerify", "复核", 1, scNone, false, false, &F::acVerifyExecute, nullptr);
    acUnVerify = NewAction("acUnVerify", "取消复核", 2, scNone, false, false, &F::acUnVerifyExecute,
                           nullptr);
    acRefresh =
        NewAction("acRefresh", "刷新", 20, VK_F5, true, true, &F::acRefreshExecute, nullptr);
    acFind = NewAction("acFind", "查找", 17, scCtrl | 'F', true, true, &F::acFindExecute,
                       &F::acFindUpdate);
    acClose = NewAction("acClose", "关闭", 3, scNone, true, true, &F::acCloseExecute, nullptr);

    NacOpen = NewItem("NacOpen", acOpen);
    // The default mark is also what a double click goes by, through RunDefaultItem.
    NacOpen->SetDefault(true);
    NacVerify = NewItem("NacVerify", acVerify);
    Nac_Sep1 = NewItem("Nac_Sep1", nullptr, QStringLiteral("-"));
    // Shown together with acOpen in SetOnOpenNode.
    Nac_Sep1->SetVisible(false);
    NacAdd = NewItem("NacAdd", acAdd);
    NacEdit = NewItem("NacEdit", acEdit);
    // F2 is set on the menu item because acEdit itself is created without a shortcut.
    NacEdit->SetShortCut(VK_F2);
    NacDel = NewItem("NacDel", acDel);
    NacUndo = NewItem("NacUndo", acUndo, QStringLiteral("撤回"));
    Nac_SepCheck = NewItem("Nac_SepCheck", nullptr, QStringLiteral("-"));
    NacUnVerify = NewItem("NacUnVerify", acUnVerify);
    Nac_Sep2 = NewItem("Nac_Sep2", nullptr, QStringLiteral("-"));
    NacRefresh = NewItem("NacRefresh", acRefresh);
    NacFind = NewItem("NacFind", acFind);

    ImageList = new TImageList(this, 36, 34); // attached to nothing of the frame
    ImageList->SetName(QStringLiteral("ImageList"));
    CreateImages();

    DBGridEh1 = new TDBGridEh(this);
    DBGridEh1->SetName(QStringLiteral("DBGridEh1"));
    DBGridEh1->SetParent(this);
    DBGridEh1->SetAlign(alClient);
    DBGridEh1->SetCtl3D(false);
    // The grid sees its data only through dsData, so a refresh can swap the data set there and
    // leave the grid's own setup alone.
    DBGridEh1->SetDataSource(dsData);
    DBGridEh1->SetReadOnly(true);
    DBGridEh1->SetPopupMenu(PopupMenu1);
    DBGridEh1->SetOptions(TDBGridOptions(dgTitles) | dgIndicator | dgColumnResize | dgColLines |
                          dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit);
    DBGridEh1->SetOptionsEh(TDBGridEhOptions(dghFixed3D) | dghHighlightFocus | dghClearSelection |
                            dghRowHighlight);
    DBGridEh1->SetFooterColor(clWindow);
    DBGridEh1->Font = frameFont;
    DBGridEh1->TitleFont = frameFont;
    DBGridEh1->FooterFont = frameFont;
    DBGridEh1->OnDblClick = TNotifyEvent(this, &F::GridListDblClick);
    DBGridEh1->OnDrawColumnCell = TDrawColumnEhCellEvent(this, &F::DBGridEh1DrawColumnCell);
    DBGridEh1->OnGetCellParams = TGetCellEhParamsEvent(this, &F::DBGridEh1GetCellParams);
    DBGridEh1->OnKeyDown = TKeyEvent(this, &F::DBGridEh1KeyDown);
}

// --- key fields and node ids ---------------------------------------------------------------

void TBaseListFrame::SetLookField(const QString &v)
{
    // Takes key names separated by semicolons, commas or bars and keeps them both as one text and
    // as a list. "ID|Line," becomes "ID;Line;", loses its last separator and ends as "ID;Line"
    // with two names in FKeyFields.
    if (v == FLookField)
        return;
    QString text = TrimBlanks(v);
    FLookField = text;
    if (text.isEmpty())
        return;
    text.replace(u',', u';').replace(u'|', u';');
    if (text.startsWith(u';'))
        text.remove(0, 1);
    if (text.endsWith(u';'))
        text.chop(1);
    FLookField = text;
    FKeyFields->SetDelimitedText(text);
    // Names that were only separators leave no key at all, rather than an empty name.
    for (int i = FKeyFields->Count() - 1; i >= 0; --i)
        if (FKeyFields->Get(i).isEmpty())
            FKeyFields->Delete(i);
    if (FKeyFields->Count() == 0)
        FLookField.clear();
}

TDataSet *TBaseListFrame::BoundDataSet() const
{
    return dsData ? dsData->DataSet() : nullptr;
}

bool TBaseListFrame::HasRows() const
{
    TDataSet *ds = BoundDataSet();
    return ds && ds->Active() && !ds->IsEmpty();
}

// Tells whether the key has to be read from the recordset instead of through the data set's
// fields. One key column that needs it is enough, since the whole key is then read from one place.
// Data sets other than ADO ones have no recordset and answer false.
bool TBaseListFrame::NeedRecordsetKeys(TDataSet *ADataSet) const
{
    auto *ado = qobject_cast<TCustomADODataSet *>(ADataSet);
    if (!ado || !ado->Recordset())
        return false;
    const RecordsetPtr rs = ado->Recordset();
    // In the VCL a BCD field's value passes through a currency type with four decimals, so a key
    // with more would lose digits. A scale of exactly 4 still goes through the field.
    auto scaleAbove4 = [&rs](const QString &name) {
        const int col = rs->fieldIndex(name);
        return col >= 0 && rs->field(col).scale > 4;
    };
    // Without a key yet, the first column is judged, because RefreshNode adopts that column as the
    // key right after it has asked.
    if (FLookField.isEmpty()) {
        if (ado->FieldCount() == 0)
            return false;
        TField *first = ado->Fields().front();
        return qobject_cast<TBCDField *>(first) && scaleAbove4(first->FieldName());
    }
    for (int i = 0; i < FKeyFields->Count(); ++i) {
        const QString name = FKeyFields->Get(i);
        const TFieldDef *def = ado->FieldDefs().Find(name);
        if (!def)
            continue;
        // A hidden column may have no field object in the data set, and then its value can only
        // come from the recordset.
        const bool need = def->DataType == FieldType::BCD ? scaleAbove4(name)
                                                          : (def->Attributes & faHiddenCol) != 0;
        if (need)
            return true;
    }
    return false;
}

Variant TBaseListFrame::ReadKeyValues(TDataSet *ADataSet) const
{
    if (FKeyFields->Count() <= 1)
        return ADataSet->FieldValues(FLookField);
    VariantArray values;
    values.reserve(size_t(FKeyFields->Count()));
    for (int i = 0; i < FKeyFields->Count(); ++i)
        values.push_back(ADataSet->FieldValues(FKeyFields->Get(i)));
    return VarArrayOf(std::move(values));
}

// Gives the same shape as the overload above, but from the row the recordset's cursor stands on,
// so the caller positions the cursor first.
Variant TBaseListFrame::ReadKeyValues(const RecordsetPtr &ARecordset) const
{
    auto read = [&ARecordset](const QString &name) {
        return kxlib::TrvADOData::GetFieldValue(kxlib::TADOField::Of(ARecordset, Variant(name)));
    };
    if (FKeyFields->Count() <= 1)
        return read(FLookField);
    VariantArray values;
    values.reserve(size_t(FKeyFields->Count()));
    for (int i = 0; i < FKeyFields->Count(); ++i)
        values.push_back(read(FKeyFields->Get(i)));
    return VarArrayOf(std::move(values));
}

// A clone shares the rows but has its own cursor, so moving it leaves the visible list where it
// is. It starts without the filter and sort of its source. Both are copied when row numbers of the
// two have to agree; without withSort they agree only if the source is unsorted.
RecordsetPtr TBaseListFrame::ReadOnlyClone(TCustomADODataSet *ADataSet, bool withSort)
{
    const RecordsetPtr rs = ADataSet->Recordset();
    if (!rs)
        return nullptr;
    RecordsetPtr clone = rs->Clone(LockType::ReadOnly);
    if (!rs->Filter().isEmpty())
        clone->setFilter(rs->Filter());
    if (withSort && !rs->Sort().isEmpty())
        clone->setSort(rs->Sort());
    return clone;
}

// Keeps one clone for repeated key reads and makes a new one when the recordset, its filter, its
// sort or its version has changed. The source is remembered without keeping it alive: once it is
// gone, lock() gives null, which differs from the present recordset and forces a new clone.
RecordsetPtr TBaseListFrame::KeyCopyOf(TCustomADODataSet *ADataSet)
{
    const RecordsetPtr rs = ADataSet->Recordset();
    if (!rs)
        return nullptr;
    TKeyCopy &c = FKeyCopy;
    if (!c.clone || c.source.lock() != rs || c.filter != rs->Filter() || c.sort != rs->Sort() ||
        c.version != rs->version()) {
        c.clone = ReadOnlyClone(ADataSet, true);
        c.source = rs;
        c.filter = rs->Filter();
        c.sort = rs->Sort();
        c.version = rs->version();
    }
    return c.clone;
}

// The key of the current record, or Null when there are no rows or no key field is set. Callers
// take Null to mean that there is no record to act on.
Variant TBaseListFrame::GetNodeID()
{
    if (!HasRows() || FLookField.isEmpty())
        return Null;
    TDataSet *ds = BoundDataSet();
    auto *ado = qobject_cast<TCustomADODataSet *>(ds);
    if (FRecordsetKeys && ado) {
        const RecordsetPtr clone = KeyCopyOf(ado);
        if (clone) {
            // Row numbers carry over because the clone has the same filter and order: row 5 of the
            // list is row 5 of the clone.
            clone->setAbsolutePosition(ds->RecNo());
            return ReadKeyValues(clone);
        }
    }
    return ReadKeyValues(ds);
}

// Returns a second data set to search in when some key column has no field in ADataSet, and null
// when ADataSet can be searched itself. The caller owns the result.
std::unique_ptr<TADODataSet> TBaseListFrame::HiddenKeyFinder(TDataSet *ADataSet)
{
    auto *ado = qobject_cast<TCustomADODataSet *>(ADataSet);
    if (!ado || !FRecordsetKeys || !ado->Recordset())
        return nullptr;
    bool missing = false;
    for (int i = 0; i < FKeyFields->Count() && !missing; ++i)
        missing = !ado->FindField(FKeyFields->Get(i));
    if (!missing)
        return nullptr;
    auto finder = std::make_unique<TADODataSet>();
    // Set before the recordset is attached, so that the hidden key columns are included when the
    // fields are defined.
    finder->FieldDefs().HiddenFields = true;
    finder->SetRecordset(ReadOnlyClone(ado, true));
    return finder;
}

// With a finder, the search runs there and the row number of the hit is carried over: a hit in row
// 12 moves ADataSet to row 12. This needs the finder to have the same filter and order as
// ADataSet. A miss in the finder leaves ADataSet where it was.
bool TBaseListFrame::LocateNode(TDataSet *ADataSet, TADODataSet *AFinder, const Variant &NodeID)
{
    if (!AFinder)
        return ADataSet->Locate(FLookField, NodeID, loCaseInsensitive);
    if (!AFinder->Locate(FLookField, NodeID, loCaseInsensitive))
        return false;
    ADataSet->SetRecNo(AFinder->RecNo());
    return true;
}

// Lets RefreshNode tell a record hidden by the filter from one that no longer exists. The search
// does not move the visible list.
bool TBaseListFrame::NodeAmongAllRows(TDataSet *ADataSet, const Variant &NodeID)
{
    auto *ado = qobject_cast<TCustomADODataSet *>(ADataSet);
    if (!ado || !ado->Recordset())
        return false;
    // A cursor of its own, without the filter or the order: every row the refresh brought.
    TADODataSet all;
    all.FieldDefs().HiddenFields = true;
    all.SetRecordset(ado->Recordset()->Clone(LockType::ReadOnly));
    return all.Locate(FLookField, NodeID, loCaseInsensitive);
}

// --- refresh -------------------------------------------------------------------------------

void TBaseListFrame::RefreshCurrent()
{
    RefreshNode(Null);
}

// Reloads the list through OnRefresh and then finds the wanted record again: the one in NodeID, or
// the current one if NodeID is Null or empty. Everything about the old data set that is needed
// later, which is its key, row number and sort, must be read before OnRefresh, because that call
// may replace or free it.
void TBaseListFrame::RefreshNode(const Variant &NodeID)
{
    if (!OnRefresh)
        return;
    TDataSet *D = BoundDataSet();
    // Only the data set whose controls were disabled is enabled again: OnRefresh may leave
    // another one, whose controls this refresh never touched.
    TRefreshGuard guard(D && D->Active() ? D : nullptr);

    Variant node = NodeID;
    // The row number is a fallback for a named record only. For an unnamed refresh R stays -1, and
    // a current record that has vanished gets no substitute row.
    int R = -1;
    const bool named = !VarIsNull(node) && !VarIsEmpty(node);
    if (!named)
        node = GetNodeID();
    else if (D && D->Active())
        R = D->RecNo();

    QString sort;
    const bool keepSort = FSortEnabled && qobject_cast<TCustomADODataSet *>(D);
    // The cast needs no check of its own: keepSort is true only if D is an ADO data set, and D has
    // not been replaced yet.
    if (keepSort)
        sort = static_cast<TCustomADODataSet *>(D)->Sort();
    // The ticks may share the key column of the rows that OnRefresh replaces: they take their
    // own copy first, so that the old rows go when the data set lets them go.
    if (FSelection)
        FSelection->Detach();
    OnRefresh(D);
    if (keepSort && !sort.isEmpty())
        if (auto *ado = qobject_cast<TCustomADODataSet *>(D))
            ado->SetSort(sort);

    // D may now be another data set than before, or null, and everything that goes through
    // BoundDataSet reads it from here.
    if (dsData->DataSet() != D)
        dsData->SetDataSet(D);
    // Has to be settled before the search below, because HiddenKeyFinder goes by this flag.
    if (D && D->Active())
        FRecordsetKeys = NeedRecordsetKeys(D);
    PruneSelection();
    if (!D || !D->Active())
        return;
    // With no key set, the first column becomes the key for the next refresh. This one ends here
    // without looking for a record.
    if (FLookField.isEmpty()) {
        if (D->FieldCount() > 0)
            SetLookField(D->Fields().front()->FieldName());
        return;
    }
    if (VarIsNull(node) || VarIsEmpty(node))
        return;
    // LocateIntegerNode answers 1 for found and 0 for not found; a negative answer leaves the
    // search to LocateNode. The finder is a temporary that lives until the end of the return
    // statement, so its raw pointer holds for the whole call. The search is run again after
    // OnNodeFiltered, which may have changed what the filter lets through.
    auto locate = [&] {
        if (D->IsEmpty())
            return false;
        const int found = LocateIntegerNode(D, node);
        return found >= 0 ? found == 1 : LocateNode(D, HiddenKeyFinder(D).get(), node);
    };
    if (locate())
        return;
    // The record an action named is there but filtered out: whoever filters may show it. A
    // deleted record is among no rows, and then the row number decides as before.
    if (named && OnNodeFiltered && D->Filtered() && NodeAmongAllRows(D, node) &&
        OnNodeFiltered(node) && D->Active() && locate())
        return;
    if (D->IsEmpty())
        return;
    // After a deletion this selects the row that moved up into the gap. If row 8 of 8 was deleted,
    // 7 rows remain and R becomes 7.
    if (R > 0) {
        if (D->RecordCount() < R)
            R = D->RecordCount();
        if (D->Active() && R > 0)
            D->SetRecNo(R);
    }
}

// --- actions -------------------------------------------------------------------------------

Variant TBaseListFrame::ActionNodeID(bool currentWhenNoneSelected)
{
    // With multiple selection the first ticked record is used, not the current one. If nothing is
    // ticked, the caller decides: open and edit accept the current record, while the actions run
    // through RunNodeEvent get Null and do nothing, so a delete does not hit a row that was merely
    // current.
    if (MultiSelect()) {
        if (FSelection->Count() > 0)
            return FSelection->Get(0);
        if (!currentWhenNoneSelected)
            return Null;
    }
    return GetNodeID();
}

// The common course of delete, undo, verify and cancel-verify. The list is reloaded only if the
// handler returns true. The record is passed on by name, so after a delete RefreshNode can fall
// back to its row number.
void TBaseListFrame::RunNodeEvent(const TEditNodeEvent &ev)
{
    if (!ev)
        return;
    const Variant node = ActionNodeID(false);
    if (!VarIsNull(node) && ev(node))
        RefreshNode(node);
}

void TBaseListFrame::acAddExecute(TObject *)
{
    if (!OnAddNode)
        return;
    // The handler may put the new record's key here. If it stays Null, RefreshNode returns to the
    // record that was current.
    Variant node = Null;
    if (OnAddNode(node))
        RefreshNode(node);
}

void TBaseListFrame::acOpenExecute(TObject *)
{
    if (!FOnOpenNode)
        return;
    // The handler's result is not used, and no refresh follows a view.
    const Variant node = ActionNodeID(true);
    if (!VarIsNull(node))
        FOnOpenNode(node);
}

void TBaseListFrame::acEditExecute(TObject *)
{
    if (!OnEditNode)
        return;
    const Variant node = ActionNodeID(true);
    // Naming the edited record matters when the edit has moved it out of the filter: RefreshNode
    // then asks OnNodeFiltered, which it does not do for an unnamed record.
    if (!VarIsNull(node) && OnEditNode(node))
        RefreshNode(node);
}

void TBaseListFrame::acDelExecute(TObject *)
{
    RunNodeEvent(OnDelNode);
}

void TBaseListFrame::acUndoExecute(TObject *)
{
    RunNodeEvent(OnUndoNode);
}

void TBaseListFrame::acVerifyExecute(TObject *)
{
    RunNodeEvent(OnVerifyNode);
}

void TBaseListFrame::acUnVerifyExecute(TObject *)
{
    RunNodeEvent(OnUnVerifyNode);
}

void TBaseListFrame::acRefreshExecute(TObject *)
{
    RefreshCurrent();
}

void TBaseListFrame::acCloseExecute(TObject *)
{
    if (TCustomForm *form = GetParentForm(this))
        form->Close();
}

// Enables the action that sent the update if the list has rows, the action has a handler and, with
// multiple selection, at least one record is ticked. The sender decides, so one method serves
// several actions.
void TBaseListFrame::acSelectUpdate(TObject *Sender)
{
    auto *action = qobject_cast<TAction *>(Sender);
    if (!action)
        return;
    action->SetEnabled(HasRows() && action->OnExecute.Assigned() &&
                       (!MultiSelect() || FSelection->Count() > 0));
}

void TBaseListFrame::acFindUpdate(TObject *Sender)
{
    auto *action = qobject_cast<TAction *>(Sender);
    if (!action)
        return;
    // Unlike acSelectUpdate this asks for no tick, since a search does not act on the selected
    // records.
    action->SetEnabled(HasRows() && action->OnExecute.Assigned());
}

// There is no separate flag: the presence of the handler is the state. Code that clears acFind's
// OnExecute thereby turns the search off.
bool TBaseListFrame::FindEnabled() const
{
    return acFind->OnExecute.Assigned();
}

void TBaseListFrame::SetFindEnabled(bool v)
{
    if (v == FindEnabled())
        return;
    // Without a handler, acFindUpdate disables the action at its next update.
    acFind->OnExecute = v ? TNotifyEvent(this, &TBaseListFrame::acFindExecute) : nullptr;
}

void TBaseListFrame::SetOnOpenNode(const TEditNodeEvent &ev)
{
    FOnOpenNode = ev;
    if (!ev)
        return;
    // The action and the separator were created hidden and appear together. The item becomes the
    // default again, so that a double click opens the record.
    acOpen->SetVisible(true);
    Nac_Sep1->SetVisible(true);
    NacOpen->SetDefault(true);
}

// --- grid input ----------------------------------------------------------------------------

void TBaseListFrame::RunDefaultItem(TMenuItem *item, TAction *fallback)
{
    // The double click calls this for the edit item and for the open item, and the default mark
    // selects which one acts. An item's action comes before its own OnClick, and the fallback runs
    // if it has neither.
    if (!item->Default())
        return;
    if (item->Action())
        item->Action()->Execute();
    else if (item->OnClick)
        item->OnClick(item);
    else
        fallback->Execute();
}

void TBaseListFrame::GridListDblClick(TObject *)
{
    // The event carries no position, so the cursor's place is read here and converted to the
    // grid's coordinates.
    const QPoint p = DBGridEh1->ScreenToClient(QCursor::pos());
    const TGridCoord cell = DBGridEh1->MouseCoord(p.x(), p.y());
    // Leaves out clicks beside the cells and on the titles: with a title offset of 1, row 0 is the
    // title and row 1 the first record.
    if (cell.X < 0 || cell.Y < DBGridEh1->TitleOffset())
        return;
    RunDefaultItem(NacEdit, acEdit);
    RunDefaultItem(NacOpen, acOpen);
}

void TBaseListFrame::DBGridEh1KeyDown(TObject *, Word &Key, TShiftState Shift)
{
    // Space together with Ctrl or Alt ticks nothing. The key is cleared only after a successful
    // tick; otherwise it stays available for the grid's own handling.
    if (Key == VK_SPACE && MultiSelect()) {
        // The keyboard ticks as a click on the check box does.
        if (!(Shift & (TShiftState(ssCtrl) | ssAlt)) && TickCurrent())
            Key = 0;
        return;
    }
    if (Key != 'C' || !(Shift & ssCtrl))
        return;
    TField *field = DBGridEh1->SelectedField();
    if (!field || !HasRows())
        return; // the selection and serial-number columns have nothing to copy
    // Copies the text as the column displays it, which may differ from the field's stored value.
    if (TColumnEh *column = FindColumn(field->FieldName(), true))
        Clipboard()->SetAsText(column->DisplayText());
}

// --- activation ----------------------------------------------------------------------------

void TBaseListFrame::SetZOrder(bool topMost)
{
    TFrame::SetZOrder(topMost);
    if (!topMost)
        return;
    // Asked first because a hidden or disabled control cannot take the focus.
    if (CanFocus())
        SetFocus();
    TCustomForm *form = GetParentForm(this);
    if (!form)
        return;
    // A form looks through its action lists in order for a shortcut, so with several frames on one
    // form the lists of the activated frame must come first for its F5 or Insert to win. The list
    // at 0 is already in front. Moving list i to 0 shifts just the lists before it, so the loop
    // skips none.
    for (int i = 1; i < form->ActionListCount(); ++i) {
        TActionList *list = form->ActionLists(i);
        if (list && list->Owner() == this)
            form->MoveActionList(i, 0);
    }
}

} // namespace kxmod
