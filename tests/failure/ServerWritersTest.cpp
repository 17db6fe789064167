// The server's write path seen from outside, as several hosts on one machine meet it: real
// `kxhost --request` processes on one SQLite file, killed outright at random moments or
// writing all at once. Afterwards the file passes its integrity check, every write that was
// reported as saved is there, no COPY or Del is there in part, and no user is shown a
// locked database.

#include "tests/failure/FailureSupport.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

using namespace kxfail;

namespace {

// Each test gets a folder and database file of its own, so no row from one test can change the
// counts of another. The processes share nothing but that file, and the helpers read it directly,
// which lets a test compare what a process reported with what is stored.
class ServerWritersTest : public ::testing::Test
{
protected:
    // A first request that prints no result counts as -100 and stops the test here, before any
    // writer runs against a file that was not set up.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db = m_dir.filePath("shared.sqlite");
        // The first request makes and seeds the database.
        ASSERT_EQ(RunRequest(m_db, "admin", "ETFQSXXSZ_List", "<param FundID=\"1\" FundName=\"x\"/>")
                      .value_or(-100) >= 0,
                  true);
    }

    // Opens a new connection per call, so it sees what is committed at that moment. The match is
    // on book and exact code: K1a does not also count K10a.
    qint64 countCode(int book, const QString &code) const
    {
        return Look(m_db).Count(
            QString("SELECT count(*) FROM broker WHERE l_ztbh = %1 AND vc_qsdm = '%2'")
                .arg(book)
                .arg(code));
    }
    // QuotedIds gives '7','8' for the ids 7 and 8; with the quotes removed the list reads 7,8 and
    // L_ID is compared with numbers.
    qint64 countIds(const std::vector<qint64> &ids) const
    {
        return Look(m_db).Count(QString("SELECT count(*) FROM broker WHERE L_ID IN (%1)")
                                    .arg(QuotedIds(ids).remove('\'')));
    }

    // Matches SQLite's own English wording as well as the Chinese one, so a lock error is caught
    // whether or not it was translated for the user.
    static bool locked(const QString &error)
    {
        return error.contains("locked") || error.contains(QStringLiteral("占用"));
    }

    QTemporaryDir m_dir{TempRoot() + "/server-writers-XXXXXX"};
    QString m_db;
};

} // namespace

TEST_F(ServerWritersTest, KilledAtRandomMomentsDuringAddEditDelAndCopy)
{
    // A new seed per run varies the moments; the trace prints it on failure, so the same delays
    // and kill choices can be drawn again, though process timing still differs.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 45);
    // Drawn once per process: over 60 rounds of 4 processes, about 144 of the 240 are killed and
    // the rest run to their end.
    std::bernoulli_distribution killIt(0.6);
    int killed = 0, reported = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString tag = QString("K%1").arg(round);
        // Every request has records of its own, a for the Edit, b and c for the Del, d and e for
        // the COPY, so each outcome can be judged without regard to how the other three ended.
        const qint64 a = InsertBroker(m_db, 1, tag + "a", "编辑前");
        const qint64 b = InsertBroker(m_db, 1, tag + "b", "删除");
        const qint64 c = InsertBroker(m_db, 1, tag + "c", "删除");
        const qint64 d = InsertBroker(m_db, 1, tag + "d", "复制");
        const qint64 e = InsertBroker(m_db, 1, tag + "e", "复制");

        // These values index `result`, so the processes below must be pushed in this same order.
        enum { Add, Edit, Del, Copy };
        std::vector<std::unique_ptr<RequestProcess>> p;
        p.push_back(std::make_unique<RequestProcess>(
            m_db, "admin", "ETFQSXXSZ_Add", BrokerParams("", 1, tag + "n", "新增")));
        p.push_back(std::make_unique<RequestProcess>(
            m_db, "admin", "ETFQSXXSZ_Edit",
            BrokerParams(QString::number(a), 1, tag + "a", "编辑后")));
        p.push_back(std::make_unique<RequestProcess>(
            m_db, "admin", "ETFQSXXSZ_Del", QString("<Params id=\"%1\"/>").arg(QuotedIds({b, c}))));
        p.push_back(std::make_unique<RequestProcess>(
            m_db, "admin", "ETFQSXXSZ_COPY",
            QString("<param FromFundID=\"1\" ToFundID=\"2\" l_id=\"%1\"/>").arg(QuotedIds({d, e}))));
        // The delay starts once all four are launched, so a kill can land anywhere from process
        // start-up to after the commit.
        QThread::msleep(delayMs(random));
        for (auto &proc : p)
            if (killIt(random)) {
                proc->kill();
                ++killed;
            }
        std::vector<std::optional<int>> result;
        for (auto &proc : p)
            result.push_back(proc->finish());
        // No result counts as -1, not saved. That does not mean nothing was written: a process can
        // be killed after its commit but before it prints. So the checks below demand the change
        // when it was reported and accept either state otherwise.
        auto saved = [&](int i) { return result[size_t(i)].value_or(-1) >= 0; };
        for (int i = Add; i <= Copy; ++i)
            reported += saved(i);

        // Opened only after every process has ended, so the file no longer changes while it is
        // checked.
        const Look look(m_db);
        ASSERT_TRUE(look.IntegrityOk());
        const qint64 added = countCode(1, tag + "n");
        EXPECT_LE(added, 1);
        if (saved(Add)) {
            EXPECT_EQ(added, 1) << "a reported Add is there";
        }
        const QString name =
            look.Text(QString("SELECT vc_qsmc FROM broker WHERE L_ID = %1").arg(a));
        EXPECT_TRUE(name == "编辑前" || name == "编辑后") << name.toStdString();
        if (saved(Edit)) {
            EXPECT_EQ(name, "编辑后") << "a reported Edit is there";
        }
        // Two records make a partial Del visible: 1 left would mean only one of the deletions was
        // stored.
        const qint64 left = countIds({b, c});
        EXPECT_TRUE(left == 0 || left == 2) << "a Del in part: " << left << " of 2 left";
        if (saved(Del)) {
            EXPECT_EQ(left, 0) << "a reported Del is done";
        }
        const qint64 copies = countCode(2, tag + "d") + countCode(2, tag + "e");
        EXPECT_TRUE(copies == 0 || copies == 2) << "a COPY in part: " << copies << " of 2";
        if (saved(Copy)) {
            EXPECT_EQ(copies, 2) << "a reported COPY is done";
        }

        // The trail holds exactly what was written, one row per record, however the
        // writer ended.
        const auto trail = [&look](const QString &where) {
            return look.Count("SELECT count(*) FROM audit_log WHERE " + where);
        };
        // The expected rows come from what the file holds, not from what was reported, so a write
        // that committed just before its kill must have its trail row too.
        EXPECT_EQ(trail(QString("action = 'add' AND code = '%1n'").arg(tag)), added);
        EXPECT_EQ(trail(QString("action = 'edit' AND record_id = %1").arg(a)),
                  name == "编辑后" ? 1 : 0);
        // With both records gone, left is 0 and two rows are expected; with both still there,
        // none.
        EXPECT_EQ(trail(QString("action = 'delete' AND record_id IN (%1, %2)").arg(b).arg(c)),
                  2 - left);
        // Copies are found by ref_id, the record copied from, since the new ids are not known
        // here.
        EXPECT_EQ(trail(QString("action = 'copy' AND ref_id IN (%1, %2)").arg(d).arg(e)), copies);
    }
    // Every row of the trail still follows the one before it.
    ExpectAuditChainIntact(m_db);
    // Both kinds of moment came round: writes killed and writes that got through.
    EXPECT_GT(killed, 0);
    // Without a reported write, the checks that depend on saved() would never have run.
    EXPECT_GT(reported, 0);
}

TEST_F(ServerWritersTest, WritersAtOnceWithDistinctCodesAllSucceed)
{
    constexpr int Writers = 8;
    std::vector<std::unique_ptr<RequestProcess>> p;
    // All are started before the first finish(), so that their writes overlap.
    for (int i = 0; i < Writers; ++i)
        p.push_back(std::make_unique<RequestProcess>(
            m_db, "admin", "ETFQSXXSZ_Add", BrokerParams("", 1, QString("D%1").arg(i), "并发")));
    int successes = 0;
    for (auto &proc : p) {
        const std::optional<int> r = proc->finish();
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(locked(proc->error())) << proc->error().toStdString();
        successes += *r >= 0;
    }
    EXPECT_EQ(successes, Writers);
    // The underscore matches exactly one character, which covers D0 to D7; more than ten writers
    // would need another pattern.
    EXPECT_EQ(Look(m_db).Count("SELECT count(*) FROM broker WHERE vc_qsdm LIKE 'D_'"), successes);
}

TEST_F(ServerWritersTest, WritersAtOnceWithOneCodeHaveExactlyOneWinner)
{
    constexpr int Writers = 8;
    for (int round = 0; round < 3; ++round) {
        const QString code = QString("S%1").arg(round);
        std::vector<std::unique_ptr<RequestProcess>> p;
        // Users alternate and names differ, so the code is the only thing the requests compete
        // for.
        for (int i = 0; i < Writers; ++i)
            p.push_back(std::make_unique<RequestProcess>(
                m_db, i % 2 ? "clerk" : "admin", "ETFQSXXSZ_Add",
                BrokerParams("", 1, code, QString("同码%1").arg(i))));
        int winners = 0;
        for (auto &proc : p) {
            const std::optional<int> r = proc->finish();
            ASSERT_TRUE(r.has_value());
            EXPECT_FALSE(locked(proc->error())) << proc->error().toStdString();
            // A loser must be told which code was refused, so a failure for an unrelated reason
            // does not pass as a lost race.
            if (*r >= 0)
                ++winners;
            else
                EXPECT_TRUE(proc->error().contains(code)) << proc->error().toStdString();
        }
        EXPECT_EQ(winners, 1) << code.toStdString();
        EXPECT_EQ(countCode(1, code), 1);
    }
}

TEST_F(ServerWritersTest, CopyAgainstDelOfTheSameRecordsIsAllOrNothing)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A tag per round keeps copies left in book 2 by earlier rounds out of the count.
        const QString tag = QString("C%1").arg(round);
        const std::vector<qint64> ids{InsertBroker(m_db, 1, tag + "x", "复制或删除"),
                                      InsertBroker(m_db, 1, tag + "y", "复制或删除")};
        RequestProcess copy(m_db, "admin", "ETFQSXXSZ_COPY",
                            QString("<param FromFundID=\"1\" ToFundID=\"2\" l_id=\"%1\"/>")
                                .arg(QuotedIds(ids)));
        RequestProcess del(m_db, "admin", "ETFQSXXSZ_Del",
                           QString("<Params id=\"%1\"/>").arg(QuotedIds(ids)));
        const std::optional<int> copied = copy.finish();
        const std::optional<int> deleted = del.finish();
        // Nobody is killed here, so both must print a result, even if the COPY is refused.
        ASSERT_TRUE(copied && deleted);
        EXPECT_FALSE(locked(copy.error()) || locked(del.error()))
            << copy.error().toStdString() << del.error().toStdString();
        EXPECT_GE(*deleted, 0) << "nothing stands in the Del's way";
        EXPECT_EQ(countIds(ids), 0);
        // Either order is valid. If the COPY commits first, book 2 holds 2 copies and the Del
        // still removes the originals; if the Del commits first, the COPY must be refused and
        // leave 0.
        const qint64 copies = countCode(2, tag + "x") + countCode(2, tag + "y");
        EXPECT_EQ(copies, *copied >= 0 ? 2 : 0) << "COPY result " << *copied;
    }
}
