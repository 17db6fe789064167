// From a sheet's rows to what an import would do: columns found by their titles, each row
// new, changed (with the fields that differ), unchanged or refused in the server's words.
#include "import/BrokerImportPlan.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

using namespace kximport;

namespace {

// A cell's index in the vector is its column. Empty strings add no cell, so a blank leaves a gap
// while later cells keep their columns, and an empty vector begins a row without cells. codeFlags
// reach column 1 alone, which is where the plan tests put 券商代码.
void addRow(SheetTable &t, int source, const std::vector<QString> &cells, bool hidden = false,
            std::uint8_t codeFlags = 0)
{
    t.BeginRow(source, hidden);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (!cells[c].isEmpty())
            t.AddCell(int(c), cells[c], CellKind::Text, c == 1 ? codeFlags : 0);
    }
}

TEST(BrokerImportTitles, MatchTheExportsTitlesAndTheirCommonVariants)
{
    // Spaces around a title, a leading full-width star and a trailing colon do not matter, and 帐
    // counts as 账. The sheet's own title ETF券商信息设置 contains 券商 yet must give None, so a loose
    // search for that word would break the header detection tested next.
    const struct
    {
        const char16_t *title;
        BrokerField field;
    } cases[] = {
        {u"券商代码", BrokerField::Code},
        {u" 代码 ", BrokerField::Code},
        {u"＊券商代码", BrokerField::Code},
        {u"券商名称", BrokerField::Name},
        {u"名称：", BrokerField::Name},
        {u"席位会员", BrokerField::Seat},
        {u"席位", BrokerField::Seat},
        {u"备付金账户", BrokerField::Reserve},
        {u"备付金帐户", BrokerField::Reserve},
        {u"券商会员类型", BrokerField::MemberType},
        {u"会员类型", BrokerField::MemberType},
        {u"VC_QSDM", BrokerField::Code},
        {u"账套", BrokerField::Book},
        {u"佣金率", BrokerField::None},
        {u"ETF券商信息设置", BrokerField::None},
        {u"", BrokerField::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FieldOfTitle(QString::fromUtf16(c.title)), c.field)
            << QString::fromUtf16(c.title).toStdString();
}

TEST(BrokerImportTitles, TheRowThatNamesTheMostFieldsHoldsTheTitles)
{
    // Table row 1 names three fields (名称, 代码, 席位), with 备注 naming none. The merged title above it
    // and the data below it name none, so row 1 wins.
    SheetTable t;
    // The export's merged title, then its column titles in another order than usual.
    t.BeginRow(1);
    // The title's text stands in the four columns, as the reader delivers a merged range: the
    // first cell is plain and the ones after it carry CellMerged.
    for (int c = 0; c < 4; ++c)
        t.AddCell(c, u"ETF券商信息设置", CellKind::Text, c ? CellMerged : 0);
    addRow(t, 2, {u"名称"_qs, u"代码"_qs, u"备注"_qs, u"席位"_qs});
    addRow(t, 3, {u"华泰"_qs, u"000123"_qs, u""_qs, u"X1"_qs});
    const ColumnMapping m = GuessMapping(t);
    // headerRow is the 0-based index in the table, not the source row, which is 2 here.
    EXPECT_EQ(m.headerRow, 1);
    EXPECT_EQ(m[BrokerField::Code], 1);
    EXPECT_EQ(m[BrokerField::Name], 0);
    EXPECT_EQ(m[BrokerField::Seat], 3);
    // A field without a column is mapped to -1, so 0 stays a real column, as it is for Name.
    EXPECT_EQ(m[BrokerField::Reserve], -1);
    EXPECT_EQ(m[BrokerField::MemberType], -1);
}

// One line of the expected plan. The text is looked for with contains, so an empty reason accepts
// whatever the plan says and leaves the status as the real check.
struct Expected
{
    int sourceRow;
    RowStatus status;
    const char16_t *reason; // part of the reason (refused) or of the first change (changed)
};

TEST(BrokerImportPlanRows, EachRowIsNewChangedUnchangedOrRefusedWithTheServersWords)
{
    SheetTable t;
    addRow(t, 1,
           {u"账套"_qs, u"券商代码"_qs, u"券商名称"_qs, u"席位会员"_qs, u"备付金账户"_qs,
            u"券商会员类型"_qs});
    // The code 000123 is not among the stored brokers, so the row is new. Its membership type is
    // given by name and must come out as the code 1.
    addRow(t, 2, {u"3_x"_qs, u"000123"_qs, u"新券商"_qs, u"X1"_qs, u""_qs, u"上交所会员"_qs});
    addRow(t, 3, {u""_qs, u"1001"_qs, u"华鼎证券"_qs, u"S1"_qs, u"B1"_qs, u"1"_qs});
    // The stored 1002 has another name, the account B2 and type 2. The two blank cells here count
    // as clearing those values, so this row yields three changes, not one.
    addRow(t, 4, {u""_qs, u"1002"_qs, u"东汇证券改名"_qs, u"S2"_qs, u""_qs, u""_qs});
    addRow(t, 5, {u""_qs, u""_qs, u"没有代码"_qs, u"S"_qs});
    // Twenty-one nines, one character past the limit of 20.
    addRow(t, 6, {u""_qs, QString(21, u'9'), u"太长"_qs, u"S"_qs});
    addRow(t, 7, {u""_qs, u"7001"_qs, u"甲"_qs, u"S"_qs});
    // The trailing space is not part of the code, so this row repeats row 7. Both rows are
    // refused, the first as well as the second, and the reason names both.
    addRow(t, 8, {u""_qs, u"7001 "_qs, u"乙"_qs, u"S"_qs});
    addRow(t, 9, {u""_qs, u"7002"_qs, u"丙"_qs, u"S"_qs, u""_qs, u"港交所会员"_qs});
    // A hidden row stays in the plan as refused instead of vanishing from it.
    addRow(t, 10, {u""_qs, u"7003"_qs, u"隐藏"_qs, u"S"_qs}, true);
    addRow(t, 11, {}); // empty: not a row of the import
    // A code that the file holds as a number may have lost leading zeros. The row is still
    // accepted as new, but the plan attaches a warning to it.
    addRow(t, 12, {u""_qs, u"1234"_qs, u"数字代码"_qs, u"S"_qs}, false, CellFromNumber);
    addRow(t, 13, {u""_qs, u"7004"_qs, u"名"_qs, u"席\n位"_qs});

    PlanInput in;
    in.table = &t;
    in.mapping = GuessMapping(t);
    // Pairs of code and name; a row may give either.
    in.memberTypes = {{u"1"_qs, u"上交所会员"_qs}, {u"2"_qs, u"深交所会员"_qs}};
    // Keyed by broker code. After the first value come name, seat, reserve account and membership
    // type code, which for 1001 equal row 3 of the sheet.
    in.stored.insert(u"1001"_qs, {u"11"_qs, u"华鼎证券"_qs, u"S1"_qs, u"B1"_qs, u"1"_qs});
    in.stored.insert(u"1002"_qs, {u"12"_qs, u"东汇证券"_qs, u"S2"_qs, u"B2"_qs, u"2"_qs});
    const ImportPlan plan = BuildPlan(in);

    const Expected expected[] = {
        {2, RowStatus::New, u""},
        {3, RowStatus::Unchanged, u""},
        {4, RowStatus::Changed, u"券商名称：东汇证券 → 东汇证券改名"},
        {5, RowStatus::Refused, u"券商代码不能为空"},
        {6, RowStatus::Refused, u"券商代码不能超过20个字符（现为21个）"},
        {7, RowStatus::Refused, u"券商代码“7001”重复出现（第7、8行）"},
        {8, RowStatus::Refused, u"券商代码“7001”重复出现（第7、8行）"},
        {9, RowStatus::Refused, u"券商会员类型“港交所会员”不存在"},
        {10, RowStatus::Refused, u"隐藏"},
        {12, RowStatus::New, u""},
        {13, RowStatus::Refused, u"席位会员中含有换行符或其他控制字符"},
    };
    // The loop below indexes expected by plan position, so a different count must stop the test
    // here. Source rows 2 to 13 are twelve, less the empty row 11, which leaves eleven.
    ASSERT_EQ(plan.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const PlannedRow &r = plan.rows[i];
        const Expected &e = expected[i];
        EXPECT_EQ(r.sourceRow, e.sourceRow);
        EXPECT_EQ(r.status, e.status) << "row " << e.sourceRow;
        // A changed row explains itself in its list of changes, other rows in reason. value(0)
        // gives an empty string for an empty list, so a missing change fails the check below
        // instead of crashing.
        const QString text = r.status == RowStatus::Changed ? r.changed.value(0) : r.reason;
        EXPECT_TRUE(text.contains(QString::fromUtf16(e.reason)))
            << "row " << e.sourceRow << ": " << text.toStdString();
    }
    // Every changed field is named, the membership type by its name.
    EXPECT_EQ(plan.rows[2].changed,
              (QStringList{u"券商名称：东汇证券 → 东汇证券改名"_qs, u"备付金账户：B2 → （空）"_qs,
                           u"券商会员类型：深交所会员 → （空）"_qs}));
    EXPECT_EQ(plan.rows[0].memberType, u"1"_qs);
    EXPECT_EQ(plan.rows[1].memberType, u"1"_qs); // by code as well
    // Index 9 is source row 12, because the empty row 11 takes no place in the plan.
    EXPECT_TRUE(plan.rows[9].warning.contains(u"前导零"_qs));
    EXPECT_TRUE(plan.rows[0].warning.isEmpty());
    EXPECT_EQ(plan.count(RowStatus::New), 2);
    EXPECT_EQ(plan.count(RowStatus::Changed), 1);
    EXPECT_EQ(plan.count(RowStatus::Unchanged), 1);
    // Source rows 5 to 10 and 13. With the other three counts this makes up the eleven planned
    // rows.
    EXPECT_EQ(plan.count(RowStatus::Refused), 7);

    // The request carries every row that is not refused, escaped, and the choice.
    const QString params = ImportRequestParams(u"3"_qs, plan, false);
    // Parsing the text, rather than comparing strings, shows that it is well-formed and leaves
    // attribute order and spacing free.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(params.toUtf8().constData()));
    const pugi::xml_node root = doc.child("Param");
    EXPECT_STREQ(root.attribute("FundID").value(), "3");
    // The last argument was false, which becomes skip; true becomes update, as checked at the end.
    EXPECT_STREQ(root.attribute("existing").value(), "skip");
    QStringList codes;
    for (pugi::xml_node row : root.children("row"))
        codes << QString::fromUtf8(row.attribute("qsdm").value());
    // The codes follow plan order. The unchanged 1001 is sent too, and 000123 keeps its zeros.
    EXPECT_EQ(codes, (QStringList{u"000123"_qs, u"1001"_qs, u"1002"_qs, u"1234"_qs}));
    EXPECT_STREQ(root.first_child().attribute("qshylx").value(), "1");
    EXPECT_TRUE(ImportRequestParams(u"3"_qs, plan, true).contains(u"existing=\"update\""_qs));
}

// A membership type is an integer code, as the server reads it: however the file or the
// stored record spells the same value, the row is unchanged, and the request carries the
// type's own code; a spelling the server would not read as that code is no match.
TEST(BrokerImportPlanRows, MembershipTypesMatchByTheirValue)
{
    // One row against one stored broker per case. For example 02 in the file matches the
    // dictionary's 2 by value, differs from the stored 1, and is sent as 2, not as 02.
    const struct
    {
        const char *name;
        const char16_t *fileType;   // as the file shows it
        const char16_t *storedType; // the stored record's, "" for none
        const char16_t *dictCode;   // the dictionary's code of 上交所会员
        RowStatus status;
        // Empty in two situations: the file gives no type, or the row is refused and this value is
        // not looked at.
        const char16_t *sent; // the code the request carries
    } cases[] = {
        {"LeadingZeroInTheFile", u"01", u"1", u"1", RowStatus::Unchanged, u"1"},
        {"LeadingZerosStored", u"1", u"001", u"1", RowStatus::Unchanged, u"1"},
        {"LeadingZeroInTheDictionary", u"1", u"1", u"01", RowStatus::Unchanged, u"01"},
        {"SameText", u"1", u"1", u"1", RowStatus::Unchanged, u"1"},
        {"ByName", u"上交所会员", u"01", u"1", RowStatus::Unchanged, u"1"},
        {"ZeroPaddedOtherType", u"02", u"1", u"1", RowStatus::Changed, u"2"},
        {"NoneStored", u"01", u"", u"1", RowStatus::Changed, u"1"},
        {"NoneInTheFile", u"", u"1", u"1", RowStatus::Changed, u""},
        {"PlusSignIsNoCode", u"+1", u"1", u"1", RowStatus::Refused, u""},
        {"DecimalIsNoCode", u"1.0", u"1", u"1", RowStatus::Refused, u""},
        {"UnknownCode", u"09", u"1", u"1", RowStatus::Refused, u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SheetTable t;
        // The sheet has no reserve account column and the stored account is empty, so that field
        // cannot add a difference.
        addRow(t, 1,
               {u"账套"_qs, u"券商代码"_qs, u"券商名称"_qs, u"席位会员"_qs, u"券商会员类型"_qs});
        // Code, name and seat equal the stored record, which leaves the membership type as the one
        // possible change.
        addRow(t, 2,
               {u""_qs, u"1001"_qs, u"华鼎证券"_qs, u"S1"_qs, QString::fromUtf16(c.fileType)});
        PlanInput in;
        in.table = &t;
        in.mapping = GuessMapping(t);
        in.memberTypes = {{QString::fromUtf16(c.dictCode), u"上交所会员"_qs},
                          {u"2"_qs, u"深交所会员"_qs}};
        in.stored.insert(u"1001"_qs, {u"11"_qs, u"华鼎证券"_qs, u"S1"_qs, u""_qs,
                                      QString::fromUtf16(c.storedType)});
        const ImportPlan plan = BuildPlan(in);
        ASSERT_EQ(plan.rows.size(), 1u);
        const PlannedRow &r = plan.rows[0];
        EXPECT_EQ(r.status, c.status)
            << r.changed.join(u' ').toStdString() << r.reason.toStdString();
        if (r.status == RowStatus::Refused) {
            // The refusal quotes the spelling of the file, such as +1, not a normalised number.
            EXPECT_EQ(r.reason, kxrules::unknownMemberTypeText(QString::fromUtf16(c.fileType)));
            // A refused row has no code to send and no changes to count.
            continue;
        }
        EXPECT_EQ(r.memberType, QString::fromUtf16(c.sent));
        if (r.status == RowStatus::Changed) {
            EXPECT_EQ(r.changed.size(), 1) << "only the membership type differs";
        }
    }
}

} // namespace
