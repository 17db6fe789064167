#pragma once

// A forward-only XML 1.0 tokenizer over bytes that stay where they are: the answer reader's
// own, so that rows go from the bytes into their columns without a tree. It checks what
// makes a document well-formed (names, quotes, references, matched tags, where text may
// stand), replaces references and normalizes white space in attribute values as the XML
// rules say, and refuses with the byte where a fault is. Not read: document type
// declarations (refused) and entities other than the five predefined ones.
//
// Names follow the XML rules for ASCII; bytes from 0x80 count as name characters, since the
// document's coding (UTF-8 or GBK) is known only once its texts are decoded.

#include "runtime/data/AdoXmlSchema.h"
#include "runtime/data/ByteBlocks.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

namespace kxrt::adoxml {

namespace cc {
enum : std::uint8_t {
    NameStart = 1,
    Name = 2,
    Space = 4,
    StopDq = 8,  // ends a plain run in a value quoted with "
    StopSq = 16, // ... with '
    StopText = 32,
};

constexpr std::array<std::uint8_t, 256> makeTable()
{
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t v = 0;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || c == '_' || c == ':' || c >= 0x80)
            v |= NameStart | Name;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            v |= Name;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            v |= Space;
        if (c < 0x20 || c == '&' || c == '<')
            v |= StopDq | StopSq | StopText;
        if (c == '"')
            v |= StopDq;
        if (c == '\'')
            v |= StopSq;
        if (c == ']')
            v |= StopText;
        t[size_t(c)] = v;
    }
    return t;
}
inline constexpr std::array<std::uint8_t, 256> table = makeTable();
inline bool is(char c, std::uint8_t cls)
{
    return table[static_cast<unsigned char>(c)] & cls;
}
} // namespace cc

bool isXmlName(std::string_view s);

// A start tag read in full: for elements that are not rows, or rows of an unusual form.
struct XmlTag
{
    std::string_view name;
    const char *at = nullptr; // the name's first byte
    std::vector<XmlAttr> attrs;
    bool empty = false; // <a/>
};

class XmlScanner
{
public:
    // The byte at end must be readable and be 0: the scans stop on it without counting.
    XmlScanner(const char *begin, const char *end)
        : p(begin)
        , m_begin(begin)
        , m_end(end)
    {}

    const char *begin() const { return m_begin; }
    const char *end() const { return m_end; }
    bool atEnd() const { return p >= m_end; }

    [[noreturn]] void fail(const QString &reason, const char *where) const;

    bool skipSpace() // true when there was some
    {
        const char *s = p;
        while (cc::is(*p, cc::Space))
            ++p;
        return p != s;
    }
    std::string_view name(const char *what);

    // The first byte from s that ends a plain run of an attribute value quoted with `quote`:
    // the quote, '&', '<' or a control character (the document's closing 0 among them).
    // Sixteen bytes at a time: most values are short.
    KX_READS_PAST_END const char *plainRunEnd(const char *s, char quote) const
    {
        for (;;) {
            const auto *u = reinterpret_cast<const unsigned char *>(s);
            const std::ptrdiff_t valid = m_end + 1 - s; // the closing 0 included
            const __m128i v = bytes::loadBlock(u, valid, 0);
            const unsigned stops = (bytes::atMost(v, 0x1f) | bytes::equalTo(v, quote) |
                                    bytes::equalTo(v, '&') | bytes::equalTo(v, '<')) &
                                   bytes::validBits(valid);
            if (stops)
                return s + std::countr_zero(stops);
            s += 16;
        }
    }

    // At the opening quote: the value, which lies in the document unless it holds references
    // or white space other than blanks; then in a buffer that the next value reuses.
    std::string_view attrValue()
    {
        const char quote = *p++;
        const char *s = plainRunEnd(p, quote);
        if (*s == quote) {
            const std::string_view v(p, std::size_t(s - p));
            p = s + 1;
            return v;
        }
        return attrValueRewritten(quote);
    }
    // After a name in a start tag: the blanks, '=', the blanks and the opening quote.
    void expectEq();

    // Character data up to the next '<' or the end, checked and dropped.
    void text()
    {
        if (*p != '<')
            checkText();
    }
    void comment();              // at "<!--"
    void cdata();                // at "<![CDATA["
    void pi(bool declAllowed);   // at "<?"
    void markup(bool inContent); // at "<!": a comment, or CDATA in content
    void startTag(XmlTag &tag);  // at '<' of a start tag
    void endTag(std::string_view name, const char *openAt); // at "</"
    // In an element's content: passes over text, comments, CDATA and processing instructions;
    // true at the '<' of a child element, false after the element's end tag.
    bool nextChild(std::string_view openName, const char *openAt);
    // After the start tag of an element with content: everything through its end tag,
    // checked; the elements under `record` (-1: none) are added to the tree as they come.
    void content(std::string_view openName, const char *openAt, XmlTree *tree = nullptr,
                 int record = -1);

    const char *p;

private:
    std::string_view attrValueRewritten(char quote);
    void reference(std::string &out); // at '&'
    void checkText();

    const char *m_begin;
    const char *m_end;
    std::string m_value;
    std::string m_scratch;
};

} // namespace kxrt::adoxml
