#pragma once

// The module's entry: what happens when the host loads and unloads the library, and the
// export that makes the main window. The broker list's export, SHOW_ETFQSXXSZList, lives
// with the list (broker/ETFQSXXSZ_List.h).

#include "runtime/rtl/WideString.h"

namespace kxrt {
class TCustomForm;
}

// Makes the module's main window, owned by the application object, not shown. The first two
// arguments are not used; when `state` is not null, 0 is written to it first. Exceptions
// raised while the window is made reach the caller.
extern "C" kxrt::TCustomForm *ShowETFQSXXSZ(kxrt::BSTR unused, int unusedToo, int *state);

// Why the host's colour block could not be attached at load, or null when it was (or there
// was no application to attach it for). The module then paints in its standard colours.
extern "C" const char *kxETFQSXXSZLoadError();

namespace kxmod {

// The load and unload steps, run when the library is loaded and unloaded;
// callable again by a program that links the module directly and makes its application later.
// Load returns false when the block could not be attached (see kxETFQSXXSZLoadError).
bool ModuleLoad();
void ModuleUnload();

} // namespace kxmod
