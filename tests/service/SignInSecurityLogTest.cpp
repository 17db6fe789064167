// Every sign-in to the real kxserver, good or refused, leaves one row in the security log
// with the name tried, the outcome and the address, and nothing secret: neither the password
// typed, nor the session's token, nor what the database keeps of either.

#include "HttpCalls.h"
#include "ServiceHarness.h"

#include "server/AuditTrail.h"
#include "server/Database.h"
#include "server/service/ServiceProtocol.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using kxtest::ServiceHarness;
namespace protocol = kxservice::protocol;

struct SignInCase
{
    const char *label;
    // What happens before, past the service (a user disabled).
    std::function<void(ServiceHarness &)> arrange;
    int wrongAttemptsFirst; // failed sign-ins of the same user just before
    QString login;
    QString password;
    bool signsIn;
    const char *action; // of the row the last attempt leaves
};

void PrintTo(const SignInCase &c, std::ostream *os)
{
    *os << c.label;
}

class SignInSecurityLogTest : public ::testing::TestWithParam<SignInCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_service.start({"--failed-signin-delay", "0"}))
            << m_service.startError().toStdString();
    }
    void TearDown() override
    {
        if (m_service.isRunning())
            m_service.stop();
    }

    // A sign-in as any client sends it; the token handed out, or empty.
    QString signIn(const QString &login, const QString &password)
    {
        const kxtest::HttpAnswer a = kxtest::httpSignIn(m_service.url(), login, password);
        EXPECT_NE(a.result, kxtest::NoAnswer) << "the service answers";
        return QString::fromStdString(a.token);
    }

    // Every row of the security log, every column, as one text.
    std::string wholeLog() const
    {
        const std::string row =
            "seq || '|' || at || '|' || actor || '|' || action || '|' || subject || '|' || "
            "detail || '|' || client || '|' || prev_hash || '|' || hash";
        return m_service.scalar(m_service.isPostgres() ? "SELECT string_agg(" + row +
                                                             ", E'\\n' ORDER BY seq) FROM "
                                                             "security_log"
                                                       : "SELECT group_concat(" + row +
                                                             ", char(10)) FROM "
                                                             "(SELECT * FROM "
                                                             "security_log ORDER BY seq)");
    }

    ServiceHarness m_service;
};

} // namespace

TEST_P(SignInSecurityLogTest, EachAttemptLeavesOneRowWithNothingSecretInIt)
{
    const SignInCase &c = GetParam();
    if (c.arrange)
        c.arrange(m_service);
    QStringList typed = {c.password};
    for (int i = 0; i < c.wrongAttemptsFirst; ++i) {
        typed << QStringLiteral("guess-%1-not-it").arg(i);
        EXPECT_TRUE(signIn(c.login, typed.last()).isEmpty());
    }
    const std::string signInRows = "SELECT count(*) FROM security_log WHERE action LIKE 'signin%'";
    ASSERT_EQ(m_service.scalar(signInRows), std::to_string(c.wrongAttemptsFirst));

    const QString token = signIn(c.login, c.password);
    EXPECT_EQ(!token.isEmpty(), c.signsIn);
    EXPECT_EQ(m_service.scalar(signInRows), std::to_string(c.wrongAttemptsFirst + 1));
    EXPECT_EQ(m_service.scalar("SELECT actor || '|' || action || '|' || subject || '|' || "
                               "client FROM security_log ORDER BY seq DESC LIMIT 1"),
              c.login.toStdString() + "|" + c.action + "|" + c.login.toStdString() + "|127.0.0.1");
    if (c.wrongAttemptsFirst > 0) {
        EXPECT_EQ(m_service.scalar("SELECT count(*) FROM security_log WHERE action = "
                                   "'signin-failed'"),
                  std::to_string(c.wrongAttemptsFirst));
    }

    // Nothing secret in any row: what was typed, the token, and what the database keeps of
    // them (the password's hash, the session's).
    const QString log = QString::fromStdString(wholeLog());
    ASSERT_FALSE(log.isEmpty());
    QStringList secrets = typed;
    if (!token.isEmpty())
        secrets << token;
    const std::string hash =
        m_service.scalar("SELECT password_hash FROM app_user WHERE login = 'clerk'");
    ASSERT_FALSE(hash.empty());
    secrets << QString::fromStdString(hash);
    if (c.signsIn) {
        const std::string session = m_service.scalar("SELECT token_hash FROM user_session");
        ASSERT_FALSE(session.empty());
        secrets << QString::fromStdString(session);
    }
    for (const QString &secret : secrets)
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << " in\n" << log.toStdString();

    // And the rows are a chain like any other.
    std::unique_ptr<kxserver::Database> db =
        kxserver::openDatabase(m_service.databasePath(), kxserver::OpenMode::ReadOnly, 5000);
    QString error;
    const std::optional<kxserver::ChainReport> chain =
        kxserver::verifyChain(*db, kxserver::Database::Chain::Security, error);
    ASSERT_TRUE(chain.has_value()) << error.toStdString();
    EXPECT_TRUE(chain->intact) << chain->problem.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryOutcome, SignInSecurityLogTest,
    ::testing::Values(
        SignInCase{"good sign-in", nullptr, 0, "clerk", kxtest::ClerkPassword, true, "signin"},
        SignInCase{"wrong password", nullptr, 0, "clerk", "wrong-secret-7781", false,
                   "signin-failed"},
        SignInCase{"unknown user", nullptr, 0, "nobody", "unknown-secret-7782", false,
                   "signin-failed"},
        SignInCase{
            "disabled user",
            [](ServiceHarness &s) {
                ASSERT_EQ(
                    s.admin({"disable-user", "--db", s.databasePath(), "--user", "clerk"}).exitCode,
                    0);
            },
            0, "clerk", kxtest::ClerkPassword, false, "signin-disabled"},
        // Past the limit of failures even the right password is refused.
        SignInCase{"locked out", nullptr, 5, "clerk", kxtest::ClerkPassword, false,
                   "signin-refused"}));
