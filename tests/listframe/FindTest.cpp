// The find action of the list frame: MatchCondition as one table, PickListKeys, the fields
// and kinds offered to the filter dialog, and the scan on real ADO data sets read from
// answers (the embedded server's broker list, and an answer with number and date columns),
// through the modal hook and once through the real modal loop started by Ctrl+F.

#include "tests/listframe/ListFrameFixture.h"

#include "dialogs/BaseListFrame_Select.h"
#include "hostlib/Dllinterface.h"
#include "hostlib/Kxcalendar.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxiniutils.h"
#include "hostlib/Kxwaitform.h"
#include "hostlib/Kxwinutils.h"
#include "runtime/data/AdoXmlWriter.h"
#include "runtime/data/MemDataSet.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/CurrencyEdit.h"
#include "runtime/ui/StdCtrls.h"
#include "server/RequestServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace kxrt;
using namespace kxmod;

namespace {

// --- MatchCondition ------------------------------------------------------------------------

struct MatchCase
{
    // GoogleTest takes this as the suffix of the test's name, so it must be unique in the table
    // and hold only letters, digits and underscores.
    const char *name;
    // What the user enters in the condition row. It comes first in every entry although the
    // comparison is read from the field: value 10 and field 10.5 under code 6 ask whether 10.5 is
    // greater than 10.
    const char16_t *value;
    const char16_t *field;
    // Kept as text and not as a number, because the table also passes codes that are no numbers,
    // such as "abc" and the empty one.
    const char *code;
    // True for a date row. The flag lets two texts like 2011-11-03 and 2011-11-04 be ordered by
    // codes 6 and 7; a time behind the day makes that comparison fail.
    bool isDate;
    bool met;
};

// Codes 0 to 7 are equal, not equal, starts with, ends with, contains, does not contain, greater
// and less. Any other code tried here (99, 8, -1, "abc", empty) is met whatever the texts are, so
// it restricts nothing. Greater and less need a number on both sides: "+1e2" against "101" is met,
// as 101 > 100, while "1,000" or an empty text on either side makes the answer false and raises no
// error.
const MatchCase MatchCases[] = {
    {"EqualTexts", u"abc", u"abc", "0", false, true},
    {"EqualCountsCase", u"abc", u"ABC", "0", false, false},
    {"EqualNumberTexts", u"100", u"100", "0", false, true},
    {"EqualComparesTextsNotNumbers", u"100", u"100.00", "0", false, false},
    {"EqualTrimsBoth", u" abc\t", u"\r\n abc  ", "0", false, true},
    {"EqualKeepsInnerBlanks", u"a b", u"ab", "0", false, false},
    {"EqualEmptyValueEmptyField", u"", u"  ", "0", false, true},
    {"NotEqual", u"a", u"b", "1", false, true},
    {"NotEqualSame", u"a", u" a", "1", false, false},
    {"StartsWith", u"ab", u"abc", "2", false, true},
    {"StartsWithNot", u"bc", u"abc", "2", false, false},
    {"StartsWithEmptyNever", u"", u"abc", "2", false, false},
    {"StartsWithLongerValue", u"abcd", u"abc", "2", false, false},
    {"EndsWith", u"bc", u"abc", "3", false, true},
    {"EndsWithNot", u"ab", u"abc", "3", false, false},
    {"EndsWithEmptyAlways", u"", u"abc", "3", false, true},
    {"EndsWithLongerValue", u"xabc", u"abc", "3", false, false},
    {"Contains", u"b", u"abc", "4", false, true},
    {"ContainsNot", u"x", u"abc", "4", false, false},
    {"ContainsEmptyNever", u"", u"abc", "4", false, false},
    {"NotContains", u"x", u"abc", "5", false, true},
    {"NotContainsFound", u"b", u"abc", "5", false, false},
    {"NotContainsEmptyAlways", u"", u"abc", "5", false, true},
    {"Greater", u"10", u"10.5", "6", false, true},
    {"GreaterEqualIsNot", u"10", u"10", "6", false, false},
    {"GreaterNegative", u"-5", u"-4", "6", false, true},
    {"GreaterSignAndExponent", u"+1e2", u"101", "6", false, true},
    {"GreaterNegativeExponent", u"1E-1", u"0.2", "6", false, true},
    {"GreaterThousandsSeparatorIsNoNumber", u"1,000", u"2000", "6", false, false},
    {"GreaterFieldNoNumber", u"5", u"abc", "6", false, false},
    {"GreaterEmptyField", u"5", u"", "6", false, false},
    {"GreaterEmptyValue", u"", u"5", "6", false, false},
    {"Less", u"10", u"9.99", "7", false, true},
    {"LessExponentEqual", u"10", u"1e1", "7", false, false},
    {"LessTrimmed", u" 3 ", u" 2 ", "7", false, true},
    {"DateGreater", u"2011-11-03", u"2011-11-04", "6", true, true},
    {"DateGreaterSameDay", u"2011-11-03", u"2011-11-03", "6", true, false},
    {"DateGreaterNextYear", u"2011-11-03", u"2012-01-01", "6", true, true},
    {"DateLess", u"2011-11-03", u"2011-10-31", "7", true, true},
    {"DateWithTimeIsNoNumber", u"2011-11-03", u"2011-11-04 10:00:00", "6", true, false},
    {"DateEqual", u"2011-11-03", u"2011-11-03", "0", true, true},
    {"DateEqualWithTime", u"2011-11-03", u"2011-11-03 10:00:00", "0", true, false},
    {"DateUntickedMeetsEmpty", u"", u"", "0", true, true},
    {"DateUntickedMissesADate", u"", u"2011-11-03", "0", true, false},
    {"DashesCountWithoutTheDateFlag", u"20111103", u"2011-11-03", "0", false, false},
    {"BlankCondition", u"x", u"y", "99", false, true},
    {"UnknownCode", u"x", u"y", "8", false, true},
    {"NegativeCode", u"x", u"y", "-1", false, true},
    {"CodeNoNumber", u"x", u"y", "abc", false, true},
    {"CodeEmpty", u"x", u"y", "", false, true},
    {"ChineseContains", u"证券", u"国泰君安证券", "4", false, true},
    {"ChineseEndsWith", u"证券", u"国泰君安证券", "3", false, true},
    {"ChineseStartsWith", u"国泰", u"国泰君安证券", "2", false, true},
    {"ChineseEndsWithOneCharacter", u"券", u"证券", "3", false, true},
    {"ChineseEqualDiffers", u"证券", u"証券", "0", false, false},
    // The second GBK byte of 丄 is 0x41, "A": a search by characters does not find it.
    {"GbkTrailByteNotContained", u"A", u"丄", "4", false, false},
    {"GbkTrailByteNotContainedHolds", u"A", u"丄", "5", false, true},
    {"GbkTrailByteNotAnEnd", u"A", u"丄", "3", false, false},
    {"GbkTrailByteAmongText", u"A", u"x丄y", "4", false, false},
};

class MatchConditionTable : public ::testing::TestWithParam<MatchCase>
{
};

// Runs once for each entry of MatchCases, so a failure names its entry and does not stop the
// others.
TEST_P(MatchConditionTable, Decides)
{
    const MatchCase &c = GetParam();
    // The texts are zero-terminated UTF-16, which fromUtf16 reads up to the terminator; this keeps
    // the Chinese entries independent of any local code page.
    EXPECT_EQ(TBaseListFrame::MatchCondition(QString::fromUtf16(c.value),
                                             QString::fromUtf16(c.field), QLatin1String(c.code),
                                             c.isDate),
              c.met);
}

// The generator turns the entry's name into the last part of the test name, for example
// Find/MatchConditionTable.Decides/EqualTexts, which can be used as a filter to run one entry
// alone.
INSTANTIATE_TEST_SUITE_P(Find, MatchConditionTable, ::testing::ValuesIn(MatchCases),
                         [](const ::testing::TestParamInfo<MatchCase> &param) {
                             return std::string(param.param.name);
                         });

// --- answers -------------------------------------------------------------------------------

using Column = AdoXmlWriter::Column;

struct TypedRow
{
    // Goes into the first column, L_ID. The expected results of the tests are lists of these ids.
    qint64 id;
    const char16_t *name;
    double quantity;
    int year, month, day; // year 0: Null
    qint64 kind;          // 0: Null
};

// A list with a text, a number, a date and a key column.
const std::vector<TypedRow> TypedRows = {{1, u"国泰君安证券", 150.5, 2011, 11, 2, 1},
                                         {2, u"华泰证券", 99, 2011, 11, 3, 11},
                                         {3, u"中信建投", 100, 2011, 11, 4, 1},
                                         {4, u"招商证券", 1000, 2011, 12, 1, 11},
                                         {5, u"东方财富", 5, 0, 0, 0, 0},
                                         {6, u"银河 证券", -20, 2012, 1, 15, 11}};

// Writes the rows as an ADO XML answer. The calls for a row must follow the order of the columns
// declared in the writer, since no call names its column. With no rows the answer still declares
// its columns, which gives an active but empty data set.
QByteArray TypedAnswer(const std::vector<TypedRow> &rows)
{
    AdoXmlWriter w({Column{QStringLiteral("L_ID"), FieldType::Integer, 0, 0, 0, false, false},
                    Column{QStringLiteral("vc_name"), FieldType::String, 40},
                    Column{QStringLiteral("n_sl"), FieldType::Float},
                    Column{QStringLiteral("d_rq"), FieldType::Date},
                    Column{QStringLiteral("l_lx"), FieldType::Integer}});
    for (const TypedRow &r : rows) {
        w.beginRow();
        w.addInt(r.id);
        w.addText(QString::fromUtf16(r.name));
        w.addDouble(r.quantity);
        // A Null is written in place of the date, so that the column count of the row stays the
        // same. Row 5 of TypedRows takes this way and is the one without a date.
        if (r.year)
            w.addDateTime(EncodeDate(r.year, r.month, r.day));
        else
            w.addNull();
        if (r.kind)
            w.addInt(r.kind);
        else
            w.addNull();
        w.endRow();
    }
    return w.finish();
}

// One condition row as the user fills it in.
struct Condition
{
    // The field's name, not the column title that the combo shows; Fill selects by the combo's
    // value.
    QString field;
    // The condition code as the dialog's condition combo holds it, "0" to "7", or "99" for a blank
    // condition.
    QString code;
    QString text;       // for a text field
    double number = 0;  // for a number field
    TDateTime date = 0; // for a date field
    bool dateTicked = true;
};

// The list frame of the shared fixture, its data set read from `answer` at every refresh.
class FindList : public lftest::ListFrameFixture
{
protected:
    // An assertion that fails here ends SetUp and keeps the test body from running, so the tests
    // may rely on the directory and the refresh handler being there.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Points the ini functions at a file in the fresh directory that nothing here creates, so
        // that settings stored on the machine do not decide a result.
        kxlib::SetIniFilename(FDir.filePath(QStringLiteral("no-such.ini")));
        TCustomForm::SetModalHook({});
        ListFrameFixture::SetUp();
        // The handler reads `answer` when it is called, not when it is set. That is why Load can
        // replace the answer later, and why every refresh brings back rows that an earlier filter
        // removed.
        frame->OnRefresh = TRefreshEvent(this, [this](TDataSet *&d) {
            RecordsetPtr rs;
            // A broken answer must not pass for an empty list, so the reader's own error text is
            // thrown.
            if (!kxlib::XmlToRecordSet(answer, rs))
                throw std::runtime_error(kxlib::LastXmlToRecordSetError().toStdString());
            ds->SetRecordset(rs);
            d = ds.get();
        });
    }
    void TearDown() override
    {
        // Find clears its hook itself, but not when the action throws, and
        // FindDisabledDoesNothingOnCtrlF leaves its hook set. Both hooks refer to local variables
        // that are gone by now, so the hook must be cleared before another form can run into it.
        TCustomForm::SetModalHook({});
        kxlib::CloseWaitForm();
        ListFrameFixture::TearDown();
        kxlib::SetIniFilename(QString());
    }

    void Load(const QByteArray &a)
    {
        // Must be set before RefreshCurrent, whose handler parses it.
        answer = a;
        frame->SetLookField(QStringLiteral("L_ID"));
        frame->RefreshCurrent();
    }
    // The broker list of account set 1 from the embedded server.
    void LoadServerList()
    {
        // The server creates its database in the test's own directory with demo data, so the
        // broker list does not depend on other tests.
        server = std::make_unique<kxserver::RequestServer>(
            FDir.filePath("kx.sqlite"), QStringLiteral("admin"), kxserver::ServerOptions::demo());
        ASSERT_TRUE(server->isOpen()) << server->openError().toStdString();
        QByteArray a;
        QString error;
        // A negative result means failure, with the reason in `error`. The assertions in this
        // helper leave only the helper; the calling test goes on.
        ASSERT_GE(server->execute(QStringLiteral("ETFQSXXSZ_List"),
                                  QStringLiteral("<param FundID=\"1\" FundName=\"x\"/>"), a, error),
                  0)
            << error.toStdString();
        Load(a);
        // The tests need a list that a filter can cut down to a real part of itself.
        ASSERT_GE(ds->RecordCount(), 3);
    }
    void SetPickList(const QString &field, const std::vector<std::pair<QString, QString>> &entries)
    {
        // The second argument asks for the column to be created when it is missing.
        TColumnEh *column = frame->FindColumn(field, true);
        // Keys and texts are two parallel lists: entry i of one belongs to entry i of the other,
        // so both are extended in the same step. Nothing is cleared, so a second call for the same
        // column would append to its entries.
        for (const auto &[key, text] : entries) {
            column->KeyList()->Add(key);
            column->PickList()->Add(text);
        }
    }

    // Fills the dialog's rows with the conditions.
    static void Fill(TSelectForm *dlg, const std::vector<Condition> &conditions)
    {
        for (size_t k = 0; k < conditions.size(); ++k) {
            // The dialog counts its rows from 1, the vector from 0.
            const int N = int(k) + 1;
            // One click adds the next row. One is enough per pass, because N grows by one each
            // time.
            if (N > dlg->ConditionCount())
                dlg->ToolButton1Click(dlg->ToolButton1);
            const Condition &c = conditions[k];
            // The order matters: the field decides in SetupRow which editor the row shows, and the
            // checks below ask for the visible one. Filling the editors first would go by the kind
            // of the previous field.
            dlg->zd(N)->SetValue(c.field);
            dlg->SetupRow(QString::number(N));
            dlg->tj(N)->SetValue(c.code);
            // Only visible editors are filled, so a Condition may leave the members for the other
            // kinds at their defaults.
            if (dlg->Edit(N)->Visible())
                dlg->Edit(N)->SetText(c.text);
            if (dlg->cEdit(N)->Visible())
                dlg->cEdit(N)->SetValue(c.number);
            if (dlg->dEdit(N)->Visible()) {
                dlg->dEdit(N)->SetDateTime(c.date);
                // Set after the date, so that an unticked condition stays unticked whatever
                // setting the date does to the box.
                dlg->dEdit(N)->SetChecked(c.dateTicked);
            }
        }
    }
    // Runs the find action through the modal hook; `drive` acts on the dialog, which is then
    // confirmed (or cancelled). Returns whether the dialog was shown.
    bool Find(const std::function<void(TSelectForm *)> &drive, bool confirm = true)
    {
        bool shown = false;
        // The hook is called in place of the modal loop, so the whole dialog runs inside Execute
        // below and `shown` is final when Execute returns.
        TCustomForm::SetModalHook([&](TCustomForm *f) {
            shown = true;
            auto *dlg = qobject_cast<TSelectForm *>(f);
            EXPECT_NE(dlg, nullptr);
            // EXPECT_NE does not stop the code, so a form of another class has to be turned away
            // here before `dlg` is used.
            if (!dlg)
                return mrCancel;
            drive(dlg);
            // A real click on the button runs the dialog's own handler, which sets the modal
            // result returned below; returning mrOk directly would skip it.
            QTest::mouseClick((confirm ? dlg->BBtnOK : dlg->BBtnCancel)->ButtonWidget(),
                              Qt::LeftButton);
            return f->ModalResult();
        });
        frame->acFind->Execute();
        // The lambda refers to `shown` and `drive`, which end with this call. When Execute throws,
        // this line is not reached and TearDown clears the hook.
        TCustomForm::SetModalHook({});
        return shown;
    }
    bool Find(const std::vector<Condition> &conditions)
    {
        // True means that the dialog was shown, not that a record was removed, so the tests check
        // the ids as well.
        return Find([&](TSelectForm *dlg) { Fill(dlg, conditions); });
    }
    std::vector<qint64> Ids() const
    {
        // Reads the records by index and leaves the current record where the scan put it, unlike
        // IdsWhere. It takes field 0, so L_ID must be the first column of the answer.
        std::vector<qint64> ids;
        for (int i = 0; i < ds->RecordCount(); ++i)
            ids.push_back(ds->recordValue(0, i).toInt64());
        return ids;
    }
    // The ids of the records a predicate on the field's text keeps, in list order.
    std::vector<qint64> IdsWhere(const QString &field, const std::function<bool(QString)> &keep)
    {
        // Works out the expected ids without MatchCondition, so it has to run before the find
        // action removes records. It walks the data set itself and leaves it at the end.
        std::vector<qint64> ids;
        TField *f = ds->FieldByName(field);
        TField *id = ds->FieldByName(QStringLiteral("L_ID"));
        for (ds->First(); !ds->Eof(); ds->Next())
            if (keep(f->AsString()))
                ids.push_back(id->Value().toInt64());
        return ids;
    }
    static int LiveSelectForms()
    {
        int n = 0;
        // topLevelWidgets also returns hidden windows, so a dialog that was closed but not freed
        // is still counted.
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<TSelectForm *>(w) ? 1 : 0;
        return n;
    }

    // Null until LoadServerList has run; EmptyValuesOnTheServerList uses this to load only once.
    std::unique_ptr<kxserver::RequestServer> server;
    QByteArray answer;
    // QTemporaryDir replaces the XXXXXX with random characters and removes the directory when the
    // fixture goes.
    QTemporaryDir FDir{kxtest::TempRoot() + QStringLiteral("/find-XXXXXX")};
};

TEST_F(FindList, AnEmptyListDoesNothing)
{
    // An answer with columns but no rows: the data set is active, so it is the missing records and
    // not a closed data set that keeps the dialog away.
    Load(TypedAnswer({}));
    ASSERT_TRUE(ds->Active());
    EXPECT_FALSE(Find([](TSelectForm *) {}));
    // Update works out the enabled state anew from the list.
    frame->acFind->Update();
    EXPECT_FALSE(frame->acFind->Enabled());
}

TEST_F(FindList, CancelLeavesTheListAsItWas)
{
    Load(TypedAnswer(TypedRows));
    const std::vector<qint64> before = Ids();
    EXPECT_TRUE(Find(
        [](TSelectForm *dlg) {
            // No name starts with this text, so confirming would have emptied the list; an
            // unchanged list therefore shows that cancelling skipped the scan.
            Fill(dlg, {{"vc_name", "2", "nothing starts so"}});
        },
        false));
    EXPECT_EQ(Ids(), before);
    EXPECT_EQ(LiveSelectForms(), 0);
}

// The grid's visible columns without check boxes whose fields exist, in column order, each
// with the kind of its field's type; a pick list makes every kind but dates a text.
TEST_F(FindList, OfferedFieldsAndTheirKinds)
{
    // A memory data set allows field types that TypedAnswer does not have. It replaces the
    // fixture's data set for this test only and is detached again at the end.
    auto mem = std::make_unique<TMemDataSet>();
    struct Def
    {
        const char *name;
        FieldType type;
        // The kind the dialog should give the field; empty for a field that must not be offered.
        const char *kind;
    };
    // The order counts, because the offered fields are expected in column order. f_keyed and
    // f_keyeddate get a pick list below: the first turns from number to string, the second stays a
    // date.
    const Def defs[] = {
        {"f_small", FieldType::SmallInt, "number"},  {"f_int", FieldType::Integer, "number"},
        {"f_word", FieldType::Word, "string"},       {"f_auto", FieldType::AutoInc, "string"},
        {"f_large", FieldType::LargeInt, "number"},  {"f_float", FieldType::Float, "number"},
        {"f_money", FieldType::Currency, "string"},  {"f_bcd", FieldType::BCD, "number"},
        {"f_fmtbcd", FieldType::FMTBCD, "number"},   {"f_text", FieldType::String, "string"},
        {"f_wide", FieldType::WideString, "string"}, {"f_bool", FieldType::Boolean, "string"},
        {"f_date", FieldType::Date, "date"},         {"f_time", FieldType::Time, "date"},
        {"f_stamp", FieldType::DateTime, "date"},    {"f_hidden", FieldType::String, ""},
        {"f_keyed", FieldType::Integer, "string"},   {"f_keyeddate", FieldType::Date, "date"}};
    for (const Def &d : defs)
        mem->FieldDefs().Add(QLatin1String(d.name), d.type, d.type == FieldType::BCD ? 2 : 20);
    mem->CreateDataSet();
    // The find action shows no dialog on an empty list, so one record is needed.
    mem->AppendRecord({Variant(1)});
    frame->OnRefresh = TRefreshEvent(this, [&](TDataSet *&d) { d = mem.get(); });
    frame->RefreshCurrent();
    frame->SetMultiSelect(true); // a check-box column
    frame->FindColumn(QStringLiteral("f_hidden"), true)->SetVisible(false);
    frame->FindColumn(QStringLiteral("f_keyed"), true)->PickList()->Add(QStringLiteral("一"));
    frame->FindColumn(QStringLiteral("f_keyed"), true)->KeyList()->Add(QStringLiteral("1"));
    frame->FindColumn(QStringLiteral("f_keyeddate"), true)->PickList()->Add(QStringLiteral("x"));
    frame->FindColumn(QStringLiteral("no_such_field"), true); // a column without its field
    frame->FindColumn(QStringLiteral("f_text"), true)->Title()->SetCaption(QStringLiteral("文本"));

    QStringList names, kinds;
    EXPECT_TRUE(Find(
        [&](TSelectForm *dlg) {
            // Each of the ten field combos offers the same number of fields, also those of rows
            // not yet added. The last one can therefore stand for all of them below.
            for (int N = 1; N <= 10; ++N)
                EXPECT_EQ(dlg->zd(N)->Items()->Count(), dlg->zd(1)->Items()->Count());
            for (int i = 0; i < dlg->zd(10)->Items()->Count(); ++i) {
                // Values holds the field names and Items the titles, both under the same index,
                // which is also the index into FieldKinds.
                names << dlg->zd(10)->Values()->Get(i);
                kinds << dlg->FieldKinds.at(i);
            }
            // Index 9 is f_text, the tenth definition; nothing before it is left out, so the index
            // in the combo equals the one in `defs`.
            EXPECT_EQ(dlg->zd(1)->Items()->Get(9), QStringLiteral("文本")) << "the title";
            // The list of kinds is sized by all columns of the grid plus one, not by the fields
            // offered, so it is longer than the combo's list. Its first entries belong to the
            // offered fields.
            EXPECT_EQ(dlg->FieldKinds.size(), frame->DBGridEh1->Columns()->Count() + 1);
            EXPECT_EQ(dlg->zd(1)->ItemIndex(), 0);
            EXPECT_TRUE(dlg->cEdit(1)->Visible()) << "row 1 set up for f_small";
        },
        false));
    QStringList expectedNames, expectedKinds;
    // Skips f_hidden, whose expected kind is empty.
    for (const Def &d : defs)
        if (*d.kind) {
            expectedNames << QLatin1String(d.name);
            expectedKinds << QLatin1String(d.kind);
        }
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(kinds, expectedKinds);
    frame->SetMultiSelect(false);
    // The handler refers to `mem`, and the data source points to it. `mem` is freed at the end of
    // this test, before TearDown takes the frame down, so both links must be cut here.
    frame->OnRefresh = nullptr;
    frame->dsData->SetDataSet(nullptr);
}

// On a column without pick list an empty value: "开头是" and "包含" are never met, "不包含"
// and "结尾是" always, so that the first two remove everything and the others nothing.
TEST_F(FindList, EmptyValuesOnTheServerList)
{
    struct Case
    {
        const char *code;
        bool keepsAll;
    };
    for (const Case c :
         {Case{"2", false}, Case{"4", false}, Case{"5", true}, Case{"3", true}, Case{"99", true}}) {
        SCOPED_TRACE(c.code);
        // The first case loads the list and the later ones read the same answer again. Without the
        // refresh the case "2" would leave an empty list, on which the next Find shows no dialog.
        if (!server)
            LoadServerList();
        else
            frame->RefreshCurrent();
        const int before = ds->RecordCount();
        ASSERT_TRUE(Find({{"vc_qsmc", c.code, ""}}));
        EXPECT_EQ(ds->RecordCount(), c.keepsAll ? before : 0);
        // Checked in every case, also where the scan has removed the last record.
        EXPECT_FALSE(ds->ControlsDisabled());
    }
}

TEST_F(FindList, TextConditionsOnTheServerListAndRefreshBringsAllBack)
{
    LoadServerList();
    const std::vector<qint64> all = Ids();
    const std::vector<qint64> kept =
        IdsWhere(QStringLiteral("vc_qsmc"), [](const QString &t) { return t.contains(u"股份"); });
    // The expected rows must be a real part of the list. Otherwise a filter that removes
    // everything, or nothing, could pass.
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), all.size());
    ASSERT_TRUE(Find({{"vc_qsmc", "4", QStringLiteral("股份")}}));
    EXPECT_EQ(Ids(), kept);
    // After the scan the first remaining record is the current one.
    EXPECT_EQ(ds->RecNo(), 1);

    frame->acRefresh->Execute();
    EXPECT_EQ(Ids(), all) << "the filter removes rows from the loaded list only";
}

TEST_F(FindList, ADateGreaterKeepsTheLaterDays)
{
    Load(TypedAnswer(TypedRows));
    // The empty text and the 0 only fill the places before the date. Rows 1 (11-02) and 2 (11-03,
    // the same day) are not greater; rows 3, 4 and 6 are.
    ASSERT_TRUE(Find({{"d_rq", "6", {}, 0, EncodeDate(2011, 11, 3)}}));
    EXPECT_EQ(Ids(), (std::vector<qint64>{3, 4, 6})) << "the row without a date goes too";
}

TEST_F(FindList, AnUntickedDateMeetsOnlyEmptyDates)
{
    Load(TypedAnswer(TypedRows));
    // The date is the one of row 2. If the missing tick were ignored, row 2 would stay; with the
    // tick off the value is empty and equals only the empty date of row 5.
    Condition c{"d_rq", "0", {}, 0, EncodeDate(2011, 11, 3)};
    c.dateTicked = false;
    ASSERT_TRUE(Find({c}));
    EXPECT_EQ(Ids(), (std::vector<qint64>{5}));
}

// Several rows are joined by AND, also on the same field; "等于" compares number texts.
TEST_F(FindList, NumberRowsAreJoinedByAnd)
{
    Load(TypedAnswer(TypedRows));
    // Above 99 leaves 150.5, 100 and 1000, and below 1000 then leaves 150.5 and 100, the rows 1
    // and 3. Both limits are themselves quantities in the list and drop out.
    ASSERT_TRUE(Find({{"n_sl", "6", {}, 99}, {"n_sl", "7", {}, 1000}}));
    EXPECT_EQ(Ids(), (std::vector<qint64>{1, 3}));

    // A filter works on what is left in the list, so each new condition needs the full list back.
    frame->RefreshCurrent();
    // The number editor has to give "100" and not "100.00", because the equal condition compares
    // texts and the field's text is "100".
    ASSERT_TRUE(Find({{"n_sl", "0", {}, 100}}));
    EXPECT_EQ(Ids(), (std::vector<qint64>{3}));

    frame->RefreshCurrent();
    // Only row 6 is below 0, with -20, and its name contains the text too; the blank inside the
    // name does not matter.
    ASSERT_TRUE(Find({{"n_sl", "7", {}, 0}, {"vc_name", "4", QStringLiteral("证券")}}));
    EXPECT_EQ(Ids(), (std::vector<qint64>{6}));
}

// Keys compare whole: with the keys 1 and 11 and only the entry of 11 matching, the records
// with the key 1 go.
TEST_F(FindList, PickListKeysOneAndEleven)
{
    Load(TypedAnswer(TypedRows));
    SetPickList(QStringLiteral("l_lx"),
                {{"1", QStringLiteral("上海会员")}, {"11", QStringLiteral("深圳会员")}});
    // PickListKeys takes the position of the column in the grid, not the field name.
    const int column = frame->FindColumn(QStringLiteral("l_lx"), false)->Index();
    QStringList keys;
    // Returns the keys of the entries whose text meets the condition. Only the second text
    // contains the value, so only its key comes back.
    TBaseListFrame::PickListKeys(frame->DBGridEh1, column, QStringLiteral("深圳"),
                                 QStringLiteral("4"), keys);
    EXPECT_EQ(keys, QStringList{QStringLiteral("11")});
    // `keys` still holds "11" from the call before. The expected list has it once, so the function
    // replaces the list and does not append. The blank code is met by both entries.
    TBaseListFrame::PickListKeys(frame->DBGridEh1, column, QString(), QStringLiteral("99"), keys);
    EXPECT_EQ(keys, QStringList({QStringLiteral("1"), QStringLiteral("11")}));
    // The grid has no column 99; the list is emptied and no old keys are left in it.
    TBaseListFrame::PickListKeys(frame->DBGridEh1, 99, QString(), QStringLiteral("99"), keys);
    EXPECT_TRUE(keys.isEmpty());

    ASSERT_TRUE(Find({{"l_lx", "4", QStringLiteral("深圳")}}));
    EXPECT_EQ(Ids(), (std::vector<qint64>{2, 4, 6}));

    frame->RefreshCurrent();
    // The matching entry has the key 1. If that key were searched inside the record's text, the
    // rows with 11 would stay as well. Row 5 has no key and goes in both runs.
    ASSERT_TRUE(Find({{"l_lx", "0", QStringLiteral("上海会员")}}));
    EXPECT_EQ(Ids(), (std::vector<qint64>{1, 3}));
}

// A date column with a pick list is a date row: its value is the picker's date, compared with
// the pick-list texts as dates (not the text of the hidden text edit).
TEST_F(FindList, ADatePickListRowTakesThePickersDate)
{
    Load(TypedAnswer(TypedRows));
    // The keys are written like the field's text, as the record's date is looked up among them.
    SetPickList(QStringLiteral("d_rq"), {{"2011-11-02", QStringLiteral("2011-11-02")},
                                         {"2011-11-04", QStringLiteral("2011-11-04")},
                                         {"2011-12-01", QStringLiteral("2011-12-01")}});
    ASSERT_TRUE(Find([](TSelectForm *dlg) {
        // Set before the row is turned into a date row, which hides this edit. If its text were
        // used as the value, no entry would be later than it and the list would be emptied.
        dlg->Edit(1)->SetText(QStringLiteral("left over"));
        Fill(dlg, {{"d_rq", "6", {}, 0, EncodeDate(2011, 11, 3)}});
        EXPECT_TRUE(dlg->dEdit(1)->Visible());
    }));
    // The texts 2011-11-04 and 2011-12-01 are later than the picker's date, so their keys keep
    // rows 3 and 4. Row 6 (2012-01-15) is later too, but its date is not in the pick list, so it
    // goes.
    EXPECT_EQ(Ids(), (std::vector<qint64>{3, 4}));
}

// A blank row restricts nothing on a plain column; on a pick-list column it keeps exactly the
// records whose key is one of the column's keys.
TEST_F(FindList, BlankRowsOnTheServerList)
{
    LoadServerList();
    const std::vector<qint64> all = Ids();
    // The text is filled in on purpose: under the blank code it must not count.
    ASSERT_TRUE(Find({{"vc_qsdm", "99", "anything"}}));
    EXPECT_EQ(Ids(), all);

    SetPickList(QStringLiteral("l_qshylx"), {{"1", QStringLiteral("上交所会员")},
                                             {"2", QStringLiteral("深交所会员")},
                                             {"3", QStringLiteral("沪深两所会员")}});
    frame->RefreshCurrent();
    const std::vector<qint64> keyed = IdsWhere(QStringLiteral("l_qshylx"), [](const QString &t) {
        return t == u"1" || t == u"2" || t == u"3";
    });
    ASSERT_LT(keyed.size(), all.size()) << "some brokers have no or another membership type";
    ASSERT_TRUE(Find({{"l_qshylx", "99", ""}}));
    EXPECT_EQ(Ids(), keyed);

    frame->RefreshCurrent();
    const std::vector<qint64> twoExchanges = IdsWhere(
        QStringLiteral("l_qshylx"), [](const QString &t) { return t == u"1" || t == u"2"; });
    // All three texts end with 所会员, so the first row keeps the keys 1, 2 and 3. The second row
    // takes out the key 3, and a record must meet both, which leaves 1 and 2.
    ASSERT_TRUE(
        Find({{"l_qshylx", "3", QStringLiteral("所会员")}, {"l_qshylx", "1", "沪深两所会员"}}));
    EXPECT_EQ(Ids(), twoExchanges);
}

// While the scan runs the grid is not told of each record and the wait window says what
// goes on; it is gone afterwards.
TEST_F(FindList, TheWaitWindowAndTheDisabledControlsDuringTheScan)
{
    Load(TypedAnswer(TypedRows));
    QStringList waitTexts;
    // Starts true and is combined with the state at each deletion, so one deletion with enabled
    // controls turns it false for good. Without a deletion it would stay true; the count of two
    // wait texts below rules that out.
    bool disabled = true;
    // BeforeDelete runs inside the scan, once for each record removed, which makes it the place to
    // look at the wait window and the controls while the scan is at work.
    ds->BeforeDelete = TDataSetNotifyEvent(this, [&](TDataSet *d) {
        waitTexts << kxlib::WaitFormText();
        disabled = disabled && d->ControlsDisabled();
    });
    // The text the window shows when it goes: the closing one.
    QStringList closing;
    // Installed on the application, the filter sees the events of every object before the object
    // itself does. It can therefore read the label of a window it has no pointer to and that is
    // gone when Find returns.
    struct HideSpy : QObject
    {
        QStringList *texts = nullptr;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Hide && o->objectName() == QLatin1String("kxWaitForm"))
                if (auto *label = o->findChild<QLabel *>(QStringLiteral("lblWait")))
                    *texts << label->text();
            // False passes the event on, so that watching changes nothing.
            return false;
        }
    } spy;
    spy.texts = &closing;
    qApp->installEventFilter(&spy);
    ASSERT_TRUE(Find({{"vc_name", "4", QStringLiteral("证券")}}));
    qApp->removeEventFilter(&spy);
    EXPECT_EQ(Ids(), (std::vector<qint64>{1, 2, 4, 6}));
    // The names of rows 3 and 5 do not contain the text, which makes two deletions. It is an
    // ASSERT because the next line reads the first entry.
    ASSERT_EQ(waitTexts.size(), 2);
    EXPECT_EQ(waitTexts[0], QStringLiteral("正在努力为您筛选数据，请稍候..."));
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(kxlib::WaitFormWindow(), nullptr);
    EXPECT_EQ(closing, QStringList{QStringLiteral("筛选数据成功")});
    EXPECT_EQ(LiveSelectForms(), 0);
}

// An error in the middle of the scan goes on to the caller; the controls are enabled, the
// wait window closed, the dialog freed, and what was removed until then stays removed.
TEST_F(FindList, AnErrorInTheMiddleOfTheScan)
{
    Load(TypedAnswer(TypedRows));
    int deletes = 0;
    ds->BeforeDelete = TDataSetNotifyEvent(this, [&](TDataSet *) {
        // The first deletion goes through and the second is refused. From the end of the list, row
        // 6 is kept, row 5 deleted, row 4 kept, and row 3 is where the error comes.
        if (++deletes == 2)
            throw EDatabaseError(QStringLiteral("the data set refuses to delete"));
    });
    // The error leaves the modal hook set, since Find is left before its last lines; TearDown
    // clears it.
    EXPECT_THROW(Find({{"vc_name", "4", QStringLiteral("证券")}}), EDatabaseError);
    EXPECT_EQ(ds->RecordCount(), int(TypedRows.size()) - 1);
    // A forward scan would have removed row 3 and failed at row 5, so the missing id tells the
    // direction.
    EXPECT_EQ(Ids(), (std::vector<qint64>{1, 2, 3, 4, 6})) << "the scan runs backwards";
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(kxlib::WaitFormWindow(), nullptr);
    EXPECT_EQ(LiveSelectForms(), 0);
    // The handler refers to the local counter and must not outlive it.
    ds->BeforeDelete = nullptr;
}

// A row whose field combo selects nothing is no condition: it is neither set up nor tested.
TEST_F(FindList, ARowWithoutAFieldIsNoCondition)
{
    Load(TypedAnswer(TypedRows));
    ASSERT_TRUE(Find([](TSelectForm *dlg) {
        Fill(dlg, {{"vc_name", "4", QStringLiteral("证券")}});
        // The second row is added with a field, which is then taken away. The handler is called
        // directly, as a change made by the user would do it. The result must be the one of the
        // first row alone.
        dlg->ToolButton1Click(dlg->ToolButton1);
        dlg->zd(2)->SetItemIndex(-1);
        dlg->zd2Change(dlg->zd(2));
    }));
    EXPECT_EQ(Ids(), (std::vector<qint64>{1, 2, 4, 6}));
}

// The whole road as a person takes it: Ctrl+F on the grid opens the dialog in its own modal
// loop; a timer fills it with keys and clicks and presses "确定".
TEST_F(FindList, CtrlFThroughTheRealModalLoop)
{
    LoadServerList();
    // Key events and focus need an active window, which the tests through the modal hook do
    // without.
    kxtest::ShowActive(form.get());
    frame->DBGridEh1->SetFocus();
    // The prefix is taken from the first record, so at least that one meets the condition.
    ds->First();
    const QString prefix = ds->FieldByName(QStringLiteral("vc_qsdm"))->AsString().left(3);
    const std::vector<qint64> kept =
        IdsWhere(QStringLiteral("vc_qsdm"), [&](const QString &t) { return t.startsWith(prefix); });
    ASSERT_FALSE(kept.empty());

    bool driven = false;
    // The timer is set before the key press below, which does not return until the dialog is
    // closed. It fires in the dialog's own event loop, the only place where the open dialog can be
    // operated.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TSelectForm *>(QApplication::activeModalWidget());
        if (!dlg) {
            // If the dialog is not the active modal window, any one found is cancelled. Its loop
            // would otherwise never end and the test would hang; now it fails, because `driven`
            // stays false.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *f = qobject_cast<TSelectForm *>(w))
                    f->SetModalResult(mrCancel);
            return;
        }
        auto key = [](TWinControl *c, Qt::Key k) {
            // The arrow keys change the selection of the combo that has the focus, so the focus is
            // set before each key.
            c->SetFocus();
            QTest::keyClick(c->NativeWindow(), k);
        };
        // The limit of 20 keeps a missing field from looping for ever; `driven` then reports it.
        for (int i = 0; i < 20 && dlg->zd(1)->GetValue() != u"vc_qsdm"; ++i)
            key(dlg->zd(1), Qt::Key_Down);
        key(dlg->tj(1), Qt::Key_Down); // 不等于
        key(dlg->tj(1), Qt::Key_Down); // 开头是
        QTest::mouseClick(dlg->Edit(1)->LineEdit(), Qt::LeftButton);
        QTest::keyClicks(dlg->Edit(1)->LineEdit(), prefix);
        // Checks that the keys reached the right field and code "2". It must be read before the
        // click on the button, after which the dialog is freed.
        driven = dlg->zd(1)->GetValue() == u"vc_qsdm" && dlg->tj(1)->GetValue() == u"2";
        QTest::mouseClick(dlg->BBtnOK->ButtonWidget(), Qt::LeftButton);
    });
    // The state of the action has to be current first, as a disabled action does not react to its
    // shortcut.
    frame->acFind->Update();
    ASSERT_TRUE(frame->acFind->Enabled());
    // SetUp cleared the modal hook, so this runs the real loop and returns after the timer has
    // closed the dialog.
    QTest::keyClick(frame->DBGridEh1->NativeWindow(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(driven);
    EXPECT_EQ(Ids(), kept);
    EXPECT_EQ(kxlib::WaitFormWindow(), nullptr);
    EXPECT_EQ(LiveSelectForms(), 0);
}

// A frame with FindEnabled off offers no find at all.
TEST_F(FindList, FindDisabledDoesNothingOnCtrlF)
{
    Load(TypedAnswer(TypedRows));
    frame->SetFindEnabled(false);
    bool shown = false;
    // Here the hook only reports. Should the dialog open after all, it is cancelled at once and
    // the test does not wait in a real modal loop.
    TCustomForm::SetModalHook([&](TCustomForm *) {
        shown = true;
        return mrCancel;
    });
    frame->acFind->Update();
    // The key goes to the grid in the same way as in the test above, where it opens the dialog;
    // the difference is the FindEnabled setting.
    QTest::keyClick(frame->DBGridEh1->NativeWindow(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(shown);
    EXPECT_EQ(ds->RecordCount(), int(TypedRows.size()));
}

} // namespace
