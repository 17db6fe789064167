// Selection by mouse (check box, Ctrl, Shift ranges, plain clicks, title click), pruning on
// refresh, and the frame's own columns: selection, serial number and verification.

#include "tests/listframe/ListFrameFixture.h"

#include "tests/pubutils/ServerSession.h"

#include <QImage>
#include <QPainter>

using namespace lftest;

namespace {

// Name is the vc_name cell, Check the _Select cell of a row, and Title the heading of the _Select
// column.
enum class Where { Name, Check, Title };

// The defaults make {3} a plain left click on the name in row 3. For Title the row is ignored and
// row 0 is clicked.
struct Press
{
    int row;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    Where where = Where::Name;
    Qt::MouseButton button = Qt::LeftButton;
};

// A sequence of presses with the ids and the anchor row expected after the last one; an anchor of
// -1 means there is none.
struct ClickCase
{
    const char *name;
    bool multiSelectEx;
    std::vector<Press> presses;
    std::vector<qint64> selected; // afterwards, in order
    int anchor;                   // afterwards
};

// Row 5 may never be selected.
class Clicks : public ListFrameFixture, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(Clicks, SelectAsTheUserExpects)
{
    const ClickCase &c = GetParam();
    Load(9);
    // Ticks the current record, so each sequence starts from {1} without an anchor.
    frame->SetMultiSelect(true);
    frame->SetMultiSelectEx(c.multiSelectEx);
    // Clears can for record 5 and otherwise leaves it as passed in, so the other rows depend on it
    // arriving as true.
    frame->OnCanSelect = TCanSelectEvent(this, [](const Variant &id, bool &can) {
        if (id.toInt() == 5)
            can = false;
    });
    for (const Press &p : c.presses) {
        const QString field =
            p.where != Where::Name ? QStringLiteral("_Select") : QStringLiteral("vc_name");
        Click(Cell(ColOf(field), p.where == Where::Title ? 0 : p.row), p.mods, p.button);
    }
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(frame->RangeAnchor(), c.anchor);
}

const auto Ctrl = Qt::ControlModifier;
const auto Shift = Qt::ShiftModifier;

// With Ex the ticks go {1}, {1, 3}, {1, 3, 4}, {1, 4}, as a plain click toggles; without it a
// plain click replaces them. A Shift-click replaces the ticks with the span from the anchor and
// leaves the anchor in place: from 3, a click on 7 gives {3, 4, 6, 7} and one on 1 then gives {1,
// 2, 3}. A refused row still becomes the anchor, whereas a check box click does not move it. The
// last case needs two title clicks, because the first merely empties the initial {1}.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Clicks,
    ::testing::Values(
        ClickCase{"StartSelectsTheCurrentRecord", false, {}, {1}, -1},
        ClickCase{"PlainClickSelectsOnlyThatRow", false, {{3}, {4}}, {4}, 4},
        ClickCase{"PlainClickTogglesWithEx", true, {{3}, {4}, {3}}, {1, 4}, 3},
        ClickCase{"CheckBoxTogglesAndLeavesTheAnchor",
                  false,
                  {{2}, {4, Qt::NoModifier, Where::Check}, {2, Qt::NoModifier, Where::Check}},
                  {4},
                  2},
        ClickCase{"CtrlClickTogglesAndAnchors", false, {{2}, {6, Ctrl}, {2, Ctrl}}, {6}, 2},
        ClickCase{"ShiftWithoutAnchorOnlyAnchors", false, {{3, Shift}}, {1}, 3},
        ClickCase{"ShiftRangeInRowOrderSkippingRefused", false, {{3}, {7, Shift}}, {3, 4, 6, 7}, 3},
        ClickCase{"FurtherShiftSpansFromTheSameAnchor",
                  false,
                  {{3}, {7, Shift}, {1, Shift}},
                  {1, 2, 3},
                  3},
        ClickCase{"ShiftWithCtrlIsStillARange", false, {{2}, {4, Shift | Ctrl}}, {2, 3, 4}, 2},
        ClickCase{"RefusedRowIsNotToggled", false, {{2}, {5, Ctrl}}, {2}, 5},
        ClickCase{"RightClickKeepsSelectionClearsAnchor",
                  false,
                  {{3}, {6, Qt::NoModifier, Where::Name, Qt::RightButton}},
                  {3},
                  -1},
        ClickCase{"TitleClickEmptiesASelection",
                  false,
                  {{2, Ctrl}, {0, Qt::NoModifier, Where::Title}},
                  {},
                  -1},
        ClickCase{"TitleClickOnEmptySelectionSelectsAllSelectable",
                  false,
                  {{0, Qt::NoModifier, Where::Title}, {0, Qt::NoModifier, Where::Title}},
                  {1, 2, 3, 4, 6, 7, 8, 9},
                  -1}),
    [](const auto &p) { return std::string(p.param.name); });

using Selection = ListFrameFixture;

TEST_F(Selection, SelectAllKeepsToTheFilterAndLeavesTheCursor)
{
    Load(8);
    frame->SetMultiSelect(true);
    // A title click empties a selection that has anything in it, so the list is cleared to reach
    // the select-all branch.
    frame->Selection()->Clear();
    // States of records 1 to 8 are 1, 2, 3, 4, 5, 0, 1, 2, so the filter leaves 3, 4 and 5, and
    // record number 2 is id 4.
    ds->SetFilter(QStringLiteral("state >= 3"));
    ds->SetFiltered(true);
    ds->SetRecNo(2);
    const qint64 current = CurrentId();
    // The walk over every row shows the hourglass while it runs, and only then.
    std::vector<TCursor> cursors;
    // Leaves can untouched, so it refuses nothing and merely notes the screen cursor at each
    // question.
    frame->OnCanSelect = TCanSelectEvent(
        this, [&cursors](const Variant &, bool &) { cursors.push_back(Screen->Cursor()); });
    Click(Cell(ColOf("_Select"), 0));
    EXPECT_EQ(Selected(), (std::vector<qint64>{3, 4, 5}));
    EXPECT_EQ(CurrentId(), current);
    // Guards the front() call below and proves that the handler was asked at all.
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.front(), crHourGlass);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(Selection, RefreshDropsGoneAndRefusedRecords)
{
    Load(6);
    frame->SetMultiSelect(true);
    Click(Cell(ColOf("_Select"), 0)); // empties
    Click(Cell(ColOf("_Select"), 0)); // all
    ASSERT_EQ(Selected().size(), 6u);
    std::erase_if(model, [](const Row &r) { return r.id == 2 || r.id == 6; });
    // A new handler does not touch existing ticks; record 4 loses its tick in the refresh below,
    // together with the missing 2 and 6.
    frame->OnCanSelect =
        TCanSelectEvent(this, [](const Variant &id, bool &can) { can = id.toInt() != 4; });
    frame->RefreshCurrent();
    EXPECT_EQ(Selected(), (std::vector<qint64>{1, 3, 5}));

    // Without a key field the old ticks cannot be matched to the new rows, so the refresh drops
    // them. Afterwards the frame has L_ID as its key again.
    frame->SetLookField(QString());
    frame->RefreshCurrent();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(frame->LookField(), QStringLiteral("L_ID"));
}

// Select all shares the key column of the rows rather than copying it; a refresh takes the
// ticks' own copy first, so the old rows go as soon as the data set lets them go, before the
// new list is read.
TEST_F(Selection, SelectAllSharesTheKeysAndARefreshLetsTheOldRowsGo)
{
    Load(6);
    frame->SetMultiSelect(true);
    Click(Cell(ColOf("_Select"), 0)); // empties
    Click(Cell(ColOf("_Select"), 0)); // all
    ASSERT_EQ(Selected(), (std::vector<qint64>{1, 2, 3, 4, 5, 6}));
    // A weak pointer watches the rows without keeping them alive, so it expires once neither the
    // data set nor the selection holds them.
    std::weak_ptr<RecordsetData> oldRows = ds->Recordset()->sharedData();
    bool oldRowsWentFirst = false;
    frame->OnRefresh = TRefreshEvent(this, [&](TDataSet *&d) {
        // Lets go of the old rows before the new ones are made; checking after the second
        // SetRecordset would not show which came first.
        ds->SetRecordset(nullptr);
        oldRowsWentFirst = oldRows.expired();
        std::erase_if(model, [](const Row &r) { return r.id == 4; });
        ds->SetRecordset(MakeRecordset(model));
        d = ds.get();
    });
    frame->RefreshCurrent();
    EXPECT_TRUE(oldRowsWentFirst);
    EXPECT_EQ(Selected(), (std::vector<qint64>{1, 2, 3, 5, 6}));
    // Row 2 still holds record 2, and the toggle shows that the list kept through the refresh can
    // be edited.
    ClickRow(2, Qt::ControlModifier); // unticks record 2
    EXPECT_EQ(Selected(), (std::vector<qint64>{1, 3, 5, 6}));
}

// Integer keys are read from their column: through a sort, past deleted rows, and on a
// refresh that loses a record, as the walk over the records would read them.
TEST_F(Selection, IntegerKeysThroughSortsDeletionsAndRefreshes)
{
    Load(8);
    frame->SetMultiSelect(true);
    // Descending order puts 8, 7, 6, 5 in the first four rows, so the range over rows 2 to 4 is 7,
    // 6, 5, in displayed order.
    ds->SetSort(QStringLiteral("L_ID DESC"));
    ClickRow(2);
    ClickRow(4, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<qint64>{7, 6, 5}));

    ds->SetRecNo(1);
    ds->Delete();                     // record 8, from the rows every cursor shares
    Click(Cell(ColOf("_Select"), 0)); // empties
    Click(Cell(ColOf("_Select"), 0)); // all, in the rows' own order
    // The sort is still descending, yet select all yields ascending ids, unlike the range above.
    EXPECT_EQ(Selected(), (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7}));

    // The deletion above touched the data set alone. The model has to lose record 8 too, or the
    // refresh would bring it back.
    std::erase_if(model, [](const Row &r) { return r.id == 3 || r.id == 8; });
    ds->SetRecNo(3); // record 5 in the descending order
    ASSERT_EQ(CurrentId(), 5);
    frame->RefreshCurrent();
    EXPECT_EQ(Selected(), (std::vector<qint64>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(CurrentId(), 5) << "the refresh stands on the record it stood on";
    // Record 5 is fourth among 1, 2, 4, 5, 6, 7. It was third in the descending order, so the
    // refresh finds the record by key and not by position.
    EXPECT_EQ(ds->RecNo(), 4);
}

// A Null among integer keys is a node id like any other: it is ticked in its place.
TEST_F(Selection, ANullKeyAmongIntegersIsTickedInItsPlace)
{
    std::vector<FieldInfo> infos(2);
    infos[0].name = QStringLiteral("L_ID");
    infos[0].type = FieldType::Integer;
    infos[1].name = QStringLiteral("vc_name");
    infos[1].type = FieldType::WideString;
    auto data = std::make_shared<RecordsetData>(infos);
    // Record 3 has a Null key but an ordinary name, giving the keys 1, 2, Null, 4.
    for (int i = 1; i <= 4; ++i) {
        if (i == 3)
            data->appendNull(0);
        else
            data->appendInt(0, i);
        data->appendText(1, QStringLiteral("n%1").arg(i));
        data->endRow();
    }
    frame->OnRefresh = TRefreshEvent(this, [&](TDataSet *&d) {
        // Each refresh gets a new recordset over the same rows, which are built once above.
        ds->SetRecordset(Recordset::create(data));
        d = ds.get();
    });
    frame->SetLookField(QStringLiteral("L_ID"));
    frame->RefreshCurrent();
    frame->SetMultiSelect(true);
    frame->Selection()->Clear();
    // Calls the title handler directly; with the list just cleared it selects everything.
    frame->SelectTitleClick(frame->FindColumn(QStringLiteral("_Select"), false));
    // Reads the variants themselves, since Selected() turns each one into an integer and would
    // hide the Null.
    const kxlib::TVariantList *s = frame->Selection();
    ASSERT_EQ(s->Count(), 4);
    EXPECT_EQ(s->Get(1).toInt(), 2);
    EXPECT_TRUE(s->Get(2).isNull());
    EXPECT_EQ(s->Get(3).toInt(), 4);
}

TEST_F(Selection, ActionsUseTheFirstSelectedRecord)
{
    Load(6);
    frame->SetMultiSelect(true);
    ClickRow(4);
    ClickRow(2, Ctrl);
    // Three candidates now differ: the cursor is on 6, the lowest ticked id is 2, and the first
    // ticked is 4. The action has to pass 4.
    ds->SetRecNo(6);
    Variant deleted;
    frame->OnDelNode = TEditNodeEvent(this, [&](const Variant &id) {
        deleted = id;
        return false;
    });
    frame->acDel->Execute();
    EXPECT_EQ(deleted.toInt(), 4);
}

TEST_F(Selection, OffAndOnAgainGivesANewListAndTheSameFrozenCount)
{
    Load(5);
    frame->SetbShowSerialNO(true);
    // Counted with the serial number column already on, so the differences below come from the
    // selection column alone.
    const int frozen = grid()->FrozenCols();
    frame->SetMultiSelect(true);
    EXPECT_EQ(grid()->FrozenCols(), frozen + 1);
    EXPECT_EQ(frame->FindColumn("_Select", false)->Index(), 1);
    ClickRow(3);
    ClickRow(4, Ctrl);
    // The ticks are on 3 and 4 and the cursor on 2, so the list made after switching on again
    // shows whether it starts afresh.
    ds->SetRecNo(2);
    // Destroys the list, so a Selection() pointer obtained earlier must not be used past this
    // point.
    frame->SetMultiSelect(false);
    EXPECT_EQ(frame->Selection(), nullptr);
    EXPECT_EQ(frame->FindColumn("_Select", false), nullptr);
    EXPECT_FALSE(grid()->OnMouseDown.Assigned());
    EXPECT_FALSE(grid()->OnTitleClick.Assigned());
    EXPECT_EQ(grid()->FrozenCols(), frozen);
    frame->SetMultiSelect(true);
    // Just the current record: the ticks on 3 and 4 went with the old list.
    EXPECT_EQ(Selected(), std::vector<qint64>{2});
    EXPECT_EQ(frame->FindColumn("_Select", false)->Index(), 1);
    EXPECT_EQ(grid()->FrozenCols(), frozen + 1);
}

TEST_F(Selection, RangesOverAnInMemoryDataSetReturnToTheRecord)
{
    TMemDataSet mem;
    mem.FieldDefs().Add("L_ID", FieldType::Integer);
    mem.FieldDefs().Add("vc_name", FieldType::WideString, 20);
    mem.CreateDataSet();
    for (int i = 1; i <= 8; ++i)
        mem.AppendRecord({Variant(i), Variant(QStringLiteral("n%1").arg(i))});
    // Hands the frame a different data set type, so the walks cannot rely on an ADO recordset.
    // From here ds is not what the grid shows.
    frame->OnRefresh = TRefreshEvent(this, [&](TDataSet *&d) { d = &mem; });
    frame->SetLookField("L_ID");
    frame->RefreshCurrent();
    frame->SetMultiSelect(true);
    ClickRow(6);
    // The anchor 6 lies below the clicked row, yet the ids come out in row order.
    ClickRow(3, Shift);
    EXPECT_EQ(Selected(), (std::vector<qint64>{3, 4, 5, 6}));
    EXPECT_EQ(mem.RecNo(), 3);
    // The walk over the range suspends the data set's controls; a disable without its matching
    // enable would leave the grid frozen.
    EXPECT_FALSE(mem.ControlsDisabled());
    // Empties the range of four, so that the second click can select all eight.
    Click(Cell(ColOf("_Select"), 0));
    Click(Cell(ColOf("_Select"), 0));
    EXPECT_EQ(Selected().size(), 8u);
    EXPECT_EQ(mem.RecNo(), 3);
}

TEST_F(Selection, RefusingHandlerThatThrowsStillRestoresTheDataSet)
{
    TMemDataSet mem;
    mem.FieldDefs().Add("L_ID", FieldType::Integer);
    mem.CreateDataSet();
    for (int i = 1; i <= 5; ++i)
        mem.AppendRecord({Variant(i)});
    frame->OnRefresh = TRefreshEvent(this, [&](TDataSet *&d) { d = &mem; });
    frame->RefreshCurrent();
    frame->SetMultiSelect(true);
    mem.SetRecNo(2);
    // Throws on the fourth record, in the middle of the walk, when the cursor has left record 2
    // and the hourglass is up.
    frame->OnCanSelect = TCanSelectEvent(this, [](const Variant &id, bool &) {
        if (id.toInt() == 4)
            throw std::runtime_error("refused loudly");
    });
    frame->Selection()->Clear();
    // Called directly rather than by a click, because Qt does not support exceptions passing
    // through its event delivery.
    EXPECT_THROW(frame->SelectTitleClick(frame->FindColumn("_Select", false)), std::runtime_error);
    // The record, the enabled controls and the screen cursor all have to come back although the
    // walk was cut short.
    EXPECT_EQ(mem.RecNo(), 2);
    EXPECT_FALSE(mem.ControlsDisabled());
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

using OwnColumns = ListFrameFixture;

TEST_F(OwnColumns, SerialNumberColumnFirstFixedAndCentred)
{
    Load(3);
    frame->SetbShowSerialNO(true);
    TColumnEh *serial = frame->FindColumn("_SerialNO", false);
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->Index(), 0);
    EXPECT_EQ(serial->Width(), 30);
    // The column is fixed: a new width is ignored and it stays at 30.
    serial->SetWidth(80);
    EXPECT_EQ(serial->Width(), 30);
    EXPECT_EQ(serial->Alignment(), taCenter);
    EXPECT_EQ(serial->Title()->Caption(), QStringLiteral("序号"));
    EXPECT_FALSE(grid()->Options() & dgIndicator);
    frame->SetbShowSerialNO(false);
    EXPECT_EQ(frame->FindColumn("_SerialNO", false), nullptr);
    EXPECT_FALSE(grid()->Options() & dgIndicator) << "the indicator stays off";
}

TEST_F(OwnColumns, AllSwitchedOnGiveTheirOrder)
{
    // The login precedes SetVerifyEnabled, which fills the user lists from the server.
    kxtest::ServerSession session;
    session.login(QStringLiteral("admin"));
    for (const char *f : {"L_ID", "vc_code", "vc_name"})
        frame->FindColumn(QString::fromUtf8(f), true);
    Load(3);
    // Switched on in a different order from the one expected below, so the positions cannot come
    // from the order of the calls.
    frame->SetMultiSelect(true);
    frame->SetbShowSerialNO(true);
    frame->SetVerifyEnabled(true);
    QStringList order;
    for (int i = 0; i < grid()->Columns()->Count(); ++i)
        order << grid()->Columns()->Items(i)->FieldName();
    EXPECT_EQ(order.join(u','),
              QStringLiteral("_SerialNO,_Select,state,L_ID,vc_code,vc_name,VC_LLR,VC_FHR"));
    // The three leading columns _SerialNO, _Select and state are frozen; switching verification
    // off takes state away and leaves two.
    EXPECT_EQ(grid()->FrozenCols(), 3);
    TColumnEh *state = frame->FindColumn("state", false);
    EXPECT_EQ(state->Alignment(), taCenter);
    EXPECT_EQ(state->PickList()->CommaText(), QStringLiteral("未复核,复核,新增,修改,删除,作废"));
    TColumnEh *llr = frame->FindColumn("VC_LLR", false);
    EXPECT_GT(llr->KeyList()->Count(), 0) << "users from the server's dictionary";
    // The lists run in parallel, a key and its display text sharing an index, so their lengths
    // must match.
    EXPECT_EQ(llr->KeyList()->Count(), llr->PickList()->Count());
    EXPECT_EQ(llr->Title()->Caption(), QStringLiteral("修改人"));

    frame->SetVerifyEnabled(false);
    EXPECT_EQ(frame->FindColumn("state", false), nullptr);
    EXPECT_EQ(frame->FindColumn("VC_FHR", false), nullptr);
    EXPECT_EQ(grid()->FrozenCols(), 2);
}

// Modes to set in turn and what should be visible afterwards; enabled covers verification itself,
// its action and the state column.
struct VerifyCase
{
    const char *name;
    std::vector<TVerifyModes> modes; // set one after the other while on
    bool enabled;
    bool undo, unVerify;
};

class Verification : public ListFrameFixture, public ::testing::WithParamInterface<VerifyCase>
{
};

TEST_P(Verification, ModesChooseTheActions)
{
    const VerifyCase &c = GetParam();
    // Verification must be on before modes are set, as they are ignored while it is off.
    frame->SetVerifyEnabled(true);
    for (TVerifyModes m : c.modes)
        frame->SetVerifyModes(m);
    EXPECT_EQ(frame->VerifyEnabled(), c.enabled);
    EXPECT_EQ(frame->acVerify->Visible(), c.enabled);
    EXPECT_EQ(frame->acUndo->Visible(), c.undo);
    EXPECT_EQ(frame->acUnVerify->Visible(), c.unVerify);
    // No list is loaded in this test, so the actions are disabled even where they are visible.
    EXPECT_FALSE(frame->acVerify->Enabled());
    EXPECT_FALSE(frame->acUndo->Enabled());
    EXPECT_FALSE(frame->acUnVerify->Enabled());
    EXPECT_EQ(frame->FindColumn("state", false) != nullptr, c.enabled);
    // Once emptied, verification stays off.
    frame->SetVerifyEnabled(true);
    EXPECT_EQ(frame->VerifyEnabled(), c.enabled);
}

// Default sets no modes and shows the unverify action alone, which means the initial set is
// vmUnVerify. An empty set does not just hide the two optional actions but turns verification off
// as a whole.
INSTANTIATE_TEST_SUITE_P(
    Modes, Verification,
    ::testing::Values(VerifyCase{"Default", {}, true, false, true},
                      VerifyCase{"Both", {TVerifyModes(vmUndo) | vmUnVerify}, true, true, true},
                      VerifyCase{"UndoOnly", {TVerifyModes(vmUndo)}, true, true, false},
                      VerifyCase{"EmptySwitchesOff", {TVerifyModes()}, false, false, false}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(VerificationOff, ModesAreIgnoredWhileOff)
{
    // A frame without form or data set is enough, since modes and action visibility need no rows.
    TBaseListFrame frame;
    frame.SetVerifyModes(TVerifyModes(vmUndo));
    // The set stays at its initial value; the ignored call is not kept for later either.
    EXPECT_EQ(frame.VerifyModes(), TVerifyModes(vmUnVerify));
    EXPECT_FALSE(frame.acUndo->Visible());
}

} // namespace

namespace {

TEST_F(ListFrameFixture, SpaceTicksTheCurrentRowAndTheRowIsFramed)
{
    Load(6);
    frame->SetMultiSelect(true);
    frame->OnCanSelect = TCanSelectEvent(this, [](const Variant &id, bool &can) {
        if (id.toInt() == 4)
            can = false;
    });
    form->activateWindow();
    grid()->NativeWindow()->setFocus();
    Key(Qt::Key_Space); // unticks record 1, current when multi-selection began
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    // The cursor has gone from 1 to 3, so this ticks record 3.
    Key(Qt::Key_Space);
    Key(Qt::Key_Down);
    Key(Qt::Key_Space); // record 4 may not be ticked
    EXPECT_EQ(Selected(), (std::vector<qint64>{3}));
    // The refused row is not ticked but still becomes the anchor, as with a Ctrl-click.
    EXPECT_EQ(frame->RangeAnchor(), 4);
    // Space is the frame's: the data set's cursor did not move.
    EXPECT_EQ(CurrentId(), 4);

    // A Shift-click spans from the row ticked last by the keyboard.
    ClickRow(6, Qt::ShiftModifier);
    // The span from anchor 4 to row 6 skips the refused 4 and replaces the earlier tick on 3.
    EXPECT_EQ(Selected(), (std::vector<qint64>{5, 6}));

    // Every ticked row has the host's highlight colour, the current one does not; it is told
    // apart by its frame, drawn over whatever colour the frame's painting chose.
    Key(Qt::Key_Up);
    QImage img(ViewportOf(grid())->size(), QImage::Format_RGB32);
    {
        QPainter p(&img);
        // Draws the grid into the image directly, so the check does not depend on what is on the
        // screen.
        grid()->RenderTo(p);
    }
    const TRect cell = grid()->CellRect(ColOf(QStringLiteral("vc_name")), grid()->Row());
    // Samples the top edge of the current row for the frame, and a point four pixels lower for the
    // colour inside it.
    const QColor frameColour = img.pixelColor(cell.Left + cell.Width() / 2, cell.Top);
    const QColor inside = img.pixelColor(cell.Left + cell.Width() / 2, cell.Top + 4);
    EXPECT_NE(frameColour, inside);
    EXPECT_EQ(frameColour, ColorToQColor(clHighlight));
}

} // namespace
