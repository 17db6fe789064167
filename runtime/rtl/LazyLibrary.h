#pragma once

// A shared library opened when it is first called rather than when the program starts.
//
// Linked as usual, a library and everything it needs are mapped and relocated before main:
// the PostgreSQL client brings Kerberos, LDAP and SASL with it, and libcurl its own set, a
// tenth of the window host's start, for a host that works on an SQLite file and never
// touches either. A program built against such a library instead defines the library's
// functions it calls (their declarations come from the library's own header, so a signature
// that drifts is a compile error) and forwards each to the real one looked up here on its
// first call. The library is looked up by its soname, as the dynamic linker would.

#include <mutex>

namespace kxrt {

class LazyLibrary
{
public:
    explicit LazyLibrary(const char *soname)
        : m_soname(soname)
    {}
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // The library's function or object `name`; null when the library cannot be opened or
    // has no such symbol (the reason is printed once on standard error, and the caller
    // answers as the library does when it fails).
    void *symbol(const char *name);
    // Why the library could not be opened; empty while it could (or was not yet asked).
    const char *error() const { return m_error; }

private:
    const char *m_soname; // a string literal
    std::once_flag m_opened;
    void *m_handle = nullptr; // never closed: the library's code stays in use
    char m_error[512] = {};
};

} // namespace kxrt

// The definition of the library's function `name` in the program: forwarded to the real one
// (looked up once, thread-safe), or `failed` when it cannot be had, which is what the
// library itself answers for a failure of that call.
#define KX_LAZY_FORWARD(library, ret, name, params, args, failed)                                  \
    ret name params                                                                                \
    {                                                                                              \
        static const auto real = reinterpret_cast<decltype(&name)>((library).symbol(#name));       \
        return real ? real args : failed;                                                          \
    }
