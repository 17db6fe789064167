#include "host/kxCommon/HostColorBlock.h"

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

bool openBlock(qint64 handle, Block &out, QString &error)
{
    const QString name = kxlib::GlobalMemoryName(handle);
    const QByteArray path = name.toLocal8Bit();
    const int fd = shm_open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = reason(QStringLiteral("无法创建共享内存“%1”").arg(name), errno);
        return false;
    }
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0) {
        error = reason(QStringLiteral("无法读取共享内存“%1”的属性").arg(name), errno);
        close(fd);
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = QStringLiteral("共享内存“%1”属于其他用户").arg(name);
        close(fd);
        return false;
    }
    if (st.st_size < kxlib::GlobalMemorySize && ftruncate(fd, kxlib::GlobalMemorySize) != 0) {
        error = reason(QStringLiteral("无法设定共享内存“%1”的大小").arg(name), errno);
        close(fd);
        return false;
    }
    void *view = mmap(nullptr, kxlib::GlobalMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        error = reason(QStringLiteral("无法映射共享内存“%1”").arg(name), errno);
        close(fd);
        return false;
    }
    out.fd = fd;
    out.view = static_cast<unsigned char *>(view);
    return true;
}

} // namespace

bool CreateColorBlock(qint64 handle, const kxlib::THostColors &colors, QString &error)
{
    error.clear();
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
