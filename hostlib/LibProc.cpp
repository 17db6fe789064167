/*
 * Finds a function by name in shared libraries: the library name is mapped to a platform file
 * name, looked for in the search folders, opened once and asked for the symbol. One process-wide
 * state holds the configured folders and the open handles, so later lookups in the same library
 * reuse its handle.
 */
#include "hostlib/LibProc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

namespace kxlib {

namespace {

struct LibraryState
{
    QStringList searchPath;         // empty: the default folders
    QHash<QString, void *> handles; // canonical file path -> dlopen handle, never closed
};

LibraryState &state()
{
    static LibraryState s;
    return s;
}

QString folderOfThisLibrary()
{
    Dl_info info{};
    // The address of a function in this code tells dladdr which loaded file it came from.
    if (dladdr(reinterpret_cast<void *>(&PlatformLibraryName), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

void *openLibrary(const QString &file)
{
    // The canonical path resolves symbolic links, so two routes to one file share a handle; it is
    // empty for a missing file.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (canonical.isEmpty())
        return nullptr;
    LibraryState &s = state();
    if (void *h = s.handles.value(canonical))
        return h;
    // RTLD_NOW makes an unresolved function fail here, not at a later call; RTLD_LOCAL keeps the
    // library's names from serving libraries loaded afterwards.
    void *h = dlopen(QFile::encodeName(canonical).constData(), RTLD_NOW | RTLD_LOCAL);
    if (h)
        s.handles.insert(canonical, h);
    return h;
}

} // namespace

QString PlatformLibraryName(const QString &dllName)
{
    const QString name = dllName.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")) || name.contains(QChar(0)))
        return QString();
    if (name.endsWith(QLatin1String(".so")))
        return name;
    QString base = name;
    if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty())
        return QString();
    return QLatin1String("lib") + base + QLatin1String(".so");
}

QStringList LibrarySearchPath()
{
    const LibraryState &s = state();
    if (!s.searchPath.isEmpty())
        return s.searchPath;
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    const QString own = folderOfThisLibrary();
    if (!own.isEmpty() && !folders.contains(own))
        folders << own;
    return folders;
}

void SetLibrarySearchPath(const QStringList &folders)
{
    state().searchPath = folders;
}

void *GetLibProcAddress(const QString &dllName, const QString &functionName)
{
    const QString file = PlatformLibraryName(dllName);
    if (file.isEmpty() || functionName.isEmpty())
        return nullptr;
    const QByteArray symbol = functionName.toUtf8();
    for (const QString &folder : LibrarySearchPath()) {
        const QString path = QDir(folder).filePath(file);
        if (!QFileInfo(path).isFile())
            continue;
        // The first library that opens decides: if it lacks the symbol, later folders are not
        // tried.
        if (void *h = openLibrary(path))
            return dlsym(h, symbol.constData());
    }
    return nullptr;
}

} // namespace kxlib
