/*
 * Builds the QCommandLineOption objects that a parser is first given and then queried with. Each
 * function returns a new object by value, so a caller keeps its own for both addOptions and the
 * later value or isSet. Nothing is checked here: parseHostOptions refuses bad combinations after
 * parsing.
 */
#include "host/HostCommandLine.h"

namespace kxhost {

QCommandLineOption databaseOption()
{
    // No default is set, so without the option the parser gives an empty value, for which
    // runHostWindow takes the default database path when it runs the embedded server.
    return QCommandLineOption(
        QStringLiteral("db"),
        QStringLiteral("Database: an SQLite file or a postgresql:// URI (made with kxadmin init). "
                       "Without it, the user's demo database."),
        QStringLiteral("FILE|URI"));
}

QCommandLineOption demoOption()
{
    // Having no value name makes this a plain switch, read with isSet.
    return QCommandLineOption(QStringLiteral("demo"),
                              QStringLiteral("Fill a new database with demo data."));
}

QCommandLineOption caFileOption()
{
    return QCommandLineOption(QStringLiteral("ca-file"),
                              QStringLiteral("With --server: PEM file of the CA that signed the "
                                             "server's certificate."),
                              QStringLiteral("FILE"));
}

QCommandLineOption requestOption()
{
    return QCommandLineOption(QStringLiteral("request"),
                              QStringLiteral("Run this one server request, print its result "
                                             "code, error text and answer, and end (no window)."),
                              QStringLiteral("NAME"));
}

QCommandLineOption paramsOption()
{
    return QCommandLineOption(QStringLiteral("params"),
                              QStringLiteral("With --request: its parameter XML; - reads "
                                             "standard input."),
                              QStringLiteral("XML"));
}

QCommandLineOption passwordFileOption()
{
    return QCommandLineOption(
        QStringLiteral("password-file"),
        QStringLiteral("With --request and --server: the password is the file's first line "
                       "(else the environment variable KXHOST_PASSWORD)."),
        QStringLiteral("FILE"));
}

QCommandLineOption userOption()
{
    // The last argument is the default: without --user the value is admin while isSet stays false,
    // so the empty name that parseHostOptions refuses can only come from an explicit empty value.
    return QCommandLineOption(
        QStringLiteral("user"),
        QStringLiteral("The login to work as (default admin): any user the database knows; the "
                       "demo database has admin, clerk and viewer. With --request and "
                       "--server, the login to sign in with (required)."),
        QStringLiteral("NAME"), QStringLiteral("admin"));
}

} // namespace kxhost
