#include "runtime/rtl/Codecs.h"

#include <gtest/gtest.h>

using namespace kxrt;

namespace {

struct RoundTrip
{
    const char *label;
    QString text;
    QByteArray gb; // expected GB18030 bytes
};

class GbkRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

TEST_P(GbkRoundTrip, EncodesAndDecodesBothWays)
{
    const RoundTrip &c = GetParam();
    CodecStatus st;
    EXPECT_EQ(UnicodeToGbk(c.text, &st), c.gb);
    EXPECT_TRUE(st.ok);
    EXPECT_EQ(GbkToUnicode(c.gb, &st), c.text);
    EXPECT_TRUE(st.ok);
    EXPECT_EQ(st.errorPos, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GbkRoundTrip,
    ::testing::Values(
        RoundTrip{"empty", QString(), QByteArray()},
        RoundTrip{"ascii", QStringLiteral("abc=1;"), QByteArray("abc=1;")},
        // Two-byte GBK: the module's own caption.
        RoundTrip{"gbk", QString::fromUtf8("券商"), QByteArray("\xC8\xAF\xC9\xCC")},
        RoundTrip{"mixed", QString::fromUtf8("ETF券商信息设置"),
                  QByteArray("ETF\xC8\xAF\xC9\xCC\xD0\xC5\xCF\xA2\xC9\xE8\xD6\xC3")},
        // Outside GBK: a BMP character and a supplementary one take four-byte sequences.
        RoundTrip{"four-byte bmp", QString(QChar(0x00DE)), QByteArray("\x81\x30\x89\x37")},
        RoundTrip{"supplementary", QString::fromUcs4(U"\U00020000"),
                  QByteArray("\x95\x32\x82\x36")}),
    [](const auto &p) {
        std::string n = p.param.label;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(Gbk, InvalidBytesBecomeReplacementAndAreReported)
{
    struct Case
    {
        QByteArray in;
        QString out;
        qsizetype errorPos;
        qsizetype errors;
    };
    const Case cases[] = {
        // A lead byte followed by a byte that cannot trail: the lead alone is bad.
        {QByteArray("a\x81 b"), QString::fromUtf8("a\uFFFD b"), 1, 1},
        // 0xFF is never valid; two of them are two errors, the first position reported.
        {QByteArray("\xC8\xAF\xFF\xFF"), QString::fromUtf8("券\uFFFD\uFFFD"), 2, 2},
        // A sequence cut off at the end.
        {QByteArray("x\xC8"), QString::fromUtf8("x\uFFFD"), 1, 1},
        // A four-byte sequence cut off: decoding picks up again at the '0' it carried.
        {QByteArray("\x81\x30\x89"), QString::fromUtf8("\uFFFD0\uFFFD"), 0, 2},
    };
    for (const Case &c : cases) {
        CodecStatus st;
        EXPECT_EQ(GbkToUnicode(c.in, &st), c.out) << c.in.toHex().constData();
        EXPECT_FALSE(st.ok);
        EXPECT_EQ(st.errorPos, c.errorPos) << c.in.toHex().constData();
        EXPECT_EQ(st.errorCount, c.errors) << c.in.toHex().constData();
        bool ok = true;
        GbkToUnicode(c.in, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(Gbk, WindowsEuroSignAtByte80)
{
    bool ok = false;
    EXPECT_EQ(GbkToUnicode(QByteArray("1\x80"), &ok), QString::fromUtf8("1€"));
    EXPECT_TRUE(ok);
}

TEST(Gbk, LoneSurrogateCannotBeEncoded)
{
    const QChar units[] = {u'a', QChar(0xD800), u'b'};
    CodecStatus st;
    EXPECT_EQ(UnicodeToGbk(QStringView(units, 3), &st), QByteArray("a?b"));
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.errorPos, 1);
}

TEST(Gbk, LongTextKeepsEveryCharacter)
{
    // Longer than any internal buffer a converter might use, mixing all sequence lengths.
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QString::fromUtf8("账套A") + QString::fromUcs4(U"\U0002A6A5");
    CodecStatus st;
    const QByteArray gb = UnicodeToGbk(text, &st);
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(gb.size(), 5000 * (2 + 2 + 1 + 4));
    EXPECT_EQ(GbkToUnicode(gb, &st), text);
    EXPECT_TRUE(st.ok);
}

TEST(Utf8, ValidityIsStrict)
{
    struct Case
    {
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {QByteArray(), true},
        {QByteArray("plain"), true},
        {QString::fromUtf8("账套").toUtf8(), true},
        {QByteArray("\xF0\x9F\x98\x80"), true},  // U+1F600
        {QByteArray("\xC8\xAF\xC9\xCC"), false}, // GBK text
        {QByteArray("\xC0\xAF"), false},         // overlong '/'
        {QByteArray("\xED\xA0\x80"), false},     // surrogate
        {QByteArray("\xF4\x90\x80\x80"), false}, // above U+10FFFF
        {QByteArray("\xE8\xB4"), false},         // cut off
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes.toHex().constData();
}

TEST(Gbk, EncodingNames)
{
    for (const char *n : {"GBK", "gb2312", " GB18030 ", "CP936", "x-gbk"})
        EXPECT_TRUE(IsGbkEncodingName(QString::fromLatin1(n))) << n;
    for (const char *n : {"UTF-8", "", "big5", "gb"})
        EXPECT_FALSE(IsGbkEncodingName(QString::fromLatin1(n))) << n;
    EXPECT_TRUE(GbkCodecAvailable());
}

} // namespace
