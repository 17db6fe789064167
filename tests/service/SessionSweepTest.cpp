// The sweep of ended sessions that every sign-in runs: it removes each session that ran out by
// the limits it was granted (its end, its own idle limit, or for a session made before
// sessions kept one, the idle limit of the instance that sweeps), keeps every other, and
// reaches the ended ones through indexes, never by reading the whole table of sessions.
// Both stores.

#include "HttpCalls.h"
#include "ServiceHarness.h"

#include "server/Database.h"
#include "server/service/Accounts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kxtest::ServiceHarness;

class SessionSweepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_service.start({"--failed-signin-delay", "0", "--idle-timeout", "600"}))
            << m_service.startError().toStdString();
    }

    // The database's time as SQL of its own dialect, seconds since the epoch.
    std::string now() const
    {
        return m_service.isPostgres() ? "CAST(extract(epoch FROM clock_timestamp()) AS bigint)"
                                      : "CAST(strftime('%s', 'now') AS INTEGER)";
    }

    ServiceHarness m_service;
};

TEST_F(SessionSweepTest, RemovesTheSessionsThatEndedByTheirOwnLimitsAndKeepsTheOthers)
{
    // Times in seconds before (negative: after) the database's now; a margin of minutes on
    // every side, so that the clock moving on during the case changes nothing.
    const struct
    {
        const char *token;
        qint64 signedInAgo;
        qint64 lastSeenAgo;
        qint64 endsIn;
        const char *idleLimit; // SQL: a number, or NULL for a session made before limits
        bool kept;
    } cases[] = {
        {"ended", 50000, 100, -300, "3600", false},           // past its end
        {"idle-own", 5000, 4000, 30000, "3600", false},       // past its own idle limit
        {"long-own", 5000, 3000, 30000, "3600", true},        // past this instance's only
        {"short-own", 5000, 200, 30000, "120", false},        // past its own, shorter one
        {"fresh", 100, 50, 40000, "600", true},               // within every limit
        {"unlimited-idle", 5000, 1200, 30000, "NULL", false}, // past this instance's
        {"unlimited-fresh", 5000, 300, 30000, "NULL", true},  // within this instance's
        {"unlimited-ended", 50000, 300, -300, "NULL", false}, // past its end
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(m_service.exec(
            "INSERT INTO user_session (token_hash, user_id, created_at, last_seen, expires_at, "
            "idle_timeout) SELECT 'sweep-" +
            std::string(c.token) + "', id, " + now() + " - " + std::to_string(c.signedInAgo) +
            ", " + now() + " - " + std::to_string(c.lastSeenAgo) + ", " + now() + " + " +
            std::to_string(c.endsIn) + ", " + c.idleLimit + " FROM app_user WHERE login = 'clerk'"))
            << c.token;
    }
    // A sign-in of another user sweeps.
    const kxtest::HttpAnswer viewer =
        kxtest::httpSignIn(m_service.url(), "viewer", kxtest::ViewerPassword);
    ASSERT_FALSE(viewer.token.empty()) << viewer.error.toStdString();
    for (const auto &c : cases)
        EXPECT_EQ(m_service.scalar("SELECT count(*) FROM user_session WHERE token_hash = 'sweep-" +
                                   std::string(c.token) + "'"),
                  c.kept ? "1" : "0")
            << c.token;
    EXPECT_EQ(m_service.scalar("SELECT count(*) FROM user_session"), "4")
        << "the three kept and the new one";
}

// What the store's planner makes of the sweep: every term through an index. On PostgreSQL the
// planner would read a small table whole anyway, so sequential scans are priced out for the
// question; one that it must still take means no index serves a term.
TEST_F(SessionSweepTest, ReadsTheEndedSessionsThroughIndexes)
{
    const std::unique_ptr<kxserver::Database> db =
        kxserver::openDatabase(m_service.databasePath(), kxserver::OpenMode::ReadWrite, 5000);
    ASSERT_TRUE(db->isOpen()) << db->errorText().toStdString();
    if (m_service.isPostgres()) {
        ASSERT_TRUE(db->exec("SET enable_seqscan = off")) << db->errorText().toStdString();
    }
    const std::string explain = m_service.isPostgres() ? "EXPLAIN " : "EXPLAIN QUERY PLAN ";
    kxserver::Statement plan = db->prepare((explain + kxservice::ExpiredSessionsSql).c_str());
    plan.bindInt(1, 2000000000);
    plan.bindInt(2, 600);
    QString text;
    for (;;) {
        const kxserver::Statement::Step step = plan.step();
        ASSERT_NE(step, kxserver::Statement::Step::Error) << db->errorText().toStdString();
        if (step == kxserver::Statement::Step::Done)
            break;
        // SQLite's plan says what each step does in its last column, PostgreSQL's in its only.
        text += plan.columnText(m_service.isPostgres() ? 0 : 3) + QLatin1Char('\n');
    }
    ASSERT_FALSE(text.isEmpty());
    for (const char *index :
         {"user_session_expires", "user_session_idle_end", "user_session_unlimited"})
        EXPECT_TRUE(text.contains(QLatin1String(index))) << index << " unused in\n"
                                                         << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("SCAN user_session")) ||
                 text.contains(QLatin1String("Seq Scan")))
        << text.toStdString();
}

} // namespace
