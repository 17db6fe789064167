#include "runtime/rtl/Codecs.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace kxrt {

namespace {

const char *const GbCharset = "GB18030";
// The byte order of QChar, so that iconv writes straight into a QString's buffer.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
const char *const Utf16Charset = "UTF-16LE";
#else
const char *const Utf16Charset = "UTF-16BE";
#endif

const iconv_t NoConverter = iconv_t(-1);

// One converter per direction and thread. Opening one means loading a gconv module, which
// costs far more than converting a short text, and the readers convert many short texts.
class Converter
{
public:
    Converter(const char *to, const char *from)
        : FTo(to)
        , FFrom(from)
    {}
    ~Converter()
    {
        if (FHandle != NoConverter)
            iconv_close(FHandle);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Opens on first use; resets the shift state on every use.
    iconv_t Get()
    {
        if (FHandle == NoConverter) {
            FHandle = iconv_open(FTo, FFrom);
            if (FHandle == NoConverter) {
                throw ECodecError(
                    std::string("The text conversion from ") + FFrom + " to " + FTo +
                    " is not available on this system (iconv: " + std::strerror(errno) + ")");
            }
        }
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        return FHandle;
    }

private:
    const char *FTo;
    const char *FFrom;
    iconv_t FHandle = NoConverter;
};

Converter &Decoder()
{
    thread_local Converter c(Utf16Charset, GbCharset);
    return c;
}

Converter &Encoder()
{
    thread_local Converter c(GbCharset, Utf16Charset);
    return c;
}

void NoteError(CodecStatus *status, qsizetype pos)
{
    if (!status)
        return;
    if (status->ok) {
        status->ok = false;
        status->errorPos = pos;
    }
    ++status->errorCount;
}

} // namespace

QString GbkToUnicode(QByteArrayView bytes, CodecStatus *status)
{
    if (status)
        *status = CodecStatus();
    iconv_t cd = Decoder().Get();
    if (bytes.isEmpty())
        return QString();

    // Every input byte yields at most one UTF-16 unit: one- and two-byte sequences give one
    // unit, four-byte sequences at most a surrogate pair, a bad byte one U+FFFD.
    QString out(bytes.size(), Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.data()); // iconv's signature; it does not write
    size_t inLeft = size_t(bytes.size());
    char *outBuf = reinterpret_cast<char *>(out.data());
    char *outPtr = outBuf;
    size_t outLeft = size_t(out.size()) * sizeof(QChar);

    auto put = [&](char16_t unit) {
        std::memcpy(outPtr, &unit, sizeof unit);
        outPtr += sizeof unit;
        outLeft -= sizeof unit;
    };

    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            throw ECodecError(std::string("GB18030 decoding failed: ") + std::strerror(errno));
        // Code page 936 as Windows writes it has the euro sign at 0x80, which GB18030 leaves
        // unassigned; files from Windows hosts carry it.
        const auto bad = static_cast<unsigned char>(*in);
        if (bad == 0x80) {
            put(u'\u20AC');
        } else {
            NoteError(status, in - bytes.data());
            put(u'\uFFFD');
        }
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate((outPtr - outBuf) / qsizetype(sizeof(QChar)));
    return out;
}

QByteArray UnicodeToGbk(QStringView text, CodecStatus *status)
{
    if (status)
        *status = CodecStatus();
    iconv_t cd = Encoder().Get();
    if (text.isEmpty())
        return QByteArray();

    // A UTF-16 unit never needs more than four GB18030 bytes.
    QByteArray out(text.size() * 4, Qt::Uninitialized);
    const char *const inBase = reinterpret_cast<const char *>(text.data());
    char *in = const_cast<char *>(inBase);
    size_t inLeft = size_t(text.size()) * sizeof(QChar);
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());

    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            throw ECodecError(std::string("GB18030 encoding failed: ") + std::strerror(errno));
        // Only a lone surrogate gets here: skip that one unit.
        NoteError(status, (in - inBase) / qsizetype(sizeof(QChar)));
        *outPtr++ = '?';
        --outLeft;
        in += sizeof(QChar);
        inLeft -= sizeof(QChar);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate(outPtr - out.data());
    return out;
}

bool IsValidUtf8(QByteArrayView bytes)
{
    // Qt's check is the strict one: overlong forms, surrogates and code points above
    // U+10FFFF are refused.
    return bytes.isValidUtf8();
}

bool GbkCodecAvailable()
{
    try {
        Decoder().Get();
        Encoder().Get();
        return true;
    } catch (const ECodecError &) {
        return false;
    }
}

bool IsGbkEncodingName(QStringView name)
{
    static const char *const names[] = {"gbk",      "gb2312",    "gb18030",     "cp936",
                                        "ms936",    "x-gbk",     "windows-936", "euc-cn",
                                        "csgb2312", "gb_2312-80"};
    const QStringView n = name.trimmed();
    for (const char *candidate : names) {
        if (n.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace kxrt
