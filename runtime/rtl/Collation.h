#pragma once

// The order of texts as the user's desktop sorts them: ICU's collation for the user's locale,
// so that Chinese names come in pinyin order (安和, 北方, 海岳 ...) rather than by code point.
// Sorting many texts asks for each text's sort key once and compares the keys bytewise;
// comparing two texts directly is for the odd single comparison.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

struct UCollator;

namespace kxrt {

class TextCollator
{
public:
    // A collator for a locale named as ICU names them ("zh", "zh_TW", "de_DE"); ICU's root
    // order when it knows no such locale.
    explicit TextCollator(const QString &locale);
    ~TextCollator();
    TextCollator(const TextCollator &) = delete;
    TextCollator &operator=(const TextCollator &) = delete;

    // The collator of the user's locale, made on first use. The module's texts are Chinese:
    // a Chinese locale gives its own order (pinyin for zh_CN, strokes for zh_TW), and any
    // other locale, the C locale included, gives pinyin, under which Latin letters and
    // digits still sort as in most Latin locales.
    static const TextCollator &user();
    // The locale the user's collator is made for (see user()).
    static QString userLocale();

    // The sort key of `text` appended to `keys` (without ICU's closing zero byte); returns
    // its length. Keys compare bytewise (memcmp, then the shorter first) as the texts do.
    std::uint32_t appendKey(QStringView text, std::vector<std::uint8_t> &keys) const;
    // <0, 0, >0 as `a` sorts before, with or after `b`.
    int compare(QStringView a, QStringView b) const;
    QString locale() const { return m_locale; }

private:
    UCollator *m_collator = nullptr; // owned, closed by the destructor
    QString m_locale;
};

} // namespace kxrt
