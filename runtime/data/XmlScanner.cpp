/*
 * Walks raw document bytes with one shared cursor, p, checks well-formedness and yields names,
 * attribute values and, if asked, a tree of elements. A routine expects p on the first byte of its
 * construct and leaves it just past the last, so calls chain without passing positions. Scans run
 * without bounds tests until a character class stops them; the 0 at the end belongs to those
 * classes, and atEnd() then tells the real end from a stray 0 byte. Any fault throws, so code
 * after a failed check never runs. The content loop drives the rest, alternating between finding
 * the next child and reading its start tag.
 */
#include "runtime/data/XmlScanner.h"

#include <unordered_set>

namespace kxrt::adoxml {

namespace {

// The terminating 0 counts as a control character too, so loops test atEnd() before this to report
// a cut-off document correctly.
bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Going through unsigned char avoids sign extension; the byte 0x0B is shown as U+000b.
QString notAllowed(char c)
{
    return QStringLiteral("the character U+%1 is not allowed")
        .arg(unsigned(static_cast<unsigned char>(c)), 4, 16, QLatin1Char('0'));
}

// The caller must already have excluded surrogates and values above 0x10FFFF. For example, 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

QString utf8Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

// Tests the entire string, so "a-1" passes while "-a" and the empty string do not.
bool isXmlName(std::string_view s)
{
    if (s.empty() || !cc::is(s[0], cc::NameStart))
        return false;
    for (char c : s)
        if (!cc::is(c, cc::Name))
            return false;
    return true;
}

void XmlScanner::fail(const QString &reason, const char *where) const
{
    throw ReadError{QStringLiteral("not well-formed XML: ") + reason, where};
}

// The view returned points into the document, so it stays valid when the cursor moves on or the
// value buffer is reused.
std::string_view XmlScanner::name(const char *what)
{
    if (!cc::is(*p, cc::NameStart)) {
        if (atEnd())
            fail(QStringLiteral("the document ends where %1 was expected").arg(what), p);
        fail(QStringLiteral("%1 was expected").arg(what), p);
    }
    const char *s = p;
    while (cc::is(*p, cc::Name))
        ++p;
    return {s, std::size_t(p - s)};
}

// Leaves p on the quote rather than past it, because attrValue() reads that byte to choose which
// quote ends the value.
void XmlScanner::expectEq()
{
    skipSpace();
    if (*p != '=')
        fail(QStringLiteral("'=' was expected after the attribute name"), p);
    ++p;
    skipSpace();
    if (*p != '"' && *p != '\'')
        fail(QStringLiteral("an attribute value in quotes was expected"), p);
}

// Entered with p just after the opening quote: the fast path scans with its own pointer, so
// nothing has been consumed. Plain runs are copied whole and only the stops between them are
// rewritten: a&amp;b, CR LF, c becomes "a&b c". The result lives in m_value until the next
// rewritten value.
std::string_view XmlScanner::attrValueRewritten(char quote)
{
    m_value.clear();
    const std::uint8_t stop = quote == '"' ? cc::StopDq : cc::StopSq;
    const char *run = p;
    for (;;) {
        while (!cc::is(*p, stop))
            ++p;
        m_value.append(run, std::size_t(p - run));
        const char c = *p;
        if (c == quote) {
            ++p;
            return m_value;
        }
        if (c == '&') {
            // The replaced character goes straight to the buffer and is not normalized, so &#10;
            // stays a line feed while a literal one becomes a blank.
            reference(m_value);
        } else if (c == '\t' || c == '\n') {
            m_value += ' ';
            ++p;
        } else if (c == '\r') { // a line end is one blank, whether CR LF or CR alone
            m_value += ' ';
            if (*++p == '\n')
                ++p;
        } else if (c == '<') {
            fail(QStringLiteral("'<' in an attribute value"), p);
        } else if (atEnd()) {
            fail(QStringLiteral("the document ends inside an attribute value"), p);
        } else {
            fail(notAllowed(c), p);
        }
        // The next run starts after the replaced bytes; otherwise their source form would be
        // copied as well.
        run = p;
    }
}

// Errors point at the '&', whose position is saved before the cursor moves. Only a lower-case x
// introduces hexadecimal digits, though the digits themselves may be of either case.
void XmlScanner::reference(std::string &out)
{
    const char *at = p++;
    if (*p == '#') {
        const bool hex = *++p == 'x';
        if (hex)
            ++p;
        const char *digits = p;
        char32_t cp = 0;
        for (;; ++p) {
            const char c = *p;
            const char lower = char(c | 0x20);
            int d = 0;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && lower >= 'a' && lower <= 'f')
                d = lower - 'a' + 10;
            else
                break;
            // Capping at 0x110000 keeps a long digit string from wrapping around to a valid code;
            // once reached, the cap holds and the range check below refuses it. For &#x41; the
            // steps are 4, then 65.
            cp = std::min<char32_t>(cp * (hex ? 16 : 10) + char32_t(d), 0x110000);
        }
        if (p == digits || *p != ';')
            fail(QStringLiteral("a malformed character reference"), at);
        ++p;
        // Control characters are taken by reference, as the answers' writers escape them so.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            fail(QStringLiteral("a character reference to no character"), at);
        appendUtf8(out, cp);
        return;
    }
    const char *nm = p;
    while (cc::is(*p, cc::Name))
        ++p;
    const std::string_view e(nm, std::size_t(p - nm));
    if (e.empty() || *p != ';')
        fail(QStringLiteral("an '&' that starts no reference (a literal one is &amp;)"), at);
    ++p;
    // 0 marks a name outside the five predefined ones; no valid entry maps to it.
    const char r = e == "lt"     ? '<'
                   : e == "gt"   ? '>'
                   : e == "amp"  ? '&'
                   : e == "apos" ? '\''
                   : e == "quot" ? '"'
                                 : 0;
    if (!r)
        fail(QStringLiteral("the entity &%1; is not defined").arg(utf8Text(e)), at);
    out += r;
}

void XmlScanner::checkText()
{
    for (;;) {
        while (!cc::is(*p, cc::StopText))
            ++p;
        const char c = *p;
        if (c == '<')
            return;
        if (c == '&') {
            // The reference is expanded only to validate it. A separate buffer keeps the last
            // rewritten attribute value intact.
            m_scratch.clear();
            reference(m_scratch);
        } else if (c == ']') {
            if (m_end - p >= 3 && p[1] == ']' && p[2] == '>')
                fail(QStringLiteral("']]>' in text"), p);
            ++p;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            ++p;
        } else if (atEnd()) {
            // Reaching the end is not an error here; the caller decides whether an element is
            // still open.
            return;
        } else {
            fail(notAllowed(c), p);
        }
    }
}

// The opening four bytes are skipped first, so their dashes cannot also serve as the closing ones.
void XmlScanner::comment()
{
    const char *at = p;
    p += 4;
    for (;; ++p) {
        const char c = *p;
        if (c == '-' && p[1] == '-') {
            if (p[2] != '>')
                fail(QStringLiteral("'--' inside a comment"), p);
            p += 3;
            return;
        }
        if (atEnd())
            fail(QStringLiteral("the document ends inside a comment"), at);
        if (isControl(c))
            fail(notAllowed(c), p);
    }
}

void XmlScanner::cdata()
{
    const char *at = p;
    p += 9;
    for (;; ++p) {
        const char c = *p;
        // Advancing one byte at a time finds the end in "]]]>": the first ']' does not match, the
        // second does.
        if (c == ']' && m_end - p >= 3 && p[1] == ']' && p[2] == '>') {
            p += 3;
            return;
        }
        if (atEnd())
            fail(QStringLiteral("the document ends inside a CDATA section"), at);
        if (isControl(c))
            fail(notAllowed(c), p);
    }
}

void XmlScanner::pi(bool declAllowed)
{
    const char *at = p;
    p += 2;
    const std::string_view target = name("the name of a processing instruction");
    // Only the exact three letters, in any case, are reserved; a longer target such as
    // xml-stylesheet passes as an ordinary instruction.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l' && !declAllowed)
        fail(QStringLiteral("an XML declaration that is not at the start"), at);
    // The target must be followed by a blank or directly by "?>", so <?a?> is accepted.
    if (!(p[0] == '?' && p[1] == '>') && !skipSpace())
        fail(QStringLiteral("a blank was expected after the name of a processing instruction"), p);
    for (;; ++p) {
        const char c = *p;
        if (c == '?' && p[1] == '>') {
            p += 2;
            return;
        }
        if (atEnd())
            fail(QStringLiteral("the document ends inside a processing instruction"), at);
        if (isControl(c))
            fail(notAllowed(c), p);
    }
}

void XmlScanner::markup(bool inContent)
{
    // The length is compared first so that memcmp never reads beyond the document.
    auto startsWith = [this](std::string_view s) {
        return std::size_t(m_end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
    };
    if (startsWith("<!--"))
        comment();
    else if (inContent && startsWith("<![CDATA["))
        cdata();
    else if (startsWith("<!DOCTYPE"))
        fail(QStringLiteral("a document type declaration is not read"), p);
    else
        fail(inContent ? QStringLiteral("'<!' that starts no comment or CDATA section")
                       : QStringLiteral("'<!' that starts no comment"),
             p);
}

// The caller may reuse one tag object, since every field is set anew here.
void XmlScanner::startTag(XmlTag &tag)
{
    ++p;
    tag.at = p;
    tag.name = name("an element name");
    tag.attrs.clear();
    tag.empty = false;
    std::unordered_set<std::string_view> seen; // for tags with many attributes
    for (;;) {
        // Remembered because a blank is required before an attribute but optional before '/' or
        // '>': a="1"b="2" is refused.
        const bool blank = skipSpace();
        if (*p == '/') {
            if (p[1] != '>')
                fail(QStringLiteral("'/' not followed by '>' in a tag"), p);
            p += 2;
            tag.empty = true;
            return;
        }
        if (*p == '>') {
            ++p;
            return;
        }
        if (atEnd())
            fail(QStringLiteral("the document ends inside the tag <%1>").arg(utf8Text(tag.name)),
                 tag.at);
        if (!blank)
            fail(QStringLiteral("a blank was expected before the attribute"), p);
        XmlAttr a;
        const char *nameAt = p;
        a.name = name("an attribute name");
        bool twice = false;
        // Short tags are compared pairwise. The 17th attribute finds 16 stored, seeds the set with
        // them and then inserts itself; later ones need one lookup each.
        if (tag.attrs.size() < 16) {
            for (const XmlAttr &o : tag.attrs)
                twice = twice || o.name == a.name;
        } else {
            if (seen.empty())
                for (const XmlAttr &o : tag.attrs)
                    seen.insert(o.name);
            twice = !seen.insert(a.name).second;
        }
        if (twice)
            fail(QStringLiteral("the attribute %1 appears twice").arg(utf8Text(a.name)), nameAt);
        expectEq();
        a.valueAt = p + 1;
        // Copied because the view may lie in the buffer that a later value overwrites.
        a.value = std::string(attrValue());
        tag.attrs.push_back(std::move(a));
    }
}

void XmlScanner::endTag(std::string_view open, const char *openAt)
{
    p += 2;
    const char *at = p;
    const std::string_view n = name("an element name");
    skipSpace();
    if (*p != '>') {
        if (atEnd())
            fail(QStringLiteral("the document ends inside the end tag </%1>").arg(utf8Text(n)), at);
        fail(QStringLiteral("'>' was expected to end the end tag </%1>").arg(utf8Text(n)), p);
    }
    ++p;
    // Names are compared byte for byte, so letter case matters. The error points at the end tag
    // and gives the start tag's offset in its text.
    if (n != open)
        fail(QStringLiteral("the end tag </%1> does not match <%2> at offset %3")
                 .arg(utf8Text(n), utf8Text(open))
                 .arg(openAt - m_begin),
             at);
}

// Keeps open elements on its own stack, so deep nesting does not deepen the call stack. With <r>
// already read and <a><b/></a></r> following, a is pushed, b is not, and the two end tags pop a
// and r, which ends the loop.
void XmlScanner::content(std::string_view openName, const char *openAt, XmlTree *tree, int record)
{
    struct Open
    {
        std::string_view name;
        const char *at;
        int node;
    };
    std::vector<Open> open{{openName, openAt, tree ? record : -1}};
    XmlTag tag;
    while (!open.empty()) {
        if (!nextChild(open.back().name, open.back().at)) {
            open.pop_back();
            continue;
        }
        startTag(tag);
        int node = -1;
        // A parent of -1 is not recorded, and its children inherit -1, so a whole subtree is
        // checked without touching the tree.
        if (open.back().node >= 0)
            node = tree->add({tag.name, tag.at, open.back().node, std::move(tag.attrs), {}});
        // An empty element has no end tag to wait for, so pushing it would make the parent's end
        // tag mismatch.
        if (!tag.empty)
            open.push_back({tag.name, tag.at, node});
    }
}

bool XmlScanner::nextChild(std::string_view openName, const char *openAt)
{
    for (;;) {
        text();
        if (atEnd())
            fail(QStringLiteral("the document ends before </%1>").arg(utf8Text(openName)), p);
        // text() stopped on '<', so p[1] is at worst the terminating 0; that case returns true and
        // startTag() reports the missing name.
        const char next = p[1];
        if (next == '/') {
            endTag(openName, openAt);
            return false;
        }
        if (next == '!')
            markup(true);
        else if (next == '?')
            pi(false);
        else
            return true;
    }
}

} // namespace kxrt::adoxml
