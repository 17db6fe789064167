// Cell painting of the list frame in the host's colours: row bands, highlighted rows, the
// state font colour, vertically centred single-line text, word wrap, row numbers and greyed
// check boxes for rows that may not be selected.
//
// The colours come straight from the host's shared block on every cell, so a colour the host
// changes shows with the next repaint.

#include "listframe/Base_ListFrame.h"

#include "module/kxPubUtils.h"
#include "runtime/grid/CheckBoxPainter.h"

using namespace kxrt;

namespace kxmod {

namespace {

// Chooses the background and font of a cell and then paints its content: DBGridEh1GetCellParams
// sets the colours, DBGridEh1DrawColumnCell draws the text or check box. Neither is told which row
// it serves; both read the key or the record number of the current row, so they count on the grid
// having moved there before it calls them. The small functions above them answer what both need:
// which column holds the row numbers, how a column is aligned and whether a row is highlighted.
bool IsSerialColumn(const TColumnEh *column)
{
    return column &&
           column->FieldName().compare(QLatin1String("_SerialNO"), Qt::CaseInsensitive) == 0;
}

unsigned PlacementOf(TAlignment a)
{
    switch (a) {
    case taRightJustify:
        return DT_RIGHT;
    case taCenter:
        return DT_CENTER;
    case taLeftJustify:
        break;
    }
    return DT_LEFT;
}

} // namespace

// With multi-selection the ticked rows are highlighted, and the current row is not unless it is
// ticked. The count is asked first, so that an empty selection costs no key look-up per cell.
bool TBaseListFrame::RowHighlighted(TGridDrawState State)
{
    if (MultiSelect())
        return FSelection->Count() > 0 && FSelection->Contains(GetNodeID());
    // HasRows keeps the blank row of an empty grid from being highlighted.
    return (State & gdSelected) && HasRows();
}

void TBaseListFrame::DBGridEh1GetCellParams(TObject *, TColumnEh *Column, TFont *AFont,
                                            TColor &Background, TGridDrawState State)
{
    TDataSet *ds = BoundDataSet();
    const bool highlighted = RowHighlighted(State);
    Background = GridCellColor();
    if (highlighted) {
        Background = GridHighlightColor();
        if (IsSerialColumn(Column) && AFont)
            AFont->SetStyle(AFont->Style() | fsBold);
    } else if (ds && ds->Active() && ds->RecNo() % 2 == 0) {
        // Even record numbers make the second band; a highlighted row never gets here, so its
        // colour wins.
        Background = GridEvenRowColor();
    }
    if (!AFont)
        return;
    AFont->SetColor(clBlack);
    if (!FVerifyEnabled || !ds || !ds->Active())
        return;
    if (TField *state = ds->FindField(QStringLiteral("state"))) {
        bool ok = false;
        const int code = state->Value().toInt(&ok);
        // Codes 0, 2, 3, 4 and 5 colour the text of the whole row. Code 1, the verified state,
        // stays black, as do Null, text that is no number and codes outside 0 to 5.
        if (ok && !state->Value().isNull() && code >= 0 && code <= 5 && code != 1)
            AFont->SetColor(GridStateFontColor());
    }
}

void TBaseListFrame::DBGridEh1DrawColumnCell(TObject *, const TRect &Rect, int, TColumnEh *Column,
                                             TGridDrawState)
{
    if (!Column)
        return;
    TCanvas *canvas = DBGridEh1->Canvas();
    TRect R = Rect;
    int mx = 2;
    if (DBGridEh1->OptionsEh() & dghData3D) {
        InflateRect(R, -1, -1);
        mx = 1;
    }
    // The text keeps 2 pixels from the cell's sides in both styles: 2 from mx, or 1 from the
    // shrunk rectangle and 1 from mx. A flat grid gets one pixel less above and below.
    const int my = DBGridEh1->Flat() ? mx - 1 : mx;

    switch (Column->GetColumnType()) {
    case ctCommon:
    case ctPickList:
    case ctLookupField:
    case ctKeyPickList: {
        // FCellParams is one object reused for cell after cell, so it must be refilled before its
        // text is read, or the previous cell's would show.
        Column->FillColCellParams(FCellParams.get());
        Column->GetColCellParams(false, FCellParams.get());
        QString text;
        if (IsSerialColumn(Column)) {
            const int n = DBGridEh1->SumList()->RecNo();
            // Without a row number the cell stays empty.
            if (n != -1)
                text = QString::number(n);
        } else {
            text = FCellParams->Text;
        }
        const unsigned placement = PlacementOf(Column->Alignment());
        canvas->FillRect(R);
        TRect T{R.Left + mx, R.Top + my, R.Right - mx, R.Bottom - my};
        // DT_VCENTER works only together with DT_SINGLELINE, so wrapped text starts at the top of
        // the cell.
        const unsigned flags =
            Column->WordWrap() ? placement | DT_WORDBREAK : placement | DT_VCENTER | DT_SINGLELINE;
        canvas->DrawText(text, T, flags);
        break;
    }
    case ctCheckboxes: {
        canvas->FillRect(R);
        const int w = R.Right - R.Left;
        const int h = R.Bottom - R.Top;
        TRect B;
        // Centres a box of 13 pixels: a cell from 0 to 30 gives 9 to 22. A smaller cell gives the
        // box its full width or height instead.
        B.Left = w < 13 ? R.Left : R.Left + w / 2 - 6;
        B.Right = w < 13 ? R.Right : B.Left + 13;
        B.Top = h < 13 ? R.Top : R.Top + h / 2 - 6;
        B.Bottom = h < 13 ? R.Bottom : B.Top + 13;
        UseButtonsBitmapCache = false;
        // Only the selection column can be refused, and only when a handler is set; other
        // check-box columns show their own state.
        const bool selectable = !(Column->FieldName() == QLatin1String("_Select") &&
                                  MultiSelect() && OnCanSelect && !CanSelectNode(GetNodeID()));
        if (selectable) {
            Column->FillColCellParams(FCellParams.get());
            Column->GetColCellParams(false, FCellParams.get());
            PaintButtonControlEh(canvas, B, canvas->Brush.Color, bcsCheckboxEh, 0,
                                 DBGridEh1->Flat(), true, true, FCellParams->CheckboxState);
        } else {
            PaintButtonControlEh(canvas, B, canvas->Brush.Color, bcsCheckboxEh, 0,
                                 DBGridEh1->Flat(), true, false, cbUnchecked);
        }
        break;
    }
    }
}

} // namespace kxmod
