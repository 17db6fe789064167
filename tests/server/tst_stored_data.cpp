// What the stores hold and what the answers make of it: ids past 32 bits, values edited by
// hand, statements that changed fewer rows than the checks before them promised, and the
// migration of a first-version database with data.

#include "ServerFixture.h"

#include "server/AnswerWriter.h"
#include "server/Database.h"
#include "server/RequestResult.h"
#include "server/Schema.h"

#include "runtime/data/AdoXmlReader.h"
#include "tests/support/GuardedPage.h"

#include <cstring>

using namespace kxserver;
using namespace kxtest;

namespace {

// The answer's writer checks its texts in the pass that escapes them. This is the same rule
// written the plain way, a sequence at a time: the reference the writer's check is held to.
bool isXmlText(const char *utf8, qsizetype length)
{
    const auto *s = reinterpret_cast<const unsigned char *>(utf8);
    qsizetype i = 0;
    // Most values are plain printable ASCII: eight bytes at a time while no byte has its
    // top bit set and none is below 0x20 (adding 0x60 to each carries into the top bit
    // exactly from 0x20 up).
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 tops = 0x8080808080808080ull;
    for (; i + 8 <= length; i += 8) {
        quint64 w;
        std::memcpy(&w, s + i, 8);
        if ((w & tops) != 0 || (~(w + 0x60 * ones) & tops) != 0)
            break;
    }
    while (i < length) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++i;
            continue;
        }
        // Three bytes led by E1..EC or EE (most Chinese text) can be neither overlong, nor a
        // surrogate, nor one of the two non-characters: two continuation bytes are enough.
        if ((c >= 0xe1 && c <= 0xec) || c == 0xee) {
            if (i + 2 >= length || (s[i + 1] & 0xc0) != 0x80 || (s[i + 2] & 0xc0) != 0x80)
                return false;
            i += 3;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= length)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = s[i + k];
            if ((t & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3f);
        }
        // Overlong forms, surrogates, beyond U+10FFFF, and the two non-characters XML
        // forbids.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfffe || cp == 0xffff)
            return false;
        i += extra + 1;
    }
    return true;
}

TEST_F(ServerFixture, IdsPastThirtyTwoBitsAreAnsweredAndReadBack)
{
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so an id that passes
    // through an int on its way from the store to the answer or back would no longer compare
    // equal.
    const qint64 big = 3000000000LL;
    // Moving the id counter, rather than inserting a row with a chosen id, makes the server's own
    // insert produce the large id: the next one is 3000000001 on both stores.
    ASSERT_TRUE(execute(onPostgres() ? "SELECT setval('broker_l_id_seq', 3000000000)"
                                     : "UPDATE sqlite_sequence SET seq = 3000000000 "
                                       "WHERE name = 'broker'"));
    const Reply add = admin("ETFQSXXSZ_Add", brokerParams("", "1", "9900", "大号证券", "1"));
    ASSERT_EQ(add.result, 1) << add.error.toStdString();
    EXPECT_EQ(add.rows().at(0).at("L_ID"), std::to_string(big + 1));

    const Reply list = admin("ETFQSXXSZ_List", "<param FundID=\"1\"/>");
    ASSERT_EQ(list.result, 0) << list.error.toStdString();
    kxrt::AdoXmlReadResult result;
    kxrt::RecordsetPtr rs = kxrt::AdoXmlReader::read(list.answer, &result);
    ASSERT_TRUE(rs) << result.description.toStdString();
    ASSERT_EQ(rs->RecordCount(), 10);
    rs->MoveLast(); // 9900 sorts last
    EXPECT_EQ(rs->value(u"L_ID").toInt64(), big + 1);
    const Reply item = admin("ETFQSXXSZ_Item", QString("<Params id=\"%1\"/>").arg(big + 1));
    ASSERT_EQ(item.result, 0) << item.error.toStdString();
    EXPECT_EQ(item.rows().at(0).at("vc_qsdm"), "9900");
}

TEST_F(ServerFixture, AValueTheAnswerCannotCarryIsRefusedNamingItsColumn)
{
    // A control character typed into the database by hand: XML 1.0 cannot carry it.
    ASSERT_TRUE(execute(onPostgres()
                            ? "UPDATE broker SET vc_qsmc = 'A' || chr(1) WHERE L_ID = 3"
                            : "UPDATE broker SET vc_qsmc = 'A' || char(1) WHERE L_ID = 3"));
    const Reply list = admin("ETFQSXXSZ_List", "<param FundID=\"1\"/>");
    // One bad row refuses the whole list: the error names the column and the answer stays empty,
    // with no rows handed out from before the bad one.
    EXPECT_EQ(list.result, ErrorDatabase);
    EXPECT_TRUE(list.error.contains("vc_qsmc")) << list.error.toStdString();
    EXPECT_TRUE(list.answer.isEmpty());
    EXPECT_EQ(admin("ETFQSXXSZ_Item", "<Params id=\"3\"/>").result, ErrorDatabase);
    EXPECT_EQ(admin("ETFQSXXSZ_List", "<param FundID=\"2\"/>").result, 0) << "other sets read on";
}

TEST_F(ServerFixture, SqliteBytesThatAreNotUtf8NeverReachAnAnswer)
{
    // The bytes are 'A' followed by two that form no UTF-8 sequence. SQLite's CAST from blob to
    // TEXT keeps the bytes as they are, so the column really holds text that is not UTF-8.
    ASSERT_TRUE(execute("UPDATE broker SET vc_xwhy = CAST(X'41B9FA' AS TEXT) WHERE L_ID = 4"));
    const Reply list = admin("ETFQSXXSZ_List", "<param FundID=\"1\"/>");
    EXPECT_EQ(list.result, ErrorDatabase);
    EXPECT_TRUE(list.error.contains("vc_xwhy")) << list.error.toStdString();
}

TEST_F(ServerFixture, ATextWhereTheAnswerDeclaresAnIntegerIsRefusedNotAnsweredAsZero)
{
    std::unique_ptr<Database> db = openDatabase(path(), OpenMode::ReadOnly, 1000);
    ASSERT_TRUE(db->isOpen());
    // SQLite ties types to values, and its integer conversion turns 'abc' into 0 without an error.
    // Column a must therefore be refused by the value's type; the 7 beside it fits its column.
    Statement st = db->prepare("SELECT 'abc', 7");
    const std::optional<QByteArray> answer =
        rowsetAnswer(*db, st, {integerColumn("a"), integerColumn("b")});
    // The refusal comes back as an empty optional, while its cause and text are left on the
    // Database object, where the caller has to read them.
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(db->errorCause(), ErrorCause::BadData);
    EXPECT_TRUE(db->errorText().contains("abc")) << db->errorText().toStdString();
}

TEST(AnswerText, OnlyUtf8OfCharactersXmlAllows)
{
    const struct
    {
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"plain", true},
        {"\xe5\x88\xb8", true},
        {"\xf0\x9f\x98\x80", true},
        {"tab\tand\nline", true},
        {"\x01", false},
        {"\xb9\xfa", false},
        {"\xc0\x80", false},
        {"\xed\xa0\x80", false},
        {"\xef\xbf\xbe", false},
        {"\xf4\x90\x80\x80", false},
        {"\xe5\x88", false},
        // Long values are checked eight bytes at a time while they are plain ASCII.
        {"exactly8", true},
        {"a plain text of 32 printable byte", true},
        {"sixteen bytes ~\x7f", true},
        {"ABCDEFGH\x01", false},
        {"0123456\x1fxyzuvwst", false},
        {"ABCDEFGHIJKLMNO\x1f", false},
        {"ABCDEFG\xe5\x88\xb8 and more", true},
        {"ABCDEFGHIJKLMNOP\xe5\x88", false},
        {"abc\tdefghijklmno", true},
        {"ABCDEFGH\xff", false},
        {"\xe5\x88\x38", false},
        {"\xe5\xc8\xb8", false},
        {"\xee\x80\x80\xec\xbf\xbf", true},
        {"\xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbd", true},
        {"\xe0\x9f\xbf", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isXmlText(c.bytes.constData(), c.bytes.size()), c.ok)
            << c.bytes.toHex().toStdString();

    // The answer's writer checks in the pass that escapes, sixteen bytes at a time: each case
    // at every place within a block, with markup around it, is refused exactly when the check
    // above refuses it, leaves no trace then, and otherwise writes what the unchecked writer
    // writes.
    using kxrt::AdoXmlWriter;
    for (const auto &c : cases) {
        for (int before = 0; before < 18; ++before) {
            const QByteArray value =
                QByteArray(before, 'x') + "&\"" + c.bytes + "<>" + QByteArray(before % 5, 'y');
            AdoXmlWriter checked({textColumn("t", 100), integerColumn("n")});
            AdoXmlWriter plain({textColumn("t", 100), integerColumn("n")});
            checked.beginRow();
            plain.beginRow();
            EXPECT_EQ(checked.addXmlText(value.constData(), value.size()), c.ok)
                << value.toHex().toStdString();
            if (c.ok)
                plain.addText(value.constData(), value.size());
            else
                plain.addNull();
            checked.addInt(before);
            plain.addInt(before);
            EXPECT_EQ(checked.finish(), plain.finish()) << value.toHex().toStdString();
        }
    }

    // A value that ends right before a page nobody may read is written without touching it.
    const kxtest::GuardedPage guarded;
    ASSERT_TRUE(guarded.isValid());
    char *const guard = guarded.end();
    for (const auto &c : cases) {
        for (int before = 0; before < 18; ++before) {
            const QByteArray value = QByteArray(before, 'x') + c.bytes;
            char *const at = guard - value.size();
            std::memcpy(at, value.constData(), size_t(value.size()));
            AdoXmlWriter checked({textColumn("t", 100)});
            AdoXmlWriter plain({textColumn("t", 100)});
            checked.beginRow();
            plain.beginRow();
            EXPECT_EQ(checked.addXmlText(at, value.size()), c.ok);
            if (c.ok)
                plain.addText(value.constData(), value.size());
            EXPECT_EQ(checked.finish(), plain.finish()) << value.toHex().toStdString();
        }
    }
}

// A trigger that silently keeps record 12 stands in for a change under the checks: the
// statement reports no row, and the whole request is taken back.
TEST_F(ServerFixture, AStatementThatChangedNoRowFailsTheWholeRequest)
{
    // Record 12 is skipped without an error, so only the count of changed rows shows it. In
    // PostgreSQL a BEFORE row trigger skips a row by returning NULL; NEW is null in a DELETE, so
    // the function must return OLD there or it would keep every record. In SQLite RAISE(IGNORE)
    // does the skipping, and each event needs its own trigger.
    ASSERT_TRUE(execute(
        onPostgres() ? "CREATE FUNCTION keep_twelve() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "IF OLD.l_id = 12 THEN RETURN NULL; END IF; "
                       "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$; "
                       "CREATE TRIGGER keep BEFORE DELETE OR UPDATE ON broker FOR EACH ROW "
                       "EXECUTE FUNCTION keep_twelve()"
                     : "CREATE TRIGGER keep_del BEFORE DELETE ON broker WHEN old.L_ID = 12 "
                       "BEGIN SELECT RAISE(IGNORE); END; "
                       "CREATE TRIGGER keep_upd BEFORE UPDATE ON broker WHEN old.L_ID = 12 "
                       "BEGIN SELECT RAISE(IGNORE); END;"));
    const std::string before = snapshot();
    // Nothing holds back records 10 and 14, so only a rollback of the whole request can leave the
    // snapshot below unchanged.
    const Reply del = admin("ETFQSXXSZ_Del", "<Params id=\"'10','12','14'\"/>");
    EXPECT_EQ(del.result, ErrorNotFound);
    EXPECT_TRUE(del.error.contains("12")) << del.error.toStdString();
    const Reply edit = admin("ETFQSXXSZ_Edit", brokerParams("12", "2", "7800", "名称", "1"));
    EXPECT_EQ(edit.result, ErrorNotFound);
    EXPECT_EQ(snapshot(), before);
}

// Builds databases that have only the first migration applied. Opening a RequestServer on one of
// them runs the remaining steps, and the tests then look at what is stored.
class SchemaUpgrade : public ServerFixture
{
protected:
    // A database of the first version with data in it, made with that version's step.
    QString firstVersionDatabase()
    {
        const QString target = newDatabaseTarget(folder(), "first.sqlite");
        std::unique_ptr<Database> db = openDatabase(target, OpenMode::ReadWriteCreate, 1000);
        EXPECT_TRUE(db->isOpen());
        const std::vector<Migration> first = {db->migrations().front()};
        QString error;
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns a QString.
        EXPECT_TRUE(migrateSchema(*db, first, {}, error)) << error.toStdString();
        // The three brokers get the ids 1, 2 and 3, and deleting the last leaves 3 used but
        // absent: a counter rebuilt from the largest remaining id would hand out 3 again. The
        // dictionary mixes two kinds, one for the upgrade to move and one to leave.
        EXPECT_TRUE(db->exec(
            "INSERT INTO account_set (id, name, kind) VALUES (1, '沪深300ETF', 'ETF基金');"
            "INSERT INTO dictionary (kind, code, name, ord) VALUES ('券商会员类型', '1', "
            "'上交所会员', 1), ('券商会员类型', '2', '深交所会员', 2), ('其他', 'x', '别的', 1);"
            "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) VALUES "
            "(1, '1001', '华鼎证券', '200001', '', 1), (1, '1002', '东汇证券', '200002', '08', "
            "NULL), (1, '1003', '中联证券', '200003', '', 2);"
            "DELETE FROM broker WHERE vc_qsdm = '1003'"))
            << db->errorText().toStdString();
        return target;
    }
};

// The last insert is checked to exceed 3, not to equal 4: on PostgreSQL the two inserts refused
// before it may already have taken sequence values, which a failed statement does not give back.
TEST_F(SchemaUpgrade, AFirstVersionDatabaseKeepsItsDataIdsAndCounter)
{
    const QString target = firstVersionDatabase();
    RequestServer server(target, "nobody");
    ASSERT_TRUE(server.isOpen()) << server.openError().toStdString();
    EXPECT_EQ(queryDatabase(target, "SELECT L_ID, vc_qsdm, coalesce(CAST(l_qshylx AS TEXT), '-') "
                                    "FROM broker ORDER BY L_ID"),
              "1|1001|1\n2|1002|-\n");
    EXPECT_EQ(queryDatabase(target, "SELECT code, name FROM member_type ORDER BY code"),
              "1|上交所会员\n2|深交所会员\n");
    EXPECT_EQ(queryDatabase(target, "SELECT kind FROM dictionary"), "其他\n");
    // The schema now holds the rules: a too long code, an unknown member type.
    const QString tooLong = QString::fromStdString(
        queryDatabase(target,
                      "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy) "
                      "VALUES (1, '123456789012345678901', 'n', 's')",
                      true));
    // The comparison ignores case because SQLite writes "CHECK constraint" and PostgreSQL "check
    // constraint"; the foreign key check below does so for the same reason.
    EXPECT_TRUE(tooLong.contains("check constraint", Qt::CaseInsensitive)) << tooLong.toStdString();
    const QString unknownType = QString::fromStdString(
        queryDatabase(target,
                      "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, "
                      "l_qshylx) VALUES (1, '1009', 'n', 's', 9)",
                      true));
    EXPECT_TRUE(unknownType.contains("foreign key", Qt::CaseInsensitive))
        << unknownType.toStdString();
    // The deleted third record's id is not handed out again.
    EXPECT_GT(std::stoi(queryDatabase(target,
                                      "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy) "
                                      "VALUES (1, '1010', 'n', 's') RETURNING L_ID",
                                      true)),
              3);
}

TEST_F(SchemaUpgrade, DataThatBreakTheNewRulesStopTheUpgradeAtTheStepBeforeThem)
{
    const QString target = firstVersionDatabase();
    ASSERT_TRUE(executeOnDatabase(target, "UPDATE broker SET vc_qsmc = '" + std::string(101, 'n') +
                                              "' WHERE vc_qsdm = '1001'"));
    ASSERT_EQ(queryDatabase(target, "SELECT length(vc_qsmc) FROM broker WHERE vc_qsdm = '1001'"),
              "101\n");
    RequestServer server(target, "admin");
    EXPECT_FALSE(server.isOpen());
    // The rules come with version 4; the steps before it each stand in their own
    // transaction, and none after it runs.
    constexpr int RulesStep = 4;
    EXPECT_TRUE(server.openError().contains(QString("版本 %1").arg(RulesStep)))
        << server.openError().toStdString();
    std::unique_ptr<Database> db = openDatabase(target, OpenMode::ReadOnly, 1000);
    EXPECT_EQ(db->schemaVersion(), RulesStep - 1);
}

} // namespace

namespace {

// The list reads the index that holds every listed column, in the listed order: index pages
// only, never a table page per row, and no sort.
TEST_F(ServerFixture, TheListQueryReadsOneCoveringIndexInOrder)
{
    // A column added to this list but not to the index would force a visit to the table for each
    // row, and the index could no longer answer alone.
    const std::string list = "SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx "
                             "FROM broker WHERE l_ztbh = 1 ORDER BY vc_qsdm";
    if (onPostgres()) {
        // A handful of rows would be scanned whatever the indexes; the question is whether
        // the index can answer alone.
        const std::string plan =
            query("SET enable_seqscan = off; SET enable_bitmapscan = off; EXPLAIN " + list);
        EXPECT_NE(plan.find("Index Only Scan using broker_code"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("Sort"), std::string::npos) << plan;
    } else {
        const std::string plan = query("EXPLAIN QUERY PLAN " + list);
        EXPECT_NE(plan.find("USING COVERING INDEX broker_list"), std::string::npos) << plan;
        // SQLite's plan reports a separate sort as USE TEMP B-TREE; its absence shows that the
        // index already delivers the rows by vc_qsdm.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
}

} // namespace
