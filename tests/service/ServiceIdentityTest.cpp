// Who may do what, where timing could be used against it: a right revoked while a write is
// under way, and sign-ins whose answer time could tell which names are worth guessing.

#include "HeldConnection.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using kxhost::ServiceClient;
using kxhost::ServiceEndpoint;
using Clock = std::chrono::steady_clock;

class ServiceIdentityTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_service.isRunning())
            m_service.stop();
    }
    ServiceEndpoint endpoint() const
    {
        ServiceEndpoint e;
        e.url = m_service.url();
        return e;
    }

    kxtest::ServiceHarness m_service;
};

// A failed sign-in answers as late whatever the name: empty, too long, unknown or wrong.
TEST_F(ServiceIdentityTest, EveryRefusedSignInAnswersAfterTheSameDelay)
{
    ASSERT_TRUE(m_service.start({"--failed-signin-delay", "700"}))
        << m_service.startError().toStdString();
    const QString tooLong(65, QChar('u'));
    for (const QString &login :
         {QString(), tooLong, QStringLiteral("nobody"), QStringLiteral("clerk")}) {
        SCOPED_TRACE(login.toStdString());
        ServiceClient client(endpoint());
        QString error;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(client.signIn(login, QStringLiteral("wrong-password-1"), error), -9);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(700)) << error.toStdString();
        EXPECT_EQ(error, QStringLiteral("用户名或密码错误"));
    }
}

// clerk may delete in set 2. His Del of two records checks the set on the first, then waits
// for the second, which another connection holds; meanwhile the administrator revokes the
// right. The revoke waits for the Del (which then deletes both, as it was entitled to when
// it checked), or comes first and the Del is refused: never both.
TEST_F(ServiceIdentityTest, PostgresARevokeCannotComeBetweenAWritesCheckAndItsChange)
{
    ASSERT_TRUE(m_service.start()) << m_service.startError().toStdString();
    ServiceClient clerk(endpoint());
    QString error;
    ASSERT_GE(clerk.signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    const std::string first = m_service.scalar("SELECT min(L_ID) FROM broker WHERE l_ztbh = 2");
    const std::string second = m_service.scalar("SELECT max(L_ID) FROM broker WHERE l_ztbh = 2");
    ASSERT_NE(first, second);
    kxtest::HeldConnection holder(m_service.databasePath());
    ASSERT_TRUE(holder.run("BEGIN; SELECT 1 FROM broker WHERE L_ID = " + second + " FOR UPDATE"))
        << holder.error();

    auto del = std::async(std::launch::async, [&] {
        QByteArray answer;
        QString text;
        const int rc = clerk.transport()(
            QStringLiteral("ETFQSXXSZ_Del"),
            QStringLiteral("<p id=\"'%1','%2'\"/>")
                .arg(QString::fromStdString(first), QString::fromStdString(second)),
            answer, text);
        return std::pair{rc, text};
    });
    // The Del has checked the set and waits for the second record.
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = m_service.scalar("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type "
                                   "= 'Lock' AND query LIKE '%FOR UPDATE%' AND pid <> " +
                                   std::to_string(holder.backendPid())) != "0";
        QThread::msleep(10);
    }
    ASSERT_TRUE(waiting);
    kxtest::HeldConnection revoker(m_service.databasePath());
    std::atomic<bool> revoked = false;
    auto revoke = std::async(std::launch::async, [&] {
        const bool ok = revoker.run("DELETE FROM book_grant WHERE book_id = 2 AND user_id = "
                                    "(SELECT id FROM app_user WHERE login = 'clerk')");
        revoked = true;
        return ok;
    });
    // Either the revoke waits for a lock, or it has committed: then the Del must fail.
    for (int i = 0; i < 300 && !revoked; ++i) {
        if (m_service.scalar("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = "
                             "'Lock' AND query LIKE 'DELETE FROM book_grant%'") != "0")
            break;
        QThread::msleep(10);
    }
    const bool revokedFirst = revoked;
    holder.release();
    const auto [rc, text] = del.get();
    EXPECT_TRUE(revoke.get()) << revoker.error();
    const std::string left = m_service.scalar("SELECT count(*) FROM broker WHERE L_ID IN (" +
                                              first + ", " + second + ")");
    if (revokedFirst) {
        EXPECT_LT(rc, 0) << "deleted after the right was revoked";
        EXPECT_EQ(left, "2");
    } else {
        EXPECT_EQ(rc, 2) << text.toStdString();
        EXPECT_EQ(left, "0");
    }
    EXPECT_FALSE(revokedFirst) << "the revoke waits for the write that relies on the right";
}

} // namespace
