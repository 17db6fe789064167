/*
 * Plays one import through the dialog with clicks and keys; a fatal assertion leaves only this
 * function, so the calling test has to check for it.
 */
#include "tests/gui/ImportSteps.h"

namespace kxgui {

namespace {

// The dialog's 导入 button, relative to its own area (its form definition).
const QPoint ImportOk(671, 579);

} // namespace

void ImportingWindow::ImportIntoTheNextSet(const QString &file)
{
    x.click(ToolButton(Import));
    const std::optional<WindowInfo> dialog = Expect(ImportTitle);
    ASSERT_TRUE(dialog);
    x.type(file);
    x.key(QStringLiteral("Return"));
    x.settle();
    for (int i = 0; i < 4; ++i)
        x.key(QStringLiteral("Tab"));
    x.key(QStringLiteral("Down"));
    x.settle();
    Shot(QStringLiteral("preview"));
    ClickIn(*dialog, ImportOk);
    ASSERT_TRUE(Expect(ImportCaption)) << "the import reports what it wrote";
    // Return confirms the report, which must go before the dialog's own end is waited for.
    x.key(QStringLiteral("Return"));
    ASSERT_TRUE(x.waitGone(ImportCaption));
    ASSERT_TRUE(ExpectGone(ImportTitle));
}

} // namespace kxgui
