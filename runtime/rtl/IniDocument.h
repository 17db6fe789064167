#pragma once

// The content of an ini file as lines, for the ini-file classes. It keeps every line it does
// not change byte for byte (comments, blank lines, foreign sections, lines it cannot read,
// their order and line endings), so that writing one key leaves the rest of a shared file
// exactly as its other writers left it.
//
// Encoding: a file that is valid UTF-8 (with or without a byte-order mark) is read as UTF-8;
// any other file as GBK (GB18030). Changed and new lines are written back in the encoding the
// file was read in, so that a GBK file stays readable for the Windows programs that share it;
// a new file is UTF-8 without a byte-order mark.
//
// Names of sections and keys compare without regard to letter case. Where a file holds a
// section or a key twice, the first one is the one read and written, as the platform's own
// ini functions do; the later ones are kept as they are.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>
#include <vector>

namespace kxrt {

// A failed read or write of an ini file, or a name or value that an ini line cannot hold.
class EIniFileException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class IniDocument
{
public:
    enum class Encoding { Utf8, Utf8Bom, Gbk };

    IniDocument() = default;

    // Any bytes parse; lines that are neither sections, keys, comments nor blank are kept
    // and otherwise ignored.
    static IniDocument Parse(QByteArrayView bytes);
    QByteArray Serialize() const;

    Encoding GetEncoding() const { return FEncoding; }
    // Whether some bytes of a GBK file formed no character (they read as U+FFFD; the lines
    // that hold them are still written back unchanged unless a write replaces them).
    bool HasDecodeErrors() const { return FDecodeErrorLine > 0; }
    int DecodeErrorLine() const { return FDecodeErrorLine; } // first such line, 1-based; 0: none
    bool IsModified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

    bool HasSection(const QString &Section) const;
    bool HasKey(const QString &Section, const QString &Key) const;
    // The value with surrounding blanks removed; `found` tells whether the key is there.
    QString Value(const QString &Section, const QString &Key, bool *found = nullptr) const;
    QStringList Sections() const;                   // in file order, each name once
    QStringList Keys(const QString &Section) const; // in file order
    std::vector<std::pair<QString, QString>> Entries(const QString &Section) const;

    // Throws EIniFileException for a name or value that would not read back as written
    // (line breaks, "]" in a section name, "=" in a key ...); the document is then unchanged.
    void SetValue(const QString &Section, const QString &Key, const QString &Value);
    bool RemoveKey(const QString &Section, const QString &Key);
    bool RemoveSection(const QString &Section); // every section of that name

    static void CheckSectionName(const QString &Section);
    static void CheckKeyName(const QString &Key);
    static void CheckValue(const QString &Value);

private:
    enum class Kind { Other, Key, Removed };
    struct Line
    {
        QByteArray raw; // as read, without "\n" (a "\r" before it stays); unused once edited
        QString text;   // decoded, without the line ending
        bool edited = false;
        Kind kind = Kind::Other;
        QString key;            // as written in the file
        QString value;          // trimmed
        qsizetype valuePos = 0; // where the value starts in `text`
    };
    struct Block
    {
        QString name;
        bool preamble = false; // the lines before the first section: no name, not readable
        Line header;           // unused for the preamble
        std::vector<Line> lines;
        // New keys go after the section's last key, ahead of blank lines and comments that
        // lead over to the next section.
        std::vector<Line> added;
        std::size_t addAt = 0;                         // lines[0 .. addAt) come before `added`
        QHash<QString, std::pair<bool, int>> keyIndex; // folded key -> (in added?, index)
        bool removed = false;
        bool duplicateKeys = false; // some key occurs twice: removal must look for the next
    };

    static QString Fold(const QString &name) { return name.toCaseFolded(); }
    QString Decode(QByteArrayView raw, bool &clean) const;
    QByteArray Encode(const QString &text) const;
    static Line ParseLine(QByteArray raw, QString text, bool &isHeader, QString &sectionName);
    static void IndexKeys(Block &section);
    const Block *Find(const QString &Section) const;
    Block *Find(const QString &Section);
    static const Line *FindKey(const Block &section, const QString &Key);
    static Line *FindKey(Block &section, const QString &Key);
    void AppendLine(QByteArray &out, const Line &line) const;

    std::vector<Block> FSections;
    QHash<QString, std::vector<int>> FSectionIndex; // folded name -> sections, first visible
    Encoding FEncoding = Encoding::Utf8;
    bool FCrLf = false;
    bool FTrailingBreak = true;
    int FDecodeErrorLine = 0;
    bool FModified = false;
};

} // namespace kxrt
