// The grid over a real answer: the server's broker list for an account set, read into an
// ADO data set, shown as the broker list shows it (titles, key lists from the server's
// dictionaries, two frozen columns) and saved as <build>/test-output/grid.png.

#include "GridFixture.h"

#include "hostlib/Dllinterface.h"
#include "server/RequestServer.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>

using namespace gridtest;

namespace {

RecordsetPtr Request(kxserver::RequestServer &server, const QString &name, const QString &params)
{
    QByteArray answer;
    QString error;
    const int rc = server.execute(name, params, answer, error);
    EXPECT_GE(rc, 0) << name.toStdString() << ": " << error.toStdString();
    // The answer goes the module's way: the host library turns it into a recordset.
    RecordsetPtr rs;
    EXPECT_TRUE(kxlib::XmlToRecordSet(answer, rs))
        << kxlib::LastXmlToRecordSetError().toStdString();
    return rs;
}

// Key list and pick list of a column from a dictionary answer (code, name).
void FillLists(TColumnEh *column, const RecordsetPtr &dict, bool showCode)
{
    TADODataSet rows;
    rows.SetRecordset(dict);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const QString code = rows.FieldByName("code")->AsString();
        const QString name = rows.FieldByName("name")->AsString();
        column->KeyList()->Add(code);
        column->PickList()->Add(showCode ? code + u'_' + name : name);
    }
}

TEST(GridServerShot, ShowsTheBrokerListAnswerWithChineseText)
{
    QTemporaryDir dir(qEnvironmentVariable("KX_TEST_TMP", QDir::tempPath()) +
                      QStringLiteral("/grid-shot-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    kxserver::RequestServer server(dir.filePath(QStringLiteral("kx.sqlite")),
                                   QStringLiteral("admin"), kxserver::ServerOptions::demo());
    ASSERT_TRUE(server.isOpen()) << server.openError().toStdString();

    TADODataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    TDBGridEh grid;
    grid.SetCtl3D(false);
    grid.Font.SetName(QStringLiteral("宋体"));
    grid.Font.SetHeight(-13);
    grid.Font.SetCharset(GB2312_CHARSET);
    grid.TitleFont = grid.Font;
    grid.SetOptionsEh(grid.OptionsEh() | dghRowHighlight);
    struct Col
    {
        const char *field, *title;
        int width;
        TAlignment align;
    };
    for (const Col &c :
         {Col{"l_ztbh", "账套", 200, taLeftJustify}, Col{"vc_qsdm", "券商代码", 120, taLeftJustify},
          Col{"vc_qsmc", "券商名称", 300, taLeftJustify},
          Col{"vc_xwhy", "席位会员", 200, taLeftJustify},
          Col{"vc_bfjzh", "备付金账户", 200, taLeftJustify},
          Col{"l_qshylx", "券商会员类型", 100, taCenter}}) {
        TColumnEh *col = grid.Columns()->Add();
        col->SetFieldName(QString::fromUtf8(c.field));
        col->Title()->SetCaption(QString::fromUtf8(c.title));
        col->Title()->SetAlignment(taCenter);
        col->SetWidth(c.width);
        col->SetAlignment(c.align);
    }
    FillLists(grid.Columns()->Items(0),
              Request(server, "SYS_Dictionary", QStringLiteral("<param Kind=\"用户账套\"/>")),
              true);
    FillLists(grid.Columns()->Items(5),
              Request(server, "SYS_Dictionary", QStringLiteral("<param Kind=\"券商会员类型\"/>")),
              false);
    grid.SetFrozenCols(2);
    grid.SetDataSource(&source);
    grid.resize(900, 260);
    grid.show();

    RecordsetPtr rs =
        Request(server, "ETFQSXXSZ_List", QStringLiteral("<param FundID=\"1\" FundName=\"x\"/>"));
    ASSERT_TRUE(rs);
    ds.SetRecordset(rs);
    ASSERT_GT(ds.RecordCount(), 0);
    ds.First();
    QCoreApplication::processEvents();

    // What the user reads: the account set as id_name, the membership type by its name.
    TColumnEh *book = grid.Columns()->Items(0);
    TColumnEh *kind = grid.Columns()->Items(5);
    EXPECT_TRUE(book->DisplayText().startsWith(ds.FieldByName("l_ztbh")->AsString() + u'_'))
        << book->DisplayText().toStdString();
    EXPECT_FALSE(kind->DisplayText().isEmpty());
    EXPECT_NE(kind->DisplayText(), ds.FieldByName("l_qshylx")->AsString());

    // A CJK font is there to draw the texts (the machine's fallback for Chinese).
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());

    const QImage shot = grid.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The title row is drawn: its cells differ from the window background.
    const TRect title = grid.CellRect(grid.IndicatorOffset() + 2, 0);
    EXPECT_NE(shot.pixelColor(title.Left + 3, title.Top + 3), ColorToQColor(clWindow));

    // Binaries live in <build>/bin, so the picture goes to <build>/test-output.
    const QString out =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_TRUE(shot.save(out + QStringLiteral("/grid.png")));
}

} // namespace
