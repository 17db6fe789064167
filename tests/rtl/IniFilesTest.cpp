/*
 * Checks ini handling at three levels: IniDocument turns bytes into lines and back, TMemIniFile
 * collects changes until UpdateFile, and TIniFile puts each change into the file at once. Most
 * tests write raw bytes into a temporary folder, change them through one of these classes and
 * compare the bytes afterwards, because lines that were not changed must survive exactly. Typed
 * reads are checked by storing text and reading it back as a number, boolean or date. Writes that
 * must fail run in a forked child, whose exit code tells the parent which expectation broke.
 */
#include "runtime/rtl/IniFiles.h"
#include "runtime/rtl/Codecs.h"
#include "runtime/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kxrt;

namespace {

// An unset and an empty variable both lead to the system's temporary folder.
QString TestTmp()
{
    const QByteArray env = qgetenv("KX_TEST_TMP");
    return env.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(env);
}

// The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
// array.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this helper, not the calling test. The file is closed on return, so
// the bytes are out of Qt's buffer before the code under test opens it.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class IniFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Open to other users, for the test that writes as an unprivileged one.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    }
    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // gtest builds a new fixture for every test, so each gets its own folder, removed with the
    // fixture.
    QTemporaryDir dir{TestTmp() + QStringLiteral("/ini-XXXXXX")};
};

// The host's ini as other programs leave it: comments, blank lines, foreign sections,
// a line that is no key, spacing around '=' and Windows line ends.
const QByteArray HostIni = "; host settings\r\n"
                           "\r\n"
                           "[SysInfo]\r\n"
                           "AccountDateStep=-1\r\n"
                           "  Server = db01  \r\n"
                           "\r\n"
                           "; filter memory\r\n"
                           "[LastSelect]\r\n"
                           "iCount=1\r\n"
                           "FieldName1=vc_qsdm\r\n"
                           "not a key line\r\n"
                           "\r\n"
                           "; the next one belongs to someone else\r\n"
                           "[Other]\r\n"
                           "x=1\r\n";

TEST_F(IniFile, WritesKeepEveryOtherLineAndItsOrder)
{
    const QString path = Path("host.ini");
    WriteAll(path, HostIni);
    TMemIniFile ini(path);
    // Section and key names match regardless of case.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("sysinfo"), QStringLiteral("ACCOUNTDATESTEP"), 0), -1);
    // The line is "  Server = db01  ": blanks around both the name and the value are not part of
    // them.
    EXPECT_EQ(ini.ReadString(QStringLiteral("SysInfo"), QStringLiteral("server"), QString()),
              QStringLiteral("db01"));

    // Only the value changes: the line keeps the spelling iCount from the file, not the icount
    // given here.
    ini.WriteInteger(QStringLiteral("LASTSELECT"), QStringLiteral("icount"), 2);
    // A new key goes right after the section's last key line, FieldName1, and so ahead of "not a
    // key line". The file held only ASCII until now, and the Chinese value is written as UTF-8.
    ini.WriteString(QStringLiteral("LastSelect"), QStringLiteral("FieldName2"),
                    QString::fromUtf8("账套"));
    // The indent and the " = " stay, while the blanks after the old value go.
    ini.WriteString(QStringLiteral("SysInfo"), QStringLiteral("Server"), QStringLiteral("db02"));
    // An unknown section is added at the end of the file, with the "\r\n" line ends already in use
    // there.
    ini.WriteString(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(ReadAll(path), HostIni); // nothing reaches the file before UpdateFile
    ini.UpdateFile();

    const QByteArray expected = "; host settings\r\n"
                                "\r\n"
                                "[SysInfo]\r\n"
                                "AccountDateStep=-1\r\n"
                                "  Server = db02\r\n"
                                "\r\n"
                                "; filter memory\r\n"
                                "[LastSelect]\r\n"
                                "iCount=2\r\n"
                                "FieldName1=vc_qsdm\r\n"
                                "FieldName2=\xE8\xB4\xA6\xE5\xA5\x97\r\n"
                                "not a key line\r\n"
                                "\r\n"
                                "; the next one belongs to someone else\r\n"
                                "[Other]\r\n"
                                "x=1\r\n"
                                "[New]\r\n"
                                "k=v\r\n";
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_FALSE(ini.Modified());

    // A second object sees only what reached the disk.
    TIniFile again(path);
    TStringList list;
    again.ReadSections(&list);
    EXPECT_EQ(list.CommaText(), QStringLiteral("SysInfo,LastSelect,Other,New"));
    // The list still holds the section names; the read replaces them instead of appending.
    again.ReadSection(QStringLiteral("lastselect"), &list);
    EXPECT_EQ(list.CommaText(), QStringLiteral("iCount,FieldName1,FieldName2"));
    again.ReadSectionValues(QStringLiteral("SysInfo"), &list);
    EXPECT_EQ(list.CommaText(), QStringLiteral("AccountDateStep=-1,Server=db02"));

    // TIniFile needs no UpdateFile: the bytes read below already lack the key and the section.
    again.DeleteKey(QStringLiteral("lastselect"), QStringLiteral("FIELDNAME1"));
    again.EraseSection(QStringLiteral("other"));
    EXPECT_FALSE(again.SectionExists(QStringLiteral("Other")));
    EXPECT_FALSE(again.ValueExists(QStringLiteral("LastSelect"), QStringLiteral("FieldName1")));
    const QByteArray after = ReadAll(path);
    EXPECT_FALSE(after.contains("FieldName1"));
    EXPECT_FALSE(after.contains("[Other]"));
    // A section runs from its header to the next one. The comment above [Other] therefore counts
    // as part of LastSelect and stays when Other is erased.
    EXPECT_TRUE(after.contains("; the next one belongs to someone else\r\n[New]"));
}

TEST_F(IniFile, GbkFileIsReadAndWrittenBackInGbk)
{
    const QString path = Path("gbk.ini");
    // "券商名称" and "中文" in GBK: not valid UTF-8.
    const QByteArray name = "\xC8\xAF\xC9\xCC\xC3\xFB\xB3\xC6";
    // The name stands in a value and in a comment, so both kinds of line are checked to come back
    // in their old bytes.
    WriteAll(path, "[LastSelect]\nFieldName1=" + name + "\n; " + name + "\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.Encoding(), IniDocument::Encoding::Gbk);
    EXPECT_EQ(ini.ReadString(QStringLiteral("LastSelect"), QStringLiteral("FieldName1"), QString()),
              QString::fromUtf8("券商名称"));
    // U+20000 has no two-byte GBK form and takes the four bytes 95 32 82 36, so the file stays in
    // its encoding without losing the character.
    ini.WriteString(QStringLiteral("LastSelect"), QStringLiteral("FieldValue1"),
                    QString::fromUtf8("中文") + QString::fromUcs4(U"\U00020000"));
    EXPECT_EQ(ReadAll(path), "[LastSelect]\nFieldName1=" + name +
                                 "\nFieldValue1=\xD6\xD0\xCE\xC4\x95\x32\x82\x36\n; " + name +
                                 "\n");
}

TEST_F(IniFile, UntouchedContentIsWrittenByteForByte)
{
    const QByteArray cases[] = {
        "",
        "no line break at the end",
        "[a]\nk=v",
        "\xEF\xBB\xBF[a]\r\nk=v\r\n",             // UTF-8 with a byte-order mark
        "[a]\r\nk=v\nmixed=1\r\n",                // mixed line ends
        "[a]\nk=\xC8\xAF\xFF\xFF\n[b]\nj=\x81\n", // GBK with bytes that form no character
        "[dup]\nk=1\nk=2\n[DUP]\nk=3\n",
        "=no key\n[]\n[unclosed\n  ; indented comment\n",
    };
    for (const QByteArray &bytes : cases) {
        // Parsing and serializing with no change between them must give back the input, even where
        // a line has no meaning or its bytes cannot be decoded.
        IniDocument doc = IniDocument::Parse(bytes);
        EXPECT_EQ(doc.Serialize(), bytes) << bytes.toHex().constData();
        // A change to one key leaves every other line alone.
        doc.SetValue(QStringLiteral("zz"), QStringLiteral("k"), QStringLiteral("v"));
        // The new section goes to the end, so the old content has to remain as an exact prefix,
        // including content that had no final line break.
        EXPECT_TRUE(doc.Serialize().startsWith(bytes)) << bytes.toHex().constData();
    }

    IniDocument doc = IniDocument::Parse("[a]\nk=\xC8\xAF\xFF\n");
    EXPECT_EQ(doc.DecodeErrorLine(), 2);
    // The blank line counts too, and the byte-order mark does not shift the number: header 1,
    // blank 2, key 3.
    EXPECT_EQ(IniDocument::Parse("\xEF\xBB\xBF[a]\n\nk=\xFF\n").DecodeErrorLine(), 3);
    EXPECT_FALSE(IniDocument::Parse("[a]\nk=\xD6\xD0\n").HasDecodeErrors()); // GBK, clean
    // C8 AF still decodes to its character; only the stray FF turns into U+FFFD.
    EXPECT_EQ(doc.Value(QStringLiteral("a"), QStringLiteral("k")), QString::fromUtf8("券\uFFFD"));
}

TEST_F(IniFile, FirstOfDuplicateSectionsAndKeysIsTheOneUsed)
{
    IniDocument doc = IniDocument::Parse("[dup]\nk=1\nk=2\n[DUP]\nk=3\nj=4\n");
    EXPECT_EQ(doc.Value(QStringLiteral("Dup"), QStringLiteral("K")), QStringLiteral("1"));
    // The key j stands only in the second section of that name, which lookups do not reach.
    EXPECT_FALSE(doc.HasKey(QStringLiteral("dup"), QStringLiteral("j")));
    EXPECT_EQ(doc.Sections(), QStringList{QStringLiteral("dup")});
    EXPECT_EQ(doc.Keys(QStringLiteral("dup")), QStringList{QStringLiteral("k")});
    // Removes just the first k line, so the duplicate k=2 behind it becomes the value in use.
    doc.RemoveKey(QStringLiteral("dup"), QStringLiteral("k"));
    EXPECT_EQ(doc.Value(QStringLiteral("dup"), QStringLiteral("k")), QStringLiteral("2"));
    // Unlike RemoveKey, this takes every section of that name; if [DUP] were left, its k=3 would
    // come to light and the document would not be empty.
    doc.RemoveSection(QStringLiteral("DUP"));
    EXPECT_FALSE(doc.HasSection(QStringLiteral("dup")));
    EXPECT_EQ(doc.Serialize(), QByteArray());
}

TEST_F(IniFile, MissingFileReadsAsEmptyAndIsNotCreated)
{
    const QString path = Path("missing.ini");
    {
        // Both objects end with this block, so the check after it also covers anything done on
        // their destruction.
        TIniFile ini(path);
        TMemIniFile mem(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("LastSelect"), QStringLiteral("iCount"),
                                 QStringLiteral("d")),
                  QStringLiteral("d"));
        EXPECT_EQ(mem.ReadInteger(QStringLiteral("LastSelect"), QStringLiteral("iCount"), 7), 7);
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("LastSelect")));
        TStringList sections;
        mem.ReadSections(&sections);
        EXPECT_EQ(sections.Count(), 0);
        // Removing what is not there is no change, and so neither these calls nor the UpdateFile
        // calls below may create the file.
        ini.DeleteKey(QStringLiteral("a"), QStringLiteral("b"));
        ini.EraseSection(QStringLiteral("a"));
        ini.UpdateFile();
        mem.UpdateFile();
    }
    EXPECT_FALSE(QFile::exists(path));

    TIniFile ini(path);
    // The first real write creates the file; true is stored as 1.
    ini.WriteBool(QStringLiteral("S"), QStringLiteral("On"), true);
    EXPECT_EQ(ReadAll(path), QByteArray("[S]\nOn=1\n")); // a new file: UTF-8, "\n"
}

TEST_F(IniFile, TwoWritersOfOneFileKeepEachOthersKeys)
{
    const QString path = Path("shared.ini");
    // Both objects are created before the file exists, so neither can know the other's key from
    // its start.
    TIniFile a(path);
    TIniFile b(path);
    a.WriteString(QStringLiteral("S"), QStringLiteral("fromA"), QStringLiteral("1"));
    // For fromA to survive, b has to take in the file's present content before writing its own
    // key.
    b.WriteString(QStringLiteral("S"), QStringLiteral("fromB"), QStringLiteral("2"));
    // Reads follow the disk as well: a finds a key that it did not write.
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("fromB"), QString()),
              QStringLiteral("2"));
    EXPECT_EQ(ReadAll(path), QByteArray("[S]\nfromA=1\nfromB=2\n"));
}

TEST_F(IniFile, BadNamesAndValuesAreRefusedAndChangeNothing)
{
    const QString path = Path("bad.ini");
    WriteAll(path, "[S]\nk=v\n");
    TIniFile ini(path);
    const struct
    {
        const char *section, *key, *value;
    } cases[] = {
        {"S", "k", "line\nbreak"},
        {"S", "k", "cr\rhere"},
        {"S]", "k", "v"},
        {"", "k", "v"},
        {"S", "", "v"},
        {"S", "a=b", "v"},
        {"S", "[x", "v"},
        {"S", " k", "v"},
        {"S\n[T", "k", "v"},
    };
    // Each case would read back as something else: a line break splits the line, "a=b" becomes key
    // a, "[x" looks like a header, "S]" ends the header early, and the blank in " k" is trimmed
    // away.
    for (const auto &c : cases) {
        EXPECT_THROW(ini.WriteString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                     QString::fromLatin1(c.value)),
                     EIniFileException)
            << c.section << "/" << c.key << "/" << c.value;
    }
    EXPECT_EQ(ReadAll(path), QByteArray("[S]\nk=v\n"));
    // The refusal comes before the document is touched, so nothing is left waiting for a later
    // write.
    EXPECT_FALSE(ini.Modified());
}

TEST_F(IniFile, IntegersFloatsAndBooleansByTheRuntimeRules)
{
    // "$" and "0x" both introduce hexadecimal: $1F is 1*16+15 = 31, and a sign may stand in front.
    // Hexadecimal fills all 32 bits, so $FFFFFFFF is -1, whereas decimal 2147483648 is one past
    // the largest value and yields the default. Text left over after the digits, or no digits at
    // all, does so too.
    const struct
    {
        const char *text;
        int value; // -999: the default
    } ints[] = {
        {"12", 12},
        {" 7 ", 7},
        {"-5", -5},
        {"+3", 3},
        {"$1F", 31},
        {"0x10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", int(-2147483647 - 1)},
        {"2147483648", -999},
        {"$100000000", -999},
        {"12a", -999},
        {"1.5", -999},
        {"", -999},
        {"$", -999},
        {"0x", -999},
        {"--1", -999},
    };
    // The values stay in memory, as UpdateFile is not called here.
    TMemIniFile ini(Path("numbers.ini"));
    for (const auto &c : ints) {
        ini.WriteString(QStringLiteral("N"), QStringLiteral("v"), QString::fromLatin1(c.text));
        // The default -999 is not the proper value of any case, so a rejected text cannot pass for
        // a parsed one.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("N"), QStringLiteral("v"), -999), c.value)
            << c.text;
    }
    ini.WriteString(QStringLiteral("N"), QStringLiteral("b"), QStringLiteral("true"));
    // Booleans are read as integers. The word "true" is not one, so the default comes back, which
    // takes two reads with opposite defaults to show.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("b"), true));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("b"), false));
    ini.WriteBool(QStringLiteral("N"), QStringLiteral("b"), false);
    // The default is true, so the false can only come from the stored value.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("b"), true));

    ini.WriteFloat(QStringLiteral("N"), QStringLiteral("f"), 1234.5678);
    EXPECT_EQ(ini.ReadString(QStringLiteral("N"), QStringLiteral("f"), QString()),
              QStringLiteral("1234.5678"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("N"), QStringLiteral("f"), 0), 1234.5678);
    // The decimal sign is a point; a comma makes the text invalid instead of giving 1 or 15.
    ini.WriteString(QStringLiteral("N"), QStringLiteral("f"), QStringLiteral("1,5"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("N"), QStringLiteral("f"), -1), -1);

    // 2024 is a leap year, so this day exists, while the 30th used further down does not.
    const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 5, 0);
    ini.WriteDateTime(QStringLiteral("N"), QStringLiteral("d"), when);
    EXPECT_EQ(ini.ReadString(QStringLiteral("N"), QStringLiteral("d"), QString()),
              QStringLiteral("2024-02-29 13:05:00"));
    // TDateTime is a floating-point number, so the trip through text is compared with a few units
    // of rounding allowed.
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(QStringLiteral("N"), QStringLiteral("d"), 0), when);
    // Replaces the longer text under the same key; the time of day is dropped.
    ini.WriteDate(QStringLiteral("N"), QStringLiteral("d"), when);
    EXPECT_EQ(ini.ReadString(QStringLiteral("N"), QStringLiteral("d"), QString()),
              QStringLiteral("2024-02-29"));
    ini.WriteString(QStringLiteral("N"), QStringLiteral("d"), QStringLiteral("2024-02-30"));
    // The text has the right form but names no real day, so it gives the default and does not roll
    // over into March.
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(QStringLiteral("N"), QStringLiteral("d"), -1), -1);
}

// Runs `body` in a child process, so that a resource limit or a change of user stays there;
// returns its exit code (or 200 + signal).
int InChild(const std::function<int()> &body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 100;
        try {
            code = body();
        } catch (...) {
            // An exception must not leave the child, or it would carry on with the test run as a
            // second copy of the parent.
            code = 101;
        }
        // Ends the child without destructors or exit handlers. The copied fixture would otherwise
        // delete the temporary folder that the parent is still using.
        _exit(code);
    }
    int status = 0;
    // The parent waits here, so the caller can restore permissions and inspect the files
    // afterwards without racing the child.
    waitpid(pid, &status, 0);
    // A child killed by signal 9, for example, gives 209, clear of the codes used by the bodies in
    // this file.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// Writing that cannot succeed: 0 when the write failed with EIniFileException, the file kept
// its old bytes and the object reads the old value again.
int FailedWriteKeepsOldFile(const QString &path, const QByteArray &old)
{
    if (!QFileInfo(path).isReadable())
        return 77; // the test folder is closed to the unprivileged user
    TIniFile ini(path);
    try {
        // Far above the 1024 bytes allowed in the "no room" case, so the new content cannot fit.
        ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QString(50000, u'x'));
        return 1;
    } catch (const EIniFileException &) {
    }
    // Code 2 means that the file on disk was damaged or replaced.
    if (ReadAll(path) != old)
        return 2;
    // Code 3 means that the disk was fine but the object still held the value that could not be
    // written.
    if (ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()) !=
        QStringLiteral("old"))
        return 3;
    return 0;
}

TEST_F(IniFile, FailedWriteLeavesTheOldFileIntact)
{
    // The value "old" is the one FailedWriteKeepsOldFile looks for; the comment line shows whether
    // the rest of the file survived.
    const QByteArray old = "; keep me\n[S]\nk=old\n";
    struct Case
    {
        const char *label;
        // Runs in the parent, with its rights, before the fork.
        std::function<void(const QString &folder, const QString &file)> prepare;
        // Runs after the fork, because a dropped user or a lowered limit could not be undone in
        // the parent. The group is changed before the user, as a process that has given up root
        // may no longer change it.
        std::function<void()> inChild; // what the child does before writing
    };
    const Case cases[] = {
        {"read-only folder",
         [](const QString &folder, const QString &file) {
             // Qt uses one hex digit each for owner, user, group and others, with 4 read, 2 write
             // and 1 execute. 0x6666 lets everyone write the file, so the folder alone stands in
             // the way.
             QFile::setPermissions(file, QFileDevice::Permissions(0x6666));
             // 0x5555 allows listing and entering but not creating files.
             QFile::setPermissions(folder, QFileDevice::Permissions(0x5555));
         },
         [] {
             // Root writes into read-only folders; the user of a desktop does not.
             if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                 _exit(102);
         }},
        {"read-only file",
         [](const QString &, const QString &file) {
             // The folder stays writable, so a writer that swaps in a new file could get past the
             // mode; the old file has to be respected all the same. No user is dropped here, so
             // this is expected of root too.
             QFile::setPermissions(file, QFileDevice::Permissions(0x4444));
         },
         [] {}},
        {"no room", [](const QString &, const QString &) {},
         [] {
             // The file may grow to 1 KiB: the new content does not fit.
             std::signal(SIGXFSZ, SIG_IGN);
             // With SIGXFSZ ignored, a write past the limit returns an error; otherwise the signal
             // would end the child and the result would be above 200.
             const rlimit limit{1024, 1024};
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    std::string skipped;
    for (const Case &c : cases) {
        const QString folder = dir.filePath(QString::fromLatin1(c.label).replace(u' ', u'-'));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/host.ini");
        WriteAll(file, old);
        c.prepare(folder, file);
        // The preparation and the write share one child, so the write meets the new user or limit.
        const int result = InChild([&] {
            c.inChild();
            return FailedWriteKeepsOldFile(file, old);
        });
        // Restored before any check or skip, so that the folder can be cleaned up whatever the
        // outcome.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
        // The child could not even read the file, which says nothing about writing. The label is
        // kept and the remaining cases still run.
        if (result == 77) {
            skipped += c.label;
            continue;
        }
        EXPECT_EQ(result, 0) << c.label;
        // Checked again from the parent, independently of what the child reported.
        EXPECT_EQ(ReadAll(file), old) << c.label;
        // No temporary file left behind; the writers' lock file may stay.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("host.ini.lock"));
        // Hidden files are listed too, so a leftover whose name starts with a dot would also fail
        // here.
        EXPECT_EQ(left, QStringList{QStringLiteral("host.ini")}) << c.label;
    }
    // Reported only after the loop, so one unreachable case does not hide the results of the
    // others.
    if (!skipped.empty())
        GTEST_SKIP() << "not reachable for an unprivileged user: " << skipped;
}

TEST_F(IniFile, UnreadableFileIsAnErrorNotAnEmptyFile)
{
    const QString path = Path("folder.ini");
    // A folder cannot be read as a file even by root, so the error does not depend on who runs the
    // test.
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    // The constructor itself has to throw. If it took the path for an empty file, as it does a
    // missing one, a later update could overwrite content that was merely unreadable.
    EXPECT_THROW(TMemIniFile{path}, EIniFileException);
}

} // namespace
