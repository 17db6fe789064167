#pragma once

// `kxhost [--db FILE] [--user NAME]`: the desktop host. It serves the requests from the
// embedded server on the database, fills its colour block, loads the module from beside the
// executable and shows the module's window as its main window until it is closed.

namespace kxhost {

// Exit status: 0 after the window was closed, 1 when the host could not start (the reason
// was shown in a message box), 2 for a usage error.
int runHostWindow(int argc, char **argv);

} // namespace kxhost
