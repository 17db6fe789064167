// One QApplication for the widget tests of an executable, created before the first test and
// destroyed after the last; offscreen unless the caller chose a platform.
#include "tests/support/TestSupport.h"

#include "tests/support/ApplicationEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using WidgetEnvironment = kxtest::ApplicationEnvironment<QApplication>;
// gtest owns registered environments.
const auto *const environment = ::testing::AddGlobalTestEnvironment(
    new WidgetEnvironment("kxtest", WidgetEnvironment::Platform::Offscreen));

} // namespace

namespace kxtest {

void ShowActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    (void)QTest::qWaitForWindowActive(w, 1000);
}

QString TempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    if (root.isEmpty())
        return QDir::tempPath();
    QDir().mkpath(root);
    return root;
}

bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace kxtest
