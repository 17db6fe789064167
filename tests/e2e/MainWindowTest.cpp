// The module's main window end to end: the real module library loaded with dlopen, as the
// host loads it, on the embedded server over a temporary demo database, driven with mouse
// and key input. The test knows the window only by its object tree and the runtime's
// classes, as a host does.
#include "hostlib/LibProc.h"
#include "tests/e2e/MainWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kxrt;
using namespace e2e;

namespace {

TEST_F(MainWindow, OpensOnTheBrokersOfTheFirstAccountSet)
{
    Open();
    EXPECT_EQ(books()->GetSelectedKey(), QStringLiteral("1"));
    const std::vector<Broker> rows = Rows();
    EXPECT_EQ(rows.size(), 9u);
    for (const Broker &b : rows)
        EXPECT_EQ(b.ztbh, QStringLiteral("1"));
    // The account set is shown as id and name, the membership type by its name.
    TColumnEh *book = grid()->Columns()->FindColumnByFieldName(QStringLiteral("l_ztbh"));
    ASSERT_TRUE(book);
    const int k = book->KeyList()->IndexOf(QStringLiteral("1"));
    ASSERT_GE(k, 0);
    EXPECT_EQ(book->PickList()->Get(k), QStringLiteral("1_沪深300ETF"));
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();

    // Only the export and copy are published: the print button keeps the window's action.
    EXPECT_EQ(button("btnCopy")->Action(), window->findChild<TAction *>("actCopy"));
    EXPECT_EQ(button("btnExcel")->Action(), window->findChild<TAction *>("actExcel"));
    EXPECT_EQ(button("btnPrint")->Action(), window->findChild<TAction *>("actReportPrint"));
    EXPECT_FALSE(Child<QWidget>("Panel1")->isVisible());
}

TEST_F(MainWindow, AnotherAccountSetIsReadAgain)
{
    Open();
    QComboBox *combo = books()->ComboWidget();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(books()->GetSelectedKey(), QStringLiteral("2"));
    const std::vector<Broker> rows = Rows();
    ASSERT_EQ(rows.size(), 9u);
    for (const Broker &b : rows)
        EXPECT_EQ(b.ztbh, QStringLiteral("2"));

    // The host's message selects an account set by id; another command changes nothing.
    PostMessage(window, 1594, 1234, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(books()->GetSelectedKey(), QStringLiteral("2"));
    PostMessage(window, 1594, 9999, 3);
    ASSERT_TRUE(kxtest::WaitFor([this] { return !Rows().empty() && Rows().front().ztbh == "3"; }));
    EXPECT_EQ(books()->GetSelectedKey(), QStringLiteral("3"));
}

struct SearchCase
{
    const char *name;
    int field; // index in the search-field combo
    const char *text;
    std::function<bool(const Broker &)> match;
};

class Search : public MainWindow, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(Search, NarrowsTheRowsAlreadyRead)
{
    Open();
    const std::vector<Broker> all = Rows();
    size_t expected = 0;
    for (const Broker &b : all)
        expected += GetParam().match(b) ? 1 : 0;
    ASSERT_GT(expected, 0u) << "the case must find something";
    ASSERT_LT(expected, all.size()) << "the case must leave something out";

    Child<kxlib::TkxComboBoxValue>("cbbPosType")->ComboWidget()->setCurrentIndex(GetParam().field);
    Type("edtName", QString::fromUtf8(GetParam().text));
    const std::vector<Broker> rows = Rows();
    EXPECT_EQ(rows.size(), expected);
    for (const Broker &b : rows)
        EXPECT_TRUE(GetParam().match(b)) << b.qsdm.toStdString();

    // Blanks only show every row again.
    Type("edtName", QStringLiteral("   "));
    EXPECT_EQ(Rows().size(), all.size());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Search,
    ::testing::Values(
        // The code begins with the text; a leading wildcard makes it "contains".
        SearchCase{"CodeBegins", 0, "100",
                   [](const Broker &b) { return b.qsdm.startsWith("100"); }},
        SearchCase{"CodeContainsAfterWildcard", 0, "%5",
                   [](const Broker &b) { return b.qsdm.contains("5"); }},
        // The name contains the text, wherever it stands.
        SearchCase{"NameContains", 1, "股份",
                   [](const Broker &b) { return b.qsmc.contains(QStringLiteral("股份")); }},
        // The seat member begins with the text.
        SearchCase{"SeatBegins", 2, "21", [](const Broker &b) { return b.xwhy.startsWith("21"); }}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST_F(MainWindow, QuoteInTheSearchTextIsLiteral)
{
    Open();
    Child<kxlib::TkxComboBoxValue>("cbbPosType")->ComboWidget()->setCurrentIndex(1);
    Type("edtName", QStringLiteral("中'联"));
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
}

TEST_F(MainWindow, AddedBrokerIsStoredAndTheListLandsOnIt)
{
    Open();
    const size_t before = Rows().size();
    bool dialogSeen = false;
    TCustomForm::SetModalHook([&](TCustomForm *dialog) {
        dialogSeen = true;
        auto type = [dialog](const char *name, const QString &text) {
            auto *edit = dialog->findChild<TCustomEdit *>(QString::fromLatin1(name));
            if (!edit || !edit->LineEdit())
                return;
            edit->LineEdit()->setFocus();
            TypeInto(edit->LineEdit(), text);
        };
        type("edtQSDM", QStringLiteral("9901"));
        type("edtQSMC", QStringLiteral("测试证券有限公司"));
        type("edtXWHY", QStringLiteral("990100"));
        auto *ok = dialog->findChild<TButton *>(QStringLiteral("BBtnOK"));
        if (ok)
            QTest::mouseClick(ok->ButtonWidget(), Qt::LeftButton);
        return dialog->ModalResult();
    });
    ClickButton("btnAdd");
    ASSERT_TRUE(dialogSeen);
    const std::vector<Broker> rows = Rows();
    EXPECT_EQ(rows.size(), before + 1);
    TDataSet *ds = dataSet();
    EXPECT_EQ(VarToStr(ds->FieldValues("vc_qsdm")), QStringLiteral("9901"));
    EXPECT_EQ(VarToStr(ds->FieldValues("l_ztbh")), QStringLiteral("1"));
}

struct DeleteCase
{
    const char *name;
    int answer;            // the confirmation's answer
    std::vector<int> rows; // grid rows ticked
    const char *message;
    bool deleted;
};

class Delete : public MainWindow, public ::testing::WithParamInterface<DeleteCase>
{
};

TEST_P(Delete, TickedRecordsGoAfterTheConfirmation)
{
    Open();
    shown.answer = GetParam().answer;
    const std::vector<Broker> before = Rows();
    for (int row : GetParam().rows)
        Tick(row);
    shown.clear();
    ClickButton("btnDel");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QString::fromUtf8(GetParam().message));
    EXPECT_EQ(shown[0].flags, 289);

    const std::vector<Broker> after = Rows();
    const size_t gone = GetParam().deleted ? GetParam().rows.size() : 0;
    EXPECT_EQ(after.size(), before.size() - gone);
    for (int row : GetParam().rows) {
        bool present = false;
        for (const Broker &b : after)
            present = present || b.id == before[size_t(row - 1)].id;
        EXPECT_EQ(present, !GetParam().deleted) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Delete,
    ::testing::Values(
        DeleteCase{"BatchConfirmed",
                   kxlib::IDOK,
                   {1, 3},
                   "当前选择的记录有2条可删除，请确认是否批量删除？",
                   true},
        DeleteCase{"BatchCancelled",
                   kxlib::IDCANCEL,
                   {1, 3},
                   "当前选择的记录有2条可删除，请确认是否批量删除？",
                   false},
        DeleteCase{"SingleConfirmed", kxlib::IDOK, {2}, "请确认是否删除当前所选的记录？", true}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST_F(MainWindow, RightsDecideWhichButtonsAreEnabled)
{
    struct Case
    {
        const char *user;
        bool mayChange;
    };
    for (const Case &c : {Case{"admin", true}, Case{"viewer", false}}) {
        SCOPED_TRACE(c.user);
        Open(QString::fromLatin1(c.user));
        Tick(1);
        Application->UpdateActions();
        for (const char *name : {"btnAdd", "btnEdit", "btnDel"})
            EXPECT_EQ(button(name)->isEnabled(), c.mayChange) << name;
        EXPECT_TRUE(button("btnRefresh")->isEnabled());
        delete window.data();
        kxlib::SetRequestTransport({});
        server.reset();
    }
}

TEST_F(MainWindow, TickedRecordsAreCopiedToTheChosenAccountSet)
{
    Open();
    // The records of set 1 whose codes set 4 does not have yet: the server refuses a code
    // that is there already.
    books()->SetSelectedKey(QStringLiteral("4"));
    QCoreApplication::processEvents();
    QStringList targetCodes;
    for (const Broker &b : Rows())
        targetCodes << b.qsdm;
    books()->SetSelectedKey(QStringLiteral("1"));
    QCoreApplication::processEvents();
    const std::vector<Broker> source = Rows();
    std::vector<int> fresh;
    for (size_t i = 0; i < source.size() && fresh.size() < 2; ++i)
        if (!targetCodes.contains(source[i].qsdm))
            fresh.push_back(int(i) + 1);
    ASSERT_EQ(fresh.size(), 2u) << "the demo data must give two new codes";
    for (int row : fresh)
        Tick(row);

    int dialogs = 0;
    // After OK: whether the dialog stayed open, and what it then showed ticked.
    std::vector<std::pair<bool, QStringList>> afterOk;
    TCustomForm::SetModalHook([&](TCustomForm *dialog) {
        ++dialogs;
        auto *list = dialog->findChild<QListWidget *>();
        if (!list)
            return dialog->ModalResult();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().contains(QStringLiteral("上证50ETF"))) {
                list->setFocus();
                list->setCurrentRow(i);
                QTest::keyClick(list, Qt::Key_Space);
            }
        if (auto *ok = dialog->findChild<TButton *>(QStringLiteral("BtnOk")))
            QTest::mouseClick(ok->ButtonWidget(), Qt::LeftButton);
        QStringList ticked;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                ticked << list->item(i)->text();
        afterOk.emplace_back(dialog->ModalResult() == mrNone, ticked);
        if (dialog->ModalResult() == mrNone) // the user gives up
            if (auto *cancel = dialog->findChild<TButton *>(QStringLiteral("BtnCancel")))
                QTest::mouseClick(cancel->ButtonWidget(), Qt::LeftButton);
        return dialog->ModalResult();
    });
    ClickButton("btnCopy");
    ASSERT_EQ(dialogs, 1);
    // The user hears how many records went where.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("已将2条记录复制到账套“4_上证50ETF”。"));
    EXPECT_EQ(shown[0].flags, kxlib::MB_ICONINFORMATION);

    // The same records again: the server's reason is shown, nothing more is copied, and
    // nothing is said to have been.
    shown.clear();
    ClickButton("btnCopy");
    ASSERT_EQ(dialogs, 2);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(source[size_t(fresh[0] - 1)].qsdm))
        << shown[0].text.toStdString();
    // The first copy closed the dialog; the refused one kept it open with the target still
    // ticked, so that the user can choose again without ticking anew.
    ASSERT_EQ(afterOk.size(), 2u);
    EXPECT_FALSE(afterOk[0].first);
    EXPECT_TRUE(afterOk[1].first) << "the refused copy kept the dialog open";
    ASSERT_EQ(afterOk[1].second.size(), 1);
    EXPECT_TRUE(afterOk[1].second[0].contains(QStringLiteral("上证50ETF")));

    books()->SetSelectedKey(QStringLiteral("4"));
    QCoreApplication::processEvents();
    const std::vector<Broker> target = Rows();
    EXPECT_EQ(target.size(), size_t(targetCodes.size()) + 2);
    for (int row : fresh) {
        const Broker &copied = source[size_t(row - 1)];
        int found = 0;
        for (const Broker &b : target)
            found += b.qsdm == copied.qsdm && b.qsmc == copied.qsmc && b.ztbh == "4";
        EXPECT_EQ(found, 1) << copied.qsdm.toStdString();
    }
}

TEST_F(MainWindow, ExportWritesTheWorkbook)
{
    Open();
    const QString path = QDir(kxtest::TempRoot()).filePath(QStringLiteral("e2e-brokers.xlsx"));
    QFile::remove(path);
    QString proposed;
    const auto previous = kxlib::TRepExportExcel::SetSaveFileHook([&](const QString &p) {
        proposed = p;
        return path;
    });
    ClickButton("btnExcel");
    kxlib::TRepExportExcel::SetSaveFileHook(previous);
    EXPECT_TRUE(proposed.contains(QStringLiteral("ETF券商信息设置_沪深300ETF")))
        << proposed.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no workbook written";
    EXPECT_EQ(file.read(2), QByteArray("PK"));
}

TEST_F(MainWindow, ShowWritesTheStateOnlyWhereItIsGiven)
{
    Open();
    using Show = TCustomForm *(*)(BSTR, int, int *);
    auto show = reinterpret_cast<Show>(module->resolve("ShowETFQSXXSZ"));
    ASSERT_TRUE(show);
    const WideString caption(QStringLiteral("ignored"));
    int state = 7;
    std::unique_ptr<TCustomForm> second(show(caption.c_bstr(), 5, &state));
    ASSERT_TRUE(second);
    EXPECT_EQ(state, 0);
    EXPECT_NE(second.get(), window.data());
    EXPECT_FALSE(second->isVisible()) << "made, not shown";
    std::unique_ptr<TCustomForm> third(show(nullptr, 0, nullptr));
    EXPECT_TRUE(third);
    EXPECT_EQ(third->Owner(), static_cast<TComponent *>(Application.get()));
}

TEST(ModuleLibrary, MissingModuleOrFunctionIsReportedAndNothingStaysOpen)
{
    kxhost::ModuleLibrary library;
    QString error;
    const QString missing =
        QDir(kxtest::TempRoot()).filePath(QStringLiteral("no-such/libkxETFQSXXSZ.so"));
    EXPECT_FALSE(library.load(missing, error));
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.showMainWindow(), nullptr);

    // A real library without the export: the runtime's.
    error.clear();
    const QString runtime =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkxruntime.so"));
    EXPECT_FALSE(library.load(runtime, error));
    EXPECT_TRUE(error.contains(QStringLiteral("ShowETFQSXXSZ"))) << error.toStdString();
    EXPECT_FALSE(library.isLoaded());
}

TEST_F(MainWindow, ScreenshotShowsTheRowsInTheHostsColours)
{
    // Colours of their own, so that the standard look the grid falls back on cannot pass.
    kxlib::THostColors host;
    host.gridCell = 0x00E0FFE0;
    host.gridEvenRow = 0x00FFE0E0;
    host.gridHighlight = 0x0080C0FF;
    // The host repaints the block it holds, which the module has mapped since it loaded.
    static const auto repaint = reinterpret_cast<kxlib::TCreateHostColorBlock>(
        kxlib::GetLibProcAddress(kxlib::KxCommonLib, kxlib::CreateHostColorBlockName));
    ASSERT_TRUE(repaint);
    QString error;
    ASSERT_TRUE(repaint(Application->Handle(), &host, &error)) << error.toStdString();
    struct Restore
    {
        ~Restore() { repaint(Application->Handle(), nullptr, nullptr); }
    } restore;
    Open();
    Tick(2);
    QCoreApplication::processEvents();
    TDBGridEh *g = grid();
    ASSERT_TRUE(g);
    ASSERT_GE(dataSet()->RecordCount(), 3) << "three rows to tell the bands apart";
    const int current = g->Row();
    ASSERT_GE(current, g->TopRow());
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The picture as a person sees it, kept for a look at layout and texts.
    const QString dir = QStringLiteral(KX_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window.png")));

    // What the picture must show: the grid inside the window, its rows painted from the
    // host's colour block: the current record highlighted, the even one banded, the next
    // one plain. The cells are read in a column beside the focused one.
    const int col = g->IndicatorOffset() + 3;
    auto cellColor = [&](int row) {
        const TRect r = g->CellRect(col, row);
        return shot.pixelColor(g->mapTo(window.data(), QPoint(r.Left + 2, r.Top + 2)));
    };
    for (int row = g->TopRow(); row < g->TopRow() + 3; ++row) {
        const int recNo = row - g->TopRow() + 1; // the list shows its first records
        const kxrt::TColor expected = row == current   ? host.gridHighlight
                                      : recNo % 2 == 0 ? host.gridEvenRow
                                                       : host.gridCell;
        EXPECT_EQ(cellColor(row), ColorToQColor(expected)) << "record " << recNo;
    }
}

} // namespace
