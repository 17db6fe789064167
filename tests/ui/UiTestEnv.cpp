/*
 * Creates one QApplication before the first test and deletes it after the last, drawing offscreen
 * unless QT_QPA_PLATFORM is already set. Registration happens during static initialization, and
 * gtest then owns the environment. The argument count and array are static because QApplication
 * keeps referring to them.
 */
#include "tests/ui/UiTestEnv.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_ui";
        static char *argv[] = {name, nullptr};
        FApp = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete FApp;
        FApp = nullptr;
    }

private:
    QApplication *FApp = nullptr;
};

const auto *const gEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

namespace kxtest {

void ShowActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    (void)QTest::qWaitForWindowActive(w, 1000);
}

} // namespace kxtest
