#pragma once

// The contract between module code and the host's run-time libraries kxCommon and kxSkin:
// the names module code looks up with GetLibProcAddress, the signatures behind those names,
// and the layout of the host's colour block.
//
// The functions have C linkage so that they can be found by name, but they take C++ types
// that both sides share through the runtime and host libraries (TStrings, QString, the
// runtime's method pointers): the host and every module run on the same libkxruntime, so
// the types agree by construction. Every pointer argument stays owned by the caller.

#include "runtime/rtl/DateTime.h"
#include "runtime/ui/Events.h"
#include "runtime/ui/Types.h"

#include <QString>

#include <cstdint>

namespace kxrt {
class TStrings;
class TCustomForm;
} // namespace kxrt

namespace kxlib {

// ---- Library and function names -------------------------------------------------------------

inline constexpr const char *KxCommonLib = "kxCommon.dll";
inline constexpr const char *KxSkinLib = "kxSkin.dll";

inline constexpr const char *FillDictionaryToItemsName = "FillDictionaryToItems";
inline constexpr const char *GetDatabaseDateName = "GetDatabaseDate";
inline constexpr const char *SelectFundFormName = "SelectFundForm";
inline constexpr const char *SkinDialogFormName = "SkinDialogForm";
inline constexpr const char *CreateHostColorBlockName = "CreateHostColorBlock";
inline constexpr const char *ReleaseHostColorBlockName = "ReleaseHostColorBlock";

// ---- kxCommon -------------------------------------------------------------------------------

// Fills `keys` and `captions` (either may be null) with the entries of the dictionary `kind`,
// key k belonging to caption k, and returns the number of entries. The lists are replaced
// only when the dictionary has entries; with none, or when the server refuses, they are left
// as they were and the result is 0.
using TFillDictionaryToItems = int (*)(const QString *kind, kxrt::TStrings *keys,
                                       kxrt::TStrings *captions);

// The database's date and time; the local clock when the server cannot be asked.
using TGetDatabaseDate = kxrt::TDateTime (*)();

// The caller's method that receives the chosen account-set ids, joined by commas, while the
// account-set dialog is still open. A negative result says the work failed (the caller has
// said why): the dialog then stays open with the ids the method left in `Ids` ticked, the
// ones still to do, so that the user can change the choice or cancel without ticking again.
using TSelectFundEvent = kxrt::Event<int(QString &Ids)>;

// Modes of the account-set dialog (its third argument).
inline constexpr int SelectFundSingle = 0; // one account set at most
inline constexpr int SelectFundMulti = 1;  // any number of account sets

// Shows the account-set dialog: the account sets of `bookKind` (empty: every kind) that the
// user sees, each with a check box, under `title`. `fundId` is the caller's current account
// set; it is listed but cannot be chosen (it is the source of what the caller does) and is
// not changed. `mode` is SelectFundSingle or SelectFundMulti. With `editableOnly` only the
// account sets on which the user holds the edit right are listed. On OK with at least one
// account set ticked the dialog calls `callback` with the ticked ids and, unless it failed,
// returns true; Cancel (or closing the window) returns false.
using TSelectFundForm = bool (*)(QString *fundId, const QString *title, int mode,
                                 const QString *bookKind, const TSelectFundEvent *callback,
                                 bool editableOnly);

// ---- kxSkin ---------------------------------------------------------------------------------

// Gives a dialog form the host's dialog look, from the colours in the host's colour block.
// `value` is passed on by the module and not used. Does nothing while the host has not
// filled its block.
using TSkinDialogForm = void (*)(kxrt::TCustomForm *form, int value);

// ---- The host's colour block ----------------------------------------------------------------
//
// A POSIX shared-memory object named after the host application's window handle, a random
// number that only this process knows until it hands it to its modules. The host creates it
// exclusively and fills it when it starts; a module opens it read-only. Both sides refuse a
// block that is not a 0600 object of the user at least GlobalMemorySize bytes long. Each
// colour is a 32-bit TColor (0x00BBGGRR or a system colour code) in the machine's byte order.

inline constexpr int GlobalMemorySize = 352;
inline constexpr int GlobalMemoryMagicOffset = 0; // GlobalMemoryMagic once filled
// The process that made the block (ColorBlockFile.h): its pid (32 bits) and its start time
// in clock ticks since boot (64 bits), so that a block left by a killed process is known.
inline constexpr int GlobalMemoryOwnerPidOffset = 4;
inline constexpr int GlobalMemoryOwnerStartOffset = 8;
inline constexpr int GridCellColorOffset = 256;                // ordinary grid cell background
inline constexpr int GridEvenRowColorOffset = 260;             // rows with an even record number
inline constexpr int GridHighlightColorOffset = 268;           // current or ticked rows
inline constexpr int GridStateFontColorOffset = 308;           // records not yet verified
inline constexpr int DialogColorOffset = 312;                  // dialog background
inline constexpr int DialogFontColorOffset = 316;              // dialog text
inline constexpr std::uint32_t GlobalMemoryMagic = 0x4D47584B; // "KXGM"

// The object's name: "/GlobalMemoryVariantOf" and the handle in decimal.
inline QString GlobalMemoryName(qint64 handle)
{
    return QStringLiteral("/GlobalMemoryVariantOf%1").arg(handle);
}

// The colours the host puts into its block; the defaults are the host's standard look.
struct THostColors
{
    kxrt::TColor gridCell = kxrt::clWindow;
    kxrt::TColor gridEvenRow = 0x00F7EFE8;   // a pale blue-grey band
    kxrt::TColor gridHighlight = 0x00F0D9C0; // light blue
    kxrt::TColor gridStateFont = 0x00FF0000; // blue
    kxrt::TColor dialog = kxrt::clBtnFace;
    kxrt::TColor dialogFont = kxrt::clWindowText;
};

// Creates the block of `handle` exclusively (a block of that name left by a process of this
// user that is gone is removed first), sizes it and writes its maker, `colors` (null: the
// defaults) and the magic; called again for a block this process made, it writes the colours
// anew. Returns false with the operating system's reason in `error` (may be null); a name
// that is taken gives a reason and the block is left as it was. The block stays until
// ReleaseHostColorBlock or the end of the host.
using TCreateHostColorBlock = bool (*)(qint64 handle, const THostColors *colors, QString *error);
// Unmaps the block and removes its name.
using TReleaseHostColorBlock = void (*)(qint64 handle);

} // namespace kxlib
