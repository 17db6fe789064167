// The PROXY protocol header that a balancer passing TLS through unread puts before each
// connection: read only from the proxies the service trusts, and only with --proxy-protocol;
// the client it names is what the access log, the security log and the sign-in limits see.
// A trusted proxy's connection without a valid header is closed; anyone else's header is
// never read, so it cannot name an address.

#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include "server/service/ProxyHeader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace {

using kxservice::ProxyHeader;
using kxtest::RawHttpClient;
using namespace std::chrono_literals;

const std::string Signature("\r\n\r\n\0\r\nQUIT\n", 12);

std::string v2(unsigned char command, unsigned char family, const std::string &addresses)
{
    std::string h = Signature;
    h += char(0x20 | command);
    h += char(family);
    h += char(addresses.size() >> 8);
    h += char(addresses.size() & 0xFF);
    return h + addresses;
}

std::string inet4(const char *source, const char *destination, int sourcePort, int port)
{
    unsigned char raw[8];
    ::inet_pton(AF_INET, source, raw);
    ::inet_pton(AF_INET, destination, raw + 4);
    std::string a(reinterpret_cast<const char *>(raw), 8);
    for (int p : {sourcePort, port}) {
        a += char(p >> 8);
        a += char(p & 0xFF);
    }
    return a;
}

std::string inet6(const char *source, const char *destination)
{
    unsigned char raw[32];
    ::inet_pton(AF_INET6, source, raw);
    ::inet_pton(AF_INET6, destination, raw + 16);
    return std::string(reinterpret_cast<const char *>(raw), 32) +
           std::string("\xC8\x22\x20\xFB", 4);
}

struct Parse
{
    const char *name;
    std::string bytes;
    ProxyHeader::Status status;
    std::size_t length; // Complete: the header's; Invalid: the offset of the fault
    const char *source; // Complete: the client named ("" none)
    const char *reason; // Invalid: a part of the reason
};

const Parse ParseCases[] = {
    {"v2Tcp4", v2(1, 0x11, inet4("203.0.113.7", "10.0.0.11", 51234, 8443)) + "\x16\x03",
     ProxyHeader::Status::Complete, 28, "203.0.113.7", ""},
    {"v2Tcp6", v2(1, 0x21, inet6("2001:db8::7", "2001:db8::11")), ProxyHeader::Status::Complete, 52,
     "2001:db8::7", ""},
    // A health check of the proxy itself: the connection's own peer stands.
    {"v2Local", v2(0, 0x00, ""), ProxyHeader::Status::Complete, 16, "", ""},
    {"v2WithTlvs",
     v2(1, 0x11, inet4("203.0.113.8", "10.0.0.11", 1, 2) + std::string("\x03\x00\x01\x00", 4)),
     ProxyHeader::Status::Complete, 32, "203.0.113.8", ""},
    {"v2Udp", v2(1, 0x12, inet4("203.0.113.7", "10.0.0.11", 1, 2)), ProxyHeader::Status::Complete,
     28, "", ""},
    {"v2Partial", v2(1, 0x11, inet4("203.0.113.7", "10.0.0.11", 1, 2)).substr(0, 20),
     ProxyHeader::Status::NeedMore, 0, "", ""},
    {"v2SignatureOnly", Signature.substr(0, 9), ProxyHeader::Status::NeedMore, 0, "", ""},
    {"v2BadSignature", "\r\n\r\nX", ProxyHeader::Status::Invalid, 4, "", "signature"},
    {"v2Version3", Signature + "\x31\x11" + std::string("\x00\x0C", 2),
     ProxyHeader::Status::Invalid, 12, "", "version"},
    {"v2Command2", Signature + "\x22\x11" + std::string("\x00\x0C", 2),
     ProxyHeader::Status::Invalid, 12, "", "command"},
    {"v2FamilyTooShort", v2(1, 0x21, inet4("203.0.113.7", "10.0.0.11", 1, 2)),
     ProxyHeader::Status::Invalid, 14, "too short", ""},
    {"v2TooLong", Signature + "\x21\x11\xFF\xFF", ProxyHeader::Status::Invalid, 14, "", "longer"},
    {"v1Tcp4", "PROXY TCP4 203.0.113.7 10.0.0.11 51234 8443\r\nGET /",
     ProxyHeader::Status::Complete, 45, "203.0.113.7", ""},
    {"v1Tcp6", "PROXY TCP6 2001:DB8::7 2001:db8::11 51234 8443\r\n", ProxyHeader::Status::Complete,
     48, "2001:db8::7", ""},
    {"v1Unknown", "PROXY UNKNOWN whatever follows\r\n", ProxyHeader::Status::Complete, 32, "", ""},
    {"v1Partial", "PROXY TCP4 203.0.113.7", ProxyHeader::Status::NeedMore, 0, "", ""},
    {"v1Tcp4WithIpv6", "PROXY TCP4 2001:db8::7 10.0.0.11 1 2\r\n", ProxyHeader::Status::Invalid, 11,
     "", "address"},
    {"v1PortTooLarge", "PROXY TCP4 203.0.113.7 10.0.0.11 65536 8443\r\n",
     ProxyHeader::Status::Invalid, 33, "", "port"},
    {"v1LeadingZero", "PROXY TCP4 203.0.113.7 10.0.0.11 80 08443\r\n", ProxyHeader::Status::Invalid,
     36, "", "port"},
    {"v1TwoSpaces", "PROXY TCP4  203.0.113.7 10.0.0.11 1 2\r\n", ProxyHeader::Status::Invalid, 11,
     "", "empty"},
    {"v1FourFields", "PROXY TCP4 203.0.113.7 10.0.0.11 1\r\n", ProxyHeader::Status::Invalid, 34, "",
     "five"},
    {"v1BareLineFeed", "PROXY TCP4 203.0.113.7\n", ProxyHeader::Status::Invalid, 22, "", "CRLF"},
    {"v1NoEndInBounds", "PROXY UNKNOWN " + std::string(120, 'x'), ProxyHeader::Status::Invalid, 106,
     "", "longer"},
    {"http", "POST /kx/v1/session HTTP/1.1\r\n", ProxyHeader::Status::Invalid, 1, "", "no PROXY"},
};

class ProxyHeaderParseTest : public ::testing::TestWithParam<Parse>
{
};

TEST_P(ProxyHeaderParseTest, SaysWhatTheBytesAreAndWhereTheyFail)
{
    const Parse &c = GetParam();
    const ProxyHeader h = ProxyHeader::parse(c.bytes);
    ASSERT_EQ(int(h.status), int(c.status)) << h.reason;
    if (c.status == ProxyHeader::Status::Complete) {
        EXPECT_EQ(h.length, c.length);
        EXPECT_EQ(h.sourceAddress, c.source);
    } else if (c.status == ProxyHeader::Status::Invalid) {
        EXPECT_EQ(h.offset, c.length) << h.reason;
        EXPECT_NE(h.reason.find(*c.reason ? c.reason : c.source), std::string::npos) << h.reason;
    }
}

template <class Case> std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

void PrintTo(const Parse &c, std::ostream *out)
{
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Headers, ProxyHeaderParseTest, ::testing::ValuesIn(ParseCases),
                         caseName<Parse>);

// What a connection to the service begins with, and what becomes of it.
struct Connection
{
    const char *name;
    bool trusted;         // 127.0.0.1 is a trusted proxy (else 10.0.0.0/8 is)
    std::string prologue; // sent before the request
    const char *recorded; // the address recorded for the sign-in; empty: the service closes
};

const Connection ConnectionCases[] = {
    {"v2", true, v2(1, 0x11, inet4("203.0.113.7", "127.0.0.1", 40000, 8443)), "203.0.113.7"},
    {"v2Ipv6", true, v2(1, 0x21, inet6("2001:db8::7", "::1")), "2001:db8::7"},
    {"v1", true, "PROXY TCP4 198.51.100.4 127.0.0.1 40000 8443\r\n", "198.51.100.4"},
    {"v2Local", true, v2(0, 0x00, ""), "127.0.0.1"},
    // A trusted proxy that sends none, or a damaged one: nothing is answered.
    {"noHeaderFromTheProxy", true, "", ""},
    {"damagedHeader", true, "PROXY TCP4 203.0.113.7 nowhere 1 2\r\n", ""},
    // Anyone else's header is HTTP that makes no sense: refused, never believed.
    {"v1FromAStranger", false, "PROXY TCP4 203.0.113.7 127.0.0.1 40000 8443\r\n", ""},
    {"v2FromAStranger", false, v2(1, 0x11, inet4("203.0.113.7", "127.0.0.1", 1, 2)), ""},
    {"noHeaderFromAStranger", false, "", "127.0.0.1"},
};

class ProxyProtocolTest : public ::testing::TestWithParam<Connection>
{
protected:
    kxtest::ServiceHarness m_service;
};

TEST_P(ProxyProtocolTest, NamesTheClientOnlyForTrustedProxies)
{
    const Connection &c = GetParam();
    ASSERT_TRUE(m_service.start({"--failed-signin-delay", "0", "--proxy-protocol",
                                 "--trusted-proxy", c.trusted ? "127.0.0.1" : "10.0.0.0/8"}))
        << m_service.startError().toStdString();
    RawHttpClient client(kxtest::portOf(m_service.url()));
    // Header and request in one write, as a proxy that has the client's first bytes sends
    // them: what follows the header must reach the request unread.
    client.send(c.prologue + kxtest::httpRequest("POST", "/kx/v1/session",
                                                 "<SignIn user=\"clerk\" password=\"wrong-one\"/>",
                                                 "Content-Type: application/xml\r\n"));
    const std::optional<kxtest::RawAnswer> answer = client.answer(10s);
    if (!*c.recorded) {
        EXPECT_TRUE(!answer || answer->status == 400) << answer->status;
        EXPECT_EQ(m_service.stop(), 0);
        EXPECT_EQ(m_service.scalar("SELECT count(*) FROM security_log WHERE action LIKE "
                                   "'signin%'"),
                  "0");
        // A trusted proxy's refusal says why, for whoever reads the instance's log.
        if (c.trusted) {
            EXPECT_TRUE(m_service.accessLog().contains("PROXY header refused at byte "))
                << m_service.accessLog().toStdString();
        }
        return;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(m_service.stop(), 0);
    kxtest::ExpectFailedSignInFrom(m_service, c.recorded);
}

void PrintTo(const Connection &c, std::ostream *out)
{
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Connections, ProxyProtocolTest, ::testing::ValuesIn(ConnectionCases),
                         caseName<Connection>);

TEST(ProxyProtocolOptionTest, NeedsTheProxiesItComesFrom)
{
    kxtest::ServiceHarness service;
    EXPECT_FALSE(service.start({"--proxy-protocol"}));
    EXPECT_TRUE(service.startError().contains("--trusted-proxy"))
        << service.startError().toStdString();
}

} // namespace
