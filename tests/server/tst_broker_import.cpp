// "ETFQSXXSZ_Import": many records of one account set in one request, all or nothing, with the
// rights and rules of Add, on both stores.

#include "ServerFixture.h"

#include "server/BrokerImport.h"
#include "server/RequestResult.h"

#include <libpq-fe.h>

#include <chrono>
#include <thread>

using namespace kxserver;
using namespace kxtest;

namespace {

struct ImportRow
{
    QString code, name, seat, reserve, type;
};

QString importParams(const QString &fund, const QString &existing,
                     const std::vector<ImportRow> &rows)
{
    QString xml = QString("<Param FundID=\"%1\" existing=\"%2\">").arg(xmlAttr(fund), existing);
    for (const ImportRow &r : rows)
        xml += QString("<row qsdm=\"%1\" qsmc=\"%2\" xwhy=\"%3\" bfjzh=\"%4\" qshylx=\"%5\"/>")
                   .arg(xmlAttr(r.code), xmlAttr(r.name), xmlAttr(r.seat), xmlAttr(r.reserve),
                        xmlAttr(r.type));
    return xml + "</Param>";
}

// Set 1's record of code 1001 as it is stored, for rows that match or change it.
ImportRow storedRow(const ServerFixture &, const std::string &line)
{
    const QStringList f = QString::fromStdString(line).split('|');
    return {f[0], f[1], f[2], f[3] == "<null>" ? QString() : f[3],
            f[4] == "<null>" ? QString() : f[4]};
}

class ImportFixture : public ServerFixture
{
protected:
    // The first two stored records of a set, as import rows.
    std::vector<ImportRow> storedRows(int book)
    {
        const std::string rows =
            query("SELECT vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker WHERE "
                  "l_ztbh = " +
                  std::to_string(book) + " ORDER BY vc_qsdm LIMIT 2");
        std::vector<ImportRow> out;
        for (const QString &line : QString::fromStdString(rows).split('\n', Qt::SkipEmptyParts))
            out.push_back(storedRow(*this, line.toStdString()));
        return out;
    }
};

struct ModeCase
{
    const char *existing;
    int changed; // rows that update a record
    int skipped;
};

class ImportModes : public ImportFixture, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(ImportModes, AddsNewCodesAndUpdatesOrSkipsExistingOnes)
{
    const ModeCase &c = GetParam();
    const std::vector<ImportRow> stored = storedRows(1);
    ASSERT_EQ(stored.size(), 2u);
    ImportRow changedRow = stored[0];
    changedRow.name = "改名后的证券公司";
    changedRow.reserve = "";
    const ImportRow same = stored[1];
    const int before = brokerCount(1);
    const int changedId = brokerId(1, changedRow.code.toStdString());
    const std::string version =
        scalar("SELECT row_version FROM broker WHERE L_ID = " + std::to_string(changedId));

    // clerk holds edit, not delete, on set 1: an import needs no more.
    const Reply r = call("clerk", "ETFQSXXSZ_Import",
                         importParams("1", c.existing,
                                      {{"9001", "新证券 & <一>", "600001", "", "2"},
                                       changedRow,
                                       same,
                                       {" 9002 ", " 新证券二 ", "600002", "0800001", ""}}));
    ASSERT_EQ(r.result, 2 + c.changed) << r.error.toStdString();
    const std::vector<Row> rows = r.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("added"), "2");
    EXPECT_EQ(rows[0].at("changed"), std::to_string(c.changed));
    EXPECT_EQ(rows[0].at("skipped"), std::to_string(c.skipped));

    EXPECT_EQ(brokerCount(1), before + 2);
    EXPECT_EQ(query("SELECT vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker WHERE l_ztbh = 1 "
                    "AND vc_qsdm = '9001'"),
              "新证券 & <一>|600001||2\n");
    // Texts are taken without surrounding blanks, as by Add.
    EXPECT_EQ(query("SELECT vc_qsmc, l_qshylx FROM broker WHERE l_ztbh = 1 AND vc_qsdm = '9002'"),
              "新证券二|<null>\n");
    const std::string name =
        scalar("SELECT vc_qsmc FROM broker WHERE L_ID = " + std::to_string(changedId));
    const std::string newVersion =
        scalar("SELECT row_version FROM broker WHERE L_ID = " + std::to_string(changedId));
    if (c.changed) {
        EXPECT_EQ(name, "改名后的证券公司");
        EXPECT_NE(newVersion, version); // an open edit dialog learns of the change
    } else {
        EXPECT_NE(name, "改名后的证券公司");
        EXPECT_EQ(newVersion, version);
    }
}

INSTANTIATE_TEST_SUITE_P(Existing, ImportModes,
                         ::testing::Values(ModeCase{"update", 1, 1}, ModeCase{"skip", 0, 2}),
                         [](const auto &param) { return std::string(param.param.existing); });

// A type written with leading zeros, as a sheet may hold it, is the stored type: the row is
// unchanged, so nothing is updated and no audit row says the record changed.
TEST_F(ImportFixture, ATypeWithLeadingZerosIsTheStoredType)
{
    const std::string line = query("SELECT vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM "
                                   "broker WHERE l_ztbh = 1 AND l_qshylx IS NOT NULL "
                                   "ORDER BY vc_qsdm LIMIT 1");
    ASSERT_FALSE(line.empty());
    ImportRow row = storedRow(*this, line.substr(0, line.size() - 1));
    row.type = "00" + row.type;
    const int id = brokerId(1, row.code.toStdString());
    const std::string version =
        scalar("SELECT row_version FROM broker WHERE L_ID = " + std::to_string(id));
    const std::string audited = scalar("SELECT count(*) FROM audit_log");

    const Reply r = call("clerk", "ETFQSXXSZ_Import", importParams("1", "update", {row}));
    ASSERT_EQ(r.result, 0) << r.error.toStdString();
    ASSERT_EQ(r.rows().size(), 1u);
    EXPECT_EQ(r.rows()[0].at("changed"), "0");
    EXPECT_EQ(r.rows()[0].at("skipped"), "1");
    EXPECT_EQ(scalar("SELECT row_version FROM broker WHERE L_ID = " + std::to_string(id)), version);
    EXPECT_EQ(scalar("SELECT count(*) FROM audit_log"), audited);
}

struct ImportRefusal
{
    const char *label;
    const char *user;
    QString params;
    int code;
    const char *text;
};

void PrintTo(const ImportRefusal &r, std::ostream *os)
{
    *os << r.label;
}

class ImportRefusals : public ImportFixture, public ::testing::WithParamInterface<ImportRefusal>
{
};

TEST_P(ImportRefusals, FailWithTheReasonAndWriteNothing)
{
    const ImportRefusal &c = GetParam();
    const std::string before = snapshot();
    const Reply r = call(c.user, "ETFQSXXSZ_Import", c.params);
    EXPECT_EQ(r.result, c.code) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.text)))
        << "error: " << r.error.toStdString() << "\nexpected: " << c.text;
    EXPECT_TRUE(r.answer.isEmpty());
    EXPECT_EQ(snapshot(), before);
}

const ImportRow okRow{"9001", "新证券", "600001", "", "1"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRefusals,
    ::testing::Values(
        ImportRefusal{"viewer_without_edit", "viewer", importParams("1", "update", {okRow}),
                      ErrorNoRight, "没有修改账套“沪深300ETF”中ETF券商信息的权限"},
        ImportRefusal{"clerk_reads_only", "clerk", importParams("3", "skip", {okRow}), ErrorNoRight,
                      "没有修改账套"},
        ImportRefusal{"unseen_set", "clerk", importParams("4", "skip", {okRow}), ErrorBadParams,
                      "账套 4 不存在"},
        ImportRefusal{"not_an_etf_set", "admin", importParams("5", "skip", {okRow}), ErrorBadParams,
                      "不是ETF基金账套"},
        ImportRefusal{"code_too_long", "admin",
                      importParams("1", "skip", {okRow, {QString(21, '1'), "n", "s", "", ""}}),
                      ErrorBadParams, "第2条记录：券商代码不能超过20个字符（现为21个）"},
        ImportRefusal{"code_missing", "admin",
                      importParams("1", "skip", {{"  ", "n", "s", "", ""}}), ErrorBadParams,
                      "第1条记录：券商代码不能为空"},
        ImportRefusal{"code_twice", "admin",
                      importParams("1", "skip", {okRow, {"9001 ", "n", "s", "", ""}}),
                      ErrorBadParams, "第2条记录：券商代码“9001”重复出现"},
        ImportRefusal{"unknown_member_type", "admin",
                      importParams("1", "skip", {okRow, {"9002", "n", "s", "", "9"}}),
                      ErrorBadParams, "第2条记录：券商会员类型“9”不存在"},
        ImportRefusal{"member_type_no_integer", "admin",
                      importParams("1", "skip", {{"9002", "n", "s", "", "1 OR 1=1"}}),
                      ErrorBadParams, "券商会员类型“1 OR 1=1”不存在"},
        ImportRefusal{"mode_missing", "admin", importParams("1", "", {okRow}), ErrorBadParams,
                      "应为 update 或 skip"},
        ImportRefusal{"no_rows", "admin", importParams("1", "update", {}), ErrorBadParams,
                      "没有要导入的记录"},
        ImportRefusal{"other_element", "admin",
                      "<Param FundID=\"1\" existing=\"skip\"><record qsdm=\"1\"/></Param>",
                      ErrorBadParams, "导入参数中不应有元素“record”"}),
    [](const auto &param) { return std::string(param.param.label); });

// A record refused by the database after others were written, here by a trigger standing in
// for any failure of a write: the records before it are taken back with it.
TEST_F(ImportFixture, AFailingRecordTakesBackTheWholeImport)
{
    ASSERT_TRUE(
        execute(onPostgres()
                    ? "CREATE FUNCTION refuse_9999() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                      "IF NEW.vc_qsdm = '9999' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; "
                      "END $$; CREATE TRIGGER refuse BEFORE INSERT ON broker FOR EACH ROW "
                      "EXECUTE FUNCTION refuse_9999()"
                    : "CREATE TRIGGER refuse BEFORE INSERT ON broker WHEN new.vc_qsdm = '9999' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    std::vector<ImportRow> rows = storedRows(1);
    rows[0].name = "改名";
    // Enough that the records before the failing one went to the database in parts of
    // their own.
    for (int i = 0; i < 10000; ++i)
        rows.push_back({QString::number(500000 + i), QString(40, QChar(0x6279)), "1", "", ""});
    rows.push_back({"9999", "拒绝", "1", "", ""});
    // The records alone: PostgreSQL's id sequence moves on, as it does for any failed insert.
    const std::string all = "SELECT * FROM broker ORDER BY L_ID";
    const std::string before = query(all);
    const Reply r = admin("ETFQSXXSZ_Import", importParams("1", "update", rows));
    EXPECT_EQ(r.result, ErrorDatabase) << r.error.toStdString();
    EXPECT_EQ(query(all), before);
}

// Every value of many records arrives as sent: texts with the bytes a bulk format escapes
// (a backslash, "\N"), long texts, no member type; new ones sent to the database in
// several parts, changed ones several hundred to a statement and the rest in smaller ones.
TEST_F(ImportFixture, ManyRecordsLandWithEveryValue)
{
    const int n = 8000;
    const auto rowsOf = [](int count, const QString &suffix) {
        std::vector<ImportRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(
                {QString::number(700000 + i).rightJustified(8, '0'),
                 QString("券商%1\\N\\%2").arg(i).arg(suffix) + QString(40, QChar(0x8BC1)),
                 QString::number(i % 97), i % 3 ? "" : "B\\t" + suffix,
                 i % 4 ? QString::number(1 + i % 4) : QString()});
        return rows;
    };
    const auto stored = [this] {
        return query("SELECT vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker WHERE "
                     "l_ztbh = 2 AND vc_qsdm LIKE '007%' ORDER BY vc_qsdm");
    };
    const auto expected = [](const std::vector<ImportRow> &rows) {
        std::string out;
        for (const ImportRow &w : rows)
            out += (w.code + "|" + w.name + "|" + w.seat + "|" + w.reserve + "|" +
                    (w.type.isEmpty() ? QString("<null>") : w.type) + "\n")
                       .toStdString();
        return out;
    };
    const int before = brokerCount(2);
    const std::vector<ImportRow> first = rowsOf(n, "");
    const Reply added = admin("ETFQSXXSZ_Import", importParams("2", "skip", first));
    ASSERT_EQ(added.result, n) << added.error.toStdString();
    EXPECT_EQ(brokerCount(2), before + n);
    EXPECT_EQ(stored(), expected(first));

    // Two full statements of changes and a remainder that takes every smaller size, and new
    // records after them.
    const int changed = 2 * ImportUpdateBatch + ImportUpdateBatch - 1;
    std::vector<ImportRow> second = rowsOf(changed, "改");
    for (const ImportRow &w : rowsOf(n + 5, "新"))
        if (w.code.toInt() >= 700000 + n)
            second.push_back(w);
    const Reply updated = admin("ETFQSXXSZ_Import", importParams("2", "update", second));
    ASSERT_EQ(updated.result, changed + 5) << updated.error.toStdString();
    const std::vector<Row> counts = updated.rows();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].at("changed"), std::to_string(changed));
    std::vector<ImportRow> now = second;
    now.insert(now.begin() + changed, first.begin() + changed, first.end());
    EXPECT_EQ(stored(), expected(now));
}

// Another host adds one of the import's codes after the import has read the set's codes and
// before its rows are in. The other host's transaction is held open until the import's rows
// wait for it on the unique key, and committed then: the key finds the code taken, and the
// import writes nothing and says why.
TEST_F(ImportFixture, PostgresACodeTakenMeanwhileRefusesTheWholeImport)
{
    PGconn *other = PQconnectdb(path().toUtf8().constData());
    PGconn *watcher = PQconnectdb(path().toUtf8().constData());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    ASSERT_EQ(PQstatus(watcher), CONNECTION_OK);
    PQclear(PQexec(other, "BEGIN; INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy) "
                          "VALUES (1, '9001', '对方证券', 'X1')"));
    bool sawWait = false;
    std::thread commitOnceWaitedFor([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!sawWait && std::chrono::steady_clock::now() < end) {
            PGresult *r = PQexec(watcher, "SELECT count(*) FROM pg_stat_activity WHERE "
                                          "wait_event_type = 'Lock' AND datname = "
                                          "current_database()");
            sawWait = PQresultStatus(r) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(r, 0, 0)) > 0;
            PQclear(r);
            if (!sawWait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        PQclear(PQexec(other, "COMMIT"));
    });
    const Reply r = admin("ETFQSXXSZ_Import", importParams("1", "update",
                                                           {{"9000", "本方甲", "600000", "", ""},
                                                            {"9001", "本方乙", "600001", "", ""},
                                                            {"9002", "本方丙", "600002", "", ""}}));
    commitOnceWaitedFor.join();
    PQfinish(other);
    PQfinish(watcher);
    EXPECT_TRUE(sawWait) << "the import's rows never waited for the other host";
    EXPECT_EQ(r.result, ErrorConflict) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("导入期间其他用户在账套“沪深300ETF”中新增了相同的券商代码"))
        << r.error.toStdString();
    EXPECT_EQ(query("SELECT vc_qsdm, vc_qsmc FROM broker WHERE l_ztbh = 1 AND vc_qsdm LIKE '900%' "
                    "ORDER BY vc_qsdm"),
              "9001|对方证券\n");
}

// The import's rows held by another host's uncommitted row with one of their codes, past the
// request's time limit: the limit ends the wait (well before the lock's own timeout), the
// request says the data did not change, and none of its rows stays.
TEST_F(ImportFixture, PostgresAnImportHeldPastItsTimeLimitIsCancelledAndWritesNothing)
{
    PGconn *other = PQconnectdb(path().toUtf8().constData());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    PQclear(PQexec(other, "BEGIN; INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy) "
                          "VALUES (1, '9001', '对方证券', 'X1')"));
    RequestServer server(path(), "admin");
    server.setTimeLimit(1500);
    QByteArray answer;
    QString error;
    const auto start = std::chrono::steady_clock::now();
    const int rc = server.execute(
        "ETFQSXXSZ_Import",
        importParams("1", "update",
                     {{"9000", "本方甲", "600000", "", ""}, {"9001", "本方乙", "600001", "", ""}}),
        answer, error);
    const auto took = std::chrono::steady_clock::now() - start;
    PQclear(PQexec(other, "ROLLBACK"));
    PQfinish(other);
    EXPECT_EQ(rc, ErrorDatabase) << error.toStdString();
    EXPECT_TRUE(error.contains("已取消，数据未改变")) << error.toStdString();
    EXPECT_LT(took, std::chrono::milliseconds(4500))
        << "ended by the lock's timeout, not the limit";
    EXPECT_EQ(query("SELECT count(*) FROM broker WHERE vc_qsdm LIKE '900%'"), "0\n");
}

} // namespace
