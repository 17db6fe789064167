#pragma once

// Looking host functions up by name in the host's run-time libraries. Module code names a
// library as it is named on the desktop ("kxCommon.dll"); on this platform that is the shared
// library of the same base name ("libkxCommon.so"), found only in the configured folders.

#include <QString>
#include <QStringList>

namespace kxlib {

// The function's address, or null when the library or the function is missing; a missing
// function is never an error, the caller skips the call. Only a bare file name is accepted:
// a name with a path separator or "..", or an empty name, gives null, so that a name from
// outside cannot load code from an arbitrary place. Libraries stay loaded (and cached) for
// the life of the process, because the addresses handed out must stay valid.
void *GetLibProcAddress(const QString &dllName, const QString &functionName);

// The platform file name for a library name: "kxCommon.dll" -> "libkxCommon.so"; a name that
// already ends in ".so" is kept. Empty when the name is refused (see GetLibProcAddress).
QString PlatformLibraryName(const QString &dllName);

// The folders searched, in order. By default the folder of the host executable (when an
// application object exists) and the folder that holds libkxhostlib itself, which is the
// install's library folder.
QStringList LibrarySearchPath();
// Replaces the folders searched; an empty list restores the default. Libraries already loaded
// stay loaded.
void SetLibrarySearchPath(const QStringList &folders);

} // namespace kxlib
