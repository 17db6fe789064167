/*
 * Each call builds a new option object, which the caller keeps both to add to its parser and to
 * ask for the value afterwards.
 */
#include "host/HostCommandLine.h"

namespace kxhost {

QCommandLineOption databaseOption()
{
    return QCommandLineOption(
        QStringLiteral("db"),
        QStringLiteral("Database: an SQLite file or a postgresql:// URI (made with kxadmin init). "
                       "Without it, the user's demo database."),
        QStringLiteral("FILE|URI"));
}

QCommandLineOption demoOption()
{
    // Without a value name the option is a plain switch, to be tested with isSet.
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

} // namespace kxhost
