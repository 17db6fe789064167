#pragma once

// kxserver's settings file: the command line's options as `key = value` lines, so that a
// service unit starts the program with one argument and the administrator keeps the settings
// in /etc, under version control and package management like any other daemon's.
//
// The file is turned into the arguments it stands for and placed before the command line's
// own: the parser keeps an option's last value, so whatever the command line says wins,
// and both roads go through the same parser and the same checks. What the file cannot mean
// (an unknown key, a key twice, a line without "=", a flag that is neither on nor off) is
// refused with its line; a value the program refuses later is named by its line as well
// (describe()).

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace kxservice {

class ConfigFile
{
public:
    // Reads PATH against the options the program knows. Keys are the options' long names
    // without the dashes; those in `commandLineOnly` are refused (they belong to one run,
    // not to the service). False with a text naming the file and the line.
    bool read(const QString &path, const QList<QCommandLineOption> &options,
              const QStringList &commandLineOnly, QString &error);

    // The file as command-line arguments, in its order ("--key=value", a flag "--key").
    const QStringList &arguments() const { return m_arguments; }

    // The command line with the file's arguments put after the program's name.
    QStringList mergedWith(const QStringList &commandLine) const;

    // Where an option's value came from, for an error text: "FILE line N: key = value" when
    // the file gave it and the command line left it, else "--key VALUE".
    QString describe(const QCommandLineParser &parser, const QCommandLineOption &option) const;

private:
    struct Entry
    {
        QString key;
        QString value;
        int line = 0;
    };

    QString m_path;
    QList<Entry> m_entries;
    QStringList m_arguments;
};

} // namespace kxservice
