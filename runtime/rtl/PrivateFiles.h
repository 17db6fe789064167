#pragma once

// Files that are one user's alone: what the programs create (databases with their -wal and
// -shm, ini and lock files, the access log) is made 0600 in folders made 0700, whatever the
// umask, so that no other account of the machine can copy a database's password hashes or
// hold a lock file to make this user's writes wait. Secrets read from files (passwords, TLS
// keys) are refused when others can read them, as ssh refuses such a key.

#include <QString>

#include <cstdio>
#include <optional>

namespace kxrt {

// The folder and every missing one above it, each new one 0700; folders that exist keep
// their mode (they are not ours to change). False when one cannot be made.
bool MakePrivateFolder(const QString &path);

// An empty file 0600 where none exists yet (an existing one is left as it is), so that what
// an engine then opens in it keeps that mode: SQLite gives its -wal and -shm the database's.
bool CreatePrivateFile(const QString &path);

// Opens the file to append, created 0600 when new; null with errno set.
FILE *OpenPrivateAppend(const QString &path);

// Whether group or others can read the file: true with a text naming the file, its mode and
// the cure. A file that cannot be looked at is reported too. what: "password file", ...
bool IsReadableByOthers(const QString &path, const QString &what, QString &error);

// The first line of a secret's file without its line end; nullopt with a text when the file
// cannot be read, others can read it, or it is empty.
std::optional<QString> ReadSecretFile(const QString &path, const QString &what, QString &error);

} // namespace kxrt
