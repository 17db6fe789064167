/*
 * Recognises a PROXY header at the start of a connection's bytes and takes the client's address
 * and port from it. parse() picks the binary or the text reader by the first byte and keeps no
 * state: the caller passes all bytes from the start again each time more arrive. A default
 * ProxyHeader means NeedMore, so `return {}` asks for more bytes throughout. Damage is reported as
 * soon as the bytes in hand prove it, with the offset counted from the first byte.
 */
#include "server/service/ProxyHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace kxservice {

namespace {

constexpr std::array<unsigned char, 12> Signature{0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                  0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::string_view TextPrefix = "PROXY ";

ProxyHeader invalid(int version, std::size_t offset, std::string reason)
{
    ProxyHeader h;
    h.status = ProxyHeader::Status::Invalid;
    h.version = version;
    h.offset = offset;
    h.reason = std::move(reason);
    return h;
}

// Whether the bytes so far agree with the start of `expected`.
bool agreesWith(std::string_view bytes, const unsigned char *expected, std::size_t size,
                std::size_t &mismatch)
{
    // Compares only what has arrived, so a short but matching start agrees; the caller must still
    // check that enough bytes are there.
    const std::size_t n = std::min(bytes.size(), size);
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(bytes[i]) != expected[i]) {
            mismatch = i;
            return false;
        }
    return true;
}

std::string addressText(int family, const unsigned char *raw)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, raw, text, sizeof text))
        return {};
    return text;
}

ProxyHeader parseBinary(std::string_view bytes)
{
    if (bytes.size() < 16)
        return {};
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise shift as a
    // negative number.
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if ((byte(12) >> 4) != 2)
        return invalid(2, 12, "version is not 2");
    const int command = byte(12) & 0x0F;
    if (command > 1)
        return invalid(2, 12, "command is neither LOCAL nor PROXY");
    const int family = byte(13) >> 4;
    const int transport = byte(13) & 0x0F;
    if (family > 3 || transport > 2)
        return invalid(2, 13, "unknown address family or transport");
    // Big-endian count of the bytes after the fixed 16: 0x00 0x0C gives 12, a header of 28 bytes.
    const std::size_t length = (std::size_t(byte(14)) << 8) | byte(15);
    // Checked before waiting for the rest: a length of 1025 makes 1041 bytes, over the limit of
    // 1040, and is refused with only the fixed part in hand.
    if (16 + length > ProxyHeader::MaxBytes)
        return invalid(2, 14,
                       "header longer than " + std::to_string(ProxyHeader::MaxBytes) + " bytes");
    // What the family needs before its TLVs: two addresses and two ports.
    const std::size_t needed = family == 1 ? 12 : family == 2 ? 36 : family == 3 ? 216 : 0;
    // IPv4 needs 4 + 4 + 2 + 2 = 12 bytes. This check and the wait for the whole header below keep
    // the address and port reads inside the buffer.
    if (length < needed)
        return invalid(2, 14, "length too short for its address family");
    if (bytes.size() < 16 + length)
        return {};

    ProxyHeader h;
    h.status = ProxyHeader::Status::Complete;
    h.version = 2;
    // Counts any TLVs too: they are not read, but must be skipped to reach the connection's own
    // bytes.
    h.length = 16 + length;
    // LOCAL: the proxy speaks for itself (its health checks); the addresses are not read.
    // Only a TCP connection's client is one the service can name.
    if (command == 1 && transport == 1 && (family == 1 || family == 2)) {
        // The order is source address, destination address, source port, destination port. For
        // IPv4 the source port is therefore at raw[8] and raw[9]; 0x01 0xBB there gives 443.
        const auto *raw = reinterpret_cast<const unsigned char *>(bytes.data()) + 16;
        const std::size_t size = family == 1 ? 4 : 16;
        h.sourceAddress = addressText(family == 1 ? AF_INET : AF_INET6, raw);
        h.sourcePort = (int(raw[2 * size]) << 8) | raw[2 * size + 1];
    }
    return h;
}

// A port in decimal, 0 to 65535, without a sign or a leading zero.
bool readPort(std::string_view text, int &port)
{
    // Five digits at most keep the value at 99999 or below, so the sum cannot overflow an int.
    // 65536 gets through the loop and is refused at the end, with `port` already set; callers must
    // go by the result.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0'))
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    port = value;
    return value <= 65535;
}

ProxyHeader parseText(std::string_view bytes)
{
    // The CRLF must lie wholly within the first 107 bytes, so `end` is at most 105. Later bytes
    // belong to the connection and are not searched.
    const std::size_t end = bytes.substr(0, ProxyHeader::MaxTextBytes).find("\r\n");
    if (end == std::string_view::npos) {
        if (bytes.size() >= ProxyHeader::MaxTextBytes)
            return invalid(1, ProxyHeader::MaxTextBytes - 1,
                           "line longer than " + std::to_string(ProxyHeader::MaxTextBytes) +
                               " bytes");
        // A NUL or a bare LF can never become part of a good line, so it is refused without
        // waiting for more. The explicit size 2 is needed because the literal begins with a NUL. A
        // last CR is left alone, since its LF may still come.
        const std::size_t bad = bytes.find_first_of(std::string_view("\0\n", 2));
        if (bad != std::string_view::npos)
            return invalid(1, bad, "line broken before its CRLF");
        return {};
    }
    const std::string_view line = bytes.substr(0, end);
    // The same refusal whether the line came whole or a byte at a time.
    if (const std::size_t bad = line.find_first_of(std::string_view("\0\n", 2));
        bad != std::string_view::npos)
        return invalid(1, bad, "line broken before its CRLF");
    // Fields after "PROXY ", one space apart.
    std::array<std::string_view, 5> fields;
    std::array<std::size_t, 5> starts{};
    std::size_t count = 0;
    std::size_t at = TextPrefix.size();
    // `<=` lets a trailing space show up as an empty field: "PROXY " and a CRLF start with `at`
    // equal to the line's size, 6. After the last field `at` is one past the size and the loop
    // ends.
    while (at <= line.size()) {
        std::size_t space = line.find(' ', at);
        if (space == std::string_view::npos)
            space = line.size();
        // Tested before the store, so a sixth field cannot write past the arrays.
        if (count == fields.size())
            return invalid(1, at, "more than five fields");
        if (space == at)
            return invalid(1, at, "empty field");
        starts[count] = at;
        fields[count++] = line.substr(at, space - at);
        at = space + 1;
    }
    ProxyHeader h;
    h.status = ProxyHeader::Status::Complete;
    h.version = 1;
    // Adds the CRLF: for "PROXY UNKNOWN" `end` is 13 and the connection's own bytes begin at 15.
    h.length = end + 2;
    if (count >= 1 && fields[0] == "UNKNOWN")
        return h; // the rest of the line is to be ignored
    if (count == 0 || (fields[0] != "TCP4" && fields[0] != "TCP6"))
        return invalid(1, TextPrefix.size(), "protocol is not TCP4, TCP6 or UNKNOWN");
    if (count != 5)
        return invalid(1, line.size(), "not five fields");
    const int family = fields[0] == "TCP4" ? AF_INET : AF_INET6;
    unsigned char raw[16];
    // Both addresses must be valid, though only the source is kept. inet_pton() needs a terminated
    // string, hence the copy; `raw` ends up holding the destination, so the source is converted
    // again below.
    for (std::size_t i : {std::size_t(1), std::size_t(2)}) {
        const std::string address(fields[i]);
        if (::inet_pton(family, address.c_str(), raw) != 1)
            return invalid(1, starts[i], "not an address of its protocol");
    }
    int destinationPort = 0;
    if (!readPort(fields[3], h.sourcePort))
        return invalid(1, starts[3], "not a port");
    if (!readPort(fields[4], destinationPort))
        return invalid(1, starts[4], "not a port");
    // Written back from its binary form, so that the log sees one spelling per address.
    const std::string source(fields[1]);
    ::inet_pton(family, source.c_str(), raw);
    h.sourceAddress = addressText(family, raw);
    return h;
}

} // namespace

ProxyHeader ProxyHeader::parse(std::string_view bytes)
{
    std::size_t mismatch = 0;
    if (bytes.empty())
        return {};
    // The two forms differ in their first byte, so one byte is enough to choose the reader.
    if (static_cast<unsigned char>(bytes[0]) == Signature[0]) {
        if (!agreesWith(bytes, Signature.data(), Signature.size(), mismatch))
            return invalid(2, mismatch, "not the version 2 signature");
        return parseBinary(bytes);
    }
    if (!agreesWith(bytes, reinterpret_cast<const unsigned char *>(TextPrefix.data()),
                    TextPrefix.size(), mismatch))
        return invalid(0, mismatch, "no PROXY header");
    // A matching part of the prefix, such as "PRO", waits for more; parseText() relies on the
    // whole prefix being there.
    if (bytes.size() < TextPrefix.size())
        return {};
    return parseText(bytes);
}

} // namespace kxservice
