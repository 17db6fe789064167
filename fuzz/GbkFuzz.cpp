// GBK decoding of any bytes: never fails; text that decoded cleanly encodes back to the
// same bytes unless the bytes used a form GB18030 reads but does not write (checked by a
// second round, which must be stable).

#include "runtime/rtl/Codecs.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    kxrt::CodecStatus st;
    const QString text = kxrt::GbkToUnicode(bytes, &st);
    if (st.ok != (st.errorPos < 0) || (st.ok && st.errorCount != 0))
        std::abort();
    if (st.errorPos >= qsizetype(size))
        std::abort();
    kxrt::CodecStatus enc;
    const QByteArray gb = kxrt::UnicodeToGbk(text, &enc);
    if (!enc.ok)
        std::abort(); // decoded text never holds a lone surrogate
    kxrt::CodecStatus dec;
    if (kxrt::GbkToUnicode(gb, &dec) != text || !dec.ok)
        std::abort();
    return 0;
}
