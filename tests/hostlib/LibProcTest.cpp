/*
 * Looks up a function of a small test library by library name, function name and search path. The
 * path is process-wide, so each test sets the one it needs and the fixture resets it.
 * Windows-style library names are turned into the platform's own, and names that could lead out of
 * the search path are refused before that.
 */
#include "hostlib/LibProc.h"

#include <QCoreApplication>

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kxlib;

namespace {

using AnswerFn = int (*)(int);

class LibProcTest : public ::testing::Test
{
protected:
    // An empty list stands for the default path: the test of the default relies on this when it
    // runs after one that set its own.
    void TearDown() override { SetLibrarySearchPath({}); }
};

} // namespace

TEST_F(LibProcTest, FindsAFunctionOfALibraryInTheSearchPath)
{
    // The first folder does not exist, so the look-up has to go on to the second. The function
    // returns 2 * 20 + 1 = 41.
    SetLibrarySearchPath({"/nonexistent-folder", KX_TEST_PROC_DIR});
    auto fn = reinterpret_cast<AnswerFn>(GetLibProcAddress("kxTestProc.dll", "kxTestAnswer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(20), 41);
    // Cached: the same library gives the same address again.
    EXPECT_EQ(reinterpret_cast<void *>(fn), GetLibProcAddress("kxTestProc.dll", "kxTestAnswer"));
}

TEST_F(LibProcTest, DefaultSearchPathHoldsTheHostLibraryFolder)
{
    // The test library is built beside libkxhostlib, which is the install's library folder.
    EXPECT_TRUE(LibrarySearchPath().contains(QStringLiteral(KX_TEST_PROC_DIR)));
    EXPECT_NE(GetLibProcAddress("kxTestProc.dll", "kxTestAnswer"), nullptr);
}

TEST_F(LibProcTest, MissingLibraryOrFunctionGivesNull)
{
    SetLibrarySearchPath({KX_TEST_PROC_DIR});
    EXPECT_EQ(GetLibProcAddress("kxNoSuchLibrary.dll", "kxTestAnswer"), nullptr);
    EXPECT_EQ(GetLibProcAddress("kxTestProc.dll", "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLibProcAddress("kxTestProc.dll", ""), nullptr);
    // The library was found a moment ago, yet with its folder off the path the answer must be
    // null: an earlier result may not outlive a change of the path.
    SetLibrarySearchPath({"/nonexistent-folder"});
    EXPECT_EQ(GetLibProcAddress("kxTestProc.dll", "kxTestAnswer"), nullptr);
}

TEST_F(LibProcTest, NamesWithAPathAreRefused)
{
    SetLibrarySearchPath({KX_TEST_PROC_DIR});
    const QString dir = QStringLiteral(KX_TEST_PROC_DIR);
    // Besides separators of both kinds, this refuses leading dots without a separator, a name with
    // nothing before its ending, and an embedded NUL, at which a C string would end early.
    const QString refused[] = {
        dir + "/libkxTestProc.so",
        "../bin/libkxTestProc.so",
        "..\\kxTestProc.dll",
        "sub/kxTestProc.dll",
        "..kxTestProc.dll",
        "",
        ".dll",
        QString("kxTestProc") + QChar(0),
    };
    for (const QString &name : refused) {
        EXPECT_EQ(PlatformLibraryName(name), "") << name.toStdString();
        EXPECT_EQ(GetLibProcAddress(name, "kxTestAnswer"), nullptr) << name.toStdString();
    }
    // The ending is recognised in either case, and a name already in the platform's form stays as
    // it is.
    EXPECT_EQ(PlatformLibraryName("kxCommon.dll"), "libkxCommon.so");
    EXPECT_EQ(PlatformLibraryName("kxSkin.DLL"), "libkxSkin.so");
    EXPECT_EQ(PlatformLibraryName("libkxTestProc.so"), "libkxTestProc.so");
}
