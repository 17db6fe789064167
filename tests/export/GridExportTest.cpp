// Export and print of a real grid over a real in-memory data set.
#include "hostlib/Kxexportutils.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/RepExportGrid.h"
#include "hostlib/RepExportXlsx.h"
#include "runtime/data/MemDataSet.h"
#include "runtime/grid/DBGridEh.h"
#include "runtime/rtl/DateTime.h"
#include "tests/export/ExportTestUtil.h"
#include "tests/export/XlsxReader.h"
#include "tests/support/ShownBoxes.h"

#include <QProgressDialog>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kxlib;
using kxrt::FieldType;
using kxrt::Variant;

namespace {

// The broker list's grid, with a hidden column between shown ones and the frame's own
// selection column that no field backs.
class BrokerGrid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data.FieldDefs().Add(u"L_ID"_qs, FieldType::Integer);
        data.FieldDefs().Add(u"l_ztbh"_qs, FieldType::Integer);
        data.FieldDefs().Add(u"vc_qsdm"_qs, FieldType::String, 16);
        data.FieldDefs().Add(u"vc_qsmc"_qs, FieldType::WideString, 64);
        data.FieldDefs().Add(u"l_qshylx"_qs, FieldType::Integer);
        data.FieldDefs().Add(u"en_yj"_qs, FieldType::BCD, 4);
        data.FieldDefs().Add(u"d_qy"_qs, FieldType::Date);
        data.FieldDefs().Add(u"b_qy"_qs, FieldType::Boolean);
        // The fields have to be defined before this call, which builds the data set from them; the
        // records below list their values in the same order.
        data.CreateDataSet();
        // Record r has book 1 + r % 2, r as a six-digit code, type r % 2, a rate of (25 + r) /
        // 10000 and a flag set when r divides by 3. For r = 3 that gives book 2, "000003", type 1,
        // 0.0028 and true, which the cases below rely on.
        for (int r = 0; r < 40; ++r) {
            data.AppendRecord({r + 1, 1 + r % 2, QString::number(r).rightJustified(6, u'0'),
                               u"券商%1"_qs.arg(r), r % 2, kxrt::Decimal{25 + r, 4},
                               Variant::fromDate(kxrt::EncodeDate(2024, 1, 1) + r), r % 3 == 0});
        }
        source.SetDataSet(&data);
        grid = new kxrt::TDBGridEh; // owned by the frame through its Qt parent
        grid->setParent(&frame);

        // No field is called _Select, so nothing backs this column and exports must leave it out
        // although it is never hidden here.
        auto *sel = grid->Columns()->Add();
        sel->SetFieldName(u"_Select"_qs);
        sel->SetCheckboxes(true);
        auto *book = add(u"l_ztbh"_qs, u"账套"_qs, 200);
        // Keys and captions pair up by position: the stored value 2 is the second key and shows as
        // the second caption.
        book->KeyList()->Add(u"1"_qs);
        book->KeyList()->Add(u"2"_qs);
        book->PickList()->Add(u"1_ETF基金一"_qs);
        book->PickList()->Add(u"2_ETF基金二"_qs);
        // Sits between two shown columns, so an export that counted hidden ones would shift every
        // column after the first.
        add(u"L_ID"_qs, u"编号"_qs, 50)->SetVisible(false);
        add(u"vc_qsdm"_qs, u"券商代码"_qs, 120);
        add(u"vc_qsmc"_qs, u"券商名称"_qs, 300);
        auto *type = add(u"l_qshylx"_qs, u"券商会员类型"_qs, 100);
        type->SetAlignment(kxrt::taCenter);
        type->KeyList()->Add(u"0"_qs);
        type->KeyList()->Add(u"1"_qs);
        type->PickList()->Add(u"普通会员"_qs);
        type->PickList()->Add(u"特别会员"_qs);
        add(u"en_yj"_qs, u"佣金率"_qs, 80);
        add(u"d_qy"_qs, u"启用日期"_qs, 90);
        add(u"b_qy"_qs, u"启用"_qs, 40)->SetCheckboxes(true);
        // Bound once its columns are set, so that it makes no default columns of its own.
        grid->SetDataSource(&source);
        // The selection column and the eight added ones; a higher count would mean that binding
        // made columns of its own.
        ASSERT_EQ(grid->Columns()->Count(), 9);
        // A place in the middle, neither first nor last, so a walk that fails to put the cursor
        // back is noticed.
        data.SetRecNo(17);
    }

    kxrt::TColumnEh *add(const QString &field, const QString &title, int width)
    {
        kxrt::TColumnEh *c = grid->Columns()->Add();
        c->SetFieldName(field);
        c->Title()->SetCaption(title);
        c->SetWidth(width);
        return c;
    }

    // Order matters: members are destroyed in reverse, so the frame deletes the grid while the
    // source and the data it is bound to still exist.
    kxrt::TMemDataSet data;
    kxrt::TDataSource source;
    QWidget frame;
    kxrt::TDBGridEh *grid = nullptr;
};

} // namespace

TEST_F(BrokerGrid, SourceShowsTheGridsColumnsAndTexts)
{
    // The search starts at the frame, the grid's parent, not at the grid itself.
    auto src = RepMakeGridSource(RepFindGrid(&frame));
    ASSERT_TRUE(src);
    const QVector<RepColumn> cols = src->Columns();
    QStringList titles;
    for (const RepColumn &c : cols)
        titles << c.title;
    EXPECT_EQ(titles, (QStringList{u"账套"_qs, u"券商代码"_qs, u"券商名称"_qs, u"券商会员类型"_qs,
                                   u"佣金率"_qs, u"启用日期"_qs, u"启用"_qs}));
    // The field is an integer, but the key list turns the column into text.
    EXPECT_EQ(cols[0].kind, RepValueKind::Text) << "a key list exports its captions";
    EXPECT_EQ(cols[1].kind, RepValueKind::Text);
    EXPECT_EQ(cols[3].alignment, Qt::AlignHCenter);
    EXPECT_EQ(cols[4].kind, RepValueKind::Decimal);
    EXPECT_EQ(cols[4].scale, 4);
    EXPECT_EQ(cols[5].kind, RepValueKind::Date);
    EXPECT_EQ(cols[6].kind, RepValueKind::Boolean);
    EXPECT_EQ(src->RowCount(), 40);

    {
        // The guard keeps the data set's controls disabled while it lives. The inner block ends
        // it, so that the checks after the block see the state it restores.
        RepWalkGuard walk(*src);
        // Rows count from 0, so this is the record made with r = 3. Row 4 has 4 % 3 = 1, hence a
        // false flag, which shows as empty text.
        ASSERT_TRUE(src->MoveTo(3));
        EXPECT_EQ(src->CellText(0), u"2_ETF基金二"_qs);
        EXPECT_EQ(src->CellText(1), u"000003"_qs);
        EXPECT_EQ(src->CellText(3), u"特别会员"_qs);
        EXPECT_EQ(src->CellValue(4).toDouble(), 0.0028);
        EXPECT_EQ(src->CellValue(6), Variant(true));
        EXPECT_EQ(src->CellText(6), u"√"_qs);
        ASSERT_TRUE(src->MoveTo(4));
        EXPECT_EQ(src->CellValue(6), Variant(false));
        EXPECT_EQ(src->CellText(6), QString());
        EXPECT_TRUE(data.ControlsDisabled());
    }
    EXPECT_FALSE(data.ControlsDisabled());
    EXPECT_EQ(data.RecNo(), 17) << "the walk leaves the cursor where the user had it";
}

TEST_F(BrokerGrid, ExcelHoldsTheShownColumnsOnly)
{
    const QString path = FreshDir(u"grid"_qs) + u"/brokers.xlsx"_qs;
    kxtest::ShownBoxes boxes;
    const auto oldSave = TRepExportExcel::SetSaveFileHook([&](const QString &) { return path; });
    TRepExportExcel action;
    action.SetGrid(grid);
    action.SetShowDialog(true);
    action.SetShowTitle(true);
    action.SetTitle(u"ETF券商信息设置"_qs);
    EXPECT_TRUE(action.Execute());
    // Put back before the first ASSERT, which could leave the case early with a hook that still
    // refers to the local path.
    TRepExportExcel::SetSaveFileHook(oldSave);

    XlsxBook book;
    ASSERT_EQ(book.Open(path), QString());
    EXPECT_EQ(book.Cell(u"A2"_qs)->text, u"账套"_qs);
    EXPECT_EQ(book.Cell(u"F2"_qs)->text, u"启用日期"_qs);
    EXPECT_EQ(book.Cell(u"G2"_qs)->text, u"启用"_qs);
    // Seven columns are shown, A to G, so H must not exist.
    EXPECT_FALSE(book.Cell(u"H2"_qs)) << "hidden and unbound columns are left out";
    EXPECT_EQ(book.Cell(u"G3"_qs)->type, u"b"_qs);
    EXPECT_EQ(book.Cell(u"G3"_qs)->text, u"1"_qs);
    EXPECT_EQ(book.Cell(u"G4"_qs)->text, u"0"_qs);
    EXPECT_EQ(book.Cell(u"A3"_qs)->text, u"1_ETF基金一"_qs);
    EXPECT_TRUE(book.IsText(u"B3"_qs));
    EXPECT_EQ(book.Cell(u"B3"_qs)->text, u"000000"_qs);
    EXPECT_EQ(book.Cell(u"D4"_qs)->text, u"特别会员"_qs);
    EXPECT_TRUE(book.IsNumber(u"E3"_qs));
    // The first record's rate is 25 / 10000. The field's scale of 4 gives the format its four
    // decimals.
    EXPECT_EQ(book.Cell(u"E3"_qs)->text, u"0.0025"_qs);
    EXPECT_EQ(book.Cell(u"E3"_qs)->numFmt, u"0.0000"_qs);
    EXPECT_TRUE(book.IsNumber(u"F42"_qs));
    EXPECT_EQ(book.Cell(u"F42"_qs)->numFmt, u"yyyy-mm-dd"_qs);
    // Title and headings take rows 1 and 2, so the 40 records fill rows 3 to 42 and row 43 has to
    // be missing.
    EXPECT_FALSE(book.Cell(u"A43"_qs));
    // Widths are keyed by 1-based sheet column: 3 is the name column, set to 300 pixels in the
    // grid. The check reckons 7 pixels to one width unit, give or take a pixel in all.
    EXPECT_NEAR(book.widths.at(3) * 7, 300, 1.0);
    EXPECT_EQ(data.RecNo(), 17);
    EXPECT_FALSE(data.ControlsDisabled());
}

TEST_F(BrokerGrid, GridClosedDuringTheExportStopsIt)
{
    // Two more steps' worth of records make sure that a progress callback comes while rows are
    // still to be read.
    for (int r = 40; r < 40 + 2 * RepProgressStep; ++r)
        data.AppendRecord({r + 1, 1, u"x"_qs, u"y"_qs, 0, kxrt::Decimal{1, 4}, kxrt::Null});
    const QString dir = FreshDir(u"gridgone"_qs);
    kxtest::ShownBoxes shown;
    const auto oldSave =
        TRepExportExcel::SetSaveFileHook([&](const QString &) { return dir + u"/x.xlsx"_qs; });
    // The host closes the list while the progress window lets events through.
    TRepExportExcel::SetProgressHook([&](QProgressDialog &, int) { delete grid; });
    // Once the hook has run, grid dangles and must not be used. Deleting the grid also takes it
    // out of the frame's children, so the fixture does not delete it again.
    TRepExportExcel action;
    action.SetGrid(grid);
    action.SetShowDialog(true);
    EXPECT_TRUE(action.Execute());
    // Cleared at once, since the hook would delete the same grid again in a later export.
    TRepExportExcel::SetProgressHook({});
    TRepExportExcel::SetSaveFileHook(oldSave);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().text.contains(u"导出的数据已被关闭"_qs))
        << shown.back().text.toStdString();
    EXPECT_TRUE(DirEntries(dir).isEmpty());
    // The data set outlives the grid, so its controls must be enabled again even though the export
    // broke off.
    EXPECT_FALSE(data.ControlsDisabled());
}

TEST_F(BrokerGrid, PrintFindsTheGridInItsControl)
{
    TRepPrintAction print;
    print.SetControl(&frame); // as the main window hands the action its frame
    print.SetTitle(u"ETF券商信息设置"_qs);
    const QString path = FreshDir(u"gridpdf"_qs) + u"/brokers.pdf"_qs;
    ASSERT_TRUE(print.PrintToPdf(path)) << print.LastError().toStdString();
    // The "-" sends the text to standard output. No ok flag is taken, so a failed run would show
    // up only through the text checks below.
    const QString text = QString::fromUtf8(RunTool(u"pdftotext"_qs, {path, u"-"_qs}));
    EXPECT_TRUE(text.contains(u"券商名称"_qs));
    EXPECT_TRUE(text.contains(u"2_ETF基金二"_qs));
    // The last record, which proves that printing went on to the end of the data.
    EXPECT_TRUE(text.contains(u"券商39"_qs));
    EXPECT_FALSE(text.contains(u"编号"_qs));
    EXPECT_TRUE(text.contains(u"√"_qs));
    EXPECT_EQ(data.RecNo(), 17);

    // A closed data set leaves nothing to print, and the action disables itself.
    data.Close();
    // Enabled is worked out again in Update, so closing the data set has to be followed by this
    // call.
    print.Update();
    EXPECT_FALSE(print.Enabled());
}

TEST(ExportGrid, FormatScales)
{
    const struct
    {
        const char *format;
        int scale;
    } cases[] = {{"", -1},          {"0", 0},          {"#,##0", 0}, {"0.00", 2},
                 {"#,##0.0000", 4}, {"0.00;-0.00", 2}, {"0.##", 2},  {"0.00%", 2}};
    // The scale is the number of places after the point, with optional ones counted: "0.##" gives
    // 2. Only one section counts, so "0.00;-0.00" is 2 and not 4, a percent sign adds nothing, and
    // an empty format gives -1 for no scale.
    for (const auto &c : cases)
        EXPECT_EQ(RepFormatScale(QString::fromLatin1(c.format)), c.scale) << c.format;
}
