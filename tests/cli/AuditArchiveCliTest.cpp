// kxadmin audit archive and audit verify --archive as an administrator runs them: the real
// program on a production database of the run's store, the archive a file beside it.

#include "PostgresCluster.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Tells the story of an audit archive by running the administration program and the host as child
// processes and checking exit codes and text. One request leaves a single audit row, which is
// archived, verified with and without the database, and protected from being overwritten; then the
// file is altered and verification must fail. The steps share one database and one archive file,
// so their order matters. Exit code 1 stands for a refused or failed operation and 2 for wrong
// usage.
struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

class AuditArchiveCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (qEnvironmentVariable("KX_TEST_STORE") != QLatin1String("postgres")) {
            // Only names the file; the init command in the test makes the database. On PostgreSQL
            // an empty database is created in the shared cluster instead.
            m_db = m_dir.filePath("kx.sqlite");
            return;
        }
        QString error;
        kxtest::PostgresCluster *cluster = kxtest::PostgresCluster::shared(error);
        ASSERT_TRUE(cluster) << error.toStdString();
        m_db = cluster->createDatabase(error);
        ASSERT_FALSE(m_db.isEmpty()) << error.toStdString();
    }

    Outcome program(const char *path, const QStringList &args)
    {
        QProcess p;
        p.start(QString::fromUtf8(path), args);
        // The limit is 30 seconds per program; a timeout is recorded as a failure, but the test
        // goes on with whatever was read.
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Passes no --db, which lets the test verify an archive by itself; onDb puts the database in
    // front of the same arguments.
    Outcome admin(const QStringList &args) { return program(KXADMIN_PATH, args); }
    Outcome onDb(const QStringList &args) { return admin(QStringList{"--db", m_db} + args); }

    QTemporaryDir m_dir{QDir::tempPath() + "/archive-cli-XXXXXX"};
    QString m_db;
};

} // namespace

TEST_F(AuditArchiveCli, ArchivesVerifiesAndRefusesToOverwrite)
{
    ASSERT_EQ(onDb({"init", "--admin", "chief"}).exitCode, 0);
    ASSERT_EQ(onDb({"add-book", "10", "恒生ETF"}).exitCode, 0);
    ASSERT_EQ(onDb({"add-user", "li", "--name", "李会计"}).exitCode, 0);
    // The one request that writes to audit_log here, which is why the archive below must report
    // rows 1-1.
    const Outcome add =
        program(KXHOST_PATH, {"--request", "ETFQSXXSZ_Add", "--params",
                              "<Param id=\"\" FundID=\"10\" qsdm=\"1001\" "
                              "qsmc=\"华鼎证券\" xwhy=\"200001\" bfjzh=\"\" qshylx=\"\"/>",
                              "--db", m_db, "--user", "chief"});
    ASSERT_EQ(add.exitCode, 0) << add.out.toStdString();

    // Nothing is older than the day before yesterday: no file.
    const QString archive = m_dir.filePath("2026.kxarchive");
    // Two days back, not one: rows written just before midnight would still be newer than this
    // limit if the date changed during the run.
    const QString longAgo = QDate::currentDate().addDays(-2).toString("yyyy-MM-dd");
    const Outcome none = onDb({"audit", "archive", "--until", longAgo, "--to", archive});
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains("nothing")) << none.out.toStdString();
    EXPECT_FALSE(QFile::exists(archive));

    // The rows were written today and are still archived, so the --until day is itself included.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const Outcome done = onDb({"audit", "archive", "--until", today, "--to", archive});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_TRUE(done.out.contains("audit_log: rows 1-1 archived")) << done.out.toStdString();
    // The last row number is left open, since it depends on how many entries the set-up commands
    // leave.
    EXPECT_TRUE(done.out.contains("security_log: rows 1-")) << done.out.toStdString();
    // The mask keeps the read bits of group and others; 0 means that neither is set.
    EXPECT_EQ(QFile::permissions(archive) & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "an archive is its owner's alone";

    const Outcome alone = admin({"audit", "verify", "--archive", archive});
    EXPECT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    EXPECT_TRUE(alone.out.contains("audit_log rows 1-1 fit")) << alone.out.toStdString();
    // With the database given, the check also covers the join: the rows left there must continue
    // from the archive's last one.
    const Outcome withDb = onDb({"audit", "verify", "--archive", archive});
    EXPECT_EQ(withDb.exitCode, 0) << withDb.err.toStdString();
    EXPECT_TRUE(withDb.out.contains("starts where the archives end")) << withDb.out.toStdString();

    // The same arguments as the successful run, so the existing file is the reason for the
    // refusal.
    const Outcome again = onDb({"audit", "archive", "--until", today, "--to", archive});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("已存在")) << again.err.toStdString();

    EXPECT_EQ(onDb({"audit", "archive", "--to", archive}).exitCode, 2) << "no --until";
    EXPECT_EQ(onDb({"audit", "archive", "--until", "last week", "--to", archive}).exitCode, 2);

    // A row changed in the file is found, by the archive alone and against the database.
    QProcess edit;
    // The archive is an SQLite file whichever store the run uses, so the sqlite3 command line tool
    // must be installed for this step.
    edit.start("sqlite3", {archive, "UPDATE audit_log SET user_name = 'x' WHERE seq = 1"});
    ASSERT_TRUE(edit.waitForFinished(30000));
    ASSERT_EQ(edit.exitCode(), 0);
    const Outcome tampered = admin({"audit", "verify", "--archive", archive});
    EXPECT_EQ(tampered.exitCode, 1);
    EXPECT_TRUE(tampered.err.contains("row 1 does not fit")) << tampered.err.toStdString();
    EXPECT_EQ(onDb({"audit", "verify", "--archive", archive}).exitCode, 1);
}
