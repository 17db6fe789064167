// Waiting for the server in the middle of a handler: the window's actions see what the answer
// brought once the handler is done, however the idle pass fell during the wait.

#include "hostlib/Kxwaitrequest.h"
#include "runtime/ui/Actions.h"
#include "runtime/ui/Forms.h"
#include "tests/support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kxrt;

namespace {

// A handler started by a message (which schedules the idle pass, as every message does)
// reads the list through a wait; the answer is held on purpose until the idle pass has run
// during the wait, with no rows yet. Once the handler has the rows, 导出 must be enabled
// without any input to wake the idle pass.
TEST(WaitRequest, ActionsAreUpdatedAfterTheAnswerOfAWaitInAHandler)
{
    TForm form;
    auto *list = new TActionList(&form);
    auto *exportAction = new TAction(&form, list);
    bool rowsRead = false;
    std::atomic<int> passes = 0;
    exportAction->OnUpdate = TNotifyEvent(&form, [&](QObject *) {
        exportAction->SetEnabled(rowsRead);
        ++passes;
    });
    form.Show();
    ASSERT_TRUE(kxtest::WaitFor([&] { return passes > 0; }));
    ASSERT_FALSE(exportAction->Enabled());

    bool handled = false;
    bool passDuringWait = false;
    QTimer::singleShot(0, &form, [&] {
        Application->ScheduleIdle();
        const int before = passes;
        const bool answered = kxlib::RunWhileWaiting(
            QStringLiteral("正在读取"),
            [&] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (passes == before && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [] {});
        passDuringWait = passes > before;
        rowsRead = answered;
        handled = true;
    });
    ASSERT_TRUE(kxtest::WaitFor([&] { return handled; }));
    EXPECT_TRUE(passDuringWait) << "the case needs the idle pass inside the wait";
    EXPECT_TRUE(kxtest::WaitFor([&] { return exportAction->Enabled(); }, 2000))
        << "导出 stays disabled until some input wakes the idle pass";
}

} // namespace
