/*
 * Checks the counted UTF-16 string functions and the WideString class that owns such a string, one
 * aspect per test: memory layout, null as the empty string, copying and moving, and out-parameters
 * with reallocation. Ownership is the common thread: a raw BSTR is either freed by the test or
 * attached to a WideString whose destructor frees it.
 */
#include "runtime/rtl/WideString.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kxrt;

namespace {

TEST(WideString, LayoutIsCountedAndTerminated)
{
    // The octal escape ends at x, so the four units are 账, 套, the null and x; hence 4 units and 8
    // bytes.
    const char16_t text[] = u"账套\0x"; // an embedded null is part of the string
    BSTR s = SysAllocStringLen(text, 4);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(SysStringByteLen(s), 8u);
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char *>(s) - 4, 4);
    EXPECT_EQ(prefix, 8u);
    EXPECT_EQ(s[4], 0);
    WideString w = WideString::Attach(s); // w frees it
    EXPECT_EQ(w.ToQString(), QString(reinterpret_cast<const QChar *>(text), 4));

    BSTR z = SysAllocString(u"abc");
    EXPECT_EQ(SysStringLen(z), 3u);
    SysFreeString(z);
}

TEST(WideString, NullIsTheEmptyString)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    WideString w;
    EXPECT_TRUE(w.IsEmpty());
    EXPECT_EQ(w.c_bstr(), nullptr);
    EXPECT_EQ(w.ToQString(), QString());
    EXPECT_EQ(w.Copy(), nullptr);
    EXPECT_EQ(WideString(QString()), w);
    WideString copy(w);
    EXPECT_EQ(copy.c_bstr(), nullptr);
}

TEST(WideString, CopiesAreIndependentAndReleasedOnce)
{
    // The emoji is a surrogate pair, two units both for size() and for Length().
    const QString xml = QString::fromUtf8("<param FundID=\"7\" FundName=\"易方达\U0001F600\"/>");
    WideString a(xml);
    WideString b(a);
    EXPECT_NE(a.c_bstr(), b.c_bstr());
    EXPECT_TRUE(b == xml);
    EXPECT_TRUE(xml == b);
    EXPECT_TRUE(b != QStringLiteral("<param/>"));
    EXPECT_EQ(b.ToQString(), xml);
    EXPECT_EQ(b.Length(), xml.size());

    WideString c;
    c = a;
    const WideString &same = c;
    c = same; // self-assignment keeps the string
    EXPECT_EQ(QString(c), xml);
    WideString moved(std::move(c));
    EXPECT_EQ(moved.ToQString(), xml);

    BSTR owned = a.Copy(); // handed out: the receiver frees it
    EXPECT_EQ(QStringView(owned, SysStringLen(owned)), xml);
    SysFreeString(owned);

    BSTR detached = b.Detach();
    EXPECT_EQ(b.c_bstr(), nullptr);
    SysFreeString(detached);
}

TEST(WideString, OutParameterAndReallocation)
{
    WideString w(QStringLiteral("old"));
    // A callee that fills an out-parameter, as the parameter provider does.
    auto provider = [](BSTR *out) { *out = SysAllocString(u"<param/>"); };
    // The provider overwrites the pointer without freeing it, so "old" can only be released on the
    // WideString side.
    provider(w.Out());
    EXPECT_EQ(w.ToQString(), QStringLiteral("<param/>"));

    // Re-allocating from a part of the string itself.
    BSTR s = SysAllocString(u"abcdef");
    // The source lies inside the block being replaced, so its units must be copied before that
    // block goes; skipping a and b, three units give "cde".
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 2, 3));
    EXPECT_EQ(QStringView(s, SysStringLen(s)), QStringLiteral("cde"));
    EXPECT_FALSE(SysReAllocStringLen(nullptr, s, 1));
    // Too long for the 32-bit count: refused, the old string stays.
    EXPECT_FALSE(SysReAllocStringLen(&s, s, 0xFFFFFFFFu));
    EXPECT_EQ(SysStringLen(s), 3u);
    // Plain allocation reports the same excess by throwing instead of returning false.
    EXPECT_THROW(SysAllocStringLen(nullptr, 0xFFFFFFFFu), std::bad_alloc);
    SysFreeString(s);

    BSTR zeros = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(zeros[0], 0);
    EXPECT_EQ(SysStringLen(zeros), 2u);
    SysFreeString(zeros);
}

} // namespace
