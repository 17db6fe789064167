/*
 * Signs in first, then builds the window and waits for a selected frame.
 */
#include "tests/window/WindowFixture.h"

namespace kxtest {

void DemoWindow::TearDown()
{
    window.reset();
}

void DemoWindow::Open(const QString &user)
{
    // A failure here leaves only Open; the caller must check for it too.
    ASSERT_NO_FATAL_FAILURE(FSession.login(user));
    window = std::make_unique<kxmod::TFrmETFQSXXSZ>();
    ShowActive(window.get());
    ASSERT_TRUE(WaitFor([this] { return window->SelectedFrame() != nullptr; }));
}

} // namespace kxtest
