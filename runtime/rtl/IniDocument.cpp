/*
 * Parses an ini file into sections of lines, answers look-ups through hashed indexes and writes
 * the lines back, encoding anew only the edited ones. Parse picks the encoding, splits the bytes,
 * has ParseLine classify each line, then sets each section's insertion point and builds the
 * indexes. A look-up goes from the folded section name to a position in FSections, and from the
 * folded key to a position in that section's lines or added lines. These positions are plain
 * numbers, so removal marks a line or section instead of erasing it, which keeps the other
 * positions valid.
 */
#include "runtime/rtl/IniDocument.h"

#include "runtime/rtl/Codecs.h"

namespace kxrt {

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

// Blanks as the platform's ini functions trim them: spaces and control characters, but not
// the ideographic space, which a Chinese value may begin with.
inline bool IsBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

// Returns a view into the caller's text, which must outlive the result. Text made of blanks alone
// gives an empty view, because the second loop stops at `b`.
QStringView TrimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Stricter than CheckValue: a tab counts here too, so a name may not hold one while a value may.
bool HasControl(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() < 0x20)
            return true;
    }
    return false;
}

bool HasOuterBlanks(const QString &s)
{
    return !s.isEmpty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

[[noreturn]] void BadName(const char *what, const QString &name, const char *why)
{
    throw EIniFileException(std::string("Invalid ini ") + what + " name \"" + name.toStdString() +
                            "\": " + why);
}

} // namespace

// --- reading -------------------------------------------------------------------------------

QString IniDocument::Decode(QByteArrayView raw, bool &clean) const
{
    if (FEncoding == Encoding::Gbk) {
        CodecStatus st;
        QString s = GbkToUnicode(raw, &st);
        clean = st.ok;
        return s;
    }
    // Only a file with a byte-order mark is read as UTF-8 without being valid UTF-8.
    clean = FEncoding == Encoding::Utf8 || IsValidUtf8(raw);
    return QString::fromUtf8(raw);
}

QByteArray IniDocument::Encode(const QString &text) const
{
    return FEncoding == Encoding::Gbk ? UnicodeToGbk(text) : text.toUtf8();
}

// Splits one line into its parts and reports a section header through `isHeader` and
// `sectionName`, from which Parse starts a new block. A line that is no key keeps Kind::Other, so
// key look-ups pass over it while Serialize still writes it.
IniDocument::Line IniDocument::ParseLine(QByteArray raw, QString text, bool &isHeader,
                                         QString &sectionName)
{
    Line l;
    l.raw = std::move(raw);
    l.text = std::move(text);
    isHeader = false;
    // Taken after the move, so that the view refers to the text the line itself owns.
    const QStringView t = TrimBlanks(l.text);
    if (t.isEmpty() || t.front() == u';' || t.front() == u'#')
        return l;
    if (t.front() == u'[') {
        // Text after the first ']' is ignored, so "[Net] ; lan" names the section "Net". Without a
        // ']' the line is kept as Kind::Other and the current section goes on.
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            isHeader = true;
            sectionName = TrimBlanks(t.mid(1, close - 1)).toString();
        }
        return l;
    }
    // The first '=' separates key and value: "a=b=c" is key "a" with value "b=c". Quotes and a ';'
    // behind the value are not special and stay part of it.
    const qsizetype eq = l.text.indexOf(u'=');
    if (eq < 0)
        return l;
    const QStringView key = TrimBlanks(QStringView(l.text).left(eq));
    if (key.isEmpty())
        return l;
    l.kind = Kind::Key;
    l.key = key.toString();
    // SetValue later replaces the text from `valuePos` on and keeps what stands before it. In "
    // Name = Foo " the '=' is at 7, `valuePos` becomes 9 and `value` is "Foo".
    qsizetype v = eq + 1;
    while (v < l.text.size() && IsBlank(l.text[v]))
        ++v;
    l.valuePos = v;
    l.value = TrimBlanks(QStringView(l.text).mid(v)).toString();
    return l;
}

// Rebuilds the key index from scratch, leaving out removed lines. The first occurrence met wins,
// so the three passes must follow the order in which Serialize writes the lines; otherwise a key
// could be read from a different line after the next Parse.
void IniDocument::IndexKeys(Block &section)
{
    section.keyIndex.clear();
    section.duplicateKeys = false;
    auto index = [&](const std::vector<Line> &lines, bool added, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const Line &l = lines[i];
            if (l.kind != Kind::Key)
                continue;
            const QString folded = Fold(l.key);
            if (section.keyIndex.contains(folded))
                section.duplicateKeys = true;
            else
                section.keyIndex.insert(folded, {added, int(i)});
        }
    };
    // File order: the lines before the insertion point, the added keys, the rest.
    index(section.lines, false, 0, section.addAt);
    index(section.added, true, 0, section.added.size());
    index(section.lines, false, section.addAt, section.lines.size());
}

IniDocument IniDocument::Parse(QByteArrayView bytes)
{
    IniDocument doc;
    QByteArrayView b = bytes;
    if (b.startsWith(Utf8Bom)) {
        doc.FEncoding = Encoding::Utf8Bom;
        b = b.sliced(Utf8Bom.size());
    } else {
        // Pure ASCII is valid UTF-8 as well, so the first Chinese value written to such a file
        // goes out as UTF-8.
        doc.FEncoding = IsValidUtf8(b) ? Encoding::Utf8 : Encoding::Gbk;
    }
    // Remembered separately because the loop below yields no extra line for a final break:
    // "a\nb\n" and "a\nb" both give two lines.
    doc.FTrailingBreak = b.isEmpty() || b.endsWith('\n');

    // The first block takes the lines ahead of the first header. It is not entered in
    // FSectionIndex, so its keys cannot be found under any section name.
    doc.FSections.emplace_back();
    doc.FSections.back().preamble = true;
    bool breakSeen = false;
    int lineNo = 0;
    qsizetype start = 0;
    while (start < b.size()) {
        qsizetype end = b.indexOf('\n', start);
        const bool hasBreak = end >= 0;
        if (!hasBreak)
            end = b.size();
        QByteArrayView raw = b.sliced(start, end - start);
        const bool cr = raw.endsWith('\r');
        // The first line break decides the ending that edited and new lines get. Unchanged lines
        // keep their own '\r' in `raw`, so mixed endings survive.
        if (hasBreak && !breakSeen) {
            breakSeen = true;
            doc.FCrLf = cr;
        }
        // A GBK trail byte is never 0x0A or 0x0D, so lines split safely before decoding.
        ++lineNo;
        bool clean = true;
        QString text = doc.Decode(cr ? raw.chopped(1) : raw, clean);
        if (!clean && doc.FDecodeErrorLine == 0)
            doc.FDecodeErrorLine = lineNo;
        bool isHeader = false;
        QString name;
        Line line = ParseLine(raw.toByteArray(), std::move(text), isHeader, name);
        if (isHeader) {
            Block s;
            s.name = std::move(name);
            s.header = std::move(line);
            doc.FSections.push_back(std::move(s));
        } else {
            doc.FSections.back().lines.push_back(std::move(line));
        }
        // On a last line without a break `end` is the size, so `start` passes it and the loop
        // ends.
        start = end + 1;
    }

    // Runs after the splitting because an insertion point depends on all lines of its section.
    // `addAt` must be set before IndexKeys, which divides the lines there.
    for (std::size_t i = 0; i < doc.FSections.size(); ++i) {
        Block &s = doc.FSections[i];
        std::size_t lastKey = 0;
        bool anyKey = false;
        for (std::size_t k = 0; k < s.lines.size(); ++k) {
            if (s.lines[k].kind == Kind::Key) {
                lastKey = k;
                anyKey = true;
            }
        }
        // With the lines "; note", "a=1", "" and "; next" the last key is at 1, so `addAt` is 2
        // and a new key lands ahead of the blank line.
        if (anyKey) {
            s.addAt = lastKey + 1;
        } else {
            // No key yet: below the comment block that sits right under the header.
            while (s.addAt < s.lines.size() && !TrimBlanks(s.lines[s.addAt].text).isEmpty())
                ++s.addAt;
        }
        IndexKeys(s);
        if (!s.preamble)
            doc.FSectionIndex[Fold(s.name)].push_back(int(i));
    }
    return doc;
}

// --- writing -------------------------------------------------------------------------------

void IniDocument::AppendLine(QByteArray &out, const Line &line) const
{
    // `raw` still holds the '\r' if the line had one, so it is added only to edited lines below.
    if (!line.edited) {
        out += line.raw;
        return;
    }
    out += Encode(line.text);
    if (FCrLf)
        out += '\r';
}

QByteArray IniDocument::Serialize() const
{
    QByteArray out;
    if (FEncoding == Encoding::Utf8Bom)
        out += Utf8Bom;
    bool first = true;
    // The break goes before each line but the first, so a removed line leaves no blank line
    // behind.
    auto put = [&](const Line &line) {
        if (line.kind == Kind::Removed)
            return;
        if (!first)
            out += '\n';
        first = false;
        AppendLine(out, line);
    };
    for (const Block &s : FSections) {
        if (s.removed)
            continue;
        if (!s.preamble)
            put(s.header);
        for (std::size_t i = 0; i < s.addAt; ++i)
            put(s.lines[i]);
        for (const Line &l : s.added)
            put(l);
        for (std::size_t i = s.addAt; i < s.lines.size(); ++i)
            put(s.lines[i]);
    }
    // When no line was written there is nothing to end, so an emptied document does not turn into
    // a single blank line.
    if (!first && FTrailingBreak)
        out += '\n';
    return out;
}

// --- look-up -------------------------------------------------------------------------------

const IniDocument::Block *IniDocument::Find(const QString &Section) const
{
    // RemoveSection takes the name out of the index, so the `removed` flag needs no check here.
    // Where several sections share a name, a key that stands only in a later one is not found.
    const auto it = FSectionIndex.constFind(Fold(Section));
    if (it == FSectionIndex.cend() || it->empty())
        return nullptr;
    return &FSections[std::size_t(it->front())];
}

IniDocument::Block *IniDocument::Find(const QString &Section)
{
    // The cast takes back only the const that as_const added.
    return const_cast<Block *>(std::as_const(*this).Find(Section));
}

// The result points into `lines` or `added`; SetValue may move the added lines when it appends
// one, so do not keep the pointer across a change.
const IniDocument::Line *IniDocument::FindKey(const Block &section, const QString &Key)
{
    const auto it = section.keyIndex.constFind(Fold(Key));
    if (it == section.keyIndex.cend())
        return nullptr;
    const auto &lines = it->first ? section.added : section.lines;
    return &lines[std::size_t(it->second)];
}

IniDocument::Line *IniDocument::FindKey(Block &section, const QString &Key)
{
    return const_cast<Line *>(FindKey(std::as_const(section), Key));
}

bool IniDocument::HasSection(const QString &Section) const
{
    return Find(Section) != nullptr;
}

bool IniDocument::HasKey(const QString &Section, const QString &Key) const
{
    bool found = false;
    // A key with an empty value is still present, so `found` decides and not the returned text.
    Value(Section, Key, &found);
    return found;
}

QString IniDocument::Value(const QString &Section, const QString &Key, bool *found) const
{
    if (found)
        *found = false;
    const Block *s = Find(Section);
    if (!s)
        return QString();
    const Line *l = FindKey(*s, Key);
    if (!l)
        return QString();
    if (found)
        *found = true;
    return l->value;
}

QStringList IniDocument::Sections() const
{
    QStringList r;
    for (std::size_t i = 0; i < FSections.size(); ++i) {
        const Block &s = FSections[i];
        if (s.preamble || s.removed)
            continue;
        // Later sections of the same name fail the position test, so the name appears once,
        // spelled as in the first.
        const auto it = FSectionIndex.constFind(Fold(s.name));
        if (it != FSectionIndex.cend() && !it->empty() && std::size_t(it->front()) == i)
            r.append(s.name);
    }
    return r;
}

std::vector<std::pair<QString, QString>> IniDocument::Entries(const QString &Section) const
{
    std::vector<std::pair<QString, QString>> r;
    const Block *s = Find(Section);
    if (!s)
        return r;
    auto collect = [&](const std::vector<Line> &lines, bool added, std::size_t from,
                       std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const Line &l = lines[i];
            if (l.kind != Kind::Key)
                continue;
            // Each key once: the occurrence that reads and writes it.
            const auto it = s->keyIndex.constFind(Fold(l.key));
            if (it != s->keyIndex.cend() && it->first == added && it->second == int(i))
                r.emplace_back(l.key, l.value);
        }
    };
    // The same three ranges as in Serialize, so the keys come in the order in which they are
    // written.
    collect(s->lines, false, 0, s->addAt);
    collect(s->added, true, 0, s->added.size());
    collect(s->lines, false, s->addAt, s->lines.size());
    return r;
}

QStringList IniDocument::Keys(const QString &Section) const
{
    QStringList r;
    for (auto &entry : Entries(Section))
        r.append(entry.first);
    return r;
}

// --- changes -------------------------------------------------------------------------------

void IniDocument::CheckSectionName(const QString &Section)
{
    // Refuses what ParseLine would read back differently: it cuts the name at the first ']' and
    // trims blanks.
    if (Section.isEmpty())
        BadName("section", Section, "empty");
    if (HasControl(Section) || Section.contains(u']'))
        BadName("section", Section, "contains a line break, a control character or ']'");
    if (HasOuterBlanks(Section))
        BadName("section", Section, "begins or ends with a blank");
}

void IniDocument::CheckKeyName(const QString &Key)
{
    if (Key.isEmpty())
        BadName("key", Key, "empty");
    if (HasControl(Key) || Key.contains(u'='))
        BadName("key", Key, "contains a line break, a control character or '='");
    if (HasOuterBlanks(Key))
        BadName("key", Key, "begins or ends with a blank");
    // ParseLine does not look for a key in a line that begins with one of these, so the entry
    // would be lost at the next read.
    const QChar c = Key.front();
    if (c == u'[' || c == u';' || c == u'#')
        BadName("key", Key, "begins with '[', ';' or '#'");
}

void IniDocument::CheckValue(const QString &Value)
{
    // A line break would end the line early and let the rest of the value become a key or
    // a section of its own.
    for (QChar c : Value) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            throw EIniFileException("An ini value cannot hold a line break or a null character");
    }
}

void IniDocument::SetValue(const QString &Section, const QString &Key, const QString &Value)
{
    // The checks must stay ahead of the rest: a missing section is appended before the key is
    // handled, and a later throw would leave it behind empty.
    CheckSectionName(Section);
    CheckKeyName(Key);
    CheckValue(Value);
    Block *s = Find(Section);
    if (!s) {
        Block fresh;
        fresh.name = Section;
        fresh.header.text = QLatin1Char('[') + Section + QLatin1Char(']');
        fresh.header.edited = true;
        // Appending may move the blocks, so `s` is taken afterwards. A section that was removed
        // and is written again also comes here and starts afresh at the end.
        FSections.push_back(std::move(fresh));
        FSectionIndex[Fold(Section)].push_back(int(FSections.size() - 1));
        s = &FSections.back();
    }
    if (Line *present = FindKey(*s, Key)) {
        // Compares with the text as it stands, trailing blanks included, and not with the trimmed
        // `value`. Equal text leaves the modified flag alone, which spares TIniFile a rewrite of
        // the file.
        if (QStringView(present->text).mid(present->valuePos) == Value)
            return;
        // Keeps the indentation, the key's spelling and the blanks around '=': writing "Bar" over
        // "  Name = Foo" gives "  Name = Bar".
        present->text = present->text.left(present->valuePos) + Value;
        present->value = TrimBlanks(Value).toString();
        present->edited = true;
    } else {
        Line l;
        l.kind = Kind::Key;
        l.key = Key;
        l.text = Key + QLatin1Char('=') + Value;
        // The value starts right behind the '=': for the key "Port" at position 5.
        l.valuePos = Key.size() + 1;
        l.value = TrimBlanks(Value).toString();
        l.edited = true;
        s->added.push_back(std::move(l));
        s->keyIndex.insert(Fold(Key), {true, int(s->added.size() - 1)});
    }
    FModified = true;
    // From here on the file ends in a line break, even if it was read without one.
    FTrailingBreak = true;
}

bool IniDocument::RemoveKey(const QString &Section, const QString &Key)
{
    Block *s = Find(Section);
    if (!s)
        return false;
    Line *l = FindKey(*s, Key);
    if (!l)
        return false;
    // The line stays in its vector, so the positions stored for other keys remain right.
    l->kind = Kind::Removed;
    if (s->duplicateKeys)
        IndexKeys(*s); // a later occurrence of the key becomes the one read
    else
        s->keyIndex.remove(Fold(Key));
    FModified = true;
    return true;
}

bool IniDocument::RemoveSection(const QString &Section)
{
    const auto it = FSectionIndex.find(Fold(Section));
    if (it == FSectionIndex.end())
        return false;
    // Marking only the first would let the next section of that name appear in its place at the
    // next Parse.
    for (int i : *it)
        FSections[std::size_t(i)].removed = true;
    FSectionIndex.erase(it);
    FModified = true;
    return true;
}

} // namespace kxrt
