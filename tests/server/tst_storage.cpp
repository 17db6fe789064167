#include "ServerFixture.h"

#include "server/RequestResult.h"
#include "server/Schema.h"
#include "server/SeedData.h"
#include "server/SqliteDatabase.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kxserver;
using namespace kxtest;

namespace {

const QString listBook1 = "<param FundID=\"1\" FundName=\"沪深300ETF\"/>";

QString addParams(int book, const QString &code)
{
    return brokerParams("", QString::number(book), code, "测试证券有限责任公司", "123456");
}

TEST_F(ServerFixture, NewDatabaseIsMigratedSeededAndInWalMode)
{
    EXPECT_EQ(scalar("PRAGMA user_version"), std::to_string(latestSchemaVersion()));
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    EXPECT_GE(std::stoi(scalar("SELECT count(*) FROM account_set WHERE kind = 'ETF基金'")), 3);
    EXPECT_GE(std::stoi(scalar("SELECT count(*) FROM account_set WHERE kind <> 'ETF基金'")), 1);
    EXPECT_GE(std::stoi(scalar("SELECT count(*) FROM broker")), 24);
    EXPECT_GE(std::stoi(scalar("SELECT count(*) FROM dictionary WHERE kind = '券商会员类型'")), 3);
    EXPECT_EQ(scalar("SELECT group_concat(login) FROM app_user"), "admin,clerk,viewer");
    // Every seeded broker obeys the rules a request would enforce.
    EXPECT_EQ(scalar("SELECT count(*) FROM broker WHERE length(vc_qsdm) > 20 OR length(vc_qsmc) "
                     "> 100 OR length(vc_xwhy) > 20 OR length(vc_bfjzh) > 20 OR (l_qshylx IS NOT "
                     "NULL AND CAST(l_qshylx AS TEXT) NOT IN (SELECT code FROM dictionary))"),
              "0");
}

TEST_F(ServerFixture, ReopeningKeepsTheDataAndDoesNotSeedAgain)
{
    ASSERT_EQ(admin("ETFQSXXSZ_Add", addParams(1, "7001")).result, 1);
    const std::string before = snapshot();
    RequestServer again(path(), "admin");
    ASSERT_TRUE(again.isOpen()) << again.openError().toStdString();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ServerFixture, TwoConnectionsOnOneFileSeeEachOthersWrites)
{
    RequestServer other(path(), "clerk");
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

TEST_F(ServerFixture, LockedPastTheTimeoutFailsClearlyAndWritesNothing)
{
    sqlite3 *locker = nullptr;
    ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string before = snapshot();

    RequestServer impatient(path(), "admin", ServerOptions{50});
    QByteArray answer;
    QString error;
    EXPECT_EQ(impatient.execute("ETFQSXXSZ_Add", addParams(1, "7004"), answer, error),
              ErrorDatabase);
    EXPECT_TRUE(error.contains("占用")) << error.toStdString();
    EXPECT_EQ(impatient.execute("ETFQSXXSZ_Del", "<Params id=\"'1'\"/>", answer, error),
              ErrorDatabase);
    // WAL: readers are not held up by the writer.
    EXPECT_EQ(impatient.execute("ETFQSXXSZ_List", listBook1, answer, error), 0);

    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(impatient.execute("ETFQSXXSZ_Add", addParams(1, "7004"), answer, error), 1);
}

TEST(ServerOpen, NewFileLockedByAnotherHostOpensOnTheNextRequest)
{
    QTemporaryDir dir(testTempRoot() + "/lockopen-XXXXXX");
    const QString file = dir.filePath("kx.sqlite");
    sqlite3 *locker = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    RequestServer server(file, "admin", ServerOptions{50});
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

// Sets or clears the immutable flag, which holds even for root; false where the file
// system or the capabilities do not allow it.
bool setImmutable(const QString &file, bool on)
{
    const int fd = ::open(file.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

class ReadOnlyFile : public ServerFixture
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

TEST_F(ReadOnlyFile, WritesFailClearlyAndReadsGoOn)
{
    ASSERT_EQ(admin("ETFQSXXSZ_Add", addParams(1, "7005")).result, 1);
    const std::string before = snapshot();
    if (!makeUnwritable())
        GTEST_SKIP() << "cannot make a file unwritable here";

    RequestServer server(path(), "admin");
    QByteArray answer;
    QString error;
    const int add = server.execute("ETFQSXXSZ_Add", addParams(1, "7006"), answer, error);
    EXPECT_EQ(add, ErrorDatabase);
    EXPECT_FALSE(error.isEmpty());
    const int list = server.execute("ETFQSXXSZ_List", listBook1, answer, error);
    EXPECT_TRUE(list == 0 || (list == ErrorDatabase && !error.isEmpty())) << list;
    if (list == 0) {
        EXPECT_EQ(answerRows(answer).size(), 10u);
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ReadOnlyFile, ReadOnlyConnectionRefusesEveryWrite)
{
    auto db = std::make_unique<Database>();
    ASSERT_TRUE(db->open(path(), Database::Mode::ReadOnly, 100));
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

TEST_F(ServerFixture, FullDiskFailsTheWriteThatDoesNotFitAndKeepsTheRest)
{
    auto db = std::make_unique<Database>();
    ASSERT_TRUE(db->open(path(), Database::Mode::ReadWrite, 100));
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

TEST(ServerOpen, UnopenableFilesAreReportedNotThrown)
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
        RequestServer server(c.path, "admin");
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
        ASSERT_TRUE(m_db.open(m_dir.filePath("m.sqlite"), Database::Mode::ReadWriteCreate, 100));
    }
    std::string tables()
    {
        Statement st = m_db.prepare("SELECT group_concat(name) FROM (SELECT name FROM "
                                    "sqlite_schema WHERE type = 'table' ORDER BY name)");
        return st.step() == Statement::Step::Row ? st.columnText(0).toStdString() : "?";
    }
    QTemporaryDir m_dir{testTempRoot() + "/migrate-XXXXXX"};
    Database m_db;
};

TEST_F(MigrationTest, StepsRunInOrderAndAFailingStepChangesNothing)
{
    const std::vector<Migration> v1 = {{1, "a", "CREATE TABLE a (x)"}};
    QString error;
    ASSERT_TRUE(migrateSchema(m_db, v1, {}, error)) << error.toStdString();
    ASSERT_TRUE(m_db.exec("INSERT INTO a VALUES (1)"));

    const std::vector<Migration> bad = {
        v1[0],
        {2, "b", "CREATE TABLE b (y)"},
        {3, "c", "CREATE TABLE c (z); INSERT INTO nowhere VALUES (1)"}};
    EXPECT_FALSE(migrateSchema(m_db, bad, {}, error));
    EXPECT_TRUE(error.contains("3")) << error.toStdString();
    EXPECT_EQ(schemaVersion(m_db), 2) << "the steps before the failing one stay";
    EXPECT_EQ(tables(), "a,b");

    const std::vector<Migration> good = {bad[0], bad[1], {3, "c", "ALTER TABLE a ADD COLUMN w"}};
    ASSERT_TRUE(migrateSchema(m_db, good, {}, error)) << error.toStdString();
    EXPECT_EQ(schemaVersion(m_db), 3);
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
    EXPECT_FALSE(migrateSchema(m_db, schemaMigrations(), failingSeed, error));
    EXPECT_TRUE(seeded);
    EXPECT_EQ(schemaVersion(m_db), 0);
    EXPECT_EQ(tables(), "");
    ASSERT_TRUE(migrateSchema(m_db, schemaMigrations(), seedDemoData, error));
    EXPECT_EQ(schemaVersion(m_db), latestSchemaVersion());
}

TEST_F(MigrationTest, LaterVersionIsRefused)
{
    ASSERT_TRUE(m_db.exec("CREATE TABLE t (x); PRAGMA user_version = 99"));
    QString error;
    EXPECT_FALSE(migrateSchema(m_db, schemaMigrations(), seedDemoData, error));
    EXPECT_TRUE(error.contains("99")) << error.toStdString();
    EXPECT_EQ(schemaVersion(m_db), 99);
    EXPECT_EQ(tables(), "t");
}

} // namespace
