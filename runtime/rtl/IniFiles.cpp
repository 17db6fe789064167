#include "runtime/rtl/IniFiles.h"

#include "runtime/rtl/FloatText.h"
#include "runtime/rtl/Strings.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>

namespace kxrt {

namespace {

[[noreturn]] void FileError(const char *what, const QString &fileName, const QString &why)
{
    throw EIniFileException(std::string(what) + " ini file \"" + fileName.toStdString() +
                            "\": " + why.toStdString());
}

} // namespace

// --- TCustomIniFile ------------------------------------------------------------------------

bool TCustomIniFile::TryParseInteger(QStringView Text, int &Value)
{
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
        v = v * (hex ? 16 : 10) + std::uint64_t(digit);
        if (v > limit)
            return false;
    }
    const auto bits = static_cast<std::int64_t>(hex ? std::int32_t(std::uint32_t(v)) : v);
    Value = int(negative ? -bits : bits);
    return true;
}

int TCustomIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
    int v = 0;
    return TryParseInteger(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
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
    return !exists ||
           (device == o.device && inode == o.inode && size == o.size &&
            modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec);
}

TMemIniFile::TMemIniFile(const QString &FileName)
    : TCustomIniFile(FileName)
{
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
    FDoc = IniDocument::Parse(bytes);
    FStamp = stamp;
}

void TMemIniFile::Reload()
{
    Load();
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

    const QByteArray data = FDoc.Serialize();
    QSaveFile f(FileName());
    if (!f.open(QIODevice::WriteOnly))
        FileError("Cannot write", FileName(), f.errorString());
    if (f.write(data) != data.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        FileError("Cannot write", FileName(), why);
    }
    if (!f.commit())
        FileError("Cannot write", FileName(), f.errorString());
    FDoc.SetModified(false);
    FStamp = CurrentStamp();
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident,
                                const QString &Default) const
{
    BeforeRead();
    bool found = false;
    QString v = FDoc.Value(Section, Ident, &found);
    return found ? v : Default;
}

void TMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    FDoc.SetValue(Section, Ident, Value);
}

void TMemIniFile::ReadSection(const QString &Section, TStrings *Strings) const
{
    if (!Strings)
        return;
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
    FDoc.RemoveSection(Section);
}

void TMemIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    FDoc.RemoveKey(Section, Ident);
}

void TMemIniFile::UpdateFile()
{
    if (FDoc.IsModified())
        Save();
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
    if (!(CurrentStamp() == FStamp))
        Load();
}

template <class Change> void TIniFile::Apply(Change change)
{
    BeforeRead();
    change();
    if (!FDoc.IsModified())
        return;
    try {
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
