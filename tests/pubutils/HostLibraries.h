#pragma once

// Test helpers around the host's run-time libraries: hiding them (an empty search folder),
// recording message boxes, and restoring the hooks afterwards.

#include "hostlib/Kxwinutils.h"
#include "hostlib/LibProc.h"
#include "tests/pubutils/ServerSession.h"
#include "tests/support/ShownBoxes.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kxtest {

class HostLibrariesTest : public ::testing::Test
{
protected:
    void TearDown() override { kxlib::SetLibrarySearchPath({}); }

    // From now on no host library can be found.
    void hideHostLibraries()
    {
        ASSERT_TRUE(FEmpty.isValid());
        kxlib::SetLibrarySearchPath({FEmpty.path()});
    }

    ServerSession session;
    ShownBoxes messages;

private:
    QTemporaryDir FEmpty{kxtest::TempRoot() + "/no-host-libs-XXXXXX"};
};

} // namespace kxtest
