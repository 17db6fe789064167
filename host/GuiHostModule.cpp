/*
 * Two owners for what the window host takes from outside its executable: the colour block, created
 * and released through functions looked up in kxCommon, and the module library, opened with
 * dlopen. Each drops what it held before taking something new, and records the new state only
 * after the last step has succeeded. The block has to exist before the module is loaded, since
 * load() asks the library whether it could attach the block and refuses it if not.
 */
#include "host/GuiHostModule.h"

#include "hostlib/LibProc.h"
#include "runtime/ui/Forms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace kxhost {

bool HostColorBlock::create(qint64 handle, const kxlib::THostColors &colors, QString &error)
{
    release();
    auto createBlock = reinterpret_cast<kxlib::TCreateHostColorBlock>(kxlib::GetLibProcAddress(
        QStringLiteral("kxCommon.dll"), QString::fromLatin1(kxlib::CreateHostColorBlockName)));
    if (!createBlock) {
        error = QStringLiteral("kxCommon has no %1").arg(kxlib::CreateHostColorBlockName);
        return false;
    }
    if (!createBlock(handle, &colors, &error))
        return false;
    // Recorded only after success, so that release() leaves alone a block this object did not
    // create.
    m_handle = handle;
    m_created = true;
    return true;
}

bool HostColorBlock::createForApplication(const kxlib::THostColors &colors, QString &error)
{
    // The first try uses the handle the application already has; the second and third renew it.
    // Whatever the failure, the next try follows, and `error` keeps the text of the last one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            kxrt::Application->RenewHandle();
        if (create(kxrt::Application->Handle(), colors, error))
            return true;
    }
    return false;
}

QString HostColorBlock::name() const
{
    return m_created ? kxlib::GlobalMemoryName(m_handle) : QString();
}

void HostColorBlock::release()
{
    if (!m_created)
        return;
    // Cleared first, so that the destructor after an explicit release() finds nothing to do.
    m_created = false;
    auto releaseBlock = reinterpret_cast<kxlib::TReleaseHostColorBlock>(kxlib::GetLibProcAddress(
        QStringLiteral("kxCommon.dll"), QString::fromLatin1(kxlib::ReleaseHostColorBlockName)));
    if (releaseBlock)
        releaseBlock(m_handle);
}

QString ModuleLibrary::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("libkxETFQSXXSZ.so"));
}

bool ModuleLibrary::load(const QString &path, QString &error)
{
    unload();
    dlerror();
    // RTLD_NOW makes a missing symbol fail here, with a text to show, instead of at some later
    // call.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = QStringLiteral("The module %1 cannot be loaded: %2")
                    .arg(path, QString::fromLocal8Bit(reason ? reason : "unknown reason"));
        return false;
    }
    auto loadError = reinterpret_cast<LoadErrorFunction>(dlsym(handle, "kxETFQSXXSZLoadError"));
    // A library without this function counts as attached, as does a null answer. The text is
    // copied into `error` before dlclose, which may unmap the memory it lies in.
    if (const char *reason = loadError ? loadError() : nullptr) {
        error = QStringLiteral("The module %1 cannot attach the host's colour block: %2")
                    .arg(path, QString::fromLocal8Bit(reason));
        dlclose(handle);
        return false;
    }
    auto show = reinterpret_cast<ShowFunction>(dlsym(handle, "ShowETFQSXXSZ"));
    if (!show) {
        error = QStringLiteral("The module %1 has no ShowETFQSXXSZ").arg(path);
        dlclose(handle);
        return false;
    }
    m_handle = handle;
    m_show = show;
    return true;
}

void ModuleLibrary::unload()
{
    if (!m_handle)
        return;
    dlclose(m_handle);
    m_handle = nullptr;
    m_show = nullptr;
}

kxrt::TCustomForm *ModuleLibrary::showMainWindow() const
{
    if (!m_show)
        return nullptr;
    int state = -1;
    return m_show(nullptr, 0, &state);
}

void *ModuleLibrary::resolve(const char *name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

} // namespace kxhost
