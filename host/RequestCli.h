#pragma once

// `kxhost --request NAME --params XML [--db FILE|URI] [--demo] [--user NAME]`: runs one server
// request through the same transport the host window installs, and prints what came back.
// `--server URL --user NAME --password-file FILE [--ca-file FILE]` sends it to kxserver
// instead, signed in as that user (the password may come from KXHOST_PASSWORD).

#include "server/RequestServer.h"

namespace kxhost {

// The server options of the database that --db and --demo name.
kxserver::ServerOptions serverOptions(bool databaseGiven, bool demo);

// True when the command line asks for the request tool rather than the window.
bool isRequestCommand(int argc, char **argv);

// Exit status: 0 for a result >= 0, 1 for a failed request, 2 for a usage error.
int runRequestCommand(int argc, char **argv);

} // namespace kxhost
