// kxhost --request as a black box: the built program, run with QProcess on a temporary
// database.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace {

struct ProcessRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QString tempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db = m_dir.filePath("cli.sqlite");
    }

    ProcessRun run(QStringList args, const QByteArray &input = {},
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(KXHOST_PATH, args);
        EXPECT_TRUE(p.waitForStarted()) << p.errorString().toStdString();
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    ProcessRun request(const QString &name, const QString &params, QStringList more = {})
    {
        return run(QStringList{"--request", name, "--params", params, "--db", m_db} + more);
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

Output parse(const QByteArray &out)
{
    Output o;
    const qsizetype blank = out.indexOf("\n\n");
    EXPECT_GE(blank, 0) << out.toStdString();
    const QList<QByteArray> head = out.left(blank).split('\n');
    EXPECT_EQ(head.size(), 2) << out.toStdString();
    if (head.size() != 2 || !head[0].startsWith("result: ") || !head[1].startsWith("error: ")) {
        ADD_FAILURE() << "bad head: " << out.toStdString();
        return o;
    }
    o.result = head[0].mid(8).toInt();
    o.error = QString::fromUtf8(head[1].mid(7));
    o.answer = out.mid(blank + 2);
    return o;
}

size_t rowCount(const QByteArray &answer)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(answer.constData(), size_t(answer.size())));
    return doc.select_nodes("//*[local-name()='row']").size();
}

TEST_F(CliTest, SuccessPrintsResultEmptyErrorAndTheAnswer)
{
    const ProcessRun r = request("ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"沪深300ETF\"/>");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("result: 0\nerror: \n\n")) << r.out.toStdString();
    EXPECT_EQ(rowCount(parse(r.out).answer), 9u) << "a missing file is created with demo data";
    EXPECT_TRUE(QFile::exists(m_db));
}

TEST_F(CliTest, FailurePrintsTheNegativeResultAndItsErrorAndExitsOne)
{
    const ProcessRun r =
        request("ETFQSXXSZ_Add", "<Param id=\"\" FundID=\"1\" qsdm=\"1005\" qsmc=\"名\" "
                                 "xwhy=\"1\" bfjzh=\"\" qshylx=\"\"/>");
    EXPECT_EQ(r.exitCode, 1);
    const Output o = parse(r.out);
    EXPECT_EQ(o.result, -4);
    EXPECT_TRUE(o.error.contains("已存在券商代码“1005”")) << o.error.toStdString();
    EXPECT_TRUE(o.answer.isEmpty());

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
    const QByteArray params = "<?xml version=\"1.0\"?>\n<Param id=\"\" FundID=\"2\" qsdm=\"8800\" "
                              "qsmc=\"华泰证券股份有限公司\" xwhy=\"039700\" bfjzh=\"\" "
                              "qshylx=\"1\"/>\n";
    const ProcessRun add =
        run({"--request", "ETFQSXXSZ_Add", "--params", "-", "--db", m_db}, params);
    ASSERT_EQ(add.exitCode, 0) << add.out.toStdString();
    const Output o = parse(add.out);
    EXPECT_EQ(o.result, 1);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(o.answer.constData(), size_t(o.answer.size())));
    const std::string id =
        doc.select_node("//*[local-name()='row']").node().attribute("L_ID").value();
    ASSERT_FALSE(id.empty()) << o.answer.toStdString();

    const ProcessRun item =
        request("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(id.c_str()));
    EXPECT_EQ(item.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(item.out).contains("华泰证券股份有限公司"))
        << item.out.toStdString();
}

TEST_F(CliTest, UsageErrorsExitTwoAndRunNothing)
{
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
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    const ProcessRun gbk = run({"--request", "ETFQSXXSZ_Del", "--params", "-", "--db", m_db},
                               "<Params id=\"'1'\" note=\"\xB9\xFA\"/>");
    EXPECT_EQ(gbk.exitCode, 2) << "parameters on standard input are UTF-8";
    EXPECT_FALSE(QFile::exists(m_db)) << "a usage error touches no database";
}

TEST_F(CliTest, DefaultDatabaseLivesInTheUsersDataFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_dir.path());
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    const ProcessRun r = run({"--request", "SYS_DBDate", "--params", "<Params/>"}, {}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(m_dir.filePath("data/kxhost/kxhost.sqlite")));
    EXPECT_EQ(rowCount(parse(r.out).answer), 1u);
}

// Without --request the host starts its window; an argument it does not know stops it
// before anything opens.
// Neither needs a display: the command line is read before the window system is touched.
TEST_F(CliTest, WithoutRequestAnUnknownArgumentIsAUsageError)
{
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(name);
    const ProcessRun r = run({QStringLiteral("--bogus")}, {}, noDisplay);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("bogus")) << r.err.toStdString();

    const ProcessRun help = run({QStringLiteral("--help")}, {}, noDisplay);
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.contains("--user")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("viewer")) << "the help names the demo users";
}

} // namespace
