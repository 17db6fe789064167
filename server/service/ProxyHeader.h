#pragma once

// The PROXY protocol header (version 2, binary, and version 1, text) that a TCP balancer
// puts before a connection's own bytes to say whom it accepted the connection from. It is
// read before the TLS handshake, and believed only from the balancers the service trusts:
// anyone else could name any address with it.
//
// The reader is given the connection's first bytes as they arrive and says whether they hold
// a whole header, need more, or cannot be one; it never asks for more than MaxBytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace kxservice {

struct ProxyHeader
{
    enum class Status {
        NeedMore, // a header may still follow; read more bytes
        Complete, // `length` bytes were the header
        Invalid,  // not a header, or a damaged one; `offset` and `reason` say where and why
    };

    // Version 2's fixed part is 16 bytes; what follows is bounded by us, not by its 16-bit
    // length, so that a proxy cannot make us hold 64 KiB per connection before TLS.
    static constexpr std::size_t MaxBytes = 16 + 1024;
    // Version 1's whole line, CRLF included, as its definition bounds it.
    static constexpr std::size_t MaxTextBytes = 107;

    Status status = Status::NeedMore;
    std::size_t length = 0; // Complete: the header's bytes, where the connection's own begin
    std::size_t offset = 0; // Invalid: the first byte that is wrong
    std::string reason;     // Invalid: why, for the log
    int version = 0;        // 1 or 2 once known
    // Complete: the client's address as text ("203.0.113.7", "2001:db8::1"), or empty when
    // the header names none (version 2's LOCAL, a health check of the proxy itself; an
    // address family other than TCP over IPv4/IPv6; version 1's UNKNOWN): then the
    // connection's own peer stands.
    std::string sourceAddress;
    int sourcePort = 0;

    // Reads the header at the start of BYTES.
    static ProxyHeader parse(std::string_view bytes);
};

} // namespace kxservice
