#pragma once

// What the host and its modules agree on about the colour block as an object of the system:
// which object may serve as the block, and which process made it, so that a block left behind
// by a killed process can be told from one in use.

#include <QString>

#include <optional>

namespace kxlib {

// Why the open shared-memory object `fd` cannot serve as the colour block `name`; empty when
// it is a regular object of this user with mode 0600 and at least GlobalMemorySize bytes.
// Another user's object could feed this session anything; a wider mode would let others
// rewrite the colours; a shorter one would end reads past its end.
QString ColorBlockProblem(int fd, const QString &name);

// The process that made a block: its pid and its start time, which tells a process that
// reuses the pid from the maker.
struct TColorBlockMaker
{
    quint32 pid = 0;
    quint64 startTicks = 0; // clock ticks after boot, field 22 of /proc/<pid>/stat
};

TColorBlockMaker CurrentColorBlockMaker();
// Writes the maker into the block through `fd`, opened for writing; false with errno set.
bool WriteColorBlockMaker(int fd, const TColorBlockMaker &maker);
// The maker recorded in the block; nullopt when it cannot be read or none is recorded.
std::optional<TColorBlockMaker> ReadColorBlockMaker(int fd);
// Whether the maker has ended: no process has its pid, or the one that has it started at
// another time. A process that cannot be looked at counts as running.
bool ColorBlockMakerGone(const TColorBlockMaker &maker);

} // namespace kxlib
