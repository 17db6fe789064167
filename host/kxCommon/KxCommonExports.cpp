// The functions module code finds by name in "kxCommon.dll". Signatures and meaning are in
// hostlib/KxHostFuncs.h; the static_asserts keep both in step.

#include "host/kxCommon/HostColorBlock.h"
#include "host/kxCommon/HostData.h"
#include "host/kxCommon/SelectFundDialog.h"
#include "hostlib/KxHostFuncs.h"

#include <type_traits>

extern "C" {

__attribute__((visibility("default"))) int
FillDictionaryToItems(const QString *kind, kxrt::TStrings *keys, kxrt::TStrings *captions)
{
    if (!kind)
        return 0;
    return kxcommon::FillDictionaryLists(*kind, keys, captions);
}

__attribute__((visibility("default"))) kxrt::TDateTime GetDatabaseDate()
{
    QString error;
    // The local clock stands in when the server cannot be asked, as it does for a host
    // without this function.
    return kxcommon::ReadDatabaseDate(error).value_or(kxrt::Now());
}

__attribute__((visibility("default"))) bool SelectFundForm(QString *fundId, const QString *title,
                                                           int mode, const QString *bookKind,
                                                           const kxlib::TSelectFundEvent *callback,
                                                           bool editableOnly)
{
    return kxcommon::RunSelectFund(fundId ? *fundId : QString(), title ? *title : QString(), mode,
                                   bookKind ? *bookKind : QString(),
                                   callback ? *callback : kxlib::TSelectFundEvent(), editableOnly);
}

__attribute__((visibility("default"))) bool
CreateHostColorBlock(qint64 handle, const kxlib::THostColors *colors, QString *error)
{
    QString reason;
    const bool ok =
        kxcommon::CreateColorBlock(handle, colors ? *colors : kxlib::THostColors(), reason);
    if (error)
        *error = reason;
    return ok;
}

__attribute__((visibility("default"))) void ReleaseHostColorBlock(qint64 handle)
{
    kxcommon::ReleaseColorBlock(handle);
}

} // extern "C"

static_assert(std::is_same_v<decltype(&FillDictionaryToItems), kxlib::TFillDictionaryToItems>);
static_assert(std::is_same_v<decltype(&GetDatabaseDate), kxlib::TGetDatabaseDate>);
static_assert(std::is_same_v<decltype(&SelectFundForm), kxlib::TSelectFundForm>);
static_assert(std::is_same_v<decltype(&CreateHostColorBlock), kxlib::TCreateHostColorBlock>);
static_assert(std::is_same_v<decltype(&ReleaseHostColorBlock), kxlib::TReleaseHostColorBlock>);
