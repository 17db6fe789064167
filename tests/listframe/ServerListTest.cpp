// The frame over the server's real broker list answer: the refresh reads "ETFQSXXSZ_List"
// through the embedded server, the delete action removes the record on the server and the
// refresh lands on the row that took its place; selection and sorting work on the answer.

#include "tests/listframe/ListFrameFixture.h"

#include "hostlib/Dllinterface.h"
#include "server/RequestServer.h"

#include <QDir>
#include <QTemporaryDir>

using namespace lftest;

namespace {

// Runs the frame against an embedded RequestServer that each test builds afresh on an SQLite file
// in its own temporary folder, so a record deleted by one test is still there for the next.
class ServerList : public ListFrameFixture
{
protected:
    void SetUp() override
    {
        ListFrameFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        server = std::make_unique<kxserver::RequestServer>(
            FDir.filePath("kx.sqlite"), QStringLiteral("admin"), kxserver::ServerOptions::demo());
        ASSERT_TRUE(server->isOpen()) << server->openError().toStdString();
        // The frame gets its data through d, which is pointed at the fixture's own ds after a new
        // recordset was put into it. A negative return code or an answer that cannot be parsed
        // leaves as an exception, so a failed read cannot pass for an empty list.
        frame->OnRefresh = TRefreshEvent(this, [this](TDataSet *&d) {
            QByteArray answer;
            QString error;
            const int rc = server->execute(QStringLiteral("ETFQSXXSZ_List"),
                                           QStringLiteral("<param FundID=\"1\" FundName=\"x\"/>"),
                                           answer, error);
            if (rc < 0)
                throw std::runtime_error(error.toStdString());
            RecordsetPtr rs;
            if (!kxlib::XmlToRecordSet(answer, rs))
                throw std::runtime_error("unreadable answer");
            ds->SetRecordset(rs);
            d = ds.get();
        });
        frame->SetLookField(QStringLiteral("L_ID"));
        frame->RefreshCurrent();
        // Three is the least the delete test can work with: it deletes record 2 and then expects
        // the former third one, before[2].
        ASSERT_GE(ds->RecordCount(), 3) << "the demo data has brokers for account set 1";
    }
    // Field 0 of each record in the current order. The loop counts from 1 as RecNo does, while
    // recordValue takes the row from 0, hence i - 1.
    std::vector<qint64> Ids()
    {
        std::vector<qint64> ids;
        for (int i = 1; i <= ds->RecordCount(); ++i)
            ids.push_back(ds->recordValue(0, i - 1).toInt64());
        return ids;
    }
    std::unique_ptr<kxserver::RequestServer> server;

private:
    QTemporaryDir FDir{qEnvironmentVariable("KX_TEST_TMP", QDir::tempPath()) +
                       QStringLiteral("/listframe-XXXXXX")};
};

TEST_F(ServerList, DeleteOnTheServerLandsOnTheSameRowNumber)
{
    const std::vector<qint64> before = Ids();
    ds->SetRecNo(2);
    frame->OnDelNode = TEditNodeEvent(this, [this](const Variant &id) {
        QByteArray answer;
        QString error;
        // The id travels in single quotes inside the XML attribute: 7 becomes <param id="'7'"/>.
        const QString params = QStringLiteral("<param id=\"'%1'\"/>").arg(id.toInt64());
        const int rc = server->execute(QStringLiteral("ETFQSXXSZ_Del"), params, answer, error);
        EXPECT_GE(rc, 0) << error.toStdString();
        return rc >= 0;
    });
    Key(Qt::Key_Delete);
    ASSERT_EQ(ds->RecordCount(), int(before.size()) - 1);
    EXPECT_EQ(ds->RecNo(), 2);
    // RecNo counts from 1 and the vector from 0. Record 2 was before[1]; with it gone, the former
    // third record, before[2], has moved up to row 2.
    EXPECT_EQ(CurrentId(), before[2]);
}

TEST_F(ServerList, SelectAllSortAndPrune)
{
    frame->SetMultiSelect(true);
    frame->SetSortEnabled(true);
    // Row 0 is the title row, the same row whose vc_qsmc cell sorts further down. After the second
    // click every record is expected to be selected.
    Click(Cell(ColOf("_Select"), 0));
    Click(Cell(ColOf("_Select"), 0));
    EXPECT_EQ(int(Selected().size()), ds->RecordCount());
    ds->SetRecNo(2);
    // The record is remembered by its id, since sorting may give it another row number.
    const qint64 current = CurrentId();
    Click(Cell(ColOf("vc_qsmc"), 0));
    EXPECT_EQ(ds->Sort(), QStringLiteral("vc_qsmc ASC"));
    EXPECT_EQ(CurrentId(), current);
    // The refresh puts a newly read recordset into ds, so the sort, the current record and the
    // selection have to be carried over to it.
    frame->RefreshCurrent();
    EXPECT_EQ(ds->Sort(), QStringLiteral("vc_qsmc ASC"));
    EXPECT_EQ(CurrentId(), current);
    EXPECT_EQ(int(Selected().size()), ds->RecordCount());
}

} // namespace
