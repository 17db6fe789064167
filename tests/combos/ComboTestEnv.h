#pragma once

// The application for the combo tests (offscreen under ctest), a message-box hook that
// records instead of showing, and recordsets of (code, name) rows built in memory.

#include "runtime/data/Recordset.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <ostream>
#include <utility>
#include <vector>

namespace kxtest {

using Row = std::pair<QString, QString>; // code, name

// A recordset with the text fields "code" and "name".
kxrt::RecordsetPtr MakeRecords(const std::vector<Row> &rows);
// n rows "001" .. with the names "name 1" ..
kxrt::RecordsetPtr MakeNumbered(int n);

// The texts kxMsgBox was asked to show since the last call (then forgotten).
QStringList TakeMessages();

} // namespace kxtest
