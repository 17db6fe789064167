// I/O errors and a full disk under the server, through an SQLite test VFS that fails the
// n-th write, sync or truncate: for every n until the request gets through untouched, the
// result the server reported and what the file holds afterwards agree, the file passes its
// integrity check, and a refusal says what went wrong in the user's words.

#include "server/RequestServer.h"
#include "tests/failure/FailureSupport.h"
#include "tests/failure/FaultVfs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kxfail;

namespace {

struct Fault
{
    const char *name;
    FaultOp op;
    int errorCode;
    const char *text; // in the refusal
};

const Fault faults[] = {
    {"write_error", FaultOp::Write, SQLITE_IOERR_WRITE, "读写数据库文件出错"},
    {"sync_error", FaultOp::Sync, SQLITE_IOERR_FSYNC, "读写数据库文件出错"},
    {"truncate_error", FaultOp::Truncate, SQLITE_IOERR_TRUNCATE, "读写数据库文件出错"},
    {"disk_full", FaultOp::Write, SQLITE_FULL, "磁盘空间不足"},
};

class IoFaultTest : public ::testing::TestWithParam<Fault>
{
protected:
    static void SetUpTestSuite()
    {
        pristineDir = new QTemporaryDir(TempRoot() + "/io-fault-XXXXXX");
        pristine = pristineDir->filePath("pristine.sqlite");
        kxserver::RequestServer seed(pristine, "admin", kxserver::ServerOptions::demo());
        ASSERT_TRUE(seed.isOpen()) << seed.openError().toStdString();
        // Two records that Del and COPY act on, beside the seed data.
        ids = {InsertBroker(pristine, 1, "IOa", "故障"), InsertBroker(pristine, 1, "IOb", "故障")};
    }
    static void TearDownTestSuite()
    {
        delete pristineDir;
        pristineDir = nullptr;
    }

    QString freshCopy(int n)
    {
        const QString path = m_dir.filePath(QString("db%1.sqlite").arg(n));
        EXPECT_TRUE(QFile::copy(pristine, path));
        return path;
    }

    // What the file says about the request after it, read with no fault armed.
    struct Check
    {
        const char *name;
        QString params;
        // Whether the file shows the request done; nullopt when it shows it in part.
        std::function<std::optional<bool>(const Look &)> done;
    };

    // Runs `check` with the fault at each n in turn; returns how many n hit.
    int sweep(const Fault &fault, const Check &check)
    {
        int hits = 0;
        for (int n = 0; n < 400; ++n) {
            SCOPED_TRACE(std::string(check.name) + " n=" + std::to_string(n));
            const QString path = freshCopy(n);
            int result = 0;
            QString error;
            m_vfs.Arm(fault.op, n, fault.errorCode);
            {
                kxserver::RequestServer server(path, "admin");
                QByteArray answer;
                result = server.execute(check.name, check.params, answer, error);
            } // closed: the checkpoint at the end runs under the fault too
            const bool hit = m_vfs.Hit();
            m_vfs.Disarm();
            const Look look(path);
            EXPECT_TRUE(look.IntegrityOk());
            const std::optional<bool> done = check.done(look);
            EXPECT_TRUE(done.has_value()) << "done in part";
            EXPECT_EQ(done.value_or(false), result >= 0)
                << "reported " << result << " " << error.toStdString();
            if (result < 0) {
                EXPECT_TRUE(error.contains(QString::fromUtf8(fault.text))) << error.toStdString();
            }
            QFile::remove(path);
            for (const char *suffix : {"-wal", "-shm"})
                QFile::remove(path + suffix);
            if (!hit)
                return hits;
            ++hits;
        }
        ADD_FAILURE() << "the request never got through";
        return hits;
    }

    static QTemporaryDir *pristineDir;
    static QString pristine;
    static std::vector<qint64> ids;
    QTemporaryDir m_dir{TempRoot() + "/io-fault-run-XXXXXX"};
    FaultVfs m_vfs;
};

QTemporaryDir *IoFaultTest::pristineDir = nullptr;
QString IoFaultTest::pristine;
std::vector<qint64> IoFaultTest::ids;

} // namespace

TEST_P(IoFaultTest, ReportedResultAndFileAgree)
{
    const Fault &fault = GetParam();
    const QString idList = QuotedIds(ids);
    const Check checks[] = {
        {"ETFQSXXSZ_Add", BrokerParams("", 1, "IOnew", "新增"),
         [](const Look &l) -> std::optional<bool> {
             return l.Count("SELECT count(*) FROM broker WHERE vc_qsdm = 'IOnew'") == 1;
         }},
        {"ETFQSXXSZ_Edit", BrokerParams(QString::number(ids[0]), 1, "IOa", "改过"),
         [](const Look &l) -> std::optional<bool> {
             return l.Count("SELECT count(*) FROM broker WHERE vc_qsmc = '改过'") == 1;
         }},
        {"ETFQSXXSZ_Del", QString("<Params id=\"%1\"/>").arg(idList),
         [](const Look &l) -> std::optional<bool> {
             const qint64 left = l.Count("SELECT count(*) FROM broker WHERE vc_qsdm IN ('IOa', 'IOb')");
             return left == 1 ? std::nullopt : std::optional<bool>(left == 0);
         }},
        {"ETFQSXXSZ_COPY",
         QString("<param FromFundID=\"1\" ToFundID=\"2\" l_id=\"%1\"/>").arg(idList),
         [](const Look &l) -> std::optional<bool> {
             const qint64 copies = l.Count(
                 "SELECT count(*) FROM broker WHERE l_ztbh = 2 AND vc_qsdm IN ('IOa', 'IOb')");
             return copies == 1 ? std::nullopt : std::optional<bool>(copies == 2);
         }},
    };
    int hits = 0;
    for (const Check &c : checks)
        hits += sweep(fault, c);
    EXPECT_GT(hits, 0) << "no request met the fault";
    RecordProperty("faults_hit", hits);
}

INSTANTIATE_TEST_SUITE_P(Faults, IoFaultTest, ::testing::ValuesIn(faults),
                         [](const auto &p) { return std::string(p.param.name); });
