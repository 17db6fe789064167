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
// --request NAME, --params XML, --password-file FILE: running one request instead of the
// window. The window host lists them too, so that one --help tells both uses.
QCommandLineOption requestOption();
QCommandLineOption paramsOption();
QCommandLineOption passwordFileOption();
// --user NAME: whom the work is done as, on a database file or, with --server, the login
// (the request tool takes it from here; the window asks for it in its sign-in dialog).
QCommandLineOption userOption();

} // namespace kxhost
