// 导入 as a person does it: the list of one account set exported, the sheet edited in another
// program (openpyxl stands in for the spreadsheet program), and imported through the dialog
// into another account set of the same real kxhost. What lasts is checked: the records of
// both sets in the database.

#include "tests/gui/ImportSteps.h"
#include "tests/gui/ServiceSession.h"

#include "PostgresCluster.h"

#include <QFile>
#include <QProcess>

using namespace kxgui;

namespace {

const QString ExportTitle = QStringLiteral("导出到Excel文件");

QMap<QString, Row> ByCode(const QList<Row> &rows)
{
    QMap<QString, Row> out;
    for (const Row &r : rows)
        out.insert(r.value(QStringLiteral("vc_qsdm")), r);
    return out;
}

class ImportWindow : public ImportingWindow
{
protected:
    // Exports set 1 from the running window, edits the file with openpyxl, imports it into
    // set 2 through the dialog and checks both sets in the database.
    void ExportEditImport()
    {
        const QMap<QString, Row> source = ByCode(Brokers(1));
        const QMap<QString, Row> before = ByCode(Brokers(2));
        ASSERT_FALSE(source.isEmpty());

        // The list of set 1, exported as the user does it.
        const QString exported = dir.filePath(QStringLiteral("set1.xlsx"));
        x.click(ToolButton(Export));
        ASSERT_TRUE(Expect(ExportTitle));
        x.key(QStringLiteral("ctrl+a"));
        x.type(exported);
        x.key(QStringLiteral("Return"));
        ASSERT_TRUE(x.waitGone(ExportTitle));
        ASSERT_TRUE(Expect(QStringLiteral("导出到Excel")));
        x.key(QStringLiteral("Return"));
        ASSERT_TRUE(ExpectGone(QStringLiteral("导出到Excel")));
        ASSERT_TRUE(QFile::exists(exported));

        // Edited in another program: the first record renamed, a new one and one without a code
        // added at the end.
        const QString edited = dir.filePath(QStringLiteral("edited.xlsx"));
        const QString firstCode = source.firstKey();
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
for row in ws.iter_rows(min_row=3):
    if row[1].value == sys.argv[3]:
        row[2].value = '改名证券有限公司'
ws.append(['1_x', '000777', '新来证券', 'X777', None, '深交所会员'])
ws.append(['1_x', None, '没有代码', 'X778', None, None])
wb.save(sys.argv[2])
)"),
                                                      exported, edited, firstCode});
        ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0)
            << py.readAllStandardError().toStdString();

        // Into set 2, the one after the list's own.
        ASSERT_NO_FATAL_FAILURE(ImportIntoTheNextSet(edited));

        // Every record of the sheet with a code is in set 2 now, as the sheet has it; set 2's
        // other records stay; the row without a code was refused; set 1 is as it was.
        const QMap<QString, Row> after = ByCode(Brokers(2));
        QStringList expectedCodes = before.keys();
        for (const QString &code : source.keys())
            if (!expectedCodes.contains(code))
                expectedCodes << code;
        expectedCodes << QStringLiteral("000777");
        expectedCodes.sort();
        QStringList codes = after.keys();
        codes.sort();
        EXPECT_EQ(codes, expectedCodes);
        for (const QString &code : source.keys()) {
            const Row &s = source[code];
            const Row &a = after[code];
            EXPECT_EQ(a.value("vc_qsmc"),
                      code == firstCode ? QStringLiteral("改名证券有限公司") : s.value("vc_qsmc"))
                << code.toStdString();
            EXPECT_EQ(a.value("vc_xwhy"), s.value("vc_xwhy")) << code.toStdString();
            EXPECT_EQ(a.value("vc_bfjzh"), s.value("vc_bfjzh")) << code.toStdString();
            EXPECT_EQ(a.value("l_qshylx"), s.value("l_qshylx")) << code.toStdString();
        }
        EXPECT_EQ(after[QStringLiteral("000777")].value("vc_qsmc"), QStringLiteral("新来证券"));
        EXPECT_EQ(after[QStringLiteral("000777")].value("l_qshylx"), QStringLiteral("2"));
        EXPECT_EQ(ByCode(Brokers(1)), source);
    }
};

} // namespace

TEST_F(ImportWindow, AnExportEditedElsewhereImportsIntoAnotherAccountSet)
{
    ASSERT_TRUE(StartHost());
    ExportEditImport();
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());
}

// The same through kxserver, signed in as the clerk, who may edit sets 1 and 2, on each store
// the service serves: the requests go through the service's client with their request ids,
// and the service logs them. The first click after the sign-in is 导出, which the list's
// idle update enables only once the rows read through the service are there.
struct ServiceStore
{
    const char *label;
    bool postgres;
};

class ImportThroughTheService : public ImportWindow,
                                public ::testing::WithParamInterface<ServiceStore>
{
};

TEST_P(ImportThroughTheService, AsTheClerk)
{
    if (GetParam().postgres) {
        QString error;
        database = kxtest::PostgresCluster::createSharedDatabase(error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
    }
    ServiceSession service(dir.filePath("service"));
    ASSERT_TRUE(service.start({.store = database, .password = "clerk-import-1"}));
    ASSERT_TRUE(SignIn(service.url(), "clerk", "clerk-import-1"));
    EXPECT_TRUE(service.waitForAccessLog("request=ETFQSXXSZ_List status=200"));
    x.settle();
    ExportEditImport();
    x.click(ToolButton(Close));
    EXPECT_TRUE(HostEndsCleanly());

    EXPECT_TRUE(service.stop());
    EXPECT_TRUE(service.accessLog().contains("user=clerk request=ETFQSXXSZ_Import status=200"));
}

INSTANTIATE_TEST_SUITE_P(Stores, ImportThroughTheService,
                         ::testing::Values(ServiceStore{"sqlite", false},
                                           ServiceStore{"postgres", true}),
                         [](const auto &param) { return std::string(param.param.label); });
