// The Excel export action: file choice, progress window, messages.
#include "hostlib/Kxexportutils.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/RepExportXlsx.h"
#include "tests/export/ExportTestUtil.h"
#include "tests/export/XlsxReader.h"
#include "tests/support/ShownBoxes.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace kxlib;

namespace {

// Records every message box and what the file dialog was offered, answers them as the case
// sets, and restores the hooks on the way out.
class ExcelAction : public ::testing::Test
{
protected:
    // The hook reads chosen when it is called, so a case can change its answer between two Execute
    // calls. An empty chosen stands for a cancelled dialog.
    void SetUp() override
    {
        FOldSave = TRepExportExcel::SetSaveFileHook([this](const QString &offered) {
            proposed = offered;
            return chosen;
        });
    }
    void TearDown() override
    {
        // Both hooks are static and the lambdas point into the finished case, so neither may
        // outlive it. The progress hook is emptied even if the case never set one.
        TRepExportExcel::SetSaveFileHook(FOldSave);
        TRepExportExcel::SetProgressHook({});
    }

    kxtest::ShownBoxes boxes;
    QString proposed;
    QString chosen;

private:
    TRepExportExcel::SaveFileHook FOldSave;
};

} // namespace

TEST_F(ExcelAction, AsksForTheFileWritesItAndSaysSo)
{
    auto table = BrokerTable(5);
    TRepExportExcel action;
    action.SetSource(table.get());
    action.SetDefaultFileName(u"ETF券商信息设置_华泰/深圳"_qs);
    action.SetTitle(u"ETF券商信息设置"_qs);
    action.SetShowDialog(true);
    action.SetShowTitle(true);

    chosen = FreshDir(u"action"_qs) + u"/brokers"_qs; // no suffix typed
    ASSERT_TRUE(action.Execute());
    // The slash in the default name becomes an underscore, so it cannot split the name into a
    // folder and a file, and .xlsx is added to the offer.
    EXPECT_EQ(QFileInfo(proposed).fileName(), u"ETF券商信息设置_华泰_深圳.xlsx"_qs);
    const QString written = chosen + u".xlsx"_qs;
    EXPECT_EQ(action.LastFileName(), written);

    XlsxBook book;
    ASSERT_EQ(book.Open(written), QString());
    EXPECT_EQ(book.Cell(u"A1"_qs)->text, u"ETF券商信息设置"_qs);
    // With the title on, row 1 holds it, row 2 the headings, and records start at row 3. A3 is
    // thus the first broker and F4 the second one's member type.
    EXPECT_EQ(book.Cell(u"A3"_qs)->text, u"1_ETF基金1"_qs);
    EXPECT_EQ(book.Cell(u"F4"_qs)->text, u"B类会员"_qs);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_TRUE(boxes[0].text.contains(u"5 条记录"_qs));

    // The next export is offered in the same folder.
    chosen.clear();
    action.SetDefaultFileName(u"报表.xls"_qs);
    // Execute returns true here without writing anything, as it does below after a refusal, so the
    // boxes and the files have to show what happened.
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QFileInfo(written).absolutePath());
    // The .xls ending is replaced rather than extended to .xls.xlsx.
    EXPECT_EQ(QFileInfo(proposed).fileName(), u"报表.xlsx"_qs);
    EXPECT_EQ(boxes.size(), 1u) << "a cancelled dialog says nothing";

    // The same name typed again: the dialog asked about "brokers", not "brokers.xlsx".
    chosen = written.chopped(5);
    // Chopping five characters takes off ".xlsx"; the action puts it back after the dialog and so
    // meets the existing file. It has to ask by itself, and Cancel must leave the bytes as they
    // were.
    boxes.answer = IDCANCEL;
    const QByteArray before = ReadAll(written);
    EXPECT_TRUE(action.Execute());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].flags, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(ReadAll(written), before);
}

TEST_F(ExcelAction, CancelInTheProgressWindowLeavesNoFile)
{
    // Eight steps' worth of rows leaves work to do after the first callback, so one counted step
    // means that the click ended the export, not that the rows ran out.
    auto table = BrokerTable(RepProgressStep * 8);
    TRepExportExcel action;
    action.SetSource(table.get());
    action.SetShowDialog(true);
    const QString dir = FreshDir(u"actioncancel"_qs);
    chosen = dir + u"/out.xlsx"_qs;
    int steps = 0;
    TRepExportExcel::SetProgressHook([&](QProgressDialog &dialog, int) {
        ++steps;
        auto *cancel = dialog.findChild<QPushButton *>();
        // A failed ASSERT inside the lambda leaves only the lambda; the case itself goes on.
        ASSERT_TRUE(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(DirEntries(dir).isEmpty());
    EXPECT_TRUE(boxes.empty());
    // The walk puts the table's row back even when it is cut short.
    EXPECT_EQ(table->CurrentRow(), 0);
}

TEST_F(ExcelAction, SavingCannotBeCancelledOnceTheRowsAreWritten)
{
    auto table = BrokerTable(10);
    TRepExportExcel action;
    action.SetSource(table.get());
    action.SetShowDialog(true);
    chosen = FreshDir(u"actionsaving"_qs) + u"/out.xlsx"_qs;
    std::vector<int> seen;
    // Starts as true, so a hook that never ran cannot pass for a window without a button.
    bool cancelShown = true;
    QString label;
    TRepExportExcel::SetProgressHook([&](QProgressDialog &dialog, int done) {
        seen.push_back(done);
        cancelShown = dialog.findChild<QPushButton *>() != nullptr;
        label = dialog.labelText();
    });
    EXPECT_TRUE(action.Execute());
    // The braces make a vector holding the one value 10, not ten zeros: a single callback, with
    // all ten rows done.
    EXPECT_EQ(seen, std::vector<int>{10});
    EXPECT_FALSE(cancelShown);
    EXPECT_TRUE(label.contains(u"保存"_qs));
    EXPECT_TRUE(QFileInfo(chosen).isFile());
}

TEST_F(ExcelAction, FailureIsShownAsAnError)
{
    auto table = BrokerTable(3);
    TRepExportExcel action;
    action.SetSource(table.get());
    action.SetShowDialog(true);
    chosen = UnwritableDir(u"actionblocked"_qs) + u"/out.xlsx"_qs;
    // True even though the write fails; the error box is the only sign the user gets.
    EXPECT_TRUE(action.Execute());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(boxes[0].text.contains(u"没有写入权限"_qs));
    EXPECT_FALSE(QFileInfo::exists(chosen));
}

TEST_F(ExcelAction, WithoutDialogAnExistingFileIsReplacedOnlyWhenConfirmed)
{
    auto table = BrokerTable(3);
    const QString target = FreshDir(u"actionsilent"_qs) + u"/报表.xlsx"_qs;
    WriteAll(target, "keep me");
    TRepExportExcel action;
    action.SetSource(table.get());
    // With no dialog asked for, the default file name serves as the full path to write, and chosen
    // plays no part.
    action.SetDefaultFileName(target);

    boxes.answer = IDCANCEL;
    EXPECT_TRUE(action.Execute());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(ReadAll(target), QByteArray("keep me"));

    boxes.answer = IDOK;
    boxes.clear();
    EXPECT_TRUE(action.Execute());
    ASSERT_EQ(boxes.size(), 2u); // the question, then the report
    XlsxBook book;
    ASSERT_EQ(book.Open(target), QString());
    // No title this time, so the headings are in row 1 and B2 is the first broker's code.
    EXPECT_EQ(book.Cell(u"B2"_qs)->text, u"600000"_qs);
}

TEST(ExportNames, SafeFileNames)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {u"ETF券商信息设置_华泰"_qs, u"ETF券商信息设置_华泰"_qs},
        {u"../../etc/passwd"_qs, u"_._.._etc_passwd"_qs},
        {u"a\\b:c*d?e\"f<g>h|i"_qs, u"a_b_c_d_e_f_g_h_i"_qs},
        {u"  .hidden "_qs, u"_hidden"_qs},
        {u"tab\there"_qs, u"tab_here"_qs},
    };
    // Separators and control characters each become one underscore, outer blanks go, and then a
    // leading dot is replaced: "  .hidden " is cut to ".hidden" and ends as "_hidden". Dots
    // further in stay, as "../../etc/passwd" shows.
    for (const auto &c : cases)
        EXPECT_EQ(RepSafeFileName(c.in), c.out) << c.in.toStdString();
}
