/*
 * Implements the counted string on top of malloc and free. Each new string comes out of Allocate,
 * which writes count, units and null into one block. The Sys functions add the error policy: the
 * two allocating ones throw, the re-allocating one returns false. WideString owns one handle
 * through them, and lengths are read back from the prefix, not by scanning for the null.
 */
#include "runtime/rtl/WideString.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

namespace kxrt {

namespace {

using Prefix = std::uint32_t;

// The longest string whose byte count, prefix and terminator still fit the 32-bit count.
constexpr std::uint32_t MaxUnits =
    (std::numeric_limits<std::uint32_t>::max() - sizeof(Prefix) - sizeof(OLECHAR)) /
    sizeof(OLECHAR);

// Steps back from the handle to the start of the malloc block, which is the address that free
// needs. The handle must not be null.
Prefix *Header(const OLECHAR *bstr)
{
    return reinterpret_cast<Prefix *>(const_cast<char *>(reinterpret_cast<const char *>(bstr)) -
                                      sizeof(Prefix));
}

// Null when the allocation fails, so that the re-allocation can keep the old string.
BSTR Allocate(const OLECHAR *pch, std::uint32_t cch) noexcept
{
    // MaxUnits is (4294967295 - 4 - 2) / 2 = 2147483644. Beyond it the byte count would wrap in
    // the 32-bit prefix and the block would be too small for its text.
    if (cch > MaxUnits)
        return nullptr;
    const std::size_t bytes = std::size_t(cch) * sizeof(OLECHAR);
    void *block = std::malloc(sizeof(Prefix) + bytes + sizeof(OLECHAR));
    if (!block)
        return nullptr;
    const Prefix count = Prefix(bytes);
    std::memcpy(block, &count, sizeof count);
    auto *text = reinterpret_cast<OLECHAR *>(static_cast<char *>(block) + sizeof(Prefix));
    if (pch)
        std::memcpy(text, pch, bytes);
    else
        std::memset(text, 0, bytes);
    text[cch] = 0;
    return text;
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR *pch, std::uint32_t cch)
{
    BSTR s = Allocate(pch, cch);
    if (!s)
        throw std::bad_alloc();
    return s;
}

BSTR SysAllocString(const OLECHAR *psz)
{
    if (!psz)
        return nullptr;
    return SysAllocStringLen(psz, std::uint32_t(std::char_traits<OLECHAR>::length(psz)));
}

void SysFreeString(BSTR bstr)
{
    if (bstr)
        std::free(Header(bstr));
}

std::uint32_t SysStringByteLen(const OLECHAR *bstr)
{
    if (!bstr)
        return 0;
    Prefix count;
    std::memcpy(&count, Header(bstr), sizeof count);
    return count;
}

std::uint32_t SysStringLen(const OLECHAR *bstr)
{
    return SysStringByteLen(bstr) / sizeof(OLECHAR);
}

bool SysReAllocStringLen(BSTR *pbstr, const OLECHAR *pch, std::uint32_t cch)
{
    if (!pbstr)
        return false;
    // Copy first: pch may point into the string that is being replaced.
    BSTR s = Allocate(pch, cch);
    if (!s)
        return false;
    SysFreeString(*pbstr);
    *pbstr = s;
    return true;
}

WideString::WideString(QStringView text)
{
    if (!text.isEmpty()) {
        // An empty text skips this and leaves FData null, so no block is spent on it.
        FData = SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()),
                                  std::uint32_t(text.size()));
    }
}

WideString::WideString(const WideString &other)
{
    if (other.FData)
        FData = SysAllocStringLen(other.FData, SysStringLen(other.FData));
}

WideString &WideString::operator=(const WideString &other)
{
    if (this != &other) {
        // The copy is made before anything changes, so a bad_alloc leaves this string as it was.
        // After the swap the destructor of copy frees the old one.
        WideString copy(other);
        std::swap(FData, copy.FData);
    }
    return *this;
}

WideString &WideString::operator=(WideString &&other) noexcept
{
    if (this != &other) {
        SysFreeString(FData);
        FData = other.FData;
        other.FData = nullptr;
    }
    return *this;
}

WideString WideString::Attach(BSTR bstr)
{
    WideString w;
    w.FData = bstr;
    return w;
}

BSTR WideString::Detach()
{
    BSTR s = FData;
    FData = nullptr;
    return s;
}

BSTR WideString::Copy() const
{
    return FData ? SysAllocStringLen(FData, SysStringLen(FData)) : nullptr;
}

BSTR *WideString::Out()
{
    // The callee overwrites the slot without knowing what was in it, so the old string has to go
    // first. The result points into this object and is good only while the object lives.
    SysFreeString(FData);
    FData = nullptr;
    return &FData;
}

QStringView WideString::View() const
{
    return FData ? QStringView(FData, qsizetype(SysStringLen(FData))) : QStringView();
}

QString WideString::ToQString() const
{
    return View().toString();
}

} // namespace kxrt
