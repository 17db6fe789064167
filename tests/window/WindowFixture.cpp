#include "tests/window/WindowFixture.h"

namespace kxtest {

void DemoWindow::SetUp()
{
    ASSERT_TRUE(FDir.isValid());
    FPreviousBox = kxlib::SetMsgBoxHook([this](const QString &text, const QString &, int) {
        messages.push_back(text);
        return kxlib::IDOK;
    });
}

void DemoWindow::TearDown()
{
    window.reset();
    kxlib::SetMsgBoxHook(std::move(FPreviousBox));
    if (FTransportSet)
        kxlib::SetRequestTransport(std::move(FPreviousTransport));
    server.reset();
}

void DemoWindow::Open(const QString &user)
{
    server = std::make_unique<kxserver::RequestServer>(FDir.filePath("kx.sqlite"), user,
                                                       kxserver::ServerOptions::demo());
    ASSERT_TRUE(server->isOpen()) << server->openError().toStdString();
    // A second user's server replaces the first; what was there before the test comes back.
    kxlib::RequestTransport previous = kxlib::SetRequestTransport(server->transport());
    if (!FTransportSet)
        FPreviousTransport = std::move(previous);
    FTransportSet = true;
    window = std::make_unique<kxmod::TFrmETFQSXXSZ>();
    ShowActive(window.get());
    ASSERT_TRUE(WaitFor([this] { return window->SelectedFrame() != nullptr; }));
}

} // namespace kxtest
