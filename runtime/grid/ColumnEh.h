#pragma once

// Columns of the data grid: TColumnEh with its title, the grid's defaults for new columns
// (TColumnDefValuesEh), the cell parameters a column hands to painting (TColCellParamsEh) and
// the collection TDBGridColumnsEh.
//
// Ownership: the collection owns its columns; a column owns its title and its key and pick
// lists. Deleting a column (`delete column`) takes it out of its collection, as freeing a
// collection item does on the platform. A column is a QObject so that it can be the Sender
// of its own events.
//
// Settings that fall back on a default (title caption, title alignment, title button, cell
// alignment) remember whether they were assigned; an unassigned one follows its default
// (the field, or the grid's ColumnDefValues) when that changes later.

// The data layer first, in a block of its own: its field kinds must be declared before the
// UI layer's Word.
#include "runtime/grid/GridData.h"

#include "runtime/grid/Graphics.h"
#include "runtime/grid/GridTypes.h"
#include "runtime/rtl/Strings.h"
#include "runtime/ui/Events.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace kxrt {

class TField;
class TDataSet;
class TColumnEh;
class TDBGridColumnsEh;
class TCustomDBGridEh;

// What painting needs to know about one cell; filled from the column for the record being
// painted and adjusted by the column's OnGetCellParams.
class TColCellParamsEh
{
public:
    TColor Background = clWindow;
    TFont Font; // its Color is the text colour
    TAlignment Alignment = taLeftJustify;
    QString Text;
    TGridDrawState State;
    int Row = -1; // grid row
    int Col = -1; // grid column
    bool ReadOnly = false;
    TCheckBoxState CheckboxState = cbUnchecked;
    int ImageIndex = -1;
};

using TGetColCellParamsEventEh =
    Event<void(TObject *Sender, bool EditMode, TColCellParamsEh *Params)>;

// Defaults of column titles, kept by the grid.
class TColumnDefValuesTitleEh
{
public:
    explicit TColumnDefValuesTitleEh(TCustomDBGridEh *grid)
        : FGrid(grid)
    {}
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);
    bool TitleButton() const { return FTitleButton; }
    void SetTitleButton(bool v);

private:
    TCustomDBGridEh *FGrid; // not owned; may be null
    TAlignment FAlignment = taLeftJustify;
    bool FTitleButton = false;
};

class TColumnDefValuesEh
{
public:
    explicit TColumnDefValuesEh(TCustomDBGridEh *grid)
        : FTitle(grid)
    {}
    TColumnDefValuesTitleEh *Title() { return &FTitle; }
    const TColumnDefValuesTitleEh *Title() const { return &FTitle; }

private:
    TColumnDefValuesTitleEh FTitle;
};

class TColumnTitleEh
{
public:
    explicit TColumnTitleEh(TColumnEh *column)
        : FColumn(column)
    {}

    TColumnEh *Column() const { return FColumn; }
    // The assigned caption, else the field's display label, else the field name.
    QString Caption() const;
    void SetCaption(const QString &caption);
    TAlignment Alignment() const;
    void SetAlignment(TAlignment a);
    void RestoreAlignment(); // back to the grid's default
    TSortMarkerEh SortMarker() const { return FSortMarker; }
    void SetSortMarker(TSortMarkerEh m);
    // Assigned value, else the grid's default (ColumnDefValues.Title.TitleButton).
    bool TitleButton() const;
    void SetTitleButton(bool v);
    void RestoreTitleButton();

private:
    TColumnEh *FColumn; // the owner
    QString FCaption;
    bool FCaptionAssigned = false;
    TAlignment FAlignment = taLeftJustify;
    bool FAlignmentAssigned = false;
    TSortMarkerEh FSortMarker = smNoneEh;
    bool FTitleButton = false;
    bool FTitleButtonAssigned = false;
};

class TColumnEh : public QObject
{
    Q_OBJECT

public:
    // Columns are made by their collection (Add, Insert).
    ~TColumnEh() override;

    TDBGridColumnsEh *Collection() const { return FCollection; }
    TCustomDBGridEh *Grid() const;

    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString &name);
    // The data set's field of that name (ignoring case), looked up now; null when the grid
    // has no open data set or the data set has no such field.
    TField *Field() const;

    TColumnTitleEh *Title() { return &FTitle; }
    const TColumnTitleEh *Title() const { return &FTitle; }

    int Width() const { return FWidth; }
    // Kept within MinWidth..MaxWidth and 0..MaxColumnWidth, so that the widths of all
    // columns add up without overflow.
    void SetWidth(int w);
    static constexpr int MaxColumnWidth = 32767;
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int w);
    int MaxWidth() const { return FMaxWidth; } // 0: no maximum
    void SetMaxWidth(int w);
    // The assigned alignment, else the field's (numbers right), else left.
    TAlignment Alignment() const;
    void SetAlignment(TAlignment a);
    void RestoreAlignment();
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    bool Checkboxes() const { return FCheckboxes; }
    void SetCheckboxes(bool v);
    bool AutoFitColWidth() const { return FAutoFitColWidth; }
    void SetAutoFitColWidth(bool v);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    // Format of numbers and date-times in the cell (the platform's FormatFloat/FormatDateTime
    // pattern); empty: the field's own text.
    QString DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString &f);

    // Position in the collection; setting it moves the column (out-of-range values are
    // clamped, as the platform does).
    int Index() const;
    void SetIndex(int index);

    // Stored keys and the texts shown for them, in the same order.
    TStringList *KeyList() { return &FKeyList; }
    const TStringList *KeyList() const { return &FKeyList; }
    TStringList *PickList() { return &FPickList; }
    const TStringList *PickList() const { return &FPickList; }

    TColumnEhType GetColumnType() const;
    // The text the cell shows for the data set's active record (the painted row while the
    // grid paints): the pick-list text of the stored key for key-list columns, else the
    // field's text in DisplayFormat; "" without a field.
    QString DisplayText() const;
    // The check-box state of the active record: booleans and numbers by truth, a key list
    // of two by its entries (checked, unchecked); Null and unknown values grey.
    TCheckBoxState CheckboxStateOf() const;

    // Fills params from the column for the active record: text, alignment, colour, font,
    // read-only, check-box state. Row, Col and State are left to the caller.
    void FillColCellParams(TColCellParamsEh *params) const;
    // Lets the column's OnGetCellParams adjust params.
    void GetColCellParams(bool editMode, TColCellParamsEh *params);

    TGetColCellParamsEventEh OnGetCellParams;

    // Created by the grid from the data set's fields rather than by code.
    bool IsDefault() const { return FDefault; }

private:
    friend class TDBGridColumnsEh;
    friend class TColumnTitleEh;
    explicit TColumnEh(TDBGridColumnsEh *collection);
    void Changed(bool layout);
    TDataSet *DataSet() const;

    TDBGridColumnsEh *FCollection; // not owned; null once the collection lets it go
    QString FFieldName;
    TColumnTitleEh FTitle;
    int FWidth = 64;
    int FMinWidth = 0;
    int FMaxWidth = 0;
    TAlignment FAlignment = taLeftJustify;
    bool FAlignmentAssigned = false;
    bool FWordWrap = false;
    bool FCheckboxes = false;
    bool FAutoFitColWidth = false;
    bool FVisible = true;
    bool FReadOnly = false;
    TColor FColor = clWindow;
    QString FDisplayFormat;
    TStringList FKeyList;
    TStringList FPickList;
    bool FDefault = false;
};

class TDBGridColumnsEh
{
public:
    explicit TDBGridColumnsEh(TCustomDBGridEh *grid = nullptr);
    ~TDBGridColumnsEh();
    TDBGridColumnsEh(const TDBGridColumnsEh &) = delete;
    TDBGridColumnsEh &operator=(const TDBGridColumnsEh &) = delete;

    TCustomDBGridEh *Grid() const { return FGrid; }

    // A new column at the end / at index (clamped). Adding to default columns turns them
    // into customized ones, so what was shown stays and the new column joins it.
    TColumnEh *Add();
    TColumnEh *Insert(int index);
    int Count() const { return int(FItems.size()); }
    // Null for an index out of range.
    TColumnEh *Items(int index) const;
    TColumnEh *operator[](int index) const { return Items(index); }
    int IndexOf(const TColumnEh *column) const;
    // The first column bound to that field name, ignoring case; null when there is none.
    TColumnEh *FindColumnByFieldName(const QString &fieldName) const;
    void Clear();

    // csDefault while the columns are the grid's own (one per field of the data set);
    // setting csDefault drops the customized columns and rebuilds the defaults.
    TColumnsState State() const;
    void SetState(TColumnsState state);
    // Replaces default columns with one per visible field of the data set (csDefault only).
    void RebuildDefaultColumns(TDataSet *dataSet);

    // Brackets for several changes: the grid lays out once at the end.
    void BeginUpdate();
    void EndUpdate();

private:
    friend class TColumnEh;
    void Detach(TColumnEh *column);
    void Move(int from, int to);
    void Changed(bool layout);
    TColumnEh *Create(int index, bool isDefault);

    TCustomDBGridEh *FGrid;          // not owned; may be null
    std::vector<TColumnEh *> FItems; // owned
    int FUpdateCount = 0;
    bool FPendingLayout = false;
    bool FPendingRepaint = false;
    bool FClearing = false;
};

} // namespace kxrt
