// The readers of imported files: what our own export wrote reads back exactly; files of
// other programs (openpyxl, xlwt, hand-made XML) give the texts a spreadsheet shows; damaged
// and hostile files are refused with the place and the reason.
#include "hostlib/RepExportXlsx.h"
#include "import/SheetFile.h"
#include "import/TextTable.h"
#include "runtime/rtl/Codecs.h"
#include "tests/import/ImportTestUtil.h"

#include <gtest/gtest.h>

using namespace kximport;

namespace {

// The order must match the case numbers in cellText, because the round trip compares titles and
// cells by column index.
QVector<kxlib::RepColumn> brokerColumns()
{
    using kxlib::RepValueKind;
    return {
        {u"账套"_qs, 200, Qt::AlignLeft, RepValueKind::Text},
        {u"券商代码"_qs, 120, Qt::AlignLeft, RepValueKind::Text},
        {u"券商名称"_qs, 300, Qt::AlignLeft, RepValueKind::Text},
        {u"席位会员"_qs, 200, Qt::AlignLeft, RepValueKind::Text},
        {u"备付金账户"_qs, 200, Qt::AlignLeft, RepValueKind::Text},
        {u"券商会员类型"_qs, 100, Qt::AlignHCenter, RepValueKind::Text},
    };
}

// The text depends on row and column alone, so the test computes it once for writing and again for
// comparing and need not keep 3000 rows. Row 5, for example, has the code 000005, the seat X5 and
// the account B100000005, while row 4 has no account.
QString cellText(int r, int c)
{
    switch (c) {
    case 0:
        return u"3_ETF基金%1"_qs.arg(r % 3);
    case 1:
        return QString::number(r).rightJustified(6, u'0'); // leading zeros are the point
    case 2:
        // Ampersand, angle brackets and quotes have to survive the escaping on export and the
        // unescaping on import.
        return u"华泰证券 & <分公司> \"%1\""_qs.arg(r);
    case 3:
        return u"X%1"_qs.arg(r % 97);
    case 4:
        return r % 4 ? u"B%1"_qs.arg(100000000 + r) : QString(); // some left empty
    default:
        return r % 2 ? u"A类会员"_qs : u"B类会员"_qs;
    }
}

// One way of writing the export. The name serves as test name and as folder name, so it has to be
// unique and limited to letters, digits and underscores.
struct RoundTripCase
{
    const char *name;
    // Data rows; the title and the column titles come on top.
    int rows;
    bool constantMemory; // libxlsxwriter then writes inline strings instead of shared ones
};

class ExportRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

// Writes the generated rows with the real exporter, opens the result with the real reader and
// compares cell by cell, so a change to either side that the other does not follow shows here.
TEST_P(ExportRoundTrip, ReadsBackExactlyWhatTheExportWrote)
{
    const RoundTripCase &tc = GetParam();
    kxlib::RepMemorySource source(brokerColumns());
    for (int r = 0; r < tc.rows; ++r) {
        std::vector<kxrt::Variant> row;
        for (int c = 0; c < 6; ++c)
            row.emplace_back(cellText(r, c));
        source.AppendRow(row);
    }
    const QString path = ImportTestDir(QString::fromUtf8(tc.name)) + u"/导出.xlsx"_qs;
    kxlib::RepXlsxOptions options;
    options.path = path;
    options.title = u"ETF券商信息设置"_qs;
    options.titleRow = true;
    // With 0 the constant memory mode applies to this export, while a million lies far above the
    // 40 rows of the shared string case.
    options.constantMemoryRows = tc.constantMemory ? 0 : 1000000;
    ASSERT_TRUE(kxlib::RepWriteXlsx(source, options).ok());

    SheetFile file;
    ReadError error;
    ASSERT_TRUE(file.Open(path, error)) << error.text().toStdString();
    ASSERT_EQ(file.Kind(), SheetFileKind::Xlsx);
    // The sheet takes its name from the export's title.
    EXPECT_EQ(file.SheetNames(), QStringList{u"ETF券商信息设置"_qs});
    SheetTable table;
    ASSERT_TRUE(file.ReadSheet(0, table, error)) << error.text().toStdString();
    // Two rows precede the data: the merged title and the column titles.
    ASSERT_EQ(table.RowCount(), tc.rows + 2);
    // The title merged across the columns shows in each of them.
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(table.Text(0, c), u"ETF券商信息设置"_qs);
        // The first column holds the title itself and is not flagged; the other five repeat it and
        // are.
        EXPECT_EQ(bool(table.Cell(0, c).flags & CellMerged), c > 0);
        EXPECT_EQ(table.Text(1, c), brokerColumns()[c].title);
    }
    for (int r = 0; r < tc.rows; ++r) {
        // Source rows count from 1 and table rows from 0. The first data row is table row 2 and
        // source row 3.
        EXPECT_EQ(table.SourceRow(r + 2), r + 3);
        for (int c = 0; c < 6; ++c) {
            // ASSERT stops at the first wrong cell; a shifted column would otherwise report
            // thousands of failures.
            ASSERT_EQ(table.Text(r + 2, c), cellText(r, c)) << "row " << r << " column " << c;
            // Digits such as 000005 must come back as text, not as a number, and an empty account
            // cell reports Text as well.
            EXPECT_EQ(table.Cell(r + 2, c).kind, CellKind::Text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ExportRoundTrip,
                         testing::Values(RoundTripCase{"shared_strings", 40, false},
                                         RoundTripCase{"inline_strings", 3000, true}),
                         [](const auto &param) { return std::string(param.param.name); });

// Styles: 0 General, 1 "000000", 2 a Chinese date, 3 built-in date 14, 4 text "@".
const QByteArray Styles =
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"000000\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
    "</numFmts><cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/><xf numFmtId=\"14\"/><xf numFmtId=\"49\"/></cellXfs>";

// The full expectation for one table cell. The flags are compared as a whole, so an additional
// flag fails as much as a missing one.
struct CellCase
{
    int row, column; // 0-based in the table
    const char16_t *text;
    CellKind kind;
    std::uint8_t flags;
};

TEST(XlsxCells, MapsEveryKindOfCellToTheTextASpreadsheetShows)
{
    // Cells refer to these by position. String 1 is split into two runs that must be joined, with
    // its phonetic text left out, and string 2 has spaces that must be kept.
    const QByteArray sst =
        "<si><t>券商代码</t></si><si><r><t>华泰</t></r><r><t>证券</t></r>"
        "<rPh><t>HUATAI</t></rPh></si><si><t xml:space=\"preserve\"> 1 </t></si>";
    // Row 2 sets number formats against plain values: style 1 pads 1001 to 001001, but 1234567
    // already has more digits than the six zeros and stays unpadded. In row 3 the serial 45352 is
    // 2024-03-01, and the added .5 is noon. In row 5, B5 has a formula without a stored result.
    const QByteArray rows =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
        "<c r=\"C1\" t=\"s\"><v>2</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>1001</v></c><c r=\"B2\"><v>1002</v></c>"
        "<c r=\"C2\" s=\"1\"><v>1234567</v></c><c r=\"D2\"><v>0.5</v></c>"
        "<c r=\"E2\" s=\"4\"><v>7</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" s=\"3\"><v>45352</v></c>"
        "<c r=\"C3\" s=\"2\"><v>45352.5</v></c><c r=\"D3\" t=\"d\"><v>2024-03-01T00:00:00</v></c>"
        "</row>"
        "<row r=\"5\" hidden=\"1\"><c r=\"A5\" t=\"str\"><f>A1&amp;\"x\"</f><v>券商代码x</v></c>"
        "<c r=\"B5\"><f>1/0</f></c><c r=\"C5\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
        "<c r=\"D5\" t=\"inlineStr\"><is><t>内联</t></is></c></row>"
        // No references at all: columns and rows count on.
        "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c></row>"
        "<row r=\"7\"><c r=\"A7\" t=\"inlineStr\"><is><t>合并</t></is></c><c r=\"C7\"><v>9</v></c>"
        "</row><row r=\"8\"><c r=\"C8\"><v>8</v></c></row>";
    // The range covers four cells and only A7 has text. A8, B7 and B8 have no cell in the XML, so
    // the reader must create them with the text of A7.
    const QByteArray merges = "<mergeCells count=\"1\"><mergeCell ref=\"A7:B8\"/></mergeCells>";
    const QString path = ImportTestDir(u"cells"_qs) + u"/cells.xlsx"_qs;
    WriteZip(path, WorkbookParts(rows, Styles, sst, merges));

    SheetFile file;
    ReadError error;
    ASSERT_TRUE(file.Open(path, error)) << error.text().toStdString();
    SheetTable t;
    ASSERT_TRUE(file.ReadSheet(0, t, error)) << error.text().toStdString();
    // Source rows 1, 2, 3, 5, 6, 7 and 8. The missing row 4 gets no blank row in the table, which
    // is why callers need SourceRow to name a place in the file.
    ASSERT_EQ(t.RowCount(), 7);
    // Table row 3 is the fourth row present, and the file numbers it 5.
    EXPECT_EQ(t.SourceRow(3), 5);
    EXPECT_TRUE(t.RowHidden(3));
    EXPECT_FALSE(t.RowHidden(2));
    // This row has no number of its own and takes the previous one plus one.
    EXPECT_EQ(t.SourceRow(4), 6);

    const CellCase cases[] = {
        {0, 0, u"券商代码", CellKind::Text, 0},
        {0, 1, u"华泰证券", CellKind::Text, 0}, // rich text runs, no phonetic guide
        {0, 2, u" 1 ", CellKind::Text, 0},
        {1, 0, u"001001", CellKind::Number, CellPadded},
        {1, 1, u"1002", CellKind::Number, CellFromNumber},
        {1, 2, u"1234567", CellKind::Number, CellFromNumber}, // wider than its zeros
        {1, 3, u"0.5", CellKind::Number, CellFromNumber},
        {1, 4, u"7", CellKind::Number, CellFromNumber},
        {2, 0, u"TRUE", CellKind::Boolean, 0},
        {2, 1, u"2024-03-01", CellKind::Date, 0},
        {2, 2, u"2024-03-01 12:00:00", CellKind::Date, 0},
        {2, 3, u"2024-03-01", CellKind::Date, 0},
        {3, 0, u"券商代码x", CellKind::Text, CellFormula},
        {3, 1, u"", CellKind::Text, CellFormula | CellNoCachedValue},
        {3, 2, u"#DIV/0!", CellKind::Error, CellFormula},
        {3, 3, u"内联", CellKind::Text, 0},
        {4, 0, u"a", CellKind::Text, 0},
        {4, 1, u"2", CellKind::Number, CellFromNumber},
        {5, 0, u"合并", CellKind::Text, 0},
        {5, 1, u"合并", CellKind::Text, CellMerged},
        {5, 2, u"9", CellKind::Number, CellFromNumber},
        {6, 0, u"合并", CellKind::Text, CellMerged},
        {6, 1, u"合并", CellKind::Text, CellMerged},
        {6, 2, u"8", CellKind::Number, CellFromNumber},
    };
    for (const CellCase &c : cases) {
        // The text of a CellView is a view, so it is turned into a string before comparing.
        const CellView v = t.Cell(c.row, c.column);
        EXPECT_EQ(v.text.toString(), QString::fromUtf16(c.text)) << c.row << "," << c.column;
        EXPECT_EQ(v.kind, c.kind) << c.row << "," << c.column;
        // As int, because an 8-bit value would be printed as a character in a failure message.
        EXPECT_EQ(int(v.flags), int(c.flags)) << c.row << "," << c.column;
    }
}

// XML lets a document bind the spreadsheet namespace to a prefix, so x:row has to be understood
// just like row.
TEST(XlsxCells, ElementsWithAPrefixReadAsWithout)
{
    const QString path = ImportTestDir(u"prefix"_qs) + u"/prefix.xlsx"_qs;
    ZipParts parts = WorkbookParts("");
    // The bindings are references, so the assignment replaces the sheet inside parts; with copies
    // the archive would keep the unprefixed sheet.
    for (auto &[name, bytes] : parts) {
        if (name == u"xl/worksheets/sheet1.xml")
            bytes = "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                    "main\"><x:sheetData><x:row r=\"1\"><x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t>"
                    "前缀</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>";
    }
    WriteZip(path, parts);
    SheetFile file;
    ReadError error;
    SheetTable t;
    ASSERT_TRUE(file.Open(path, error) && file.ReadSheet(0, t, error))
        << error.text().toStdString();
    ASSERT_EQ(t.RowCount(), 1);
    // The one cell is B1, so its text belongs in column 1 and column 0 stays without a cell.
    EXPECT_EQ(t.Text(0, 1), u"前缀"_qs);
}

// A sheet large enough to be parsed in several batches, with a row spanning a batch's end.
TEST(XlsxCells, ALargeSheetReadsInBatchesWithoutLosingARow)
{
    QByteArray rows;
    const int n = 40000;
    for (int r = 1; r <= n; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\" t=\"inlineStr\"><is><t>代码" + QByteArray::number(r) + "</t></is></c></row>";
    // Guards the premise of the test. A row takes about 80 bytes, so 40000 rows give some 3.2
    // million, above the 2097152 asked for here. Shorter rows or fewer of them could fit into too
    // few batches to test anything.
    ASSERT_GT(rows.size(), 2 * 1024 * 1024);
    const QString path = ImportTestDir(u"batches"_qs) + u"/large.xlsx"_qs;
    WriteZip(path, WorkbookParts(rows));
    SheetFile file;
    ReadError error;
    SheetTable t;
    std::vector<double> progress;
    // The callback gets the progress and returns true to go on. ReadSheet runs only if Open
    // succeeded, and both report into the same error.
    ASSERT_TRUE(file.Open(path, error) && file.ReadSheet(0, t, error, [&](double d) {
        progress.push_back(d);
        return true;
    })) << error.text().toStdString();
    ASSERT_EQ(t.RowCount(), n);
    // Comparing the texts in order finds a lost, doubled or swapped row, which the count alone
    // could miss.
    for (int r = 0; r < n; ++r)
        ASSERT_EQ(t.Text(r, 0), u"代码%1"_qs.arg(r + 1));
    // Fewer than three reports would mean that the sheet was not read in steps.
    ASSERT_GE(progress.size(), 3u);
    // Equal neighbours are allowed; progress just may not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // Cancelling stops the reading and says so.
    SheetTable cancelled;
    // The same open file is read a second time. The callback answers false once the progress
    // reaches one half, and the cancelled flag is what separates this from a damaged file.
    EXPECT_FALSE(file.ReadSheet(0, cancelled, error, [](double d) { return d < 0.5; }));
    EXPECT_TRUE(error.cancelled);
}

// A file that must be refused: write creates it at the given path, and limits apply to its
// reading. An empty expected text accepts whatever reason is given, though the test still demands
// that there is one.
struct HostileCase
{
    const char *name;
    std::function<void(const QString &path)> write;
    const char16_t *expected; // part of the message
    ReadLimits limits;
};

// Small enough that tiny files exceed them: 3 rows, 10 characters in a cell and 65536 bytes in an
// unpacked part.
ReadLimits smallLimits()
{
    ReadLimits l;
    l.maxRows = 3;
    l.maxCellChars = 10;
    l.maxPartBytes = 64 * 1024;
    return l;
}

// Mind the order of arguments: what follows sheetData comes before the shared strings here, the
// reverse of WorkbookParts.
void writeSheet(const QString &path, const QByteArray &rows, const QByteArray &after = {},
                const QByteArray &sst = {})
{
    WriteZip(path, WorkbookParts(rows, {}, sst, after));
}

// The files are written only when a test calls write, so listing the cases does not build the
// large ones. Cases with {} use the reader's default limits.
std::vector<HostileCase> hostileCases()
{
    return {
        {"zip_bomb_ratio",
         [](const QString &p) {
             // Eight mebibytes of one byte: a thousand times its packed size.
             writeSheet(p, "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                               QByteArray(8 * 1024 * 1024, 'a') + "</t></is></c></row>");
         },
         u"压缩比异常",
         {}},
        {"part_too_large",
         [](const QString &p) {
             // About 40 bytes a row make some 120 KB, well past the 65536 allowed. The sheet also
             // exceeds the three rows allowed, yet the message must name the size, so that limit
             // has to strike first.
             QByteArray rows;
             for (int r = 1; r <= 3000; ++r)
                 rows += "<row r=\"" + QByteArray::number(r) + "\"><c><v>" +
                         QByteArray::number(r * 7919) + "</v></c></row>";
             writeSheet(p, rows);
         },
         u"解压后超过", smallLimits()},
        {"not_a_zip",
         [](const QString &p) { WriteBytes(p, "PK\x03\x04 this is no archive"); },
         u"",
         {}},
        {"no_workbook",
         [](const QString &p) {
             // A valid archive, so opening the zip succeeds and the refusal has to come from the
             // absent workbook part.
             WriteZip(p, {{u"a.txt"_qs, "x"}});
         },
         u"工作簿缺少这一部分",
         {}},
        {"bad_xml",
         [](const QString &p) { writeSheet(p, "<row r=\"1\"><c><v>1</c></row>"); },
         u"XML格式错误",
         {}},
        {"shared_string_missing",
         [](const QString &p) {
             // The table holds one string, so 0 is the only valid index and 5 points past its end.
             writeSheet(p, "<row r=\"1\"><c t=\"s\"><v>5</v></c></row>", {}, "<si><t>a</t></si>");
         },
         u"共享字符串编号“5”不存在",
         {}},
        {"column_past_xfd",
         [](const QString &p) { writeSheet(p, "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"); },
         u"单元格位置“XFE1”不正确",
         {}},
        {"rows_backwards",
         [](const QString &p) {
             // Row numbers may leave gaps but must rise; 2 after 5 would put rows out of order.
             writeSheet(p, "<row r=\"5\"><c><v>1</v></c></row><row r=\"2\"><c><v>1</v></c></row>");
         },
         u"行号“2”不正确",
         {}},
        {"too_many_rows",
         [](const QString &p) {
             // Four rows, two of them empty. The two with cells would fit the limit of 3, so the
             // refusal shows that empty rows count as well.
             writeSheet(p, "<row><c><v>1</v></c></row><row/><row/><row><c><v>1</v></c></row>");
         },
         u"行数超过3行", smallLimits()},
        {"row_past_limit_by_number",
         [](const QString &p) { writeSheet(p, "<row r=\"2000000\"><c><v>1</v></c></row>"); },
         u"行数超过1048576行",
         {}},
        {"cell_too_long",
         [](const QString &p) {
             // Eleven characters, one more than the limit of 10.
             writeSheet(p, "<row><c t=\"inlineStr\"><is><t>12345678901</t></is></c></row>");
         },
         u"单元格内容超过10个字符", smallLimits()},
        {"merges_overlap",
         [](const QString &p) {
             // Both ranges claim B1 and C1, which would leave two possible texts for those cells.
             writeSheet(p, "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>",
                        "<mergeCells><mergeCell ref=\"A1:C1\"/><mergeCell ref=\"B1:D1\"/>"
                        "</mergeCells>");
         },
         u"相互重叠",
         {}},
        {"merge_range_reversed",
         [](const QString &p) {
             // The first corner must be the upper left one; C3 lies below and to the right of A1.
             writeSheet(p, "<row r=\"1\"><c><v>1</v></c></row>",
                        "<mergeCells><mergeCell ref=\"C3:A1\"/></mergeCells>");
         },
         u"合并单元格范围“C3:A1”不正确",
         {}},
        {"unknown_cell_type",
         [](const QString &p) { writeSheet(p, "<row><c t=\"zz\"><v>1</v></c></row>"); },
         u"单元格类型“zz”不正确",
         {}},
        {"number_not_a_number",
         [](const QString &p) { writeSheet(p, "<row><c><v>1e</v></c></row>"); },
         u"数值“1e”不正确",
         {}},
        {"xls_damaged",
         [](const QString &p) {
             WriteBytes(p,
                        QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + QByteArray(600, 'x'));
         },
         u"",
         {}},
        {"text_neither_utf8_nor_gbk",
         [](const QString &p) { WriteBytes(p, "code,name\n1,\xff\xfe\xff\n"); },
         u"既不是有效的UTF-8编码，也不是有效的GBK编码",
         {}},
    };
}

class HostileFiles : public testing::TestWithParam<HostileCase>
{
};

// Runs one hostile file through the same steps as an import and expects a refusal with a message,
// not a partial success.
TEST_P(HostileFiles, AreRefusedWithTheReason)
{
    const HostileCase &tc = GetParam();
    // The name ends in .xlsx for the text and xls cases too. The text case must still get an
    // encoding error, so the reader has to go by the content and not by the extension.
    const QString path = ImportTestDir(QString::fromUtf8(tc.name)) + u"/file.xlsx"_qs;
    tc.write(path);
    SheetFile file(tc.limits);
    ReadError error;
    // A fault may show on opening or while reading the sheet. Either is accepted, and the sheet is
    // read only if opening succeeded.
    bool ok = file.Open(path, error);
    SheetTable t;
    if (ok)
        ok = file.ReadSheet(file.DefaultSheet(), t, error);
    ASSERT_FALSE(ok);
    // A refusal must not look like a cancellation by the user.
    EXPECT_FALSE(error.cancelled);
    EXPECT_FALSE(error.what.isEmpty());
    EXPECT_TRUE(error.text().contains(QString::fromUtf16(tc.expected)))
        << error.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFiles, testing::ValuesIn(hostileCases()),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(XlsxCells, FileOfOpenpyxlReadsAsExcelShowsIt)
{
    const QString dir = ImportTestDir(u"openpyxl"_qs);
    // Each append fills the next row. Row 3 holds the number 1001 under the format 000000, row 4
    // the plain number 1002 and is hidden, and C5:C6 is merged with its text in C5.
    const QString script = uR"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = '券商'
ws.append(['代码', '名称', '席位', '日期', '启用'])
ws.append(['000123', '华泰证券', 'X1', datetime.date(2024, 3, 1), True])
ws.append([1001, '中信证券', 'X2', None, False])
ws['A3'].number_format = '000000'
ws.append([1002, '国泰君安', 'X3'])
ws.row_dimensions[4].hidden = True
ws.merge_cells('C5:C6')
ws['A5'] = '600030'; ws['C5'] = '合并席位'; ws['A6'] = '600031'
hidden = wb.create_sheet('隐藏')
hidden.sheet_state = 'hidden'
wb.active = 0
wb.save(sys.argv[1])
)"_qs;
    const QString path = dir + u"/edited.xlsx"_qs;
    // The path arrives in the script as sys.argv[1]. An empty result means success, so a missing
    // Python module fails here with its own message rather than later as an unreadable file.
    const QString failure = RunPython(script, {path});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    SheetFile file;
    ReadError error;
    ASSERT_TRUE(file.Open(path, error)) << error.text().toStdString();
    // A hidden sheet is still listed, so sheet indexes match the workbook's order.
    EXPECT_EQ(file.SheetNames(), (QStringList{u"券商"_qs, u"隐藏"_qs}));
    EXPECT_EQ(file.DefaultSheet(), 0);
    SheetTable t;
    ASSERT_TRUE(file.ReadSheet(0, t, error)) << error.text().toStdString();
    ASSERT_EQ(t.RowCount(), 6);
    EXPECT_EQ(t.Text(1, 0), u"000123"_qs);
    EXPECT_EQ(t.Text(1, 3), u"2024-03-01"_qs);
    // The kind comes from the cell's number format, since the file stores a date as a plain
    // number.
    EXPECT_EQ(t.Cell(1, 3).kind, CellKind::Date);
    EXPECT_EQ(t.Text(1, 4), u"TRUE"_qs);
    EXPECT_EQ(t.Text(2, 0), u"001001"_qs);
    // Padding by the format replaces CellFromNumber instead of adding to it: 001001 has its zeros,
    // while 1002 two lines below may have lost some.
    EXPECT_EQ(t.Cell(2, 0).flags, CellPadded);
    EXPECT_EQ(t.Text(3, 0), u"1002"_qs);
    EXPECT_EQ(t.Cell(3, 0).flags, CellFromNumber);
    EXPECT_TRUE(t.RowHidden(3));
    EXPECT_EQ(t.Text(5, 2), u"合并席位"_qs);
    // C6 is table row 5, column 2. It has no text of its own and takes that of C5.
    EXPECT_TRUE(t.Cell(5, 2).flags & CellMerged);
}

// The old binary format goes through the same SheetFile calls as xlsx, so callers need not treat
// it differently.
TEST(XlsCells, FileOfXlwtReadsThroughFreexl)
{
    const QString dir = ImportTestDir(u"xlwt"_qs);
    // The first sheet has a code as text, a formatted date and a code as a plain number. The
    // second sheet is there to show that its cell does not end up in the first one's table.
    const QString script = uR"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('券商信息')
for c, title in enumerate(['券商代码', '券商名称', '日期']):
    ws.write(0, c, title)
ws.write(1, 0, '000123'); ws.write(1, 1, '华泰证券')
ws.write(1, 2, datetime.date(2024, 3, 1), xlwt.easyxf(num_format_str='yyyy-mm-dd'))
ws.write(2, 0, 1001); ws.write(2, 1, '中信证券')
wb.add_sheet('第二页').write(0, 0, 'x')
wb.save(sys.argv[1])
)"_qs;
    const QString path = dir + u"/old.xls"_qs;
    const QString failure = RunPython(script, {path});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    SheetFile file;
    ReadError error;
    ASSERT_TRUE(file.Open(path, error)) << error.text().toStdString();
    ASSERT_EQ(file.Kind(), SheetFileKind::Xls);
    EXPECT_EQ(file.SheetNames(), (QStringList{u"券商信息"_qs, u"第二页"_qs}));
    SheetTable t;
    ASSERT_TRUE(file.ReadSheet(0, t, error)) << error.text().toStdString();
    ASSERT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.Text(0, 1), u"券商名称"_qs);
    EXPECT_EQ(t.Text(1, 0), u"000123"_qs);
    EXPECT_EQ(t.Text(1, 1), u"华泰证券"_qs);
    EXPECT_EQ(t.Text(1, 2), u"2024-03-01"_qs);
    EXPECT_EQ(t.Cell(1, 2).kind, CellKind::Date);
    // A number without a padding format keeps its plain digits and gets the flag, as in xlsx, so
    // the plan can warn about lost zeros for both formats.
    EXPECT_EQ(t.Text(2, 0), u"1001"_qs);
    EXPECT_EQ(t.Cell(2, 0).flags, CellFromNumber);
}

// The bytes of one text file with the encoding and delimiter that must be detected from them;
// nothing else tells the reader which to use.
struct TextCase
{
    const char *name;
    QByteArray bytes;
    TextEncoding encoding;
    QChar delimiter;
};

// The byte order mark, then the string's 16-bit units as they lie in memory, two bytes each. The
// result is little-endian as long as the machine is.
QByteArray utf16le(const QString &s)
{
    QByteArray b("\xff\xfe");
    b.append(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    return b;
}

// Three records over four lines, ended by a mix of CRLF and LF. It has a delimiter, doubled quotes
// and a line break inside quotes, then an empty last field. The final line end must not start a
// fourth record.
const QString TextSample = u"券商代码,券商名称,席位会员\r\n000123,\"华泰,证券\",X1\n"
                           u"000124,\"中信\"\"证券\"\"\n总部\",\r\n"_qs;

class TextFiles : public testing::TestWithParam<TextCase>
{
};

// The table is the same in each encoding, so the checks on its contents are shared and just the
// detected format differs.
TEST_P(TextFiles, DetectTheEncodingAndDelimiter)
{
    const TextCase &tc = GetParam();
    SheetTable t;
    ReadError error;
    TextFormat format;
    // The two {} leave the limits and the progress callback at their defaults; the last argument
    // receives what was detected.
    ASSERT_TRUE(ReadTextBytes(tc.bytes, t, error, {}, {}, &format)) << error.text().toStdString();
    EXPECT_EQ(format.encoding, tc.encoding);
    EXPECT_EQ(format.delimiter, tc.delimiter);
    ASSERT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.Text(0, 0), u"券商代码"_qs);
    EXPECT_EQ(t.Text(1, 0), u"000123"_qs);
    EXPECT_EQ(t.Text(1, 1), u"华泰,证券"_qs);
    // Doubled quotes become single ones and the line break stays in the field: 中信""证券"" reads as
    // 中信"证券".
    EXPECT_EQ(t.Text(2, 1), u"中信\"证券\"\n总部"_qs);
    EXPECT_EQ(t.Text(2, 2), QString());
    EXPECT_EQ(t.SourceRow(2), 3);
}

// Works on its own copy. The six replacements cover the two separators of each of the three
// records, so six tabs stand against one remaining comma, and the detection has to choose the tab.
QString tabbed(QString s)
{
    // The same table tab-separated: the comma inside the quotes stays a comma.
    s.replace(u"代码,"_qs, u"代码\t"_qs).replace(u"名称,"_qs, u"名称\t"_qs);
    s.replace(u"000123,"_qs, u"000123\t"_qs).replace(u"\",X1"_qs, u"\"\tX1"_qs);
    s.replace(u"000124,"_qs, u"000124\t"_qs).replace(u"总部\","_qs, u"总部\"\t"_qs);
    return s;
}

// The plain UTF-8 and GBK cases carry no mark, so they must be told apart by their bytes. UTF-8
// with a mark is reported as an encoding of its own.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextFiles,
    testing::Values(
        TextCase{"utf8", TextSample.toUtf8(), TextEncoding::Utf8, u','},
        TextCase{"utf8_bom", "\xef\xbb\xbf" + TextSample.toUtf8(), TextEncoding::Utf8Bom, u','},
        TextCase{"gbk", kxrt::UnicodeToGbk(TextSample), TextEncoding::Gbk, u','},
        TextCase{"utf16_tabs", utf16le(tabbed(TextSample)), TextEncoding::Utf16, u'\t'},
        TextCase{"gbk_tabs", kxrt::UnicodeToGbk(tabbed(TextSample)), TextEncoding::Gbk, u'\t'}),
    [](const auto &param) { return std::string(param.param.name); });

} // namespace
