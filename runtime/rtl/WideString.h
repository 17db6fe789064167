#pragma once

// The counted UTF-16 string of the automation interface, which the module's exported
// functions and the parameter provider pass across library boundaries.
//
// Layout of an allocated string: a 32-bit byte count, the UTF-16 units, a 16-bit null. The
// handle (BSTR) points at the first unit, so that it reads as a null-terminated string while
// the length stays exact even with embedded nulls. A null handle is the empty string.
// Whoever allocates a string (or receives one with ownership) releases it exactly once
// with SysFreeString; WideString does this for its own handle.

#include <QString>
#include <QStringView>

#include <cstdint>

namespace kxrt {

using OLECHAR = char16_t;
using BSTR = OLECHAR *;

// Null (the empty string) for a null source; throws std::bad_alloc when memory runs out.
BSTR SysAllocString(const OLECHAR *psz);
BSTR SysAllocStringLen(const OLECHAR *pch, std::uint32_t cch); // pch may be null: zeros
void SysFreeString(BSTR bstr);                                 // null is allowed
std::uint32_t SysStringLen(const OLECHAR *bstr);               // in units, 0 for null
std::uint32_t SysStringByteLen(const OLECHAR *bstr);
// Replaces *pbstr by a new copy of pch (which may point into *pbstr); false, with *pbstr
// unchanged, when memory runs out.
bool SysReAllocStringLen(BSTR *pbstr, const OLECHAR *pch, std::uint32_t cch);

class WideString
{
public:
    WideString() = default;
    WideString(QStringView text);
    WideString(const QString &text)
        : WideString(QStringView(text))
    {}
    WideString(const char16_t *text)
        : WideString(QStringView(text))
    {}
    WideString(const WideString &other);
    WideString(WideString &&other) noexcept
        : FData(other.FData)
    {
        other.FData = nullptr;
    }
    WideString &operator=(const WideString &other);
    WideString &operator=(WideString &&other) noexcept;
    ~WideString() { SysFreeString(FData); }

    // Takes ownership of a string allocated with SysAllocString*.
    static WideString Attach(BSTR bstr);
    // Gives up ownership; the caller frees the result.
    BSTR Detach();
    // A copy the caller owns, for handing out through an out-parameter.
    BSTR Copy() const;
    // Frees the current string and hands out the slot for a callee that writes a new one.
    BSTR *Out();

    BSTR c_bstr() const { return FData; } // still owned by this object; null when empty
    int Length() const { return int(SysStringLen(FData)); }
    bool IsEmpty() const { return Length() == 0; }
    QString ToQString() const;
    QStringView View() const;
    operator QString() const { return ToQString(); }

    bool operator==(const WideString &other) const { return View() == other.View(); }
    bool operator!=(const WideString &other) const { return !(*this == other); }
    // Without these, comparing with a QString would be ambiguous between the two conversions.
    bool operator==(const QString &other) const { return View() == other; }
    bool operator!=(const QString &other) const { return View() != other; }

private:
    BSTR FData = nullptr; // owned
};

} // namespace kxrt
