// The host's colour block: the host creates and fills it, the module opens and reads it;
// SkinDialog only with the block mapped.

#include "hostlib/ColorBlockFile.h"
#include "hostlib/LibProc.h"
#include "module/kxPubUtils.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/pubutils/HostLibraries.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

    // A host never takes over a name that is there: the module's block is in use by this
    // process, so the host refuses it and leaves it as it is.
    OpenGlobalMemory(handle);
    ASSERT_TRUE(GlobalMemory().CreatedHere());
    const kxlib::THostColors colors = someColors();
    QString error;
    EXPECT_FALSE(hostCreate()(handle, &colors, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("已存在"))) << error.toStdString();
    EXPECT_EQ(GridCellColor(), 0) << "the module's block is unchanged";
    CloseGlobalMemory();
    EXPECT_FALSE(blockExists(handle));
}

TEST_F(GlobalMemoryTest, TheModuleHoldsTheBlockReadOnly)
{
    const qint64 handle = freshHandle();
    QString error;
    ASSERT_TRUE(hostCreate()(handle, nullptr, &error)) << error.toStdString();
    OpenGlobalMemory(handle);
    ASSERT_TRUE(GlobalMemory().IsOpen());
    const QString target = "/dev/shm" + kxlib::GlobalMemoryName(handle);
    int modes = 0;
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() != target)
            continue;
        QFile info("/proc/self/fdinfo/" + fd.fileName());
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("flags:"))
                modes |= 1 << (line.mid(6).trimmed().toInt(nullptr, 8) & O_ACCMODE);
    }
    // The host's own descriptor is read-write; the module's must be the only other one.
    EXPECT_EQ(modes, (1 << O_RDONLY) | (1 << O_RDWR));
    CloseGlobalMemory();
    hostRelease()(handle);
}

namespace {

struct BadBlock
{
    const char *name;
    off_t size;
    mode_t mode;
    bool otherUser;
    const char *reason; // in the module's refusal
};

const BadBlock badBlocks[] = {
    {"too_small", 300, 0600, false, "300"}, // the colour at 308 would lie past its end
    {"writable_by_all", kxlib::GlobalMemorySize, 0666, false, "666"},
    {"readable_by_group", kxlib::GlobalMemorySize, 0640, false, "640"},
    {"another_users", kxlib::GlobalMemorySize, 0600, true, "其他用户"},
};

class BadBlockTest : public GlobalMemoryTest, public ::testing::WithParamInterface<BadBlock>
{
};

struct stat statOf(const QByteArray &name)
{
    struct stat st
    {
    };
    const int fd = shm_open(name.constData(), O_RDONLY, 0);
    if (fd >= 0) {
        fstat(fd, &st);
        close(fd);
    }
    return st;
}

} // namespace

TEST_P(BadBlockTest, IsRefusedByTheModuleTheHostAndTheSkinAndLeftAsItIs)
{
    const BadBlock &c = GetParam();
    if (c.otherUser && geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make a block that belongs to another user";
    // Under the application's handle, which kxSkin reads, and filled as a host would.
    const qint64 handle = kxrt::Application->Handle();
    const QByteArray name = kxlib::GlobalMemoryName(handle).toLocal8Bit();
    const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    const std::uint32_t magic = kxlib::GlobalMemoryMagic;
    ASSERT_EQ(pwrite(fd, &magic, sizeof magic, 0), ssize_t(sizeof magic));
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.otherUser) {
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    }
    close(fd);
    const struct stat before = statOf(name);

    try {
        OpenGlobalMemory(handle);
        ADD_FAILURE() << "the module accepted the block";
    } catch (const EGlobalMemoryError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.reason))) << e.what();
    }
    EXPECT_FALSE(GlobalMemory().IsOpen());
    EXPECT_EQ(GridStateFontColor(), kxlib::THostColors().gridStateFont);

    QString error;
    EXPECT_FALSE(hostCreate()(handle, nullptr, &error)) << "the host took the name over";
    EXPECT_FALSE(error.isEmpty());

    auto skin = reinterpret_cast<kxlib::TSkinDialogForm>(
        kxlib::GetLibProcAddress(kxlib::KxSkinLib, kxlib::SkinDialogFormName));
    ASSERT_NE(skin, nullptr);
    kxrt::TForm form;
    skin(&form, 0);
    EXPECT_FALSE(form.property("kxSkinned").isValid()) << "kxSkin read the block";

    const struct stat after = statOf(name);
    EXPECT_EQ(after.st_size, before.st_size) << "somebody else's block is not changed";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(shm_unlink(name.constData()), 0) << "somebody else's block is not removed";
}

INSTANTIATE_TEST_SUITE_P(Blocks, BadBlockTest, ::testing::ValuesIn(badBlocks),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(GlobalMemoryTest, TheHostReclaimsAStaleBlockOfItsUserAndNoneInUse)
{
    // A block of this user under the name the host wants, made by a process that is gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const qint64 handle = freshHandle();
    const QByteArray name = kxlib::GlobalMemoryName(handle).toLocal8Bit();
    const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kxlib::GlobalMemorySize), 0);
    kxlib::TColorBlockMaker gone;
    gone.pid = quint32(child);
    gone.startTicks = 1;
    ASSERT_TRUE(kxlib::WriteColorBlockMaker(fd, gone));
    close(fd);

    QString error;
    const kxlib::THostColors colors = someColors();
    ASSERT_TRUE(hostCreate()(handle, &colors, &error)) << error.toStdString();
    OpenGlobalMemory(handle);
    EXPECT_FALSE(GlobalMemory().CreatedHere());
    EXPECT_EQ(GridCellColor(), colors.gridCell) << "the host's block took the stale one's place";
    const int reopened = shm_open(name.constData(), O_RDONLY, 0);
    ASSERT_GE(reopened, 0);
    const std::optional<kxlib::TColorBlockMaker> maker = kxlib::ReadColorBlockMaker(reopened);
    close(reopened);
    ASSERT_TRUE(maker.has_value());
    EXPECT_EQ(maker->pid, quint32(getpid()));
    EXPECT_FALSE(kxlib::ColorBlockMakerGone(*maker));
    CloseGlobalMemory();

    // A name whose maker (this process) runs is refused.
    TGlobalMemory moduleMade;
    const qint64 other = freshHandle();
    moduleMade.Open(other);
    ASSERT_TRUE(moduleMade.CreatedHere());
    EXPECT_FALSE(hostCreate()(other, &colors, &error));
    EXPECT_TRUE(moduleMade.IsOpen());
    hostRelease()(handle);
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
