/*
 * Checks message boxes that take Windows flag values and answer with Windows button ids. Boxes are
 * first built without being shown, to compare icon, buttons, default and escape with the flags.
 * Then kxMsgBox runs for real while a timer plays the user, and at last a hook answers in place of
 * a box. The hook is process-wide, so the real boxes need it unset.
 */
#include "hostlib/Kxwinutils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kxlib;

namespace {

// The id is a property on the button. A missing button and one without the property both give 0.
int idOf(const QAbstractButton *b)
{
    return b ? b->property("kxButtonId").toInt() : 0;
}

std::vector<int> buttonIds(const QMessageBox &box)
{
    std::vector<int> ids;
    for (const QAbstractButton *b : box.buttons())
        ids.push_back(idOf(b));
    // Sorted, as the order in which the box lists its buttons is not what is tested.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Runs kxMsgBox for real and, once its box is up, presses `key` on it or clicks the button
// with `clickId`.
int runBox(int flags, int clickId, Qt::Key key = Qt::Key_unknown)
{
    // kxMsgBox blocks until the box closes, so the press is queued beforehand and runs inside the
    // box's own event loop, when the box is the active modal widget.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (key != Qt::Key_unknown) {
            // The key goes to the box itself, which then has to find its escape or default button.
            QTest::keyClick(box, key);
            return;
        }
        for (QAbstractButton *b : box->buttons()) {
            if (idOf(b) == clickId)
                b->click();
        }
    });
    return kxMsgBox("text", "caption", flags);
}

} // namespace

TEST(KxMsgBox, FlagsChooseIconButtonsDefaultAndEscape)
{
    struct Case
    {
        int flags;
        QMessageBox::Icon icon;
        std::vector<int> ids;
        int defaultId, escapeId;
    };
    // 289 is 1 + 32 + 256: OK and Cancel, the question icon, the second button as default. Hence
    // IDCANCEL is both default and escape, while MB_OKCANCEL alone keeps IDOK as default. A box
    // with a single button uses it for both.
    const Case cases[] = {
        {16, QMessageBox::Critical, {IDOK}, IDOK, IDOK},
        {48, QMessageBox::Warning, {IDOK}, IDOK, IDOK},
        {289, QMessageBox::Question, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL},
        {MB_OKCANCEL | MB_ICONINFORMATION,
         QMessageBox::Information,
         {IDOK, IDCANCEL},
         IDOK,
         IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, {IDYES, IDNO}, IDYES, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3,
         QMessageBox::NoIcon,
         {IDYES, IDNO, IDCANCEL},
         IDCANCEL,
         IDCANCEL},
        {MB_OK | MB_DEFBUTTON2, QMessageBox::NoIcon, {IDOK}, IDOK, IDOK}, // no second button
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const std::unique_ptr<QMessageBox> box = CreateMsgBox("请确认", "确认删除", c.flags);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("确认删除"));
        EXPECT_EQ(box->text(), QStringLiteral("请确认"));
        EXPECT_EQ(box->icon(), c.icon);
        std::vector<int> ids = c.ids;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(buttonIds(*box), ids);
        EXPECT_EQ(idOf(box->defaultButton()), c.defaultId);
        EXPECT_EQ(idOf(box->escapeButton()), c.escapeId);
    }
}

TEST(KxMsgBox, RealBoxAnswersThePressedButton)
{
    // With a hook set no box would appear, and the timer would find nothing to press.
    ASSERT_FALSE(CurrentMsgBoxHook());
    EXPECT_EQ(runBox(289, IDOK), IDOK);
    EXPECT_EQ(runBox(289, IDCANCEL), IDCANCEL);
    EXPECT_EQ(runBox(289, 0, Qt::Key_Escape), IDCANCEL);
    // Enter takes the default, which 289 makes the second button.
    EXPECT_EQ(runBox(289, 0, Qt::Key_Return), IDCANCEL);
    EXPECT_EQ(runBox(16, 0, Qt::Key_Escape), IDOK);
    EXPECT_EQ(runBox(48, IDOK), IDOK);
}

TEST(KxMsgBox, HookRecordsAndAnswersWithoutShowing)
{
    struct Call
    {
        QString text, caption;
        int flags;
    };
    std::vector<Call> calls;
    // The hook refers to the local calls, so it has to be taken out before this test ends.
    const MsgBoxHook previous = SetMsgBoxHook([&](const QString &t, const QString &c, int f) {
        calls.push_back({t, c, f});
        return IDCANCEL;
    });
    EXPECT_EQ(kxMsgBox("当前选择的记录有2条可删除", "批量删除", 289), IDCANCEL);
    // The answer alone does not prove that no box was involved; no modal widget may be left
    // either.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Put back before the ASSERT below, which leaves the test at once when it fails and would skip
    // this.
    SetMsgBoxHook(previous);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("当前选择的记录有2条可删除"));
    EXPECT_EQ(calls[0].caption, QStringLiteral("批量删除"));
    EXPECT_EQ(calls[0].flags, 289);
}
