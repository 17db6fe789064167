#pragma once

// The host's dialog look: the dialog background and text colours from the host's colour
// block, given to a form and to every control on it that shows the standard face colour.
// Inputs keep their own colours (white, or grey while read-only).

#include "hostlib/KxHostFuncs.h"

#include <optional>

namespace kxrt {
class TCustomForm;
}

namespace kxskin {

struct TDialogColors
{
    kxrt::TColor face = kxrt::clBtnFace;
    kxrt::TColor font = kxrt::clWindowText;
};

// The dialog colours of the block of `handle`; null while there is no block or the host has
// not filled it (no magic).
std::optional<TDialogColors> ReadDialogColors(qint64 handle);

// Applies the colours. The form's dynamic property "kxSkinned" is set afterwards.
void ApplyDialogSkin(kxrt::TCustomForm *form, const TDialogColors &colors);

} // namespace kxskin
