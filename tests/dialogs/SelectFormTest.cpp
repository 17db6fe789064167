// The filter condition dialog with real input, offscreen: its form definition, the rows and
// their kinds, adding rows, the memory of the last conditions in the host's ini file
// (restoring, compacting, saving) and a missing ini file.
#include "dialogs/BaseListFrame_Select.h"

#include "hostlib/Kxcalendar.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxiniutils.h"
#include "hostlib/Kxwinutils.h"
#include "module/kxPubUtils.h"
#include "runtime/rtl/IniFiles.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/CurrencyEdit.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace kxrt;
using kxmod::TSelectForm;

namespace {

// One field the dialog can filter by: the title its combo box shows, the name the filter and the
// ini file use, and the kind that selects the condition list and the value editor. The pointers
// refer to string literals, so copies of the struct stay valid.
struct Offered
{
    const char16_t *title;
    const char *name;
    const char *kind;
};

// A text, a number and a date field, as a list frame offers them.
const std::vector<Offered> ThreeKinds = {
    {u"券商名称", "vc_qsmc", "string"}, {u"数量", "l_sl", "number"}, {u"日期", "d_rq", "date"}};

// Each test gets its own temporary folder, ini path and freshly built form. A test normally calls
// Offer first, then Remember if old conditions should exist, then RunModal. The restore runs while
// the dialog is being shown, so both calls must come before RunModal.
class SelectDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body but still run TearDown,
        // where resetting an empty form pointer does no harm.
        ASSERT_TRUE(FDir.isValid());
        // The path is set but no file is created; a test that skips Remember starts without an ini
        // file.
        iniPath = FDir.filePath(QStringLiteral("kxhost.ini"));
        kxlib::SetIniFilename(iniPath);
        form = std::make_unique<TSelectForm>();
    }
    void TearDown() override
    {
        // The form goes before the hook and the ini path it was used with. The hook holds
        // references to RunModal's locals, so it must be cleared before a later test shows a modal
        // form, and the path must not stay pointed at a folder that is about to be removed.
        form.reset();
        TCustomForm::SetModalHook({});
        kxlib::SetIniFilename(QString());
    }

    // What the find action does before it shows the dialog.
    void Offer(const std::vector<Offered> &fields)
    {
        // One entry more than there are fields: three fields give four entries, and the last keeps
        // its default empty value. NoOfferedFieldSetsNothingUp builds the same shape for zero
        // fields by resizing to 1.
        form->FieldKinds.resize(qsizetype(fields.size()) + 1);
        for (size_t i = 0; i < fields.size(); ++i) {
            // The kind sits at the same index as the item added below, so a row's item index also
            // finds its kind; the order of the two lists must stay in step.
            form->FieldKinds[qsizetype(i)] = QLatin1String(fields[i].kind);
            // Hidden rows are filled as well, because a row shown later by the button or by a
            // restore needs the fields already in its combo box.
            for (int N = 1; N <= TSelectForm::MaxConditions; ++N) {
                form->zd(N)->AddItemValue(QString::fromUtf16(fields[i].title),
                                          QLatin1String(fields[i].name));
                form->zd(N)->SetItemIndex(0);
            }
        }
        // Setting an index in code is followed by this call throughout the tests; it brings the
        // condition list and the visible editor in line with the chosen field. Key presses on the
        // combo box need no such call.
        form->zd1Change(form.get());
    }
    // The host's ini file with section LastSelect holding these keys.
    void Remember(const std::map<QString, QString> &keys)
    {
        TMemIniFile ini(iniPath);
        // A section the dialog has no business with; ConfirmRemembersEveryRowAndLeavesOlderKeys
        // checks that it survives a save.
        ini.WriteString(QStringLiteral("Other"), QStringLiteral("kept"), QStringLiteral("yes"));
        for (const auto &[key, value] : keys)
            ini.WriteString(QStringLiteral("LastSelect"), key, value);
        // The writes above stay in memory until this call puts them on disk, where the dialog and
        // Stored read them through ini objects of their own.
        ini.UpdateFile();
    }
    QString Stored(const QString &key) const
    {
        const TMemIniFile ini(iniPath);
        return ini.ReadString(QStringLiteral("LastSelect"), key, QStringLiteral("<none>"));
    }
    // Shows the dialog modally; `drive` acts on it as the user would and ends it.
    TModalResult RunModal(const std::function<void()> &drive)
    {
        // The hook stands in for the modal loop: it shows the form, runs the test's actions and
        // returns the result they left. Capturing by reference works because ShowModal calls it
        // before RunModal returns.
        TCustomForm::SetModalHook([&](TCustomForm *f) {
            kxtest::ShowActive(f);
            drive();
            // Read after the actions, so `drive` has to click OK or Cancel or set a result itself;
            // otherwise the caller gets mrNone.
            return f->ModalResult();
        });
        return form->ShowModal();
    }
    static void Click(TButton *button)
    {
        // A real mouse event on the native button, so a disabled button ignores it as it would for
        // a user. NineClicksGiveTenRowsAndDisableTheButton relies on that for its tenth click.
        QTest::mouseClick(button->ButtonWidget(), Qt::LeftButton);
    }
    static void Key(TWinControl *control, Qt::Key key)
    {
        // Focus moves first, so the control is in the state it would have when a user presses the
        // key.
        control->SetFocus();
        QTest::keyClick(control->NativeWindow(), key);
    }
    // Joins each shown item with its hidden value, such as "等于=0". A blank item with value 99
    // comes out as "=99". Both lists are read at the same index and must be equally long.
    static QStringList ItemsOf(const kxlib::TkxComboBoxValue *combo)
    {
        QStringList out;
        for (int i = 0; i < combo->Items()->Count(); ++i)
            out << combo->Items()->Get(i) + u'=' + combo->Values()->Get(i);
        return out;
    }
    // Counts rows by their visible field combo box. It is independent of ConditionCount, so
    // comparing the two shows whether the form's own count matches the screen.
    int ShownRows() const
    {
        int n = 0;
        for (int N = 1; N <= TSelectForm::MaxConditions; ++N)
            n += form->zd(N)->Visible() ? 1 : 0;
        return n;
    }

    QString iniPath;
    std::unique_ptr<TSelectForm> form;
    // Collects the message boxes shown during a test, so a test can assert that none appeared or
    // look at the text of one.
    kxtest::ShownBoxes messages;

private:
    // The X characters are replaced by a random suffix, which keeps tests apart. The folder and
    // its contents are removed when the fixture is destroyed, after TearDown has released the
    // form.
    QTemporaryDir FDir{kxtest::TempRoot() + QStringLiteral("/selectform-XXXXXX")};
};

// Looks at the form as constructed, before fields are offered or the dialog is shown.
TEST_F(SelectDialog, FormDefinition)
{
    EXPECT_EQ(form->Caption(), QStringLiteral("筛选条件设置"));
    EXPECT_EQ(form->Width(), 397);
    EXPECT_EQ(form->Height(), 150);
    EXPECT_EQ(form->Position(), poScreenCenter);
    EXPECT_FALSE(form->PanelHead->Visible());
    EXPECT_EQ(form->PanelMiddle->Align(), alClient);
    EXPECT_EQ(form->BBtnOK->ModalResult(), mrOk);
    EXPECT_EQ(form->BBtnCancel->ModalResult(), mrCancel);
    EXPECT_EQ(form->ConditionCount(), 1);
    EXPECT_EQ(form->ToolButton1->Caption(), QStringLiteral("新增筛选项"));
    EXPECT_EQ(form->ToolButton1->Parent(), form->PanelMiddle);
    EXPECT_EQ(form->ToolButton1->Left(), 302);
    EXPECT_EQ(form->ToolButton1->Top(), 5);

    struct Place
    {
        const char *prefix;
        int left, width;
    };
    // The three value editors share one position and size, so switching a row's kind swaps editors
    // in place without moving anything.
    const Place places[] = {{"zd", 22, 114},
                            {"tj", 150, 73},
                            {"Edit", 237, 129},
                            {"cEdit", 237, 129},
                            {"dEdit", 237, 129}};
    for (int N = 1; N <= 10; ++N) {
        for (const Place &p : places) {
            const QString name = QLatin1String(p.prefix) + QString::number(N);
            auto *c = form->FindComponent<TControl>(name);
            // Fatal, because the checks below dereference the pointer.
            ASSERT_NE(c, nullptr) << name.toStdString();
            EXPECT_EQ(c->Parent(), form->PanelMiddle) << name.toStdString();
            // Rows are 30 pixels apart from a first top of 40: row 2 is at 70 and row 10 at 310.
            EXPECT_EQ(c->Top(), 40 + 30 * (N - 1)) << name.toStdString();
            EXPECT_EQ(c->Left(), p.left) << name.toStdString();
            EXPECT_EQ(c->Width(), p.width) << name.toStdString();
            // At the start one row is visible, with the text editor as its value editor; the
            // number and date editors are hidden even there.
            const bool shownAtStart =
                N == 1 && (QLatin1String(p.prefix) == "zd" || QLatin1String(p.prefix) == "tj" ||
                           QLatin1String(p.prefix) == "Edit");
            EXPECT_EQ(c->Visible(), shownAtStart) << name.toStdString();
            if (QLatin1String(p.prefix) != "Edit") {
                EXPECT_EQ(c->font().family(), QStringLiteral("宋体")) << name.toStdString();
                EXPECT_EQ(c->font().pixelSize(), 12) << name.toStdString();
            }
        }
        EXPECT_EQ(form->zd(N)->DropDownCount(), 16);
        EXPECT_EQ(form->tj(N)->DropDownCount(), 16);
        EXPECT_EQ(form->cEdit(N)->DisplayFormat(), QStringLiteral(",0.00;-,0.00"));
        EXPECT_TRUE(form->cEdit(N)->FormatOnEditing());
        EXPECT_EQ(form->cEdit(N)->MaxLength(), 21);
        EXPECT_FALSE(form->cEdit(N)->AutoSize());
        EXPECT_EQ(form->dEdit(N)->Kind(), kxlib::TkxfDateTimePicker::dtkDate);
        EXPECT_EQ(form->dEdit(N)->DateMode(), kxlib::TkxfDateTimePicker::dmComboBox);
        EXPECT_EQ(form->dEdit(N)->DateFormat(), kxlib::TkxfDateTimePicker::dfShort);
        EXPECT_FALSE(form->dEdit(N)->ParseInput());
    }
    // Rows are numbered from 1 to 10, and a number outside that range gives a null pointer rather
    // than a neighbouring row.
    EXPECT_EQ(form->zd(11), nullptr);
    EXPECT_EQ(form->zd(0), nullptr);
}

// Inside the rows the tab order is the reading order: field, condition and the value editors
// (one shown at a time) row after row, then the button that adds a row.
TEST_F(SelectDialog, TabOrderFollowsTheRowsAsTheyRead)
{
    // Fifty editors plus the button make 51 names. Hidden controls are part of the order, so rows
    // shown later already have their place in it.
    QStringList expected;
    for (int N = 1; N <= 10; ++N)
        for (const char *prefix : {"zd", "tj", "Edit", "cEdit", "dEdit"})
            expected << QLatin1String(prefix) + QString::number(N);
    expected << QStringLiteral("ToolButton1");
    QStringList actual;
    for (TWinControl *c : form->PanelMiddle->TabList())
        actual << c->Name();
    EXPECT_EQ(actual, expected);
}

// The dialog opens on the first row's field; Enter walks the row to the button and never
// confirms; a quote typed into a text value stays (the filter quotes it itself).
TEST_F(SelectDialog, OpensOnTheFirstFieldAndEnterMovesOnWithoutConfirming)
{
    Offer(ThreeKinds);
    QStringList walk;
    QString typed;
    const TModalResult result = RunModal([&] {
        // The control the dialog chose; the real-window suite checks that typed text lands
        // there through the window manager.
        TWinControl *first = form->ActiveControl();
        walk << (first ? first->Name() : QStringLiteral("<none>"));
        if (first)
            first->SetFocus();
        for (int i = 0; i < 3; ++i) {
            // The key goes to whatever has the focus, so each press continues from where the last
            // one led. Three presses go from zd1 over tj1 and Edit1 to ToolButton1, passing over
            // the hidden cEdit1 and dEdit1.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            TWinControl *c = WinControlOfWidget(QApplication::focusWidget());
            walk << (c ? c->Name() : QStringLiteral("<none>"));
        }
        EXPECT_EQ(form->ModalResult(), mrNone) << "Enter confirmed the dialog";
        form->Edit(1)->SetFocus();
        QTest::keyClicks(form->Edit(1)->NativeWindow(), QStringLiteral("O'Neil"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        typed = form->Edit(1)->Text();
        EXPECT_EQ(form->ModalResult(), mrNone);
        // Ends the dialog without a click, since the walk must be shown not to have ended it.
        form->SetModalResult(mrCancel);
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(walk, (QStringList{"zd1", "tj1", "Edit1", "ToolButton1"}));
    EXPECT_EQ(typed, QStringLiteral("O'Neil"));
}

// With no memory one row shows: the first offered field, "等于", and the editor of its kind.
TEST_F(SelectDialog, FirstRowFollowsTheKindOfTheFirstField)
{
    struct Case
    {
        const char *kind;
        QStringList conditions;
    };
    // The blank entry 99 comes first in both lists, which puts "等于" at index 1. Codes 2 to 5 are
    // for text alone, 6 and 7 for ordered values alone.
    const QStringList text = {"=99",      "等于=0", "不等于=1", "开头是=2",
                              "结尾是=3", "包含=4", "不包含=5"};
    const QStringList ordered = {"=99", "等于=0", "不等于=1", "大于=6", "小于=7"};
    // The last case has an unknown kind and is expected to behave as a date, so date is the
    // fallback rather than an exact match.
    const Case cases[] = {
        {"string", text}, {"number", ordered}, {"date", ordered}, {"anything else", ordered}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // A new form for each kind, because Offer adds items to the combo boxes and would pile up
        // the fields of earlier cases.
        form = std::make_unique<TSelectForm>();
        // The second field is always text, so a row set up from the last field instead of the
        // first would fail the number and date cases.
        Offer({{u"字段", "f", c.kind}, {u"其他", "g", "string"}});
        RunModal([&] {
            EXPECT_EQ(ShownRows(), 1);
            EXPECT_EQ(form->zd(1)->ItemIndex(), 0);
            EXPECT_EQ(ItemsOf(form->tj(1)), c.conditions);
            EXPECT_EQ(form->tj(1)->GetValue(), QStringLiteral("0"));
            const QString kind = QLatin1String(c.kind);
            EXPECT_EQ(form->Edit(1)->Visible(), kind == "string");
            EXPECT_EQ(form->cEdit(1)->Visible(), kind == "number");
            const bool isDate = kind != "string" && kind != "number";
            EXPECT_EQ(form->dEdit(1)->Visible(), isDate);
            if (isDate) {
                EXPECT_EQ(form->dEdit(1)->Date(), kxmod::GetAccountDate());
                EXPECT_TRUE(form->dEdit(1)->ShowCheckbox());
                EXPECT_TRUE(form->dEdit(1)->Checked());
            }
            EXPECT_EQ(form->Height(), 150);
            Click(form->BBtnCancel);
        });
    }
}

TEST_F(SelectDialog, NineClicksGiveTenRowsAndDisableTheButton)
{
    Offer(ThreeKinds);
    RunModal([&] {
        // Taken once the dialog is showing, so the later positions are measured from where it was
        // placed on screen.
        const int top = form->Top();
        for (int i = 1; i <= 9; ++i) {
            ASSERT_TRUE(form->ToolButton1->Enabled());
            Click(form->ToolButton1);
            EXPECT_EQ(form->ConditionCount(), i + 1);
            // Each new row adds 30 pixels of height and half of that goes upwards: after nine
            // clicks the top is 135 pixels higher.
            EXPECT_EQ(form->Top(), top - 15 * i) << "grows about its centre";
        }
        EXPECT_EQ(ShownRows(), 10);
        EXPECT_FALSE(form->ToolButton1->Enabled());
        // 150 for the first row plus nine times 30.
        EXPECT_EQ(form->Height(), 420);
        // Each new row is set up for the first field, a text field here.
        EXPECT_TRUE(form->Edit(10)->Visible());
        EXPECT_EQ(form->tj(10)->GetValue(), QStringLiteral("0"));
        // The button is disabled by now, so this click must leave the count at ten.
        Click(form->ToolButton1);
        EXPECT_EQ(form->ConditionCount(), 10);
        Click(form->BBtnCancel);
    });
}

TEST_F(SelectDialog, SwitchingFromATextToANumberField)
{
    Offer(ThreeKinds);
    RunModal([&] {
        form->Edit(1)->SetFocus();
        QTest::keyClicks(form->Edit(1)->LineEdit(), QStringLiteral("abc"));
        // "Contains" does not exist for numbers, so the change of field below cannot keep it and
        // has to choose again.
        form->tj(1)->SetValue(QStringLiteral("4"));
        Key(form->zd(1), Qt::Key_Down); // 券商名称 -> 数量
        EXPECT_EQ(form->zd(1)->GetValue(), QStringLiteral("l_sl"));
        EXPECT_EQ(ItemsOf(form->tj(1)),
                  QStringList({"=99", "等于=0", "不等于=1", "大于=6", "小于=7"}));
        // Index 1 is "等于", just after the blank entry: the switch falls back to equality, not to
        // the empty condition.
        EXPECT_EQ(form->tj(1)->ItemIndex(), 1);
        EXPECT_FALSE(form->Edit(1)->Visible());
        EXPECT_TRUE(form->cEdit(1)->Visible());
        EXPECT_FALSE(form->dEdit(1)->Visible());
        EXPECT_EQ(form->Edit(1)->Text(), QStringLiteral("abc")) << "kept, hidden";
        Key(form->zd(1), Qt::Key_Down); // -> 日期
        EXPECT_TRUE(form->dEdit(1)->Visible());
        EXPECT_FALSE(form->cEdit(1)->Visible());
        Click(form->BBtnCancel);
    });
}

// The number edit hands the filter the plain number text, whatever it shows.
TEST_F(SelectDialog, ValueTextsOfTheThreeKinds)
{
    Offer(ThreeKinds);
    // The spaces around the text must reach the filter untouched; text values are not trimmed.
    form->Edit(1)->SetText(QStringLiteral(" 证券 "));
    EXPECT_EQ(form->RowValueText(1), QStringLiteral(" 证券 "));
    form->zd(1)->SetItemIndex(1);
    form->zd1Change(form.get());
    // The display adds grouping and two decimals, while the row's value has neither:
    // "1,234,567.50" on screen is "1234567.5" for the filter, and 100 is "100", not "100.00".
    form->cEdit(1)->SetValue(1234567.5);
    EXPECT_EQ(form->cEdit(1)->Text(), QStringLiteral("1,234,567.50"));
    EXPECT_EQ(form->RowValueText(1), QStringLiteral("1234567.5"));
    form->cEdit(1)->SetValue(100);
    EXPECT_EQ(form->RowValueText(1), QStringLiteral("100"));
    form->zd(1)->SetItemIndex(2);
    form->zd1Change(form.get());
    form->dEdit(1)->SetDateTime(EncodeDate(2011, 11, 3));
    EXPECT_EQ(form->RowValueText(1), QStringLiteral("2011-11-03"));
    // Clearing the check box empties the value although the editor still holds a date, so an
    // unchecked date reads as no value.
    form->dEdit(1)->SetChecked(false);
    EXPECT_EQ(form->RowValueText(1), QString());
}

// A list that offers no field: no row can be set up, and none has a value.
TEST_F(SelectDialog, NoOfferedFieldSetsNothingUp)
{
    form->FieldKinds.resize(1);
    form->zd1Change(form.get());
    // No item is selected, so the row has no index to look up a kind with. The condition list
    // stays empty and the text editor remains visible as built.
    EXPECT_EQ(form->RowField(1), -1);
    EXPECT_EQ(form->tj(1)->Items()->Count(), 0);
    EXPECT_TRUE(form->Edit(1)->Visible());
    EXPECT_EQ(form->RowValueText(1), QString());
}

// Rows that cannot be matched are dropped and the later ones move up: stored rows 2 and 3 become
// rows 1 and 2, each keeping its own condition and value.
TEST_F(SelectDialog, RestoresThreeRowsOfWhichTheFirstIsNotOffered)
{
    Offer(ThreeKinds);
    Remember({{"iCount", "3"},
              {"FieldName1", "gone"},
              {"FieldTJ1", "2"},
              {"FieldValue1", "x"},
              {"FieldName2", "l_sl"},
              {"FieldTJ2", "6"},
              {"FieldValue2", "12.5"},
              {"FieldName3", "vc_qsmc"},
              {"FieldTJ3", "4"},
              {"FieldValue3", "证券"}});
    RunModal([&] {
        EXPECT_EQ(form->ConditionCount(), 2);
        EXPECT_EQ(ShownRows(), 2);
        // The restore adds 30 for each restored row, including the first: 150 + 2 * 30. Two rows
        // reached by clicking give 180 instead.
        EXPECT_EQ(form->Height(), 210);
        EXPECT_EQ(form->zd(1)->GetValue(), QStringLiteral("l_sl"));
        EXPECT_EQ(form->tj(1)->GetValue(), QStringLiteral("6"));
        EXPECT_TRUE(form->cEdit(1)->Visible());
        EXPECT_DOUBLE_EQ(form->cEdit(1)->Value(), 12.5);
        EXPECT_EQ(form->zd(2)->GetValue(), QStringLiteral("vc_qsmc"));
        EXPECT_EQ(form->tj(2)->GetValue(), QStringLiteral("4"));
        EXPECT_EQ(form->Edit(2)->Text(), QStringLiteral("证券"));
        EXPECT_TRUE(form->ToolButton1->Enabled());
        Click(form->BBtnCancel);
    });
}

TEST_F(SelectDialog, RestoredValuesThatDoNotReadFallBack)
{
    Offer(ThreeKinds);
    Remember({{"iCount", "4"},
              {"FieldName1", "l_sl"},
              {"FieldValue1", "1,000"},
              {"FieldName2", "d_rq"},
              {"FieldTJ2", "7"},
              {"FieldValue2", "not a date"},
              {"FieldName3", "d_rq"},
              {"FieldValue3", "2011-11-03"},
              {"FieldName4", ""}});
    RunModal([&] {
        // The fourth row has an empty name, which matches no offered field, so three of the four
        // remain.
        EXPECT_EQ(form->ConditionCount(), 3);
        EXPECT_EQ(form->tj(1)->GetValue(), QStringLiteral("0")) << "no FieldTJ: equal";
        // The grouping comma keeps "1,000" from reading as a number, so the value becomes 0 and
        // not 1000 or 1.
        EXPECT_DOUBLE_EQ(form->cEdit(1)->Value(), 0);
        EXPECT_EQ(form->tj(2)->GetValue(), QStringLiteral("7"));
        // An unreadable date becomes the account date, the same default a new date row has, while
        // the stored condition 7 is kept.
        EXPECT_EQ(form->dEdit(2)->Date(), kxmod::GetAccountDate());
        EXPECT_TRUE(form->dEdit(2)->Checked());
        EXPECT_EQ(form->dEdit(3)->Date(), EncodeDate(2011, 11, 3));
        Click(form->BBtnCancel);
    });
}

// Remembered names are compared whole with the offered ones.
TEST_F(SelectDialog, RememberedNamesMatchWhole)
{
    struct Case
    {
        const char *remembered;
        bool restored;
    };
    // The second name contains a comma, so "a" and "b" would match if names were looked up as
    // parts of a comma-separated list. The last two cases cover a stray quote and a difference in
    // letter case.
    const Case cases[] = {{"vc name", true}, {"a,b", true},  {"a", false},
                          {"b", false},      {"\"a", false}, {"VC NAME", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remembered);
        form = std::make_unique<TSelectForm>();
        Offer({{u"名称", "vc name", "string"}, {u"代码", "a,b", "string"}});
        // The file lives on between cases, but the same two keys are written each time, so a case
        // replaces the one before it.
        Remember({{"iCount", "1"}, {"FieldName1", QString::fromUtf8(c.remembered)}});
        RunModal([&] {
            // ConditionCount is 1 whether or not the row was restored, so the height tells the
            // cases apart: a restored first row adds 30.
            EXPECT_EQ(form->Height(), c.restored ? 180 : 150);
            if (c.restored) {
                EXPECT_EQ(form->zd(1)->GetValue(), QString::fromUtf8(c.remembered));
            }
            Click(form->BBtnCancel);
        });
    }
}

TEST_F(SelectDialog, AtMostTenRowsAreRestored)
{
    Offer(ThreeKinds);
    // The largest 32-bit signed value, paired with twelve stored rows, so both the count and the
    // rows exceed the ten the form has.
    std::map<QString, QString> keys{{"iCount", "2147483647"}};
    for (int k = 1; k <= 12; ++k)
        keys[QStringLiteral("FieldName%1").arg(k)] = QStringLiteral("vc_qsmc");
    Remember(keys);
    RunModal([&] {
        EXPECT_EQ(form->ConditionCount(), 10);
        // Ten restored rows add 30 each to the initial 150.
        EXPECT_EQ(form->Height(), 450);
        EXPECT_FALSE(form->ToolButton1->Enabled());
        Click(form->BBtnCancel);
    });
}

// A count far above the rows stored: the restore stops after the last stored FieldName
// instead of asking the file for two billion keys that are not there. Should it walk them,
// the watchdog ends the test process with its reason rather than the suite's timeout.
TEST_F(SelectDialog, ARememberedCountAboveTheStoredRowsEndsAtTheLastOne)
{
    Offer(ThreeKinds);
    Remember({{"iCount", "2147483647"},
              {"FieldName1", "vc_qsmc"},
              {"FieldValue1", "证券"},
              {"FieldName2", "l_sl"},
              {"FieldValue2", "3"}});
    std::mutex mutex;
    std::condition_variable shown;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate makes the wait correct even if the dialog is shown before this thread
        // starts waiting. The call returns false only when 60 seconds pass with `done` still
        // unset.
        if (!shown.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            std::fprintf(stderr, "the restore walked the remembered count instead of stopping "
                                 "at the last stored row\n");
            // The main thread would still be inside the restore and could not be unwound, so the
            // process ends at once, without running destructors or exit handlers.
            std::_Exit(1);
        }
    });
    RunModal([&] {
        {
            // Reaching this point means the restore is over, because it runs before the actions
            // do. The flag is written under the mutex the watchdog reads it with.
            const std::lock_guard lock(mutex);
            done = true;
        }
        shown.notify_one();
        EXPECT_EQ(form->ConditionCount(), 2);
        EXPECT_EQ(form->Edit(1)->Text(), QStringLiteral("证券"));
        EXPECT_TRUE(form->ToolButton1->Enabled());
        Click(form->BBtnCancel);
    });
    // The thread uses the local mutex, condition and flag, so it must finish before they go out of
    // scope; destroying a thread that is still joinable would also terminate the process.
    watchdog.join();
}

TEST_F(SelectDialog, ConfirmRemembersEveryRowAndLeavesOlderKeys)
{
    Offer(ThreeKinds);
    // The count covers five rows but only the fifth has a name, so the later checks can tell keys
    // that were left alone from keys that were rewritten.
    Remember({{"iCount", "5"}, {"FieldName5", "old"}, {"FieldTJ5", "3"}});
    const TModalResult r = RunModal([&] {
        EXPECT_EQ(form->ConditionCount(), 1) << "FieldName5 'old' is not offered";
        form->Edit(1)->SetText(QStringLiteral("证券")); // QTest types ASCII only
        Click(form->ToolButton1);
        Key(form->zd(2), Qt::Key_Down); // the number field
        form->cEdit(2)->SetFocus();
        // Selecting the present content makes the typed digits replace it instead of being
        // inserted into it.
        form->cEdit(2)->SelectAll();
        QTest::keyClicks(form->cEdit(2)->LineEdit(), QStringLiteral("1234.5"));
        Click(form->ToolButton1);
        // A new row starts on "等于" at index 1, so one step up reaches the blank entry with value
        // 99.
        Key(form->tj(3), Qt::Key_Up); // the blank condition
        Click(form->BBtnOK);
    });
    EXPECT_EQ(r, mrOk);
    // The row with the blank condition counts and is saved too.
    EXPECT_EQ(Stored("iCount"), QStringLiteral("3"));
    EXPECT_EQ(Stored("FieldName1"), QStringLiteral("vc_qsmc"));
    EXPECT_EQ(Stored("FieldTJ1"), QStringLiteral("0"));
    EXPECT_EQ(Stored("FieldValue1"), QStringLiteral("证券"));
    EXPECT_EQ(Stored("FieldName2"), QStringLiteral("l_sl"));
    EXPECT_EQ(Stored("FieldTJ2"), QStringLiteral("0"));
    EXPECT_EQ(Stored("FieldValue2"), QStringLiteral("1234.5"));
    EXPECT_EQ(Stored("FieldName3"), QStringLiteral("vc_qsmc"));
    EXPECT_EQ(Stored("FieldTJ3"), QStringLiteral("99"));
    EXPECT_EQ(Stored("FieldValue3"), QString());
    // Row 5 lies above the new count of 3, so its keys stay in the file but the next restore does
    // not take them up.
    EXPECT_EQ(Stored("FieldName5"), QStringLiteral("old"));
    EXPECT_EQ(Stored("FieldTJ5"), QStringLiteral("3"));
    const TMemIniFile ini(iniPath);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("kept"), {}),
              QStringLiteral("yes"));

    // What was confirmed comes back the next time, for a date row too.
    form = std::make_unique<TSelectForm>();
    Offer(ThreeKinds);
    RunModal([&] {
        EXPECT_EQ(form->ConditionCount(), 3);
        EXPECT_EQ(form->Edit(1)->Text(), QStringLiteral("证券"));
        EXPECT_DOUBLE_EQ(form->cEdit(2)->Value(), 1234.5);
        EXPECT_EQ(form->tj(3)->GetValue(), QStringLiteral("99"));
        Click(form->BBtnOK);
    });
}

TEST_F(SelectDialog, ADateRowIsRememberedAsTheHostWritesDates)
{
    Offer(ThreeKinds);
    // The dialog saves only into a file that already exists, so one is created here; the temporary
    // object closes it at the end of the statement.
    QFile(iniPath).open(QIODevice::WriteOnly); // an empty ini file
    RunModal([&] {
        form->zd(1)->SetItemIndex(2);
        form->zd1Change(form.get());
        form->dEdit(1)->SetDateTime(EncodeDate(2011, 11, 3));
        Click(form->BBtnOK);
    });
    EXPECT_EQ(Stored("iCount"), QStringLiteral("1"));
    EXPECT_EQ(Stored("FieldName1"), QStringLiteral("d_rq"));
    EXPECT_EQ(Stored("FieldValue1"), QStringLiteral("2011-11-03"));
}

TEST_F(SelectDialog, WithoutTheIniFileNothingIsRestoredOrWritten)
{
    Offer(ThreeKinds);
    const TModalResult r = RunModal([&] {
        EXPECT_EQ(form->ConditionCount(), 1);
        EXPECT_EQ(form->Height(), 150);
        // A second row makes the conditions differ from the initial state, so there is something
        // that could have been saved.
        Click(form->ToolButton1);
        Click(form->BBtnOK);
    });
    EXPECT_EQ(r, mrOk);
    EXPECT_FALSE(QFile::exists(iniPath)) << "the dialog never creates the host's ini file";
    // A missing file is a normal case and brings no message, unlike the unusable one in the last
    // test.
    EXPECT_TRUE(messages.empty());
}

TEST_F(SelectDialog, CancelWritesNothing)
{
    Offer(ThreeKinds);
    Remember({{"iCount", "1"}, {"FieldName1", "vc_qsmc"}, {"FieldValue1", "a"}});
    QFile before(iniPath);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The whole file is kept for a byte comparison, which would also reveal changes in layout or
    // key order.
    const QByteArray bytes = before.readAll();
    // Closed before the dialog runs, so an open handle cannot be what keeps the file unchanged.
    before.close();
    const TModalResult r = RunModal([&] {
        Click(form->ToolButton1);
        form->Edit(1)->SetText(QStringLiteral("b"));
        Click(form->BBtnCancel);
    });
    EXPECT_EQ(r, mrCancel);
    QFile after(iniPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

// An ini file that cannot be read or replaced (here a folder stands where it should be):
// nothing is restored, the failed save is reported, and the conditions still apply.
TEST_F(SelectDialog, AnUnusableIniFileIsReportedAndTheFilterGoesOn)
{
    Offer(ThreeKinds);
    // Creates a folder under the ini file's own name, so the path exists but can be neither read
    // nor replaced as a file.
    ASSERT_TRUE(QDir().mkpath(iniPath));
    const TModalResult r = RunModal([&] {
        EXPECT_EQ(form->ConditionCount(), 1);
        Click(form->BBtnOK);
    });
    // The failed save does not change the result, so the caller still applies the filter.
    EXPECT_EQ(r, mrOk);
    // Fatal, because the next check reads the first message.
    ASSERT_EQ(messages.size(), 1u);
    // Only the beginning is compared, which leaves the rest of the message free to vary.
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("筛选条件未能保存")))
        << messages[0].text.toStdString();
    // The failed save must not have removed or replaced what stood at the path.
    EXPECT_TRUE(QFileInfo(iniPath).isDir());
}

} // namespace
