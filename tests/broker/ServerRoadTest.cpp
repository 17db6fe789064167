// The six requests on the real server over a temporary database: what the request unit
// builds is what the server parses, stores and answers.
#include "broker/ETFQSXXSZ_Requests.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "server/RequestServer.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kxmod;
using kxrt::Variant;

namespace {

// Checks the broker request functions end to end: a call goes through the process-wide request
// transport into a RequestServer working on an SQLite file, and the tests read back what was
// stored or refused. The fixture logs in as admin before a test; a further login puts a new server
// for another user on the same file, so data stays while rights change. The original transport is
// put back at the end. Refusals are seen as recorded message boxes. The empty window class is
// there for its Qt class name, which Q_OBJECT gives it, when form rights are asked for.
class TFrmETFQSXXSZ : public QObject
{
    Q_OBJECT
};

class ServerRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        login("admin");
    }
    // Runs before the members are destroyed, so the transport of m_server is out of use by the
    // time the server goes.
    void TearDown() override { kxlib::SetRequestTransport(std::move(m_previousTransport)); }

    // The host's default transport: the embedded server for one user on the shared file.
    void login(const QString &user)
    {
        // At a second login the new server is built before the old one is destroyed, and no
        // request is sent until the new transport is installed below.
        m_server = std::make_unique<kxserver::RequestServer>(m_dir.filePath("kx.sqlite"), user,
                                                             kxserver::ServerOptions::demo());
        ASSERT_TRUE(m_server->isOpen()) << m_server->openError().toStdString();
        kxlib::RequestTransport previous = kxlib::SetRequestTransport(m_server->transport());
        // Only the first login sees the transport that was there before the test. A later one gets
        // back the transport of a server that has just been destroyed, which must not be restored.
        if (!m_hasPrevious) {
            m_previousTransport = std::move(previous);
            m_hasPrevious = true;
        }
    }

    kxrt::RecordsetPtr list(const QString &fundId)
    {
        bool ok = false;
        // ok starts as false, so the check below passes only if ListBrokers sets it.
        kxrt::RecordsetPtr rs = ListBrokers(BuildFundParams(fundId, QString()), ok);
        EXPECT_TRUE(ok);
        return rs;
    }

    // The codes of an account set's brokers, in the server's order.
    QStringList codes(const QString &fundId)
    {
        QStringList result;
        kxrt::RecordsetPtr rs = list(fundId);
        // A missing recordset gives an empty list instead of a null dereference; list() reports a
        // failed call.
        if (!rs)
            return result;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            TBrokerRecord r;
            ReadBroker(rs, r);
            result << r.vc_qsdm;
        }
        return result;
    }

    TBrokerRecord load(const QString &id)
    {
        bool ok = false;
        TBrokerRecord r;
        // LoadBroker sets ok while its result is passed on, so ok is read only after this
        // statement.
        EXPECT_TRUE(ReadBroker(LoadBroker(id, ok), r)) << id.toStdString();
        EXPECT_TRUE(ok);
        return r;
    }

    kxtest::ShownBoxes boxes;

private:
    // Declared before m_server and so destroyed after it: the server lets go of its file before
    // the folder is removed.
    QTemporaryDir m_dir{qEnvironmentVariable("KX_TEST_TMP", QDir::tempPath()) + "/roadXXXXXX"};
    std::unique_ptr<kxserver::RequestServer> m_server;
    kxlib::RequestTransport m_previousTransport;
    bool m_hasPrevious = false;
};

// Compares the same seven fields that the round trip test requires as columns of the list.
bool sameBroker(const TBrokerRecord &a, const TBrokerRecord &b)
{
    return a.L_ID == b.L_ID && a.l_ztbh == b.l_ztbh && a.vc_qsdm == b.vc_qsdm &&
           a.vc_qsmc == b.vc_qsmc && a.vc_xwhy == b.vc_xwhy && a.vc_bfjzh == b.vc_bfjzh &&
           a.l_qshylx == b.l_qshylx;
}

} // namespace

TEST_F(ServerRoad, AddLoadEditCopyDeleteRoundTrip)
{
    const QStringList before = codes("1");
    ASSERT_FALSE(before.isEmpty());
    kxrt::RecordsetPtr rs = list("1");
    for (const char16_t *field :
         {u"L_ID", u"l_ztbh", u"vc_qsdm", u"vc_qsmc", u"vc_xwhy", u"vc_bfjzh", u"l_qshylx"})
        EXPECT_GE(rs->fieldIndex(QStringView(field)), 0);

    // Values that would break a document built by hand.
    TBrokerRecord r;
    // The new record is looked up by the id that SaveNewBroker hands back, not by this text.
    r.L_ID = "ignored";
    r.l_ztbh = "1";
    r.vc_qsdm = R"(T&1")";
    r.vc_qsmc = "测试<证券>'有限'";
    r.vc_xwhy = "X-1";
    QString newId;
    ASSERT_GE(SaveNewBroker(r, &newId), 0);
    ASSERT_FALSE(newId.isEmpty());
    r.L_ID = newId;
    EXPECT_TRUE(sameBroker(load(newId), r));
    EXPECT_EQ(codes("1").size(), before.size() + 1);

    r.vc_qsmc = "改名证券";
    r.vc_bfjzh = "B0001";
    r.l_qshylx = "2";
    ASSERT_GE(SaveBroker(r), 0);
    EXPECT_TRUE(sameBroker(load(newId), r));

    // The source among the targets is skipped; two copies are made.
    const int copied3 = int(codes("3").size());
    // Account set 1 is the source, so it adds nothing there; 2 and 3 get one copy.
    EXPECT_GE(CopyBrokers("1", {"1", "2", "3"}, {Variant(newId)}), 0);
    EXPECT_TRUE(codes("2").contains(r.vc_qsdm));
    EXPECT_EQ(codes("3").size(), copied3 + 1);
    EXPECT_TRUE(boxes.empty());

    // Copying again conflicts on the first target: one message, the second is not tried.
    EXPECT_LT(CopyBrokers("1", {"2", "4"}, {Variant(newId)}), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("复制ETF券商信息设置记录"));
    EXPECT_EQ(boxes[0].flags, 48);
    EXPECT_FALSE(codes("4").contains(r.vc_qsdm));

    EXPECT_GE(DeleteBrokers({Variant(newId)}), 0);
    // Compares order as well as content, so the list must be exactly as it was before the add.
    EXPECT_EQ(codes("1"), before);
}

TEST_F(ServerRoad, ServerRefusalsAreShownWithTheRequestCaption)
{
    TBrokerRecord empty;
    empty.l_ztbh = "1";
    EXPECT_LT(SaveNewBroker(empty), 0);
    EXPECT_LT(DeleteBrokers({Variant(987654)}), 0);
    // Starts as true, so the check below shows that the refused call itself cleared it.
    bool ok = true;
    EXPECT_FALSE(ListBrokers(BuildFundParams("", ""), ok));
    EXPECT_FALSE(ok);
    const std::pair<QString, int> expected[] = {
        {"新建ETF券商信息设置记录", 48}, {"删除ETF券商信息设置", 48}, {"获取数据错误", 16}};
    // Must hold before the loop, which indexes expected by the number of boxes.
    ASSERT_EQ(boxes.size(), std::size(expected));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].caption, expected[i].first);
        EXPECT_EQ(boxes[i].flags, expected[i].second);
        EXPECT_FALSE(boxes[i].text.isEmpty());
    }
}

TEST_F(ServerRoad, RightsFollowTheUser)
{
    TFrmETFQSXXSZ window;
    const std::pair<const char *, int> users[] = {{"admin", 3}, {"clerk", 3}, {"viewer", 0}};
    for (const auto &[user, grant] : users) {
        login(user);
        EXPECT_EQ(kxlib::GetFormGrantFunc(&window), grant) << user;
    }

    // clerk may edit account set 1 but not delete there.
    login("clerk");
    const kxrt::RecordsetPtr rs = list("1");
    ASSERT_TRUE(rs && rs->RecordCount() > 0);
    TBrokerRecord first;
    ReadBroker(rs, first);
    // Drops boxes from earlier steps, so that the one counted below comes from the delete.
    boxes.clear();
    EXPECT_LT(DeleteBrokers({Variant(first.L_ID)}), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("删除ETF券商信息设置"));
    EXPECT_TRUE(codes("1").contains(first.vc_qsdm));
}

#include "ServerRoadTest.moc"
