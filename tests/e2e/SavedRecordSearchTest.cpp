// A record the user has just saved while a search text narrows the list: the list stands on
// it afterwards. When the search would hide it, the search text goes and the status line
// says so; when the record still matches, or was deleted, the search stays as it was.
#include "tests/e2e/MainWindowFixture.h"

#include "runtime/ui/StdCtrls.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;
using namespace e2e;

namespace {

enum class Act { Add, Edit, Delete };

struct SaveCase
{
    const char *name;
    int searchField;        // 0 券商代码, 1 券商名称
    const char *search;     // typed into the search box
    Act act;                // what the user does then
    int tickRow;            // Edit, Delete: the grid row ticked first (1 = the first shown)
    const char *code;       // Add: the new code ("" keeps the dialog's)
    const char *brokerName; // the name typed into the dialog ("" keeps it)
    bool searchKept;        // the search text and its filter stay
    const char *current;    // the code of the current record afterwards
};

class SavedRecordSearch : public MainWindow, public ::testing::WithParamInterface<SaveCase>
{
protected:
    // Fills the broker dialog when it comes, as a person types, and presses 确定.
    void AnswerDialogWith(const QString &code, const QString &name)
    {
        TCustomForm::SetModalHook([code, name](TCustomForm *dialog) {
            auto type = [dialog](const char *editName, const QString &text) {
                auto *edit = dialog->findChild<TCustomEdit *>(QString::fromLatin1(editName));
                if (!edit || !edit->LineEdit() || text.isEmpty())
                    return;
                edit->LineEdit()->setFocus();
                edit->LineEdit()->selectAll();
                TypeInto(edit->LineEdit(), text);
            };
            type("edtQSDM", code);
            type("edtQSMC", name);
            if (code.size())
                type("edtXWHY", QStringLiteral("990") + code.right(3));
            if (auto *ok = dialog->findChild<TButton *>(QStringLiteral("BBtnOK")))
                QTest::mouseClick(ok->ButtonWidget(), Qt::LeftButton);
            return dialog->ModalResult();
        });
    }

    QString CurrentCode() const { return VarToStr(dataSet()->FieldValues("vc_qsdm")); }
    QString StatusText() const
    {
        Application->UpdateActions();
        auto *label = Child<TLabel>("lblCount");
        return label ? label->Caption() : QString();
    }
};

TEST_P(SavedRecordSearch, TheListStandsOnWhatWasSaved)
{
    const SaveCase &c = GetParam();
    Open();
    const int all = int(Rows().size());
    Child<kxlib::TkxComboBoxValue>("cbbPosType")->ComboWidget()->setCurrentIndex(c.searchField);
    Type("edtName", QString::fromUtf8(c.search));
    const size_t found = Rows().size();
    ASSERT_GT(found, 0u);
    ASSERT_LT(int(found), all) << "the search narrows the list";

    shown.clear();
    if (c.act == Act::Add) {
        AnswerDialogWith(QString::fromUtf8(c.code), QString::fromUtf8(c.brokerName));
        ClickButton("btnAdd");
    } else {
        Tick(c.tickRow);
        if (c.act == Act::Edit) {
            AnswerDialogWith(QString(), QString::fromUtf8(c.brokerName));
            ClickButton("btnEdit");
        } else {
            shown.answer = kxlib::IDOK;
            ClickButton("btnDel");
        }
    }
    ASSERT_TRUE(c.act == Act::Delete || shown.empty()) << shown.front().text.toStdString();

    auto *search = Child<TCustomEdit>("edtName");
    EXPECT_EQ(CurrentCode(), QString::fromUtf8(c.current));
    if (c.searchKept) {
        EXPECT_EQ(search->Text(), QString::fromUtf8(c.search));
        EXPECT_TRUE(dataSet()->Filtered());
        EXPECT_FALSE(StatusText().contains(QStringLiteral("已清除查询内容")));
    } else {
        EXPECT_TRUE(search->Text().isEmpty());
        EXPECT_FALSE(dataSet()->Filtered());
        EXPECT_EQ(int(Rows().size()), all + (c.act == Act::Add ? 1 : 0)) << "every record";
        EXPECT_EQ(CurrentCode(), QString::fromUtf8(c.current)) << "reading the rows moved nothing";
        EXPECT_TRUE(StatusText().contains(
            QStringLiteral("刚保存的记录不符合查询内容“%1”，已清除查询内容。").arg(c.search)))
            << StatusText().toStdString();
        // The word goes with the next search.
        Type("edtName", QStringLiteral("10"));
        EXPECT_FALSE(StatusText().contains(QStringLiteral("已清除查询内容")));
    }
}

// The demo account set 1 holds the codes 1005 1008 1011 1013 1016 1020 1021 1025 1030; 1013
// is 兴业诚证券股份有限公司.
INSTANTIATE_TEST_SUITE_P(
    Saves, SavedRecordSearch,
    ::testing::Values(
        SaveCase{"AddedOutsideTheSearch", 0, "101", Act::Add, 0, "T901", "测试证券", false, "T901"},
        SaveCase{"AddedWithinTheSearch", 0, "101", Act::Add, 0, "1019", "测试证券", true, "1019"},
        SaveCase{"EditedOutOfTheSearch", 1, "兴业", Act::Edit, 1, "", "华福证券", false, "1013"},
        SaveCase{"EditedWithinTheSearch", 0, "101", Act::Edit, 2, "", "兴业证券", true, "1013"},
        // The record is gone: the search stays and the list keeps the row number.
        SaveCase{"DeletedUnderTheSearch", 0, "101", Act::Delete, 1, "", "", true, "1013"}),
    [](const auto &tc) { return std::string(tc.param.name); });

} // namespace
