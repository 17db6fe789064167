#pragma once

// Value types of the data grid: its option sets, draw states, sort markers, check-box states
// and column kinds, with the names module code uses.

#include <QFlags>

namespace kxrt {

// Options of the data grid (the platform's DB grid options).
enum TDBGridOption : unsigned {
    dgEditing = 1u << 0,
    dgAlwaysShowEditor = 1u << 1,
    dgTitles = 1u << 2,
    dgIndicator = 1u << 3,
    dgColumnResize = 1u << 4,
    dgColLines = 1u << 5,
    dgRowLines = 1u << 6,
    dgTabs = 1u << 7,
    dgRowSelect = 1u << 8,
    dgAlwaysShowSelection = 1u << 9,
    dgConfirmDelete = 1u << 10,
    dgCancelOnExit = 1u << 11,
    dgMultiSelect = 1u << 12,
};
Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridOptions)

// The grid's extended options.
enum TDBGridEhOption : unsigned {
    dghFixed3D = 1u << 0,                  // title and indicator cells raised
    dghFrozen3D = 1u << 1,                 // frozen data cells raised
    dghData3D = 1u << 2,                   // data cells with a sunken edge
    dghHighlightFocus = 1u << 3,           // the focused cell in the highlight colour
    dghClearSelection = 1u << 4,           // a cursor move clears the platform's multi-selection
    dghAutoSortMarking = 1u << 5,          // a title-button click cycles the column's sort marker
    dghMultiSortMarking = 1u << 6,         // with Ctrl, markers of other columns stay
    dghRowHighlight = 1u << 7,             // the whole current row highlighted
    dghDblClickOptimizeColWidth = 1u << 8, // double click on a title edge fits the width
    dghColumnResize = 1u << 9,             // title edges can be dragged (as dgColumnResize)
    dghColumnMove = 1u << 10,              // titles can be dragged to another position
    dghIncSearch = 1u << 11,               // typing searches the selected column
    dghExtendVertLines = 1u << 12,         // column lines run to the bottom of the client area
};
Q_DECLARE_FLAGS(TDBGridEhOptions, TDBGridEhOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridEhOptions)

enum TGridDrawStateFlag : unsigned {
    gdSelected = 1u << 0,    // the selected cell, or a cell of the selected row
    gdFocused = 1u << 1,     // the selected cell while the grid has the focus
    gdFixed = 1u << 2,       // title or indicator cell
    gdRowSelected = 1u << 3, // a cell of the current row
};
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// Sort marker of a column title; the numbers are stored and compared by module code.
enum TSortMarkerEh { smNoneEh = 0, smDownEh = 1, smUpEh = 2 };

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// How a column shows its value.
enum TColumnEhType {
    ctCommon,      // the field's text
    ctPickList,    // the field's text, chosen from a list when editing
    ctLookupField, // the text of a lookup field
    ctKeyPickList, // the pick-list text at the position of the stored key in the key list
    ctCheckboxes,  // a check box
};

enum TColumnsState { csDefault, csCustomized };

// A cell in grid coordinates: X counts the indicator column (when shown) and every column,
// hidden ones included (they have no width); Y counts the title row (when shown) and then
// the records from the first one. -1 outside the cells.
struct TGridCoord
{
    int X = -1;
    int Y = -1;
    bool operator==(const TGridCoord &) const = default;
};

} // namespace kxrt
