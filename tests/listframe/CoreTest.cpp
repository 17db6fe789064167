// The frame's core: key fields, node ids, the refresh with its re-positioning, the actions,
// the double click, Ctrl+C and the activation.

#include "tests/listframe/ListFrameFixture.h"

#include "runtime/ui/Clipbrd.h"

#include <QImage>

using namespace lftest;

namespace {

// A key field text as given, the text LookField should return for it, and the number of names it
// splits into. A count of 0 means that no name is left; KeyFields is not checked then.
struct LookFieldCase
{
    const char *given;
    const char *stored;
    int keys;
};

class LookFieldTest : public ::testing::TestWithParam<LookFieldCase>
{
};

TEST_P(LookFieldTest, NormalisesSeparatorsAndSplitsTheNames)
{
    TBaseListFrame frame;
    frame.SetLookField(QString::fromUtf8(GetParam().given));
    EXPECT_EQ(frame.LookField().toStdString(), GetParam().stored);
    if (GetParam().keys > 0) {
        ASSERT_EQ(frame.KeyFields()->Count(), GetParam().keys);
        // Joining the list gives the stored text again, so the names keep their order and the
        // semicolon is the delimiter on both sides.
        EXPECT_EQ(frame.KeyFields()->DelimitedText(), frame.LookField());
    }
}

// Commas and bars become semicolons, while separators and white space at either end are dropped:
// "|L_ID|" is stored as "L_ID", and a lone ";" as an empty text.
INSTANTIATE_TEST_SUITE_P(Texts, LookFieldTest,
                         ::testing::Values(LookFieldCase{"L_ID", "L_ID", 1},
                                           LookFieldCase{"l_ztbh,vc_qsdm", "l_ztbh;vc_qsdm", 2},
                                           LookFieldCase{"l_ztbh|vc_qsdm", "l_ztbh;vc_qsdm", 2},
                                           LookFieldCase{"|L_ID|", "L_ID", 1},
                                           LookFieldCase{"  \tL_ID;vc_qsdm \n", "L_ID;vc_qsdm", 2},
                                           LookFieldCase{";", "", 0}, LookFieldCase{"   ", "", 0}));

using Core = ListFrameFixture;

TEST_F(Core, FirstRefreshTakesTheFirstFieldAsKeyAndPositionsNowhere)
{
    // The rows are put into the model directly, so no key field has been named when the refresh
    // runs and it has to take the first field of the data set.
    model = MakeRows(5);
    frame->RefreshCurrent();
    EXPECT_EQ(frame->LookField(), QStringLiteral("L_ID"));
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(frame->GetNodeID().toInt(), 1);
    EXPECT_EQ(frame->dsData->DataSet(), ds.get());
}

TEST_F(Core, RefreshWithoutHandlerTouchesNothing)
{
    frame->OnRefresh = nullptr;
    Screen->SetCursor(crDefault);
    frame->RefreshCurrent();
    // Without a handler nobody supplies a data set, so the data source must stay unconnected and
    // the cursor must not be left as an hourglass.
    EXPECT_EQ(frame->dsData->DataSet(), nullptr);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(Core, FailingRefreshRestoresCursorAndControls)
{
    Load(4);
    Screen->SetCursor(crDefault);
    // Makes the refresh handler throw. The exception has to reach the caller, but only after the
    // cursor and the data set's controls are restored; otherwise the grid would stop following its
    // data.
    failRefresh = true;
    EXPECT_THROW(frame->RefreshCurrent(), std::runtime_error);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_FALSE(ds->ControlsDisabled());
}

TEST_F(Core, HourglassAndDisabledControlsDuringTheRefresh)
{
    Load(3);
    TCursor seen = crDefault;
    bool disabled = false;
    // Installed after Load, so d already refers to the loaded data set when the handler runs. The
    // handler records the state in the middle of the refresh and leaves d alone, which keeps the
    // same data set in use.
    frame->OnRefresh = TRefreshEvent(this, [&](TDataSet *&d) {
        seen = Screen->Cursor();
        disabled = d->ControlsDisabled();
    });
    frame->RefreshCurrent();
    EXPECT_EQ(seen, crHourGlass);
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

// Which record is current after deleting a row through the delete action.
struct DeleteCase
{
    int rows;
    int deleteAt;     // record number
    int currentAfter; // record number, 0 for none
};

class DeleteRefresh : public ListFrameFixture, public ::testing::WithParamInterface<DeleteCase>
{
};

TEST_P(DeleteRefresh, KeepsTheRowNumberOrTheLastRow)
{
    const DeleteCase c = GetParam();
    Load(c.rows);
    ds->SetRecNo(c.deleteAt);
    // Removes the row from the model only. Returning true makes the frame refresh, and that
    // refresh brings the shorter list into the data set.
    frame->OnDelNode = TEditNodeEvent(this, [this](const Variant &node) {
        std::erase_if(model, [&](const Row &r) { return r.id == node.toInt64(); });
        return true;
    });
    Key(Qt::Key_Delete);
    EXPECT_EQ(ds->RecordCount(), c.rows - 1);
    EXPECT_EQ(ds->RecNo(), c.currentAfter);
    if (c.currentAfter > 0) {
        // Ids equal record numbers before the deletion, and rows behind the deleted one move up.
        // With 5 rows, deleting row 3 keeps row number 3, which now holds id 4; deleting row 5
        // falls back to row 4, whose id is still 4.
        EXPECT_EQ(CurrentId(), c.currentAfter < c.deleteAt ? c.currentAfter : c.currentAfter + 1);
    }
}

// The cases delete the first, a middle, the last and the only row. The last case leaves an empty
// data set, for which the record number is 0.
INSTANTIATE_TEST_SUITE_P(Rows, DeleteRefresh,
                         ::testing::Values(DeleteCase{5, 1, 1}, DeleteCase{5, 3, 3},
                                           DeleteCase{5, 5, 4}, DeleteCase{1, 1, 0}));

TEST_F(Core, AddLandsOnTheNewRecordOrStaysWhenNoneIsNamed)
{
    Load(4);
    ds->SetRecNo(2);
    qint64 newId = 0;
    frame->OnAddNode = TAddNodeEvent(this, [&](Variant &node) {
        // The new row goes to the front, so every older record moves down by one. Id 2 is then
        // found at record 3, which a refresh that merely kept the row number would miss.
        model.insert(model.begin(), Row{99, "c99", "新券商", 2, "u1"});
        if (newId)
            node = Variant(std::int64_t(newId));
        return true;
    });
    Key(Qt::Key_Insert);
    EXPECT_EQ(CurrentId(), 2) << "no node id: the record current before stays current";
    newId = 99;
    // Takes out the row added by the first run, so that the second one does not leave two rows
    // with id 99.
    model.erase(model.begin());
    Key(Qt::Key_Insert);
    EXPECT_EQ(CurrentId(), 99);
    EXPECT_EQ(ds->RecNo(), 1);
}

TEST_F(Core, EditRefreshesOnTrueAndOpenNever)
{
    Load(6);
    ds->SetRecNo(4);
    Variant edited;
    bool answer = false;
    // Changes the model whatever it answers, so only the returned value decides whether the frame
    // refreshes.
    frame->OnEditNode = TEditNodeEvent(this, [&](const Variant &node) {
        edited = node;
        model[0].name = QStringLiteral("改过");
        return answer;
    });
    frame->acEdit->Execute();
    EXPECT_EQ(edited.toInt(), 4);
    // The count of 1 comes from Load; an edit that returns true raises it to 2.
    EXPECT_EQ(refreshes, 1) << "false: no refresh";
    answer = true;
    frame->acEdit->Execute();
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(CurrentId(), 4);

    frame->SetOnOpenNode(TEditNodeEvent(this, [](const Variant &) { return true; }));
    frame->acOpen->Execute();
    // The open handler returned true, yet the count stays at 2: its result does not lead to a
    // refresh.
    EXPECT_EQ(refreshes, 2);
}

TEST_F(Core, KeysDifferingInLetterCaseAreStillFound)
{
    Load(5, QStringLiteral("vc_code"));
    ds->SetRecNo(3);
    // The key remembered before the refresh is "c3", while the reloaded row holds "C3". It can be
    // found again only if letter case is ignored.
    for (Row &r : model)
        r.code = r.code.toUpper();
    std::reverse(model.begin(), model.end());
    Key(Qt::Key_F5);
    EXPECT_EQ(ds->FieldByName("vc_code")->AsString(), QStringLiteral("C3"));
}

TEST_F(Core, TwoKeyFieldsMakeArraysInOrderAndPosition)
{
    Load(5, QStringLiteral("vc_code,L_ID"));
    ds->SetRecNo(4);
    // With one key field the node id is a plain value; with two it is an array in the order of
    // LookField, here "c4" and then 4.
    const Variant node = frame->GetNodeID();
    ASSERT_TRUE(node.isArray());
    ASSERT_EQ(node.arrayCount(), 2);
    EXPECT_EQ(node.element(0).toString(), QStringLiteral("c4"));
    EXPECT_EQ(node.element(1).toInt(), 4);
    std::reverse(model.begin(), model.end());
    frame->RefreshCurrent();
    EXPECT_EQ(CurrentId(), 4);
    // Reversing five rows moves id 4 from record 4 to record 2 (5 - 4 + 1).
    EXPECT_EQ(ds->RecNo(), 2);
}

TEST_F(Core, HiddenKeyIsReadThroughACopyOfTheRecordset)
{
    // The key column is part of the recordset but not of the data set's fields, so FindField
    // returns null and GetNodeID has to get the value in another way.
    hiddenId = true;
    Load(5);
    EXPECT_TRUE(frame->RecordsetKeys());
    EXPECT_EQ(ds->FindField("L_ID"), nullptr);
    ds->SetRecNo(3);
    EXPECT_EQ(frame->GetNodeID().toInt(), 3);
    EXPECT_EQ(ds->RecNo(), 3) << "reading the key does not move the data set";
    ds->SetSort(QStringLiteral("vc_code DESC"));
    ds->SetRecNo(1);
    // Descending by code puts "c5" first. A copy still in the loaded order would give 1 here.
    EXPECT_EQ(frame->GetNodeID().toInt(), 5) << "the copy follows the data set's order";
    ds->Delete();
    // After the delete the record with id 4 moves up into the first place, so the copy must have
    // lost the same row.
    EXPECT_EQ(frame->GetNodeID().toInt(), 4) << "and its rows";
    ds->SetFilter(QStringLiteral("state < 3"));
    ds->SetFiltered(true);
    ds->SetRecNo(1);
    EXPECT_EQ(frame->GetNodeID().toInt(), 2) << "and its filter";
}

TEST_F(Core, HiddenKeysStillPositionPruneAndSort)
{
    hiddenId = true;
    for (const char *f : {"vc_code", "vc_name"})
        frame->FindColumn(QString::fromUtf8(f), true);
    Load(6);
    frame->SetMultiSelect(true);
    ds->SetRecNo(4);
    ClickRow(4);
    ClickRow(6, Qt::ControlModifier);
    // The click with Ctrl added row 6 to the selection and made it current. This makes row 4
    // current again without touching the selection.
    ds->SetRecNo(4);
    std::reverse(model.begin(), model.end());
    std::erase_if(model, [](const Row &r) { return r.id == 6; });
    frame->RefreshCurrent();
    EXPECT_EQ(frame->GetNodeID().toInt(), 4) << "the record stays current";
    // With id 6 gone, the reversed rows are 5, 4, 3, 2, 1, so id 4 is record 2.
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(Selected(), std::vector<qint64>{4}) << "the deleted record left the selection";

    frame->SetSortEnabled(true);
    Click(Cell(ColOf("vc_code"), 0));
    EXPECT_EQ(ds->Sort(), QStringLiteral("vc_code ASC"));
    EXPECT_EQ(frame->GetNodeID().toInt(), 4) << "still current after sorting";
    EXPECT_EQ(ds->FieldByName("vc_code")->AsString(), QStringLiteral("c4"));
}

TEST_F(Core, MultiSelectWithNothingSelectedActsOnNoRecord)
{
    Load(3);
    int calls = 0;
    // The comma operator counts the call and then returns false, so none of the three events
    // causes a refresh that could disturb the selection.
    auto count = TEditNodeEvent(this, [&](const Variant &) { return ++calls, false; });
    frame->OnDelNode = count;
    frame->OnVerifyNode = count;
    frame->OnEditNode = count;
    frame->SetMultiSelect(true);
    frame->Selection()->Clear();
    frame->acDel->Execute();
    // The handler is called directly, so the action's own Enabled state, which is false as loaded,
    // cannot be what keeps the event from running.
    frame->acVerifyExecute(frame->acVerify);
    EXPECT_EQ(calls, 0);
    frame->acEdit->Update();
    EXPECT_FALSE(frame->acEdit->Enabled());
    frame->acEditExecute(frame->acEdit); // the handler itself falls back on the current record
    EXPECT_EQ(calls, 1);
}

TEST_F(Core, FindEnabledAttachesTheHandler)
{
    Load(3);
    EXPECT_TRUE(frame->FindEnabled());
    // The Enabled state is worked out in Update, so each change of the setting needs an Update
    // before the action can be checked.
    frame->acFind->Update();
    EXPECT_TRUE(frame->acFind->Enabled());
    frame->SetFindEnabled(false);
    EXPECT_FALSE(frame->FindEnabled());
    frame->acFind->Update();
    EXPECT_FALSE(frame->acFind->Enabled());
    frame->SetFindEnabled(true);
    frame->acFind->Update();
    EXPECT_TRUE(frame->acFind->Enabled());
}

TEST_F(Core, OpenHandlerShowsTheOpenActionAndStaysShownWhenCleared)
{
    EXPECT_FALSE(frame->acOpen->Visible());
    EXPECT_FALSE(frame->Nac_Sep1->Visible());
    frame->SetOnOpenNode(TEditNodeEvent(this, [](const Variant &) { return false; }));
    EXPECT_TRUE(frame->acOpen->Visible());
    EXPECT_TRUE(frame->Nac_Sep1->Visible());
    // Setting the open handler also makes its menu item the default one, which is the item a
    // double click on a data row runs.
    EXPECT_TRUE(frame->NacOpen->Default());
    frame->SetOnOpenNode(nullptr);
    EXPECT_TRUE(frame->acOpen->Visible());
}

TEST_F(Core, DoubleClickRunsTheDefaultItemOnDataRowsOnly)
{
    Load(4);
    std::vector<int> opened, edited;
    frame->SetOnOpenNode(TEditNodeEvent(this, [&](const Variant &n) {
        opened.push_back(n.toInt());
        return true;
    }));
    frame->OnEditNode = TEditNodeEvent(this, [&](const Variant &n) {
        edited.push_back(n.toInt());
        return false;
    });
    const int col = ColOf(QStringLiteral("vc_name"));
    DoubleClick(Cell(col, 0));                                      // title row
    DoubleClick(QPoint(grid()->width() - 5, grid()->height() - 5)); // below the rows
    EXPECT_TRUE(opened.empty());
    DoubleClick(Cell(col, 3));
    EXPECT_EQ(opened, std::vector<int>{3});
    // Making the edit item the default takes that role from the open item: the next double click
    // edits row 2, and opened still has a single entry.
    frame->NacEdit->SetDefault(true);
    DoubleClick(Cell(col, 2));
    EXPECT_EQ(edited, std::vector<int>{2});
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Core, CtrlCCopiesTheShownText)
{
    Load(4);
    TColumnEh *state = frame->FindColumn(QStringLiteral("state"), true);
    // The two lists belong together by position: a stored value is looked up in KeyList, and the
    // text at the same place in PickList is shown. The 2 in row 2 is the third key, so the copied
    // text is 新增 and not the number.
    state->KeyList()->SetCommaText(u"0,1,2,3,4,5");
    state->PickList()->SetCommaText(u"未复核,复核,新增,修改,删除,作废");
    ClickRow(2);
    grid()->SetSelectedIndex(state->Index());
    Clipboard()->SetAsText(QStringLiteral("before"));
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard()->AsText(), QStringLiteral("新增"));
    grid()->SetSelectedIndex(frame->FindColumn(QStringLiteral("vc_name"), false)->Index());
    Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Clipboard()->AsText(), QStringLiteral("券商2"));
    Key(Qt::Key_C);
    EXPECT_EQ(Clipboard()->AsText(), QStringLiteral("券商2"));
}

TEST_F(Core, BroughtToTheFrontItsActionListsAnswerFirst)
{
    auto *other = new TBaseListFrame(form.get()); // owned by the form
    other->SetName(QStringLiteral("Other"));
    other->SetParent(form.get());
    ASSERT_EQ(form->ActionListCount(), 2);
    // The form asks its action lists in this order, and the frame created first stands at the
    // head. BringToFront moves a frame's list there, which decides who gets a shortcut that both
    // lists define, such as Insert.
    EXPECT_EQ(form->ActionLists(0), frame->ActionList1);
    other->BringToFront();
    EXPECT_EQ(form->ActionLists(0), other->ActionList1);
    int mine = 0, theirs = 0;
    // Both handlers return false, so the shortcuts run without a refresh; the second frame has no
    // refresh handler in this test.
    frame->OnAddNode = TAddNodeEvent(this, [&](Variant &) { return ++mine, false; });
    other->OnAddNode = TAddNodeEvent(this, [&](Variant &) { return ++theirs, false; });
    EXPECT_TRUE(form->IsShortCut(TShortCut(VK_INSERT)));
    EXPECT_EQ(theirs, 1);
    frame->BringToFront();
    EXPECT_TRUE(form->IsShortCut(TShortCut(VK_INSERT)));
    EXPECT_EQ(mine, 1);
}

TEST_F(Core, FormDefinitionAsLoaded)
{
    EXPECT_EQ(frame->ImageList->Count(), 31);
    EXPECT_EQ(frame->ImageList->Width(), 36);
    EXPECT_EQ(frame->ImageList->Height(), 34);
    EXPECT_EQ(frame->ActionList1->Images(), nullptr);
    // The pictures the actions name are drawn and tell the actions apart.
    std::vector<QImage> pictures;
    for (TAction *a : {frame->acDel, frame->acVerify, frame->acUnVerify, frame->acClose,
                       frame->acEdit, frame->acAdd, frame->acOpen, frame->acRefresh}) {
        const QImage img = frame->ImageList->GetBitmap(a->ImageIndex()).toImage();
        ASSERT_FALSE(img.isNull()) << a->Name().toStdString();
        // Counts pixels that are not fully transparent. A picture of 36 by 34 has 1224 of them, so
        // more than 60 rules out an empty image or a few stray dots.
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(inked, 60) << a->Name().toStdString();
        // Compared with every picture collected so far, so at the end all eight are known to
        // differ from one another.
        for (const QImage &other : pictures)
            EXPECT_NE(img, other) << a->Name().toStdString();
        pictures.push_back(img);
    }
    EXPECT_EQ(frame->acFind->ShortCut(), 16454);
    EXPECT_EQ(frame->acAdd->Hint(), QStringLiteral("新建"));
    EXPECT_EQ(frame->NacUndo->Caption(), QStringLiteral("撤回"));
    EXPECT_EQ(frame->NacEdit->ShortCut(), 113);
    EXPECT_FALSE(frame->acVerify->Enabled());
    EXPECT_EQ(frame->VerifyModes(), TVerifyModes(vmUnVerify));
    EXPECT_EQ(grid()->DataSource(), frame->dsData);
    EXPECT_TRUE(grid()->ReadOnly());
    EXPECT_EQ(grid()->PopupMenu(), frame->PopupMenu1);
}

TEST_F(Core, CloseActionClosesTheForm)
{
    // Without this precondition the last check would also pass for a form that was never shown.
    ASSERT_TRUE(form->isVisible());
    frame->acClose->Execute();
    EXPECT_FALSE(form->isVisible());
}

} // namespace

namespace {

// When key values have to be read through a copy of the recordset: a hidden key column, or
// a decimal key with more places than the data set's BCD field keeps.
struct RecordsetKeysCase
{
    // Becomes the last part of the test's name through the function at the end of the suite. It
    // must therefore be unique and consist of letters, digits and underscores, as GoogleTest
    // requires.
    const char *name;
    FieldType keyType;
    int scale;
    bool hidden;
    // May be empty; the refresh then takes the first field, which is always "k" here.
    const char *lookField;
    bool expected;
};

class RecordsetKeys : public ::testing::TestWithParam<RecordsetKeysCase>
{
};

TEST_P(RecordsetKeys, FollowTheKeyFieldsDefinitions)
{
    const RecordsetKeysCase c = GetParam();
    FieldInfo key;
    key.name = QStringLiteral("k");
    key.type = c.keyType;
    key.precision = 18;
    key.scale = c.scale;
    key.hidden = c.hidden;
    FieldInfo other;
    other.name = QStringLiteral("vc_name");
    other.type = FieldType::WideString;
    other.maxLength = 20;
    auto data = std::make_shared<RecordsetData>(std::vector<FieldInfo>{key, other});
    // Values are appended by column number, in the order of the field list, and endRow closes the
    // row. Both columns have to be filled before it is called.
    for (int i = 1; i <= 3; ++i) {
        if (c.keyType == FieldType::BCD)
            data->appendDecimal(0, 1000001 * i);
        else
            data->appendInt(0, i);
        data->appendText(1, QStringLiteral("n%1").arg(i));
        data->endRow();
    }
    // Declared before the frame and so destroyed after it, because the frame's data source refers
    // to this data set from the refresh on.
    TADODataSet ds;
    TBaseListFrame frame;
    frame.SetLookField(QString::fromUtf8(c.lookField));
    frame.OnRefresh = TRefreshEvent(&frame, [&](TDataSet *&d) {
        // Each refresh opens the data set on a new recordset over the same rows and hands it to
        // the frame through the reference parameter.
        ds.SetRecordset(Recordset::create(data));
        d = &ds;
    });
    frame.RefreshCurrent();
    EXPECT_EQ(frame.RecordsetKeys(), c.expected);
    // Only a single visible key can be compared like this: a hidden one has no field to read, and
    // several keys make GetNodeID return an array.
    if (!c.hidden && frame.KeyFields()->Count() == 1) {
        ds.SetRecNo(2);
        EXPECT_TRUE(frame.GetNodeID().equals(ds.FieldByName("k")->Value()))
            << "either way the key of the current row";
    }
}

// Only key fields count: a hidden "k" does not matter while vc_name is the key. One such field
// among several is enough, whatever its position, as SecondKeyDecides shows. For decimals the
// limit lies between the cases, as four places can be read from the field and six cannot.
INSTANTIATE_TEST_SUITE_P(
    Keys, RecordsetKeys,
    ::testing::Values(
        RecordsetKeysCase{"IntegerKey", FieldType::Integer, 0, false, "k", false},
        RecordsetKeysCase{"HiddenKey", FieldType::Integer, 0, true, "k", true},
        RecordsetKeysCase{"HiddenOtherField", FieldType::Integer, 0, true, "vc_name", false},
        RecordsetKeysCase{"DecimalOfFourPlaces", FieldType::BCD, 4, false, "k", false},
        RecordsetKeysCase{"DecimalOfSixPlaces", FieldType::BCD, 6, false, "k", true},
        RecordsetKeysCase{"SecondKeyDecides", FieldType::BCD, 6, false, "vc_name;k", true},
        RecordsetKeysCase{"FirstFieldWithoutKey", FieldType::BCD, 6, false, "", true},
        RecordsetKeysCase{"FirstFieldIntegerWithoutKey", FieldType::Integer, 0, false, "", false}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
