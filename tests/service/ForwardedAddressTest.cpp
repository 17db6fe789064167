// The client's address behind a balancer: X-Forwarded-For names it only when the connection
// comes from a proxy the service was told to trust (--trusted-proxy), and then the address
// is the rightmost one that is not itself a trusted proxy; from anyone else the header is
// ignored. What is believed is what the access log and the security log record, and what the
// sign-in limits per address count.

#include "RawHttpClient.h"
#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kxtest::RawHttpClient;
using namespace std::chrono_literals;

struct Forwarding
{
    const char *name;
    const char *trusted;   // --trusted-proxy; empty: none
    const char *forwarded; // the X-Forwarded-For lines sent; empty: none
    const char *recorded;  // the address the service records
};

class ForwardedAddressTest : public ::testing::TestWithParam<Forwarding>
{
protected:
    kxtest::ServiceHarness m_service;
};

TEST_P(ForwardedAddressTest, IsBelievedOnlyFromTrustedProxies)
{
    const Forwarding &f = GetParam();
    QStringList options{"--failed-signin-delay", "0"};
    if (*f.trusted)
        options << "--trusted-proxy" << f.trusted;
    ASSERT_TRUE(m_service.start(options)) << m_service.startError().toStdString();

    std::string lines;
    for (const QString &value : QString(f.forwarded).split('|', Qt::SkipEmptyParts))
        lines += "X-Forwarded-For: " + value.toStdString() + "\r\n";
    RawHttpClient client(kxtest::portOf(m_service.url()));
    ASSERT_TRUE(client.send(kxtest::httpRequest("POST", "/kx/v1/session",
                                                "<SignIn user=\"clerk\" password=\"wrong-one\"/>",
                                                lines + "Content-Type: application/xml\r\n")));
    const std::optional<kxtest::RawAnswer> answer = client.answer(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(m_service.stop(), 0);
    kxtest::ExpectFailedSignInFrom(m_service, f.recorded);
}

const Forwarding Cases[] = {
    {"noProxyTrusted", "", "203.0.113.7", "127.0.0.1"},
    {"anotherProxyTrusted", "10.0.0.0/8", "203.0.113.7", "127.0.0.1"},
    {"trustedProxy", "127.0.0.1", "203.0.113.7", "203.0.113.7"},
    {"trustedNetwork", "127.0.0.0/8", "203.0.113.7", "203.0.113.7"},
    // What a client wrote itself stands left of what our proxy added.
    {"aClientsOwnEntryIsSkipped", "127.0.0.1", "198.51.100.1, 203.0.113.7", "203.0.113.7"},
    {"twoHeaderLines", "127.0.0.1", "198.51.100.1|203.0.113.7", "203.0.113.7"},
    // Two proxies of ours in a row: the first one's view is the client.
    {"aChainOfTrustedProxies", "127.0.0.1,10.1.2.3", "203.0.113.7, 10.1.2.3", "203.0.113.7"},
    {"ipv6", "127.0.0.1", "2001:db8::5", "2001:db8::5"},
    // Not an address: nothing left of it is believed, the proxy's own view stands.
    {"garbage", "127.0.0.1", "203.0.113.7, <script>", "127.0.0.1"},
    {"noHeader", "127.0.0.1", "", "127.0.0.1"},
};

std::string caseName(const ::testing::TestParamInfo<Forwarding> &info)
{
    return info.param.name;
}

void PrintTo(const Forwarding &f, std::ostream *out)
{
    *out << f.name;
}

INSTANTIATE_TEST_SUITE_P(Forwarding, ForwardedAddressTest, ::testing::ValuesIn(Cases), caseName);

TEST(ForwardedAddressOptionTest, ATrustedProxyThatIsNoAddressIsRefusedAtStart)
{
    kxtest::ServiceHarness service;
    EXPECT_FALSE(service.start({"--trusted-proxy", "haproxy.example"}));
    EXPECT_TRUE(service.startError().contains("trusted proxy haproxy.example"))
        << service.startError().toStdString();
}

} // namespace
