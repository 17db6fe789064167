// The host's colour block: the host creates and fills it, the module opens and reads it;
// SkinDialog only with the block mapped.

#include "hostlib/LibProc.h"
#include "module/kxPubUtils.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/pubutils/HostLibraries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kxmod;

namespace {

// Block names of their own per test, so that tests never meet each other's blocks.
qint64 freshHandle()
{
    static qint64 serial = 0;
    return qint64(getpid()) * 1000 + ++serial;
}

bool blockExists(qint64 handle)
{
    const int fd = shm_open(kxlib::GlobalMemoryName(handle).toLocal8Bit().constData(), O_RDONLY, 0);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

kxlib::TCreateHostColorBlock hostCreate()
{
    return reinterpret_cast<kxlib::TCreateHostColorBlock>(
        kxlib::GetLibProcAddress(kxlib::KxCommonLib, kxlib::CreateHostColorBlockName));
}

kxlib::TReleaseHostColorBlock hostRelease()
{
    return reinterpret_cast<kxlib::TReleaseHostColorBlock>(
        kxlib::GetLibProcAddress(kxlib::KxCommonLib, kxlib::ReleaseHostColorBlockName));
}

kxlib::THostColors someColors()
{
    kxlib::THostColors c;
    c.gridCell = 0x00112233;
    c.gridEvenRow = 0x00445566;
    c.gridHighlight = 0x00778899;
    c.gridStateFont = 0x00AABBCC;
    c.dialog = 0x00DDEEFF;
    c.dialogFont = 0x00010203;
    return c;
}

class GlobalMemoryTest : public kxtest::HostLibrariesTest
{
protected:
    void TearDown() override
    {
        CloseGlobalMemory();
        kxtest::HostLibrariesTest::TearDown();
    }
};

} // namespace

TEST_F(GlobalMemoryTest, TheModuleReadsTheBlockTheHostFilled)
{
    const qint64 handle = freshHandle();
    ASSERT_NE(hostCreate(), nullptr);
    QString error;
    ASSERT_TRUE(hostCreate()(handle, nullptr, &error)) << error.toStdString();
    const kxlib::THostColors colors = someColors();
    ASSERT_TRUE(hostCreate()(handle, &colors, &error)) << "the host may repaint its block";

    OpenGlobalMemory(handle);
    ASSERT_TRUE(GlobalMemory().IsOpen());
    EXPECT_FALSE(GlobalMemory().CreatedHere()) << "the existing block is used";
    EXPECT_EQ(GridCellColor(), colors.gridCell);
    EXPECT_EQ(GridEvenRowColor(), colors.gridEvenRow);
    EXPECT_EQ(GridHighlightColor(), colors.gridHighlight);
    EXPECT_EQ(GridStateFontColor(), colors.gridStateFont);

    // Opening again is nothing, also under another name; a second attachment shares the
    // host's block and creates none either.
    OpenGlobalMemory(freshHandle());
    EXPECT_EQ(GlobalMemory().Name(), kxlib::GlobalMemoryName(handle));
    TGlobalMemory second;
    second.Open(handle);
    EXPECT_FALSE(second.CreatedHere());
    EXPECT_EQ(second.ColorAt(kxlib::GridCellColorOffset, 0), colors.gridCell);

    // The module's attachment goes, the host's block stays until the host removes it.
    CloseGlobalMemory();
    second.Close();
    EXPECT_TRUE(blockExists(handle));
    hostRelease()(handle);
    EXPECT_FALSE(blockExists(handle));
}

TEST_F(GlobalMemoryTest, WithoutAHostBlockTheModuleMakesAZeroBlockAndRemovesIt)
{
    const qint64 handle = freshHandle();
    EXPECT_EQ(GridCellColor(), kxrt::clWindow) << "the standard look without a view";
    EXPECT_EQ(GridHighlightColor(), kxlib::THostColors().gridHighlight);

    OpenGlobalMemory(handle);
    EXPECT_TRUE(GlobalMemory().CreatedHere());
    EXPECT_EQ(GridCellColor(), 0) << "zeros until a host fills it";
    TGlobalMemory second;
    second.Open(handle);
    EXPECT_FALSE(second.CreatedHere());
    second.Close();
    CloseGlobalMemory();
    EXPECT_FALSE(GlobalMemory().IsOpen());
    EXPECT_FALSE(blockExists(handle)) << "nothing left behind in the system";
    EXPECT_EQ(GridCellColor(), kxrt::clWindow);

    // A host that fills the block after the module made it owns it from then on.
    OpenGlobalMemory(handle);
    ASSERT_TRUE(GlobalMemory().CreatedHere());
    const kxlib::THostColors colors = someColors();
    QString error;
    ASSERT_TRUE(hostCreate()(handle, &colors, &error)) << error.toStdString();
    EXPECT_EQ(GridCellColor(), colors.gridCell) << "the module sees the host's colours";
    CloseGlobalMemory();
    EXPECT_TRUE(blockExists(handle)) << "the host's block stays";
    hostRelease()(handle);
    EXPECT_FALSE(blockExists(handle));
}

TEST_F(GlobalMemoryTest, ABlockTooSmallForTheColoursIsRefused)
{
    const qint64 handle = freshHandle();
    const QByteArray name = kxlib::GlobalMemoryName(handle).toLocal8Bit();
    const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 300), 0); // the colour at 308 would lie past its end
    close(fd);

    try {
        OpenGlobalMemory(handle);
        ADD_FAILURE() << "a block of 300 bytes was accepted";
    } catch (const EGlobalMemoryError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("300")) << e.what();
    }
    EXPECT_FALSE(GlobalMemory().IsOpen());
    EXPECT_EQ(GridStateFontColor(), kxlib::THostColors().gridStateFont);
    EXPECT_TRUE(blockExists(handle)) << "somebody else's block is not removed";
    shm_unlink(name.constData());
}

TEST_F(GlobalMemoryTest, AnOperatingSystemErrorIsRaisedWithItsText)
{
    // No descriptor left for the process: the system refuses the block, even to the
    // superuser.
    const qint64 handle = freshHandle();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::optional<EOSError> raised;
    // The sanitizers check a class the first time it is used and need a descriptor for it;
    // let them meet the exception class while descriptors are still there.
    raised.emplace(0, QString());
    raised.reset();
    {
        rlimit none = saved;
        none.rlim_cur = 0;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        try {
            OpenGlobalMemory(handle);
        } catch (const EOSError &e) {
            // Descriptors back first: the sanitizers' own checks need some.
            setrlimit(RLIMIT_NOFILE, &saved);
            raised = e;
        }
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    ASSERT_TRUE(raised.has_value()) << "the block was opened without a descriptor";
    EXPECT_EQ(raised->ErrorCode(), EMFILE);
    EXPECT_TRUE(
        QString::fromUtf8(raised->what()).contains(QString::fromLocal8Bit(strerror(EMFILE))))
        << raised->what();
    EXPECT_FALSE(GlobalMemory().IsOpen());
    EXPECT_FALSE(blockExists(handle));
}

TEST_F(GlobalMemoryTest, DialogsAreSkinnedOnlyWithTheBlockMapped)
{
    const qint64 handle = kxrt::Application->Handle(); // the block kxSkin reads
    const kxlib::THostColors colors = someColors();
    QString error;
    ASSERT_TRUE(hostCreate()(handle, &colors, &error)) << error.toStdString();

    kxrt::TForm form;
    kxrt::TPanel panel(&form);
    panel.SetParent(&form);
    kxrt::TEdit edit(&form);
    edit.SetParent(&panel);

    // kxSkin is there, but the module has no view: nothing happens.
    SkinDialog(&form, 0);
    EXPECT_FALSE(form.property("kxSkinned").isValid());
    EXPECT_EQ(form.Color(), kxrt::clBtnFace);

    OpenGlobalMemory(handle);
    hideHostLibraries();
    SkinDialog(&form, 0);
    EXPECT_FALSE(form.property("kxSkinned").isValid()) << "no kxSkin, no skin";

    kxlib::SetLibrarySearchPath({});
    SkinDialog(&form, 0);
    EXPECT_TRUE(form.property("kxSkinned").toBool());
    EXPECT_EQ(form.Color(), colors.dialog);
    EXPECT_EQ(panel.Color(), colors.dialog) << "containers take the dialog face";
    EXPECT_EQ(edit.Color(), kxrt::clWindow) << "inputs keep their own colour";
    hostRelease()(handle);
}
