// A bulk write on PostgreSQL killed outright (SIGKILL) while its audit rows are on their way
// in: a real `kxhost --request` process, held part way through its trail by a lock a trigger
// takes on one of the rows, then killed. Neither the records nor any audit row stay, the chain
// still verifies, and the next write goes through.

#include "tests/failure/FailureSupport.h"

#include "PostgresCluster.h"

#include <gtest/gtest.h>

using namespace kxfail;

namespace {

QString importParams(const QString &prefix, int count)
{
    QString xml = "<Param FundID=\"1\" existing=\"update\">";
    for (int i = 0; i < count; ++i)
        xml += QString("<row qsdm=\"%1%2\" qsmc=\"批量%2\" xwhy=\"X%2\" bfjzh=\"\" qshylx=\"\"/>")
                   .arg(prefix)
                   .arg(i, 5, 10, QLatin1Char('0'));
    return xml + "</Param>";
}

TEST(BulkWriteKillTest, PostgresAnImportKilledWhileItsAuditRowsGoInLeavesNothing)
{
    QString error;
    const QString uri = kxtest::PostgresCluster::createSharedDatabase(error);
    ASSERT_FALSE(uri.isEmpty()) << error.toStdString();
    // The first request makes and seeds the database.
    ASSERT_GE(RunRequest(uri, "admin", "ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"x\"/>")
                  .value_or(-100),
              0);
    PgConnection look(uri), holder(uri);
    ASSERT_TRUE(look.ok() && holder.ok());
    constexpr int n = 600;
    const std::string held = std::to_string(
        std::stoll(look.value("SELECT coalesce(max(seq), 0) FROM audit_log")) + n / 2);
    ASSERT_EQ(look.value("CREATE FUNCTION hold_row() RETURNS trigger LANGUAGE plpgsql AS $$ "
                         "BEGIN IF NEW.seq = " +
                         held +
                         " THEN PERFORM pg_advisory_lock(4242); PERFORM "
                         "pg_advisory_unlock(4242); END IF; RETURN NEW; END $$; "
                         "CREATE TRIGGER hold_audit BEFORE INSERT ON audit_log FOR EACH ROW "
                         "EXECUTE FUNCTION hold_row()"),
              "");
    ASSERT_EQ(holder.value("SELECT pg_advisory_lock(4242)"), "");
    const auto data = [&look] {
        return look.value("SELECT count(*) || ' ' || coalesce(max(seq), 0) FROM audit_log") +
               " / " + look.value("SELECT count(*) FROM broker");
    };
    const std::string before = data();

    RequestProcess writer(uri, "admin", "ETFQSXXSZ_Import", importParams("K", n));
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                "current_database() AND wait_event = 'advisory'";
    ASSERT_TRUE(WaitForValue(look, waiting, "1", 30)) << "the import never reached its trail";
    writer.kill();
    EXPECT_FALSE(writer.finish().has_value());
    ASSERT_EQ(holder.value("SELECT pg_advisory_unlock(4242)"), "t");
    // The killed writer's backend ends once it finds its client gone.
    EXPECT_TRUE(WaitForValue(look,
                             "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                             "current_database() AND backend_type = 'client backend' AND pid <> "
                             "pg_backend_pid()",
                             "1", 30));
    EXPECT_EQ(data(), before);
    EXPECT_EQ(look.value("SELECT count(*) FROM broker WHERE vc_qsdm LIKE 'K%'"), "0");

    ASSERT_EQ(look.value("DROP TRIGGER hold_audit ON audit_log"), "");
    EXPECT_EQ(RunRequest(uri, "admin", "ETFQSXXSZ_Import", importParams("K", n)), n);
    EXPECT_EQ(std::to_string(ExpectAuditChainIntact(uri)),
              look.value("SELECT count(*) FROM audit_log"));
}

} // namespace
