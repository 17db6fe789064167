#pragma once

// SQLite's locks held by the open file rather than by the process.
//
// SQLite locks its files with POSIX record locks, which belong to the process: when any code
// of the process closes any descriptor of the database, its -wal or its -shm (a file dialog
// reading a file's first bytes for its icon, say), the kernel drops every lock the process
// held on that file, SQLite's included, and SQLite cannot know. Another process then takes
// the database for its own, deletes the log under this one at its close, and this one's
// next writes and its last checkpoint put stale pages over the other's commits.
//
// Open file description locks (F_OFD_SETLK, Linux 3.15) conflict with POSIX locks across
// processes exactly as POSIX locks do among themselves, so other programs on the file
// (`kxhost --request`, the sqlite3 shell) see no difference; but they belong to the open file
// SQLite made, and only SQLite's own close of it releases them. SQLite's unix VFS reaches the
// kernel through a table of system calls that it lets the application replace; its fcntl is
// replaced by one that takes the same locks as open file description locks.
//
// The price: SQLite shares the locks of one file among the connections of a process and takes
// them through whichever connection's descriptor it has at hand, which is right only when the
// process, not the descriptor, owns them. With these locks a process keeps at most one
// connection per database file (SqliteDatabase refuses a second one).

namespace kxserver {

// Switches the process's SQLite connections to open file description locks. Call it before the
// process opens its first connection: one already open would take its next locks in another
// way than those it holds. A kernel that refuses the commands (before 3.15) gets POSIX locks,
// call by call.
void UseOpenFileDescriptionLocks();
bool OpenFileDescriptionLocksInUse();

} // namespace kxserver
