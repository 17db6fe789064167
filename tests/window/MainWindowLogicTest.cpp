// The main window's decisions that input alone cannot isolate: how categories of the
// navigation tree are found, the filter text the search box stands for, and which ticked
// records of several account sets an action may apply to.
#include "broker/ETFQSXXSZ.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxpubedit.h"
#include "hostlib/Kxwinutils.h"
#include "hostlib/Kxxmloperate.h"
#include "runtime/data/Recordset.h"
#include "runtime/data/RecordsetData.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"
#include "tests/window/WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace kxrt;
using namespace kxmod;

namespace {

// Four records of two account sets: clerk may edit in both but delete only in set 2.
RecordsetPtr TwoAccountSets();

class WindowLogic : public kxtest::DemoWindow
{
protected:
    // The window's list shows TwoAccountSets, with nothing ticked.
    TBaseListFrame *ShowTwoAccountSets()
    {
        TBaseListFrame *frame = window->SelectedFrame();
        // The handler replaces the frame's own loading: it hands over the fixture's data set
        // through the reference parameter and fills it with fresh records on each refresh. The
        // fixture keeps ownership.
        frame->OnRefresh = TRefreshEvent(frame, [this](TDataSet *&d) {
            twoSets->SetRecordset(TwoAccountSets());
            d = twoSets.get();
        });
        frame->RefreshCurrent();
        // Ticks are kept by record id in the selection, so they are emptied separately from the
        // data.
        frame->Selection()->Clear();
        return frame;
    }

    // Goes after the window, which the fixture's TearDown ends.
    std::unique_ptr<TADODataSet> twoSets = std::make_unique<TADODataSet>();
};

TEST_F(WindowLogic, CategoriesAreMadeOnceAndFoundAnywhereWithoutParent)
{
    Open(QStringLiteral("admin"));
    TTreeNodes *items = window->tvYwlb->Items();
    ASSERT_EQ(items->Count(), 1); // the one leaf
    // The bar separates category levels, and blanks around the path are dropped: the next call
    // names the same path without them and must land in the same category.
    window->AddNavigationLeaf(QStringLiteral(" A|B "), QStringLiteral("x1"), 1,
                              &SHOW_ETFQSXXSZList);
    window->AddNavigationLeaf(QStringLiteral("A|B"), QStringLiteral("x2"), 2, &SHOW_ETFQSXXSZList);
    // Searched without a parent, "B" is the category under A.
    window->AddNavigationLeaf(QStringLiteral("B"), QStringLiteral(" y "), 3, &SHOW_ETFQSXXSZList);
    // Without a function to show a list nothing is added, not even the category C.
    window->AddNavigationLeaf(QStringLiteral("C"), QStringLiteral("none"), 4, nullptr);
    // The first leaf, the categories A and B, and the leaves x1, x2 and " y " make six.
    EXPECT_EQ(items->Count(), 6);

    // Index 0 is the leaf the window starts with.
    TTreeNode *a = items->TopLevelItem(1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Text(), QStringLiteral("A"));
    ASSERT_EQ(a->Count(), 1);
    TTreeNode *b = a->Item(0);
    EXPECT_EQ(b->Text(), QStringLiteral("B"));
    ASSERT_EQ(b->Count(), 3);
    EXPECT_EQ(b->Item(2)->Text(), QStringLiteral(" y ")); // captions are not trimmed
    EXPECT_EQ(b->ImageIndex(), 1);
    EXPECT_EQ(b->Item(0)->ImageIndex(), 2);
    EXPECT_EQ(b->Item(0)->SelectedIndex(), 3);

    // Categories cannot be selected and nothing collapses.
    TTreeNode *before = window->tvYwlb->Selected();
    EXPECT_FALSE(window->tvYwlb->SetSelected(a));
    EXPECT_EQ(window->tvYwlb->Selected(), before);
    bool allow = true;
    // Called directly with allow preset to true, so only the handler itself can have turned it to
    // false.
    window->tvYwlbCollapsing(window->tvYwlb, a, allow);
    EXPECT_FALSE(allow);
}

// One input for the search box and the filter expected from it. The name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores. The field is the
// index chosen in cbbPosType.
struct FilterCase
{
    const char *name;
    int field;
    const char *text;
    const char *filter; // "" = no filter
};

// WindowLogic already derives from the test base class; WithParamInterface adds GetParam without
// bringing in a second one.
class QuickFilter : public WindowLogic, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(QuickFilter, TextOfTheSearchBox)
{
    Open(QStringLiteral("admin"));
    window->cbbPosType->SetItemIndex(GetParam().field);
    window->edtName->SetText(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(window->QuickFilterText(), QString::fromUtf8(GetParam().filter));
    // Whatever the text, the list's filter never fails to parse.
    EXPECT_TRUE(messages.empty());
}

// Field 0 matches from the start, so "60" becomes '60%'. A text that itself begins with % or *
// gets another % in front and keeps its own character, as in '%%60%'. Field 1 matches anywhere. A
// quote is doubled so that it stays inside the literal, and blanks are kept unless there is
// nothing else, in which case there is no filter.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickFilter,
    ::testing::Values(FilterCase{"CodeBegins", 0, "60", "vc_qsdm like '60%'"},
                      FilterCase{"CodeWildcardFirst", 0, "%60", "vc_qsdm like '%%60%'"},
                      FilterCase{"SeatStarFirst", 2, "*60", "vc_xwhy like '%*60%'"},
                      FilterCase{"NameQuoteDoubled", 1, "中'信", "vc_qsmc like '%中''信%'"},
                      FilterCase{"NameBlanksKept", 1, " 信 ", "vc_qsmc like '% 信 %'"},
                      FilterCase{"BlanksOnly", 2, "   ", ""}),
    [](const auto &tc) { return std::string(tc.param.name); });

RecordsetPtr TwoAccountSets()
{
    auto field = [](const char *name, FieldType type) {
        FieldInfo f;
        f.name = QString::fromUtf8(name);
        f.type = type;
        f.maxLength = 20;
        return f;
    };
    // The order of these fields gives the column numbers used when the rows are appended.
    auto data = std::make_shared<RecordsetData>(std::vector<FieldInfo>{
        field("L_ID", FieldType::Integer), field("L_ZTBH", FieldType::Integer),
        field("vc_qsdm", FieldType::WideString)});
    // Pairs of record id and account set: 11 and 13 are in set 1, 12 and 14 in set 2.
    const int rows[][2] = {{11, 1}, {12, 2}, {13, 1}, {14, 2}};
    for (const auto &r : rows) {
        data->appendInt(0, r[0]);
        data->appendInt(1, r[1]);
        data->appendText(2, QStringLiteral("c%1").arg(r[0]));
        // Closes the row; the values appended before it belong together.
        data->endRow();
    }
    return Recordset::create(data);
}

TEST_F(WindowLogic, ActionsApplyToTheTickedRecordsTheUserHoldsTheRightFor)
{
    Open(QStringLiteral("clerk"));
    TBaseListFrame *frame = ShowTwoAccountSets();
    // Null is the answer when there is no record the action may apply to.
    EXPECT_TRUE(VarIsNull(window->CheckActionRights(frame, QStringLiteral("delete"))))
        << "nothing ticked";

    // Ticked in an order that differs from the row order, so the result shows which of the two is
    // followed.
    for (int id : {14, 11, 12})
        frame->Selection()->Add(Variant(id));
    const Variant del = window->CheckActionRights(frame, QStringLiteral("Delete"));
    ASSERT_TRUE(VarIsArray(del));
    // The array is sized for all three ticked records plus the count in element 0. Record 11 is in
    // set 1 and drops out, leaving a count of 2, then 14 and 12.
    EXPECT_EQ(del.arrayCount(), 4);
    EXPECT_EQ(del.element(0).toInt(), 2);
    EXPECT_EQ(del.element(1).toInt(), 14);
    EXPECT_EQ(del.element(2).toInt(), 12);
    // An unused slot is Empty, not Null, and the count tells where the ids end.
    EXPECT_TRUE(VarIsEmpty(del.element(3)));

    const Variant edit = window->CheckActionRights(frame, QStringLiteral("edit"));
    ASSERT_TRUE(VarIsArray(edit));
    // Editing is allowed in both sets, so all three ticked records remain.
    EXPECT_EQ(edit.element(0).toInt(), 3);
    // A right the user holds in neither set gives the same Null as an empty selection.
    EXPECT_TRUE(VarIsNull(window->CheckActionRights(frame, QStringLiteral("verify"))));
    // The grid's current record did not move while the rights were read.
    EXPECT_EQ(twoSets->RecNo(), 1);

    // Multi-selection on with several ticked: edit is off, delete on.
    Application->UpdateActions();
    EXPECT_FALSE(frame->acEdit->Enabled());
    EXPECT_TRUE(frame->acDel->Enabled());
    // Opening, like editing, is off while several records are ticked.
    EXPECT_FALSE(frame->acOpen->Enabled());
    frame->Selection()->Clear();
    frame->Selection()->Add(Variant(13));
    // The actions have to be updated again after the ticks change; their Enabled states are not
    // read from the selection directly.
    Application->UpdateActions();
    EXPECT_TRUE(frame->acEdit->Enabled());
    EXPECT_FALSE(frame->acDel->Enabled()) << "no delete right in set 1";
    EXPECT_TRUE(frame->acOpen->Enabled());
}

// The ticks to make, the exact text of the confirmation, and the id list the request must carry:
// each id in single quotes, separated by commas.
struct DeleteCase
{
    const char *name;
    std::vector<int> ticked; // in the order of ticking
    const char *confirmation;
    const char *ids; // sent in "ETFQSXXSZ_Del"
};

class DeleteTicked : public WindowLogic, public ::testing::WithParamInterface<DeleteCase>
{
};

// clerk may delete in set 2 only (records 12 and 14): the confirmation counts and the request
// names only those, in the order they were ticked.
TEST_P(DeleteTicked, OffersAndSendsOnlyTheRecordsThatMayGo)
{
    Open(QStringLiteral("clerk"));
    std::vector<QString> deletes;
    kxlib::SetRequestTransport(
        [inner = server().transport(), &deletes](const QString &name, const QString &params,
                                                 QByteArray &answer, QString &error) {
            if (name == QLatin1String("ETFQSXXSZ_Del")) {
                deletes.push_back(params);
                return 0;
            }
            return inner(name, params, answer, error);
        });
    TBaseListFrame *frame = ShowTwoAccountSets();
    for (int id : GetParam().ticked)
        frame->Selection()->Add(Variant(id));
    messages.clear();

    Application->UpdateActions();
    ASSERT_TRUE(window->btnDel->isEnabled());
    QTest::mouseClick(window->btnDel, Qt::LeftButton, Qt::NoModifier,
                      window->btnDel->rect().center());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8(GetParam().confirmation));
    ASSERT_EQ(deletes.size(), 1u);
    const kxlib::TXMLOperator sent(deletes[0]);
    EXPECT_EQ(VarToStr(sent.GetElementAttr(QString(), QStringLiteral("id"))),
              QString::fromUtf8(GetParam().ids));
    kxlib::SetRequestTransport(server().transport()); // `deletes` goes with this test
}

// In the first case 11 is dropped and the text names two records. In the second only 12 is left of
// three, so the wording for a single record is used although several are ticked.
INSTANTIATE_TEST_SUITE_P(
    Rights, DeleteTicked,
    ::testing::Values(DeleteCase{"TwoOfThree",
                                 {14, 11, 12},
                                 "当前选择的记录有2条可删除，请确认是否批量删除？",
                                 "'14','12'"},
                      DeleteCase{
                          "OneOfSeveral", {11, 12, 13}, "请确认是否删除当前所选的记录？", "'12'"}),
    [](const auto &tc) { return std::string(tc.param.name); });

TEST_F(WindowLogic, HostInterfaceAndParameters)
{
    Open(QStringLiteral("admin"));
    void *itf = nullptr;
    // 0 means the interface is supported, and the pointer is then set.
    ASSERT_EQ(window->QueryInterface(IFrmETFQSXXSZHost::IID(), &itf), 0);
    auto *host = static_cast<IFrmETFQSXXSZHost *>(itf);
    EXPECT_EQ(host->GetFormState(), 0);
    window->AddNavigationLeaf(QStringLiteral("A"), QStringLiteral("x"), 1, &SHOW_ETFQSXXSZList);
    host->RebuildNavigation();
    // Rebuilding throws away the category and leaf just added and leaves only the window's own
    // leaf.
    EXPECT_EQ(window->tvYwlb->Items()->Count(), 1);
    // A freshly made id matches no interface, so the call must report failure.
    EXPECT_NE(window->QueryInterface(QUuid::createUuid(), &itf), 0);

    QString params;
    ASSERT_TRUE(window->GetListParams(params));
    // The parameters are built from the account set chosen in the window, which already has one
    // after opening.
    EXPECT_EQ(params, QStringLiteral("<param FundID=\"1\" FundName=\"沪深300ETF\"/>"));
    // With no account set chosen there are no parameters to give, and the function says so by its
    // result.
    window->cbztbh->SetSelectedKey(QString());
    params.clear();
    EXPECT_FALSE(window->GetListParams(params));
}

// The host rebuilds the tree of a window on the screen: the frames of the old leaves go, and
// the new first leaf is selected again, with a frame of its own that the buttons drive and
// that has read its rows, so that the window never stands without a list.
TEST_F(WindowLogic, ARebuiltTreeSelectsItsFirstLeafAgain)
{
    Open(QStringLiteral("admin"));
    QPointer<TBaseListFrame> before = window->SelectedFrame();
    void *itf = nullptr;
    ASSERT_EQ(window->QueryInterface(IFrmETFQSXXSZHost::IID(), &itf), 0);
    static_cast<IFrmETFQSXXSZHost *>(itf)->RebuildNavigation();
    ASSERT_TRUE(kxtest::WaitFor([this] { return window->SelectedFrame() != nullptr; }))
        << "no leaf selected after the rebuild";
    TBaseListFrame *after = window->SelectedFrame();
    EXPECT_TRUE(before.isNull()) << "the old leaf's frame stays behind";
    EXPECT_EQ(window->tvYwlb->Selected(), window->tvYwlb->Items()->Item(0));
    EXPECT_TRUE(after->isVisible());
    EXPECT_EQ(window->btnRefresh->Action(), after->acRefresh);
    EXPECT_TRUE(kxtest::WaitFor([after] {
        const TDataSet *rows = after->dsData->DataSet();
        return rows && rows->RecordCount() > 0;
    })) << "the new frame read no rows";
}

} // namespace

namespace {

// The broker list as the export makes it, outside the main window.
class BrokerList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPrevious = kxlib::SetRequestTransport(
            [this](const QString &name, const QString &params, QByteArray &, QString &) {
                requests.push_back(name + QLatin1Char(' ') + params);
                return 0;
            });
        host = std::make_unique<TForm>();
    }
    void TearDown() override
    {
        host.reset();
        kxlib::SetRequestTransport(std::move(FPrevious));
    }

    // Stands for a parent window with no account set chosen: the callback reports failure and
    // fills in nothing.
    static bool NoAccountSet(void *, QString *) { return false; }

    std::unique_ptr<TForm> host;
    std::vector<QString> requests;

private:
    // The dictionaries this fake server cannot give are reported; no box may block.
    kxtest::ShownBoxes FBoxes;
    kxlib::RequestTransport FPrevious;
};

TEST_F(BrokerList, EachCallMakesAnIndependentFrameFillingTheParent)
{
    // One frame gets a callback that gives no parameters, the other no callback at all; both must
    // behave alike below.
    TBaseListFrame *a = SHOW_ETFQSXXSZList(host.get(), 1, &BrokerList::NoAccountSet, nullptr);
    TBaseListFrame *b = SHOW_ETFQSXXSZList(host.get(), 1, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    for (TBaseListFrame *f : {a, b}) {
        EXPECT_EQ(f->Owner(), static_cast<TComponent *>(host.get()));
        EXPECT_EQ(f->parentWidget(), host.get());
        EXPECT_EQ(f->Align(), alClient);
        // An empty name lets several frames share one owner without a name clash.
        EXPECT_TRUE(f->Name().isEmpty());
        EXPECT_TRUE(f->MultiSelect());
        EXPECT_EQ(f->LookField(), QStringLiteral("L_ID"));
        EXPECT_TRUE(f->acOpen->Visible());
        // Exactly the export and the copy are published.
        EXPECT_GE(f->metaObject()->indexOfProperty("acExcel"), 0);
        EXPECT_GE(f->metaObject()->indexOfProperty("acCopy"), 0);
        EXPECT_LT(f->metaObject()->indexOfProperty("acPrint"), 0);
        // The account set and the code stay in place, and so does the selection column.
        EXPECT_EQ(f->DBGridEh1->FrozenCols(), 3);
        // The copy item follows the delete item; find is neither offered nor reachable.
        TMenuItem *items = f->PopupMenu1->Items();
        EXPECT_EQ(items->Items(6), f->findChild<TMenuItem *>(QStringLiteral("NacCopy")));
        EXPECT_FALSE(f->NacFind->Visible());
        // Hiding the menu item would not be enough, since a shortcut could still run the action.
        EXPECT_EQ(f->acFind->ShortCut(), scNone);
    }

    // Without an account set nothing is asked, and add and delete do nothing.
    requests.clear(); // the dictionaries the columns read
    a->RefreshCurrent();
    b->RefreshCurrent();
    // Passed by reference, as the function takes the node as an in-out value; Null means no node.
    Variant node = Null;
    EXPECT_FALSE(a->OnAddNode(node));
    EXPECT_FALSE(a->OnDelNode(Null)) << "no rights check installed";
    // The text after the check is evaluated only when it fails, that is when there is a first
    // request to show.
    EXPECT_TRUE(requests.empty()) << requests.front().toStdString();
}

} // namespace
