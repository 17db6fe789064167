#include "host/kxCommon/HostColorBlock.h"

#include "hostlib/ColorBlockFile.h"

#include <QDir>
#include <QHash>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxcommon {

namespace {

struct Block
{
    int fd = -1;
    unsigned char *view = nullptr; // GlobalMemorySize bytes, read-write
};

// The blocks this process holds, by handle; released at the latest when the library goes.
class Blocks
{
public:
    ~Blocks()
    {
        for (auto it = FBlocks.begin(); it != FBlocks.end(); ++it)
            release(it.key(), it.value());
    }
    QHash<qint64, Block> &map() { return FBlocks; }
    static void release(qint64 handle, Block &b)
    {
        if (b.view)
            munmap(b.view, kxlib::GlobalMemorySize);
        if (b.fd >= 0)
            close(b.fd);
        shm_unlink(kxlib::GlobalMemoryName(handle).toLocal8Bit().constData());
        b = Block();
    }

private:
    QHash<qint64, Block> FBlocks;
};

Blocks &blocks()
{
    static Blocks b;
    return b;
}

QString reason(const QString &what, int errorCode)
{
    return QStringLiteral("%1：%2").arg(what, QString::fromLocal8Bit(std::strerror(errorCode)));
}

void put(unsigned char *view, int offset, std::uint32_t value)
{
    std::memcpy(view + offset, &value, sizeof value);
}

void writeColors(unsigned char *view, const kxlib::THostColors &c)
{
    put(view, kxlib::GridCellColorOffset, std::uint32_t(c.gridCell));
    put(view, kxlib::GridEvenRowColorOffset, std::uint32_t(c.gridEvenRow));
    put(view, kxlib::GridHighlightColorOffset, std::uint32_t(c.gridHighlight));
    put(view, kxlib::GridStateFontColorOffset, std::uint32_t(c.gridStateFont));
    put(view, kxlib::DialogColorOffset, std::uint32_t(c.dialog));
    put(view, kxlib::DialogFontColorOffset, std::uint32_t(c.dialogFont));
    // Last, so that a reader that sees the magic sees the colours too.
    put(view, kxlib::GlobalMemoryMagicOffset, kxlib::GlobalMemoryMagic);
}

// Whether the object at `path` is a block of this user whose maker has ended; such a block
// is removed. Anything else (another user's, one in use, one without a maker) stays.
bool removeIfStale(const QByteArray &path)
{
    const int fd = shm_open(path.constData(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    if (stale) {
        const std::optional<kxlib::TColorBlockMaker> maker = kxlib::ReadColorBlockMaker(fd);
        stale = maker && kxlib::ColorBlockMakerGone(*maker);
    }
    close(fd);
    return stale && shm_unlink(path.constData()) == 0;
}

// The blocks a killed host or module left behind hold a name and memory until the machine
// restarts; the first block made in a process sweeps those of this user. Linux keeps the
// POSIX shared-memory objects as files of /dev/shm.
void sweepStaleBlocks()
{
    static bool swept = false;
    if (swept)
        return;
    swept = true;
    const QString prefix = kxlib::GlobalMemoryName(0).chopped(1).mid(1);
    const QStringList names =
        QDir(QStringLiteral("/dev/shm")).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    for (const QString &name : names)
        removeIfStale(QByteArray("/") + name.toLocal8Bit());
}

bool openBlock(qint64 handle, Block &out, QString &error)
{
    const QString name = kxlib::GlobalMemoryName(handle);
    const QByteArray path = name.toLocal8Bit();
    // Exclusive: a name made by anybody else beforehand is never taken over, so nobody can
    // hand this host a block that others can write.
    int fd = shm_open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST && removeIfStale(path))
        fd = shm_open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = errno == EEXIST ? QStringLiteral("共享内存“%1”已存在，且正在使用").arg(name)
                                : reason(QStringLiteral("无法创建共享内存“%1”").arg(name), errno);
        return false;
    }
    auto fail = [&](const QString &why) {
        error = why;
        close(fd);
        shm_unlink(path.constData());
        return false;
    };
    // The mode asked for at creation is narrowed by the umask; set it as it must be.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return fail(reason(QStringLiteral("无法设定共享内存“%1”的权限").arg(name), errno));
    if (ftruncate(fd, kxlib::GlobalMemorySize) != 0)
        return fail(reason(QStringLiteral("无法设定共享内存“%1”的大小").arg(name), errno));
    if (const QString problem = kxlib::ColorBlockProblem(fd, name); !problem.isEmpty())
        return fail(problem);
    if (!kxlib::WriteColorBlockMaker(fd, kxlib::CurrentColorBlockMaker()))
        return fail(reason(QStringLiteral("无法写入共享内存“%1”").arg(name), errno));
    void *view = mmap(nullptr, kxlib::GlobalMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        return fail(reason(QStringLiteral("无法映射共享内存“%1”").arg(name), errno));
    out.fd = fd;
    out.view = static_cast<unsigned char *>(view);
    return true;
}

} // namespace

bool CreateColorBlock(qint64 handle, const kxlib::THostColors &colors, QString &error)
{
    error.clear();
    sweepStaleBlocks();
    QHash<qint64, Block> &map = blocks().map();
    auto it = map.find(handle);
    if (it == map.end()) {
        Block b;
        if (!openBlock(handle, b, error))
            return false;
        it = map.insert(handle, b);
    }
    writeColors(it->view, colors);
    return true;
}

void ReleaseColorBlock(qint64 handle)
{
    QHash<qint64, Block> &map = blocks().map();
    auto it = map.find(handle);
    if (it == map.end())
        return;
    Blocks::release(handle, *it);
    map.erase(it);
}

bool HoldsColorBlock(qint64 handle)
{
    return blocks().map().contains(handle);
}

} // namespace kxcommon
