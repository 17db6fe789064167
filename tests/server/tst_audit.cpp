// The audit trail: every write leaves one row per record it touched and a refused one
// none; the chain of hashes names the first row that was changed, removed or inserted; a
// record's history and its restore after a delete read the trail.

#include "ServerFixture.h"

#include "server/AuditTrail.h"
#include "server/RequestResult.h"
#include "server/admin/AuditExport.h"

#include <QFile>
#include <QFileInfo>

#include <QJsonArray>
#include <QJsonDocument>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace kxserver;
using namespace kxtest;

namespace {

// Checks the audit trail from outside: requests go through servers, then plain SQL reads the
// tables and verify() walks the chain. Tables of cases drive three of the tests, over accepted and
// refused writes, rows tampered with, and writes that fail while their audit row is on the way.
// Two tests call the JSON and hash functions directly, and the last ones read the trail back as
// history, restore, log and export. The cases lean on the demo data, such as broker 1005 in set 1
// and 1013 in set 2, and look their ids up when they run.
QString copyParams(int from, int to, const QString &ids)
{
    return QString("<param FromFundID=\"%1\" ToFundID=\"%2\" l_id=\"%3\" />")
        .arg(from)
        .arg(to)
        .arg(ids);
}

// Puts each id in single quotes with commas between, the form the id lists of the delete and copy
// requests take: 5 and 7 become '5','7'. An empty list gives an empty text.
QString quoted(const std::vector<int> &ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString("'%1'").arg(id);
    return parts.join(',');
}

class AuditFixture : public ServerFixture
{
protected:
    int auditRows() const { return std::stoi(scalar("SELECT count(*) FROM audit_log")); }

    // The setting that lets a test change what the trail refuses to change: SQLite's
    // triggers; on PostgreSQL the test is the tables' owner.
    void allowTampering() const
    {
        // A failed ASSERT leaves this helper only, not the test that called it; the caller asserts
        // its own tampering statement afterwards.
        if (!onPostgres()) {
            ASSERT_TRUE(execute("DROP TRIGGER audit_log_no_update"));
        }
    }
};

// Needed ahead of its definition: WriteCase names the class in the type of params, while the class
// itself derives from an interface over WriteCase.
class WriteAuditTest;

struct WriteCase
{
    const char *label;
    const char *user;
    const char *request;
    // A function and not a text, because the table of cases is built before any test has a
    // database. It is called in the test's body, where the ids of the demo brokers can be looked
    // up.
    std::function<QString(WriteAuditTest &)> params;
    int code;           // the result; > 0 is the number of records written
    // Left empty for refused requests, where it is not read.
    const char *action; // of every row written
};

// gtest finds this by the argument's namespace, so it has to stay beside the type; it makes a
// failure show the label instead of the bytes of the struct.
void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.label;
}

class WriteAuditTest : public AuditFixture, public ::testing::WithParamInterface<WriteCase>
{
public:
    // The lambdas in the table of cases are not members, so they cannot call the protected
    // brokerId; this public method passes the call on.
    int id(int book, const char *code) { return brokerId(book, code); }
};

// Each request of the table, accepted or refused: an accepted one leaves exactly one row
// per record it wrote, naming the user, the request, the set and the record; a refused one
// leaves none. The chain verifies after each.
TEST_P(WriteAuditTest, LeavesOneRowPerRecordWrittenAndNoneWhenRefused)
{
    const WriteCase &c = GetParam();
    // Built before the count and the request, while the records still stand where the case expects
    // them; after a delete their ids could no longer be looked up.
    const QString params = c.params(*this);
    const int before = auditRows();
    const Reply r = call(c.user, c.request, params);
    ASSERT_EQ(r.result, c.code) << r.error.toStdString();
    // A refusal has an error code as its result, which counts as no record written.
    const int written = c.code > 0 ? c.code : 0;
    ASSERT_EQ(auditRows() - before, written);
    // Numbering starts at 1 and has no gaps, so the row count from before the request is also the
    // last seq from before it. Rows that agree in action, user and request fall into one group: a
    // delete of two reads delete|clerk|ETFQSXXSZ_Del|2|2. A stray action would add a second line,
    // and two rows for one record would make the two counts differ.
    const std::string rows =
        query("SELECT action, user_login, request, count(DISTINCT record_id), count(*) FROM "
              "audit_log WHERE seq > " +
              std::to_string(before) + " GROUP BY action, user_login, request");
    if (written > 0) {
        EXPECT_EQ(rows, std::string(c.action) + "|" + c.user + "|" + c.request + "|" +
                            std::to_string(written) + "|" + std::to_string(written) + "\n");
        // The rows name records that exist now (or, for a delete, that no longer do).
        const std::string present =
            scalar("SELECT count(*) FROM audit_log a JOIN broker b ON b.L_ID = a.record_id AND "
                   "b.l_ztbh = a.book_id AND b.vc_qsdm = a.code WHERE a.seq > " +
                   std::to_string(before));
        // The join compares id, set and code. For the edit that moves 1005 from set 1 to set 2 as
        // 7005, it matches only if the trail holds the new set and code, not the old ones.
        EXPECT_EQ(present, std::to_string(std::string(c.action) == "delete" ? 0 : written));
    }
    const ChainReport report = verify();
    EXPECT_TRUE(report.intact) << report.problem.toStdString();
    // The walk stops at the first row that does not fit, so its count equals the table's only if
    // it reached the end.
    EXPECT_EQ(report.rows, auditRows());
}

// An import of rows of (code, name), the other fields fixed.
QString importParams(int fund, const char *existing,
                     const std::vector<std::pair<QString, QString>> &rows)
{
    // Codes and names go into the XML as they are, so cases must pass texts without markup
    // characters. The value of existing says what happens to a code already in the set; the cases
    // use skip and update.
    QString xml = QString("<Param FundID=\"%1\" existing=\"%2\">").arg(fund).arg(existing);
    // Both texts are filled in by one arg() call, so a percent sign in the code is not taken for a
    // place marker when the name is inserted.
    for (const auto &[code, name] : rows)
        xml += QString("<row qsdm=\"%1\" qsmc=\"%2\" xwhy=\"600001\" bfjzh=\"\" qshylx=\"\"/>")
                   .arg(code, name);
    return xml + "</Param>";
}

// The refusals rest on the demo users' rights as these cases show them: clerk may edit sets 1 and
// 2 but not 3, and may delete in 2 but not in 1; viewer may not edit set 1 and does not see set 4,
// which is why his Add there is a bad parameter and not a missing right. The labels only name the
// cases in a failure.
INSTANTIATE_TEST_SUITE_P(
    EveryWrite, WriteAuditTest,
    ::testing::Values(
        WriteCase{
            "add", "admin", "ETFQSXXSZ_Add",
            [](WriteAuditTest &) { return brokerParams("", "1", "7001", "新券商", "000001"); }, 1,
            "add"},
        WriteCase{
            "add by a clerk with the edit right", "clerk", "ETFQSXXSZ_Add",
            [](WriteAuditTest &) { return brokerParams("", "1", "7002", "新券商", "000001"); }, 1,
            "add"},
        WriteCase{
            "add without the edit right", "clerk", "ETFQSXXSZ_Add",
            [](WriteAuditTest &) { return brokerParams("", "3", "7003", "新券商", "000001"); },
            ErrorNoRight, ""},
        WriteCase{
            "add to a set he does not see", "viewer", "ETFQSXXSZ_Add",
            [](WriteAuditTest &) { return brokerParams("", "4", "7004", "新券商", "000001"); },
            ErrorBadParams, ""},
        WriteCase{"add of a code taken", "admin", "ETFQSXXSZ_Add",
                  [](WriteAuditTest &) { return brokerParams("", "1", "1005", "重复", "000001"); },
                  ErrorConflict, ""},
        WriteCase{"add of an invalid text", "admin", "ETFQSXXSZ_Add",
                  [](WriteAuditTest &) { return brokerParams("", "1", "", "空代码", "000001"); },
                  ErrorBadParams, ""},
        WriteCase{"edit", "clerk", "ETFQSXXSZ_Edit",
                  [](WriteAuditTest &f) {
                      return brokerParams(QString::number(f.id(1, "1005")), "1", "1005", "改名",
                                          "000001");
                  },
                  1, "edit"},
        WriteCase{"edit that moves the record", "admin", "ETFQSXXSZ_Edit",
                  [](WriteAuditTest &f) {
                      // The record keeps its id but changes both set and code. That is still one
                      // write with one edit row, not a delete and an add.
                      return brokerParams(QString::number(f.id(1, "1005")), "2", "7005", "移走",
                                          "000001");
                  },
                  1, "edit"},
        WriteCase{"edit without the right", "viewer", "ETFQSXXSZ_Edit",
                  [](WriteAuditTest &f) {
                      return brokerParams(QString::number(f.id(1, "1005")), "1", "1005", "改名",
                                          "000001");
                  },
                  ErrorNoRight, ""},
        WriteCase{
            "edit of a missing record", "admin", "ETFQSXXSZ_Edit",
            [](WriteAuditTest &) { return brokerParams("999999", "1", "1005", "改名", "000001"); },
            ErrorNotFound, ""},
        WriteCase{"delete of two", "clerk", "ETFQSXXSZ_Del",
                  [](WriteAuditTest &f) {
                      return QString("<Params id=\"%1\"/>")
                          .arg(quoted({f.id(2, "1013"), f.id(2, "1021")}));
                  },
                  2, "delete"},
        WriteCase{"delete without the right", "clerk", "ETFQSXXSZ_Del",
                  [](WriteAuditTest &f) {
                      // Clerk may edit this record, as the edit case shows, but the right to edit
                      // does not include the right to delete.
                      return QString("<Params id=\"%1\"/>").arg(quoted({f.id(1, "1005")}));
                  },
                  ErrorNoRight, ""},
        WriteCase{"delete naming a missing record", "admin", "ETFQSXXSZ_Del",
                  [](WriteAuditTest &f) {
                      // One id exists and one does not. The whole request must fail, with no row
                      // for 1013 either.
                      return QString("<Params id=\"%1\"/>").arg(quoted({f.id(2, "1013"), 999999}));
                  },
                  ErrorNotFound, ""},
        WriteCase{"copy of two", "clerk", "ETFQSXXSZ_COPY",
                  [](WriteAuditTest &f) {
                      // A copy needs the edit right on the target set only: clerk may not edit set
                      // 3, yet may copy out of it into set 1.
                      return copyParams(3, 1, quoted({f.id(3, "1032"), f.id(3, "1036")}));
                  },
                  2, "copy"},
        WriteCase{"copy meeting a code taken", "admin", "ETFQSXXSZ_COPY",
                  [](WriteAuditTest &f) {
                      // Code 1032 is free in set 1, as the case before shows, but 1021 is taken
                      // there, so neither may be copied.
                      return copyParams(3, 1, quoted({f.id(3, "1032"), f.id(3, "1021")}));
                  },
                  ErrorConflict, ""},
        WriteCase{"copy to a set without the edit right", "clerk", "ETFQSXXSZ_COPY",
                  [](WriteAuditTest &f) { return copyParams(1, 3, quoted({f.id(1, "1005")})); },
                  ErrorNoRight, ""},
        WriteCase{"import of two new codes", "clerk", "ETFQSXXSZ_Import",
                  [](WriteAuditTest &) {
                      // The trail names what happened to each record, so an import leaves add rows
                      // for new codes and edit rows for those it updates; there is no action
                      // called import.
                      return importParams(1, "skip", {{"9001", "新一"}, {"9002", "新二"}});
                  },
                  2, "add"},
        WriteCase{"import updating an existing code", "clerk", "ETFQSXXSZ_Import",
                  [](WriteAuditTest &) {
                      return importParams(1, "update", {{"1005", "改名"}});
                  },
                  1, "edit"},
        // 87 rows go in as statements of 64, 16, 4 and three of one.
        WriteCase{"import of many new codes", "clerk", "ETFQSXXSZ_Import",
                  [](WriteAuditTest &) {
                      std::vector<std::pair<QString, QString>> rows;
                      // Codes run from 9100 to 9186, all different, so none is skipped as existing
                      // and 87 audit rows are expected.
                      for (int i = 0; i < 87; ++i)
                          rows.emplace_back(QString::number(9100 + i), QString("新%1").arg(i));
                      return importParams(1, "skip", rows);
                  },
                  87, "add"},
        WriteCase{"import without the edit right", "clerk", "ETFQSXXSZ_Import",
                  [](WriteAuditTest &) {
                      return importParams(3, "update", {{"9001", "新一"}});
                  },
                  ErrorNoRight, ""}));

// The stored changes read as the trail always wrote them (Qt's compact JSON), whatever the
// texts hold: marks, control characters, Chinese, characters beyond 16 bits, a lone
// surrogate.
TEST(AuditChanges, AreWrittenAsCompactJsonOfEveryFieldBeforeAndAfter)
{
    const QString texts[] = {
        "",
        "1005",
        QString::fromUtf8("华泰证券 \"引号\" \\ 斜杠 / 𠀋"),
        QString("\b\f\n\r\t\x01\x1f\x7f") + QChar(0x2028) + QChar(0xFEFF),
        QString(QChar(0xD800)) + "x" + QChar(0xDC00),
        // Nothing to escape, every width of UTF-8 but the four-byte one.
        QString::fromUtf8("券商 A/1") + QChar(0x7f) + QChar(0x80) + QChar(0x7ff) + QChar(0x800) +
            QChar(0x2028) + QChar(0xFEFF) + QChar(0xFFFF),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Every text passes through three text fields at once, and the name carries it with a
        // suffix. The leading 12 is the record's id, which the stored changes leave out.
        BrokerValues before{12, 3, text, text + "名", "600001", text, 2};
        BrokerValues after = before;
        // The member type goes from 2 to none, which has to be written as a JSON null; an empty
        // reserve stays an empty string.
        after.memberType.reset();
        after.name = "改" + text;
        // Builds the expected text with Qt's own JSON classes, independent of changesJson. A null
        // pointer stands for the side that does not exist, before an add or after a delete, and
        // gives null for each of the six fields.
        const auto expected = [](const BrokerValues *was, const BrokerValues *is) {
            const auto fields = [](const BrokerValues &v) {
                // Numbers are stored as strings, so set 3 is written as "3". The order must match
                // the names below, since both are read by the same index.
                return std::vector<QJsonValue>{QString::number(v.bookId),
                                               v.code,
                                               v.name,
                                               v.seat,
                                               v.reserve,
                                               v.memberType
                                                   ? QJsonValue(QString::number(*v.memberType))
                                                   : QJsonValue(QJsonValue::Null)};
            };
            const char *names[] = {"l_ztbh",  "vc_qsdm",  "vc_qsmc",
                                   "vc_xwhy", "vc_bfjzh", "l_qshylx"};
            // One array per field: its name, the old value and the new one. Unchanged fields are
            // included, so with the text 1005 the second entry is ["vc_qsdm","1005","1005"].
            QJsonArray out;
            for (size_t f = 0; f < 6; ++f)
                out.append(QJsonArray{QString(names[f]),
                                      was ? fields(*was)[f] : QJsonValue(QJsonValue::Null),
                                      is ? fields(*is)[f] : QJsonValue(QJsonValue::Null)});
            return QJsonDocument(out).toJson(QJsonDocument::Compact);
        };
        // The three shapes a write can have: an edit with both sides, an add with no before, and a
        // delete with no after.
        EXPECT_EQ(changesJson(&before, &after), expected(&before, &after));
        EXPECT_EQ(changesJson(nullptr, &after), expected(nullptr, &after));
        EXPECT_EQ(changesJson(&before, nullptr), expected(&before, nullptr));
    }
}

// The chain's encoding is what databases in use carry: a row hashed today must verify
// there, so the hash of a known row is fixed.
TEST(AuditChain, HashesARowAsTheStoredChainsDo)
{
    // The fields mix plain ASCII, Chinese text with punctuation and digits in it, a missing value
    // and an empty string, so the fixed hash depends on how each of these is encoded.
    EXPECT_EQ(chainHash(genesisHash(), {QString("1"), QString("2027-01-02T10:00:00.000Z"),
                                        QString::fromUtf8("券商;1:2|"), std::nullopt, QString()}),
              QByteArray("0278efeff40b5843dcb10586ae4f414241a4a3ba4282c64dc444be2d65dc87b8"));
}

TEST_F(AuditFixture, ARowRecordsTheUserTheTimeAndEveryFieldBeforeAndAfter)
{
    const int id = brokerId(1, "1005");
    const std::string before =
        scalar("SELECT vc_qsmc FROM broker WHERE L_ID = " + std::to_string(id));
    // Read from the database's own clock before the edit, as the trail's time is. Year-first text
    // of fixed width sorts by time, so the check below can compare strings.
    const std::string now = scalar(onPostgres() ? "SELECT to_char(now() AT TIME ZONE 'UTC', "
                                                  "'YYYY-MM-DD\"T\"HH24:MI')"
                                                : "SELECT strftime('%Y-%m-%dT%H:%M', 'now')");
    ASSERT_EQ(call("clerk", "ETFQSXXSZ_Edit",
                   brokerParams(QString::number(id), "1", "1005", "新名称", "123456"))
                  .result,
              1);
    const std::string row = query("SELECT user_login, user_name, book_id, record_id, code, client, "
                                  "ref_id FROM audit_log");
    // The client is an empty string and shows as nothing between the bars, while ref_id is Null,
    // as an edit refers to no other record.
    EXPECT_EQ(row, "clerk|张会计|1|" + std::to_string(id) + "|1005||<null>\n");
    // The database's clock, in UTC, to the minute the test ran (or the next).
    const std::string at = scalar("SELECT substr(at, 1, 16) FROM audit_log");
    EXPECT_GE(at, now);
    const QJsonArray changes =
        QJsonDocument::fromJson(QByteArray::fromStdString(scalar("SELECT changes FROM audit_log")))
            .array();
    // Asserted before indexing. All six fields are stored although only some were changed: entry 1
    // is the code with the same value twice, entry 2 the name.
    ASSERT_EQ(changes.size(), 6);
    EXPECT_EQ(changes[2].toArray(),
              (QJsonArray{"vc_qsmc", QString::fromStdString(before), "新名称"}));
    EXPECT_EQ(changes[1].toArray(), (QJsonArray{"vc_qsdm", "1005", "1005"}));
}

// A trail that cannot take the row fails the write and leaves the data as they were.
// What a user types goes into the trail byte for byte, however the store writes the row
// (PostgreSQL appends it in the server), and the chain still verifies.
TEST_F(AuditFixture, TextsWithMarksAndWideCharactersAreKeptAsTypedAndTheChainHolds)
{
    // The name ends in a backslash followed by u0041 as typed characters. If any step decoded the
    // text once too often, that would become the letter A.
    const QString name = QString::fromUtf8("华\"泰\\证券 𠀋 <&> 'x' \\u0041");
    ASSERT_EQ(admin("ETFQSXXSZ_Add", brokerParams("", "1", "7101", name, "000001")).result, 1);
    const int id = brokerId(1, "7101");
    // What the trail should hold, built from the values sent: the optional parameters were left
    // out, which means an empty reserve and no member type.
    const BrokerValues added{id, 1, "7101", name, "000001", "", std::nullopt};
    EXPECT_EQ(scalar("SELECT changes FROM audit_log WHERE record_id = " + std::to_string(id)),
              changesJson(nullptr, &added).toStdString());
    const ChainReport report = verify();
    EXPECT_TRUE(report.intact) << report.problem.toStdString();
}

TEST_F(AuditFixture, AWriteWhoseAuditRowCannotBeWrittenFailsAndChangesNothing)
{
    if (onPostgres()) {
        ASSERT_TRUE(execute("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$ BEGIN RAISE EXCEPTION 'audit full'; END $$; "
                            "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log "
                            "FOR EACH ROW EXECUTE FUNCTION refuse()"));
    } else {
        // In SQLite, ABORT undoes the failing INSERT but keeps the transaction open with the
        // broker change in it. The data can only be unchanged below if the server rolls that back
        // itself.
        ASSERT_TRUE(execute("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log "
                            "BEGIN SELECT RAISE(ABORT, 'audit full'); END"));
    }
    // The brokers and the trail, not the whole snapshot: PostgreSQL's id sequence moves on
    // for an insert that was rolled back, by design.
    const auto data = [this] {
        return query("SELECT * FROM broker ORDER BY L_ID") + query("SELECT * FROM audit_log");
    };
    const std::string before = data();
    const int id = brokerId(2, "1013");
    // All four requests run on the same database. Each must leave it as it was, or the ids looked
    // up for the later ones would no longer fit.
    for (const auto &[request, params] : std::vector<std::pair<QString, QString>>{
             {"ETFQSXXSZ_Add", brokerParams("", "1", "7001", "新券商", "000001")},
             {"ETFQSXXSZ_Edit", brokerParams(QString::number(id), "2", "1013", "改名", "000001")},
             {"ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id)},
             {"ETFQSXXSZ_COPY", copyParams(2, 3, QString("'%1'").arg(brokerId(2, "1003")))}}) {
        const Reply r = admin(request, params);
        EXPECT_EQ(r.result, ErrorDatabase) << request.toStdString();
        EXPECT_TRUE(r.error.contains("audit full")) << r.error.toStdString();
        // Compared inside EXPECT_TRUE, so a failure prints the request and not both tables in
        // full.
        EXPECT_TRUE(data() == before) << request.toStdString();
    }
}

struct Tampering
{
    const char *label;
    const char *sql; // on rows 1..4 of the trail
    int firstBad;
    // The number of rows the walk accepted before it stopped, which is less than firstBad - 1
    // nowhere but can differ from it when a row is missing.
    int fitting; // rows before it that still fit
    const char *problem;
};

class TamperTest : public AuditFixture, public ::testing::WithParamInterface<Tampering>
{
};

void PrintTo(const Tampering &t, std::ostream *os)
{
    *os << t.label;
}

TEST_P(TamperTest, VerifyNamesTheFirstRowThatDoesNotFit)
{
    // Adds the codes 700 to 703, which become rows 1 to 4 of the trail, the numbers the SQL of the
    // cases refers to.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(admin("ETFQSXXSZ_Add",
                        brokerParams("", "1", QString("70%1").arg(i), "新券商", "000001"))
                      .result,
                  1);
    // Shows that the chain was whole first, so the failure found below comes from the case's SQL.
    ASSERT_TRUE(verify().intact);
    allowTampering();
    ASSERT_TRUE(execute(GetParam().sql));
    const ChainReport report = verify();
    EXPECT_FALSE(report.intact);
    EXPECT_EQ(report.firstBadSeq, GetParam().firstBad);
    EXPECT_EQ(report.rows, GetParam().fitting);
    EXPECT_TRUE(report.problem.contains(QString::fromUtf8(GetParam().problem)))
        << report.problem.toStdString();
}

// With row 2 deleted, row 1 still fits and the walk next meets row 3, so 3 is the first bad row
// and one row fits. The two inserted rows copy row 4 as row 5. The first takes row 4's hash as its
// predecessor's, so the link holds but its own hash does not match its content; the second keeps
// row 4's link, which points to row 3, so the link itself fails. Both INSERTs list values in the
// table's column order.
INSTANTIATE_TEST_SUITE_P(
    Chain, TamperTest,
    ::testing::Values(
        Tampering{"a value changed", "UPDATE audit_log SET code = '9999' WHERE seq = 2", 2, 1,
                  "改动"},
        Tampering{"a time changed",
                  "UPDATE audit_log SET at = '2020-01-01T00:00:00.000Z' WHERE seq = 3", 3, 2,
                  "改动"},
        Tampering{"a row removed", "DELETE FROM audit_log WHERE seq = 2", 3, 1, "缺少"},
        Tampering{
            "a row changed and given another hash",
            "UPDATE audit_log SET code = '9999', hash = (SELECT hash FROM audit_log WHERE seq = 1) "
            "WHERE seq = 2",
            2, 1, "改动"},
        Tampering{
            "a row inserted at the end",
            "INSERT INTO audit_log SELECT seq + 1, at, user_login, user_name, request, action, "
            "book_id, record_id, code, changes, client, ref_id, hash, hash FROM audit_log "
            "WHERE seq = 4",
            5, 4, "改动"},
        Tampering{
            "a row inserted that does not follow its predecessor",
            "INSERT INTO audit_log SELECT seq + 1, at, user_login, user_name, request, action, "
            "book_id, record_id, code, changes, client, ref_id, prev_hash, hash FROM audit_log "
            "WHERE seq = 4",
            5, 4, "上一行哈希"}));

// Writers at once, each on its own connection: every accepted write is in the trail, the
// rows are numbered without a gap and the chain still verifies.
TEST_F(AuditFixture, ConcurrentWritersKeepTheChainWhole)
{
    constexpr int writers = 4;
    constexpr int each = 12;
    // Counted by all threads at once, hence atomic; it is read after they have been joined.
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // The writer's number is captured by value because the loop goes on changing w while the
        // thread runs; the rest is shared by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, w] {
            RequestServer server(path(), "admin");
            for (int i = 0; i < each; ++i) {
                QByteArray answer;
                QString error;
                // Writer 2 in its sixth round uses C205. No two writes share a code, so none may
                // be refused as a conflict.
                const QString code = QString("C%1%2").arg(w).arg(i, 2, 10, QLatin1Char('0'));
                const int rc = server.execute(
                    "ETFQSXXSZ_Add",
                    brokerParams("", QString::number(1 + w % 2), code, "并发", "000001"), answer,
                    error);
                if (rc == 1)
                    ++accepted;
                else
                    ADD_FAILURE() << rc << " " << error.toStdString();
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(accepted.load(), writers * each);
    EXPECT_EQ(auditRows(), writers * each);
    // The span from first to last number equals the count, 48, only if no number was skipped.
    EXPECT_EQ(scalar("SELECT max(seq) - min(seq) + 1 FROM audit_log"),
              std::to_string(writers * each));
    const ChainReport report = verify();
    EXPECT_TRUE(report.intact) << report.problem.toStdString();
    EXPECT_EQ(report.rows, writers * each);
    // Time follows the chain's order.
    EXPECT_EQ(scalar("SELECT count(*) FROM audit_log a JOIN audit_log b ON b.seq = a.seq + 1 "
                     "WHERE b.at < a.at"),
              "0");
}

// On PostgreSQL the trail's INSERT and the COMMIT travel together, in one pipeline: the
// moments a write can fail once both are on their way. The COMMIT refused after the INSERT
// went in; the INSERT held (a trigger waits for a lock the test holds) past the request's
// time limit; the backend ended while the INSERT waits. Each leaves the brokers and the
// trail as they were, the answer says what the user may assume, and the next write on the
// same server goes through with the chain whole.
struct PipelineFault
{
    enum class Then { Refused, TimeLimit, BackendEnded };
    const char *label;
    // Tells the test what to do while the write is under way: nothing for Refused, set a limit for
    // TimeLimit, end the waiting backend for BackendEnded.
    Then then;
    const char *setup;   // SQL run before the writes
    // Drops the trigger alone; the function it called may stay, since nothing runs it any more.
    const char *undo;    // SQL that lets writes through again
    const char *error;   // in the answer's text
    bool outcomeUnknown; // the answer says the write may have been saved
};

void PrintTo(const PipelineFault &f, std::ostream *os)
{
    *os << f.label;
}

// The SQL of the cases below repeats this number as a literal inside the trigger function, so the
// two must be changed together.
constexpr qint64 HeldLock = 724170990; // the test's own advisory lock key

class PostgresPipelineTest : public AuditFixture,
                             public ::testing::WithParamInterface<PipelineFault>
{
protected:
    // The backend waiting for the test's lock, 0 until one does.
    static int waiter(PGconn *watcher)
    {
        // pg_locks shows a 64-bit advisory key in two halves, with the low 32 bits in objid. This
        // key fits in 32 bits, so comparing objid is enough; a larger one would need classid too.
        PGresult *r = PQexec(watcher, ("SELECT pid FROM pg_locks WHERE locktype = 'advisory' "
                                       "AND objid = " +
                                       std::to_string(HeldLock) + " AND NOT granted")
                                          .c_str());
        const int pid = PQntuples(r) > 0 ? std::atoi(PQgetvalue(r, 0, 0)) : 0;
        PQclear(r);
        return pid;
    }
    // Polls until the condition holds; false after ten seconds.
    template <class Condition> static bool waitFor(Condition condition)
    {
        // Measured on the steady clock, so a change of the system's time neither shortens nor
        // stretches the wait. The condition is tried once before the first sleep.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_P(PostgresPipelineTest, AWriteFailingWithItsTrailOnTheWayLeavesNeither)
{
    const PipelineFault &f = GetParam();
    ASSERT_TRUE(execute(f.setup));
    // Session-level advisory locks belong to the connection that took them. The lock must be held
    // by a connection other than the server's, or the trigger would be granted it at once and not
    // wait.
    PGconn *holder = PQconnectdb(path().toUtf8().constData());
    // A connection of its own for looking at the locks, so that the ender thread need not share
    // the holder's.
    PGconn *watcher = PQconnectdb(path().toUtf8().constData());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    ASSERT_EQ(PQstatus(watcher), CONNECTION_OK);
    // Taken in the Refused case as well, where it has no effect: that trigger raises an error and
    // never asks for the lock.
    PQclear(PQexec(holder, ("SELECT pg_advisory_lock(" + std::to_string(HeldLock) + ")").c_str()));

    const auto data = [this] {
        return query("SELECT * FROM broker ORDER BY L_ID") + query("SELECT * FROM audit_log");
    };
    const std::string before = data();
    const int rows = auditRows();
    const int id = brokerId(2, "1013");
    // One server serves the three failing requests and the Add at the end, so it has to recover by
    // itself from a cancelled request or a lost backend.
    RequestServer server(path(), "admin");
    for (const auto &[request, params] : std::vector<std::pair<QString, QString>>{
             {"ETFQSXXSZ_Add", brokerParams("", "1", "7001", "新券商", "000001")},
             {"ETFQSXXSZ_Edit", brokerParams(QString::number(id), "2", "1013", "改名", "000001")},
             {"ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id)}}) {
        SCOPED_TRACE(request.toStdString());
        std::thread ender;
        if (f.then == PipelineFault::Then::TimeLimit)
            server.setTimeLimit(1500);
        if (f.then == PipelineFault::Then::BackendEnded) {
            // Started before execute(), which blocks until the write has ended. Waiting for the
            // backend to appear in pg_locks makes sure that it is ended while the INSERT is held
            // and not earlier.
            ender = std::thread([&] {
                int pid = 0;
                EXPECT_TRUE(waitFor([&] { return (pid = waiter(watcher)) != 0; }));
                PQclear(PQexec(
                    watcher, ("SELECT pg_terminate_backend(" + std::to_string(pid) + ")").c_str()));
            });
        }
        QByteArray answer;
        QString error;
        const int rc = server.execute(request, params, answer, error);
        // Joined before the watcher is used again, as a libpq connection may not be used by two
        // threads at once, and before the thread object goes away, since destroying a joinable
        // std::thread ends the program. In the other cases no thread was started.
        if (ender.joinable())
            ender.join();
        server.setTimeLimit(0);
        EXPECT_EQ(rc, ErrorDatabase) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(f.error))) << error.toStdString();
        // Only giving up at the limit leaves the outcome open, because the COMMIT was already sent
        // and no answer came. A refused COMMIT or an ended backend is reported by PostgreSQL, and
        // the write is known to have failed.
        EXPECT_EQ(server.lastOutcomeUnknown(), f.outcomeUnknown);
        // A backend given up at the limit is cancelled: once it no longer waits, the
        // COMMIT that came with the INSERT can no longer be carried out.
        EXPECT_TRUE(waitFor([&] { return waiter(watcher) == 0; }));
        EXPECT_TRUE(data() == before);
    }
    // An INSERT still waiting somewhere would now get the lock and go on to its COMMIT, so the
    // data are compared once more after this.
    PQclear(
        PQexec(holder, ("SELECT pg_advisory_unlock(" + std::to_string(HeldLock) + ")").c_str()));
    PQfinish(holder);
    PQfinish(watcher);
    EXPECT_TRUE(data() == before) << "a write went in after the lock was let go";

    ASSERT_TRUE(execute(f.undo));
    QByteArray answer;
    QString error;
    EXPECT_EQ(server.execute("ETFQSXXSZ_Add", brokerParams("", "1", "7002", "其后", "000001"),
                             answer, error),
              1)
        << error.toStdString();
    // Exactly one row more than before the failures: none of the three failed writes left its row
    // behind.
    EXPECT_EQ(auditRows(), rows + 1);
    const ChainReport report = verify();
    EXPECT_TRUE(report.intact) << report.problem.toStdString();
    EXPECT_EQ(report.rows, auditRows());
}

// The first trigger is a deferred constraint trigger, which runs at COMMIT: the INSERT succeeds
// and the COMMIT fails. The other two cases block the INSERT on the test's lock with the same
// trigger and differ only in how the wait ends, by the server's limit or by the end of the
// backend. Their lock is of the transaction kind, so once granted it is given back when the
// transaction ends.
INSTANTIATE_TEST_SUITE_P(
    Moments, PostgresPipelineTest,
    ::testing::Values(
        PipelineFault{"the COMMIT refused after the INSERT went in", PipelineFault::Then::Refused,
                      "CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                      "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$; "
                      "CREATE CONSTRAINT TRIGGER audit_at_commit AFTER INSERT ON audit_log "
                      "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                      "refuse_at_commit()",
                      "DROP TRIGGER audit_at_commit ON audit_log", "refused at commit", false},
        PipelineFault{"the INSERT held past the time limit", PipelineFault::Then::TimeLimit,
                      "CREATE FUNCTION hold_audit() RETURNS trigger LANGUAGE plpgsql AS "
                      "$$ BEGIN PERFORM pg_advisory_xact_lock(724170990); RETURN NEW; END $$; "
                      "CREATE TRIGGER hold_audit BEFORE INSERT ON audit_log FOR EACH ROW "
                      "EXECUTE FUNCTION hold_audit()",
                      "DROP TRIGGER hold_audit ON audit_log", "无法确定是否已保存", true},
        PipelineFault{"the backend ended while the INSERT waits", PipelineFault::Then::BackendEnded,
                      "CREATE FUNCTION hold_audit() RETURNS trigger LANGUAGE plpgsql AS "
                      "$$ BEGIN PERFORM pg_advisory_xact_lock(724170990); RETURN NEW; END $$; "
                      "CREATE TRIGGER hold_audit BEFORE INSERT ON audit_log FOR EACH ROW "
                      "EXECUTE FUNCTION hold_audit()",
                      "DROP TRIGGER hold_audit ON audit_log", "terminating connection", false}));

} // namespace

namespace {

class HistoryTest : public AuditFixture
{
protected:
    std::vector<Row> history(const QString &user, int id)
    {
        // The id is passed bare here, without the single quotes the delete request puts round its
        // ids.
        const Reply r = call(user, "ETFQSXXSZ_History", QString("<Params id=\"%1\"/>").arg(id));
        EXPECT_EQ(r.result, 0) << r.error.toStdString();
        return r.rows();
    }
    // Writes one line per changed field, so a test can compare a whole history as text.
    static std::string show(const std::vector<Row> &rows)
    {
        std::string out;
        for (const Row &r : rows) {
            const auto get = [&r](const char *k) {
                const auto it = r.find(k);
                // A Null has no attribute in the row and shows as "-", which keeps it apart from
                // an empty value.
                return it == r.end() ? std::string("-") : it->second;
            };
            out += get("action") + " " + get("user_name") + " " + get("field") + ": " +
                   get("old_value") + " -> " + get("new_value") + "\n";
        }
        return out;
    }
};

TEST_F(HistoryTest, ShowsTheChangedFieldsNewestFirstWithTheUsersName)
{
    const int id = brokerId(1, "1005");
    const std::string seat =
        scalar("SELECT vc_xwhy FROM broker WHERE L_ID = " + std::to_string(id));
    const std::string name =
        scalar("SELECT vc_qsmc FROM broker WHERE L_ID = " + std::to_string(id));
    const std::string reserve =
        scalar("SELECT vc_bfjzh FROM broker WHERE L_ID = " + std::to_string(id));
    const std::string type =
        scalar("SELECT l_qshylx FROM broker WHERE L_ID = " + std::to_string(id));
    // Builds an edit that sends the stored reserve and member type back unchanged. Without that
    // they would be cleared and show up as changed fields of their own.
    const auto params = [&](const char *n, const char *s) {
        return brokerParams(QString::number(id), "1", "1005", QString::fromUtf8(n),
                            QString::fromUtf8(s), QString::fromStdString(reserve),
                            type == "<null>" ? QString() : QString::fromStdString(type));
    };
    // The first edit changes only the name and the second only the seat, so each must give exactly
    // one line. The users appear by name and the later edit comes first.
    ASSERT_EQ(call("clerk", "ETFQSXXSZ_Edit", params("第一次", seat.c_str())).result, 1);
    ASSERT_EQ(admin("ETFQSXXSZ_Edit", params("第一次", "654321")).result, 1);
    EXPECT_EQ(show(history("viewer", id)), "修改 系统管理员 席位会员: " + seat + " -> 654321\n" +
                                               "修改 张会计 券商名称: " + name + " -> 第一次\n");
}

TEST_F(HistoryTest, ARecordInASetTheUserDoesNotSeeAnswersAsAMissingOne)
{
    // The lowest code in set 4, which the clerk does not see. The edit below gives this record a
    // row in the trail, so there is a history to withhold.
    const int hidden =
        brokerId(4, scalar("SELECT min(vc_qsdm) FROM broker WHERE l_ztbh = 4").c_str());
    ASSERT_EQ(
        admin("ETFQSXXSZ_Edit", brokerParams(QString::number(hidden), "4", "7777", "改", "000001"))
            .result,
        1);
    const Reply seen =
        call("clerk", "ETFQSXXSZ_History", QString("<Params id=\"%1\"/>").arg(hidden));
    const Reply missing = call("clerk", "ETFQSXXSZ_History", "<Params id=\"999999\"/>");
    EXPECT_EQ(seen.result, ErrorNotFound);
    EXPECT_EQ(missing.result, ErrorNotFound);
    // The two messages may differ in nothing but the id asked for, so the answer does not tell the
    // clerk that the record exists. The copy is there because replace() changes the string it is
    // called on.
    EXPECT_EQ(seen.error, QString(missing.error).replace("999999", QString::number(hidden)));
    EXPECT_TRUE(seen.answer.isEmpty());
}

TEST_F(HistoryTest, ADeletedRecordIsRestoredWithItsLastValuesAndItsHistoryGoesOn)
{
    const int id = brokerId(2, "1013");
    // The fields a restore has to bring back, kept as one text for comparison with the new record.
    // The id is left out, as it will differ.
    const std::string values =
        query("SELECT vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker WHERE L_ID = " +
              std::to_string(id));
    ASSERT_EQ(call("clerk", "ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id)).result, 1);

    Reply deleted = call("viewer", "ETFQSXXSZ_Deleted", "<param FundID=\"2\" FundName=\"x\"/>");
    ASSERT_EQ(deleted.result, 0) << deleted.error.toStdString();
    // Asserted, since the lines below index the first row; the fresh database has no other deleted
    // record in set 2.
    ASSERT_EQ(deleted.rows().size(), 1u);
    EXPECT_EQ(deleted.rows()[0].at("L_ID"), std::to_string(id));
    EXPECT_EQ(deleted.rows()[0].at("deleted_by"), "张会计");

    // Restoring needs the edit right on the set, as an Add does.
    EXPECT_EQ(call("viewer", "ETFQSXXSZ_Restore", QString("<Params id=\"%1\"/>").arg(id)).result,
              ErrorNoRight);
    const Reply restored =
        call("clerk", "ETFQSXXSZ_Restore", QString("<Params id=\"%1\"/>").arg(id));
    ASSERT_EQ(restored.result, 1) << restored.error.toStdString();
    // The record comes back under a new id, and the audit row of the restore keeps the old one in
    // ref_id. That link is what joins the two histories.
    const std::string newId = restored.rows().at(0).at("L_ID");
    EXPECT_NE(newId, std::to_string(id));
    EXPECT_EQ(
        query("SELECT vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker WHERE L_ID = " +
              newId),
        values);
    EXPECT_EQ(query("SELECT action, ref_id FROM audit_log WHERE record_id = " + newId),
              "restore|" + std::to_string(id) + "\n");
    // The delete is still in the trail, but the list now leaves it out because the record has been
    // restored.
    EXPECT_EQ(
        call("viewer", "ETFQSXXSZ_Deleted", "<param FundID=\"2\" FundName=\"x\"/>").rows().size(),
        0u);
    // Twice is refused: the record is back already.
    EXPECT_EQ(call("clerk", "ETFQSXXSZ_Restore", QString("<Params id=\"%1\"/>").arg(id)).result,
              ErrorNotFound);

    // Asked for under the new id, the history also reaches what was logged under the old one: the
    // restore is the newest entry and the delete the oldest.
    const std::vector<Row> rows = history("clerk", std::stoi(newId));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().at("action"), "恢复");
    EXPECT_EQ(rows.back().at("action"), "删除");
    const ChainReport report = verify();
    EXPECT_TRUE(report.intact) << report.problem.toStdString();
}

TEST_F(HistoryTest, ARestoreMeetingItsCodeTakenIsRefusedAndWritesNothing)
{
    const int id = brokerId(2, "1013");
    ASSERT_EQ(admin("ETFQSXXSZ_Del", QString("<Params id=\"'%1'\"/>").arg(id)).result, 1);
    // A new record takes the code of the deleted one in the same set, so restoring would put the
    // code there twice.
    ASSERT_EQ(admin("ETFQSXXSZ_Add", brokerParams("", "2", "1013", "新来的", "000001")).result, 1);
    const std::string before = snapshot();
    const Reply r = admin("ETFQSXXSZ_Restore", QString("<Params id=\"%1\"/>").arg(id));
    EXPECT_EQ(r.result, ErrorConflict);
    EXPECT_TRUE(r.error.contains("1013")) << r.error.toStdString();
    // The snapshot covers every table, so this shows both that no broker came back and that the
    // refusal left no row in the trail.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(AuditFixture, TheAuditLogIsForAdministratorsFilteredAndPagedNewestFirst)
{
    // Even rounds write as admin and odd ones as clerk, so clerk's codes are 801 and 803.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(call(i % 2 ? "clerk" : "admin", "ETFQSXXSZ_Add",
                       brokerParams("", "1", QString("80%1").arg(i), "新券商", "000001"))
                      .result,
                  1);
    EXPECT_EQ(call("clerk", "SYS_AuditLog", "<p/>").result, ErrorNoRight);
    const auto codes = [this](const QString &params) {
        const Reply r = admin("SYS_AuditLog", params);
        EXPECT_EQ(r.result, 0) << r.error.toStdString();
        std::string out;
        // at() throws if a row has no code, so a missing attribute cannot pass unnoticed.
        for (const Row &row : r.rows())
            out += row.at("code") + " ";
        return out;
    };
    EXPECT_EQ(codes("<p/>"), "804 803 802 801 800 ");
    EXPECT_EQ(codes("<p user=\"clerk\"/>"), "803 801 ");
    // Pages count from 1. Newest first, two to a page, the rows fall into 804 803, then 802 801,
    // then 800.
    EXPECT_EQ(codes("<p pageSize=\"2\" page=\"2\"/>"), "802 801 ");
    EXPECT_EQ(codes("<p action=\"delete\"/>"), "");
    // All five brokers went into set 1, so asking for set 2 finds nothing and is still a success.
    EXPECT_EQ(codes("<p FundID=\"2\"/>"), "");
    EXPECT_EQ(codes("<p since=\"2000-01-01\" until=\"2000-12-31\"/>"), "");
    EXPECT_EQ(codes("<p since=\"2000-01-01\"/>"), "804 803 802 801 800 ");
    // A limit that is not a date is refused, not ignored; ignoring it would return the whole log
    // as if it had been filtered.
    EXPECT_EQ(admin("SYS_AuditLog", "<p since=\"yesterday\"/>").result, ErrorBadParams);
}

} // namespace

namespace {

// The export holds the rows of the range and the user asked for, oldest first, in a file
// that Excel reads (CSV with its byte-order mark, or .xlsx).
TEST_F(AuditFixture, AuditExportWritesTheRowsAskedFor)
{
    // The name holds a comma and double quotes, the characters that force CSV to quote a field.
    ASSERT_EQ(
        call("clerk", "ETFQSXXSZ_Add", brokerParams("", "1", "7001", "华鼎,\"证券\"", "000001"))
            .result,
        1);
    ASSERT_EQ(admin("ETFQSXXSZ_Add", brokerParams("", "1", "7002", "东汇", "000001")).result, 1);
    std::unique_ptr<Database> db = openDatabase(path(), OpenMode::ReadWrite, 5000);
    const QString csv = folder().filePath("audit.csv");
    int rows = 0;
    QString error;
    // Two rows were written, and the limit to clerk leaves one of them.
    ASSERT_TRUE(exportAudit(*db, {"2000-01-01", "", "", "clerk", "csv", csv}, rows, error))
        << error.toStdString();
    EXPECT_EQ(rows, 1);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("\xEF\xBB\xBFseq,at,user_login"));
    EXPECT_TRUE(lines[1].contains(",clerk,")) << lines[1].toStdString();
    // The JSON's quote (\") doubled as CSV doubles every quote in a field.
    EXPECT_TRUE(lines[1].contains(QString("华鼎,\\\"\"证券\\\"\"").toUtf8()))
        << lines[1].toStdString();
    // The range ends before either write, and finding no rows is still a success with a count of
    // 0.
    ASSERT_TRUE(exportAudit(*db, {"2000-01-01", "2000-12-31", "", "", "csv", csv}, rows, error));
    EXPECT_EQ(rows, 0);
    const QString xlsx = folder().filePath("audit.xlsx");
    // Empty dates and an empty user set no limit, so the rows of both users are exported.
    ASSERT_TRUE(exportAudit(*db, {"", "", "1", "", "xlsx", xlsx}, rows, error))
        << error.toStdString();
    EXPECT_EQ(rows, 2);
    EXPECT_GT(QFileInfo(xlsx).size(), 0);
    // A format other than the known ones makes the call return false.
    EXPECT_FALSE(exportAudit(*db, {"", "", "", "", "pdf", xlsx}, rows, error));
}

} // namespace
