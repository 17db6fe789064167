#pragma once

// The pieces of the window host that a test host needs too: the host's colour block and the
// module library, loaded from beside the executable and resolved by name.

#include "hostlib/KxHostFuncs.h"
#include "runtime/rtl/WideString.h"

#include <QString>

namespace kxrt {
class TCustomForm;
}

namespace kxhost {

// The colour block of the host's application window, created and filled through kxCommon
// for the life of this object.
class HostColorBlock
{
public:
    HostColorBlock() = default;
    ~HostColorBlock() { release(); }
    HostColorBlock(const HostColorBlock &) = delete;
    HostColorBlock &operator=(const HostColorBlock &) = delete;

    // Creates the block of `handle` and writes the colours; false with the reason in `error`.
    bool create(qint64 handle, const kxlib::THostColors &colors, QString &error);
    // Creates the block of the application's handle; when that name is taken, draws a new
    // handle (no module has seen the old one yet) and tries again, a few times.
    bool createForApplication(const kxlib::THostColors &colors, QString &error);
    void release();
    bool isCreated() const { return m_created; }
    // The block's shared-memory name, empty while none is created.
    QString name() const;

private:
    qint64 m_handle = 0;
    bool m_created = false;
};

// The module library, opened with dlopen and closed with dlclose.
class ModuleLibrary
{
public:
    using ShowFunction = kxrt::TCustomForm *(*)(kxrt::BSTR, int, int *);
    using LoadErrorFunction = const char *(*)();

    ModuleLibrary() = default;
    ~ModuleLibrary() { unload(); }
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    // The module's file: libkxETFQSXXSZ.so in the folder of the running executable.
    static QString defaultPath();

    // Opens the library and resolves ShowETFQSXXSZ; false with the reason in `error`, and
    // nothing left open. A library that could not attach the colour block is refused.
    bool load(const QString &path, QString &error);
    // Closes the library; whatever it made must be freed before.
    void unload();
    bool isLoaded() const { return m_handle != nullptr; }

    // The main window, made by the module and not shown; null when not loaded.
    kxrt::TCustomForm *showMainWindow() const;
    // A function of the library by name, null when absent.
    void *resolve(const char *name) const;

private:
    void *m_handle = nullptr; // dlopen handle, owned
    ShowFunction m_show = nullptr;
};

} // namespace kxhost
