#include "tests/window/WindowFixture.h"

namespace kxtest {

void DemoWindow::SetUp()
{
    FPreviousBox = kxlib::SetMsgBoxHook([this](const QString &text, const QString &, int) {
        messages.push_back(text);
        return kxlib::IDOK;
    });
}

void DemoWindow::TearDown()
{
    window.reset();
    kxlib::SetMsgBoxHook(std::move(FPreviousBox));
}

void DemoWindow::Open(const QString &user)
{
    ASSERT_NO_FATAL_FAILURE(FSession.login(user));
    window = std::make_unique<kxmod::TFrmETFQSXXSZ>();
    ShowActive(window.get());
    ASSERT_TRUE(WaitFor([this] { return window->SelectedFrame() != nullptr; }));
}

} // namespace kxtest
