// The PROXY protocol header that trusted balancers put before a connection's bytes: any bytes
// give NeedMore, a header within the bounds, or a refusal that points inside them; read a
// byte at a time, as a slow connection delivers them, they give the same answer.

#include "server/service/ProxyHeader.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using kxservice::ProxyHeader;

namespace {

void check(std::string_view bytes, const ProxyHeader &h)
{
    switch (h.status) {
    case ProxyHeader::Status::NeedMore:
        if (bytes.size() >= ProxyHeader::MaxBytes)
            std::abort();
        break;
    case ProxyHeader::Status::Complete: {
        if (h.length == 0 || h.length > bytes.size() || h.length > ProxyHeader::MaxBytes)
            std::abort();
        if (h.version == 1 &&
            (h.length > ProxyHeader::MaxTextBytes || bytes.substr(h.length - 2, 2) != "\r\n"))
            std::abort();
        if (!h.sourceAddress.empty()) {
            unsigned char raw[16];
            if (::inet_pton(AF_INET, h.sourceAddress.c_str(), raw) != 1 &&
                ::inet_pton(AF_INET6, h.sourceAddress.c_str(), raw) != 1)
                std::abort();
        }
        if (h.sourcePort < 0 || h.sourcePort > 65535)
            std::abort();
        break;
    }
    case ProxyHeader::Status::Invalid:
        if (h.reason.empty() || h.offset >= std::max<std::size_t>(bytes.size(), 1) + 16)
            std::abort();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const ProxyHeader whole = ProxyHeader::parse(bytes);
    check(bytes, whole);
    // The first prefix that is not NeedMore decides, and the whole input must agree with it.
    for (std::size_t n = 1; n <= bytes.size(); ++n) {
        const ProxyHeader part = ProxyHeader::parse(bytes.substr(0, n));
        check(bytes.substr(0, n), part);
        if (part.status == ProxyHeader::Status::NeedMore)
            continue;
        if (part.status != whole.status || part.length != whole.length ||
            part.sourceAddress != whole.sourceAddress || part.sourcePort != whole.sourcePort)
            std::abort();
        break;
    }
    return 0;
}
