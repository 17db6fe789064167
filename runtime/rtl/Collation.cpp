#include "runtime/rtl/Collation.h"

#include <QLocale>

#include <unicode/ucol.h>

#include <cstring>

namespace kxrt {

TextCollator::TextCollator(const QString &locale)
    : m_locale(locale)
{
    UErrorCode status = U_ZERO_ERROR;
    m_collator = ucol_open(locale.toLatin1().constData(), &status);
    if (U_FAILURE(status) || !m_collator) {
        // No data for that locale at all: the root order still sorts every script sensibly.
        status = U_ZERO_ERROR;
        m_collator = ucol_open("", &status);
        m_locale = QString();
    }
}

TextCollator::~TextCollator()
{
    if (m_collator)
        ucol_close(m_collator);
}

QString TextCollator::userLocale()
{
    const QLocale collation = QLocale(QLocale::system().collation());
    if (collation.language() == QLocale::Chinese)
        return collation.name(); // zh_CN, zh_TW, zh_HK ...
    return QStringLiteral("zh");
}

const TextCollator &TextCollator::user()
{
    static const TextCollator collator(userLocale());
    return collator;
}

std::uint32_t TextCollator::appendKey(QStringView text, std::vector<std::uint8_t> &keys) const
{
    const std::size_t at = keys.size();
    // Most keys fit in what is reserved here; a longer one is asked for again at its length.
    std::size_t room = std::size_t(text.size()) * 4 + 16;
    keys.resize(at + room);
    const auto *chars = reinterpret_cast<const UChar *>(text.utf16());
    const auto n = std::int32_t(text.size());
    std::int32_t need = ucol_getSortKey(m_collator, chars, n, keys.data() + at, std::int32_t(room));
    if (need > std::int32_t(room)) {
        room = std::size_t(need);
        keys.resize(at + room);
        need = ucol_getSortKey(m_collator, chars, n, keys.data() + at, std::int32_t(room));
    }
    const std::uint32_t len = need > 0 ? std::uint32_t(need - 1) : 0; // without the zero byte
    keys.resize(at + len);
    return len;
}

int TextCollator::compare(QStringView a, QStringView b) const
{
    const UCollationResult r =
        ucol_strcoll(m_collator, reinterpret_cast<const UChar *>(a.utf16()), std::int32_t(a.size()),
                     reinterpret_cast<const UChar *>(b.utf16()), std::int32_t(b.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

} // namespace kxrt
