/*
 * Parses a filter text, ties its field names to columns and decides whether a row passes. parse
 * runs a recursive descent parser that fills two flat vectors: nodes for AND, OR and tests, and
 * leaves for the single comparisons, linked by index. bind must follow before a criterion with
 * clauses is tested, because it sets each leaf's column and converts its literal to the form in
 * which that column is stored. The two matches overloads then walk the tree for one row, while
 * matchAll can answer a lone LIKE on a text column for all rows at once.
 */
#include "runtime/data/Criteria.h"

#include "runtime/rtl/DateTime.h"
#include "runtime/rtl/FloatText.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kxrt {

ECriteriaError::ECriteriaError(int position, const QString &reason)
    : std::runtime_error(QStringLiteral("Filter criterion error at character %1: %2")
                             .arg(position)
                             .arg(reason)
                             .toStdString())
    , m_position(position)
    , m_reason(reason)
{}

QString ECriteriaError::message() const
{
    return QString::fromStdString(what());
}

namespace {

enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Like };
enum class LikeMode { Exact, Prefix, Suffix, Contains, Any };
enum class LitKind { Text, Number, Date, Bool, Null };

// One comparison of a field with a literal. The parser fills the upper part; bind fills the rest
// and may rewrite kind, text and number to suit the column. Both positions count from 1, ready for
// an ECriteriaError.
struct Leaf
{
    QString fieldName;
    int fieldPos = 0;
    Op op = Op::Eq;
    LitKind kind = LitKind::Text;
    QString text; // the literal as written (quotes removed), or the LIKE needle
    int valuePos = 0;
    double number = 0; // numbers, dates, booleans (0/1)
    LikeMode like = LikeMode::Exact;
    // Bound:
    int field = -1;
    FieldInfo info;
    RecordsetData::Storage storage = RecordsetData::Storage::Text;
    bool integral = false;        // number is a whole number (compared as an integer)
    std::int64_t intValue = 0;    // number as an integer, or as a mantissa at the field's scale
    bool exactDecimal = false;    // intValue holds the number at the field's scale
    bool caseSensitiveOk = false; // no character of the needle has other case forms
    bool asciiFolded = false;     // a LIKE needle of ASCII only with letters, in lower case
};

// And and Or use left and right, Test uses leaf; the unused indices stay -1. Pointers would not
// do, because the vectors reallocate while the parser adds to them.
struct Node
{
    enum Kind { And, Or, Test } kind = Test;
    int left = -1, right = -1, leaf = -1;
};

bool isCaselessChar(char16_t c)
{
    // Digits, ASCII punctuation and the big caseless scripts: searching them case-sensitively
    // finds exactly what a case-insensitive search finds, only faster.
    if (c < 0x80)
        return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    // The last range ends just before the fullwidth letter A at U+FF21, which has a lower-case
    // form.
    return (c >= 0x3000 && c < 0xA640) || (c >= 0xAC00 && c < 0xD7A4) ||
           (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF00 && c < 0xFF21);
}

int compareText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

// Turns a three-way result into the answer for an operator. Like has no order; it goes to
// matchText's pattern search before this is reached.
bool applyOrder(Op op, int c)
{
    switch (op) {
    case Op::Eq:
        return c == 0;
    case Op::Ne:
        return c != 0;
    case Op::Lt:
        return c < 0;
    case Op::Le:
        return c <= 0;
    case Op::Gt:
        return c > 0;
    case Op::Ge:
        return c >= 0;
    case Op::Like:
        break;
    }
    return false;
}

template <typename T> int cmp3(T a, T b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// One method per level: parseOr calls parseAnd, that calls parseFactor, and that reads a clause or
// goes back to parseOr for a parenthesis. They share the zero-based read position m_i, and a
// failure throws, so no method returns a half-read result.
class Parser
{
public:
    Parser(QStringView text, std::vector<Node> &nodes, std::vector<Leaf> &leaves)
        : m_s(text)
        , m_nodes(nodes)
        , m_leaves(leaves)
    {}

    int parseAll()
    {
        const int root = parseOr();
        // A complete expression must use up the text: in a = 1 b = 2 the parser stops before b,
        // and the rest is reported instead of ignored.
        skipBlanks();
        if (m_i < m_s.size())
            fail(m_i, QStringLiteral("unexpected text \"%1\"").arg(m_s.mid(m_i, 12)));
        return root;
    }

private:
    // Takes a zero-based index and reports it counted from 1, so callers holding a stored position
    // subtract 1 first.
    [[noreturn]] void fail(qsizetype at, const QString &why) const
    {
        throw ECriteriaError(int(at) + 1, why);
    }
    void skipBlanks()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
    }
    // Only looks: the caller moves m_i past the word. A name character right after it means that
    // the word is longer, so ORDER is not taken for OR. Leading blanks are consumed even when the
    // answer is no.
    bool atKeyword(QLatin1StringView word)
    {
        skipBlanks();
        const qsizetype n = word.size();
        if (m_i + n > m_s.size() || m_s.mid(m_i, n).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        if (m_i + n < m_s.size() && isNameChar(m_s[m_i + n]))
            return false;
        return true;
    }
    static bool isNameChar(QChar c)
    {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#' || c == u'@' ||
               c == u'.';
    }
    int addNode(Node::Kind kind, int left, int right)
    {
        m_nodes.push_back(Node{kind, left, right, -1});
        return int(m_nodes.size()) - 1;
    }

    // AND binds tighter than OR because each operand here is a whole parseAnd: a = 1 OR b = 2 AND
    // c = 3 becomes Or(a, And(b, c)). Equal operators group from the left.
    int parseOr()
    {
        int left = parseAnd();
        while (atKeyword(QLatin1StringView("OR"))) {
            m_i += 2;
            left = addNode(Node::Or, left, parseAnd());
        }
        return left;
    }
    int parseAnd()
    {
        int left = parseFactor();
        while (atKeyword(QLatin1StringView("AND"))) {
            m_i += 3;
            left = addNode(Node::And, left, parseFactor());
        }
        return left;
    }
    int parseFactor()
    {
        skipBlanks();
        if (m_i >= m_s.size())
            fail(m_i, QStringLiteral("a clause is missing at the end"));
        if (m_s[m_i] == u'(') {
            const qsizetype open = m_i++;
            // Each level is a level of this parser's recursion: a text of nothing but
            // parentheses must not run it out of stack.
            if (++m_depth > MaxNesting)
                fail(open,
                     QStringLiteral("parentheses are nested more than %1 deep").arg(MaxNesting));
            const int inner = parseOr();
            --m_depth;
            skipBlanks();
            if (m_i >= m_s.size() || m_s[m_i] != u')')
                fail(open, QStringLiteral("the parenthesis is not closed"));
            ++m_i;
            return inner;
        }
        return parseClause();
    }

    // Appends a leaf and the Test node that points to it. The literal is not checked against the
    // field here, as the field's type is unknown until bind.
    int parseClause()
    {
        Leaf leaf;
        leaf.fieldPos = int(m_i) + 1;
        leaf.fieldName = parseFieldName();
        skipBlanks();
        leaf.op = parseOp();
        skipBlanks();
        if (m_i >= m_s.size())
            fail(m_i, QStringLiteral("a value is missing after the operator"));
        leaf.valuePos = int(m_i) + 1;
        parseValue(leaf);
        // Comes before the NULL check, so LIKE NULL is refused with the message about the quoted
        // pattern.
        if (leaf.op == Op::Like)
            makePattern(leaf);
        if (leaf.kind == LitKind::Null && leaf.op != Op::Eq && leaf.op != Op::Ne)
            fail(leaf.valuePos - 1, QStringLiteral("NULL can only be compared with = or <>"));
        m_leaves.push_back(std::move(leaf));
        m_nodes.push_back(Node{Node::Test, -1, -1, int(m_leaves.size()) - 1});
        return int(m_nodes.size()) - 1;
    }

    // Brackets admit any character but ], with blanks at the ends trimmed. They are also the way
    // to name a field called AND, OR or LIKE, which the unbracketed form refuses.
    QString parseFieldName()
    {
        if (m_s[m_i] == u'[') {
            const qsizetype start = m_i;
            const qsizetype close = m_s.indexOf(u']', m_i + 1);
            if (close < 0)
                fail(start, QStringLiteral("the field name in brackets is not closed"));
            m_i = close + 1;
            const QString name = m_s.mid(start + 1, close - start - 1).trimmed().toString();
            if (name.isEmpty())
                fail(start, QStringLiteral("the field name is empty"));
            return name;
        }
        const qsizetype start = m_i;
        while (m_i < m_s.size() && isNameChar(m_s[m_i]))
            ++m_i;
        if (m_i == start)
            fail(start, QStringLiteral("a field name is expected here"));
        const QStringView name = m_s.mid(start, m_i - start);
        for (const char *word : {"AND", "OR", "LIKE"})
            if (name.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0)
                fail(start,
                     QStringLiteral("a field name is expected here instead of \"%1\"").arg(name));
        return name.toString();
    }

    Op parseOp()
    {
        const qsizetype at = m_i;
        auto next = [&](qsizetype k) { return m_i + k < m_s.size() ? m_s[m_i + k] : QChar(); };
        if (atKeyword(QLatin1StringView("LIKE"))) {
            m_i += 4;
            return Op::Like;
        }
        const QChar c = next(0);
        if (c == u'=') {
            ++m_i;
            return Op::Eq;
        }
        if (c == u'<') {
            // The longer operators are tried first; taking < at once would leave the > of <> to be
            // read as a value.
            if (next(1) == u'>') {
                m_i += 2;
                return Op::Ne;
            }
            if (next(1) == u'=') {
                m_i += 2;
                return Op::Le;
            }
            ++m_i;
            return Op::Lt;
        }
        if (c == u'>') {
            if (next(1) == u'=') {
                m_i += 2;
                return Op::Ge;
            }
            ++m_i;
            return Op::Gt;
        }
        fail(at, m_i < m_s.size() ? QStringLiteral("an operator (= <> < <= > >= LIKE) is "
                                                   "expected instead of \"%1\"")
                                        .arg(m_s.mid(m_i, 8))
                                  : QStringLiteral("an operator is missing at the end"));
    }

    // Chooses the literal's form by its first character, fills the leaf and leaves m_i behind the
    // literal. The currency branch has to come before the number branch, because both can begin
    // with a sign.
    void parseValue(Leaf &leaf)
    {
        const qsizetype start = m_i;
        const QChar c = m_s[m_i];
        if (c == u'\'') {
            QString text;
            ++m_i;
            for (;;) {
                if (m_i >= m_s.size())
                    fail(start, QStringLiteral("the quoted text is not closed"));
                if (m_s[m_i] == u'\'') {
                    // A doubled quote stands for one quote inside the text: 'O''Neil' gives
                    // O'Neil. A single one ends it.
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == u'\'') {
                        text += u'\'';
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                text += m_s[m_i++];
            }
            leaf.kind = LitKind::Text;
            leaf.text = text;
            return;
        }
        if (c == u'#') {
            const qsizetype close = m_s.indexOf(u'#', m_i + 1);
            if (close < 0)
                fail(start, QStringLiteral("the date in #...# is not closed"));
            const QStringView raw = m_s.mid(m_i + 1, close - m_i - 1);
            if (raw.size() >= 2 && raw.front() == u'\'' && raw.back() == u'\'') {
                // Pound signs enclose a text that has quotes at both ends: #'1'# is '1'.
                leaf.kind = LitKind::Text;
                leaf.text = raw.toString();
                m_i = close + 1;
                return;
            }
            const QStringView body = raw.trimmed();
            if (!parseDate(body, leaf.number))
                fail(start, QStringLiteral("\"%1\" is not a date").arg(body));
            leaf.kind = LitKind::Date;
            leaf.text = body.toString();
            m_i = close + 1;
            return;
        }
        // A currency amount: $50.00, -$50.00.
        const bool dollar =
            c == u'$' || ((c == u'-' || c == u'+') && m_i + 1 < m_s.size() && m_s[m_i + 1] == u'$');
        if (dollar) {
            const bool negative = c == u'-';
            m_i += c == u'$' ? 1 : 2;
            if (m_i >= m_s.size() || !(m_s[m_i].isDigit() || m_s[m_i] == u'.'))
                fail(start, QStringLiteral("a currency amount needs digits after the $"));
            // The check above leaves only a digit or a point at m_i, so this call takes the number
            // branch and recurses no further. For -$50.00 it yields 50, which the sign turns into
            // -50, and the text is set back to the whole amount.
            parseValue(leaf);
            if (negative)
                leaf.number = -leaf.number;
            leaf.text = m_s.mid(start, m_i - start).toString();
            return;
        }
        if (c.isDigit() || c == u'-' || c == u'+' || c == u'.') {
            qsizetype j = m_i + 1;
            while (j < m_s.size() &&
                   (m_s[j].isDigit() || m_s[j] == u'.' || m_s[j] == u'e' || m_s[j] == u'E' ||
                    ((m_s[j] == u'-' || m_s[j] == u'+') &&
                     (m_s[j - 1] == u'e' || m_s[j - 1] == u'E'))))
                ++j;
            const QStringView num = m_s.mid(m_i, j - m_i);
            bool ok = false;
            leaf.number = num.toDouble(&ok);
            if (!ok || !std::isfinite(leaf.number))
                fail(start, QStringLiteral("\"%1\" is not a number").arg(num));
            leaf.kind = LitKind::Number;
            leaf.text = num.toString();
            m_i = j;
            return;
        }
        // TRUE and FALSE carry 1 and 0, the numbers that Boolean columns are later compared with.
        for (const auto &[word, kind, value] :
             {std::tuple{QLatin1StringView("NULL"), LitKind::Null, 0.0},
              std::tuple{QLatin1StringView("TRUE"), LitKind::Bool, 1.0},
              std::tuple{QLatin1StringView("FALSE"), LitKind::Bool, 0.0}}) {
            if (atKeyword(word)) {
                m_i += word.size();
                leaf.kind = kind;
                leaf.number = value;
                leaf.text = word.toString();
                return;
            }
        }
        fail(start, QStringLiteral("a value (a quoted text, a number or a #date#) is expected"));
    }

    // Reduces a pattern to a bare needle and a mode: '%abc' is Suffix, 'abc*' Prefix, '%abc%'
    // Contains and 'abc' Exact. Wildcards alone become Any, whereas an empty pattern is Exact and
    // so matches only an empty text.
    void makePattern(Leaf &leaf)
    {
        if (leaf.kind != LitKind::Text)
            fail(leaf.valuePos - 1, QStringLiteral("LIKE needs a quoted pattern"));
        QString p = leaf.text;
        auto isWild = [](QChar ch) { return ch == u'%' || ch == u'*'; };
        bool head = false, tail = false;
        qsizetype b = 0, e = p.size();
        while (b < e && isWild(p[b]))
            ++b, head = true;
        while (e > b && isWild(p[e - 1]))
            --e, tail = true;
        for (qsizetype k = b; k < e; ++k)
            if (isWild(p[k]))
                fail(leaf.valuePos + int(k), QStringLiteral("a wildcard is only allowed at the "
                                                            "start or the end of the pattern"));
        leaf.text = p.mid(b, e - b);
        if (leaf.text.isEmpty())
            leaf.like = head || tail ? LikeMode::Any : LikeMode::Exact;
        else
            leaf.like = head && tail ? LikeMode::Contains
                        : head       ? LikeMode::Suffix
                        : tail       ? LikeMode::Prefix
                                     : LikeMode::Exact;
    }

public:
    // m/d/yy as the format's owner writes dates (#8/24/95#): a two-digit year is 1930 to
    // 2029, the window the owner's platform uses by default.
    static bool parseShortYearDate(QStringView s, double &out)
    {
        static const QRegularExpression re(QStringLiteral(
            R"(^(\d{1,2})/(\d{1,2})/(\d{2})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
        const QRegularExpressionMatch m = re.match(s.toString());
        if (!m.hasMatch())
            return false;
        const int yy = m.capturedView(3).toInt();
        // 29 gives 2029 and 30 gives 1930. The captures come as month, day, year, while QDate
        // takes year, month, day.
        const QDate d(yy < 30 ? 2000 + yy : 1900 + yy, m.capturedView(1).toInt(),
                      m.capturedView(2).toInt());
        const QTime t(m.capturedView(4).isEmpty() ? 0 : m.capturedView(4).toInt(),
                      m.capturedView(5).isEmpty() ? 0 : m.capturedView(5).toInt(),
                      m.capturedView(6).isEmpty() ? 0 : m.capturedView(6).toInt());
        if (!d.isValid() || !t.isValid())
            return false;
        out = EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
        return true;
    }

    // Leaves out untouched when nothing fits. The first format that gives a valid date wins, and
    // slashed dates with the year last are read month first: 3/4/2020 is March 4.
    static bool parseDate(QStringView s, double &out)
    {
        if (parseShortYearDate(s, out))
            return true;
        static const char *const formats[] = {
            "yyyy-MM-dd",      "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-ddThh:mm:ss",
            "M/d/yyyy",        "M/d/yyyy h:mm:ss",    "M/d/yyyy h:mm",    "yyyy/M/d",
            "yyyy/M/d h:mm:ss"};
        for (const char *f : formats) {
            const QDateTime dt = QDateTime::fromString(s.toString(), QString::fromLatin1(f));
            if (dt.isValid()) {
                const QDate d = dt.date();
                const QTime t = dt.time();
                out =
                    EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
                return true;
            }
        }
        return false;
    }

private:
    static constexpr int MaxNesting = 64;
    QStringView m_s;
    qsizetype m_i = 0;
    int m_depth = 0;
    std::vector<Node> &m_nodes;
    std::vector<Leaf> &m_leaves;
};

// Indexed by a decimal field's scale, which therefore has to lie between 0 and 18. Powers of ten
// up to this size are exact as doubles, so the table adds no rounding of its own.
constexpr double kScale[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                               1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// The case fold of a text unit as far as an ASCII needle can meet it: ASCII letters to lower
// case, the two characters whose simple case folding is an ASCII letter (KELVIN SIGN, LONG S)
// to that letter, any other unit to one that no ASCII unit equals.
inline char16_t foldForAscii(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    if (c == 0x212A)
        return u'k';
    if (c == 0x017F)
        return u's';
    return 0xFFFF;
}

// The needle must be folded already, and v must have n readable units; the callers check the
// length first.
bool equalsFolded(const char16_t *v, const char16_t *needle, qsizetype n)
{
    for (qsizetype k = 0; k < n; ++k)
        if (foldForAscii(v[k]) != needle[k])
            return false;
    return true;
}

// A LIKE with an ASCII needle, already folded: what QStringView's case-insensitive search
// finds, without its general case folding per unit.
bool matchAsciiLike(LikeMode mode, QStringView v, QStringView needle)
{
    const qsizetype n = needle.size(), size = v.size();
    if (n > size)
        return false;
    const char16_t *p = v.utf16(), *w = needle.utf16();
    switch (mode) {
    case LikeMode::Any:
        return true;
    case LikeMode::Exact:
        return n == size && equalsFolded(p, w, n);
    case LikeMode::Prefix:
        return equalsFolded(p, w, n);
    case LikeMode::Suffix:
        return equalsFolded(p + size - n, w, n);
    case LikeMode::Contains: {
        // An empty needle must not get here, as it has no first unit; bind sets asciiFolded only
        // for texts that are not empty.
        const char16_t first = w[0];
        for (qsizetype i = 0, last = size - n; i <= last; ++i)
            if (foldForAscii(p[i]) == first && equalsFolded(p + i + 1, w + 1, n - 1))
                return true;
        return false;
    }
    }
    return false;
}

// The ordinary operators ignore case too, so = 'abc' finds ABC. For LIKE the flags set by bind
// choose the search: the folded ASCII one, a case-sensitive one for needles without case forms, or
// Qt's general one.
bool matchText(const Leaf &l, QStringView v)
{
    if (l.op != Op::Like)
        return applyOrder(l.op, compareText(v, l.text));
    if (l.asciiFolded)
        return matchAsciiLike(l.like, v, l.text);
    const Qt::CaseSensitivity cs = l.caseSensitiveOk ? Qt::CaseSensitive : Qt::CaseInsensitive;
    switch (l.like) {
    case LikeMode::Any:
        return true;
    case LikeMode::Exact:
        return v.compare(l.text, cs) == 0;
    case LikeMode::Prefix:
        return v.startsWith(l.text, cs);
    case LikeMode::Suffix:
        return v.endsWith(l.text, cs);
    case LikeMode::Contains:
        return v.contains(l.text, cs);
    }
    return false;
}

// ---- a LIKE over a whole text column --------------------------------------------------------

// The first unit at or after `from` (and before `to`) that a needle's first unit can meet:
// `first` itself; with `letter`, its upper case too (for a lower-case ASCII letter c, the
// units u with u | 0x20 == c are exactly c and its upper case); and `alt` (KELVIN SIGN or
// LONG S for k and s, else `first` again). Eight units at a time where the processor can.
std::size_t findFirstUnit(const char16_t *p, std::size_t from, std::size_t to, char16_t first,
                          bool letter, char16_t alt)
{
    // The mask is for letters only: applied to a needle that starts with a backquote (0x60), it
    // would also accept @ (0x40).
    const char16_t mask = letter ? 0x20 : 0;
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i vMask = _mm_set1_epi16(short(mask));
    const __m128i vFirst = _mm_set1_epi16(short(first));
    const __m128i vAlt = _mm_set1_epi16(short(alt));
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hit =
            _mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(v, vMask), vFirst), _mm_cmpeq_epi16(v, vAlt));
        // The byte mask has two bits per unit, so half the index of the lowest set bit is the
        // unit: a hit in unit 3 sets bits 6 and 7, and 6 >> 1 is 3.
        if (const int bits = _mm_movemask_epi8(hit))
            return i + std::size_t(__builtin_ctz(unsigned(bits)) >> 1);
    }
#endif
    for (; i < to; ++i)
        if (char16_t(p[i] | mask) == first || p[i] == alt)
            return i;
    return to;
}

bool equalUnits(const char16_t *v, const char16_t *needle, std::size_t n, bool folded)
{
    return folded ? equalsFolded(v, needle, qsizetype(n))
                  : std::memcmp(v, needle, n * sizeof(char16_t)) == 0;
}

// A LIKE whose needle is ASCII (folded) or has no case forms, over every row of a text
// column: for "contains", one search of the column's arena for the needle's first unit,
// rather than one search per row; the others look at the ends of each row's text.
void likeOverColumn(const Leaf &l, const RecordsetData &data, std::uint64_t *hits)
{
    const int rows = data.rowCount();
    if (rows == 0)
        return;
    const char16_t *arena = data.textData(l.field);
    // Row r's text runs from ends[r - 1], or 0 for the first row, up to ends[r]; the texts lie in
    // the arena back to back without separators.
    const std::uint32_t *ends = data.textEnds(l.field);
    const auto *w = reinterpret_cast<const char16_t *>(l.text.utf16());
    const std::size_t n = std::size_t(l.text.size());
    const bool folded = l.asciiFolded;
    // One bit per row, 64 to a word: row 70 is bit 6 of word 1. Bits are only set here, so hits
    // must arrive zeroed.
    auto hit = [hits](int row) { hits[row >> 6] |= std::uint64_t(1) << (row & 63); };
    if (l.like != LikeMode::Contains) {
        std::size_t begin = 0;
        for (int r = 0; r < rows; ++r) {
            const std::size_t end = ends[r], size = end - begin;
            // The length test has to come first: the suffix case would otherwise start before the
            // row's text.
            const bool match =
                size >= n &&
                (l.like == LikeMode::Exact    ? size == n && equalUnits(arena + begin, w, n, folded)
                 : l.like == LikeMode::Prefix ? equalUnits(arena + begin, w, n, folded)
                                              : equalUnits(arena + end - n, w, n, folded));
            if (match)
                hit(r);
            begin = end;
        }
        return;
    }
    const char16_t first = w[0];
    const bool letter = folded && first >= u'a' && first <= u'z';
    const char16_t alt = !folded         ? first
                         : first == u'k' ? char16_t(0x212A)
                         : first == u's' ? char16_t(0x017F)
                                         : first;
    const std::size_t total = ends[rows - 1];
    std::size_t at = 0;
    int row = 0;
    while ((at = findFirstUnit(arena, at, total, first, letter, alt)) < total) {
        // The row index moves along with the position and never goes back. Empty rows end where
        // the previous one does and are skipped here; as at lies below the last end, the loop
        // stops within the column.
        while (ends[row] <= at)
            ++row;
        // The end test keeps a match inside one row: with the texts ab and cd next to each other,
        // the needle bc must not be found. The first unit is known to match, so the comparison
        // starts at the second.
        if (at + n <= ends[row] && equalUnits(arena + at + 1, w + 1, n - 1, folded)) {
            hit(row);
            at = ends[row]; // on to the next row's text
        } else {
            ++at;
        }
    }
}

bool matchNumber(const Leaf &l, double v)
{
    return applyOrder(l.op, cmp3(v, l.number));
}

} // namespace

struct Criteria::Impl
{
    QString text;
    std::vector<Node> nodes;
    std::vector<Leaf> leaves;
    int root = -1;
    bool bound = false;

    // Calls test on the leaves below node n and stops as soon as AND or OR is decided. Both
    // matches overloads share it and differ only in the test they pass.
    template <typename TestLeaf> bool eval(int n, const TestLeaf &test) const
    {
        const Node &node = nodes[size_t(n)];
        switch (node.kind) {
        case Node::And:
            return eval(node.left, test) && eval(node.right, test);
        case Node::Or:
            return eval(node.left, test) || eval(node.right, test);
        case Node::Test:
            break;
        }
        return test(leaves[size_t(node.leaf)]);
    }
};

Criteria::Criteria()
    : d(std::make_unique<Impl>())
{}
// Defined where Impl is complete, since destroying it needs its full type. After a move the source
// has no Impl and must be assigned again before use.
Criteria::~Criteria() = default;
Criteria::Criteria(Criteria &&) noexcept = default;
Criteria &Criteria::operator=(Criteria &&) noexcept = default;

// A blank text leaves root at -1, which the matches overloads take as every row passing. For other
// texts the parser may throw an ECriteriaError.
Criteria Criteria::parse(QStringView text)
{
    Criteria c;
    c.d->text = text.toString();
    if (text.trimmed().isEmpty())
        return c;
    Parser p(text, c.d->nodes, c.d->leaves);
    c.d->root = p.parseAll();
    return c;
}

bool Criteria::isEmpty() const
{
    return d->root < 0;
}

const QString &Criteria::text() const
{
    return d->text;
}

// The first pass finds each column and converts the literal to it, the second derives the LIKE
// shortcuts from the final text. An unknown field or a literal that does not fit throws, by which
// time earlier leaves are already converted.
void Criteria::bind(const FieldResolver &resolve)
{
    for (Leaf &l : d->leaves) {
        FieldInfo info;
        l.field = resolve(l.fieldName, info);
        if (l.field < 0)
            throw ECriteriaError(l.fieldPos,
                                 QStringLiteral("there is no field \"%1\"").arg(l.fieldName));
        l.info = info;
        // A throwaway recordset with just this field tells which storage the type gets and which
        // scale is used, so that the rule stays in RecordsetData alone.
        RecordsetData probe({info});
        l.storage = probe.storage(0);
        l.info.scale = probe.field(0).scale;
        // NULL needs no value and LIKE works on text, so neither literal is converted.
        if (l.kind == LitKind::Null || l.op == Op::Like)
            continue;
        const bool textField = l.storage == RecordsetData::Storage::Text;
        if (textField) {
            // A number or date against a text field compares with the value as written.
            l.kind = LitKind::Text;
            continue;
        }
        if (l.kind == LitKind::Text) {
            const QString t = l.text.trimmed();
            bool ok = false;
            if (isDateTimeType(info.type)) {
                ok = Parser::parseDate(t, l.number);
            } else if (info.type == FieldType::Boolean) {
                ok = true;
                if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                    l.number = 1;
                else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                    l.number = 0;
                else
                    l.number = t.toDouble(&ok) != 0;
            } else {
                ok = TryStrToFloat(t, l.number);
            }
            if (!ok)
                throw ECriteriaError(
                    l.valuePos,
                    QStringLiteral("\"%1\" does not fit field \"%2\"").arg(l.text, l.fieldName));
            l.kind = isDateTimeType(info.type) ? LitKind::Date : LitKind::Number;
        }
        // Whole literals are compared as integers, since a double cannot tell 9007199254740993
        // from 9007199254740992. The limit lies just below 2^63, beyond which the cast would
        // overflow.
        l.integral = std::floor(l.number) == l.number && std::fabs(l.number) < 9.2e18;
        if (l.integral)
            l.intValue = std::int64_t(l.number);
        if (l.storage == RecordsetData::Storage::Decimal) {
            // Scales the literal to the column's mantissa: 12.5 at scale 2 is 1250, replacing any
            // plain integer set above. 12.345 gives about 1234.5, which is not whole, so matches
            // falls back to comparing doubles.
            const double scaled = l.number * kScale[l.info.scale];
            l.exactDecimal = std::fabs(scaled) < 9.2e18 && std::floor(scaled) == scaled;
            if (l.exactDecimal)
                l.intValue = std::int64_t(scaled);
        }
    }
    for (Leaf &l : d->leaves) {
        l.caseSensitiveOk = std::all_of(l.text.cbegin(), l.text.cend(),
                                        [](QChar c) { return isCaselessChar(c.unicode()); });
        const bool ascii =
            std::all_of(l.text.cbegin(), l.text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        // Folding once here leaves only the row's units to fold during the search. It changes the
        // stored text, hence only for LIKE, and a needle without letters stays out because the
        // exact search already serves it.
        if (l.op == Op::Like && ascii && !l.caseSensitiveOk && !l.text.isEmpty()) {
            l.asciiFolded = true;
            for (QChar &c : l.text)
                c = QChar(foldForAscii(c.unicode()));
        }
    }
    d->bound = true;
}

// Looks the names up in the recordset's own fields; a negative index is passed on and makes the
// other bind throw.
void Criteria::bind(const RecordsetData &data)
{
    bind([&data](QStringView name, FieldInfo &info) {
        const int i = data.indexOf(name);
        if (i >= 0)
            info = data.field(i);
        return i;
    });
}

// Compares integers and mantissas directly where bind found an exact integer for the literal, and
// doubles otherwise. LIKE on a column that is not text searches its display text.
bool Criteria::matches(const RecordsetData &data, int row) const
{
    if (d->root < 0)
        return true;
    return d->eval(d->root, [&](const Leaf &l) {
        const bool null = data.isNull(l.field, row);
        // = NULL asks for a Null and <> NULL for a value. Other comparisons with a Null field
        // fail, even <>, so a <> 5 does not bring back rows where a is Null.
        if (l.kind == LitKind::Null)
            return (l.op == Op::Eq) == null;
        if (null)
            return false;
        switch (l.storage) {
        case RecordsetData::Storage::Text:
            return matchText(l, data.textAt(l.field, row));
        case RecordsetData::Storage::Int:
            if (l.op == Op::Like)
                return matchText(l, data.displayText(l.field, row));
            if (l.integral)
                return applyOrder(l.op, cmp3(data.intAt(l.field, row), l.intValue));
            return matchNumber(l, double(data.intAt(l.field, row)));
        case RecordsetData::Storage::Decimal:
            if (l.op == Op::Like)
                return matchText(l, data.displayText(l.field, row));
            if (l.exactDecimal)
                return applyOrder(l.op, cmp3(data.intAt(l.field, row), l.intValue));
            return matchNumber(l, data.numberAt(l.field, row));
        case RecordsetData::Storage::Real:
            if (l.op == Op::Like)
                return matchText(l, data.displayText(l.field, row));
            return matchNumber(l, data.realAt(l.field, row));
        }
        return false;
    });
}

// Returns false, with hits untouched, when the criterion is not a single LIKE that the column scan
// can do; the caller then has to test row by row. On true, bit row % 64 of word row / 64 tells
// whether the row passes.
bool Criteria::matchAll(const RecordsetData &data, std::vector<std::uint64_t> &hits) const
{
    if (d->root < 0 || d->nodes[size_t(d->root)].kind != Node::Test)
        return false;
    const Leaf &l = d->leaves[size_t(d->nodes[size_t(d->root)].leaf)];
    if (l.op != Op::Like || l.kind == LitKind::Null || l.storage != RecordsetData::Storage::Text ||
        l.like == LikeMode::Any || l.text.isEmpty() || !(l.asciiFolded || l.caseSensitiveOk))
        return false;
    const int rows = data.rowCount();
    // One word more than the full ones holds the remaining rows; 64 rows get two words, the second
    // staying zero.
    hits.assign(size_t(rows) / 64 + 1, 0);
    likeOverColumn(l, data, hits.data());
    // A Null text is empty and meets no needle; the test says so all the same.
    for (std::size_t i = 0; i < hits.size(); ++i)
        for (std::uint64_t m = hits[i]; m; m &= m - 1) {
            // m is a copy that loses its lowest set bit each round, so clearing bits in hits does
            // not disturb the loop.
            const int bit = __builtin_ctzll(m);
            if (data.isNull(l.field, int(i * 64) + bit))
                hits[i] &= ~(std::uint64_t(1) << bit);
        }
    return true;
}

// The same test for values fetched through a callback instead of a recordset. An empty variant
// counts as Null, like a null one.
bool Criteria::matches(const ValueGetter &value) const
{
    if (d->root < 0)
        return true;
    return d->eval(d->root, [&](const Leaf &l) {
        const Variant v = value(l.field);
        const bool null = v.isNull() || v.isEmpty();
        if (l.kind == LitKind::Null)
            return (l.op == Op::Eq) == null;
        if (null)
            return false;
        if (l.storage == RecordsetData::Storage::Text || l.op == Op::Like)
            return matchText(l, v.toString());
        if (isDateTimeType(l.info.type))
            return matchNumber(l, v.toDate());
        if (l.info.type == FieldType::Boolean) // a variant's True is -1 as a number
            return matchNumber(l, v.toBool() ? 1 : 0);
        // Only Int columns may use intValue here; for a Decimal column it can hold a mantissa,
        // such as 1250 for 12.5, so those compare through number.
        if (l.storage == RecordsetData::Storage::Int && l.integral)
            return applyOrder(l.op, cmp3(v.toInt64(), l.intValue));
        return matchNumber(l, v.toDouble());
    });
}

} // namespace kxrt
