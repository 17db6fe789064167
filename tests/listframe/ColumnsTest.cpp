// Column descriptors, the column-visibility submenu and sorting by title clicks.

#include "tests/listframe/ListFrameFixture.h"

#include <QContextMenuEvent>
#include <QMenu>

using namespace lftest;

namespace {

// One descriptor text together with the state it should leave on the middle one of three columns.
// Only text and startChecked are inputs; the other members are expectations. The last two have
// defaults, so a row names them only when it turns them on.
struct DescriptorCase
{
    const char *text;
    int width;         // expected
    const char *title; // expected caption
    TAlignment align;  // expected
    bool startChecked; // check boxes before the descriptor
    bool checkboxes;   // expected
    int index;         // expected position of the column (it starts at 1 of 3)
    bool wordWrap = false;
    bool autoWidth = false;
};

class Descriptor : public ::testing::TestWithParam<DescriptorCase>
{
};

TEST_P(Descriptor, GivesTheColumnSettings)
{
    const DescriptorCase c = GetParam();
    TBaseListFrame frame;
    // Three columns make 0 to 2 the valid positions, and "b" starts at 1 so that it can move
    // either way.
    for (const char *f : {"a", "b", "c"})
        frame.FindColumn(QString::fromUtf8(f), true);
    TColumnEh *column = frame.FindColumn(QStringLiteral("b"), false);
    // Set before the descriptor is applied, so that a value which switches the boxes off can be
    // told from one that is ignored: from a checked start, "checkbox=false" gives false while
    // "checkbox=yes" leaves true.
    column->SetCheckboxes(c.startChecked);
    frame.ApplyColumnDescriptor(column, QString::fromUtf8(c.text));
    EXPECT_EQ(column->Width(), c.width);
    EXPECT_EQ(column->Title()->Caption().toStdString(), c.title);
    EXPECT_EQ(column->Alignment(), c.align);
    EXPECT_EQ(column->Checkboxes(), c.checkboxes);
    EXPECT_EQ(column->Index(), c.index);
    EXPECT_EQ(column->WordWrap(), c.wordWrap);
    EXPECT_EQ(column->AutoFitColWidth(), c.autoWidth);
    EXPECT_EQ(column->Title()->Alignment(), taCenter) << "titles of added columns are centred";
}

constexpr TAlignment L = taLeftJustify, R = taRightJustify, C = taCenter;

// Parts may be separated by a semicolon, a comma or a blank, and key names ignore letter case.
// Double quotes hold a part together, so "Title=A b;c" in quotes keeps its blank and semicolon.
// Captions are put in upper case, but a column without a Title keeps its field name "b" unchanged.
// When a key is repeated the last one wins: Width=10;Width=20 gives 20. Unusable values leave the
// default, as in width=abc, which stays at 64, and Index=3, which is past the last position and
// leaves the column at 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, Descriptor,
    ::testing::Values(
        DescriptorCase{"Width=120;Title=券商名称", 120, "券商名称", L, false, false, 1},
        DescriptorCase{"width=abc;title=name", 64, "NAME", L, false, false, 1},
        DescriptorCase{"Width=90,Title=x", 90, "X", L, false, false, 1},
        DescriptorCase{"Width=40 Title=abc", 40, "ABC", L, false, false, 1},
        DescriptorCase{"\"Title=A b;c\";Width=50", 50, "A B;C", L, false, false, 1},
        DescriptorCase{"Width=;Title=t;Foo=1;NoValue", 64, "T", L, false, false, 1},
        DescriptorCase{"Width=10;Width=20", 20, "b", L, false, false, 1},
        // Within what all widths can add up to (a fuzzed descriptor overflowed the layout).
        DescriptorCase{"Width=2147483647", 32767, "b", L, false, false, 1},
        DescriptorCase{"", 64, "b", L, true, true, 1},
        DescriptorCase{"Index=0", 64, "b", L, false, false, 0},
        DescriptorCase{"Index=2", 64, "b", L, false, false, 2},
        DescriptorCase{"Index=3", 64, "b", L, false, false, 1},
        DescriptorCase{"Index=-1", 64, "b", L, false, false, 1},
        DescriptorCase{"align=centre", 64, "b", L, false, false, 1},
        DescriptorCase{"align=left;ALIGN=right", 64, "b", R, false, false, 1},
        DescriptorCase{"alignment=Center", 64, "b", C, false, false, 1},
        DescriptorCase{"Checkbox=1", 64, "b", L, false, true, 1},
        DescriptorCase{"checkbox=TRUE", 64, "b", L, false, true, 1},
        DescriptorCase{"checkboxs=0", 64, "b", L, true, false, 1},
        DescriptorCase{"checkbox=false", 64, "b", L, true, false, 1},
        DescriptorCase{"checkbox=yes", 64, "b", L, true, true, 1},
        DescriptorCase{"WordWrap=true;AutoWidth=1", 64, "b", L, false, false, 1, true, true}));

TEST(DescriptorMissing, NoColumnChangesNothing)
{
    // The second check shows that the call with a null column did not create one either; passing
    // false to FindColumn only looks a column up.
    TBaseListFrame frame;
    frame.ApplyColumnDescriptor(nullptr, QStringLiteral("Width=10"));
    EXPECT_EQ(frame.FindColumn(QStringLiteral("x"), false), nullptr);
}

// Stands in for the user at the popup menu. A test sets choose, calls RightClick, and then reads
// in shownMenu what the menu offered; the hook installed by SetUp fills that list and returns the
// action to be picked.
class ColumnMenu : public ListFrameFixture
{
protected:
    void SetUp() override
    {
        ListFrameFixture::SetUp();
        kxrt::TPopupMenu::SetPopupHook([this](TPopupMenu *, QMenu *shown) -> QAction * {
            // Emptied on every popup, so the list describes the latest menu only.
            shownMenu.clear();
            QAction *pick = nullptr;
            // What the user reads: without the automatic hot keys and the shortcut column.
            auto text = [](QAction *a) {
                return kxrt::StripHotkey(a->text().section(u'\t', 0, 0));
            };
            for (QAction *a : shown->actions()) {
                shownMenu.push_back(a->isSeparator() ? QStringLiteral("-") : text(a));
                if (a->menu())
                    for (QAction *sub : a->menu()->actions()) {
                        // Submenu entries are indented by two blanks and get " *" when checked, so
                        // a visible column reads "  代码 *" and a hidden one "  代码". Tests must
                        // spell their expected lines in exactly this form.
                        shownMenu.push_back(QStringLiteral("  ") + text(sub) +
                                            (sub->isChecked() ? QStringLiteral(" *") : QString()));
                        // Only entries of a submenu can be picked. When none matches choose, pick
                        // stays null and the menu closes without a choice.
                        if (text(sub) == choose)
                            pick = sub;
                    }
            }
            return pick;
        });
    }
    void TearDown() override
    {
        // The hook belongs to the menu class, not to one menu, and captures this. It has to be
        // removed before the fixture goes, or a later popup would call into a destroyed object.
        kxrt::TPopupMenu::SetPopupHook({});
        ListFrameFixture::TearDown();
    }
    void RightClick(QPoint at)
    {
        Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::NoModifier);
        Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoModifier);
        QWidget *vp = ViewportOf(grid());
        // The point comes in the grid's coordinates, while the event needs one relative to the
        // viewport and a global one, so both are derived from the mapped point.
        const QPoint p = vp->mapFrom(grid(), at);
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, vp->mapToGlobal(p));
        QApplication::sendEvent(grid()->NativeWindow(), &e);
    }
    bool Shown(const QString &line) const
    {
        return std::find(shownMenu.begin(), shownMenu.end(), line) != shownMenu.end();
    }
    // Lines of the latest popup from top to bottom, with "-" for a separator.
    std::vector<QString> shownMenu;
    // Caption of the submenu entry to pick, compared after hot key and shortcut text have been
    // stripped.
    QString choose;
};

TEST_F(ColumnMenu, ListsTheColumnsAndHidesAndShowsThem)
{
    frame->ApplyColumnDescriptor(frame->FindColumn("vc_code", true), "Title=代码");
    frame->ApplyColumnDescriptor(frame->FindColumn("vc_name", true), "Title=名称");
    Load(3);
    frame->SetColVisibility(true);
    choose = QStringLiteral("代码");
    RightClick(Cell(ColOf("vc_name"), 1));
    ASSERT_TRUE(Shown(QStringLiteral("显示")));
    EXPECT_TRUE(Shown(QStringLiteral("  代码 *")));
    EXPECT_TRUE(Shown(QStringLiteral("  名称 *")));
    // The ASSERT above guarantees that the line is found, so show never is the end iterator here.
    const auto show = std::find(shownMenu.begin(), shownMenu.end(), QStringLiteral("显示"));
    EXPECT_EQ(*(show - 1), QStringLiteral("-")) << "a separator right above the submenu";
    // The lines were recorded before the pick took effect. That is why 代码 was still listed as
    // checked although its column is hidden now.
    EXPECT_FALSE(frame->FindColumn("vc_code", false)->Visible());

    // The last visible column cannot be hidden.
    choose = QStringLiteral("名称");
    RightClick(Cell(ColOf("vc_name"), 1));
    // A hidden column stays in the list, unchecked; otherwise the user would have no way to bring
    // it back.
    EXPECT_TRUE(Shown(QStringLiteral("  代码")));
    EXPECT_TRUE(frame->FindColumn("vc_name", false)->Visible());

    choose = QStringLiteral("代码");
    RightClick(Cell(ColOf("vc_name"), 1));
    EXPECT_TRUE(frame->FindColumn("vc_code", false)->Visible());
}

TEST_F(ColumnMenu, OffHidesTheSubmenuAndOnBringsItBack)
{
    frame->FindColumn("vc_name", true);
    Load(3);
    int previousPopups = 0;
    // Assigned before SetColVisibility, so that switching the submenu on finds a handler already
    // in place and has to keep calling it.
    frame->PopupMenu1->OnPopup = TNotifyEvent(this, [&](QObject *) { ++previousPopups; });
    frame->SetColVisibility(true);
    RightClick(Cell(ColOf("vc_name"), 1));
    EXPECT_EQ(previousPopups, 1) << "the menu's own handler still runs first";
    frame->SetColVisibility(false);
    RightClick(Cell(ColOf("vc_name"), 1));
    EXPECT_FALSE(Shown(QStringLiteral("显示")));
    // With the submenu off, the find action must be the last line, so the separator above the
    // submenu has to disappear as well.
    EXPECT_EQ(shownMenu.back(), frame->acFind->Caption()) << "no trailing separator";
    frame->SetColVisibility(true);
    RightClick(Cell(ColOf("vc_name"), 1));
    EXPECT_TRUE(Shown(QStringLiteral("显示")));
    EXPECT_TRUE(Shown(QStringLiteral("  vc_name *")));
    EXPECT_EQ(std::count(shownMenu.begin(), shownMenu.end(), QStringLiteral("-")), 3)
        << "the separator is reused, not added again";
}

using Sorting = ListFrameFixture;

TEST_F(Sorting, TitleClicksAlternateAndOtherTitlesFollowTheLastDirection)
{
    for (const char *f : {"L_ID", "vc_code", "vc_name"})
        frame->FindColumn(QString::fromUtf8(f), true);
    // Twelve rows make text order differ from numeric order: sorted by vc_code, "c10" comes
    // directly after "c1", which shows that codes are compared as text.
    Load(12);
    frame->SetSortEnabled(true);
    // Record 5 also has the id 5 while the rows are unsorted, so CurrentId can tell after the sort
    // whether the same record is still current.
    ds->SetRecNo(5);
    TColumnEh *code = frame->FindColumn("vc_code", false);
    TColumnEh *id = frame->FindColumn("L_ID", false);

    Click(Cell(ColOf("vc_code"), 0));
    EXPECT_EQ(ds->Sort(), QStringLiteral("vc_code ASC"));
    EXPECT_EQ(code->Title()->SortMarker(), smUpEh);
    EXPECT_EQ(CurrentId(), 5) << "the current record stays current";
    ds->First();
    EXPECT_EQ(ds->FieldByName("vc_code")->AsString(), QStringLiteral("c1"));
    ds->Next();
    EXPECT_EQ(ds->FieldByName("vc_code")->AsString(), QStringLiteral("c10"));

    Click(Cell(ColOf("vc_code"), 0));
    EXPECT_EQ(ds->Sort(), QStringLiteral("vc_code DESC"));
    EXPECT_EQ(code->Title()->SortMarker(), smDownEh);

    // A title clicked for the first time takes over the direction used last, here descending,
    // instead of starting with ascending. The marker moves along, leaving none on the former
    // column.
    Click(Cell(ColOf("L_ID"), 0));
    EXPECT_EQ(ds->Sort(), QStringLiteral("L_ID DESC"));
    EXPECT_EQ(id->Title()->SortMarker(), smDownEh);
    EXPECT_EQ(code->Title()->SortMarker(), smNoneEh);

    // A refresh keeps the order while sorting is on.
    frame->RefreshCurrent();
    EXPECT_EQ(ds->Sort(), QStringLiteral("L_ID DESC"));
    ds->First();
    // Twelve rows in descending order of L_ID start with id 12, so the rows themselves are sorted,
    // not just the Sort text kept.
    EXPECT_EQ(CurrentId(), 12);
}

TEST_F(Sorting, OffOrSerialNumbersStopTitleSorting)
{
    frame->FindColumn("vc_code", true);
    Load(4);
    frame->SetSortEnabled(true);
    frame->SetSortEnabled(false);
    Click(Cell(ColOf("vc_code"), 0));
    EXPECT_TRUE(ds->Sort().isEmpty());
    frame->SetSortEnabled(true);
    // Serial numbers block sorting by title without changing the setting: SortEnabled still reads
    // true, yet the click leaves Sort empty.
    frame->SetbShowSerialNO(true);
    EXPECT_TRUE(frame->SortEnabled());
    Click(Cell(ColOf("vc_code"), 0));
    EXPECT_TRUE(ds->Sort().isEmpty());
}

TEST(SortOtherDataSets, AnInMemoryDataSetIsNotSorted)
{
    TBaseListFrame frame;
    TMemDataSet mem;
    mem.FieldDefs().Add("id", FieldType::Integer);
    mem.CreateDataSet();
    for (int i : {3, 1, 2})
        mem.AppendRecord({Variant(i)});
    frame.dsData->SetDataSet(&mem);
    TColumnEh *column = frame.FindColumn("id", true);
    // Called directly, without a title click. The marker must stay off because the rows keep their
    // order of insertion: 3 is still first, and an arrow would announce a sort that did not
    // happen.
    frame.SortByField(frame.DBGridEh1, "id");
    EXPECT_EQ(column->Title()->SortMarker(), smNoneEh);
    mem.First();
    EXPECT_EQ(mem.FieldByName("id")->Value().toInt(), 3);
}

} // namespace
