#pragma once

// The Chinese 8-bit code pages that files and answers written on Windows hosts use.
// Decoding always goes through GB18030, the superset of GB2312 and GBK, so that one
// converter reads all three; encoding produces GB18030, whose one- and two-byte sequences are
// GBK and whose four-byte sequences cover every character GBK lacks. The conversion is
// glibc's iconv, looked up at run time: where it is missing, the calls throw ECodecError
// rather than hand back mangled text.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <stdexcept>

namespace kxrt {

class ECodecError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where a conversion stopped being clean. `errorPos` is the offset of the first byte
// (decoding) or UTF-16 unit (encoding) that could not be converted, -1 when all converted.
struct CodecStatus
{
    bool ok = true;
    qsizetype errorPos = -1;
    qsizetype errorCount = 0;
};

// GBK / GB2312 / GB18030 bytes to text. Bytes that form no character (and a sequence cut
// off at the end) each become U+FFFD; the rest of the text is still converted.
QString GbkToUnicode(QByteArrayView bytes, CodecStatus *status = nullptr);
inline QString GbkToUnicode(QByteArrayView bytes, bool *ok)
{
    CodecStatus st;
    QString s = GbkToUnicode(bytes, &st);
    if (ok)
        *ok = st.ok;
    return s;
}

// Text to GB18030 bytes. Every Unicode character has a GB18030 form; only a lone surrogate
// cannot be converted, and becomes '?'.
QByteArray UnicodeToGbk(QStringView text, CodecStatus *status = nullptr);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off.
bool IsValidUtf8(QByteArrayView bytes);

// Whether the run-time conversion can be opened at all (it is part of glibc's gconv modules,
// which a trimmed installation may lack).
bool GbkCodecAvailable();

// Names under which the ADO answers and ini files declare these code pages ("GBK",
// "gb2312", "GB18030", "cp936" ...), compared without regard to case.
bool IsGbkEncodingName(QStringView name);

} // namespace kxrt
