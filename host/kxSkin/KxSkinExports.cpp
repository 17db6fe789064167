// The function module code finds by name in "kxSkin.dll"; see hostlib/KxHostFuncs.h.

#include "host/kxSkin/DialogSkin.h"
#include "runtime/ui/Forms.h"

#include <type_traits>

extern "C" {

__attribute__((visibility("default"))) void SkinDialogForm(kxrt::TCustomForm *form, int)
{
    if (!form)
        return;
    // The block of this host instance; without it, or before the host filled it, the
    // dialog keeps the standard look.
    if (std::optional<kxskin::TDialogColors> colors =
            kxskin::ReadDialogColors(kxrt::Application->Handle()))
        kxskin::ApplyDialogSkin(form, *colors);
}

} // extern "C"

static_assert(std::is_same_v<decltype(&SkinDialogForm), kxlib::TSkinDialogForm>);
