// kxhost --request as a black box: the built program, run with QProcess on a temporary
// database of the run's store (KX_TEST_STORE=postgres: a database in the test's private
// PostgreSQL cluster, given as a postgresql:// URI; else an SQLite file).

#include "PostgresCluster.h"

#include <libpq-fe.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the host program as a child process and checks its contract with callers: exit code, the
// layout of standard output, messages on standard error and what is left in the database. A test
// gets its own database; run() starts the program, request() adds the usual demo arguments, and
// parse() and rowCount() take the printed answer apart. Calls share state only through the
// database, so a later call proves that an earlier one stored its data. Exit code 0 is success, 1
// a refused request and 2 a usage error.
struct ProcessRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// An empty KX_TEST_TMP counts as unset; otherwise the template would start at the root folder.
QString tempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

// Any value but exactly "postgres", or none, selects SQLite.
bool onPostgres()
{
    return qEnvironmentVariable("KX_TEST_STORE") == QLatin1String("postgres");
}

// Tables in the database: none before the first request that may create them.
int tableCount(const QString &target)
{
    // An SQLite file is not opened: its existence counts as 1. Callers may therefore compare the
    // result with zero but not rely on the exact number.
    if (!target.startsWith("postgresql://"))
        return QFile::exists(target) ? 1 : 0;
    PGconn *c = PQconnectdb(target.toUtf8().constData());
    PGresult *r = PQexec(c, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");
    // A failed connection or query gives -1, so it passes neither the check for 0 tables nor the
    // one for more than 0. The value is converted here because PQclear frees its text.
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    PQfinish(c);
    return n;
}

// Gives a test its own database: a file name in a temporary folder, or a new database in the
// shared cluster. On SQLite nothing exists under that name until the program makes it, which the
// tests for untouched databases rely on.
class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (!onPostgres()) {
            m_db = m_dir.filePath("cli.sqlite");
            return;
        }
        QString error;
        kxtest::PostgresCluster *cluster = kxtest::PostgresCluster::shared(error);
        ASSERT_TRUE(cluster) << error.toStdString();
        m_db = cluster->createDatabase(error);
        ASSERT_FALSE(m_db.isEmpty()) << error.toStdString();
    }

    ProcessRun run(QStringList args, const QByteArray &input = {},
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(KXHOST_PATH, args);
        EXPECT_TRUE(p.waitForStarted()) << p.errorString().toStdString();
        p.write(input);
        // Sends end of file, without which a program reading its parameters with "--params -"
        // would wait until the timeout.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        // The exit code means something only after a normal end; a crash is reported here instead
        // of being taken for a code.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // On the test's database, made the demo database on first use.
    ProcessRun request(const QString &name, const QString &params, QStringList more = {})
    {
        // Arguments in more come last, such as --user with a login. Tests that need a database
        // without demo data call run() directly.
        return run(QStringList{"--request", name, "--params", params, "--db", m_db, "--demo"} +
                   more);
    }

    QTemporaryDir m_dir{tempRoot() + "/cli-XXXXXX"};
    QString m_db;
};

// "result: N\nerror: TEXT\n\n" then the answer as it stands.
struct Output
{
    int result = 0;
    QString error;
    QByteArray answer;
};

// Splits at the first empty line, so further empty lines in the answer are kept. For "result:
// 0\nerror: \n\n<xml/>" the empty line is found at 17, the head is "result: 0" and "error: ", and
// the answer starts at 19. A line break inside the error text would make a third head line and
// fail the test.
Output parse(const QByteArray &out)
{
    Output o;
    const qsizetype blank = out.indexOf("\n\n");
    EXPECT_GE(blank, 0) << out.toStdString();
    const QList<QByteArray> head = out.left(blank).split('\n');
    EXPECT_EQ(head.size(), 2) << out.toStdString();
    // Guards the indexing of head below. On a bad head the default Output is returned with a
    // failure recorded, so its result of 0 does not pass as success.
    if (head.size() != 2 || !head[0].startsWith("result: ") || !head[1].startsWith("error: ")) {
        ADD_FAILURE() << "bad head: " << out.toStdString();
        return o;
    }
    // 8 is the length of "result: " and 7 that of "error: ", both with their space; "result: -4"
    // gives -4.
    o.result = head[0].mid(8).toInt();
    o.error = QString::fromUtf8(head[1].mid(7));
    o.answer = out.mid(blank + 2);
    return o;
}

size_t rowCount(const QByteArray &answer)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(answer.constData(), size_t(answer.size())));
    // local-name() ignores a namespace prefix, so an element such as z:row is counted, at whatever
    // depth it stands.
    return doc.select_nodes("//*[local-name()='row']").size();
}

TEST_F(CliTest, SuccessPrintsResultEmptyErrorAndTheAnswer)
{
    const ProcessRun r = request("ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"沪深300ETF\"/>");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("result: 0\nerror: \n\n")) << r.out.toStdString();
    EXPECT_EQ(rowCount(parse(r.out).answer), 9u) << "a new demo database has the demo data";
    EXPECT_GT(tableCount(m_db), 0);
}

// The PostgreSQL client and libcurl are opened when a request first needs them, not at every
// start: on an SQLite file neither is loaded, on PostgreSQL only libpq, and the request works
// either way. The dynamic linker names every file it loads (LD_DEBUG=files).
TEST_F(CliTest, TheStoreAndNetworkLibrariesAreLoadedOnlyWhenUsed)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The linker writes its report to standard error by default, so the answer on standard output
    // can still be parsed.
    env.insert("LD_DEBUG", "files");
    const ProcessRun r = run({"--request", "ETFQSXXSZ_List", "--params", "<param FundID=\"1\"/>",
                              "--db", m_db, "--demo"},
                             {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(rowCount(parse(r.out).answer), 9u);
    // Compares two truth values: the library must be loaded on PostgreSQL and must not be on
    // SQLite.
    EXPECT_EQ(r.err.contains("file=libpq.so.5"), onPostgres());
    EXPECT_FALSE(r.err.contains("file=libcurl.so.4"));
}

TEST_F(CliTest, ANamedDatabaseThatWasNeverMadeIsRefusedAndLeftAlone)
{
    // Leaves out --demo, the one difference from the successful list request that matters here:
    // the host then refuses with -5 and names the command that makes a database.
    const ProcessRun r =
        run({"--request", "ETFQSXXSZ_List", "--params", "<param FundID=\"1\"/>", "--db", m_db});
    EXPECT_EQ(r.exitCode, 1);
    const Output o = parse(r.out);
    EXPECT_EQ(o.result, -5);
    EXPECT_TRUE(o.error.contains("kxadmin init")) << o.error.toStdString();
    // On SQLite this means that not even an empty file was left behind.
    EXPECT_EQ(tableCount(m_db), 0) << "no demo data in a database that was asked for by name";
}

TEST_F(CliTest, FailurePrintsTheNegativeResultAndItsErrorAndExitsOne)
{
    // The demo data already has code 1005 in account set 1, so the add is refused as a duplicate
    // with -4.
    const ProcessRun r =
        request("ETFQSXXSZ_Add", "<Param id=\"\" FundID=\"1\" qsdm=\"1005\" qsmc=\"名\" "
                                 "xwhy=\"1\" bfjzh=\"\" qshylx=\"\"/>");
    EXPECT_EQ(r.exitCode, 1);
    const Output o = parse(r.out);
    EXPECT_EQ(o.result, -4);
    EXPECT_TRUE(o.error.contains("已存在券商代码“1005”")) << o.error.toStdString();
    EXPECT_TRUE(o.answer.isEmpty());

    // The two logins fail in different ways: viewer is known but lacks the right to delete, giving
    // -2, while nobody is unknown and is named in the error.
    const ProcessRun viewer =
        request("ETFQSXXSZ_Del", "<Params id=\"'1'\"/>", {"--user", "viewer"});
    EXPECT_EQ(viewer.exitCode, 1);
    EXPECT_EQ(parse(viewer.out).result, -2);
    const ProcessRun nobody =
        request("ETFQSXXSZ_List", "<param FundID=\"1\"/>", {"--user", "nobody"});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_TRUE(parse(nobody.out).error.contains("nobody"));
}

TEST_F(CliTest, ParamsFromStandardInput)
{
    // Starts with an XML declaration and has line breaks, as a file piped into the program might.
    const QByteArray params = "<?xml version=\"1.0\"?>\n<Param id=\"\" FundID=\"2\" qsdm=\"8800\" "
                              "qsmc=\"华泰证券股份有限公司\" xwhy=\"039700\" bfjzh=\"\" "
                              "qshylx=\"1\"/>\n";
    const ProcessRun add =
        run({"--request", "ETFQSXXSZ_Add", "--params", "-", "--db", m_db, "--demo"}, params);
    ASSERT_EQ(add.exitCode, 0) << add.out.toStdString();
    const Output o = parse(add.out);
    EXPECT_EQ(o.result, 1);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(o.answer.constData(), size_t(o.answer.size())));
    // If there is no row, pugixml's empty node yields an empty string, which the next check
    // catches before the id is used.
    const std::string id =
        doc.select_node("//*[local-name()='row']").node().attribute("L_ID").value();
    ASSERT_FALSE(id.empty()) << o.answer.toStdString();

    // A second process loads the record by its id, so the Chinese name must have gone through
    // standard input, the database and standard output unchanged.
    const ProcessRun item =
        request("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id.c_str()));
    EXPECT_EQ(item.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(item.out).contains("华泰证券股份有限公司"))
        << item.out.toStdString();
}

TEST_F(CliTest, UsageErrorsExitTwoAndRunNothing)
{
    // One mistake per case: no --params, an empty request name, an unknown option, a stray
    // argument, an empty user, and --request without its value.
    const QStringList cases[] = {
        {"--request", "ETFQSXXSZ_List", "--db", m_db},
        {"--request", "", "--params", "<p/>", "--db", m_db},
        {"--request", "ETFQSXXSZ_List", "--params", "<p/>", "--db", m_db, "--bogus"},
        {"--request", "ETFQSXXSZ_List", "--params", "<p/>", "--db", m_db, "stray"},
        {"--request", "ETFQSXXSZ_List", "--params", "<p/>", "--db", m_db, "--user", ""},
        {"--request"},
    };
    for (const QStringList &args : cases) {
        const ProcessRun r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        // Standard output stays empty, so a caller that parses it never finds a result block for a
        // request that was not run.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // The byte B9 can only continue a UTF-8 character, not start one, so the input is invalid at
    // that point.
    const ProcessRun gbk = run({"--request", "ETFQSXXSZ_Del", "--params", "-", "--db", m_db},
                               "<Params id=\"'1'\" note=\"\xB9\xFA\"/>");
    EXPECT_EQ(gbk.exitCode, 2) << "parameters on standard input are UTF-8";
    // Checked once after the whole series, so it covers the cases above as well as the input with
    // invalid bytes.
    EXPECT_EQ(tableCount(m_db), 0) << "a usage error touches no database";
}

// kxhost run with argument bytes as they stand (QProcess would encode QStrings): exit
// status and standard error.
std::pair<int, QByteArray> runRawArguments(const std::vector<QByteArray> &args)
{
    // Owns the bytes that argv points into, so it must not be changed once the pointers are taken
    // and must live until the child has replaced itself.
    std::vector<QByteArray> all{QByteArray(KXHOST_PATH)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (QByteArray &a : all)
        argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int err[2];
    if (::pipe(err) != 0)
        return {-1, {}};
    // The child sends its standard error into the pipe and becomes the host. If execv fails, it
    // leaves through _exit with 127, so that it does not carry on as a second copy of the test
    // program.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        // Standard output is thrown away, as the callers look only at the status and standard
        // error.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    // The parent has closed its own write end just above; while that stayed open, read would never
    // report the end of the text.
    QByteArray text;
    char buffer[4096];
    ssize_t n = 0;
    // Reads to the end before waiting for the child: a child with more to say than the pipe holds
    // would block, and waiting first would then never return.
    while ((n = ::read(err[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 stands for a child ended by a signal, as it does for a pipe that could not be made.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Bytes that are not UTF-8 on the command line are refused as on standard input, not
// stored as replacement characters.
TEST_F(CliTest, ParametersOnTheCommandLineMustBeUtf8)
{
    // Makes the demo database first, so the run below, which has no --demo, cannot fail merely
    // because the database does not exist.
    ASSERT_EQ(request("SYS_DBDate", "<Params/>").exitCode, 0);
    const auto [status, err] =
        runRawArguments({"--request", "ETFQSXXSZ_Add", "--params",
                         "<Param id=\"\" FundID=\"1\" qsdm=\"7777\" qsmc=\"\xB9\xFA\" xwhy=\"1\"/>",
                         "--db", m_db.toUtf8()});
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(err.contains("not UTF-8")) << err.toStdString();
    // Lists the account set the record was meant for and looks for its code, 7777.
    const ProcessRun list = request("ETFQSXXSZ_List", "<param FundID=\"1\"/>");
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_FALSE(list.out.contains("7777")) << "nothing was stored";
}

TEST_F(CliTest, DefaultDatabaseLivesInTheUsersDataFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables are moved into the test's folder, so the run neither finds nor changes the
    // real user's database.
    env.insert("HOME", m_dir.path());
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    // Neither --db nor --demo is given, and still the request succeeds: the default database is
    // made on first use, unlike one asked for by name.
    const ProcessRun r = run({"--request", "SYS_DBDate", "--params", "<Params/>"}, {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(m_dir.filePath("data/kxhost/kxhost.sqlite")));
    EXPECT_EQ(rowCount(parse(r.out).answer), 1u);
}

// A production database made and administered with kxadmin, then used through kxhost by
// the user it was given to: no demo data on the way.
TEST_F(CliTest, KxadminMakesAProductionDatabaseThatKxhostServes)
{
    // Runs the administration program on the test's database and leaves the exit code to the
    // caller, since some calls are meant to fail.
    const auto admin = [this](QStringList args) {
        QProcess p;
        p.start(KXADMIN_PATH, QStringList{"--db", m_db} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return ProcessRun{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    };
    // The account set and the user are made before the grants that refer to them.
    ASSERT_EQ(admin({"init", "--admin", "chief", "--name", "王主管"}).exitCode, 0);
    ASSERT_EQ(admin({"add-book", "10", "恒生ETF"}).exitCode, 0);
    ASSERT_EQ(admin({"add-user", "li", "--name", "李会计"}).exitCode, 0);
    // Two grants with different reach: edit on account set 10, but everything on the form. The
    // refused delete below depends on this difference.
    ASSERT_EQ(admin({"grant", "li", "--book", "10", "--rights", "edit"}).exitCode, 0);
    ASSERT_EQ(admin({"grant", "li", "--form", "TFrmETFQSXXSZ", "--rights", "all"}).exitCode, 0);
    const ProcessRun again = admin({"init", "--admin", "x"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(again.err).contains("已经初始化")) << again.err.toStdString();
    // A missing option is a usage error and gives 2; the next call is well formed but names an
    // unknown user and gives 1.
    EXPECT_EQ(admin({"grant", "li", "--book", "10"}).exitCode, 2) << "no --rights";
    EXPECT_EQ(admin({"revoke", "nobody", "--book", "10"}).exitCode, 1);
    const ProcessRun list = admin({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(list.out).contains("grant li book 10 edit"))
        << list.out.toStdString();

    // Leaves out --demo, so the requests meet just what the administration commands above have
    // made.
    const auto asUser = [this](const QString &user, const QString &name, const QString &params) {
        return run({"--request", name, "--params", params, "--db", m_db, "--user", user});
    };
    const ProcessRun add = asUser("li", "ETFQSXXSZ_Add",
                                  "<Param id=\"\" FundID=\"10\" qsdm=\"1001\" qsmc=\"华鼎证券\" "
                                  "xwhy=\"200001\" bfjzh=\"\" qshylx=\"1\"/>");
    EXPECT_EQ(add.exitCode, 0) << add.out.toStdString();
    const ProcessRun listed = asUser("li", "ETFQSXXSZ_List", "<param FundID=\"10\"/>");
    EXPECT_EQ(rowCount(parse(listed.out).answer), 1u);
    // li has full rights on the form but only edit on the account set, and the narrower right
    // decides: -2, the same result viewer gets for a delete.
    EXPECT_EQ(parse(asUser("li", "ETFQSXXSZ_Del", "<Params id=\"'1'\"/>").out).result, -2);
    EXPECT_EQ(parse(asUser("admin", "SYS_DBDate", "<Params/>").out).result, -7)
        << "no demo users in a production database";
}

// Without --request the host starts its window; an argument it does not know stops it
// before anything opens.
// Neither needs a display: the command line is read before the window system is touched.
TEST_F(CliTest, WithoutRequestAnUnknownArgumentIsAUsageError)
{
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed too: a value such as offscreen would let the window system start
    // without a display and hide that it had been touched.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(name);
    // The usage error is all that is said: no word from the window system before it.
    const ProcessRun r = run({QStringLiteral("--bogus")}, {}, noDisplay);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.startsWith("kxhost: Unknown option 'bogus'.")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("qt.qpa") || r.err.contains("platform plugin"))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    // The request tool's own options do nothing without it.
    for (const char *alone : {"--params", "--password-file"}) {
        // Both options get a value, so the complaint is about the missing --request and not about
        // a missing argument.
        const ProcessRun a = run({QString::fromLatin1(alone), QStringLiteral("x")}, {}, noDisplay);
        EXPECT_EQ(a.exitCode, 2) << alone;
        EXPECT_TRUE(a.err.startsWith("kxhost: --params and --password-file need --request"))
            << a.err.toStdString();
    }

    // One help for both uses, every option in it; --user takes any login.
    const ProcessRun help = run({QStringLiteral("--help")}, {}, noDisplay);
    // Help that was asked for is a success: exit code 0, with the text on standard output and
    // nothing on standard error.
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
    for (const char *option : {"--db", "--demo", "--user", "--server", "--ca-file", "--request",
                               "--params", "--password-file", "--help"})
        EXPECT_TRUE(help.out.contains(option)) << option << "\n" << help.out.toStdString();
    // simplified() turns line breaks and runs of spaces into single spaces, so the phrase is found
    // even where the help text wraps inside it.
    EXPECT_TRUE(help.out.simplified().contains("any user the database knows"))
        << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("viewer")) << "the help names the demo users";
}

} // namespace
