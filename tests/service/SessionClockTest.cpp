// Sessions and sign-in lockouts as several instances of the service see them: each session
// ends by the limits it was granted, whichever instance judges it, and on the database's
// clock, whatever the clocks of the machines the instances run on say.
//
// The time a session has been idle is moved in the database itself (its stored last request
// and sign-in put back), so no case waits for a limit to pass. Machine clocks are moved for
// real with libfaketime preloaded into one kxserver: its wall clock runs hours off while the
// PostgreSQL server, a process of its own, keeps the real time. SQLite runs inside the
// service and reads the same shifted clock, so those cases are PostgreSQL's only.

#include "HttpCalls.h"
#include "ServiceHarness.h"

#include "server/service/ServiceProtocol.h"

#include <QDateTime>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

namespace {

using kxtest::ServiceHarness;
namespace protocol = kxservice::protocol;

using SignIn = kxtest::HttpAnswer;

SignIn signIn(const ServiceHarness &service, const QString &user, const QString &password)
{
    return kxtest::httpSignIn(service.url(), user, password);
}

// The result of a List sent with the token: 0 while the session lives, -8 once it ended.
int listWith(const ServiceHarness &service, const std::string &token)
{
    return kxtest::httpPost(service.url(), token, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result;
}

bool isThrottled(const SignIn &s)
{
    return s.result == protocol::ErrorSignIn && s.error.contains(QStringLiteral("次数过多"));
}

class SessionClockTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (ServiceHarness *service : {&m_second, &m_first})
            if (service->isRunning())
                service->stop();
    }

    void start(ServiceHarness &service, const QStringList &options)
    {
        ASSERT_TRUE(service.start(QStringList{"--failed-signin-delay", "0"} + options))
            << service.startError().toStdString();
    }

    // The sessions of the user, or the failure counts, as if the time had passed by the
    // database's clock.
    void idle(const QString &user, qint64 seconds)
    {
        ASSERT_TRUE(
            m_first.exec(QStringLiteral("UPDATE user_session SET last_seen = last_seen - %2, "
                                        "created_at = created_at - %2 WHERE user_id = "
                                        "(SELECT id FROM app_user WHERE login = '%1')")
                             .arg(user)
                             .arg(seconds)
                             .toStdString()));
    }
    void ageFailures(qint64 seconds)
    {
        ASSERT_TRUE(m_first.exec("UPDATE signin_failure SET first_at = first_at - " +
                                 std::to_string(seconds)));
    }
    void failSignIns(const ServiceHarness &service, const QString &user, int times)
    {
        for (int i = 0; i < times; ++i)
            EXPECT_EQ(signIn(service, user, "guess-" + QString::number(i)).result,
                      protocol::ErrorSignIn);
    }

    ServiceHarness m_first;
    ServiceHarness m_second{kxtest::SecondInstance{}, m_first};
};

// Two instances, one ending idle sessions after a minute, the other after an hour. A session
// is judged by the limit of the instance that signed its user in, by both, and a sign-in on
// the short one (which sweeps out the sessions that ran out) leaves the long one's sessions
// alone.
TEST_F(SessionClockTest, EveryInstanceEndsASessionByTheIdleLimitItWasGranted)
{
    start(m_first, {"--idle-timeout", "60"});
    start(m_second, {"--idle-timeout", "3600"});
    ServiceHarness *const instances[] = {&m_first, &m_second};
    struct Case
    {
        int signedInOn;
        int judgedBy;
        qint64 idleSeconds;
        bool live;
    };
    const Case cases[] = {
        {0, 0, 30, true},  {0, 1, 30, true},  {0, 0, 120, false},  {0, 1, 120, false},
        {1, 0, 120, true}, {1, 1, 120, true}, {1, 0, 3700, false}, {1, 1, 3700, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "signed in on " << c.signedInOn << ", judged by "
                                        << c.judgedBy << ", idle " << c.idleSeconds << " s");
        ASSERT_TRUE(m_first.exec("DELETE FROM user_session"));
        const SignIn clerk = signIn(*instances[c.signedInOn], "clerk", kxtest::ClerkPassword);
        ASSERT_FALSE(clerk.token.empty()) << clerk.error.toStdString();
        idle("clerk", c.idleSeconds);
        EXPECT_GE(signIn(m_first, "viewer", kxtest::ViewerPassword).result, 0);
        EXPECT_EQ(listWith(*instances[c.judgedBy], clerk.token),
                  c.live ? 0 : int(protocol::ErrorSession));
    }
}

// A session made before sessions kept their idle limit has none stored: each instance judges
// it by its own, as every instance did before.
TEST_F(SessionClockTest, ASessionWithoutAStoredLimitIsJudgedByTheInstancesOwn)
{
    start(m_first, {"--idle-timeout", "60"});
    start(m_second, {"--idle-timeout", "3600"});
    const SignIn clerk = signIn(m_second, "clerk", kxtest::ClerkPassword);
    ASSERT_FALSE(clerk.token.empty()) << clerk.error.toStdString();
    EXPECT_EQ(m_first.scalar("SELECT idle_timeout FROM user_session"), "3600");
    ASSERT_TRUE(m_first.exec("UPDATE user_session SET idle_timeout = NULL"));
    idle("clerk", 120);
    EXPECT_EQ(listWith(m_second, clerk.token), 0);
    EXPECT_EQ(listWith(m_first, clerk.token), protocol::ErrorSession);
}

// An instance's wall clock, shifted by libfaketime (preloaded) by the seconds the file says;
// a new value in the file moves the clock of the running instance at once. The monotonic
// clock is left alone: the service's deadlines and timers run on it, as they must when the
// wall clock jumps.
class ShiftedClock
{
public:
    explicit ShiftedClock(const ServiceHarness &service, const QString &name)
        : m_file(service.filePath(name + ".faketime"))
    {
        set(0);
    }
    void set(qint64 seconds) const
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((seconds < 0 ? QByteArray::number(seconds) : "+" + QByteArray::number(seconds)) +
                '\n');
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", QStringLiteral(KX_FAKETIME_LIBRARY));
        env.insert("FAKETIME_TIMESTAMP_FILE", m_file);
        env.insert("FAKETIME_NO_CACHE", "1");
        env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        return env;
    }

private:
    QString m_file;
};

// How far the instance's wall clock is from the real one, read from the time its access log
// gave its last line: proof that the shift took hold.
qint64 accessLogSkew(const ServiceHarness &service)
{
    const QList<QByteArray> lines = service.accessLog().trimmed().split('\n');
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(lines.last().split(' ').first()),
                                               Qt::ISODateWithMs);
    return at.isValid() ? at.secsTo(QDateTime::currentDateTimeUtc()) * -1 : 0;
}

void requireFaketime()
{
    ASSERT_TRUE(QFile::exists(QStringLiteral(KX_FAKETIME_LIBRARY)))
        << "libfaketime is missing: run scripts/install-deps";
}

constexpr qint64 Hours = 3600;

// The instance's clock jumps three hours back after a session went idle past its limit and
// a user was locked out, both by the database's clock: the session stays ended and the
// lockout stays over.
TEST_F(SessionClockTest, PostgresAClockJumpBackLengthensNeitherASessionNorALockout)
{
    requireFaketime();
    const ShiftedClock clock(m_first, "first");
    m_first.setEnvironment(clock.environment());
    start(m_first, {"--idle-timeout", "60"});

    const SignIn clerk = signIn(m_first, "clerk", kxtest::ClerkPassword);
    ASSERT_FALSE(clerk.token.empty()) << clerk.error.toStdString();
    failSignIns(m_first, "viewer", 5);
    EXPECT_TRUE(isThrottled(signIn(m_first, "viewer", kxtest::ViewerPassword)));

    idle("clerk", 120);
    ageFailures(16 * 60);
    clock.set(-3 * Hours);
    EXPECT_EQ(listWith(m_first, clerk.token), protocol::ErrorSession);
    const SignIn viewer = signIn(m_first, "viewer", kxtest::ViewerPassword);
    EXPECT_GE(viewer.result, 0) << viewer.error.toStdString();
    EXPECT_NEAR(double(accessLogSkew(m_first)), double(-3 * Hours), 60.0)
        << "the instance's clock did not move";
}

// Two instances whose clocks are ten hours apart agree on when a session ends and on a
// lockout, whichever of them signed the user in or counted the failures.
TEST_F(SessionClockTest, PostgresInstancesWithClocksHoursApartAgreeOnASessionAndALockout)
{
    requireFaketime();
    const ShiftedClock behind(m_first, "behind");
    const ShiftedClock ahead(m_second, "ahead");
    behind.set(-5 * Hours);
    ahead.set(5 * Hours);
    m_first.setEnvironment(behind.environment());
    m_second.setEnvironment(ahead.environment());
    start(m_first, {"--idle-timeout", "600"});
    start(m_second, {"--idle-timeout", "600"});
    ServiceHarness *const instances[] = {&m_first, &m_second};

    for (const auto &[signedInOn, judgedBy] : {std::pair{0, 1}, std::pair{1, 0}}) {
        SCOPED_TRACE(testing::Message()
                     << "signed in on " << signedInOn << ", judged by " << judgedBy);
        const SignIn clerk = signIn(*instances[signedInOn], "clerk", kxtest::ClerkPassword);
        ASSERT_FALSE(clerk.token.empty()) << clerk.error.toStdString();
        EXPECT_EQ(listWith(*instances[judgedBy], clerk.token), 0) << "a fresh session lives";
        idle("clerk", 700);
        EXPECT_EQ(listWith(*instances[judgedBy], clerk.token), protocol::ErrorSession)
            << "an idle one has ended";
    }

    failSignIns(m_first, "viewer", 5);
    for (const ServiceHarness *service : instances)
        EXPECT_TRUE(isThrottled(signIn(*service, "viewer", kxtest::ViewerPassword)));
    ageFailures(16 * 60);
    const SignIn viewer = signIn(m_second, "viewer", kxtest::ViewerPassword);
    EXPECT_GE(viewer.result, 0) << viewer.error.toStdString();

    EXPECT_NEAR(double(accessLogSkew(m_first)), double(-5 * Hours), 60.0);
    EXPECT_NEAR(double(accessLogSkew(m_second)), double(5 * Hours), 60.0);
}

} // namespace
