#include "runtime/rtl/IniFiles.h"

#include "runtime/rtl/FloatText.h"
#include "runtime/rtl/Strings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxrt {

namespace {

[[noreturn]] void FileError(const char *what, const QString &fileName, const QString &why)
{
    throw EIniFileException(std::string(what) + " ini file \"" + fileName.toStdString() +
                            "\": " + why.toStdString());
}

QString SystemText(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

const QLatin1String TemporaryInfix(".kxtmp-");

// Temporaries of this file left by writers that were killed before their rename. Only a
// writer that holds the lock makes one, so while the lock is held none is anybody's.
void RemoveStaleTemporaries(const QString &target)
{
    // The pattern must match the names ReplaceFile makes: file name, TemporaryInfix, random
    // suffix. Hidden files are included because the temporaries of an ini file whose name starts
    // with a dot are hidden too.
    const QFileInfo info(target);
    const QStringList stale = info.dir().entryList({info.fileName() + TemporaryInfix + u'*'},
                                                   QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : stale)
        ::unlink(QFile::encodeName(info.dir().filePath(name)).constData());
}

// Goes on after a short write until all bytes are out. On false the reason is in errno, which
// ReplaceFile passes on.
bool WriteWhole(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied; otherwise the message would
            // show some earlier error.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Writes `data` to a new temporary beside `target`, makes it durable and renames it over
// `target`; the folder entry is made durable too. False with errno set; no temporary stays.
bool ReplaceFile(const QString &target, const QByteArray &data)
{
    struct stat old;
    const bool exists = ::stat(QFile::encodeName(target).constData(), &old) == 0;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate(), 36);
        temporary = QFile::encodeName(target + TemporaryInfix + suffix);
        // A new file is its user's alone; one that exists keeps its mode (below).
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    const bool ok = (!exists || ::fchmod(fd, old.st_mode & 07777) == 0) && WriteWhole(fd, data) &&
                    ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok)
        savedErrno = errno;
    else if (ok && ::rename(temporary.constData(), QFile::encodeName(target).constData()) == 0) {
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        return true;
    } else if (ok) {
        savedErrno = errno;
    }
    ::unlink(temporary.constData());
    errno = savedErrno;
    return false;
}

} // namespace

// --- IniFileLock ---------------------------------------------------------------------------

QString IniFileLock::LockFileName(const QString &fileName)
{
    // A separate file is locked because Save replaces the ini file itself: a lock on that would
    // stay with the old inode, and the next writer could lock the new one at the same time.
    return fileName + QStringLiteral(".lock");
}

IniFileLock::IniFileLock(const QString &fileName, int timeoutMs)
{
    const QString lockName = LockFileName(fileName);
    // Read-only is enough for flock. Made 0600: another account that could open it could
    // hold it and make this user's writes wait and fail.
    FHandle = ::open(QFile::encodeName(lockName).constData(),
                     O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FHandle < 0)
        FileError("Cannot lock", fileName, lockName + QStringLiteral(": ") + SystemText(errno));
    QDeadlineTimer deadline(timeoutMs);
    while (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || deadline.hasExpired()) {
            ::close(FHandle);
            FHandle = -1;
            FileError("Cannot lock", fileName,
                      error == EWOULDBLOCK
                          ? QStringLiteral("another writer holds %1 too long").arg(lockName)
                          : lockName + QStringLiteral(": ") + SystemText(error));
        }
        QThread::msleep(2);
    }
}

IniFileLock::~IniFileLock()
{
    // Closing the descriptor releases the lock. The lock file stays: if it were deleted, one
    // writer could hold the deleted file while another locks a new one.
    if (FHandle >= 0)
        ::close(FHandle);
}

// --- TCustomIniFile ------------------------------------------------------------------------

bool TCustomIniFile::TryParseInteger(QStringView Text, int &Value)
{
    // The whole text must be a number: an optional sign, "$" or "0x" for hexadecimal, then digits.
    // `Value` is set only at the very end, so a failure leaves it as it was.
    const QStringView t = Text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < t.size() && t[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Catches empty text and a lone sign or prefix, such as "-" or "0x".
    if (i == t.size())
        return false;
    // Hexadecimal covers the 32 bits unsigned ($FFFFFFFF is -1); decimal the signed range.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        // `v` is at most 0xFFFFFFFF before this step, so the 64-bit result cannot overflow ahead
        // of the limit check.
        v = v * (hex ? 16 : 10) + std::uint64_t(digit);
        if (v > limit)
            return false;
    }
    // Negation happens in 64 bits because "-2147483648" has the magnitude 2147483648, which an int
    // cannot hold. Hexadecimal passes through 32 bits first, so -$FFFFFFFF is 1.
    const auto bits = static_cast<std::int64_t>(hex ? std::int32_t(std::uint32_t(v)) : v);
    Value = int(negative ? -bits : bits);
    return true;
}

int TCustomIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
    int v = 0;
    // A missing key reads as empty text, which does not parse, so missing and malformed values
    // both give `Default`.
    return TryParseInteger(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    // Any integer but 0 is true. A word such as "true" is no integer and gives `Default`.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString &Section, const QString &Ident, double Default) const
{
    double v = 0;
    return TryStrToFloat(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteFloat(const QString &Section, const QString &Ident, double Value)
{
    // The text holds up to 15 significant digits, so a double that needs 16 or 17 reads back
    // slightly changed.
    WriteString(Section, Ident, FloatToStr(Value));
}

TDateTime TCustomIniFile::ReadDateTime(const QString &Section, const QString &Ident,
                                       TDateTime Default) const
{
    TDateTime v = 0;
    return TryStrToDateTime(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteDateTime(const QString &Section, const QString &Ident, TDateTime Value)
{
    WriteString(Section, Ident, DateTimeToStr(Value));
}

void TCustomIniFile::WriteDate(const QString &Section, const QString &Ident, TDateTime Value)
{
    WriteString(Section, Ident, DateToStr(Value));
}

// --- TMemIniFile ---------------------------------------------------------------------------

bool TMemIniFile::FileStamp::operator==(const FileStamp &o) const
{
    if (exists != o.exists)
        return false;
    // Two missing files are equal whatever the other fields hold. The inode helps to notice a file
    // replaced by rename even when size and time are the same.
    return !exists ||
           (device == o.device && inode == o.inode && size == o.size &&
            modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec);
}

TMemIniFile::TMemIniFile(const QString &FileName)
    : TCustomIniFile(FileName)
{
    // An unreadable file therefore throws from the constructor, while a missing one starts an
    // empty document.
    Load();
}

TMemIniFile::FileStamp TMemIniFile::CurrentStamp() const
{
    FileStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(FileName()).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    return s;
}

void TMemIniFile::Load() const
{
    // The stamp is taken before reading: a replacement during the read shows up next time.
    const FileStamp stamp = CurrentStamp();
    if (!stamp.exists) {
        FDoc = IniDocument();
        FStamp = stamp;
        return;
    }
    QFile f(FileName());
    if (!f.open(QIODevice::ReadOnly))
        FileError("Cannot read", FileName(), f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        FileError("Cannot read", FileName(), f.errorString());
    // Both are set only after the read has succeeded, so a failed read leaves the old content
    // together with its old stamp.
    FDoc = IniDocument::Parse(bytes);
    FStamp = stamp;
}

void TMemIniFile::Reload()
{
    Load();
    FChanges.clear();
}

void TMemIniFile::ApplyChange(const PendingChange &change)
{
    switch (change.kind) {
    case PendingChange::SetValue:
        FDoc.SetValue(change.section, change.ident, change.value);
        break;
    case PendingChange::RemoveKey:
        FDoc.RemoveKey(change.section, change.ident);
        break;
    case PendingChange::RemoveSection:
        FDoc.RemoveSection(change.section);
        break;
    }
}

void TMemIniFile::Save()
{
    const QFileInfo info(FileName());
    // Replacing by rename would ignore a read-only mark on the file itself (and root ignores
    // it anyway); the user set it to keep the file as it is.
    // (WriteUser is what the current user may do, which says nothing of the mark for root.)
    constexpr auto anyWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite)))
        FileError("Cannot write", FileName(), QStringLiteral("the file is read-only"));

    // The file a symbolic link points to is the one replaced; the link stays.
    const QString target = info.isSymLink() ? info.symLinkTarget() : FileName();
    RemoveStaleTemporaries(target);
    if (!ReplaceFile(target, FDoc.Serialize()))
        FileError("Cannot write", FileName(), SystemText(errno));
    // Reached only on success. After a failure the flag stays set, so TMemIniFile::UpdateFile can
    // be called again.
    FDoc.SetModified(false);
    // The rename gave the file a new inode; with the old stamp the next read of a TIniFile would
    // parse it again.
    FStamp = CurrentStamp();
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident,
                                const QString &Default) const
{
    BeforeRead();
    bool found = false;
    QString v = FDoc.Value(Section, Ident, &found);
    // A key that is present but empty gives empty text, not `Default`.
    return found ? v : Default;
}

void TMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    FChanges.push_back({PendingChange::SetValue, Section, Ident, Value});
    ApplyChange(FChanges.back());
}

void TMemIniFile::ReadSection(const QString &Section, TStrings *Strings) const
{
    if (!Strings)
        return;
    // Comes before the list is cleared, so a load that throws leaves the caller's list as it was.
    BeforeRead();
    TStringsUpdate update(*Strings);
    Strings->Clear();
    for (const QString &key : FDoc.Keys(Section))
        Strings->Add(key);
}

void TMemIniFile::ReadSectionValues(const QString &Section, TStrings *Strings) const
{
    if (!Strings)
        return;
    BeforeRead();
    TStringsUpdate update(*Strings);
    Strings->Clear();
    // The value may itself hold a '=', so whoever splits the entry must do so at the first one.
    for (const auto &[key, value] : FDoc.Entries(Section))
        Strings->Add(key + QLatin1Char('=') + value);
}

void TMemIniFile::ReadSections(TStrings *Strings) const
{
    if (!Strings)
        return;
    BeforeRead();
    TStringsUpdate update(*Strings);
    Strings->Clear();
    for (const QString &name : FDoc.Sections())
        Strings->Add(name);
}

void TMemIniFile::EraseSection(const QString &Section)
{
    FChanges.push_back({PendingChange::RemoveSection, Section, {}, {}});
    ApplyChange(FChanges.back());
}

void TMemIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    FChanges.push_back({PendingChange::RemoveKey, Section, Ident, {}});
    ApplyChange(FChanges.back());
}

void TMemIniFile::UpdateFile()
{
    if (!FDoc.IsModified())
        return;
    // The copy in memory was read without the lock, perhaps long ago: writing it back as it
    // is would drop what other writers saved since. Read and write under one lock, as
    // TIniFile does, with this object's changes made again, in order, on the fresh file.
    const IniFileLock lock(FileName());
    Load();
    for (const PendingChange &change : FChanges)
        ApplyChange(change);
    if (FDoc.IsModified())
        Save();
    FChanges.clear();
}

bool TMemIniFile::SectionExists(const QString &Section) const
{
    BeforeRead();
    return FDoc.HasSection(Section);
}

bool TMemIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    BeforeRead();
    return FDoc.HasKey(Section, Ident);
}

// --- TIniFile ------------------------------------------------------------------------------

TIniFile::TIniFile(const QString &FileName)
    : TMemIniFile(FileName)
{}

void TIniFile::BeforeRead() const
{
    // Costs one stat for each read; the file is parsed again only when its stamp differs.
    if (!(CurrentStamp() == FStamp))
        Load();
}

template <class Change> void TIniFile::Apply(Change change)
{
    // Read, change and write under one lock: a writer that read before another's rename
    // and wrote after it would drop what the other wrote.
    const IniFileLock lock(FileName());
    // Loads without looking at the stamp. The fresh document is unmodified, so IsModified below
    // speaks of this change alone.
    Load();
    // An exception from here, such as for an invalid name, skips Save and releases the lock
    // through its destructor.
    change();
    // Writing the value that is already there or deleting a missing key ends here, and the file is
    // not touched.
    if (!FDoc.IsModified())
        return;
    try {
        // Calls Save and not UpdateFile, which takes the lock itself and would wait for the one
        // held here.
        Save();
    } catch (const EIniFileException &) {
        // The file is as it was; so must the memory be, or the next write would carry the
        // failed change along unnoticed.
        try {
            Load();
        } catch (const EIniFileException &) {
            FDoc.SetModified(false);
        }
        throw;
    }
}

void TIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    // Apply runs the lambda before it returns, so capturing the arguments by reference is enough.
    Apply([&] { FDoc.SetValue(Section, Ident, Value); });
}

void TIniFile::EraseSection(const QString &Section)
{
    Apply([&] { FDoc.RemoveSection(Section); });
}

void TIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    Apply([&] { FDoc.RemoveKey(Section, Ident); });
}

void TIniFile::UpdateFile()
{
    // Every change has been written already; this only catches up after a failed write.
    if (FDoc.IsModified())
        Apply([] {});
}

} // namespace kxrt
