#include "ServerFixture.h"

#include "server/Database.h"
#include "server/RequestResult.h"
#include "server/Schema.h"
#include "server/SeedData.h"
#include "server/sqlite/SqliteDatabase.h"
#include "tests/support/FileFlags.h"

#include <QFile>

#include <libpq-fe.h>
#include <sqlite3.h>

using namespace kxserver;
using namespace kxtest;

namespace {

const QString listBook1 = "<param FundID=\"1\" FundName=\"沪深300ETF\"/>";

QString addParams(int book, const QString &code)
{
    return brokerParams("", QString::number(book), code, "测试证券有限责任公司", "123456");
}

int versionOf(const QString &target)
{
    std::unique_ptr<Database> db = openDatabase(target, OpenMode::ReadOnly, 1000);
    return db->isOpen() ? db->schemaVersion() : -1;
}

TEST_F(ServerFixture, NewDatabaseIsMigratedAndSeeded)
{
    EXPECT_EQ(versionOf(path()), latestSchemaVersion());
    EXPECT_GE(std::stoi(scalar("SELECT count(*) FROM account_set WHERE kind = 'ETF基金'")), 3);
    EXPECT_GE(std::stoi(scalar("SELECT count(*) FROM account_set WHERE kind <> 'ETF基金'")), 1);
    EXPECT_GE(std::stoi(scalar("SELECT count(*) FROM broker")), 24);
    EXPECT_GE(std::stoi(scalar("SELECT count(*) FROM member_type")), 3);
    EXPECT_EQ(query("SELECT login FROM app_user ORDER BY id"), "admin\nclerk\nviewer\n");
    // Every seeded broker obeys the rules a request would enforce.
    EXPECT_EQ(scalar("SELECT count(*) FROM broker WHERE length(vc_qsdm) > 20 OR length(vc_qsmc) "
                     "> 100 OR length(vc_xwhy) > 20 OR length(vc_bfjzh) > 20 OR (l_qshylx IS NOT "
                     "NULL AND l_qshylx NOT IN (SELECT code FROM member_type))"),
              "0");
}

TEST_F(ServerFixture, SqliteFileIsInWalModeWithDurableCommits)
{
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    SqliteDatabase db;
    ASSERT_TRUE(db.open(path(), OpenMode::ReadWrite, 100)) << db.errorText().toStdString();
    Statement st = db.prepare("PRAGMA synchronous");
    ASSERT_EQ(st.step(), Statement::Step::Row);
    EXPECT_EQ(st.columnInt(0), 2) << "FULL: the log is synced at every commit";
}

TEST(SqliteOpen, AJournalThatCannotBeWalIsRefusedWithItsReason)
{
    // An in-memory database stands in for a file system that refuses WAL's shared memory:
    // SQLite keeps another journal mode and says which.
    SqliteDatabase db;
    EXPECT_FALSE(db.open(":memory:", OpenMode::ReadWriteCreate, 100));
    EXPECT_TRUE(db.errorText().contains("WAL")) << db.errorText().toStdString();
    EXPECT_TRUE(db.errorText().contains("memory")) << db.errorText().toStdString();
}

TEST_F(ServerFixture, ReopeningKeepsTheDataAndDoesNotSeedAgain)
{
    ASSERT_EQ(admin("ETFQSXXSZ_Add", addParams(1, "7001")).result, 1);
    const std::string before = snapshot();
    RequestServer again(path(), "admin", ServerOptions::demo());
    ASSERT_TRUE(again.isOpen()) << again.openError().toStdString();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ServerFixture, TwoConnectionsOnOneFileSeeEachOthersWrites)
{
    RequestServer other(path(), "clerk", ServerOptions::demo());
    QByteArray answer;
    QString error;
    ASSERT_EQ(other.execute("ETFQSXXSZ_Add", addParams(2, "7002"), answer, error), 1)
        << error.toStdString();
    const std::vector<Row> rows = admin("ETFQSXXSZ_List", "<param FundID=\"2\"/>").rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const Row &r) { return r.at("vc_qsdm") == "7002"; }),
              1);
    ASSERT_EQ(admin("ETFQSXXSZ_Add", addParams(2, "7003")).result, 1);
    EXPECT_EQ(other.execute("ETFQSXXSZ_Add", addParams(2, "7003"), answer, error), ErrorConflict);
    EXPECT_EQ(brokerCount(2), 11);
}

// Another connection holding the write lock on the broker table until destroyed.
class WriteLock
{
public:
    explicit WriteLock(const QString &target)
    {
        if (target.startsWith("postgresql://")) {
            m_pg = PQconnectdb(target.toUtf8().constData());
            PGresult *r = PQexec(m_pg, "BEGIN; LOCK TABLE broker IN EXCLUSIVE MODE");
            m_ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        } else {
            m_ok =
                sqlite3_open(target.toUtf8().constData(), &m_sqlite) == SQLITE_OK &&
                sqlite3_exec(m_sqlite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~WriteLock() { release(); }
    bool isHeld() const { return m_ok; }
    void release()
    {
        if (m_pg) {
            PQclear(PQexec(m_pg, "ROLLBACK"));
            PQfinish(m_pg);
            m_pg = nullptr;
        }
        if (m_sqlite) {
            sqlite3_exec(m_sqlite, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_sqlite);
            m_sqlite = nullptr;
        }
    }

private:
    PGconn *m_pg = nullptr;
    sqlite3 *m_sqlite = nullptr;
    bool m_ok = false;
};

TEST_F(ServerFixture, LockedPastTheTimeoutFailsClearlyAndWritesNothing)
{
    WriteLock locker(path());
    ASSERT_TRUE(locker.isHeld());
    const std::string before = snapshot();

    ServerOptions impatient = ServerOptions::demo();
    impatient.busyTimeoutMs = 50;
    RequestServer server(path(), "admin", impatient);
    QByteArray answer;
    QString error;
    EXPECT_EQ(server.execute("ETFQSXXSZ_Add", addParams(1, "7004"), answer, error), ErrorDatabase);
    EXPECT_TRUE(error.contains("占用")) << error.toStdString();
    EXPECT_EQ(server.execute("ETFQSXXSZ_Del", "<Params id=\"'1'\"/>", answer, error),
              ErrorDatabase);
    EXPECT_TRUE(error.contains("占用")) << error.toStdString();
    // Readers are not held up by the writer.
    EXPECT_EQ(server.execute("ETFQSXXSZ_List", listBook1, answer, error), 0) << error.toStdString();

    locker.release();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(server.execute("ETFQSXXSZ_Add", addParams(1, "7004"), answer, error), 1);
}

TEST(SqliteOpen, NewFileLockedByAnotherHostOpensOnTheNextRequest)
{
    QTemporaryDir dir(testTempRoot() + "/lockopen-XXXXXX");
    const QString file = dir.filePath("kx.sqlite");
    sqlite3 *locker = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    ServerOptions impatient = ServerOptions::demo();
    impatient.busyTimeoutMs = 50;
    RequestServer server(file, "admin", impatient);
    EXPECT_FALSE(server.isOpen());
    EXPECT_TRUE(server.openError().contains("占用")) << server.openError().toStdString();
    QByteArray answer;
    QString error;
    EXPECT_EQ(server.execute("ETFQSXXSZ_List", listBook1, answer, error), ErrorDatabase);

    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_EQ(server.execute("ETFQSXXSZ_List", listBook1, answer, error), 0) << error.toStdString();
    EXPECT_TRUE(server.isOpen());
    EXPECT_EQ(answerRows(answer).size(), 9u);
}

class SqliteReadOnlyFile : public ServerFixture
{
protected:
    void TearDown() override
    {
        if (m_immutable)
            setImmutable(path(), false);
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }
    // The demo file made unwritable for this process, or false when that is impossible.
    bool makeUnwritable()
    {
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        if (::access(path().toLocal8Bit().constData(), W_OK) == 0)
            m_immutable = setImmutable(path(), true);
        return ::access(path().toLocal8Bit().constData(), W_OK) != 0;
    }

private:
    bool m_immutable = false;
};

TEST_F(SqliteReadOnlyFile, WritesFailClearlyAndReadsGoOn)
{
    ASSERT_EQ(admin("ETFQSXXSZ_Add", addParams(1, "7005")).result, 1);
    const std::string before = snapshot();
    // The fixture's own connection stays open, so the log and its index stay beside the
    // file: a reader of the unwritable file needs them.
    ASSERT_TRUE(makeUnwritable()) << "the file stayed writable: neither its mode nor the "
                                     "immutable flag took (root without CAP_LINUX_IMMUTABLE?)";

    RequestServer server(path(), "admin");
    ASSERT_TRUE(server.isOpen()) << server.openError().toStdString();
    QByteArray answer;
    QString error;
    EXPECT_EQ(server.execute("ETFQSXXSZ_Add", addParams(1, "7006"), answer, error), ErrorDatabase);
    EXPECT_TRUE(error.contains("只读")) << error.toStdString();
    EXPECT_EQ(server.execute("ETFQSXXSZ_List", listBook1, answer, error), 0) << error.toStdString();
    EXPECT_EQ(answerRows(answer).size(), 10u);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ServerFixture, ReadOnlyConnectionRefusesEveryWrite)
{
    std::unique_ptr<Database> db = openDatabase(path(), OpenMode::ReadOnly, 100);
    ASSERT_TRUE(db->isOpen()) << db->errorText().toStdString();
    RequestServer server(std::move(db), "admin");
    ASSERT_TRUE(server.isOpen()) << server.openError().toStdString();
    const std::string before = snapshot();
    const struct
    {
        const char *name;
        QString params;
    } writes[] = {
        {"ETFQSXXSZ_Add", addParams(1, "7007")},
        {"ETFQSXXSZ_Edit", brokerParams("1", "1", "1005", "改名", "204154")},
        {"ETFQSXXSZ_Del", "<Params id=\"'1','2'\"/>"},
        {"ETFQSXXSZ_COPY", "<param FromFundID=\"1\" ToFundID=\"3\" l_id=\"'1'\" />"},
    };
    for (const auto &w : writes) {
        QByteArray answer;
        QString error;
        EXPECT_EQ(server.execute(w.name, w.params, answer, error), ErrorDatabase) << w.name;
        EXPECT_TRUE(error.contains("只读")) << w.name << ": " << error.toStdString();
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ServerFixture, SqliteFullDiskFailsTheWriteThatDoesNotFitAndKeepsTheRest)
{
    auto db = std::make_unique<SqliteDatabase>();
    ASSERT_TRUE(db->open(path(), OpenMode::ReadWrite, 100));
    // A database that may not grow stands in for a disk that is full.
    ASSERT_TRUE(db->exec("PRAGMA max_page_count = 1"));
    RequestServer server(std::move(db), "admin");
    ASSERT_TRUE(server.isOpen()) << server.openError().toStdString();
    const int before = brokerCount(3);
    int added = 0;
    int rc = 0;
    QString error;
    for (int i = 0; i < 2000 && rc >= 0; ++i) {
        QByteArray answer;
        rc = server.execute("ETFQSXXSZ_Add", addParams(3, QString("F%1").arg(i)), answer, error);
        added += rc >= 0 ? 1 : 0;
    }
    ASSERT_EQ(rc, ErrorDatabase);
    EXPECT_TRUE(error.contains("磁盘空间不足")) << error.toStdString();
    EXPECT_EQ(brokerCount(3), before + added);
    EXPECT_EQ(brokerId(3, "F" + std::to_string(added)), 0);

    // Set 1's records 1 to 6 have codes that set 3 lacks: the copy fails somewhere in the
    // middle and must take back what it had inserted.
    QByteArray answer;
    EXPECT_EQ(server.execute("ETFQSXXSZ_COPY",
                             "<param FromFundID=\"1\" ToFundID=\"3\" "
                             "l_id=\"'1','2','3','4','5','6'\" />",
                             answer, error),
              ErrorDatabase);
    EXPECT_EQ(brokerCount(3), before + added);
}

TEST(SqliteOpen, UnopenableFilesAreReportedNotThrown)
{
    QTemporaryDir dir(testTempRoot() + "/open-XXXXXX");
    const QString garbage = dir.filePath("notadb.sqlite");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray junk(8192, 'x');
    f.write(junk);
    f.close();

    const struct
    {
        QString path;
        const char *expected;
    } cases[] = {
        {dir.filePath("missing/folder/kx.sqlite"), "无法打开"},
        {dir.path(), "无法打开"},
        {garbage, "不是数据库"},
    };
    for (const auto &c : cases) {
        RequestServer server(c.path, "admin", ServerOptions::demo());
        EXPECT_FALSE(server.isOpen()) << c.path.toStdString();
        EXPECT_TRUE(server.openError().contains(c.expected)) << server.openError().toStdString();
        QByteArray answer;
        QString error;
        EXPECT_EQ(server.execute("ETFQSXXSZ_List", listBook1, answer, error), ErrorDatabase);
        EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
    }
    QFile check(garbage);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), junk) << "a file that is no database is left alone";
}

class MigrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_target = newDatabaseTarget(m_dir);
        m_db = openDatabase(m_target, OpenMode::ReadWriteCreate, 100);
        ASSERT_TRUE(m_db->isOpen()) << m_db->errorText().toStdString();
    }
    std::string tables()
    {
        const std::string sql =
            m_db->engine() == Database::Engine::Sqlite
                ? "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"
                : "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                  "'public' AND table_name <> 'kx_schema_version' ORDER BY 1";
        std::string out = queryDatabase(m_target, sql);
        std::replace(out.begin(), out.end(), '\n', ',');
        if (!out.empty())
            out.pop_back();
        return out;
    }
    QTemporaryDir m_dir{testTempRoot() + "/migrate-XXXXXX"};
    QString m_target;
    std::unique_ptr<Database> m_db;
};

TEST_F(MigrationTest, StepsRunInOrderAndAFailingStepChangesNothing)
{
    const std::vector<Migration> v1 = {{1, "a", "CREATE TABLE a (x integer)"}};
    QString error;
    ASSERT_TRUE(migrateSchema(*m_db, v1, {}, error)) << error.toStdString();
    ASSERT_TRUE(m_db->exec("INSERT INTO a VALUES (1)"));

    const std::vector<Migration> bad = {
        v1[0],
        {2, "b", "CREATE TABLE b (y integer)"},
        {3, "c", "CREATE TABLE c (z integer); INSERT INTO nowhere VALUES (1)"}};
    EXPECT_FALSE(migrateSchema(*m_db, bad, {}, error));
    EXPECT_TRUE(error.contains("3")) << error.toStdString();
    EXPECT_EQ(schemaVersion(*m_db), 2) << "the steps before the failing one stay";
    EXPECT_EQ(tables(), "a,b");

    const std::vector<Migration> good = {
        bad[0], bad[1], {3, "c", "ALTER TABLE a ADD COLUMN w integer"}};
    ASSERT_TRUE(migrateSchema(*m_db, good, {}, error)) << error.toStdString();
    EXPECT_EQ(schemaVersion(*m_db), 3);
}

TEST_F(MigrationTest, NewDatabaseIsBuiltInOneGoOrNotAtAll)
{
    bool seeded = false;
    const auto failingSeed = [&](Database &, QString &e) {
        seeded = true;
        e = "seed failed";
        return false;
    };
    QString error;
    EXPECT_FALSE(migrateSchema(*m_db, failingSeed, error));
    EXPECT_TRUE(seeded);
    EXPECT_EQ(schemaVersion(*m_db), 0);
    EXPECT_EQ(tables(), "");
    ASSERT_TRUE(migrateSchema(*m_db, seedDemoData, error));
    EXPECT_EQ(schemaVersion(*m_db), latestSchemaVersion());
}

// A database in use is upgraded with its users signed in: the step that gives sessions their
// own idle limit keeps every session it finds, without a limit, which each instance of the
// service then judges by its own.
TEST_F(MigrationTest, AnUpgradeKeepsTheSessionsItFinds)
{
    const std::vector<Migration> &all = m_db->migrations();
    const auto limits = std::find_if(all.begin(), all.end(), [](const Migration &m) {
        return std::string(m.sql).find("idle_timeout") != std::string::npos;
    });
    ASSERT_NE(limits, all.end());
    const std::vector<Migration> before(all.begin(), limits);
    QString error;
    ASSERT_TRUE(migrateSchema(*m_db, before, seedDemoData, error)) << error.toStdString();
    ASSERT_TRUE(m_db->exec("INSERT INTO user_session (token_hash, user_id, created_at, last_seen, "
                           "expires_at) SELECT 'h', id, 100, 200, 300 FROM app_user "
                           "WHERE login = 'clerk'"));
    ASSERT_TRUE(migrateSchema(*m_db, seedDemoData, error)) << error.toStdString();
    EXPECT_EQ(schemaVersion(*m_db), latestSchemaVersion());
    EXPECT_EQ(queryDatabase(m_target, "SELECT token_hash, last_seen, expires_at, "
                                      "coalesce(idle_timeout, -1) FROM user_session"),
              "h|200|300|-1\n");
}

TEST_F(MigrationTest, LaterVersionIsRefused)
{
    ASSERT_TRUE(m_db->exec("CREATE TABLE t (x integer)"));
    ASSERT_TRUE(m_db->setSchemaVersion(99));
    QString error;
    EXPECT_FALSE(migrateSchema(*m_db, seedDemoData, error));
    EXPECT_TRUE(error.contains("99")) << error.toStdString();
    EXPECT_EQ(schemaVersion(*m_db), 99);
    EXPECT_EQ(tables(), "t");
}

} // namespace
