/*
 * Turns a file of "key = value" lines into the arguments they stand for and remembers the line
 * each came from. read() has to run first: it fills the entries and the arguments, and leaves both
 * empty when it fails. mergedWith() then splices the arguments into a command line, and once a
 * parser has processed that result, describe() traces an option's value back to its line.
 */
#include "server/service/ConfigFile.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace kxservice {

namespace {

// A settings file is a few dozen lines; anything far larger is not one (a device, a log
// given by mistake) and is not read into memory.
constexpr qint64 MaxFileBytes = 1 << 20;

// The result points into the caller's list and lives no longer than it. Names are compared
// case-sensitively.
const QCommandLineOption *findOption(const QList<QCommandLineOption> &options, const QString &key)
{
    for (const QCommandLineOption &option : options)
        if (option.names().contains(key))
            return &option;
    return nullptr;
}

// A flag's value in the words administrators use in such files; nullopt for anything else.
std::optional<bool> flagValue(const QString &value)
{
    // Case is folded, so "Yes" and "TRUE" count. An empty value matches neither group, and read()
    // refuses it.
    const QString v = value.toLower();
    if (v == u"true" || v == u"yes" || v == u"on" || v == u"1")
        return true;
    if (v == u"false" || v == u"no" || v == u"off" || v == u"0")
        return false;
    return std::nullopt;
}

} // namespace

bool ConfigFile::read(const QString &path, const QList<QCommandLineOption> &options,
                      const QStringList &commandLineOnly, QString &error)
{
    // Cleared before the file is opened, so that a second read() never mixes with the first and a
    // failed open leaves no arguments.
    m_path = path;
    m_entries.clear();
    m_arguments.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error =
            QStringLiteral("cannot read the settings file %1: %2").arg(path, file.errorString());
        return false;
    }
    // One byte past the limit is enough to tell: 1048576 bytes pass, 1048577 are refused, and an
    // endless device stops there too.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    // A failed read can return no bytes and would otherwise pass for an empty file.
    if (file.error() != QFileDevice::NoError) {
        error =
            QStringLiteral("cannot read the settings file %1: %2").arg(path, file.errorString());
        return false;
    }
    if (bytes.size() > MaxFileBytes) {
        error = QStringLiteral("the settings file %1 is larger than 1 MiB").arg(path);
        return false;
    }
    // A final newline yields one empty last piece, skipped as blank; the '\r' of a CRLF line goes
    // with trimmed().
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        // Drops what earlier lines gave, so that a file is taken whole or not at all. The false it
        // returns is read()'s own result.
        const auto fail = [&](const QString &why) {
            error = QStringLiteral("%1 line %2: %3").arg(path).arg(lineNo).arg(why);
            m_entries.clear();
            m_arguments.clear();
            return false;
        };
        // Stateless makes a character cut off at the line's end an error instead of holding it
        // back for more input. Decoding happens in the conversion to QString, so hasError() means
        // something only after it.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = QString(utf8.decode(lines[i])).trimmed();
        if (utf8.hasError())
            return fail(QStringLiteral("not UTF-8"));
        // Comments take whole lines: "key = a # b" keeps "a # b" as its value.
        if (text.isEmpty() || text.startsWith(u'#') || text.startsWith(u';'))
            continue;
        // The first "=" divides, so a value may hold more of them: "a = b=c" sets a to "b=c".
        const qsizetype eq = text.indexOf(u'=');
        if (eq < 0)
            return fail(QStringLiteral("expected \"key = value\", found \"%1\"").arg(text));
        const QString key = text.left(eq).trimmed();
        const QString value = text.mid(eq + 1).trimmed();
        if (key.isEmpty())
            return fail(QStringLiteral("no key before \"=\""));
        if (key.startsWith(u'-'))
            return fail(QStringLiteral("write the key without its dashes: %1").arg(key));
        const QCommandLineOption *option = findOption(options, key);
        if (!option || key == u"help")
            return fail(QStringLiteral("unknown key \"%1\"").arg(key));
        if (commandLineOnly.contains(key))
            return fail(QStringLiteral("%1 is given on the command line only").arg(key));
        // describe() relies on this: with one line per key, a second value can only be the command
        // line's.
        for (const Entry &seen : std::as_const(m_entries))
            if (seen.key == key)
                return fail(QStringLiteral("%1 is set a second time (first on line %2)")
                                .arg(key)
                                .arg(seen.line));
        // Qt marks a switch by an empty value name. One that is off adds no argument, as a switch
        // counts by its presence, but it is still recorded below, so a repeat is refused.
        if (option->valueName().isEmpty()) {
            const std::optional<bool> on = flagValue(value);
            if (!on)
                return fail(QStringLiteral("%1 = %2: a switch is true or false").arg(key, value));
            if (*on)
                m_arguments << QStringLiteral("--") + key;
        } else {
            if (value.isEmpty())
                return fail(QStringLiteral("%1 has no value").arg(key));
            // One argument joined by "=", so that a value with a leading dash is not taken for
            // another option.
            m_arguments << QStringLiteral("--%1=%2").arg(key, value);
        }
        m_entries.append({key, value, lineNo});
    }
    return true;
}

QStringList ConfigFile::mergedWith(const QStringList &commandLine) const
{
    // With "--b=2" and "--c=3" from the file, "prog --a=1" becomes "prog --b=2 --c=3 --a=1". The
    // min() keeps the index in range when the command line is empty.
    QStringList merged = commandLine;
    // After the program's name and before everything else, so that the command line's own
    // values come last and win.
    for (qsizetype i = 0; i < m_arguments.size(); ++i)
        merged.insert(std::min<qsizetype>(1 + i, merged.size()), m_arguments[i]);
    return merged;
}

QString ConfigFile::describe(const QCommandLineParser &parser,
                             const QCommandLineOption &option) const
{
    const QString key = option.names().constFirst();
    // The file gives each key once; a second value is the command line's.
    if (parser.values(option).size() == 1) {
        for (const Entry &entry : m_entries)
            if (entry.key == key)
                return QStringLiteral("%1 line %2: %3 = %4")
                    .arg(m_path)
                    .arg(entry.line)
                    .arg(key, entry.value);
    }
    // Also reached for a default: the parser then reports one value, but no entry has the key.
    return QStringLiteral("--%1 %2").arg(key, parser.value(option));
}

} // namespace kxservice
