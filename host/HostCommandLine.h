#pragma once

// The command-line options that the window host and the request CLI share, declared once so
// that their names and help texts cannot drift apart.

#include <QCommandLineOption>

namespace kxhost {

// --db FILE|URI: an SQLite file or a postgresql:// URI.
QCommandLineOption databaseOption();
// --demo: a new database gets the demo data.
QCommandLineOption demoOption();
// --ca-file FILE: the CA that signed kxserver's certificate.
QCommandLineOption caFileOption();

} // namespace kxhost
