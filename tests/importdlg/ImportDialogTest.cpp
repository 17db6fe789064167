// The import dialog on the real server: a sheet as a spreadsheet program leaves an edited
// export (written by openpyxl) is read, every row previewed as new, changed, unchanged or
// refused in the server's words, and imported with the user's choice for existing codes.
#include "ImportDialogSteps.h"
#include "broker/ETFQSXXSZ_Import.h"
#include "broker/ETFQSXXSZ_List.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxpubedit.h"
#include "hostlib/Kxwinutils.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/pubutils/ServerSession.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;
using namespace kxmod;

namespace {

// One run of the parameterised test for each answer to what becomes of codes the account set
// already has. A choice of 0 clicks nothing in the dialog, so that run also relies on updating
// being preselected; 1 clicks the second radio button.
struct ChoiceCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char *name;
    int choice; // 0 update, 1 skip
};

// Tests compare what the server holds before and after an import, reading it through brokers()
// both times and not through the dialog or the list.
class ImportDialog : public ::testing::TestWithParam<ChoiceCase>
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, while TearDown still runs.
        ASSERT_TRUE(FDir.isValid());
        FSession.login(QStringLiteral("admin"));
    }
    // The hooks capture locals of the test body by reference, so none may stay installed once the
    // body has ended.
    void TearDown() override { TCustomForm::SetModalHook({}); }

    // Asks the server anew on each call. The map is sorted by code, so begin() and the record
    // after it are the same two for the same data.
    std::map<QString, TBrokerRecord> brokers(const QString &fundId)
    {
        bool ok = false;
        const RecordsetPtr rs = ListBrokers(BuildFundParams(fundId, QString()), ok);
        std::map<QString, TBrokerRecord> out;
        EXPECT_TRUE(ok && rs);
        for (rs->MoveFirst(); rs && !rs->Eof(); rs->MoveNext()) {
            TBrokerRecord r;
            ReadBroker(rs, r);
            // A code listed twice would keep its last record, so the map's size counts distinct
            // codes.
            out[r.vc_qsdm] = r;
        }
        return out;
    }

    // Writes an .xlsx in the export's layout: the merged title, the column titles, one row
    // per record, each given as its cells joined by "|".
    static void writeSheet(const QString &path, const QStringList &rows)
    {
        // The title takes sheet row 1 and the column titles row 2, so the first record lands in
        // row 3. The cells come from split() as strings, which keeps the leading zeros of a code
        // such as 000777, and two bars in a row give an empty cell.
        const QString script = uR"(
import sys, openpyxl
rows = [r.split('|') for r in sys.argv[2:]]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'ETF券商信息设置'
ws.append(['ETF券商信息设置'])
ws.merge_cells('A1:F1')
ws.append(['账套', '券商代码', '券商名称', '席位会员', '备付金账户', '券商会员类型'])
for r in rows:
    ws.append(r)
wb.save(sys.argv[1])
)"_qs;
        QProcess py;
        // The arguments go to Python without a shell, so the bars and Chinese text need no
        // quoting.
        py.start(u"/usr/bin/python3"_qs, QStringList{u"-c"_qs, script, path} + rows);
        // waitForFinished is also false when Python could not be started. A missing openpyxl shows
        // as a non-zero exit code, with the import error in the message.
        ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0)
            << py.readAllStandardError().toStdString();
    }

    QTemporaryDir FDir; // the sheets
    kxtest::ServerSession FSession;
    kxtest::ShownBoxes shown;
};

// The names the demo gives the membership types, by key.
QString typeName(const QString &key)
{
    // The order is the key's order: the key counts from 1, the list from 0.
    static const QStringList names = {u"上交所会员"_qs, u"深交所会员"_qs, u"沪深两所会员"_qs,
                                      u"非会员"_qs};
    const int k = key.toInt();
    // Key "2" gives names[1], 深交所会员. An empty or non-numeric key converts to 0 and, like "5",
    // gives an empty name.
    return k >= 1 && k <= names.size() ? names[k - 1] : QString();
}

// The modal hook plays the user: it is installed first and does its work while
// actImport->Execute() is running. What follows that call checks the closing message, the list's
// ticks and the records on the server.
TEST_P(ImportDialog, AnEditedSheetIsPreviewedRowByRowAndImportedAsChosen)
{
    const ChoiceCase &c = GetParam();
    const std::map<QString, TBrokerRecord> before = brokers(u"2"_qs);
    // One record is needed to stay unchanged and another to be renamed.
    ASSERT_GE(before.size(), 2u);
    const TBrokerRecord same = before.begin()->second;
    const TBrokerRecord renamed = std::next(before.begin())->second;

    const QString path = FDir.filePath(u"edited.xlsx"_qs);
    // The cells follow the order of writeSheet's column titles. The name is passed apart from the
    // record, so the same helper writes a record as it is or under a new name.
    auto row = [](const TBrokerRecord &r, const QString &name) {
        return QStringList{u"1_沪深300ETF"_qs, r.vc_qsdm,  name,
                           r.vc_xwhy,          r.vc_bfjzh, typeName(r.l_qshylx)}
            .join(u'|');
    };
    // These seven rows become sheet rows 3 to 9: one unchanged, one renamed, one new, one without
    // a code, two sharing a code and one with an unknown membership type.
    const QStringList rows = {
        row(same, same.vc_qsmc),
        row(renamed, u"改名证券有限公司"_qs),
        u"1_x|000777|新来证券|X777||深交所会员"_qs,
        u"1_x||没有代码|X1||"_qs,
        u"1_x|8001|重复甲|X1||"_qs,
        u"1_x|8001|重复乙|X1||"_qs,
        u"1_x|8002|未知类型|X1||港交所会员"_qs,
    };
    writeSheet(path, rows);

    struct Expected
    {
        // A null code is not compared, while an empty one must be shown empty. The note is looked
        // for inside the shown text, so an empty note matches anything.
        const char16_t *line, *status, *code, *note;
    };
    // Both rows with code 8001 are refused; the first does not win over the second.
    const Expected expected[] = {
        {u"3", u"不变", nullptr, u""},
        {u"4", c.choice == 0 ? u"修改" : u"跳过", nullptr, u"券商名称："},
        {u"5", u"新增", u"000777", u""},
        {u"6", u"拒绝", u"", u"券商代码不能为空"},
        {u"7", u"拒绝", u"8001", u"券商代码“8001”重复出现（第7、8行）"},
        {u"8", u"拒绝", u"8001", u"券商代码“8001”重复出现（第7、8行）"},
        {u"9", u"拒绝", u"8002", u"券商会员类型“港交所会员”不存在"},
    };
    // Checks in here are EXPECT, as ASSERT returns without a value and this lambda must return a
    // modal result.
    TCustomForm::SetModalHook([&](TCustomForm *f) {
        auto *d = kxtest::ShownImportDialog(f);
        if (!d)
            return mrCancel;
        // The dialog opens on the account set that the list's provider names.
        EXPECT_EQ(d->cbbZtbh->GetSelectedKey(), u"2"_qs);
        kxtest::ReadImportFile(d, path);
        if (c.choice == 1)
            QTest::mouseClick(d->rgExisting->Buttons(1), Qt::LeftButton);
        // 1 new, 1 changed, 1 unchanged and 4 refused make 7. The same text is expected after skip
        // was clicked: the changed row still counts as changed.
        EXPECT_EQ(d->lblCounts->Caption(), u"共7行：新增1条，修改1条，不变1条，拒绝4条"_qs);
        EXPECT_EQ(d->PreviewRowCount(), int(std::size(expected)));
        // EXPECT goes on after a wrong row count, so the smaller of the two counts bounds the
        // loop.
        for (int r = 0; r < std::min(d->PreviewRowCount(), int(std::size(expected))); ++r) {
            const Expected &e = expected[r];
            EXPECT_EQ(d->PreviewText(r, 0), QString::fromUtf16(e.line));
            if (r != 1) { // the status of a changed row follows the choice, shown on OK
                EXPECT_EQ(d->PreviewText(r, 1), QString::fromUtf16(e.status)) << r;
            }
            if (e.code) {
                EXPECT_EQ(d->PreviewText(r, 2), QString::fromUtf16(e.code)) << r;
            }
            EXPECT_TRUE(d->PreviewText(r, 7).contains(QString::fromUtf16(e.note)))
                << r << ": " << d->PreviewText(r, 7).toStdString();
        }
        EXPECT_EQ(d->PreviewText(1, 7), u"券商名称：%1 → 改名证券有限公司"_qs.arg(renamed.vc_qsmc));
        QTest::mouseClick(d->BBtnOK->ButtonWidget(), Qt::LeftButton);
        // The dialog still exists until the hook returns, so the status that OK gave the changed
        // row can be read here.
        EXPECT_EQ(d->PreviewText(1, 1), QString::fromUtf16(expected[1].status));
        return d->ModalResult();
    });
    // Through the list's 导入, on the list of set 2.
    TForm host;
    // Stands in for the window around the list, which tells it the account set to show.
    auto provider = [](void *, QString *params) {
        *params = BuildFundParams(u"2"_qs, u"中证500ETF"_qs);
        return true;
    };
    auto *list =
        dynamic_cast<TFrmETFQSXXSZ_List *>(SHOW_ETFQSXXSZList(&host, 1, provider, nullptr));
    ASSERT_TRUE(list);
    list->RefreshCurrent();
    list->actImport->Execute();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().caption, u"导入ETF券商信息设置"_qs);
    // The unchanged row counts as skipped, so updating skips 1; skipping adds the changed row and
    // makes 2. The four refused rows do not appear in this message.
    EXPECT_EQ(shown.back().text, c.choice == 0 ? u"导入完成：新增1条，修改1条，跳过1条。"_qs
                                               : u"导入完成：新增1条，修改0条，跳过2条。"_qs);
    const std::map<QString, TBrokerRecord> after = brokers(u"2"_qs);
    // The list shows the set again with what the import wrote ticked, and only that.
    QStringList written =
        c.choice == 0 ? QStringList{renamed.vc_qsdm, u"000777"_qs} : QStringList{u"000777"_qs};
    // The selection holds L_ID values, so the written codes are turned into ids through the
    // records read after the import; 000777 has no id before it.
    QSet<qint64> ticked, expectedTicks;
    for (int i = 0; i < list->Selection()->Count(); ++i)
        ticked.insert(list->Selection()->Get(i).toInt64());
    for (const QString &code : written)
        if (after.count(code))
            expectedTicks.insert(after.at(code).L_ID.toLongLong());
    EXPECT_EQ(ticked, expectedTicks);
    EXPECT_EQ(list->ADODataSet1->RecordCount(), int(before.size()) + 1);

    EXPECT_EQ(after.size(), before.size() + 1);
    ASSERT_TRUE(after.count(u"000777"_qs));
    EXPECT_EQ(after.at(u"000777"_qs).vc_qsmc, u"新来证券"_qs);
    // The sheet gave the type by its name, 深交所会员; the server must hold its key.
    EXPECT_EQ(after.at(u"000777"_qs).l_qshylx, u"2"_qs);
    EXPECT_EQ(after.at(renamed.vc_qsdm).vc_qsmc,
              c.choice == 0 ? u"改名证券有限公司"_qs : renamed.vc_qsmc);
    EXPECT_EQ(after.at(same.vc_qsdm).vc_qsmc, same.vc_qsmc);
    EXPECT_FALSE(after.count(u"8001"_qs));
}

// The list shows set 1 while the user imports into set 2 in the dialog: the codes written
// there name other records than the list shows, so the user's own ticks stay as they were
// (a following 删除 must not meet records of set 1 that the import never touched).
class ImportElsewhere : public ImportDialog
{
};

// The fixture derives from a parameterised one but runs through TEST_F, so GetParam() must not be
// called here.
TEST_F(ImportElsewhere, IntoAnotherAccountSetLeavesTheTicksOfTheShownSet)
{
    const std::map<QString, TBrokerRecord> shownSet = brokers(u"1"_qs);
    ASSERT_GE(shownSet.size(), 2u);
    // Every record of set 1 under a new name: each one is new or changed in set 2.
    QStringList rows;
    // The first cell still names set 1 although the rows are to land in set 2: the dialog's choice
    // decides the target, not this column.
    for (const auto &[code, r] : shownSet)
        rows << QStringList{u"1_沪深300ETF"_qs, code,       r.vc_qsmc + u"（导入）"_qs,
                            r.vc_xwhy,          r.vc_bfjzh, typeName(r.l_qshylx)}
                    .join(u'|');
    const QString path = FDir.filePath(u"set1.xlsx"_qs);
    writeSheet(path, rows);
    TCustomForm::SetModalHook([&](TCustomForm *f) {
        auto *d = kxtest::ShownImportDialog(f);
        if (!d)
            return mrCancel;
        kxtest::ReadImportFile(d, path);
        // The target changes after the file was read, so the import must follow the later choice.
        // The choice for existing codes is left alone, and the names checked below need it to be
        // updating.
        d->cbbZtbh->SetSelectedKey(u"2"_qs);
        QTest::mouseClick(d->BBtnOK->ButtonWidget(), Qt::LeftButton);
        return d->ModalResult();
    });
    TForm host;
    auto provider = [](void *, QString *params) {
        *params = BuildFundParams(u"1"_qs, u"沪深300ETF"_qs);
        return true;
    };
    auto *list =
        dynamic_cast<TFrmETFQSXXSZ_List *>(SHOW_ETFQSXXSZList(&host, 1, provider, nullptr));
    ASSERT_TRUE(list);
    list->RefreshCurrent();
    const qint64 mine = shownSet.begin()->second.L_ID.toLongLong();
    // Ticks a record of set 1 as the user would, before the import.
    list->Selection()->Add(Variant(std::int64_t(mine)));
    list->actImport->Execute();

    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().caption, u"导入ETF券商信息设置"_qs);
    const std::map<QString, TBrokerRecord> target = brokers(u"2"_qs);
    for (const auto &[code, r] : shownSet) {
        ASSERT_TRUE(target.count(code)) << code.toStdString();
        EXPECT_EQ(target.at(code).vc_qsmc, r.vc_qsmc + u"（导入）"_qs);
    }
    // The import must not have renamed set 1's own record under the same code.
    EXPECT_EQ(brokers(u"1"_qs).begin()->second.vc_qsmc, shownSet.begin()->second.vc_qsmc);
    QSet<qint64> ticked;
    for (int i = 0; i < list->Selection()->Count(); ++i)
        ticked.insert(list->Selection()->Get(i).toInt64());
    EXPECT_EQ(ticked, QSet<qint64>{mine});
}

// After reading, each column choice shows the column's letter and title whole, and no input
// of the dialog lies over another.
TEST_F(ImportElsewhere, TheColumnChoicesShowTheirTitlesWhole)
{
    const QString path = FDir.filePath(u"titles.xlsx"_qs);
    writeSheet(path, {u"1_沪深300ETF|1008|长信达证券股份有限公司|205533|0810015838|非会员"_qs});
    // Set at the hook's end. ImportBrokers returning false would not show that the checks ran,
    // since the early return cancels too.
    bool checked = false;
    TCustomForm::SetModalHook([&](TCustomForm *f) {
        auto *d = kxtest::ShownImportDialog(f);
        if (!d)
            return mrCancel;
        kxtest::ReadImportFile(d, path);
        QList<QWidget *> inputs = {d->rgExisting, d->cbbZtbh, d->cbSheet, d->lblCounts};
        for (int i = 0; i < 5; ++i) {
            QComboBox *combo = d->cbField[i]->ComboWidget();
            // Dropping everything up to the first blank removes the column letter and leaves the
            // title.
            EXPECT_EQ(combo->currentText().section(u' ', 1),
                      kximport::FieldTitle(kximport::ImportedFields[i]));
            EXPECT_GE(combo->width(), combo->sizeHint().width())
                << combo->currentText().toStdString();
            const QFontMetrics metrics(d->lblField[i]->font());
            EXPECT_GE(d->lblField[i]->width(), metrics.horizontalAdvance(d->lblField[i]->Caption()))
                << d->lblField[i]->Caption().toStdString();
            inputs << d->lblField[i] << d->cbField[i];
        }
        // Compares each pair once, 91 pairs for 14 widgets. geometry() is relative to the parent,
        // so the comparison needs widgets that share one.
        for (int a = 0; a < inputs.size(); ++a)
            for (int b = a + 1; b < inputs.size(); ++b)
                EXPECT_FALSE(inputs[a]->geometry().intersects(inputs[b]->geometry()))
                    << inputs[a]->objectName().toStdString() << " over "
                    << inputs[b]->objectName().toStdString();
        checked = true;
        return mrCancel;
    });
    // Opens the dialog directly, without a list; cancelling must be reported as nothing imported.
    EXPECT_FALSE(ImportBrokers(u"1"_qs));
    EXPECT_TRUE(checked);
}

// Applies to ImportDialog's own TEST_P, which runs once as update and once as skip; the tests of
// ImportElsewhere run once.
INSTANTIATE_TEST_SUITE_P(Choices, ImportDialog,
                         ::testing::Values(ChoiceCase{"update", 0}, ChoiceCase{"skip", 1}),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
