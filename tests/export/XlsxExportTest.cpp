// The .xlsx writer: what lands in the file, read back from the zip.
#include "hostlib/RepExportError.h"
#include "hostlib/RepExportXlsx.h"
#include "runtime/rtl/DateTime.h"
#include "tests/export/ExportTestUtil.h"
#include "tests/export/XlsxReader.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace kxlib;
using kxrt::Variant;

namespace {

// The order here fixes the letters A to G by which the tests find cells, and the values in
// typedTable() follow the same order. The last two fields are the scale, -1 where none is set, and
// the grid's own number format. The rate column's format with the per-mille sign is the one that
// gives way: scale 4 turns it into 0.0000.
QVector<RepColumn> typedColumns()
{
    return {
        {u"账套"_qs, 200, Qt::AlignLeft, RepValueKind::Text, -1},
        {u"券商代码"_qs, 120, Qt::AlignLeft, RepValueKind::Text, -1},
        {u"户数"_qs, 60, Qt::AlignRight, RepValueKind::Integer, -1},
        // A grid format Excel reads alike is kept; one it does not gives way to the scale.
        {u"佣金率"_qs, 80, Qt::AlignRight, RepValueKind::Float, 4, u"0.0000\"‰\""_qs},
        {u"金额"_qs, 100, Qt::AlignRight, RepValueKind::Decimal, 2, u"#,##0.00"_qs},
        {u"日期"_qs, 90, Qt::AlignLeft, RepValueKind::Date, -1},
        {u"启用"_qs, 40, Qt::AlignHCenter, RepValueKind::Boolean, -1},
    };
}

// Two rows for the columns above: the first fills every column, the second has nulls in the
// integer, decimal and date columns so that empty cells are covered too.
std::unique_ptr<RepMemorySource> typedTable()
{
    auto t = std::make_unique<RepMemorySource>(typedColumns());
    // Decimal{123455, 1} is 123455 with one decimal place, so cell E2 must read 12345.5. The code
    // 000123 keeps its leading zeros only if it is written as text.
    t->AppendRow({3, u"000123"_qs, 42, 0.0003, kxrt::Decimal{123455, 1},
                  Variant::fromDate(kxrt::EncodeDate(2024, 5, 17)), true});
    // The text belongs to the row appended last, so this call has to follow its own AppendRow and
    // come before the next one.
    t->SetLastRowText(0, u"3_华泰证券"_qs); // a key list shows its caption, not the key
    t->AppendRow({5, u"600030"_qs, kxrt::Null, 1.5, kxrt::Null, kxrt::Null, false});
    t->SetLastRowText(0, u"5_中信证券"_qs);
    return t;
}

// The writing mode is picked through a row threshold. A threshold of 0 makes even the two-row
// table stream, while 1000000 keeps it in memory until the end.
RepXlsxOptions optionsFor(const QString &path, bool constantMemory)
{
    RepXlsxOptions o;
    o.path = path;
    o.constantMemoryRows = constantMemory ? 0 : 1000000;
    return o;
}

// A read failure is recorded with EXPECT, so the test goes on with whatever was read. Callers
// therefore assert that a cell exists before they use its pointer.
XlsxBook readBack(const QString &path)
{
    XlsxBook book;
    const QString error = book.Open(path);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return book;
}

} // namespace

// Both writing modes: cells kept until the end (texts shared) and rows streamed (texts
// inline). What the user sees must not depend on the mode.
class XlsxModes : public ::testing::TestWithParam<bool>
{
};

TEST_P(XlsxModes, CellsKeepTheirKindsAndShownTexts)
{
    const bool streamed = GetParam();
    // The mode goes into the folder name, typed0 or typed1, so the two runs of this test do not
    // share a file.
    const QString path = FreshDir(u"typed%1"_qs.arg(streamed)) + u"/out.xlsx"_qs;
    auto table = typedTable();
    const RepExportResult r = RepWriteXlsx(*table, optionsFor(path, streamed));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(r.rows, 2);

    const XlsxBook book = readBack(path);
    // The two modes leave different traces: a shared-strings part exists only when rows were kept
    // in memory. This shows that the threshold really selected the mode, which equal cell contents
    // alone would not.
    EXPECT_EQ(book.sharedStrings, !streamed);
    const QString textType = streamed ? u"inlineStr"_qs : u"s"_qs;

    // Column titles: bold text in the first row.
    const QStringList titles = {u"账套"_qs, u"券商代码"_qs, u"户数"_qs, u"佣金率"_qs,
                                u"金额"_qs, u"日期"_qs,     u"启用"_qs};
    for (int c = 0; c < titles.size(); ++c) {
        // Column 0 gives A1 and column 6 gives G1. Adding to the letter works for up to 26
        // columns.
        const QString ref = QString(QChar(u'A' + c)) + u"1"_qs;
        ASSERT_TRUE(book.Cell(ref)) << ref.toStdString();
        EXPECT_EQ(book.Cell(ref)->type, textType);
        EXPECT_EQ(book.Cell(ref)->text, titles[c]);
        EXPECT_TRUE(book.Cell(ref)->bold);
    }

    struct Expect
    {
        const char *ref;
        QString type;
        QString text;
        QString numFmt;
    };
    // An empty type is a number cell. Dates are numbers as well: F2 holds the day count from
    // EncodeDate and becomes a date only through its format. Booleans have type b with the value 1
    // or 0. Texts keep the General format.
    const Expect cells[] = {
        {"A2", textType, u"3_华泰证券"_qs, u"General"_qs},
        {"B2", textType, u"000123"_qs, u"General"_qs}, // a code stays text
        {"C2", QString(), u"42"_qs, u"0"_qs},
        {"D2", QString(), u"0.0003"_qs, u"0.0000"_qs},
        {"E2", QString(), u"12345.5"_qs, u"#,##0.00"_qs},
        {"F2", QString(), QString::number(kxrt::EncodeDate(2024, 5, 17)), u"yyyy-mm-dd"_qs},
        {"G2", u"b"_qs, u"1"_qs, u"General"_qs},
        {"A3", textType, u"5_中信证券"_qs, u"General"_qs},
        {"D3", QString(), u"1.5"_qs, u"0.0000"_qs},
        {"G3", u"b"_qs, u"0"_qs, u"General"_qs},
    };
    for (const Expect &e : cells) {
        const XlsxCell *c = book.Cell(QString::fromLatin1(e.ref));
        ASSERT_TRUE(c) << e.ref;
        EXPECT_EQ(c->type, e.type) << e.ref;
        EXPECT_EQ(c->text, e.text) << e.ref;
        EXPECT_EQ(c->numFmt, e.numFmt) << e.ref;
        EXPECT_FALSE(c->bold) << e.ref;
    }
    // Null values leave their cells empty.
    EXPECT_FALSE(book.Cell(u"C3"_qs));
    // The nulls must have no cell element at all; an empty text or a zero would be found by Cell()
    // and fail.
    EXPECT_FALSE(book.Cell(u"E3"_qs));
    EXPECT_FALSE(book.Cell(u"F3"_qs));
    // Nothing may follow the second data row, which is row 3 under the column titles.
    EXPECT_FALSE(book.Cell(u"A4"_qs));

    // Widths: the grid's pixels, as Excel turns a width back into pixels.
    const QVector<RepColumn> cols = typedColumns();
    for (int c = 0; c < cols.size(); ++c) {
        // Widths are keyed by 1-based column while cols counts from 0. The assertion also keeps
        // at() below from throwing on a missing column.
        ASSERT_TRUE(book.widths.count(c + 1));
        // The file stores widths in characters of 7 pixels. For the 200-pixel column, a stored
        // width from about 28.43 to 28.71 passes, since 199 / 7 and 201 / 7 are the bounds.
        EXPECT_NEAR(book.widths.at(c + 1) * 7, cols[c].width, 1.0) << "column " << c + 1;
    }
    // The title row stays in place.
    EXPECT_EQ(book.ySplit, 1);
    // Only rows are frozen; a column split would move paneTopLeft away from column A.
    EXPECT_EQ(book.xSplit, 0);
    EXPECT_EQ(book.paneTopLeft, u"A2"_qs);
}

// Bool() runs each TEST_P of this fixture twice, with false for rows kept in memory and true for
// streamed rows. This covers the cancel test further down as well.
INSTANTIATE_TEST_SUITE_P(Export, XlsxModes, ::testing::Bool());

// The title row pushes everything down by one: the column titles move to row 2, the data starts at
// row 3 and two rows are frozen. The title is merged across all seven columns, hence A1:G1.
TEST(XlsxExport, TitleRowSheetNameAndWorkbookTitle)
{
    const QString path = FreshDir(u"title"_qs) + u"/out.xlsx"_qs;
    auto table = typedTable();
    RepXlsxOptions o = optionsFor(path, true);
    o.title = u"ETF券商信息设置"_qs;
    o.titleRow = true;
    ASSERT_TRUE(RepWriteXlsx(*table, o).ok());

    const XlsxBook book = readBack(path);
    ASSERT_TRUE(book.Cell(u"A1"_qs));
    EXPECT_EQ(book.Cell(u"A1"_qs)->text, o.title);
    EXPECT_TRUE(book.Cell(u"A1"_qs)->bold);
    EXPECT_EQ(book.mergedRanges, u"A1:G1"_qs);
    EXPECT_EQ(book.Cell(u"A2"_qs)->text, u"账套"_qs);
    EXPECT_TRUE(book.Cell(u"A2"_qs)->bold);
    EXPECT_EQ(book.Cell(u"B3"_qs)->text, u"000123"_qs);
    EXPECT_EQ(book.ySplit, 2);
    EXPECT_EQ(book.paneTopLeft, u"A3"_qs);
    // One title feeds three places: cell A1, the sheet name and the workbook's title property. It
    // passes unchanged into the sheet name because it is short and has none of the characters
    // dropped there.
    EXPECT_EQ(book.sheetName, o.title);
    EXPECT_EQ(book.title, o.title);
}

TEST(XlsxExport, SheetNamesFromTitles)
{
    // Forbidden characters and enclosing quotes are dropped and the rest is cut to 31 characters.
    // The length counts code points: 30 letters and two emojis are 32, so one emoji goes. Counting
    // UTF-16 units instead would cut the first emoji in half, as each takes two units.
    const struct
    {
        QString title;
        QString sheet;
    } cases[] = {
        {u"ETF券商信息设置"_qs, u"ETF券商信息设置"_qs},
        {u"a/b:c*?[x]\\y"_qs, u"abcxy"_qs},
        {u"'quoted'"_qs, u"quoted"_qs},
        {u"[]:*?"_qs, QString()},
        {QString(40, u'券'), QString(31, u'券')},
        {QString(30, u'x') + u"😀😀"_qs, QString(30, u'x') + u"😀"_qs}, // one code point each
    };
    for (const auto &c : cases)
        EXPECT_EQ(RepSheetName(c.title), c.sheet) << c.title.toStdString();

    // A title that leaves no name gives the default sheet.
    const QString path = FreshDir(u"sheetname"_qs) + u"/out.xlsx"_qs;
    auto table = typedTable();
    RepXlsxOptions o = optionsFor(path, false);
    // All five characters are dropped. RepSheetName returns an empty name for this, and the writer
    // then falls back to Sheet1.
    o.title = u"[]:*?"_qs;
    ASSERT_TRUE(RepWriteXlsx(*table, o).ok());
    EXPECT_EQ(readBack(path).sheetName, u"Sheet1"_qs);
}

// Values Excel cannot hold as they are go in as the texts the grid shows, never altered.
TEST(XlsxExport, ValuesExcelCannotHoldExactly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Excel keeps 15 significant digits, so 999999999999999 stays a number while longer values
    // become text. Its calendar has a 29 February 1900 that never existed, so days before 1 March
    // 1900 are stored one lower: day 60 is written as 59, but day 61 stays 61. Day 0 has no serial
    // number left and becomes text. A cell holds 32767 characters, so the long text is cut there.
    const struct
    {
        const char *what;
        RepValueKind kind;
        int scale;
        Variant value;
        bool number;
        QString text;
    } cases[] = {
        {"18-digit integer", RepValueKind::Integer, -1, Variant(std::int64_t(123456789012345678)),
         false, u"123456789012345678"_qs},
        {"15-digit integer", RepValueKind::Integer, -1, Variant(std::int64_t(999999999999999)),
         true, u"999999999999999"_qs},
        {"16-digit decimal", RepValueKind::Decimal, 2, Variant(kxrt::Decimal{1234567890123456, 2}),
         false, u"12345678901234.56"_qs},
        {"number as text", RepValueKind::Integer, -1, Variant(u"77"_qs), true, u"77"_qs},
        {"no number", RepValueKind::Float, -1, Variant(u"n/a"_qs), false, u"n/a"_qs},
        {"not a number", RepValueKind::Float, -1, Variant(nan), false, QString()},
        {"1900-01-01", RepValueKind::Date, -1, Variant::fromDate(2), true, u"1"_qs},
        {"1900-02-28", RepValueKind::Date, -1, Variant::fromDate(60), true, u"59"_qs},
        {"1900-03-01", RepValueKind::Date, -1, Variant::fromDate(61), true, u"61"_qs},
        {"1899-12-30", RepValueKind::Date, -1, Variant::fromDate(0), false, u"1899-12-30"_qs},
        {"long text", RepValueKind::Text, -1, Variant(QString(40000, u'长')), false,
         QString(32767, u'长')},
    };
    const QString dir = FreshDir(u"values"_qs);
    // The counter gives each case its own file, v0.xlsx onwards, in the shared folder.
    int n = 0;
    for (const auto &c : cases) {
        // With one column and one row, the value under test is in A2 below its column title.
        RepMemorySource t({{u"v"_qs, 64, Qt::AlignLeft, c.kind, c.scale}});
        t.AppendRow({c.value});
        const QString path = dir + u"/v%1.xlsx"_qs.arg(n++);
        ASSERT_TRUE(RepWriteXlsx(t, optionsFor(path, false)).ok()) << c.what;
        const XlsxBook book = readBack(path);
        EXPECT_EQ(book.IsNumber(u"A2"_qs), c.number) << c.what;
        if (c.number) {
            EXPECT_EQ(book.Cell(u"A2"_qs)->text, c.text) << c.what;
        } else {
            EXPECT_TRUE(book.IsText(u"A2"_qs)) << c.what;
            // The NaN case gives no expected text, so only the kind of its cell is checked.
            if (!c.text.isEmpty()) {
                EXPECT_EQ(book.Cell(u"A2"_qs)->text, c.text) << c.what;
            }
        }
    }
}

// Cancelling in either mode leaves no file and no temporary file, and an older file of that
// name as it was.
TEST_P(XlsxModes, CancelLeavesNoFileAndKeepsTheOldOne)
{
    const bool streamed = GetParam();
    const QString dir = FreshDir(u"cancel%1"_qs.arg(streamed));
    // Four progress steps of rows make sure that a cancel at the second step happens with rows
    // still to be written.
    auto table = BrokerTable(RepProgressStep * 4);
    int calls = 0;
    // The first call returns true and the second false, which stops the export. The callback comes
    // once per RepProgressStep rows, so the result must report two steps of rows.
    const auto cancelSecond = [&](int, int) { return ++calls < 2; };

    const QString fresh = dir + u"/new.xlsx"_qs;
    RepExportResult r = RepWriteXlsx(*table, optionsFor(fresh, streamed), cancelSecond);
    EXPECT_EQ(r.status, RepExportResult::Cancelled);
    EXPECT_EQ(r.rows, RepProgressStep * 2);
    EXPECT_TRUE(DirEntries(dir).isEmpty()) << DirEntries(dir).join(u' ').toStdString();

    const QString old = dir + u"/old.xlsx"_qs;
    WriteAll(old, "the previous export");
    // Without the reset the next callback would count to 3 and cancel at the first step instead of
    // the second.
    calls = 0;
    r = RepWriteXlsx(*table, optionsFor(old, streamed), cancelSecond);
    EXPECT_EQ(r.status, RepExportResult::Cancelled);
    EXPECT_EQ(ReadAll(old), QByteArray("the previous export"));
    // The old file must be the only entry, which also rules out a leftover temporary file beside
    // it.
    EXPECT_EQ(DirEntries(dir), QStringList{u"old.xlsx"_qs});

    // Not cancelled, the same call replaces it.
    r = RepWriteXlsx(*table, optionsFor(old, streamed), [](int, int) { return true; });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.rows, RepProgressStep * 4);
    // B2 is the code of the first broker, so the file now holds the new export and not the old
    // bytes.
    EXPECT_EQ(readBack(old).Cell(u"B2"_qs)->text, u"600000"_qs);
    EXPECT_EQ(DirEntries(dir), QStringList{u"old.xlsx"_qs});
}

// Each case provokes a different system error. The result has to carry that error number, a
// Chinese explanation and the full path, so the user can tell which target failed.
TEST(XlsxExport, FailuresSayWhyAndLeaveNothing)
{
    const QString blocked = UnwritableDir(u"blocked"_qs);
    const QString folderTarget = FreshDir(u"folder"_qs);
    // The target name is already taken by a folder, so no file can be put in its place and the
    // result is EISDIR.
    QDir(folderTarget).mkdir(u"taken.xlsx"_qs);
    const struct
    {
        const char *what;
        QString path;
        int error;
        QString says;
    } cases[] = {
        {"unwritable folder", blocked + u"/out.xlsx"_qs, EACCES, u"没有写入权限"_qs},
        {"missing folder", FreshDir(u"missing"_qs) + u"/no/such/out.xlsx"_qs, ENOENT,
         u"文件夹不存在"_qs},
        {"folder of that name", folderTarget + u"/taken.xlsx"_qs, EISDIR, u"同名的文件夹"_qs},
    };
    for (const auto &c : cases) {
        auto table = typedTable();
        const RepExportResult r = RepWriteXlsx(*table, optionsFor(c.path, true));
        EXPECT_EQ(r.status, RepExportResult::Failed) << c.what;
        EXPECT_EQ(r.sysError, c.error) << c.what;
        EXPECT_TRUE(r.message.contains(c.says)) << c.what << ": " << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(c.path)) << c.what;
        // isFile() is used rather than exists() because the third target does exist, as a folder.
        EXPECT_FALSE(QFileInfo(c.path).isFile()) << c.what;
    }
    // The folder in the way must survive, with no temporary file left next to it.
    EXPECT_EQ(DirEntries(folderTarget), QStringList{u"taken.xlsx"_qs});
}

// The system error, when there is one, decides the text: ENOSPC together with a zip error still
// speaks of disk space. With 0 as system error the writer library's code decides. The last case
// has no English text to look for, and contains() is true for an empty string, so only its Chinese
// part is tested.
TEST(XlsxExport, ErrorTextsNameTheCauseInBothLanguages)
{
    const struct
    {
        int sys;
        int lxw;
        QString zh;
        QString en;
    } cases[] = {
        {ENOSPC, LXW_ERROR_ZIP_FILE_OPERATION, u"磁盘空间不足"_qs, u"not enough disk space"_qs},
        {EDQUOT, 0, u"磁盘空间不足"_qs, u"not enough disk space"_qs},
        {EACCES, LXW_ERROR_CREATING_XLSX_FILE, u"没有写入权限"_qs, u"no permission"_qs},
        {EROFS, 0, u"只读"_qs, u"read-only"_qs},
        {0, LXW_ERROR_MEMORY_MALLOC_FAILED, u"内存不足"_qs, u"out of memory"_qs},
        {0, LXW_ERROR_CREATING_TMPFILE, u"临时文件"_qs, u"temporary file"_qs},
        {0, LXW_ERROR_ZIP_CLOSE, u"写入 Excel 文件出错"_qs, QString()},
    };
    for (const auto &c : cases) {
        const QString text = RepWriteErrorText(u"/data/报表.xlsx"_qs, c.sys, c.lxw);
        EXPECT_TRUE(text.contains(c.zh)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.en)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"/data/报表.xlsx"_qs));
        // Exactly one newline means exactly two lines, so neither language may wrap its own text.
        EXPECT_EQ(text.count(u'\n'), 1) << "Chinese line, then English";
    }
    // Streamed rows wait in the temporary folder; its failure names that folder.
    const QString temp = RepTempFileErrorText(u"/var/tmp"_qs, ENOSPC);
    EXPECT_TRUE(temp.contains(u"临时文件夹“/var/tmp”"_qs)) << temp.toStdString();
    EXPECT_TRUE(temp.contains(u"磁盘空间不足"_qs));
}

namespace {

// A table that claims more rows than a sheet holds, without holding them.
class HugeSource : public RepMemorySource
{
public:
    HugeSource()
        : RepMemorySource({{u"v"_qs, 64, Qt::AlignLeft, RepValueKind::Text, -1}})
    {}
    // Only the count is overridden; no row is ever appended. The count equals the limit itself,
    // and the column titles need a row besides.
    int RowCount() const override { return RepMaxSheetRows; }
};

} // namespace

// The source has no rows to deliver, so the refusal has to come from the row count alone. The
// message must name the limit, and the empty folder shows that not even a temporary file was
// begun.
TEST(XlsxExport, TooManyRowsFailsBeforeWriting)
{
    const QString dir = FreshDir(u"huge"_qs);
    HugeSource huge;
    const RepExportResult r = RepWriteXlsx(huge, optionsFor(dir + u"/out.xlsx"_qs, true));
    EXPECT_EQ(r.status, RepExportResult::Failed);
    EXPECT_TRUE(r.message.contains(QString::number(RepMaxSheetRows)));
    EXPECT_TRUE(DirEntries(dir).isEmpty());
}

TEST(XlsxExport, FileModeAndCursorAreAsBefore)
{
    const QString dir = FreshDir(u"mode"_qs);
    auto table = BrokerTable(10);
    // Parks the cursor on a row in the middle, so that a writer that leaves it at the start or the
    // end is noticed below.
    table->MoveTo(7);

    const QString fresh = dir + u"/new.xlsx"_qs;
    // The umask belongs to the whole process, so the old one is kept and put back after the write.
    // With 022 a new file gets 0666 less the write bits of group and others, which is 0644.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(RepWriteXlsx(*table, optionsFor(fresh, false)).ok());
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    // The mask 0777 strips the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    const QString kept = dir + u"/kept.xlsx"_qs;
    WriteAll(kept, "old");
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    // Replacing a file must keep that file's own mode, here 0640, rather than give it the 0644
    // checked above for a new one.
    ASSERT_TRUE(RepWriteXlsx(*table, optionsFor(kept, true)).ok());
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_EQ(table->CurrentRow(), 7);
    // A depth of 0 means that each walk the writer began over the table was also ended.
    EXPECT_EQ(table->WalkDepth(), 0);
}
