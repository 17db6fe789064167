#pragma once

// Ini files as the desktop runtime reads and writes them: TCustomIniFile is the interface the
// module and the host library program against; TMemIniFile and TIniFile are the file-backed
// implementations.
//
// - A missing file reads as empty; reading never creates it. A file that exists but cannot
//   be read is an error (EIniFileException), not an empty file that a later write would
//   overwrite.
// - Writing replaces the file atomically (a temporary file renamed over it) and keeps every
//   line it does not change byte for byte (IniDocument). A failed write (no room, no right,
//   a file marked read-only) throws EIniFileException and leaves the file as it was.
// - Writers of one file, in any process, take turns: every write holds an advisory lock on
//   "<file>.lock" beside it (flock) from reading the file to renaming the new one over it,
//   so that no write reported as done is lost to another writer. The lock file stays.
// - The temporary file is "<file>.kxtmp-XXXXXX" beside it and exists only while its writer
//   holds the lock; one found by a writer that holds the lock was left by a killed writer
//   and is removed.
// - Section and key names compare without regard to letter case; values are read with their
//   surrounding blanks removed, as the platform's ini functions do.
// - Encoding: UTF-8 where the file is valid UTF-8, else GBK; written back in the same
//   encoding; a new file is UTF-8 (see IniDocument.h).

#include "runtime/rtl/DateTime.h"
#include "runtime/rtl/IniDocument.h"

#include <QString>

#include <ctime>
#include <sys/types.h>
#include <vector>

namespace kxrt {

class TStrings;

// The exclusive advisory lock of one ini file's writers, held for the object's life. Waits
// while another writer holds it, at most `timeoutMs`; then, or when the lock file cannot be
// made, throws EIniFileException.
class IniFileLock
{
public:
    explicit IniFileLock(const QString &fileName, int timeoutMs = 10000);
    ~IniFileLock();
    IniFileLock(const IniFileLock &) = delete;
    IniFileLock &operator=(const IniFileLock &) = delete;

    static QString LockFileName(const QString &fileName);

private:
    int FHandle = -1; // descriptor of the lock file, owned; closing it releases the lock
};

class TCustomIniFile
{
public:
    explicit TCustomIniFile(const QString &FileName)
        : FFileName(FileName)
    {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    QString FileName() const { return FFileName; }

    virtual QString ReadString(const QString &Section, const QString &Ident,
                               const QString &Default) const = 0;
    virtual void WriteString(const QString &Section, const QString &Ident,
                             const QString &Value) = 0;
    // Fill `Strings` (cleared first; nothing happens for null) with the key names of a
    // section, the "name=value" lines of a section, or the section names, in file order.
    virtual void ReadSection(const QString &Section, TStrings *Strings) const = 0;
    virtual void ReadSectionValues(const QString &Section, TStrings *Strings) const = 0;
    virtual void ReadSections(TStrings *Strings) const = 0;
    virtual void EraseSection(const QString &Section) = 0;
    virtual void DeleteKey(const QString &Section, const QString &Ident) = 0;
    // Brings the file up to date with what was written through this object.
    virtual void UpdateFile() = 0;
    virtual bool SectionExists(const QString &Section) const = 0; // its header is there
    virtual bool ValueExists(const QString &Section, const QString &Ident) const = 0;

    // Integers: decimal, or hexadecimal after "$" or "0x"; anything else, or a number beyond
    // 32 bits, gives the default.
    int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
    void WriteInteger(const QString &Section, const QString &Ident, int Value);
    // Booleans are integers: 0 is false, any other number true, anything else the default.
    bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
    void WriteBool(const QString &Section, const QString &Ident, bool Value);
    // Floats in the runtime's float text (FloatText.h).
    double ReadFloat(const QString &Section, const QString &Ident, double Default) const;
    void WriteFloat(const QString &Section, const QString &Ident, double Value);

    // Dates in the host's date text (yyyy-MM-dd, with " hh:mm:ss" for a time of day);
    // text that is no date gives the default.
    TDateTime ReadDateTime(const QString &Section, const QString &Ident, TDateTime Default) const;
    void WriteDateTime(const QString &Section, const QString &Ident, TDateTime Value);
    void WriteDate(const QString &Section, const QString &Ident, TDateTime Value);

    // The integer rules of ReadInteger, on their own.
    static bool TryParseInteger(QStringView Text, int &Value);

private:
    QString FFileName;
};

// The whole file in memory: read once when the object is made; writes change the memory and
// reach the file with UpdateFile. Destroying the object with unsaved changes drops them.
// UpdateFile reads the file again under the writers' lock and writes this object's changes
// over what it finds there: keys another writer saved since this object read the file stay.
class TMemIniFile : public TCustomIniFile
{
public:
    explicit TMemIniFile(const QString &FileName);
    ~TMemIniFile() override = default;

    QString ReadString(const QString &Section, const QString &Ident,
                       const QString &Default) const override;
    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
    void ReadSection(const QString &Section, TStrings *Strings) const override;
    void ReadSectionValues(const QString &Section, TStrings *Strings) const override;
    void ReadSections(TStrings *Strings) const override;
    void EraseSection(const QString &Section) override;
    void DeleteKey(const QString &Section, const QString &Ident) override;
    void UpdateFile() override; // writes only when something changed
    bool SectionExists(const QString &Section) const override;
    bool ValueExists(const QString &Section, const QString &Ident) const override;

    bool Modified() const { return FDoc.IsModified(); }
    IniDocument::Encoding Encoding() const { return FDoc.GetEncoding(); }
    // The first line of the file with bytes that form no character (1-based), 0 for none.
    int DecodeErrorLine() const { return FDoc.DecodeErrorLine(); }
    // Reads the file again, dropping changes not yet written.
    void Reload();

protected:
    // The file's identity and age, to notice that another writer replaced it.
    struct FileStamp
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const FileStamp &o) const;
    };
    FileStamp CurrentStamp() const;
    void Load() const;
    // Writes the document; the caller holds the file's lock (IniFileLock).
    void Save();
    // Called before every read; TIniFile picks up what other writers saved.
    virtual void BeforeRead() const {}

    // Mutable: a read may have to load the file again first.
    mutable IniDocument FDoc;
    mutable FileStamp FStamp;

private:
    // One change made through this object, kept until it is written, to be made again on the
    // file as UpdateFile finds it.
    struct PendingChange
    {
        enum Kind { SetValue, RemoveKey, RemoveSection } kind;
        QString section, ident, value;
    };
    void ApplyChange(const PendingChange &change);

    std::vector<PendingChange> FChanges;
};

// Every change reaches the file at once, and every call first reads the file again when
// another writer has replaced it since, so that two writers of one file lose nothing of each
// other's keys. When a write fails the object reads the file again: memory and file agree.
class TIniFile : public TMemIniFile
{
public:
    explicit TIniFile(const QString &FileName);

    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
    void EraseSection(const QString &Section) override;
    void DeleteKey(const QString &Section, const QString &Ident) override;
    void UpdateFile() override;

protected:
    void BeforeRead() const override;

private:
    template <class Change> void Apply(Change change);
};

} // namespace kxrt
