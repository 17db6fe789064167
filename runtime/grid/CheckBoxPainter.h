#pragma once

// The grid's button painter, public so that cell handlers can draw the same check boxes as
// the grid: ticked, unticked, greyed (indeterminate) and disabled.

#include "runtime/grid/Graphics.h"
#include "runtime/grid/GridTypes.h"

namespace kxrt {

enum TDrawButtonControlStyleEh {
    bcsDropDownEh,
    bcsEllipsisEh,
    bcsUpDownEh,
    bcsCheckboxEh, // 3: the check box
    bcsPlusEh,
    bcsMinusEh,
};

// Paints a button of the given style into r on the canvas. For check boxes: a box filling r
// (callers pass a 13 x 13 rectangle, or a smaller one for a narrow cell) on `background`,
// flat or sunken, ticked, greyed or empty by `state`; a disabled box is drawn in grey.
// Styles other than the check box draw a plain push button face with its glyph.
void PaintButtonControlEh(TCanvas *canvas, const TRect &r, TColor background,
                          TDrawButtonControlStyleEh style, int downButton, bool flat, bool active,
                          bool enabled, TCheckBoxState state);

// Whether the grid library caches button pictures; kept for callers that switch it off
// before painting. Painting here never caches, so the setting only reads back.
extern bool UseButtonsBitmapCache;

// The standard box for a cell: 13 x 13 centred, cut to the cell where it is smaller.
TRect CheckBoxRectInCell(const TRect &cell);

} // namespace kxrt
