#pragma once

// TBaseListFrame: the module's generic data list. A frame with a data grid over one data set
// and the standard record actions (view, add, edit, delete, verify, undo, cancel
// verification, refresh, find, close). It holds no data: OnRefresh hands it the data set to
// show and the node events carry out the actions on the record a node id names.
//
// The unit is split over several files, one class:
//   Base_ListFrame.cpp          form definition, key fields, node ids, refresh, actions
//   Base_ListFrame_Columns.cpp  column descriptors, the column menu, title sorting
//   Base_ListFrame_Select.cpp   selection, serial-number and verification columns
//   Base_ListFrame_Paint.cpp    cell colours and cell drawing in the host's colours
//   Base_ListFrame_Images.cpp   the pictures of the action image list
//   Base_ListFrame_Find.cpp     the find action: filter dialog and scan
//
// Ownership: the frame owns its components (grid, data source, menu, actions, images) and
// FKeyFields, FSelection and FCellParams. The data set shown belongs to whoever hands it
// over through OnRefresh.

#include "hostlib/Kxobjutils.h"
#include "runtime/data/ADODataSet.h"
#include "runtime/data/DataSet.h"
#include "runtime/data/Fields.h"
#include "runtime/grid/DBGridEh.h"
#include "runtime/rtl/Strings.h"
#include "runtime/rtl/Variant.h"
#include "runtime/ui/Actions.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/ImgList.h"
#include "runtime/ui/Menus.h"

#include <QFlags>
#include <QString>
#include <QStringList>

#include <memory>

namespace kxmod {

using kxrt::TObject;

using TRefreshEvent = kxrt::Event<void(kxrt::TDataSet *&ADataSet)>;
using TAddNodeEvent = kxrt::Event<bool(kxrt::Variant &NodeID)>;
using TEditNodeEvent = kxrt::Event<bool(const kxrt::Variant &NodeID)>;
using TCanSelectEvent = kxrt::Event<void(const kxrt::Variant &NodeID, bool &CanSelect)>;
using TMultiSelectAction =
    kxrt::Event<void(TObject *Sender, kxrt::Variant &ASelects, const QString &act)>;
// Asked when an action named a record that the refreshed rows hold but the data set's filter
// hides; true when the handler widened the filter, so that the list may stand on the record.
using TNodeFilteredEvent = kxrt::Event<bool(const kxrt::Variant &NodeID)>;

enum TVerifyMode : unsigned { vmUndo = 1, vmUnVerify = 2 };
Q_DECLARE_FLAGS(TVerifyModes, TVerifyMode)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVerifyModes)

class TBaseListFrame : public kxrt::TFrame
{
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE SetID)
    Q_PROPERTY(bool SortEnabled READ SortEnabled WRITE SetSortEnabled)
    Q_PROPERTY(bool FindEnabled READ FindEnabled WRITE SetFindEnabled)
    Q_PROPERTY(bool ColVisibility READ ColVisibility WRITE SetColVisibility)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(bool MultiSelectEx READ MultiSelectEx WRITE SetMultiSelectEx)
    Q_PROPERTY(QString LookField READ LookField WRITE SetLookField)
    Q_PROPERTY(bool VerifyEnabled READ VerifyEnabled WRITE SetVerifyEnabled)
    Q_PROPERTY(bool bShowSerialNO READ bShowSerialNO WRITE SetbShowSerialNO)

public:
    explicit TBaseListFrame(kxrt::TComponent *AOwner = nullptr);
    ~TBaseListFrame() override;

    // --- form components (owned by the frame) -------------------------------------------
    kxrt::TDBGridEh *DBGridEh1 = nullptr;
    kxrt::TDataSource *dsData = nullptr;
    kxrt::TPopupMenu *PopupMenu1 = nullptr;
    kxrt::TMenuItem *NacOpen = nullptr, *NacVerify = nullptr, *Nac_Sep1 = nullptr,
                    *NacAdd = nullptr, *NacEdit = nullptr, *NacDel = nullptr, *NacUndo = nullptr,
                    *Nac_SepCheck = nullptr, *NacUnVerify = nullptr, *Nac_Sep2 = nullptr,
                    *NacRefresh = nullptr, *NacFind = nullptr;
    kxrt::TActionList *ActionList1 = nullptr;
    kxrt::TAction *acAdd = nullptr, *acOpen = nullptr, *acEdit = nullptr, *acDel = nullptr,
                  *acUndo = nullptr, *acVerify = nullptr, *acUnVerify = nullptr,
                  *acRefresh = nullptr, *acFind = nullptr, *acClose = nullptr;
    kxrt::TImageList *ImageList = nullptr;

    // --- published properties -----------------------------------------------------------
    QString ID() const { return FID; }
    void SetID(const QString &v) { FID = v; }
    bool SortEnabled() const { return FSortEnabled; }
    void SetSortEnabled(bool v);
    bool FindEnabled() const;
    void SetFindEnabled(bool v);
    bool ColVisibility() const { return FColVisibility; }
    void SetColVisibility(bool v);
    // Tells whether the selection list exists.
    bool MultiSelect() const { return FSelection != nullptr; }
    virtual void SetMultiSelect(bool v);
    bool MultiSelectEx() const { return FMultiSelectEx; }
    void SetMultiSelectEx(bool v) { FMultiSelectEx = v; }
    TCanSelectEvent OnCanSelect;
    TMultiSelectAction MultiSelectAction; // stored for descendants; the frame never calls it
    QString LookField() const { return FLookField; }
    void SetLookField(const QString &v);
    TRefreshEvent OnRefresh;
    TAddNodeEvent OnAddNode;
    TEditNodeEvent OnEditNode, OnDelNode;
    const TEditNodeEvent &OnOpenNode() const { return FOnOpenNode; }
    void SetOnOpenNode(const TEditNodeEvent &ev);
    bool VerifyEnabled() const { return FVerifyEnabled; }
    virtual void SetVerifyEnabled(bool v);
    TVerifyModes VerifyModes() const { return FVerifyModes; }
    virtual void SetVerifyModes(TVerifyModes m);
    TEditNodeEvent OnVerifyNode, OnUndoNode, OnUnVerifyNode;
    // After an add, edit, delete or verification, and a RefreshNode with a node id: a record
    // the user has just saved is not left out of sight by the filter of whoever filters the
    // data set, when that one can widen it. Asked only for ADO data sets.
    TNodeFilteredEvent OnNodeFiltered;
    bool bShowSerialNO() const { return FbShowSerialNO; }
    void SetbShowSerialNO(bool v);

    // --- operations ---------------------------------------------------------------------
    // Re-reads through OnRefresh and positions on the node (Null: the current record).
    virtual void RefreshNode(const kxrt::Variant &NodeID);
    void RefreshCurrent();
    kxrt::Variant GetNodeID();
    kxrt::TColumnEh *FindColumn(const QString &FieldName, bool ACreate);
    void ApplyColumnDescriptor(kxrt::TColumnEh *AColumn, const QString &ADescriptor);
    kxrt::TMenuItem *FindMenuPath(kxrt::TPopupMenu *AMenu, const QString &APath, bool ACreate,
                                  const kxrt::TNotifyEvent &AOnClick);
    kxrt::TMenuItem *FindMenuChild(kxrt::TMenuItem *AParent, const QString &ACaption, bool ACreate,
                                   kxrt::TPopupMenu *AMenu);
    void SortByField(kxrt::TCustomDBGridEh *AGrid, const QString &AFieldName);
    // Whether a field text meets a filter condition (codes of the filter dialog: 0 equal,
    // 1 not equal, 2 begins with, 3 ends with, 4 contains, 5 does not contain, 6 greater,
    // 7 less, anything else always). Both texts are trimmed; with isDate every "-" goes, so
    // that year-month-day dates compare as numbers. Texts compare by characters.
    static bool MatchCondition(const QString &value, const QString &fieldText, const QString &code,
                               bool isDate);
    // The stored keys of the pick-list entries of grid column `column` whose shown texts meet
    // the condition, each a whole key, in pick-list order; empty for a column without one.
    static void PickListKeys(kxrt::TDBGridEh *grid, int column, const QString &value,
                             const QString &code, QStringList &keys, bool isDate = false);
    void PruneSelection();
    // Toggles the tick of the current record (Space in the grid); false while there is
    // nothing to tick.
    bool TickCurrent();

    // The selected node ids; null while MultiSelect is off. Owned by the frame.
    const kxlib::TVariantList *Selection() const { return FSelection.get(); }
    kxlib::TVariantList *Selection() { return FSelection.get(); }
    // Whether key values are read through a copy of the recordset (set after each refresh).
    bool RecordsetKeys() const { return FRecordsetKeys; }
    const kxrt::TStringList *KeyFields() const { return &*FKeyFields; }
    int RangeAnchor() const { return FRangeAnchor; }

    // --- handlers wired by the form definition ------------------------------------------
    void acAddExecute(TObject *Sender);
    void acOpenExecute(TObject *Sender);
    void acEditExecute(TObject *Sender);
    void acDelExecute(TObject *Sender);
    void acUndoExecute(TObject *Sender);
    void acVerifyExecute(TObject *Sender);
    void acUnVerifyExecute(TObject *Sender);
    void acRefreshExecute(TObject *Sender);
    // Offers the grid's visible columns to the filter dialog and, after "确定", removes
    // every record that does not meet all its conditions (Base_ListFrame_Find.cpp).
    void acFindExecute(TObject *Sender);
    void acCloseExecute(TObject *Sender);
    void acSelectUpdate(TObject *Sender);
    void acFindUpdate(TObject *Sender);
    void GridListDblClick(TObject *Sender);
    void DBGridEh1KeyDown(TObject *Sender, kxrt::Word &Key, kxrt::TShiftState Shift);
    void DBGridEh1GetCellParams(TObject *Sender, kxrt::TColumnEh *Column, kxrt::TFont *AFont,
                                kxrt::TColor &Background, kxrt::TGridDrawState State);
    void DBGridEh1DrawColumnCell(TObject *Sender, const kxrt::TRect &Rect, int DataCol,
                                 kxrt::TColumnEh *Column, kxrt::TGridDrawState State);
    void ColumnMenuPopup(TObject *Sender);
    void ColumnMenuClick(TObject *Sender);
    void SortTitleClick(TObject *Sender, int ACol, kxrt::TColumnEh *Column);
    void SelectCellParams(TObject *Sender, bool EditMode, kxrt::TColCellParamsEh *Params);
    void SelectTitleClick(kxrt::TColumnEh *Column);
    void SelectMouseDown(TObject *Sender, kxrt::TMouseButton Button, kxrt::TShiftState Shift, int X,
                         int Y);

protected:
    void SetZOrder(bool topMost) override;

private:
    void CreateFormComponents();
    void CreateImages();
    kxrt::TAction *NewAction(const QString &name, const QString &caption, int image,
                             kxrt::TShortCut shortCut, bool enabled, bool visible,
                             void (TBaseListFrame::*onExecute)(TObject *),
                             void (TBaseListFrame::*onUpdate)(TObject *));
    kxrt::TMenuItem *NewItem(const QString &name, kxrt::TAction *action,
                             const QString &caption = QString());

    bool NeedRecordsetKeys(kxrt::TDataSet *ADataSet) const;
    kxrt::Variant ReadKeyValues(kxrt::TDataSet *ADataSet) const;
    kxrt::Variant ReadKeyValues(const kxrt::RecordsetPtr &ARecordset) const;
    // A read-only cursor on the recordset's rows with its filter (and its sort when asked).
    static kxrt::RecordsetPtr ReadOnlyClone(kxrt::TCustomADODataSet *ADataSet, bool withSort);
    // Hidden key columns have no field, so the data set cannot Locate them: a finder is a
    // read-only copy of the rows, in the data set's order and filter, that has fields for
    // them. Null when the data set can locate its keys itself.
    std::unique_ptr<kxrt::TADODataSet> HiddenKeyFinder(kxrt::TDataSet *ADataSet);
    // Locate of a node id in LookField, without regard to case, through the finder if any.
    bool LocateNode(kxrt::TDataSet *ADataSet, kxrt::TADODataSet *AFinder,
                    const kxrt::Variant &NodeID);
    // Whether any row of the data set's recordset, its filter aside, has this node id.
    bool NodeAmongAllRows(kxrt::TDataSet *ADataSet, const kxrt::Variant &NodeID);
    kxrt::TDataSet *BoundDataSet() const;
    bool HasRows() const; // a bound data set that is open and not empty
    kxrt::Variant ActionNodeID(bool currentWhenNoneSelected);
    void RunNodeEvent(const TEditNodeEvent &ev);
    static void RunDefaultItem(kxrt::TMenuItem *item, kxrt::TAction *fallback);
    void ChangeFrozen(bool raise);
    void ApplySortButtons(bool on);

    bool CanSelectNode(const kxrt::Variant &NodeID);
    void ToggleNode(const kxrt::Variant &NodeID);
    void SelectAllRows();
    void SelectRange(int lo, int hi);
    // The column of a recordset that holds the node ids when they are the integers of one
    // key field: select all, ranges, the prune and the refresh's positioning then read the
    // column itself, with no variant per row. -1 when the keys are anything else.
    int IntegerKeyColumn(const kxrt::Recordset &ARecordset) const;
    // Appends the selectable node ids of a read-only cursor's records lo to hi (1-based).
    void AppendCursorRows(const kxrt::RecordsetPtr &ACursor, int lo, int hi);
    // The prune in one pass when the selection and the data set's keys are integers of one
    // column; false (nothing done) otherwise.
    bool PruneIntegerKeys(kxrt::TDataSet *ADataSet);
    // Locate of an integer node id by a scan of the key column, which costs less than the
    // index a lone Locate would build over every row; -1 when that does not apply, else
    // whether the record was found (and made current).
    int LocateIntegerNode(kxrt::TDataSet *ADataSet, const kxrt::Variant &NodeID);
    // Appends every selectable row of the data set from record lo to hi (both 1-based).
    void SelectDataSetRows(kxrt::TDataSet *ADataSet, int lo, int hi);
    bool RowHighlighted(kxrt::TGridDrawState State);

    QString FID;
    bool FSortEnabled = false;
    bool FColVisibility = false;
    bool FMultiSelectEx = false;
    bool FVerifyEnabled = false;
    TVerifyModes FVerifyModes = vmUnVerify;
    bool FbShowSerialNO = false;
    QString FLookField;
    TEditNodeEvent FOnOpenNode;

    std::unique_ptr<kxrt::TStringList> FKeyFields;
    bool FRecordsetKeys = false;
    std::unique_ptr<kxlib::TVariantList> FSelection;
    int FRangeAnchor = -1;
    kxrt::TNotifyEvent FOldOnPopup;
    std::unique_ptr<kxrt::TColCellParamsEh> FCellParams;

    // The read-only copy GetNodeID positions to read keys. Painting asks for the node id of
    // every cell, and a copy made afresh each time would sort all rows each time; the copy is
    // made again whenever the recordset, its filter, its order or its rows change.
    struct TKeyCopy
    {
        std::weak_ptr<kxrt::Recordset> source;
        QString filter, sort;
        quint64 version = 0;
        kxrt::RecordsetPtr clone;
    };
    kxrt::RecordsetPtr KeyCopyOf(kxrt::TCustomADODataSet *ADataSet);
    TKeyCopy FKeyCopy;
};

} // namespace kxmod
