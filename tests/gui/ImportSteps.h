#pragma once

// The 导入 dialog as a person goes through it in the real window: the file's name typed, the
// account set chosen with the keyboard, 导入 clicked and its report confirmed.

#include "tests/gui/GuiFixture.h"

namespace kxgui {

inline const QString ImportTitle = QStringLiteral("ETF券商信息设置－导入");
inline const QString ImportCaption = QStringLiteral("导入ETF券商信息设置");

class ImportingWindow : public RealWindow
{
protected:
    // Opens the dialog with the toolbar's 导入, reads `file` (its name and Enter),
    // takes the account set after the list's own (the fourth input in the dialog's order,
    // with the arrow key) and imports it; returns once the report is confirmed and the
    // dialog gone. Fatal test failures when a window does not come or go: call it in
    // ASSERT_NO_FATAL_FAILURE.
    void ImportIntoTheNextSet(const QString &file);
};

} // namespace kxgui
