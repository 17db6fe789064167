// A production database: made empty with the dictionaries and one administrator, then its
// account sets, users and grants administered; no demo data anywhere.

#include "ServerFixture.h"

#include "server/Database.h"
#include "server/RequestResult.h"
#include "server/Schema.h"
#include "server/admin/Administration.h"

#include <functional>

using namespace kxserver;
using namespace kxtest;

namespace {

// Runs the administration functions on an open database handle and checks what they did through
// request servers and plain SQL. SetUp makes a new database, opens it and initialises it with the
// administrator chief, so a test starts with one user and without account sets or grants. From
// then on m_db takes the administration calls, while query() and call() reach the same database by
// its target. The later tests read back the security log those calls leave, and on PostgreSQL
// connect as a second role to check what it is denied.
class ProductionDatabase : public ::testing::Test
{
protected:
    // The checks are ASSERTs because gtest does not run a test's body after a fatal failure in
    // SetUp; the tests can therefore use m_db without testing it again.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_target = newDatabaseTarget(m_dir);
        ASSERT_FALSE(m_target.isEmpty());
        m_db = openDatabase(m_target, OpenMode::ReadWriteCreate, 1000);
        ASSERT_TRUE(m_db->isOpen()) << m_db->errorText().toStdString();
        QString error;
        ASSERT_TRUE(initDatabase(*m_db, "chief", "王主管", error)) << error.toStdString();
    }
    std::string query(const std::string &sql) const { return queryDatabase(m_target, sql); }
    // Builds a new server for each call, so a grant or revocation made through m_db just before is
    // met by a server that has seen nothing earlier.
    Reply call(const QString &user, const QString &name, const QString &params)
    {
        RequestServer server(m_target, user);
        Reply r;
        r.result = server.execute(name, params, r.answer, r.error);
        return r;
    }

    // Declared before m_db and so destroyed after it: the database handle is closed before the
    // folder that may hold its file is removed.
    QTemporaryDir m_dir{testTempRoot() + "/prod-XXXXXX"};
    QString m_target;
    std::unique_ptr<Database> m_db;
};

TEST_F(ProductionDatabase, IsMadeWithTheDictionariesAndOneAdministratorOnly)
{
    EXPECT_EQ(m_db->schemaVersion(), latestSchemaVersion());
    EXPECT_EQ(query("SELECT login, name, is_admin FROM app_user"), "chief|王主管|1\n");
    EXPECT_EQ(query("SELECT count(*) FROM member_type"), "4\n");
    for (const char *table : {"broker", "account_set", "book_grant", "form_grant"})
        EXPECT_EQ(query(std::string("SELECT count(*) FROM ") + table), "0\n") << table;
    // Having no account sets is a success with an empty answer, not an error.
    const Reply books = call("chief", "SYS_BookList", "<Params BookType=\"\"/>");
    EXPECT_EQ(books.result, 0) << books.error.toStdString();
    EXPECT_TRUE(answerRows(books.answer).empty());
    // The unknown login is reported as the result of the request; constructing the server for it
    // does not fail.
    EXPECT_EQ(call("admin", "SYS_DBDate", "<Params/>").result, ErrorUnknownUser)
        << "no demo administrator";

    // A second initialisation must be refused as a whole: the login "other" may not appear beside
    // chief.
    QString error;
    const std::string before = query("SELECT login FROM app_user");
    EXPECT_FALSE(initDatabase(*m_db, "other", "别人", error));
    EXPECT_TRUE(error.contains("已经初始化")) << error.toStdString();
    EXPECT_EQ(query("SELECT login FROM app_user"), before);
}

// Follows one user through his grants. What li may do on a set needs both the form grant and the
// grant on that set, and a set he has no grant for is answered as a bad parameter, not as a
// missing right.
TEST_F(ProductionDatabase, UsersAndGrantsDecideWhatEachMayDo)
{
    QString error;
    ASSERT_TRUE(addBook(*m_db, 10, "恒生ETF", "ETF基金", error)) << error.toStdString();
    ASSERT_TRUE(addBook(*m_db, 11, "红利ETF", "ETF基金", error)) << error.toStdString();
    ASSERT_TRUE(createUser(*m_db, "li", "李会计", false, error)) << error.toStdString();
    ASSERT_TRUE(grantBook(*m_db, "li", 10, RightEdit, error)) << error.toStdString();
    ASSERT_TRUE(grantForm(*m_db, "li", "TFrmETFQSXXSZ", RightAll, error)) << error.toStdString();

    // The table was empty, so this broker gets id 1, which the two deletes below name. The first
    // is refused although the form grant holds every right, because the grant on set 10 holds edit
    // alone.
    const QString add10 = brokerParams("", "10", "1001", "华鼎证券", "200001");
    EXPECT_EQ(call("li", "ETFQSXXSZ_Add", add10).result, 1);
    EXPECT_EQ(call("li", "ETFQSXXSZ_Del", "<Params id=\"'1'\"/>").result, ErrorNoRight);
    EXPECT_EQ(call("li", "ETFQSXXSZ_List", "<param FundID=\"11\"/>").result, ErrorBadParams);
    // The form's rights come back as a number: edit and delete together are 3, the value
    // parseRights gives for "edit,delete" in the next test.
    EXPECT_EQ(
        call("li", "SYS_FormGrant", "<Params Form=\"TFrmETFQSXXSZ\"/>").rows().at(0).at("grant"),
        "3");

    ASSERT_TRUE(grantBook(*m_db, "li", 10, RightAll, error)) << "a second grant replaces the first";
    EXPECT_EQ(call("li", "ETFQSXXSZ_Del", "<Params id=\"'1'\"/>").result, 1);
    // Without the set's grant, set 10 is answered as set 11 was above, though the form grant still
    // stands.
    ASSERT_TRUE(revokeBook(*m_db, "li", 10, error)) << error.toStdString();
    EXPECT_EQ(call("li", "ETFQSXXSZ_List", "<param FundID=\"10\"/>").result, ErrorBadParams);

    const std::optional<QString> text = describe(*m_db, error);
    ASSERT_TRUE(text) << error.toStdString();
    EXPECT_TRUE(text->contains("book 10 恒生ETF (ETF基金)")) << text->toStdString();
    EXPECT_TRUE(text->contains("user chief 王主管 administrator")) << text->toStdString();
    EXPECT_TRUE(text->contains("grant li form TFrmETFQSXXSZ edit,delete")) << text->toStdString();
    EXPECT_FALSE(text->contains("grant li book 10")) << text->toStdString();
}

TEST_F(ProductionDatabase, RefusedCommandsSayWhyAndChangeNothing)
{
    QString error;
    ASSERT_TRUE(addBook(*m_db, 10, "恒生ETF", "ETF基金", error));
    // The three tables the commands below could write, as text and in a fixed order, so that equal
    // text means unchanged rows. No grant exists yet, so the last part must stay empty.
    const std::string before = query("SELECT * FROM app_user ORDER BY id") +
                               query("SELECT * FROM account_set ORDER BY id") +
                               query("SELECT * FROM book_grant ORDER BY user_id");
    // Each command is paired with a piece of the message it must give. The login of 21 letters
    // must be answered with the limit, 20; the last command names a user and a set that both
    // exist, so just the grant is missing.
    const struct
    {
        std::function<bool(QString &)> command;
        const char *reason;
    } cases[] = {
        {[&](QString &e) { return createUser(*m_db, "chief", "又一个", false, e); }, "已存在"},
        {[&](QString &e) { return createUser(*m_db, "", "无名", false, e); }, "不能为空"},
        {[&](QString &e) { return createUser(*m_db, QString(21, 'u'), "长", false, e); }, "20"},
        {[&](QString &e) { return createUser(*m_db, "a\tb", "控制", false, e); }, "控制字符"},
        {[&](QString &e) { return addBook(*m_db, 10, "重复", "ETF基金", e); }, "已存在"},
        {[&](QString &e) { return addBook(*m_db, 0, "零", "ETF基金", e); }, "正整数"},
        {[&](QString &e) { return grantBook(*m_db, "nobody", 10, 1, e); }, "nobody"},
        {[&](QString &e) { return grantBook(*m_db, "chief", 99, 1, e); }, "99"},
        {[&](QString &e) { return revokeBook(*m_db, "chief", 10, e); }, "没有授权"},
    };
    for (const auto &c : cases) {
        // Cleared so that the message of the command before cannot satisfy this check.
        error.clear();
        EXPECT_FALSE(c.command(error)) << c.reason;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
    }
    EXPECT_EQ(query("SELECT * FROM app_user ORDER BY id") +
                  query("SELECT * FROM account_set ORDER BY id") +
                  query("SELECT * FROM book_grant ORDER BY user_id"),
              before);
    EXPECT_EQ(parseRights("edit,delete"), 3);
    // Zero is a valid answer, read without further rights, and differs from the empty optional for
    // an unknown word. Callers have to test has_value(), not the number.
    EXPECT_EQ(parseRights("read"), 0);
    EXPECT_FALSE(parseRights("write").has_value());
}

} // namespace

namespace {

// Every change of users and rights is in the security log, in a chain that verifies, and
// nothing in it is a secret.
TEST_F(ProductionDatabase, ChangesOfUsersAndRightsAreInTheSecurityLog)
{
    QString error;
    ASSERT_TRUE(addBook(*m_db, 7, "沪深300ETF", "ETF基金", error)) << error.toStdString();
    ASSERT_TRUE(createUser(*m_db, "li", "李会计", false, error)) << error.toStdString();
    ASSERT_TRUE(grantBook(*m_db, "li", 7, RightEdit, error)) << error.toStdString();
    ASSERT_TRUE(grantForm(*m_db, "li", "TFrmETFQSXXSZ", RightAll, error)) << error.toStdString();
    ASSERT_TRUE(revokeBook(*m_db, "li", 7, error)) << error.toStdString();
    // A refused change is not in the log.
    EXPECT_FALSE(revokeBook(*m_db, "li", 7, error));
    // Five rows: the init written in SetUp and four changes of users and rights. Adding the
    // account set leaves no row here, and neither does the refused second revoke.
    EXPECT_EQ(query("SELECT action, subject, detail FROM security_log ORDER BY seq"),
              "init|chief|administrator 王主管\n"
              "add-user|li|name 李会计\n"
              "grant|li|book 7 edit\n"
              "grant|li|form TFrmETFQSXXSZ edit,delete\n"
              "revoke|li|book 7\n");
    EXPECT_EQ(query("SELECT count(*) FROM security_log WHERE actor NOT LIKE 'system:%'"), "0\n");
    QString report;
    EXPECT_TRUE(verifyAudit(*m_db, report, error)) << report.toStdString() << error.toStdString();
    EXPECT_TRUE(report.contains("security_log: 5 rows fit")) << report.toStdString();
}

// The service's role may write brokers and read the trail, but not change or remove a row
// of it, whatever SQL it sends.
TEST_F(ProductionDatabase, PostgresServiceRoleMayOnlyInsertIntoTheAuditTables)
{
    if (testStore() != Store::Postgres)
        GTEST_SKIP() << "roles are PostgreSQL's";
    // CREATE ROLE has no IF NOT EXISTS, and roles belong to the whole cluster, not to one
    // database, so an earlier run of this test in the same cluster may have left the role behind.
    ASSERT_EQ(query("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                    "'kx_service') THEN CREATE ROLE kx_service LOGIN; END IF; END $$"),
              "");
    QString error;
    ASSERT_TRUE(addBook(*m_db, 7, "沪深300ETF", "ETF基金", error)) << error.toStdString();
    // A name with more SQL behind it is refused as a role name; the broker table it mentions is
    // still needed by the Add below.
    EXPECT_FALSE(grantServiceRole(*m_db, "kx_service; DROP TABLE broker", error));
    ASSERT_TRUE(grantServiceRole(*m_db, "kx_service", error)) << error.toStdString();
    // The same database under the other login. This relies on the target starting with the user
    // kx; otherwise the replacement changes nothing and the statements below run as the owner.
    QString asService = m_target;
    asService.replace("postgresql://kx@", "postgresql://kx_service@");
    RequestServer server(asService, "chief");
    QByteArray answer;
    ASSERT_EQ(server.execute("ETFQSXXSZ_Add", brokerParams("", "7", "1001", "华鼎", "000001"), answer,
                             error),
              1)
        << error.toStdString();
    // queryDatabase returns a failure as text, so a refusal is recognised by PostgreSQL's own
    // message in the result.
    for (const char *sql : {"UPDATE audit_log SET code = 'x'", "DELETE FROM audit_log",
                            "TRUNCATE audit_log", "UPDATE security_log SET detail = ''",
                            "DELETE FROM security_log"})
        EXPECT_NE(queryDatabase(asService, sql).find("permission denied"), std::string::npos) << sql;
    // Reading is still allowed, and the one row is that of the Add above, untouched by the
    // statements refused.
    EXPECT_EQ(queryDatabase(asService, "SELECT count(*) FROM audit_log"), "1\n");
}

} // namespace
