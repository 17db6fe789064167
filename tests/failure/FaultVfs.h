#pragma once

// An SQLite test VFS over the system's: installed as the default, it passes everything on
// and, when armed, fails the n-th write, sync or truncate of any file with a given error
// (an I/O error, or SQLITE_FULL for a full disk). Every connection opened while it is
// installed goes through it, whatever code opens it.

namespace kxfail {

enum class FaultOp { Write, Sync, Truncate };

class FaultVfs
{
public:
    // Registers the VFS as the default; the previous default comes back on destruction.
    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs &) = delete;
    FaultVfs &operator=(const FaultVfs &) = delete;

    // From now on the (n+1)-th operation `op` fails with `errorCode`; only that one.
    void Arm(FaultOp op, int n, int errorCode);
    void Disarm();
    // Whether the armed failure has happened.
    bool Hit() const;
};

} // namespace kxfail
