// What only the PostgreSQL store has: its SQL dialect, its connection, and transactions
// that lose a race and are run again.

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

// Another connection changes record 1 and holds the row until it commits, 300 ms later;
// the server's edit of the same record waits for it and then cannot serialize.
class PostgresRace : public ServerFixture
{
protected:
    int editAgainstAConcurrentUpdate(int retries, QString &error)
    {
        PGconn *other = PQconnectdb(path().toUtf8().constData());
        PQclear(PQexec(other, "BEGIN; UPDATE broker SET vc_qsmc = '对方' WHERE L_ID = 1"));
        std::thread committer([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            PQclear(PQexec(other, "COMMIT"));
        });
        ServerOptions options;
        options.conflictRetries = retries;
        RequestServer server(path(), "admin", options);
        QByteArray answer;
        // The server's snapshot is taken before the other commits: its first statements
        // run at once, then its UPDATE waits on the row.
        const int rc = server.execute(
            "ETFQSXXSZ_Edit", brokerParams("1", "1", "1005", "本方", "204154"), answer, error);
        committer.join();
        PQfinish(other);
        return rc;
    }
};

TEST_F(PostgresRace, ALostSerializationIsRunAgainAndSucceeds)
{
    QString error;
    EXPECT_EQ(editAgainstAConcurrentUpdate(8, error), 1) << error.toStdString();
    EXPECT_EQ(scalar("SELECT vc_qsmc FROM broker WHERE L_ID = 1"), "本方");
}

TEST_F(PostgresRace, WithoutRetriesTheConflictIsRefusedClearlyAndChangesNothing)
{
    QString error;
    EXPECT_EQ(editAgainstAConcurrentUpdate(0, error), ErrorDatabase);
    EXPECT_TRUE(error.contains("同时修改")) << error.toStdString();
    EXPECT_EQ(scalar("SELECT vc_qsmc FROM broker WHERE L_ID = 1"), "对方");
}

} // namespace
