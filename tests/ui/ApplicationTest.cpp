// The runtime's application object as a program runs it (TRuntimeApplication, not the
// widget tests' plain QApplication): exceptions that reach the event loop and the end of the
// application when its main form closes. Each case runs in a process of its own under ctest;
// the one that terminates the application comes last for a run of the whole executable.

#include "runtime/ui/Forms.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/support/ApplicationEnvironment.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace kxrt;

namespace {

using RuntimeEnvironment = kxtest::ApplicationEnvironment<TRuntimeApplication>;
const auto *const environment = ::testing::AddGlobalTestEnvironment(
    new RuntimeEnvironment("kxtest", RuntimeEnvironment::Platform::Offscreen));

// A form whose button's click handler throws.
struct ThrowingForm
{
    TForm form;
    TButton *button = new TButton(&form);
    int clicks = 0;

    ThrowingForm()
    {
        button->SetParent(&form);
        button->SetBounds(10, 10, 80, 24);
        button->OnClick = TNotifyEvent(&form, [this](QObject *) {
            ++clicks;
            throw std::runtime_error("账套已被删除");
        });
        form.Show();
    }
    void Click() { QTest::mouseClick(button->ButtonWidget(), Qt::LeftButton); }
};

} // namespace

TEST(ApplicationExceptions, AnExceptionFromAHandlerGoesToOnExceptionAndTheProgramGoesOn)
{
    QStringList reported;
    Application->OnException = TExceptionEvent(
        Application.get(), [&](QObject *, const QString &message) { reported << message; });
    ThrowingForm f;
    f.Click();
    f.Click();
    Application->OnException = TExceptionEvent();
    EXPECT_EQ(f.clicks, 2) << "the second click was handled after the first one threw";
    EXPECT_EQ(reported, (QStringList{"账套已被删除", "账套已被删除"}));
}

TEST(ApplicationExceptions, WithoutOnExceptionAChineseErrorBoxShowsTheText)
{
    ThrowingForm f;
    QString shownText, buttonText;
    bool seen = false;
    // The box runs its own loop; a timer inside it reads and closes it as a person would.
    QTimer::singleShot(0, qApp, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        shownText = box->text();
        buttonText = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->text() : "";
        QTest::keyClick(box, Qt::Key_Return);
    });
    f.Click();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(shownText.contains(QStringLiteral("账套已被删除"))) << shownText.toStdString();
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("操作未能完成"))) << shownText.toStdString();
    EXPECT_EQ(buttonText, QStringLiteral("确定"));
    // The program goes on: the next click is handled.
    Application->OnException =
        TExceptionEvent(Application.get(), [](QObject *, const QString &) {});
    f.Click();
    Application->OnException = TExceptionEvent();
    EXPECT_EQ(f.clicks, 2);
}

TEST(ApplicationEnd, ClosingTheMainFormEndsTheApplicationAndAModalLoopInIt)
{
    TForm mainForm;
    TForm dialog;
    Application->SetMainForm(&mainForm);
    mainForm.Show();
    TModalResult dialogResult = mrNone;
    // The main form closes while a dialog is up (a timer, the application ending): the
    // dialog's loop ends with mrCancel and the application's loop returns 0.
    QTimer::singleShot(0, qApp, [&] {
        QTimer::singleShot(0, qApp, [&] { mainForm.windowHandle()->close(); });
        dialogResult = dialog.ShowModal();
    });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); }); // a watchdog
    const int status = QApplication::exec();
    Application->SetMainForm(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(dialogResult, mrCancel);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ShowModal(), mrCancel) << "after the end, a modal form ends at once";
}
