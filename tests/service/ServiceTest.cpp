// kxserver as the deployment runs it: a real process on 127.0.0.1, driven through the host's
// own transport (ServiceClient under BussinessMethod) and through kxhost --request.

#include "HeldConnection.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"
#include "hostlib/Dllinterface.h"
#include "server/service/ServiceProtocol.h"

#include <QThread>

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using kxhost::ServiceClient;
using kxhost::ServiceEndpoint;
using kxtest::ServiceHarness;
namespace protocol = kxservice::protocol;

ServiceEndpoint endpointOf(const QString &url, const QString &caFile = {})
{
    ServiceEndpoint e;
    e.url = url;
    e.caFile = caFile;
    return e;
}

struct Reply
{
    int result = 0;
    QString error;
    QByteArray answer;
};

// One request through BussinessMethod on the client's transport, as the module sends it.
Reply send(ServiceClient &client, const QString &name, const QString &params)
{
    // The transport is one per process, so send() must not run in two threads at once. The former
    // one is put back because the client, and its transport with it, may be gone before the next
    // request.
    const kxlib::RequestTransport previous = kxlib::SetRequestTransport(client.transport());
    Reply r;
    kxrt::Variant answer;
    r.result = kxlib::BussinessMethod(name, params, answer, r.error);
    r.answer = answer.toBytes();
    kxlib::SetRequestTransport(previous);
    return r;
}

QString addParams(const QString &book, const QString &code)
{
    return QStringLiteral("<Param id=\"\" FundID=\"%1\" qsdm=\"%2\" qsmc=\"测试券商\" xwhy=\"X01\" "
                          "bfjzh=\"\" qshylx=\"\"/>")
        .arg(book, code);
}

class ServiceTest : public ::testing::Test
{
protected:
    void startService(const QStringList &options = {})
    {
        ASSERT_TRUE(m_service.start(QStringList{"--failed-signin-delay", "0"} + options))
            << m_service.startError().toStdString();
    }
    std::unique_ptr<ServiceClient> signedIn(const QString &user, const QString &password,
                                            int retrySeconds = ServiceEndpoint().retrySeconds)
    {
        ServiceEndpoint endpoint = endpointOf(m_service.url());
        endpoint.retrySeconds = retrySeconds;
        auto client = std::make_unique<ServiceClient>(endpoint);
        QString error;
        EXPECT_GE(client->signIn(user, password, error), 0) << error.toStdString();
        return client;
    }
    int brokers(int book) const
    {
        return std::stoi(
            m_service.scalar("SELECT count(*) FROM broker WHERE l_ztbh = " + std::to_string(book)));
    }

    // The ids of the brokers WHERE, each in quotes, as a COPY names them.
    QString quotedIds(const std::string &where) const
    {
        // The two stores name the joining aggregate differently. In SQL '''' is a string of one
        // quote, so the ids 10 and 12 come out as '10','12'.
        const std::string join = m_service.isPostgres() ? "string_agg" : "group_concat";
        return QString::fromStdString(m_service.scalar(
            "SELECT " + join + "('''' || L_ID || '''', ',') FROM broker WHERE " + where));
    }

    void TearDown() override
    {
        // The service is stopped before its stderr is read, so that the text checked is complete.
        if (m_service.isRunning())
            m_service.stop();
        // PostgreSQL's warnings (a ROLLBACK outside a transaction, say) reach the service's
        // stderr only: each one is a fault, though every answer was right.
        const QByteArray err = m_service.standardError();
        EXPECT_FALSE(err.contains("WARNING:")) << err.toStdString();
    }

    ServiceHarness m_service;
};

TEST_F(ServiceTest, WrongPasswordsAndUnknownUsersGetOneAnswerTheRightPasswordServes)
{
    startService();
    ServiceClient client(endpointOf(m_service.url()));
    QString error;
    // A wrong password and an unknown name must give the same code and the same words, or the
    // answer would tell which names exist.
    EXPECT_EQ(client.signIn("clerk", "not-the-password", error), protocol::ErrorSignIn);
    EXPECT_EQ(error, QStringLiteral("用户名或密码错误"));
    EXPECT_EQ(client.signIn("nobody", kxtest::ClerkPassword, error), protocol::ErrorSignIn);
    EXPECT_EQ(error, QStringLiteral("用户名或密码错误"));
    EXPECT_FALSE(client.isSignedIn());

    const Reply list = send(client, "ETFQSXXSZ_List", "<param FundID=\"1\"/>");
    EXPECT_EQ(list.result, protocol::ErrorSession) << "nothing is served before sign-in";

    ASSERT_GE(client.signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    const Reply ok = send(client, "ETFQSXXSZ_List", "<param FundID=\"1\"/>");
    EXPECT_EQ(ok.result, 0) << ok.error.toStdString();
    EXPECT_TRUE(ok.answer.contains("<z:row")) << "the rows of the account set come back";
}

TEST_F(ServiceTest, FailedSignInsAreLimitedPerUser)
{
    startService();
    ServiceClient client(endpointOf(m_service.url()));
    QString error;
    // Five failures use up the limit: the sixth attempt, with the right password, is refused with
    // a different message.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(client.signIn("clerk", "guess-" + QString::number(i), error),
                  protocol::ErrorSignIn)
            << error.toStdString();
    EXPECT_EQ(client.signIn("clerk", kxtest::ClerkPassword, error), protocol::ErrorSignIn)
        << "even the right password waits out the limit";
    EXPECT_TRUE(error.contains(QStringLiteral("次数过多"))) << error.toStdString();
    // Both users come from the same address, so a limit counted by address alone would fail here.
    EXPECT_GE(client.signIn("viewer", kxtest::ViewerPassword, error), 0)
        << "another user from the same address is not locked out: " << error.toStdString();
}

// A department starting work: many hosts sign in at the same moment, several of them as one
// user, and every one is served.
TEST_F(ServiceTest, SignInsAtTheSameMomentOfOneUserAndOfSeveralAllSucceed)
{
    startService();
    // Two thirds of the hosts as one user, the rest as two others.
    const std::pair<QString, QString> users[] = {{"clerk", kxtest::ClerkPassword},
                                                 {"admin", kxtest::AdminPassword},
                                                 {"viewer", kxtest::ViewerPassword}};
    constexpr int Hosts = 24;
    // The vectors have their full size before a thread starts and each thread writes at its own
    // index, so no lock is needed; they are read after the joins.
    std::vector<int> signIn(Hosts), list(Hosts);
    std::vector<QString> errors(Hosts);
    std::vector<std::thread> hosts;
    for (int i = 0; i < Hosts; ++i) {
        hosts.emplace_back([&, i] {
            // Hosts 0 to 15 are clerk. From 16 on the index is 1 + i % 2, so 16 is admin, 17 is
            // viewer, and so on, four hosts each.
            const auto &[user, password] = users[i < 16 ? 0 : 1 + i % 2];
            ServiceClient client(endpointOf(m_service.url()));
            signIn[size_t(i)] = client.signIn(user, password, errors[size_t(i)]);
            // Straight through the client: the transport that send() installs is one per
            // process, as in a host, and these threads stand for hosts of their own.
            QByteArray answer;
            QString error;
            list[size_t(i)] =
                client.transport()("ETFQSXXSZ_List", "<param FundID=\"1\"/>", answer, error);
        });
    }
    for (std::thread &t : hosts)
        t.join();
    for (int i = 0; i < Hosts; ++i) {
        EXPECT_GE(signIn[size_t(i)], 0) << i << ": " << errors[size_t(i)].toStdString();
        EXPECT_EQ(list[size_t(i)], 0) << i;
    }
}

// Guesses sent at once all pass the first look at the count, made before the hashing; the
// counting after it still answers no more of them than the limit allows.
TEST_F(ServiceTest, FailedSignInsAtTheSameMomentStayWithinTheLimit)
{
    startService();
    // Twelve guesses against a limit of five leave seven that must be told to wait.
    constexpr int Guesses = 12;
    std::vector<QString> answers(Guesses);
    std::vector<std::thread> guessers;
    for (int i = 0; i < Guesses; ++i) {
        guessers.emplace_back([&, i] {
            ServiceClient client(endpointOf(m_service.url()));
            EXPECT_EQ(client.signIn("clerk", "guess-" + QString::number(i), answers[size_t(i)]),
                      protocol::ErrorSignIn);
        });
    }
    for (std::thread &t : guessers)
        t.join();
    const auto wrong =
        std::count(answers.begin(), answers.end(), QStringLiteral("用户名或密码错误"));
    // Exactly five, not at most five: fewer would mean that a guess was counted twice or turned
    // away too early.
    EXPECT_EQ(wrong, 5) << "answered as wrong: exactly the limit";
    for (const QString &answer : answers) {
        EXPECT_TRUE(answer == QStringLiteral("用户名或密码错误") ||
                    answer.contains(QStringLiteral("次数过多")))
            << answer.toStdString();
    }
    ServiceClient client(endpointOf(m_service.url()));
    QString error;
    EXPECT_EQ(client.signIn("clerk", kxtest::ClerkPassword, error), protocol::ErrorSignIn);
    EXPECT_TRUE(error.contains(QStringLiteral("次数过多"))) << error.toStdString();
}

TEST_F(ServiceTest, AnIdleSessionEndsAndTheHostMaySignInAgain)
{
    startService({"--idle-timeout", "60"});
    auto client = signedIn("clerk", kxtest::ClerkPassword);
    EXPECT_EQ(send(*client, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result, 0);
    // Idle past the limit by the database's clock: its last request and its sign-in put back.
    ASSERT_TRUE(m_service.exec("UPDATE user_session SET last_seen = last_seen - 120, "
                               "created_at = created_at - 120"));
    const Reply expired = send(*client, "ETFQSXXSZ_List", "<param FundID=\"1\"/>");
    EXPECT_EQ(expired.result, protocol::ErrorSession);
    EXPECT_EQ(expired.error, QStringLiteral("登录已过期，请重新登录"));
    EXPECT_EQ(m_service.scalar("SELECT count(*) FROM user_session"), "0")
        << "the ended session is removed";

    // The window host asks for the password again and the request goes through.
    int asked = 0;
    client->onSessionEnded = [&](const QString &) {
        ++asked;
        QString error;
        return client->signIn("clerk", kxtest::ClerkPassword, error) >= 0;
    };
    EXPECT_EQ(send(*client, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result, 0);
    EXPECT_EQ(asked, 1);
}

TEST_F(ServiceTest, ADisabledUserOrAChangedPasswordEndsTheSessions)
{
    startService();
    auto clerk = signedIn("clerk", kxtest::ClerkPassword);
    // The command runs as a process of its own and is given only the database, so the running
    // service has to take the user's state from there on the next request.
    ASSERT_EQ(m_service.admin({"disable-user", "--db", m_service.databasePath(), "--user", "clerk"})
                  .exitCode,
              0);
    EXPECT_EQ(send(*clerk, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result,
              protocol::ErrorSession);
    QString error;
    // With the right password the refusal names its cause, a disabled user, unlike the common
    // answer for a wrong password.
    EXPECT_EQ(clerk->signIn("clerk", kxtest::ClerkPassword, error), protocol::ErrorSignIn);
    EXPECT_TRUE(error.contains(QStringLiteral("已被停用"))) << error.toStdString();

    ASSERT_EQ(m_service.admin({"enable-user", "--db", m_service.databasePath(), "--user", "clerk"})
                  .exitCode,
              0);
    ASSERT_GE(clerk->signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    const QString file = m_service.writeFile("new.pw", "a-new-password\n");
    ASSERT_EQ(m_service
                  .admin({"passwd", "--db", m_service.databasePath(), "--user", "clerk",
                          "--password-file", file})
                  .exitCode,
              0);
    // The session opened with the old password is refused before any new sign-in; then the old
    // password itself fails and the new one serves.
    EXPECT_EQ(send(*clerk, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result,
              protocol::ErrorSession);
    EXPECT_EQ(clerk->signIn("clerk", kxtest::ClerkPassword, error), protocol::ErrorSignIn);
    EXPECT_GE(clerk->signIn("clerk", "a-new-password", error), 0) << error.toStdString();
}

// A sign-in with the old password while an administrator changes it: the sign-in reads the
// old hash and verifies against it, then meets the change, held uncommitted by another
// connection for a moment. It must not come out with a session that the change did not end.
TEST_F(ServiceTest, PostgresASignInRacingAPasswordChangeGetsNoSession)
{
    startService();
    PGconn *admin = PQconnectdb(m_service.databasePath().toUtf8().constData());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    // BEGIN inside the string keeps the transaction open after PQexec returns. The row of clerk
    // stays locked with its new hash, while other connections still read the old one.
    PQclear(PQexec(admin, "BEGIN; UPDATE app_user SET password_hash = 'changed' "
                          "WHERE login = 'clerk'; DELETE FROM user_session WHERE user_id = "
                          "(SELECT id FROM app_user WHERE login = 'clerk')"));
    // The commit needs its own thread since signIn blocks the main one. Nothing else uses the
    // connection until the join, as libpq allows one thread at a time on it.
    std::thread committer([admin] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        PQclear(PQexec(admin, "COMMIT"));
    });
    ServiceClient client(endpointOf(m_service.url()));
    QString error;
    const int rc = client.signIn("clerk", kxtest::ClerkPassword, error);
    committer.join();
    PQfinish(admin);
    EXPECT_EQ(rc, protocol::ErrorSignIn) << error.toStdString();
    // Counting the rows catches a session that was created although the client was told of a
    // refusal.
    EXPECT_EQ(m_service.scalar("SELECT count(*) FROM user_session s JOIN app_user u ON "
                               "u.id = s.user_id WHERE u.login = 'clerk'"),
              "0");
}

TEST_F(ServiceTest, RightsComeFromTheSessionNotFromTheClient)
{
    startService();
    auto viewer = signedIn("viewer", kxtest::ViewerPassword);
    const int before = brokers(1);
    const Reply add = send(*viewer, "ETFQSXXSZ_Add", addParams("1", "V001"));
    EXPECT_EQ(add.result, -2) << add.error.toStdString();
    EXPECT_EQ(brokers(1), before);
    // A user attribute in the parameters is just another attribute.
    const Reply claimed =
        send(*viewer, "ETFQSXXSZ_Add",
             "<Param id=\"\" FundID=\"1\" qsdm=\"V002\" qsmc=\"x\" xwhy=\"x\" bfjzh=\"\" "
             "qshylx=\"\" user=\"admin\"/>");
    EXPECT_LT(claimed.result, 0);
    EXPECT_EQ(brokers(1), before);

    // The clerk's request has the same form as the viewer's first one and goes through, which
    // shows that the refusal was about rights.
    auto clerk = signedIn("clerk", kxtest::ClerkPassword);
    EXPECT_GE(send(*clerk, "ETFQSXXSZ_Add", addParams("1", "C001")).result, 0);
    EXPECT_EQ(brokers(1), before + 1);
}

// The account a request runs with is read with its session, each time: a user made or unmade
// administrator while signed in has the new rights from his next request on, with no sign-in
// in between.
TEST_F(ServiceTest, AChangeOfRightsCountsFromTheNextRequestOfAnOpenSession)
{
    startService();
    auto viewer = signedIn("viewer", kxtest::ViewerPassword);
    const int before = brokers(1);
    struct Step
    {
        int admin;
        const char *code;
        bool added;
    };
    for (const Step &step :
         {Step{0, "R001", false}, Step{1, "R002", true}, Step{0, "R003", false}}) {
        ASSERT_TRUE(m_service.exec("UPDATE app_user SET is_admin = " + std::to_string(step.admin) +
                                   " WHERE login = 'viewer'"));
        const Reply add = send(*viewer, "ETFQSXXSZ_Add", addParams("1", step.code));
        EXPECT_EQ(add.result >= 0, step.added)
            << step.code << ": " << add.result << " " << add.error.toStdString();
    }
    EXPECT_EQ(brokers(1), before + 1);
}

// Two hosts load the same broker; the second save is refused and the first one's stays.
TEST_F(ServiceTest, TheSecondOfTwoClientsEditingOneRecordIsRefused)
{
    startService();
    auto clerk = signedIn("clerk", kxtest::ClerkPassword);
    auto admin = signedIn("admin", kxtest::AdminPassword);
    const std::string id = m_service.scalar("SELECT min(L_ID) FROM broker WHERE l_ztbh = 2");
    const QString item = QStringLiteral("<Params id=\"%1\"/>").arg(QString::fromStdString(id));
    // Both clients read version 1 before either saves. The first save must move the stored version
    // on, so that the second one's version="1" no longer matches.
    for (ServiceClient *client : {clerk.get(), admin.get()})
        ASSERT_TRUE(send(*client, "ETFQSXXSZ_Item", item).answer.contains("row_version=\"1\""));
    const auto save = [&](ServiceClient &client, const QString &name) {
        // %1 stands twice in the text, so the id also makes the code: id 12 gives S12.
        return send(client, "ETFQSXXSZ_Edit",
                    QStringLiteral("<Param id=\"%1\" FundID=\"2\" qsdm=\"S%1\" qsmc=\"%2\" "
                                   "xwhy=\"X\" bfjzh=\"\" qshylx=\"\" version=\"1\"/>")
                        .arg(QString::fromStdString(id), name));
    };
    EXPECT_EQ(save(*clerk, "张会计的修改").result, 1);
    const Reply second = save(*admin, "管理员的修改");
    EXPECT_EQ(second.result, -11);
    EXPECT_EQ(second.error, QStringLiteral("该记录已被其他用户修改，请刷新后重试"));
    EXPECT_EQ(m_service.scalar("SELECT vc_qsmc FROM broker WHERE L_ID = " + id), "张会计的修改");
}

// Requests held on purpose past their time limit (another connection holds what they need,
// for longer than the 5 s lock wait) are cancelled at the limit, whatever the machine's
// speed, and leave nothing; the service serves on.
TEST_F(ServiceTest, ARequestPastItsTimeLimitIsCancelledAndNothingWritten)
{
    const bool pg = m_service.isPostgres();
    ASSERT_TRUE(m_service.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh) "
        "SELECT 3, 'T' || i, 'held ' || i, 'S' || i, '' FROM n"));
    startService({"--time-limit", "1"});
    const int before = brokers(4);
    auto admin = signedIn("admin", kxtest::AdminPassword);
    kxtest::HeldConnection holder(m_service.databasePath());
    ASSERT_TRUE(holder.error().empty()) << holder.error();

    // A reader on PostgreSQL waits for a table lock. On SQLite nothing holds a reader: WAL
    // lets it read beside any writer, and every connection keeps the file shared.
    if (pg) {
        ASSERT_TRUE(holder.run("BEGIN; LOCK TABLE broker IN ACCESS EXCLUSIVE MODE"))
            << holder.error();
        const Reply list = send(*admin, "ETFQSXXSZ_List", "<param FundID=\"3\"/>");
        EXPECT_EQ(list.result, -5);
        EXPECT_TRUE(list.error.contains(QStringLiteral("已取消"))) << list.error.toStdString();
        EXPECT_TRUE(list.answer.isEmpty());
        holder.release();
    }

    // The copy writes its first records, then waits: on PostgreSQL for the unique key of
    // its last code, taken by a row the holder has not committed; on SQLite for the write
    // lock. Cancelled, none of its records stays.
    const std::string last =
        m_service.scalar("SELECT vc_qsdm FROM broker WHERE l_ztbh = 3 ORDER BY L_ID DESC LIMIT 1");
    ASSERT_TRUE(holder.run(pg ? "BEGIN; INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, "
                                "vc_bfjzh) VALUES (4, '" +
                                    last + "', 'held', 'H', '')"
                              : std::string("BEGIN IMMEDIATE")))
        << holder.error();
    const QString ids = quotedIds("vc_qsdm LIKE 'T%'");
    const Reply copy =
        send(*admin, "ETFQSXXSZ_COPY",
             QStringLiteral("<param FromFundID=\"3\" ToFundID=\"4\" l_id=\"%1\" />").arg(ids));
    EXPECT_EQ(copy.result, -5) << copy.error.toStdString();
    EXPECT_TRUE(copy.error.contains(QStringLiteral("已取消"))) << copy.error.toStdString();
    holder.release();
    EXPECT_EQ(brokers(4), before) << "the cancelled copy left nothing";
    EXPECT_EQ(send(*admin, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result, 0)
        << "a quick request is served";
}

TEST_F(ServiceTest, AnOversizedBodyIsRefusedAndNothingWritten)
{
    startService({"--max-body", "2048"});
    auto admin = signedIn("admin", kxtest::AdminPassword);
    const int before = brokers(1);
    // The 3000 characters alone exceed the limit of 2048 bytes, whatever the rest of the request
    // adds.
    const QString big = addParams("1", "B001").replace("测试券商", QString(3000, QChar('x')));
    const Reply r = send(*admin, "ETFQSXXSZ_Add", big);
    EXPECT_EQ(r.result, protocol::ErrorService);
    EXPECT_TRUE(r.error.contains(QStringLiteral("请求过大"))) << r.error.toStdString();
    EXPECT_EQ(brokers(1), before);
    EXPECT_GE(send(*admin, "ETFQSXXSZ_Add", addParams("1", "B001")).result, 0)
        << "the connection serves on after the refusal";
}

TEST_F(ServiceTest, TheAccessLogNamesWhoAndWhatButNoSecretOrValue)
{
    startService();
    auto clerk = signedIn("clerk", kxtest::ClerkPassword);
    // The code LOG777 serves as a marker: finding it in the log would mean that request values are
    // written there.
    ASSERT_GE(send(*clerk, "ETFQSXXSZ_Add", addParams("1", "LOG777")).result, 0);
    ServiceClient wrong(endpointOf(m_service.url()));
    QString error;
    // The result is of no interest; the attempt is made for its line in the log and for the
    // mistyped password that must not be in it.
    wrong.signIn("clerk", "secret-typo-42", error);
    clerk.reset(); // signs out
    // Stopping first makes sure the log is complete when it is read; the database can still be
    // queried directly afterwards.
    ASSERT_EQ(m_service.stop(), 0);

    const QByteArray log = m_service.accessLog();
    EXPECT_TRUE(log.contains("user=clerk request=ETFQSXXSZ_Add status=200 result=")) << log.data();
    EXPECT_TRUE(log.contains("request=signin status=401 result=-9")) << log.data();
    for (const QByteArray &secret : {kxtest::ClerkPassword.toUtf8(), QByteArray("secret-typo-42"),
                                     QByteArray("LOG777"), QByteArray("Bearer")})
        EXPECT_FALSE(log.contains(secret)) << secret.data();
    const std::string hash = m_service.scalar("SELECT password_hash FROM app_user WHERE "
                                              "login = 'clerk'");
    // rfind with position 0 looks at the start only, so this asks whether the hash begins with the
    // prefix.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << "kept as an argon2id hash: " << hash;
}

// A COPY in flight when the service is told to stop is finished before it goes (or refused
// when it came too late), and one cut off by a kill is absent: never part of it.
TEST_F(ServiceTest, AStopDuringACopyLeavesItWholeOrAbsent)
{
    // Long enough to be cut in the middle: PostgreSQL copies a row in a round trip, so fewer
    // rows last as long, and a graceful stop waits for all of them.
    const int Rows = m_service.isPostgres() ? 5000 : 20000;
    const std::string rows = std::to_string(Rows);
    ASSERT_TRUE(m_service.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < " +
                               rows +
                               ") "
                               "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh) "
                               "SELECT 3, 'T' || i, 'copy ' || i, 'S' || i, '' FROM n"));
    const QString ids = quotedIds("vc_qsdm LIKE 'T%'");
    const QString copy =
        QStringLiteral("<param FromFundID=\"3\" ToFundID=\"4\" l_id=\"%1\" />").arg(ids);
    struct Round
    {
        int signal;
        int afterMs;
    };
    const Round rounds[] = {
        {SIGTERM, 0}, {SIGTERM, 10}, {SIGTERM, 40}, {SIGKILL, 10}, {SIGKILL, 40}};
    for (const Round &round : rounds) {
        SCOPED_TRACE(testing::Message()
                     << "signal " << round.signal << " after " << round.afterMs << " ms");
        ASSERT_TRUE(m_service.exec("DELETE FROM broker WHERE l_ztbh = 4 AND vc_qsdm LIKE 'T%'"));
        startService();
        // Nothing starts the service again within a round, so a copy whose answer was lost
        // is sent again only to a port where nobody listens: one second of the host's retries
        // shows what its thirty do. Thirty also gave another test's service the time to take
        // the freed port and answer the retries itself (-8: it knows no such session).
        auto admin = signedIn("admin", kxtest::AdminPassword, 1);
        Reply r;
        std::thread sender([&] { r = send(*admin, "ETFQSXXSZ_COPY", copy); });
        QThread::msleep(unsigned(round.afterMs));
        ::kill(pid_t(m_service.pid()), round.signal);
        sender.join();
        const int status = m_service.stop();
        if (round.signal == SIGTERM) {
            EXPECT_EQ(status, 0) << "a graceful stop";
        }
        const int copied = std::stoi(
            m_service.scalar("SELECT count(*) FROM broker WHERE l_ztbh = 4 AND vc_qsdm LIKE 'T%'"));
        EXPECT_TRUE(copied == 0 || copied == Rows) << copied << " rows";
        if (r.result >= 0) {
            EXPECT_EQ(copied, Rows) << "an acknowledged copy is all there";
        } else {
            EXPECT_EQ(r.result, protocol::ErrorService) << r.error.toStdString();
        }
    }
}

// A CA and a certificate for 127.0.0.1 signed by it, made with the openssl tool; false when
// a step fails.
bool makeCertificate(const ServiceHarness &service, const QString &caName, const QString &leaf)
{
    const auto file = [&service](const QString &name) { return service.filePath(name); };
    const QString ext = service.writeFile(leaf + ".ext", "subjectAltName=IP:127.0.0.1\n"
                                                         "basicConstraints=CA:FALSE\n");
    // -nodes leaves the keys without a passphrase, so neither openssl nor the service stops to ask
    // for one.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order matters: the third step signs the request from the second with the CA's
    // certificate and key from the first.
    const QList<QStringList> steps = {
        QStringList{"req", "-x509"} + ec +
            QStringList{"-keyout", file(caName + ".key"), "-out", file(caName + ".pem"), "-days",
                        "2", "-subj", "/CN=" + caName},
        QStringList{"req"} + ec +
            QStringList{"-keyout", file(leaf + ".key"), "-out", file(leaf + ".csr"), "-subj",
                        "/CN=127.0.0.1"},
        {"x509", "-req", "-in", file(leaf + ".csr"), "-CA", file(caName + ".pem"), "-CAkey",
         file(caName + ".key"), "-CAcreateserial", "-out", file(leaf + ".pem"), "-days", "2",
         "-extfile", ext},
    };
    for (const QStringList &args : steps) {
        const kxtest::ProcessRun run = kxtest::runProgram("openssl", args);
        if (run.exitCode != 0) {
            ADD_FAILURE() << run.err.toStdString();
            return false;
        }
    }
    return true;
}

TEST_F(ServiceTest, TlsServesClientsThatVerifyItsCertificateAndRefusesTheRest)
{
    ASSERT_TRUE(makeCertificate(m_service, "office-ca", "server"));
    // Only the CA of this second pair is used below, as a valid CA that did not sign the server's
    // certificate.
    ASSERT_TRUE(makeCertificate(m_service, "other-ca", "stranger"));
    startService(
        {"--cert", m_service.filePath("server.pem"), "--key", m_service.filePath("server.key")});
    ASSERT_TRUE(m_service.url().startsWith("https://")) << m_service.url().toStdString();

    ServiceClient trusted(endpointOf(m_service.url(), m_service.filePath("office-ca.pem")));
    QString error;
    ASSERT_GE(trusted.signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    EXPECT_EQ(send(trusted, "ETFQSXXSZ_List", "<param FundID=\"1\"/>").result, 0);

    struct Case
    {
        const char *what;
        QString url;
        QString ca;
        const char *says;
    };
    // The plain HTTP case keeps the loopback address, so that the client's own refusal of
    // unencrypted network addresses does not step in and the failure comes from the TLS port.
    const Case refused[] = {
        {"the system's CAs do not know the office CA", m_service.url(), {}, "证书"},
        {"a certificate from another CA", m_service.url(), m_service.filePath("other-ca.pem"),
         "证书"},
        {"plain HTTP to the TLS port",
         QString(m_service.url()).replace("https://", "http://"),
         {},
         "服务器"},
    };
    for (const Case &c : refused) {
        ServiceClient client(endpointOf(c.url, c.ca));
        EXPECT_EQ(client.signIn("clerk", kxtest::ClerkPassword, error), protocol::ErrorService)
            << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says)))
            << c.what << ": " << error.toStdString();
        EXPECT_FALSE(client.isSignedIn()) << c.what;
    }
    // The one session is that of trusted, which is still in scope here and has not signed out.
    EXPECT_EQ(m_service.scalar("SELECT count(*) FROM user_session"), "1")
        << "only the verified client signed in";
}

// No service is started here: the first two URLs are refused for their form, and the last leads to
// a port with no listener.
TEST_F(ServiceTest, TheClientRefusesUnsafeOrUnreachableServers)
{
    struct Case
    {
        const char *what;
        QString url;
        const char *says;
    };
    const Case cases[] = {
        {"plain HTTP to a network address", "http://192.0.2.1:8443", "未加密"},
        {"not a URL of the service", "ftp://127.0.0.1", "无效"},
        {"nothing listens", "http://127.0.0.1:1", "无法连接服务器"},
    };
    for (const Case &c : cases) {
        ServiceClient client(endpointOf(c.url));
        QString error;
        EXPECT_EQ(client.signIn("clerk", kxtest::ClerkPassword, error), protocol::ErrorService)
            << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says)))
            << c.what << ": " << error.toStdString();
        // After a failed sign-in a request must fail too, and with a text that can be shown, not
        // with an empty error.
        const Reply r = send(client, "ETFQSXXSZ_List", "<param FundID=\"1\"/>");
        EXPECT_LT(r.result, 0) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
    }
}

TEST_F(ServiceTest, KxhostRequestSignsInWithAPasswordFileOrTheEnvironment)
{
    startService();
    const QString file = m_service.writeFile("clerk-cli.pw", kxtest::ClerkPassword.toUtf8() + '\n');
    const QStringList request{"--request", "ETFQSXXSZ_List", "--params", "<param FundID=\"2\"/>",
                              "--server",  m_service.url(),  "--user",   "clerk"};
    const kxtest::ProcessRun byFile =
        kxtest::runProgram(KXHOST_PATH, request + QStringList{"--password-file", file});
    EXPECT_EQ(byFile.exitCode, 0) << byFile.out.toStdString() << byFile.err.toStdString();
    EXPECT_TRUE(byFile.out.startsWith("result: 0\n"));

    // Without a password file kxhost takes the password from this variable. The wrong value proves
    // that it is read: the run fails as a refused sign-in, not for want of a password.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KXHOST_PASSWORD", "wrong-password");
    const kxtest::ProcessRun wrong = kxtest::runProgram(KXHOST_PATH, request, env);
    // Exit code 1 stands for a request that was refused, 2 below for a command line that cannot be
    // used.
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.startsWith("result: -9\nerror: 用户名或密码错误\n")) << wrong.out.data();

    const kxtest::ProcessRun both =
        kxtest::runProgram(KXHOST_PATH, request + QStringList{"--db", m_service.databasePath()});
    EXPECT_EQ(both.exitCode, 2) << "a file and a server at once is a usage error";
}

TEST_F(ServiceTest, TheServiceRefusesToStartUnsafely)
{
    struct Case
    {
        const char *what;
        QStringList options;
        const char *says;
    };
    // none.pem is never created, yet the error has to name --key, so the missing option must be
    // reported whatever the state of the certificate file.
    const Case cases[] = {
        {"plain HTTP on a network address", {"--listen", "0.0.0.0"}, "loopback"},
        {"a certificate without its key", {"--cert", m_service.filePath("none.pem")}, "--key"},
    };
    for (const Case &c : cases) {
        // start() returns false because the line with the address never comes; the reason is taken
        // from the process's output.
        EXPECT_FALSE(m_service.start(c.options)) << c.what;
        EXPECT_TRUE(m_service.startError().contains(c.says))
            << m_service.startError().toStdString();
    }
    const kxtest::ProcessRun missing =
        m_service.admin({"serve", "--db", m_service.filePath("missing.sqlite"), "--port", "0"});
    // Exit code 1 also shows that the process ended by itself; one that went on serving would be
    // killed after 60 seconds and reported as -1.
    EXPECT_EQ(missing.exitCode, 1) << "a missing file is not made into a demo database";
    EXPECT_TRUE(missing.err.contains("does not exist"));
}

} // namespace
