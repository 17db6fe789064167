// libcurl, opened on the first connection to kxserver instead of at the program's start
// (runtime/rtl/LazyLibrary.h): a host on an SQLite file never uses it, and it brings TLS,
// SSH, LDAP and HTTP/2 libraries with it. Only the functions the client calls are here;
// another one is a link error until it is added. Without the library every call fails as
// libcurl's own failures do (the client says it cannot set up its connection).

// The functions are defined here, not called through the header's type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include "runtime/rtl/LazyLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace {

kxrt::LazyLibrary &libcurl()
{
    static kxrt::LazyLibrary library("libcurl.so.4");
    return library;
}

} // namespace

extern "C" {

KX_LAZY_FORWARD(libcurl(), CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
KX_LAZY_FORWARD(libcurl(), CURL *, curl_easy_init, (void), (), nullptr)
KX_LAZY_FORWARD(libcurl(), void, curl_easy_reset, (CURL * curl), (curl), void())
KX_LAZY_FORWARD(libcurl(), void, curl_easy_cleanup, (CURL * curl), (curl), void())
KX_LAZY_FORWARD(libcurl(), CURLM *, curl_multi_init, (void), (), nullptr)
KX_LAZY_FORWARD(libcurl(), CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL *curl),
                (multi, curl), CURLM_INTERNAL_ERROR)
KX_LAZY_FORWARD(libcurl(), CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL *curl),
                (multi, curl), CURLM_INTERNAL_ERROR)
KX_LAZY_FORWARD(libcurl(), CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi),
                CURLM_INTERNAL_ERROR)
KX_LAZY_FORWARD(libcurl(), CURLMcode, curl_multi_perform, (CURLM * multi, int *running),
                (multi, running), CURLM_INTERNAL_ERROR)
KX_LAZY_FORWARD(libcurl(), CURLMcode, curl_multi_poll,
                (CURLM * multi, struct curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                 int *ready),
                (multi, extra, extraCount, timeoutMs, ready), CURLM_INTERNAL_ERROR)
KX_LAZY_FORWARD(libcurl(), CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi),
                CURLM_INTERNAL_ERROR)
KX_LAZY_FORWARD(libcurl(), CURLMsg *, curl_multi_info_read, (CURLM * multi, int *queued),
                (multi, queued), nullptr)
KX_LAZY_FORWARD(libcurl(), struct curl_slist *, curl_slist_append,
                (struct curl_slist * list, const char *text), (list, text), nullptr)
KX_LAZY_FORWARD(libcurl(), void, curl_slist_free_all, (struct curl_slist * list), (list), void())

// The option's value is read by the option's type, as libcurl itself reads it: a long, an
// object pointer, a function pointer, a curl_off_t or a blob's pointer.
CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    static const auto real =
        reinterpret_cast<decltype(&curl_easy_setopt)>(libcurl().symbol("curl_easy_setopt"));
    if (!real)
        return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(curl, option, va_arg(values, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = real(curl, option, va_arg(values, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = real(curl, option, va_arg(values, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = real(curl, option, va_arg(values, curl_off_t));
    else
        result = real(curl, option, va_arg(values, void *));
    va_end(values);
    return result;
}

// Every item is answered through a pointer.
CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    static const auto real =
        reinterpret_cast<decltype(&curl_easy_getinfo)>(libcurl().symbol("curl_easy_getinfo"));
    if (!real)
        return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    void *answer = va_arg(values, void *);
    va_end(values);
    return real(curl, info, answer);
}

} // extern "C"
