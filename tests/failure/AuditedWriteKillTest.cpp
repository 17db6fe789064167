// An audited Add, Edit and Del on PostgreSQL whose process is killed outright (SIGKILL) while
// its trail's row waits on the server (a trigger takes a lock the test holds): the row and the
// COMMIT travel to the server together, so the record's change and its audit row stay or go
// together, never one without the other, whatever the server then does with what it got; the
// chain still verifies and the next write goes through.

#include "tests/failure/FailureSupport.h"

#include "PostgresCluster.h"

#include <gtest/gtest.h>

using namespace kxfail;

namespace {

struct KilledWrite
{
    const char *request;
    const char *code;  // the record's code
    const char *after; // SQL: 1 when the record shows the write, else 0
    const char *action;
};

TEST(AuditedWriteKillTest, PostgresAWriteKilledWhileItsRowWaitsKeepsTheRecordAndItsRowTogether)
{
    QString error;
    const QString uri = kxtest::PostgresCluster::createSharedDatabase(error);
    ASSERT_FALSE(uri.isEmpty()) << error.toStdString();
    for (const char *code : {"KE", "KD"})
        ASSERT_EQ(RunRequest(uri, "admin", "ETFQSXXSZ_Add", BrokerParams("", 1, code, "被杀前")),
                  1);
    PgConnection look(uri), holder(uri);
    ASSERT_TRUE(look.ok() && holder.ok());
    const auto idOf = [&look](const char *code) {
        return look.value(std::string("SELECT L_ID FROM broker WHERE vc_qsdm = '") + code + "'");
    };
    const std::string edited = idOf("KE"), deleted = idOf("KD");
    const KilledWrite writes[] = {
        {"ETFQSXXSZ_Add", "KN", "SELECT count(*) FROM broker WHERE vc_qsdm = 'KN'", "add"},
        {"ETFQSXXSZ_Edit", "KE",
         "SELECT count(*) FROM broker WHERE vc_qsdm = 'KE' AND vc_qsmc = '被杀后'", "edit"},
        {"ETFQSXXSZ_Del", "KD", "SELECT 1 - count(*) FROM broker WHERE vc_qsdm = 'KD'", "delete"},
    };
    ASSERT_EQ(look.value("CREATE FUNCTION hold_row() RETURNS trigger LANGUAGE plpgsql AS $$ "
                         "BEGIN PERFORM pg_advisory_lock(4243); PERFORM pg_advisory_unlock(4243); "
                         "RETURN NEW; END $$; "
                         "CREATE TRIGGER hold_audit BEFORE INSERT ON audit_log FOR EACH ROW "
                         "EXECUTE FUNCTION hold_row()"),
              "");
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                "current_database() AND wait_event = 'advisory'";
    const std::string others = "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                               "current_database() AND backend_type = 'client backend' AND "
                               "pid <> pg_backend_pid()";
    for (const KilledWrite &w : writes) {
        SCOPED_TRACE(w.request);
        const QString params =
            QString(w.request) == "ETFQSXXSZ_Add" ? BrokerParams("", 1, w.code, "被杀后")
            : QString(w.request) == "ETFQSXXSZ_Edit"
                ? BrokerParams(QString::fromStdString(edited), 1, w.code, "被杀后")
                : QString("<Params id=\"'%1'\"/>").arg(QString::fromStdString(deleted));
        ASSERT_EQ(holder.value("SELECT pg_advisory_lock(4243)"), "");
        RequestProcess writer(uri, "admin", w.request, params);
        ASSERT_TRUE(WaitForValue(look, waiting, "1", 30)) << "the write never reached its row";
        writer.kill();
        EXPECT_FALSE(writer.finish().has_value());
        ASSERT_EQ(holder.value("SELECT pg_advisory_unlock(4243)"), "t");
        // The killed writer's backend ends once it has done what it was sent.
        EXPECT_TRUE(WaitForValue(look, others, "1", 30));
        const std::string rows =
            look.value(std::string("SELECT count(*) FROM audit_log WHERE action = '") + w.action +
                       "' AND code = '" + w.code + "'");
        EXPECT_EQ(rows, look.value(w.after)) << "the record and its audit row parted";
    }
    ASSERT_EQ(look.value("DROP TRIGGER hold_audit ON audit_log"), "");
    EXPECT_EQ(RunRequest(uri, "admin", "ETFQSXXSZ_Add", BrokerParams("", 1, "KZ", "其后")), 1);
    EXPECT_EQ(std::to_string(ExpectAuditChainIntact(uri)),
              look.value("SELECT count(*) FROM audit_log"));
}

} // namespace
