/*
 * Wraps the default SQLite VFS so that one chosen write, truncate or sync can be made to fail. The
 * constructor copies the real VFS, swaps in its own open and registers the copy as the default; a
 * file opened through it carries the real file behind it and a method table that forwards to that
 * file. Only the write, truncate and sync forwarders first ask failNow, which counts matching
 * calls down against one global arming. That count therefore runs across the files opened through
 * the wrapper, not per file.
 */
#include "tests/failure/FaultVfs.h"

#include <sqlite3.h>

#include <cstring>

namespace kxfail {

namespace {

sqlite3_vfs *gReal = nullptr;
sqlite3_vfs gVfs;
sqlite3_io_methods gMethods;

struct Arming
{
    bool armed = false;
    FaultOp op = FaultOp::Write;
    int left = 0;
    int errorCode = SQLITE_IOERR;
    bool hit = false;
} gArming;

struct FaultFile
{
    // Must stay the first member: SQLite holds a plain sqlite3_file pointer, and real() casts it
    // back to FaultFile.
    sqlite3_file base;
    sqlite3_file *real; // right behind this struct, in the same allocation
};

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<FaultFile *>(f)->real;
}

bool failNow(FaultOp op)
{
    // Operations of another kind leave the countdown alone, and once hit is set later ones pass,
    // so one arming gives one failure.
    if (!gArming.armed || gArming.hit || gArming.op != op)
        return false;
    // With left = 2, two matching calls pass and the third fails; with left = 0 the very first one
    // fails.
    if (gArming.left-- > 0)
        return false;
    gArming.hit = true;
    return true;
}

int xClose(sqlite3_file *f)
{
    return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file *f, void *p, int n, sqlite3_int64 o)
{
    return real(f)->pMethods->xRead(real(f), p, n, o);
}
int xWrite(sqlite3_file *f, const void *p, int n, sqlite3_int64 o)
{
    // Returns before the real file is touched, so a failed write leaves none of its bytes there.
    if (failNow(FaultOp::Write))
        return gArming.errorCode;
    return real(f)->pMethods->xWrite(real(f), p, n, o);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    if (failNow(FaultOp::Truncate))
        return gArming.errorCode;
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file *f, int flags)
{
    if (failNow(FaultOp::Sync))
        return gArming.errorCode;
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file *f, int l)
{
    return real(f)->pMethods->xLock(real(f), l);
}
int xUnlock(sqlite3_file *f, int l)
{
    return real(f)->pMethods->xUnlock(real(f), l);
}
int xCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **p)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file *f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file *f, sqlite3_int64 o, int n, void **p)
{
    return real(f)->pMethods->xFetch(real(f), o, n, p);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 o, void *p)
{
    return real(f)->pMethods->xUnfetch(real(f), o, p);
}

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *f = reinterpret_cast<FaultFile *>(file);
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open, so the
    // wrapper sets its own only when the real file has one.
    f->base.pMethods = nullptr;
    const int rc = gReal->xOpen(gReal, name, f->real, flags, outFlags);
    if (f->real->pMethods)
        f->base.pMethods = &gMethods;
    return rc;
}

} // namespace

FaultVfs::FaultVfs()
{
    gReal = sqlite3_vfs_find(nullptr);
    gVfs = *gReal;
    gVfs.zName = "kxfault";
    // SQLite allocates szOsFile bytes per file, so the size must cover the wrapper and the real
    // file that xOpen places behind it.
    gVfs.szOsFile = int(sizeof(FaultFile)) + gReal->szOsFile;
    gVfs.xOpen = xOpen;
    gVfs.pNext = nullptr;
    std::memset(&gMethods, 0, sizeof gMethods);
    gMethods.iVersion = 3;
    gMethods.xClose = xClose;
    gMethods.xRead = xRead;
    gMethods.xWrite = xWrite;
    gMethods.xTruncate = xTruncate;
    gMethods.xSync = xSync;
    gMethods.xFileSize = xFileSize;
    gMethods.xLock = xLock;
    gMethods.xUnlock = xUnlock;
    gMethods.xCheckReservedLock = xCheckReservedLock;
    gMethods.xFileControl = xFileControl;
    gMethods.xSectorSize = xSectorSize;
    gMethods.xDeviceCharacteristics = xDeviceCharacteristics;
    gMethods.xShmMap = xShmMap;
    gMethods.xShmLock = xShmLock;
    gMethods.xShmBarrier = xShmBarrier;
    gMethods.xShmUnmap = xShmUnmap;
    gMethods.xFetch = xFetch;
    gMethods.xUnfetch = xUnfetch;
    sqlite3_vfs_register(&gVfs, 1);
    // The arming is global, so anything left by an earlier FaultVfs is cleared here.
    gArming = Arming();
}

FaultVfs::~FaultVfs()
{
    sqlite3_vfs_unregister(&gVfs);
    // Registering an already registered VFS again is allowed and makes it the default once more.
    sqlite3_vfs_register(gReal, 1);
}

void FaultVfs::Arm(FaultOp op, int n, int errorCode)
{
    gArming = Arming{true, op, n, errorCode, false};
}

void FaultVfs::Disarm()
{
    // Leaves hit as it is, so Hit() still answers after disarming; the next Arm clears it.
    gArming.armed = false;
}

bool FaultVfs::Hit() const
{
    return gArming.hit;
}

} // namespace kxfail
