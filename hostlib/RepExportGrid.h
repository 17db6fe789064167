#pragma once

// The export source over a data grid: the grid's shown columns in its order, each row's
// texts as the grid shows them (key lists by their captions, display formats applied) and
// the field values behind them.
//
// Columns bound to no field of the data set (the list frame's own "_Select" and "_SerialNO"
// columns) carry nothing to export and are left out, as are hidden columns. The walk reads
// each record as the grid paints it, as the data set's active record without moving the
// cursor, with the data set's controls disabled; should anything move the cursor meanwhile,
// it is put back on its record (bookmark) at the end.

#include "hostlib/RepExportSource.h"

#include <QFont>

#include <memory>

class QWidget;

namespace kxrt {
class TCustomDBGridEh;
}

namespace kxlib {

// The grid itself, else the first grid inside the control; null when there is none.
kxrt::TCustomDBGridEh *RepFindGrid(QWidget *control);

// A source over the grid, null for a null grid. The source follows the grid's life: once
// the grid is gone it is no longer valid and reads nothing.
std::unique_ptr<RepExportSource> RepMakeGridSource(kxrt::TCustomDBGridEh *grid);

// The grid's cell font, for printing; `fallback` for sources that are not grids.
QFont RepSourceFont(const RepExportSource &source, const QFont &fallback);

// Fraction digits of a display format ("#,##0.00" gives 2); -1 when it fixes none.
int RepFormatScale(const QString &displayFormat);

} // namespace kxlib
