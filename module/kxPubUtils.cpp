/*
 * Bridges the module's forms to the host application, through functions looked up by name in the
 * host's libraries and through a shared memory block that holds grid colours. Each helper resolves
 * its host function at the time of the call and falls back to a neutral result when the lookup
 * yields null. The colour getters and the dialog skinning share one process-wide attachment, which
 * is opened at load and closed at unload. Colours are read from the live mapping on each call, so
 * a value changed in the block shows at the next read; without a mapping the default colours are
 * returned.
 */
#include "module/kxPubUtils.h"

#include "hostlib/ColorBlockFile.h"
#include "hostlib/Kxiniutils.h"
#include "hostlib/LibProc.h"
#include "runtime/rtl/Strings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxmod {

namespace {

template <class Fn> Fn hostFunction(const char *library, const char *name)
{
    // The cast is unchecked: Fn has to match the real signature of the named function. A null
    // lookup result stays null, so callers test the pointer before calling it.
    return reinterpret_cast<Fn>(
        kxlib::GetLibProcAddress(QString::fromLatin1(library), QString::fromLatin1(name)));
}

// Ends an update on a list on every way out, also when the host function throws.
class TUpdateGuard
{
public:
    explicit TUpdateGuard(kxrt::TStrings *list)
        : FList(list)
    {
        if (FList)
            FList->BeginUpdate();
    }
    ~TUpdateGuard()
    {
        if (FList)
            FList->EndUpdate();
    }
    TUpdateGuard(const TUpdateGuard &) = delete;
    TUpdateGuard &operator=(const TUpdateGuard &) = delete;

private:
    kxrt::TStrings *FList; // not owned
};

QString systemText(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

EOSError osError(int errorCode, const QString &what)
{
    // The two-argument form of arg() fills both places in one pass, so a percent sequence inside
    // the first text is not taken for a place marker.
    return EOSError(errorCode, QStringLiteral("%1：%2").arg(what, systemText(errorCode)));
}

TGlobalMemory &moduleMemory()
{
    // Made on the first call, so it is ready even when a static object of another source file
    // opens the block during library load.
    static TGlobalMemory memory;
    return memory;
}

} // namespace

// ---- Dictionaries ---------------------------------------------------------------------------

bool IsAccountSetDictionary(const QString &kind)
{
    return kind == QStringLiteral("用户账套") || kind == QStringLiteral("基金账套") ||
           kind == QStringLiteral("管理账套");
}

int FillDictionary(const QString &kind, kxrt::TStrings *codes, kxrt::TStrings *names,
                   std::optional<bool> showCodes)
{
    auto fill = hostFunction<kxlib::TFillDictionaryToItems>(kxlib::KxCommonLib,
                                                            kxlib::FillDictionaryToItemsName);
    if (!fill)
        return 0;
    // Both guards live until the function returns, so the filling and the prefixing below fall
    // within one update of each list.
    TUpdateGuard codesUpdate(codes);
    TUpdateGuard namesUpdate(names);
    const int n = fill(&kind, codes, names);
    // Zero and negative results go back to the caller unchanged, and no name is touched.
    if (n <= 0)
        return n;
    // An explicit showCodes wins; only when it is absent does the kind of dictionary decide.
    if (!showCodes.value_or(IsAccountSetDictionary(kind)) || !names)
        return n;
    // The service promises n parallel entries; a list shorter than that is not rewritten
    // past its end.
    const int last = std::min({n, names->Count(), codes ? codes->Count() : 0});
    // With n = 5, five names and four codes, last is 4 and the fifth name keeps its plain text.
    // Without a code list last is 0 and the loop does not run.
    for (int k = 0; k < last; ++k)
        names->Put(k, codes->Strings(k) + QLatin1Char('_') + names->Strings(k));
    return n;
}

// ---- Dates ----------------------------------------------------------------------------------

kxrt::TDateTime GetDBDate()
{
    auto date =
        hostFunction<kxlib::TGetDatabaseDate>(kxlib::KxCommonLib, kxlib::GetDatabaseDateName);
    return date ? date() : kxrt::Now();
}

QString HostExeIniFileName()
{
    const QString exe =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (exe.isEmpty())
        return QString();
    const QFileInfo info(exe);
    // completeBaseName drops only the last suffix: /opt/app/host.v2.exe gives
    // /opt/app/host.v2.ini.
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".ini");
}

// A database time of 10 March 15:30 with a step of -1 gives 9 March 00:00.
kxrt::TDateTime GetAccountDate()
{
    int step = 0; // kept when the file or the key is missing
    const QString ini = HostExeIniFileName();
    if (!ini.isEmpty())
        kxlib::ReadIniValue(ini, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"),
                            step);
    // Whole days towards the earlier midnight, so that a time of day never rounds up.
    return kxrt::DateOf(GetDBDate() + step);
}

// ---- Host dialogs ---------------------------------------------------------------------------

int SelectFund(QString &fundId, const QString &title, int mode, const QString &bookKind,
               const kxlib::TSelectFundEvent &callback, bool editableOnly)
{
    auto select =
        hostFunction<kxlib::TSelectFundForm>(kxlib::KxCommonLib, kxlib::SelectFundFormName);
    if (!select)
        return 0;
    // The host receives the address of the caller's own fundId, so a choice it writes there
    // reaches the caller. The result is reduced to 0 or 1, and 0 also stands for a missing host
    // function.
    return select(&fundId, &title, mode, &bookKind, &callback, editableOnly) ? 1 : 0;
}

void SkinDialog(kxrt::TCustomForm *form, int value)
{
    auto skin = hostFunction<kxlib::TSkinDialogForm>(kxlib::KxSkinLib, kxlib::SkinDialogFormName);
    if (skin && moduleMemory().IsOpen())
        skin(form, value);
}

// ---- The colour block -----------------------------------------------------------------------

void TGlobalMemory::Open(qint64 handle)
{
    if (IsOpen())
        return;
    const QString name = kxlib::GlobalMemoryName(handle);
    const QByteArray path = name.toLocal8Bit();
    bool created = false;
    int fd = -1;
    // An existing block is used as it is; only when there is none is one made, and then
    // opened again read-only like any other. The loop covers a block that appears or goes
    // between the calls.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = shm_open(path.constData(), O_RDONLY | O_CLOEXEC, 0);
        // Only a missing block leads on to creation; another error, such as denied access, ends
        // the loop with errno intact for the report below.
        if (fd >= 0 || errno != ENOENT)
            break;
        // O_EXCL lets just one process make the block. Whoever loses that race gets EEXIST and
        // goes round again to open the winner's block.
        const int made =
            shm_open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (made < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        created = true;
        // Zeros but for its maker, so that a sweep can remove it should this process die.
        const bool ready = fchmod(made, S_IRUSR | S_IWUSR) == 0 &&
                           ftruncate(made, kxlib::GlobalMemorySize) == 0 &&
                           kxlib::WriteColorBlockMaker(made, kxlib::CurrentColorBlockMaker());
        // Saved at once, because close and shm_unlink may overwrite errno before the exception is
        // built.
        const int savedErrno = errno;
        close(made);
        if (!ready) {
            shm_unlink(path.constData());
            throw osError(savedErrno, QStringLiteral("无法设定共享内存“%1”").arg(name));
        }
    }
    if (fd < 0) {
        const int savedErrno = errno;
        if (created)
            shm_unlink(path.constData());
        throw osError(savedErrno, QStringLiteral("无法打开或创建共享内存“%1”").arg(name));
    }

    // Shared exit for failures after the descriptor is open: it undoes what this call did, then
    // throws. The generic parameter keeps the exact exception type for the callers' handlers.
    auto fail = [&](const auto &error) {
        close(fd);
        if (created)
            shm_unlink(path.constData());
        throw error;
    };
    // Checked before mapping, since reading mapped pages beyond the end of a too short object
    // would raise SIGBUS.
    if (const QString problem = kxlib::ColorBlockProblem(fd, name); !problem.isEmpty())
        fail(EGlobalMemoryError(problem.toStdString()));
    void *view = mmap(nullptr, kxlib::GlobalMemorySize, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        fail(osError(errno, QStringLiteral("无法映射共享内存“%1”").arg(name)));
    // The members are set only after the last step that can fail, so a failed Open leaves the
    // object closed and it can be tried again.
    FHandle = fd;
    FView = static_cast<const unsigned char *>(view);
    FCreated = created;
    FName = name;
}

// May be called repeatedly: each resource is reset once released, so the destructor finds nothing
// left to do after an explicit close.
void TGlobalMemory::Close()
{
    if (FView) {
        munmap(const_cast<unsigned char *>(FView), kxlib::GlobalMemorySize);
        FView = nullptr;
    }
    if (FHandle >= 0) {
        close(FHandle);
        FHandle = -1;
        // A block this object made is nobody else's: hosts make theirs exclusively.
        if (FCreated)
            shm_unlink(FName.toLocal8Bit().constData());
    }
    FCreated = false;
    FName.clear();
}

kxrt::TColor TGlobalMemory::ColorAt(int offset, kxrt::TColor fallback) const
{
    // The whole value has to fit: with four-byte colours the last usable offset is
    // GlobalMemorySize - 4.
    if (!FView || offset < 0 || offset + int(sizeof(kxrt::TColor)) > kxlib::GlobalMemorySize)
        return fallback;
    kxrt::TColor value;
    // Copied bytewise, so the offset need not be aligned for a colour value.
    std::memcpy(&value, FView + offset, sizeof value);
    return value;
}

void OpenGlobalMemory(qint64 handle)
{
    moduleMemory().Open(handle);
}

void CloseGlobalMemory()
{
    moduleMemory().Close();
}

const TGlobalMemory &GlobalMemory()
{
    return moduleMemory();
}

kxrt::TColor GridCellColor()
{
    // The fallback comes from a default-constructed THostColors, as in the three getters below.
    return moduleMemory().ColorAt(kxlib::GridCellColorOffset, kxlib::THostColors().gridCell);
}

kxrt::TColor GridEvenRowColor()
{
    return moduleMemory().ColorAt(kxlib::GridEvenRowColorOffset, kxlib::THostColors().gridEvenRow);
}

kxrt::TColor GridHighlightColor()
{
    return moduleMemory().ColorAt(kxlib::GridHighlightColorOffset,
                                  kxlib::THostColors().gridHighlight);
}

kxrt::TColor GridStateFontColor()
{
    return moduleMemory().ColorAt(kxlib::GridStateFontColorOffset,
                                  kxlib::THostColors().gridStateFont);
}

} // namespace kxmod
