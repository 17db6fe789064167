// The trail of the bulk writes (an import, a COPY or a Del of many records): one row per record in
// the order the request named them, each as a single write would have written it, the chain whole
// across the single and the bulk writes; an audit row refused part way takes back the whole
// write and leaves the connection serving; bulk and single writers at once keep one order.
// Large batches take the engine's bulk path on PostgreSQL, small ones the INSERTs: the sizes
// below sit on both sides of the boundary.

#include "ServerFixture.h"

#include "server/AuditTrail.h"
#include "server/RequestResult.h"

#include <QStringList>

#include <atomic>
#include <thread>

using namespace kxserver;
using namespace kxtest;

namespace {

// Names with what the trail's JSON and the bulk format both escape: backslashes, "\N",
// quotes, wide characters.
QString nameOf(int i)
{
    return QString("券商\\N%1 \"甲\\乙\" \\t'").arg(i);
}

QString codeOf(const QString &prefix, int i)
{
    return prefix + QString::number(i).rightJustified(5, '0');
}

QString importParams(int fund, const QString &prefix, int count)
{
    QString xml = QString("<Param FundID=\"%1\" existing=\"update\">").arg(fund);
    for (int i = 0; i < count; ++i)
        xml += QString("<row qsdm=\"%1\" qsmc=\"%2\" xwhy=\"X%3\" bfjzh=\"%4\" qshylx=\"%5\"/>")
                   .arg(codeOf(prefix, i), xmlAttr(nameOf(i)))
                   .arg(i % 97)
                   .arg(i % 3 ? QString("B%1").arg(i) : QString())
                   .arg(i % 4 ? QString::number(1 + i % 2) : QString());
    return xml + "</Param>";
}

class AuditBulkFixture : public ServerFixture
{
protected:
    qint64 lastSeq() const
    {
        return std::stoll(scalar("SELECT coalesce(max(seq), 0) FROM audit_log"));
    }

    // The records of a set whose codes begin with the prefix, in the order of their codes, as
    // the trail keeps them.
    std::vector<BrokerValues> records(int book, const QString &prefix) const
    {
        const std::string rows =
            query("SELECT L_ID, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx FROM broker WHERE "
                  "l_ztbh = " +
                  std::to_string(book) + " AND vc_qsdm LIKE '" + prefix.toStdString() +
                  "%' ORDER BY vc_qsdm");
        std::vector<BrokerValues> out;
        for (const QString &line : QString::fromStdString(rows).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('|');
            BrokerValues v{f[0].toLongLong(), book, f[1], f[2], f[3], f[4], std::nullopt};
            if (f[5] != "<null>")
                v.memberType = f[5].toLongLong();
            out.push_back(v);
        }
        return out;
    }

    // The trail's rows after `seq`, in its order: action, record, ref, code and changes.
    std::string trailAfter(qint64 seq) const
    {
        return query("SELECT action, record_id, ref_id, code, changes FROM audit_log WHERE seq > " +
                     std::to_string(seq) + " ORDER BY seq");
    }

    // What trailAfter() must show for the records, each added by `action` (ref: the records
    // they were copied from, else none) or, for "delete", taken away.
    static std::string expectedTrail(const std::string &action,
                                     const std::vector<BrokerValues> &records,
                                     const std::vector<BrokerValues> *ref = nullptr)
    {
        std::string out;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const BrokerValues &v = records[i];
            const QByteArray changes =
                action == "delete" ? changesJson(&v, nullptr) : changesJson(nullptr, &v);
            out += action + "|" + std::to_string(v.id) + "|" +
                   (ref ? std::to_string((*ref)[i].id) : std::string("<null>")) + "|" +
                   v.code.toStdString() + "|" + changes.toStdString() + "\n";
        }
        return out;
    }
};

QString quotedIds(const std::vector<BrokerValues> &records)
{
    QStringList ids;
    for (const BrokerValues &v : records)
        ids << QString("'%1'").arg(v.id);
    return ids.join(',');
}

QString copyParams(int from, int to, const QString &ids)
{
    return QString("<param FromFundID=\"%1\" ToFundID=\"%2\" l_id=\"%3\" />")
        .arg(from)
        .arg(to)
        .arg(ids);
}

class AuditBulkSizes : public AuditBulkFixture, public ::testing::WithParamInterface<int>
{
};

// An import, a COPY of its records and a Del of the copies, with single Adds among them: every
// record has its row, in the request's order, as a single write would have written it, and
// the chain verifies from end to end.
TEST_P(AuditBulkSizes, EveryRecordHasItsRowInOrderAndTheChainRunsThroughSingleAndBulkWrites)
{
    const int n = GetParam();
    const auto addOne = [this](const QString &code) {
        ASSERT_EQ(admin("ETFQSXXSZ_Add", brokerParams("", "2", code, "单笔", "000001")).result, 1);
    };
    addOne("S1");
    const qint64 beforeImport = lastSeq();
    const Reply imported = admin("ETFQSXXSZ_Import", importParams(1, "B", n));
    ASSERT_EQ(imported.result, n) << imported.error.toStdString();
    const std::vector<BrokerValues> source = records(1, "B");
    ASSERT_EQ(int(source.size()), n);
    EXPECT_EQ(trailAfter(beforeImport), expectedTrail("add", source));

    addOne("S2");
    const qint64 beforeCopy = lastSeq();
    const Reply copied = admin("ETFQSXXSZ_COPY", copyParams(1, 3, quotedIds(source)));
    ASSERT_EQ(copied.result, n) << copied.error.toStdString();
    const std::vector<BrokerValues> copies = records(3, "B");
    ASSERT_EQ(int(copies.size()), n);
    EXPECT_EQ(trailAfter(beforeCopy), expectedTrail("copy", copies, &source));

    const qint64 beforeDelete = lastSeq();
    const Reply deleted =
        admin("ETFQSXXSZ_Del", QString("<Params id=\"%1\"/>").arg(quotedIds(copies)));
    ASSERT_EQ(deleted.result, n) << deleted.error.toStdString();
    EXPECT_EQ(trailAfter(beforeDelete), expectedTrail("delete", copies));

    addOne("S3");
    const ChainReport report = verify();
    EXPECT_TRUE(report.intact) << report.problem.toStdString();
    EXPECT_EQ(report.rows, lastSeq());
    EXPECT_EQ(lastSeq(), beforeImport + 3 * n + 2);
}

INSTANTIATE_TEST_SUITE_P(Batch, AuditBulkSizes, ::testing::Values(64, 65, 1500),
                         [](const auto &param) { return "of" + std::to_string(param.param); });

struct BulkWrite
{
    const char *label;
    const char *request;
};

class AuditBulkRefused : public AuditBulkFixture, public ::testing::WithParamInterface<BulkWrite>
{
};

// The trail refuses one row in the middle of a large batch, here by a trigger standing in for
// any failure of the database (a full disk, a constraint): the write fails with the reason,
// neither its records nor any of its rows stay, and the same connection then carries the
// same write whole.
TEST_P(AuditBulkRefused, AnAuditRowRefusedPartWayTakesBackTheWholeWrite)
{
    constexpr int n = 600;
    const bool copy = std::string(GetParam().request) == "ETFQSXXSZ_COPY";
    QString params = importParams(1, "R", n);
    if (copy) {
        ASSERT_EQ(admin("ETFQSXXSZ_Import", params).result, n);
        params = copyParams(1, 3, quotedIds(records(1, "R")));
    }
    const std::string refusedSeq = std::to_string(lastSeq() + n / 2);
    ASSERT_TRUE(execute(
        onPostgres()
            ? "CREATE FUNCTION refuse_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
              "NEW.seq = " +
                  refusedSeq +
                  " THEN RAISE EXCEPTION 'audit full'; END IF; RETURN NEW; END $$; CREATE TRIGGER "
                  "refuse_audit BEFORE INSERT ON audit_log FOR EACH ROW EXECUTE FUNCTION "
                  "refuse_row()"
            : "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log WHEN new.seq = " +
                  refusedSeq + " BEGIN SELECT RAISE(ABORT, 'audit full'); END"));
    // The brokers and the trail: PostgreSQL's id sequence moves on for a rolled-back insert.
    const auto data = [this] {
        return query("SELECT * FROM broker ORDER BY L_ID") +
               query("SELECT * FROM audit_log ORDER BY seq");
    };
    const std::string before = data();
    const Reply refused = admin(GetParam().request, params);
    EXPECT_EQ(refused.result, ErrorDatabase);
    EXPECT_TRUE(refused.error.contains("audit full")) << refused.error.toStdString();
    EXPECT_TRUE(data() == before) << "a refused write left records or audit rows";

    ASSERT_TRUE(
        execute("DROP TRIGGER refuse_audit" + std::string(onPostgres() ? " ON audit_log" : "")));
    const Reply again = admin(GetParam().request, params);
    EXPECT_EQ(again.result, n) << again.error.toStdString();
    const ChainReport report = verify();
    EXPECT_TRUE(report.intact) << report.problem.toStdString();
    EXPECT_EQ(report.rows, lastSeq());
}

INSTANTIATE_TEST_SUITE_P(Write, AuditBulkRefused,
                         ::testing::Values(BulkWrite{"import", "ETFQSXXSZ_Import"},
                                           BulkWrite{"copy", "ETFQSXXSZ_COPY"}),
                         [](const auto &param) { return std::string(param.param.label); });

// Imports and single Adds at once, each writer on its own connection: every row is in the
// trail without a gap, each import's rows are one unbroken run of it (no other write's row in
// between), and the chain verifies.
TEST_F(AuditBulkFixture, BulkAndSingleWritersAtOnceKeepOneOrder)
{
    constexpr int importers = 2, imports = 3, records = 150;
    constexpr int adders = 2, adds = 15;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < importers; ++w)
        threads.emplace_back([&, w] {
            RequestServer server(path(), "admin");
            for (int k = 0; k < imports; ++k) {
                QByteArray answer;
                QString error;
                const QString prefix = QString("I%1%2").arg(w).arg(k);
                if (server.execute("ETFQSXXSZ_Import", importParams(1 + w, prefix, records), answer,
                                   error) != records) {
                    ++failures;
                    ADD_FAILURE() << error.toStdString();
                }
            }
        });
    for (int w = 0; w < adders; ++w)
        threads.emplace_back([&, w] {
            RequestServer server(path(), "admin");
            for (int i = 0; i < adds; ++i) {
                QByteArray answer;
                QString error;
                const QString code = QString("A%1%2").arg(w).arg(i, 2, 10, QLatin1Char('0'));
                if (server.execute("ETFQSXXSZ_Add", brokerParams("", "3", code, "并发", "000001"),
                                   answer, error) != 1) {
                    ++failures;
                    ADD_FAILURE() << error.toStdString();
                }
            }
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_EQ(failures.load(), 0);
    const int total = importers * imports * records + adders * adds;
    EXPECT_EQ(scalar("SELECT count(*) || ' ' || (max(seq) - min(seq) + 1) FROM audit_log"),
              std::to_string(total) + " " + std::to_string(total));
    // One line per import whose rows are not one run of the chain: none.
    EXPECT_EQ(query("SELECT substr(code, 1, 3) FROM audit_log WHERE code LIKE 'I%' GROUP BY "
                    "substr(code, 1, 3) HAVING max(seq) - min(seq) + 1 <> count(*)"),
              "");
    const ChainReport report = verify();
    EXPECT_TRUE(report.intact) << report.problem.toStdString();
    EXPECT_EQ(report.rows, total);
}

} // namespace
