// Secrets and files of the service: the files it makes are its user's alone, secret files
// that others can read are refused, and a database password never reaches a client, the
// service's log or a program's output.

#include "PostgresCluster.h"
#include "ServiceHarness.h"

#include "host/ServiceClient.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using kxhost::ServiceClient;
using kxhost::ServiceEndpoint;
using kxtest::ProcessRun;
using kxtest::runProgram;

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The most open umask a user may have, from before the harness makes the database.
struct OpenUmask
{
    OpenUmask()
        : saved(::umask(0))
    {}
    ~OpenUmask() { ::umask(saved); }
    mode_t saved;
};

class ServiceSecretsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_service.isRunning())
            m_service.stop();
    }
    QString writeWithMode(const QString &name, const QByteArray &content, int mode)
    {
        const QString path = m_service.writeFile(name, content);
        ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
        return path;
    }

    OpenUmask m_umask;
    kxtest::ServiceHarness m_service;
};

TEST_F(ServiceSecretsTest, TheFilesTheServiceMakesAreItsUsersAlone)
{
    ASSERT_TRUE(m_service.start()) << m_service.startError().toStdString();
    ServiceEndpoint e;
    e.url = m_service.url();
    ServiceClient clerk(e);
    QString error;
    ASSERT_GE(clerk.signIn("clerk", kxtest::ClerkPassword, error), 0) << error.toStdString();
    QByteArray answer;
    ASSERT_GE(clerk.transport()(QStringLiteral("ETFQSXXSZ_Add"),
                                QStringLiteral("<Param id=\"\" FundID=\"1\" qsdm=\"M600\" "
                                               "qsmc=\"模式\" xwhy=\"X\" bfjzh=\"\" qshylx=\"\"/>"),
                                answer, error),
              0)
        << error.toStdString();
    QStringList files = {m_service.accessLogPath()};
    if (!m_service.isPostgres()) {
        // While the service has it open, with its journal and shared memory beside it.
        const QString db = m_service.databasePath();
        files << db << db + "-wal" << db + "-shm";
    }
    for (const QString &file : files)
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
}

// Every program refuses a password file or key that others can read, before it uses it,
// and says how to mend it; the same file made private is taken.
TEST_F(ServiceSecretsTest, SecretFilesThatOthersCanReadAreRefused)
{
    const QString open = writeWithMode("open.pw", "a-password-1\n", 0644);
    const QString db = m_service.databasePath();
    struct Case
    {
        const char *what;
        QString program;
        QStringList args;
    };
    const QList<Case> cases = {
        {"kxserver passwd",
         KXSERVER_PATH,
         {"passwd", "--db", db, "--user", "clerk", "--password-file", open}},
        {"kxserver --db-password-file",
         KXSERVER_PATH,
         {"serve", "--db", db, "--port", "0", "--db-password-file", open}},
        {"kxserver --key",
         KXSERVER_PATH,
         {"serve", "--db", db, "--port", "0", "--cert", open, "--key", open}},
        {"kxadmin --db-password-file",
         KXADMIN_PATH,
         {"--db", db, "list", "--db-password-file", open}},
        {"kxhost --password-file",
         KXHOST_PATH,
         {"--request", "SYS_DBDate", "--params", "<p/>", "--server", "http://127.0.0.1:1", "--user",
          "clerk", "--password-file", open}},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessRun run = runProgram(c.program, c.args, env);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains("can be read by other users") &&
                    run.err.contains("chmod 600 " + QFile::encodeName(open)))
            << run.err.toStdString();
    }
    ::chmod(QFile::encodeName(open).constData(), 0600);
    ASSERT_TRUE(m_service.start({"--db-password-file", open}))
        << m_service.startError().toStdString();
}

// The target's password, in the URI's user part and as a parameter, is in no text that a
// client receives (before or after a token is checked), in no line of the service's log,
// and in no output of the programs; the client's text carries a reference to the log's.
TEST_F(ServiceSecretsTest, PostgresNoDatabasePasswordReachesAClientOrALog)
{
    QString error;
    kxtest::PostgresCluster *cluster = kxtest::PostgresCluster::shared(error);
    ASSERT_NE(cluster, nullptr) << error.toStdString();
    const QString plain = m_service.databasePath();
    const QString database = plain.section('/', -1);
    const QString secret =
        QString(plain).replace("postgresql://kx@", "postgresql://kx:UserPartSecret7@") +
        "?password=QuerySecret8&application_name=kx";
    const QByteArrayList secrets = {"UserPartSecret7", "QuerySecret8"};

    ASSERT_TRUE(m_service.start({"--db", secret})) << m_service.startError().toStdString();
    ServiceEndpoint e;
    e.url = m_service.url();
    // The client waits a while for a database that cannot be reached (a failover may be
    // under way); the texts it is then given are what this test reads.
    e.retrySeconds = 1;
    ServiceClient admin(e);
    ASSERT_GE(admin.signIn("admin", kxtest::AdminPassword, error), 0) << error.toStdString();
    // The database shuts its door: the pooled connections are ended, new ones refused.
    ASSERT_TRUE(cluster->execute(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false; "
                                                "SELECT pg_terminate_backend(pid) FROM "
                                                "pg_stat_activity WHERE datname = '%1'")
                                     .arg(database),
                                 error))
        << error.toStdString();
    QByteArray answer;
    QString listError;
    const int list = admin.transport()(QStringLiteral("ETFQSXXSZ_List"),
                                       QStringLiteral("<p FundID=\"1\"/>"), answer, listError);
    ServiceClient stranger(e);
    QString signInError;
    const int signIn = stranger.signIn("clerk", kxtest::ClerkPassword, signInError);
    ASSERT_TRUE(cluster->execute(
        QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database), error))
        << error.toStdString();
    m_service.stop();
    const QByteArray log = m_service.standardError();
    for (const auto &[result, text] :
         {std::pair{list, listError}, std::pair{signIn, signInError}}) {
        EXPECT_EQ(result, -5) << text.toStdString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("无法连接数据库（参考号 ")))
            << text.toStdString();
        EXPECT_FALSE(text.contains("127.0.0.1") || text.contains(database)) << text.toStdString();
        const QString reference = text.section(QStringLiteral("参考号 "), 1).left(8);
        EXPECT_TRUE(log.contains("database failure " + reference.toLatin1() + ": ") &&
                    log.contains(database.toLatin1()))
            << "the whole text is in the service's log under the reference: " << log.toStdString();
    }
    for (const QByteArray &s : secrets)
        EXPECT_FALSE(log.contains(s)) << log.toStdString();

    // The programs' own messages: a server that is not there, a URI libpq cannot parse.
    QString unreachable = secret;
    unreachable.replace(QStringLiteral(":%1/").arg(cluster->port()), QStringLiteral(":1/"));
    const QString malformed = "postgresql://kx:UserPartSecret7@[::1/x?password=QuerySecret8";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString &target : {unreachable, malformed}) {
        const QList<std::pair<QString, QStringList>> runs = {
            {KXSERVER_PATH, {"serve", "--db", target, "--port", "0"}},
            {KXSERVER_PATH, {"disable-user", "--db", target, "--user", "clerk"}},
            {KXADMIN_PATH, {"--db", target, "list"}},
            {KXHOST_PATH, {"--request", "SYS_DBDate", "--params", "<p/>", "--db", target}},
        };
        for (const auto &[program, args] : runs) {
            SCOPED_TRACE((program + ' ' + args.join(' ')).toStdString());
            const ProcessRun run = runProgram(program, args, env);
            EXPECT_NE(run.exitCode, 0);
            EXPECT_FALSE(run.out.isEmpty() && run.err.isEmpty()) << "a failure is told";
            for (const QByteArray &s : secrets)
                EXPECT_FALSE(run.out.contains(s) || run.err.contains(s))
                    << run.out.toStdString() << run.err.toStdString();
        }
    }
}

} // namespace
