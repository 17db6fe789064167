// Archiving the oldest audit rows: the rows move to a file, the database keeps an anchor,
// and both the database's chains and the archives verify, in order, into each other. An
// archive that fails at any step (the file cannot be written, the database refuses the
// removal, the file is there already, the part to move does not verify) leaves the
// database, its chains and the folder as they were.

#include "ServerFixture.h"

#include "server/AuditArchive.h"
#include "server/AuditTrail.h"
#include "server/admin/Administration.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace kxserver;
using namespace kxtest;

namespace {

// Far enough ahead that every row is older.
const QString everything = QStringLiteral("9999-12-31T00:00:00.000Z");

class ArchiveFixture : public ServerFixture
{
protected:
    std::unique_ptr<Database> open() const
    {
        std::unique_ptr<Database> db = openDatabase(path(), OpenMode::ReadWrite, 5000);
        EXPECT_TRUE(db->isOpen()) << db->errorText().toStdString();
        return db;
    }

    // Adds records to set 1, each with its audit row.
    void addRecords(int count, int first)
    {
        for (int i = first; i < first + count; ++i)
            ASSERT_GE(admin("ETFQSXXSZ_Add", brokerParams("", "1", QString::number(i),
                                                          QString("券商%1").arg(i), "600001"))
                          .result,
                      0);
    }

    // A sign-in's row in the security log, so that both chains have rows to move.
    void addSecurityRow(const QString &subject)
    {
        std::unique_ptr<Database> db = open();
        QString error;
        ASSERT_TRUE(
            recordSecurityEvent(*db, {"system:test", "signin", subject, "", "127.0.0.1"}, error))
            << error.toStdString();
    }

    int rows(const char *table) const
    {
        return std::stoi(scalar(std::string("SELECT count(*) FROM ") + table));
    }

    ChainReport verify(Database::Chain chain) const
    {
        std::unique_ptr<Database> db = open();
        QString error;
        const std::optional<ChainReport> r = verifyChain(*db, chain, error);
        EXPECT_TRUE(r.has_value()) << error.toStdString();
        return r.value_or(ChainReport{});
    }

    bool verifyFiles(const QStringList &files, bool withDatabase, QString &report) const
    {
        std::unique_ptr<Database> db = open();
        QString error;
        const bool ok = verifyArchives(files, withDatabase ? db.get() : nullptr, report, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return ok;
    }

    QString file(const char *name) const { return folder().filePath(QString::fromLatin1(name)); }

    // What a failed archive must leave as it was: the data, the chains' anchors, the folder.
    std::string everythingNow() const
    {
        return snapshot() + QDir(folder().path())
                                .entryList(QDir::Files | QDir::Hidden, QDir::Name)
                                .join('\n')
                                .toStdString();
    }
};

} // namespace

TEST_F(ArchiveFixture, MovesTheOldRowsOutAndTheChainsVerifyFromTheArchivesOn)
{
    addSecurityRow("clerk");
    addRecords(5, 8001);
    addSecurityRow("viewer");
    const int audit = rows("audit_log");
    ASSERT_GE(audit, 5);

    // Only what was made before the moment goes: here every row but the last add's.
    const QString lastAt =
        QString::fromStdString(scalar("SELECT at FROM audit_log ORDER BY seq DESC LIMIT 1"));
    const auto olderIn = [&](const char *table) {
        return std::stoi(scalar(std::string("SELECT count(*) FROM ") + table + " WHERE at < '" +
                                lastAt.toStdString() + "'"));
    };
    const int older = olderIn("audit_log");
    const int olderSecurity = olderIn("security_log");
    ASSERT_GE(olderSecurity, 1);
    ArchiveSummary first;
    QString error;
    {
        std::unique_ptr<Database> db = open();
        ASSERT_TRUE(archiveTrail(*db, lastAt, file("first.kxarchive"), first, error))
            << error.toStdString();
    }
    EXPECT_EQ(first.audit.firstSeq, 1);
    EXPECT_EQ(first.audit.lastSeq, older);
    EXPECT_EQ(rows("audit_log"), audit - older);
    EXPECT_EQ(scalar("SELECT count(*) FROM audit_log WHERE at < '" + lastAt.toStdString() + "'"),
              "0");
    EXPECT_EQ(first.security.lastSeq, olderSecurity);

    // The database's chains go on from the anchors: new rows follow them.
    addRecords(2, 8101);
    for (const Database::Chain chain : {Database::Chain::Audit, Database::Chain::Security}) {
        const ChainReport r = verify(chain);
        EXPECT_TRUE(r.intact) << r.problem.toStdString();
    }
    EXPECT_EQ(verify(Database::Chain::Audit).rows, audit - older + 2);
    EXPECT_EQ(scalar("SELECT min(seq) FROM audit_log"), std::to_string(older + 1));

    ArchiveSummary second;
    {
        std::unique_ptr<Database> db = open();
        ASSERT_TRUE(archiveTrail(*db, everything, file("second.kxarchive"), second, error))
            << error.toStdString();
    }
    EXPECT_EQ(second.audit.firstSeq, older + 1);
    EXPECT_EQ(second.audit.lastSeq, audit + 2);
    // The archive was itself recorded, after the rows it moved.
    EXPECT_EQ(scalar("SELECT action FROM security_log"), "audit-archive");
    EXPECT_TRUE(verify(Database::Chain::Security).intact);
    // A trail archived whole goes on from its anchor alone.
    addRecords(1, 8201);
    const ChainReport resumed = verify(Database::Chain::Audit);
    EXPECT_TRUE(resumed.intact) << resumed.problem.toStdString();
    EXPECT_EQ(resumed.rows, 1);
    EXPECT_EQ(scalar("SELECT min(seq) FROM audit_log"), std::to_string(audit + 3));

    const QStringList both = {file("first.kxarchive"), file("second.kxarchive")};
    QString report;
    EXPECT_TRUE(verifyFiles(both, true, report)) << report.toStdString();
    EXPECT_TRUE(verifyFiles(both, false, report)) << report.toStdString();
    // Out of order, or with one missing, they do not chain.
    for (const QStringList &broken : {QStringList{both[1], both[0]}, QStringList{both[1]}}) {
        report.clear();
        EXPECT_FALSE(verifyFiles(broken, false, report)) << report.toStdString();
    }
    report.clear();
    EXPECT_FALSE(verifyFiles({both[0]}, true, report)) << "the database starts after the second";
    EXPECT_TRUE(report.contains("the archives end at row")) << report.toStdString();

    // A row changed in an archive is named.
    ASSERT_TRUE(
        executeOnDatabase(both[0], "UPDATE audit_log SET user_name = '某人' WHERE seq = 2"));
    report.clear();
    EXPECT_FALSE(verifyFiles(both, true, report));
    EXPECT_TRUE(report.contains("row 2 does not fit")) << report.toStdString();
}

namespace {

struct ArchiveFailure
{
    const char *label;
    // Sets the failure up on the fixture; the archive is then asked for.
    std::function<void(ArchiveFixture &)> arrange;
    // Undoes what must not outlive the case (a process limit).
    std::function<void()> cleanUp;
    const char *errorHas;     // a part of the error text
    bool chainsIntact = true; // false: the case itself breaks the chain
};

void PrintTo(const ArchiveFailure &c, std::ostream *os)
{
    *os << c.label;
}

rlimit savedFileLimit;

class ArchiveFailureTest : public ArchiveFixture,
                           public ::testing::WithParamInterface<ArchiveFailure>
{
public:
    std::string target() const { return file("trail.kxarchive").toStdString(); }
    using ArchiveFixture::execute;
};

} // namespace

// Each failure leaves the database, its chains and the folder as they were, and the error
// says what went wrong.
TEST_P(ArchiveFailureTest, LeavesTheDatabaseTheChainsAndTheFolderAsTheyWere)
{
    const ArchiveFailure &c = GetParam();
    // Enough rows that the archive is larger than the file size the first case allows.
    QString import = "<Param FundID=\"1\" existing=\"skip\">";
    for (int i = 0; i < 300; ++i)
        import += QString("<row qsdm=\"%1\" qsmc=\"导入券商%1\" xwhy=\"600001\" bfjzh=\"\" "
                          "qshylx=\"\"/>")
                      .arg(9000 + i);
    ASSERT_EQ(admin("ETFQSXXSZ_Import", import + "</Param>").result, 300);
    addSecurityRow("clerk");
    std::unique_ptr<Database> db = open();
    c.arrange(*this);
    const std::string before = everythingNow();

    ArchiveSummary summary;
    QString error;
    const bool archived = archiveTrail(*db, everything, file("trail.kxarchive"), summary, error);
    if (c.cleanUp)
        c.cleanUp();
    EXPECT_FALSE(archived);
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorHas))) << error.toStdString();
    EXPECT_EQ(everythingNow(), before);
    for (const Database::Chain chain : {Database::Chain::Audit, Database::Chain::Security}) {
        const ChainReport r = verify(chain);
        EXPECT_EQ(r.intact, c.chainsIntact || chain == Database::Chain::Security)
            << r.problem.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, ArchiveFailureTest,
    ::testing::Values(
        // As a full disk does: the file cannot grow past 32 KiB, far less than the rows.
        ArchiveFailure{"the archive file cannot be written",
                       [](ArchiveFixture &) {
                           std::signal(SIGXFSZ, SIG_IGN);
                           getrlimit(RLIMIT_FSIZE, &savedFileLimit);
                           rlimit small = savedFileLimit;
                           small.rlim_cur = 32 * 1024;
                           setrlimit(RLIMIT_FSIZE, &small);
                       },
                       [] { setrlimit(RLIMIT_FSIZE, &savedFileLimit); }, "写归档文件"},
        ArchiveFailure{"the database refuses to remove the rows",
                       [](ArchiveFixture &f) {
                           auto &test = static_cast<ArchiveFailureTest &>(f);
                           if (testStore() == Store::Postgres) {
                               ASSERT_TRUE(test.execute(
                                   "CREATE FUNCTION keep_rows() RETURNS trigger LANGUAGE plpgsql "
                                   "AS $$ BEGIN RAISE EXCEPTION 'rows kept'; END $$; "
                                   "CREATE TRIGGER keep_rows BEFORE DELETE ON audit_log "
                                   "FOR EACH ROW EXECUTE FUNCTION keep_rows()"));
                           } else {
                               ASSERT_TRUE(test.execute("CREATE TRIGGER keep_rows BEFORE DELETE ON "
                                                        "audit_log BEGIN SELECT RAISE(ABORT, "
                                                        "'rows kept'); END"));
                           }
                       },
                       nullptr, "rows kept"},
        ArchiveFailure{"the archive file is there already",
                       [](ArchiveFixture &f) {
                           QFile other(QString::fromStdString(
                               static_cast<ArchiveFailureTest &>(f).target()));
                           ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                           other.write("the auditor's own notes");
                       },
                       nullptr, "已存在"},
        ArchiveFailure{"a row of the part to move was changed",
                       [](ArchiveFixture &f) {
                           auto &test = static_cast<ArchiveFailureTest &>(f);
                           if (testStore() == Store::Sqlite) {
                               ASSERT_TRUE(test.execute("DROP TRIGGER audit_log_no_update"));
                           }
                           ASSERT_TRUE(test.execute(
                               "UPDATE audit_log SET user_name = '某人' WHERE seq = 7"));
                       },
                       nullptr, "第 7 行", false}));

// The service's role may only insert into the logs: an archive made as that role is
// refused by PostgreSQL itself, and changes nothing.
TEST_F(ArchiveFixture, PostgresTheServicesRoleCannotArchive)
{
    addRecords(3, 8201);
    ASSERT_TRUE(execute("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                        "'kx_service') THEN CREATE ROLE kx_service LOGIN; END IF; END $$"));
    {
        std::unique_ptr<Database> owner = open();
        QString error;
        ASSERT_TRUE(grantServiceRole(*owner, "kx_service", error)) << error.toStdString();
    }
    const std::string before = everythingNow();
    QString asService = path();
    asService.replace("postgresql://kx@", "postgresql://kx_service@");
    std::unique_ptr<Database> service = openDatabase(asService, OpenMode::ReadWrite, 5000);
    ASSERT_TRUE(service->isOpen()) << service->errorText().toStdString();
    ArchiveSummary summary;
    QString error;
    EXPECT_FALSE(archiveTrail(*service, everything, file("trail.kxarchive"), summary, error));
    EXPECT_TRUE(error.contains("permission denied")) << error.toStdString();
    EXPECT_EQ(everythingNow(), before);
}
