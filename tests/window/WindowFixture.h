#pragma once

// The module's main window on the embedded server over a temporary demo database, installed
// as the host's request transport while the test runs; message boxes are answered 确定 and
// their texts kept for the test to read.

#include "broker/ETFQSXXSZ.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "tests/pubutils/ServerSession.h"
#include "tests/support/ShownBoxes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kxtest {

class DemoWindow : public ::testing::Test
{
protected:
    // The window goes while the server it reads from is still there.
    void TearDown() override;

    // Serves `user` from the demo database and shows the window until its list stands.
    void Open(const QString &user = QStringLiteral("admin"));

    // The server of the user last opened.
    kxserver::RequestServer &server() { return FSession.server(); }

    ShownBoxes messages; // before the window, which it outlives
    std::unique_ptr<kxmod::TFrmETFQSXXSZ> window;

private:
    ServerSession FSession;
};

} // namespace kxtest
