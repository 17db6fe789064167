#pragma once

// Test helpers around the host's run-time libraries: hiding them (an empty search folder),
// recording message boxes, and restoring the hooks afterwards.

#include "hostlib/Kxwinutils.h"
#include "hostlib/LibProc.h"
#include "tests/pubutils/ServerSession.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kxtest {

struct ShownMessage
{
    QString text;
    QString caption;
    int flags = 0;
};

class HostLibrariesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPreviousHook = kxlib::SetMsgBoxHook([this](const QString &t, const QString &c, int f) {
            messages.push_back({t, c, f});
            return kxlib::IDOK;
        });
    }
    void TearDown() override
    {
        kxlib::SetLibrarySearchPath({});
        kxlib::SetMsgBoxHook(std::move(FPreviousHook));
    }

    // From now on no host library can be found.
    void hideHostLibraries()
    {
        ASSERT_TRUE(FEmpty.isValid());
        kxlib::SetLibrarySearchPath({FEmpty.path()});
    }

    ServerSession session;
    std::vector<ShownMessage> messages;

private:
    QTemporaryDir FEmpty{kxtest::TempRoot() + "/no-host-libs-XXXXXX"};
    kxlib::MsgBoxHook FPreviousHook;
};

} // namespace kxtest
