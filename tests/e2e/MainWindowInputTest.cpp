// The main window under the input of a working day: the search box and its field, ticks
// under a search, account sets that cannot be read or do not exist, and the window shown
// again. Each case is what a person does, with the module library as the host loads it.
#include "tests/e2e/MainWindowFixture.h"

#include "runtime/data/ADODataSet.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kxrt;
using namespace e2e;

namespace {

class WorkingDay : public MainWindow
{
protected:
    TCustomEdit *searchBox() const { return Child<TCustomEdit>("edtName"); }
    QComboBox *searchField() const
    {
        return Child<kxlib::TkxComboBoxValue>("cbbPosType")->ComboWidget();
    }

    // Types one character after the other into the search box, as the keyboard does.
    void TypeSearch(const QString &text)
    {
        QLineEdit *edit = searchBox()->LineEdit();
        edit->setFocus();
        TypeInto(edit, text);
        QCoreApplication::processEvents();
    }

    // Chooses the search field with the keyboard, from the first one down.
    void ChooseField(int index)
    {
        QComboBox *combo = searchField();
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        QCoreApplication::processEvents();
    }

    QStringList Codes() const
    {
        QStringList codes;
        for (const Broker &b : Rows())
            codes << b.qsdm;
        return codes;
    }

    // Buttons that need a record or a tick.
    void ExpectRecordActionsDisabled()
    {
        Application->UpdateActions();
        for (const char *name : {"BtnOpen", "btnEdit", "btnDel", "btnCopy", "btnExcel"})
            EXPECT_FALSE(button(name)->isEnabled()) << name;
    }

    // Lets the list request of `failingBook` fail with a server text; everything else goes
    // to the server.
    void FailListOf(const QString &failingBook)
    {
        kxlib::SetRequestTransport(
            [inner = server->transport(), failingBook](const QString &name, const QString &params,
                                                       QByteArray &answer, QString &error) {
                if (name == QLatin1String("ETFQSXXSZ_List") &&
                    params.contains(QStringLiteral("FundID=\"%1\"").arg(failingBook))) {
                    error = QStringLiteral("数据库暂时不可用");
                    return -1;
                }
                return inner(name, params, answer, error);
            });
    }
};

TEST_F(WorkingDay, TicksHiddenBySearchAreNeitherCountedNorDeleted)
{
    Open();
    const QStringList all = Codes();
    ASSERT_GE(all.size(), 3);
    Tick(1);
    Tick(3);
    // Only the third row's code is searched for: the first row's tick goes out of view.
    TypeSearch(all[2]);
    ASSERT_EQ(Codes(), QStringList{all[2]});

    shown.clear();
    ClickButton("btnDel");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("请确认是否删除当前所选的记录？"));

    // The search emptied again: the hidden row is still there and no longer ticked.
    Type("edtName", QString());
    const QStringList after = Codes();
    EXPECT_FALSE(after.contains(all[2]));
    EXPECT_TRUE(after.contains(all[0]));
    EXPECT_EQ(after.size(), all.size() - 1);
    Application->UpdateActions();
    EXPECT_FALSE(button("btnDel")->isEnabled()) << "nothing is ticked any more";
}

TEST_F(WorkingDay, SearchTextIsLiteralOrRefusedOnce)
{
    Open();
    // A bracket is a character like any other.
    TypeSearch(QStringLiteral("[1"));
    EXPECT_TRUE(Codes().isEmpty());
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();

    // A wildcard inside the text cannot be searched for: one message, and the rows of the
    // last text that could be stay while more is typed.
    Type("edtName", QStringLiteral("10"));
    const QStringList tens = Codes();
    ASSERT_FALSE(tens.isEmpty());
    TypeSearch(QStringLiteral("%1*"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("通配符"))) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].flags, 48);
    EXPECT_EQ(Codes(), tens);

    // Back to a text that can be searched for, and then to a refused one again: a new
    // message, once.
    QLineEdit *edit = searchBox()->LineEdit();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(Codes(), tens);
    TypeSearch(QStringLiteral("*0"));
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(Codes(), tens);
}

TEST_F(WorkingDay, SearchFollowsEnterTheFieldAndTheAccountSet)
{
    Open();
    ChooseField(0); // 券商代码
    TypeSearch(QStringLiteral("21"));
    EXPECT_TRUE(Codes().isEmpty()) << "no code begins with 21";

    // The same text, now searched among the seat members.
    ChooseField(2); // 席位会员
    const std::vector<Broker> seats = Rows();
    ASSERT_FALSE(seats.empty());
    for (const Broker &b : seats)
        EXPECT_TRUE(b.xwhy.startsWith(QStringLiteral("21"))) << b.xwhy.toStdString();

    // Enter searches again and finds the same.
    QTest::keyClick(searchBox()->LineEdit(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows().size(), seats.size());
    // So does a refresh, which reads the rows again.
    ClickButton("btnRefresh");
    EXPECT_EQ(Rows().size(), seats.size());

    // Another account set: its rows are read and the same search narrows them.
    QComboBox *combo = books()->ComboWidget();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCoreApplication::processEvents();
    ASSERT_EQ(books()->GetSelectedKey(), QStringLiteral("2"));
    const std::vector<Broker> second = Rows();
    ASSERT_FALSE(second.empty());
    for (const Broker &b : second) {
        EXPECT_EQ(b.ztbh, QStringLiteral("2"));
        EXPECT_TRUE(b.xwhy.startsWith(QStringLiteral("21"))) << b.xwhy.toStdString();
    }
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
}

TEST_F(WorkingDay, FailedReadLeavesNoRowsOfTheSetBefore)
{
    Open();
    Tick(1);
    FailListOf(QStringLiteral("2"));
    QComboBox *combo = books()->ComboWidget();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCoreApplication::processEvents();
    ASSERT_EQ(books()->GetSelectedKey(), QStringLiteral("2"));

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("数据库暂时不可用"));
    EXPECT_TRUE(Rows().empty()) << "rows of set 1 under set 2";
    ExpectRecordActionsDisabled();

    // Set 1 again: its rows come back.
    QTest::keyClick(combo, Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Rows().empty());
}

// A refresh of the same set keeps the old rows while the list is read, so that a failure can
// leave them standing, and lets them go once the answer is there: the window keeps one list,
// not the old one beside the new; the rows and the current record come back.
TEST_F(WorkingDay, RefreshKeepsTheOldRowsThroughTheReadAndThenLetsThemGo)
{
    Open();
    auto *ado = qobject_cast<TCustomADODataSet *>(dataSet());
    ASSERT_TRUE(ado && ado->Recordset());
    struct Seen
    {
        std::weak_ptr<RecordsetData> old;
        int lists = 0;
        bool oldAlive = false;
    };
    auto seen = std::make_shared<Seen>();
    seen->old = ado->Recordset()->sharedData();
    kxlib::SetRequestTransport(
        [inner = server->transport(), seen](const QString &name, const QString &params,
                                            QByteArray &answer, QString &error) {
            if (name == QLatin1String("ETFQSXXSZ_List")) {
                ++seen->lists;
                seen->oldAlive = !seen->old.expired();
            }
            return inner(name, params, answer, error);
        });
    const QStringList before = Codes();
    ASSERT_GE(before.size(), 3);
    dataSet()->SetRecNo(3);

    ClickButton("btnRefresh");
    EXPECT_EQ(seen->lists, 1);
    EXPECT_TRUE(seen->oldAlive) << "the rows were gone before the answer came";
    EXPECT_TRUE(seen->old.expired()) << "the rows read before are still held";
    EXPECT_EQ(Codes(), before);
    EXPECT_EQ(dataSet()->RecNo(), 3);
    EXPECT_TRUE(shown.empty());
}

// A failed read of the set the list shows: a failure of the database, the service or the
// network leaves its rows, with the failure shown; one that says the set is gone for this user
// empties the list, as a read of another set or of none does.
struct SameSetFailure
{
    const char *name;
    int result;
    const char *text;
    bool keepsRows;
};

class SameSetRead : public WorkingDay, public ::testing::WithParamInterface<SameSetFailure>
{
};

TEST_P(SameSetRead, KeepsItsRowsUnlessTheSetIsGone)
{
    Open();
    const QStringList before = Codes();
    ASSERT_FALSE(before.isEmpty());
    Tick(1);
    kxlib::SetRequestTransport(
        [](const QString &name, const QString &, QByteArray &, QString &error) {
            EXPECT_EQ(name, QStringLiteral("ETFQSXXSZ_List"));
            error = QString::fromUtf8(GetParam().text);
            return GetParam().result;
        });
    ClickButton("btnRefresh");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QString::fromUtf8(GetParam().text));
    EXPECT_EQ(books()->GetSelectedKey(), QStringLiteral("1"));
    if (GetParam().keepsRows) {
        EXPECT_EQ(Codes(), before);
        Application->UpdateActions();
        EXPECT_TRUE(button("btnEdit")->isEnabled()) << "the ticked record stays workable";
    } else {
        EXPECT_TRUE(Rows().empty());
        ExpectRecordActionsDisabled();
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, SameSetRead,
                         ::testing::Values(SameSetFailure{"Database", -5, "数据库暂时不可用", true},
                                           SameSetFailure{"Service", -10, "无法连接服务器", true},
                                           SameSetFailure{"UnknownSet", -1, "账套 1 不存在", false},
                                           SameSetFailure{"NoRight", -2, "您没有查看账套 1 的权限",
                                                          false}),
                         [](const auto &tc) { return std::string(tc.param.name); });

TEST_F(WorkingDay, UnknownAccountSetFromTheHostEmptiesTheList)
{
    Open();
    Tick(1);
    PostMessage(window, 1594, 9999, 77);
    ASSERT_TRUE(kxtest::WaitFor([this] { return !shown.empty(); }));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("77"))) << shown[0].text.toStdString();
    EXPECT_TRUE(books()->GetSelectedKey().isEmpty());
    EXPECT_TRUE(Rows().empty());
    ExpectRecordActionsDisabled();
    EXPECT_FALSE(button("btnAdd")->isEnabled()) << "no account set to add to";
}

TEST_F(WorkingDay, WindowShownAgainKeepsOneList)
{
    Open();
    for (int i = 0; i < 3; ++i) {
        window->hide();
        QCoreApplication::processEvents();
        kxtest::ShowActive(window);
        ASSERT_TRUE(kxtest::WaitFor([this] { return dataSet() && dataSet()->Active(); }));
    }
    EXPECT_EQ(window->findChildren<TDBGridEh *>().size(), 1);
    EXPECT_EQ(window->findChildren<TFrame *>().size(), 1);
    ClickButton("btnRefresh");
    EXPECT_EQ(Rows().size(), 9u);
}

TEST_F(WorkingDay, ExportNeedsRowsAndCopyNeedsTicks)
{
    Open();
    Application->UpdateActions();
    EXPECT_TRUE(button("btnExcel")->isEnabled());
    EXPECT_FALSE(button("btnCopy")->isEnabled()) << "nothing ticked";
    Tick(2);
    Application->UpdateActions();
    EXPECT_TRUE(button("btnCopy")->isEnabled());

    // A search that finds nothing: no rows to export, and the tick went with its row.
    TypeSearch(QStringLiteral("9999"));
    ASSERT_TRUE(Codes().isEmpty());
    Application->UpdateActions();
    EXPECT_FALSE(button("btnExcel")->isEnabled());
    EXPECT_FALSE(button("btnCopy")->isEnabled());
}

// A viewer may tick records but edit no account set: the copy's dialog would offer no
// target, so 复制 stays off.
TEST_F(WorkingDay, CopyIsOffWhenNoOtherAccountSetMayBeEdited)
{
    Open(QStringLiteral("viewer"));
    Tick(2);
    Application->UpdateActions();
    EXPECT_TRUE(button("btnExcel")->isEnabled()) << "the ticked list itself is there";
    EXPECT_FALSE(button("btnCopy")->isEnabled());
}

TEST_F(WorkingDay, MembershipTypeShowsItsName)
{
    Open();
    TColumnEh *type = grid()->Columns()->FindColumnByFieldName(QStringLiteral("l_qshylx"));
    ASSERT_TRUE(type);
    TDataSet *ds = dataSet();
    int named = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const QString code = VarToStr(ds->FieldValues("l_qshylx"));
        const QString text = type->DisplayText();
        if (code.isEmpty()) {
            EXPECT_TRUE(text.isEmpty());
            continue;
        }
        const int k = type->KeyList()->IndexOf(code);
        ASSERT_GE(k, 0) << code.toStdString();
        EXPECT_EQ(text, type->PickList()->Get(k));
        EXPECT_TRUE(text.endsWith(QStringLiteral("会员"))) << text.toStdString();
        ++named;
    }
    EXPECT_GT(named, 0);
}

TEST(ModuleLibrary, TheModulesLoadErrorIsRefusedByTheHost)
{
    // A fresh copy of the library, so that its load step runs now, against a colour block
    // that others may read (0644): the module refuses it, and the host refuses the module.
    QTemporaryDir dir(kxtest::TempRoot() + QStringLiteral("/load-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("libkxETFQSXXSZ.so"));
    ASSERT_TRUE(QFile::copy(kxhost::ModuleLibrary::defaultPath(), copy));
    Application->RenewHandle();
    const QByteArray name = kxlib::GlobalMemoryName(Application->Handle()).toLocal8Bit();
    const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name.constData();
    const bool made = fchmod(fd, 0644) == 0 && ftruncate(fd, kxlib::GlobalMemorySize) == 0;
    close(fd);

    kxhost::ModuleLibrary library;
    QString error;
    const bool loaded = made && library.load(copy, error);
    shm_unlink(name.constData());
    ASSERT_TRUE(made);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(error.contains(QStringLiteral("colour block"))) << error.toStdString();
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.showMainWindow(), nullptr);
}

} // namespace
