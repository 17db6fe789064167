// The columns collection and the settings that fall back on defaults: default columns from
// the fields, customizing by code, moving and freeing columns, widths within their limits,
// titles and alignments from the field or the grid's defaults, display formats.

#include "GridFixture.h"

#include "runtime/grid/DisplayFormat.h"
#include "runtime/rtl/DateTime.h"

using namespace gridtest;

namespace {

QStringList FieldNames(const TDBGridColumnsEh *cols)
{
    QStringList names;
    for (int i = 0; i < cols->Count(); ++i)
        names << cols->Items(i)->FieldName();
    return names;
}

TEST_F(GridFixture, DefaultColumnsComeFromTheFieldsUntilCodeTakesOver)
{
    Open(3);
    TDBGridColumnsEh *cols = grid->Columns();
    EXPECT_EQ(cols->State(), csDefault);
    EXPECT_EQ(FieldNames(cols), (QStringList{"L_ID", "vc_qsdm", "vc_qsmc", "l_qshylx"}));
    EXPECT_EQ(cols->Items(0)->Title()->Caption(), "L_ID");  // the field's label
    EXPECT_EQ(cols->Items(0)->Alignment(), taRightJustify); // numbers right
    EXPECT_EQ(cols->Items(1)->Alignment(), taLeftJustify);

    // Adding keeps what is shown and makes it the code's own.
    TColumnEh *select = cols->Insert(0);
    select->SetFieldName("_Select");
    EXPECT_EQ(cols->State(), csCustomized);
    EXPECT_EQ(FieldNames(cols), (QStringList{"_Select", "L_ID", "vc_qsdm", "vc_qsmc", "l_qshylx"}));
    EXPECT_EQ(select->Field(), nullptr);
    EXPECT_EQ(select->DisplayText(), "");
    // A new recordset keeps customized columns as they are.
    ds->SetRecordset(MakeBrokerRows(2));
    EXPECT_EQ(cols->Count(), 5);
    EXPECT_EQ(cols->FindColumnByFieldName("VC_QSMC"), cols->Items(3)); // ignoring case
    EXPECT_EQ(cols->FindColumnByFieldName("nothing"), nullptr);
    EXPECT_EQ(cols->Items(5), nullptr);
    EXPECT_EQ(cols->Items(-1), nullptr);

    // Moving and freeing.
    select->SetIndex(3);
    EXPECT_EQ(FieldNames(cols), (QStringList{"L_ID", "vc_qsdm", "vc_qsmc", "_Select", "l_qshylx"}));
    select->SetIndex(99); // clamped to the end
    EXPECT_EQ(select->Index(), 4);
    delete select;
    EXPECT_EQ(FieldNames(cols), (QStringList{"L_ID", "vc_qsdm", "vc_qsmc", "l_qshylx"}));

    // Back to the defaults: rebuilt from the fields.
    cols->Items(0)->SetWidth(10);
    cols->SetState(csDefault);
    EXPECT_EQ(cols->State(), csDefault);
    EXPECT_EQ(cols->Count(), 4);
    EXPECT_EQ(cols->Items(0)->Width(), 64);
}

TEST_F(GridFixture, SettingsWithDefaults)
{
    Open(3);
    TColumnEh *c = grid->Columns()->Items(0);
    // Width stays within the limits, whichever is set first.
    c->SetWidth(100);
    c->SetMaxWidth(30);
    EXPECT_EQ(c->Width(), 30);
    c->SetMinWidth(30);
    c->SetWidth(5);
    EXPECT_EQ(c->Width(), 30);
    c->SetMinWidth(0);
    c->SetMaxWidth(0);
    c->SetWidth(5);
    EXPECT_EQ(c->Width(), 5);

    // Title alignment and title button follow the grid's defaults until assigned.
    TColumnDefValuesTitleEh *defaults = grid->ColumnDefValues()->Title();
    EXPECT_EQ(c->Title()->Alignment(), taLeftJustify);
    defaults->SetAlignment(taCenter);
    defaults->SetTitleButton(true);
    EXPECT_EQ(c->Title()->Alignment(), taCenter);
    EXPECT_TRUE(c->Title()->TitleButton());
    c->Title()->SetTitleButton(false);
    c->Title()->SetAlignment(taRightJustify);
    EXPECT_FALSE(c->Title()->TitleButton());
    EXPECT_EQ(c->Title()->Alignment(), taRightJustify);
    c->Title()->RestoreTitleButton();
    EXPECT_TRUE(c->Title()->TitleButton());

    c->Title()->SetCaption("编号");
    EXPECT_EQ(c->Title()->Caption(), "编号");
    c->SetAlignment(taCenter);
    EXPECT_EQ(c->Alignment(), taCenter);
    c->RestoreAlignment();
    EXPECT_EQ(c->Alignment(), taRightJustify);
}

TEST_F(GridFixture, DisplayFormatsAndCellParameters)
{
    Open(3);
    ds->SetRecNo(2);
    TColumnEh *id = grid->Columns()->Items(0);
    id->SetDisplayFormat("#,##0.00");
    EXPECT_EQ(id->DisplayText(), "2.00");
    id->SetDisplayFormat("");
    EXPECT_EQ(id->DisplayText(), "2");

    TColCellParamsEh params;
    id->SetColor(clInfoBk);
    id->SetReadOnly(true);
    id->FillColCellParams(&params);
    EXPECT_EQ(params.Text, "2");
    EXPECT_EQ(params.Background, clInfoBk);
    EXPECT_EQ(params.Alignment, taRightJustify);
    EXPECT_TRUE(params.ReadOnly);
    // The column's own event adjusts what was filled.
    id->OnGetCellParams =
        TGetColCellParamsEventEh(grid.get(), [](TObject *sender, bool, TColCellParamsEh *p) {
            p->Text = QStringLiteral("#") + p->Text;
            p->CheckboxState = qobject_cast<TColumnEh *>(sender) ? cbChecked : cbGrayed;
        });
    id->GetColCellParams(false, &params);
    EXPECT_EQ(params.Text, "#2");
    EXPECT_EQ(params.CheckboxState, cbChecked);

    // A check-box column reads truth from the value; a key list of two names the states.
    TColumnEh *kind = grid->Columns()->Items(3); // keys 1, 2, 3
    kind->SetCheckboxes(true);
    EXPECT_EQ(kind->GetColumnType(), ctCheckboxes);
    EXPECT_EQ(kind->CheckboxStateOf(), cbChecked); // 2: true
    kind->KeyList()->SetCommaText(u"1,2");
    EXPECT_EQ(kind->CheckboxStateOf(), cbUnchecked); // the second key
    ds->SetRecNo(3);
    EXPECT_EQ(kind->CheckboxStateOf(), cbGrayed); // neither key
}

struct DateCase
{
    const char *pattern;
    const char *expected;
};

class DateFormats : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(DateFormats, Patterns)
{
    const TDateTime when = EncodeDate(2011, 3, 4) + (13 * 3600 + 5 * 60 + 9) / 86400.0;
    EXPECT_EQ(FormatDateTime(QString::fromUtf8(GetParam().pattern), when),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Grid, DateFormats,
                         ::testing::Values(DateCase{"yyyy-mm-dd", "2011-03-04"},
                                           DateCase{"yyyy/m/d", "2011-3-4"},
                                           DateCase{"yy\"年\"mm\"月\"", "11年03月"},
                                           DateCase{"hh:mm:ss", "13:05:09"},
                                           DateCase{"yyyy-mm-dd hh:nn", "2011-03-04 13:05"}));

} // namespace
