// What only the PostgreSQL store has: its SQL dialect, its connection, its row locks,
// transactions that lose a race and are run again, and how a failed transaction ends.

#include "ServerFixture.h"

#include "server/RequestResult.h"
#include "server/postgres/PostgresDatabase.h"

#include <libpq-fe.h>

#include <chrono>
#include <thread>

using namespace kxserver;
using namespace kxtest;

namespace {

TEST(PostgresDialect, PlaceholdersOutsideQuotesAndCommentsBecomeNumbered)
{
    const struct
    {
        const char *sql;
        const char *expected;
    } cases[] = {
        {"SELECT 1 FROM t WHERE a = ? AND b = ?", "SELECT 1 FROM t WHERE a = $1 AND b = $2"},
        {"WHERE (?1 = 1 OR x) AND (?3 = '' OR k = ?3)",
         "WHERE ($1 = 1 OR x) AND ($3 = '' OR k = $3)"},
        {"SELECT '?', 'it''s ?', \"q?\" FROM t WHERE a = ?",
         "SELECT '?', 'it''s ?', \"q?\" FROM t WHERE a = $1"},
        {"SELECT a -- why?\nFROM t WHERE b = ?", "SELECT a -- why?\nFROM t WHERE b = $1"},
        {"SELECT 'unterminated ?", "SELECT 'unterminated ?"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PostgresDatabase::translatePlaceholders(c.sql).toStdString(), c.expected)
            << c.sql;
}

TEST(PostgresConnection, AnUnreachableServerIsReportedWithoutThePassword)
{
    // A port that nothing listens on: bound and closed again by the cluster helper's way.
    const QString uri = "postgresql://kx:secret-word@127.0.0.1:1/kx?connect_timeout=2";
    RequestServer server(uri, "admin");
    EXPECT_FALSE(server.isOpen());
    EXPECT_TRUE(server.openError().contains("无法连接数据库")) << server.openError().toStdString();
    EXPECT_FALSE(server.openError().contains("secret-word")) << server.openError().toStdString();
    QByteArray answer;
    QString error;
    EXPECT_EQ(server.execute("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error),
              ErrorDatabase);
    EXPECT_FALSE(error.contains("secret-word"));
}

TEST_F(ServerFixture, PostgresEmptyDatabaseIsRefusedUnlessItIsTheDemo)
{
    const QString empty = newDatabaseTarget(folder());
    RequestServer production(empty, "admin");
    EXPECT_FALSE(production.isOpen());
    EXPECT_TRUE(production.openError().contains("尚未初始化"))
        << production.openError().toStdString();
    EXPECT_EQ(queryDatabase(empty, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"),
              "0\n");
}

// A request of the server while another host works on the same rows: the other connection
// runs `first` (a transaction it leaves open) before the request starts, and `then` (which
// ends it) 300 ms later, on a thread of its own, while the request runs.
int requestAlongsideAnotherHost(const QString &target, const char *first, const char *then,
                                int retries, const QString &name, const QString &params,
                                QString &error)
{
    PGconn *other = PQconnectdb(target.toUtf8().constData());
    PQclear(PQexec(other, first));
    std::thread later([other, then] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        PQclear(PQexec(other, then));
    });
    ServerOptions options;
    options.conflictRetries = retries;
    RequestServer server(target, "admin", options);
    QByteArray answer;
    const int rc = server.execute(name, params, answer, error);
    later.join();
    PQfinish(other);
    return rc;
}

// Another connection holds record 1 changed and uncommitted; it commits 300 ms later. The
// server's Edit of the same record waits for it on the row's lock and then sees what it
// committed: no conflict to run again, and a version check that cannot miss the change.
class PostgresRace : public ServerFixture
{
protected:
    int editAgainstAConcurrentUpdate(const QString &params, QString &error)
    {
        return requestAlongsideAnotherHost(path(),
                                           "BEGIN; UPDATE broker SET vc_qsmc = '对方', "
                                           "row_version = row_version + 1 WHERE L_ID = 1",
                                           "COMMIT", 0, "ETFQSXXSZ_Edit", params, error);
    }
};

TEST_F(PostgresRace, AnEditWaitsForTheOtherWriterOfItsRecordAndThenApplies)
{
    QString error;
    EXPECT_EQ(editAgainstAConcurrentUpdate(brokerParams("1", "1", "1005", "本方", "204154"), error),
              1)
        << error.toStdString();
    EXPECT_EQ(scalar("SELECT vc_qsmc FROM broker WHERE L_ID = 1"), "本方");
    EXPECT_EQ(scalar("SELECT row_version FROM broker WHERE L_ID = 1"), "3");
}

TEST_F(PostgresRace, AnEditOfTheVersionItLoadedIsRefusedWhenTheOtherCommitsFirst)
{
    QString params = brokerParams("1", "1", "1005", "本方", "204154");
    params.replace("\"/>", "\" version=\"1\"/>");
    QString error;
    EXPECT_EQ(editAgainstAConcurrentUpdate(params, error), ErrorStale) << error.toStdString();
    EXPECT_EQ(scalar("SELECT vc_qsmc FROM broker WHERE L_ID = 1"), "对方");
    EXPECT_EQ(scalar("SELECT row_version FROM broker WHERE L_ID = 1"), "2");
}

// A deadlock: the other connection holds record 2 and then asks for record 1, which the
// server's Del of both holds. The server's side waits less long before PostgreSQL looks for
// deadlocks, so it is the one taken back; run again, after the other commits, it deletes both.
class PostgresDeadlock : public ServerFixture
{
protected:
    int deleteAgainstACrossedUpdate(int retries, QString &error)
    {
        return requestAlongsideAnotherHost(
            path(),
            "BEGIN; SET LOCAL deadlock_timeout = '20s'; "
            "UPDATE broker SET vc_qsmc = '对方' WHERE L_ID = 2",
            "UPDATE broker SET vc_qsmc = '对方' WHERE L_ID = 1; COMMIT", retries, "ETFQSXXSZ_Del",
            "<Params id=\"'1','2'\"/>", error);
    }
};

TEST_F(PostgresDeadlock, TheLoserIsRunAgainAndSucceeds)
{
    QString error;
    EXPECT_EQ(deleteAgainstACrossedUpdate(8, error), 2) << error.toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM broker WHERE L_ID IN (1, 2)"), "0");
}

TEST_F(PostgresDeadlock, WithoutRetriesTheLoserIsRefusedClearlyAndChangesNothing)
{
    QString error;
    EXPECT_EQ(deleteAgainstACrossedUpdate(0, error), ErrorDatabase);
    EXPECT_TRUE(error.contains("同时修改")) << error.toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM broker WHERE L_ID IN (1, 2) AND vc_qsmc = '对方'"), "2");
}

// How a transaction ends when something inside it failed: never reported as committed, and
// never with a ROLLBACK that the server answers with a warning.
class PostgresTransactionEnd : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        m_owner = openDatabase(path(), OpenMode::ReadWrite, 200);
        m_db = dynamic_cast<PostgresDatabase *>(m_owner.get());
        ASSERT_TRUE(m_db && m_db->isOpen());
    }
    void TearDown() override
    {
        // A warning is a fault of the store whatever the test did.
        EXPECT_TRUE(m_db->serverWarnings().isEmpty())
            << m_db->serverWarnings().join('\n').toStdString();
        // The connection is usable: no transaction was left open or aborted.
        EXPECT_TRUE(m_db->exec("SELECT 1")) << m_db->errorMessage().toStdString();
    }

    std::unique_ptr<Database> m_owner;
    PostgresDatabase *m_db = nullptr;
};

TEST_F(PostgresTransactionEnd, ACommitAfterAFailedStatementFailsAndKeepsItsCause)
{
    {
        Transaction tx(*m_db);
        ASSERT_TRUE(tx.isActive());
        Statement add = m_db->prepare("INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy) "
                                      "VALUES (1, '1005', 'x', 'x')");
        EXPECT_EQ(add.step(), Statement::Step::Error);
        EXPECT_FALSE(tx.commit()) << "the server's ROLLBACK answer is no commit";
    }
    EXPECT_EQ(m_db->errorCause(), ErrorCause::Duplicate);
}

TEST_F(PostgresTransactionEnd, ACommitThatTheServerRefusesEndsTheTransaction)
{
    // A check deferred to COMMIT fails there, which ends the transaction on the server.
    ASSERT_TRUE(m_db->exec("CREATE TEMP TABLE once (v integer UNIQUE DEFERRABLE INITIALLY "
                           "DEFERRED)"));
    {
        Transaction tx(*m_db);
        ASSERT_TRUE(tx.isActive());
        EXPECT_TRUE(m_db->exec("INSERT INTO once VALUES (1), (1)"));
        EXPECT_FALSE(tx.commit());
    }
    EXPECT_EQ(m_db->errorCause(), ErrorCause::Duplicate);
}

TEST_F(PostgresTransactionEnd, ABeginThatCannotTakeItsLockLeavesNoTransactionOpen)
{
    // Another connection holds the migration lock past this connection's lock timeout.
    PGconn *other = PQconnectdb(path().toUtf8().constData());
    PQclear(PQexec(other, "BEGIN; SELECT pg_advisory_xact_lock(72417001)"));
    {
        Transaction tx(*m_db, Transaction::Kind::Migration);
        EXPECT_FALSE(tx.isActive());
        EXPECT_EQ(m_db->errorCause(), ErrorCause::Busy);
    }
    PQclear(PQexec(other, "COMMIT"));
    PQfinish(other);
}

} // namespace
