#include "runtime/rtl/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace kxrt {

void *LazyLibrary::symbol(const char *name)
{
    std::call_once(m_opened, [this] {
        // Local: the library's symbols serve only the calls forwarded here.
        m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            std::snprintf(m_error, sizeof m_error, "%s", ::dlerror());
            std::fprintf(stderr, "%s\n", m_error);
        }
    });
    if (!m_handle)
        return nullptr;
    // Looked up in the library itself, not the process: the process's own definition of
    // the name is the forwarding one.
    void *found = ::dlsym(m_handle, name);
    if (!found)
        std::fprintf(stderr, "%s: no %s\n", m_soname, name);
    return found;
}

} // namespace kxrt
