// The waiting window.
#include "hostlib/Kxwaitform.h"
#include "tests/export/ExportTestUtil.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kxlib;

TEST(WaitForm, ShowsTheLatestTextUntilClosed)
{
    CloseWaitForm(); // nothing shown: nothing happens
    EXPECT_EQ(WaitFormWindow(), nullptr);
    EXPECT_EQ(WaitFormText(), QString());

    ShowWaitForm(u"正在读取数据，请稍候…"_qs);
    // QPointer becomes null by itself when the widget is destroyed, so the later isNull() check
    // can prove deletion without touching freed memory.
    QPointer<QWidget> window = WaitFormWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    auto *label = window->findChild<QLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), u"正在读取数据，请稍候…"_qs);

    ShowWaitForm(u"正在导出…"_qs);
    EXPECT_EQ(WaitFormWindow(), window.data()) << "one window, its text replaced";
    EXPECT_EQ(label->text(), u"正在导出…"_qs);
    QApplication::processEvents();
    EXPECT_EQ(WaitFormText(), u"正在导出…"_qs);

    CloseWaitForm();
    // No event loop pass lies between the close and this check, so a deletion that was merely
    // queued would fail here.
    EXPECT_TRUE(window.isNull()) << "freed on close";
    EXPECT_EQ(WaitFormWindow(), nullptr);
    CloseWaitForm();

    ShowWaitForm(u"again"_qs);
    EXPECT_TRUE(WaitFormWindow() && WaitFormWindow()->isVisible());
    CloseWaitForm();
}

TEST(WaitForm, GoesWithTheWindowItWasShownOver)
{
    auto *main = new QWidget;
    main->show();
    // The form is tied to the window active at the time of the call, so main has to be active
    // before ShowWaitForm.
    QApplication::setActiveWindow(main);
    ShowWaitForm(u"x"_qs);
    ASSERT_TRUE(WaitFormWindow());
    delete main; // the host closes its window while the text is up
    EXPECT_EQ(WaitFormWindow(), nullptr);
    // Closing after the form went with its window must do nothing, and the next show must still
    // produce a window.
    CloseWaitForm();
    ShowWaitForm(u"y"_qs);
    EXPECT_TRUE(WaitFormWindow());
    CloseWaitForm();
}
