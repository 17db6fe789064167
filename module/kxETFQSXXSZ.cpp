#include "module/kxETFQSXXSZ.h"

#include "broker/ETFQSXXSZ.h"
#include "module/kxPubUtils.h"
#include "runtime/ui/Forms.h"

#include <QCoreApplication>

#include <exception>
#include <string>

#define KX_EXPORT __attribute__((visibility("default")))

namespace {

std::string gLoadError; // empty: attached, or nothing to attach to

} // namespace

namespace kxmod {

bool ModuleLoad()
{
    gLoadError.clear();
    // The block is named after the application's window; a program that links the module
    // before it has an application has no window to name it after.
    if (!QCoreApplication::instance())
        return true;
    try {
        OpenGlobalMemory(kxrt::Application->Handle());
        return true;
    } catch (const std::exception &e) {
        // No exception may leave a library constructor: the loader would end the process.
        // The host reads the reason through kxETFQSXXSZLoadError.
        gLoadError = e.what();
        if (gLoadError.empty())
            gLoadError = "the host's colour block cannot be attached";
        return false;
    }
}

void ModuleUnload()
{
    CloseGlobalMemory();
}

namespace {

// The library's load and unload steps. A static object rather than constructor functions:
// it is made after gLoadError, which is defined above it in this unit, and goes before it.
struct TModuleLifetime
{
    TModuleLifetime() { ModuleLoad(); }
    ~TModuleLifetime() { ModuleUnload(); }
    TModuleLifetime(const TModuleLifetime &) = delete;
    TModuleLifetime &operator=(const TModuleLifetime &) = delete;
};
const TModuleLifetime gModuleLifetime;

} // namespace

} // namespace kxmod

extern "C" KX_EXPORT kxrt::TCustomForm *ShowETFQSXXSZ(kxrt::BSTR unused, int, int *state)
{
    // The caller's string is held for the duration of the call, as the calling convention
    // of the export asks, though nothing reads it.
    const kxrt::WideString held(QStringView(unused, qsizetype(kxrt::SysStringLen(unused))));
    if (state)
        *state = 0;
    return new kxmod::TFrmETFQSXXSZ(kxrt::Application.get()); // owned by the application
}

extern "C" KX_EXPORT const char *kxETFQSXXSZLoadError()
{
    return gLoadError.empty() ? nullptr : gLoadError.c_str();
}
