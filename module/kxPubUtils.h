#pragma once

// The module's small helpers between its forms and the host: dictionary lists, the database
// and accounting dates, the host's account-set dialog, the host's colour block and the
// skinning of dialogs.
//
// Every host function is looked up by name on each call (GetLibProcAddress), never cached,
// so that a host without a library or function is served by the fall-back of each helper,
// without a message.

#include "hostlib/KxHostFuncs.h"
#include "runtime/rtl/DateTime.h"
#include "runtime/ui/Types.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kxrt {
class TStrings;
class TCustomForm;
} // namespace kxrt

namespace kxmod {

// An error of the operating system, with its number and its text.
class EOSError : public std::runtime_error
{
public:
    EOSError(int errorCode, const QString &message)
        : std::runtime_error(message.toStdString())
        , FErrorCode(errorCode)
    {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// A shared block that exists but cannot serve as the host's colour block.
class EGlobalMemoryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Fills `codes` and `names` (either may be null) from the host's dictionary `kind` and
// returns the number of entries. Without showCodes the names carry their code in front
// ("12_沪深300ETF") exactly for the account-set dictionaries "用户账套", "基金账套" and
// "管理账套". Without the host function: 0, lists unchanged.
int FillDictionary(const QString &kind, kxrt::TStrings *codes, kxrt::TStrings *names,
                   std::optional<bool> showCodes = std::nullopt);
// Whether the names of a dictionary carry their codes by default.
bool IsAccountSetDictionary(const QString &kind);

// The database's date and time; the local clock without the host function.
kxrt::TDateTime GetDBDate();
// The database date moved by "AccountDateStep" days of the ini beside the host executable,
// at midnight.
kxrt::TDateTime GetAccountDate();
// The ini beside the host executable: its path with the extension changed to ".ini".
QString HostExeIniFileName();

// Shows the host's account-set dialog; its result, or 0 without the host function.
int SelectFund(QString &fundId, const QString &title, int mode, const QString &bookKind,
               const kxlib::TSelectFundEvent &callback, bool editableOnly);

// Skins a dialog through the host, only when the host's colour block is mapped.
void SkinDialog(kxrt::TCustomForm *form, int value);

// ---- The host's colour block ----------------------------------------------------------------

// One attachment to a shared block: the object's descriptor and its view, mapped read-only
// because the module never writes into the host's block.
class TGlobalMemory
{
public:
    TGlobalMemory() = default;
    ~TGlobalMemory() { Close(); }
    TGlobalMemory(const TGlobalMemory &) = delete;
    TGlobalMemory &operator=(const TGlobalMemory &) = delete;

    // Opens the block of `handle` read-only, creating it (zeros but for its maker,
    // GlobalMemorySize bytes, mode 0600) when there is none, and maps it whole. Does nothing
    // when open already. Throws EOSError with the system's text when the block can neither
    // be opened nor created or not be mapped, EGlobalMemoryError for a block that is too
    // small, not mode 0600 or another user's; the object is then closed as before.
    void Open(qint64 handle);
    // Unmaps the view, closes the descriptor and, for a block this object created, removes
    // its name, so that nothing is left behind in the system.
    void Close();

    bool IsOpen() const { return FView != nullptr; }
    bool CreatedHere() const { return FCreated; }
    const QString &Name() const { return FName; }
    // The view, null when closed.
    const unsigned char *View() const { return FView; }
    // The 32-bit value at a byte offset; `fallback` without a view or beyond the block.
    kxrt::TColor ColorAt(int offset, kxrt::TColor fallback) const;

private:
    int FHandle = -1;                     // shm descriptor, owned
    const unsigned char *FView = nullptr; // mapping of GlobalMemorySize bytes, owned
    bool FCreated = false;
    QString FName;
};

// The module's attachment, held from load to unload.
void OpenGlobalMemory(qint64 handle);
void CloseGlobalMemory();
const TGlobalMemory &GlobalMemory();

// The host's grid colours, with the standard look while there is no view.
kxrt::TColor GridCellColor();
kxrt::TColor GridEvenRowColor();
kxrt::TColor GridHighlightColor();
kxrt::TColor GridStateFontColor();

} // namespace kxmod
