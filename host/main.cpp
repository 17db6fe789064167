// kxhost: the fund-accounting host. With --request it is a command-line tool that runs one
// server request; without it, it is the desktop host that loads the module.

#include "host/RequestCli.h"

#include <cstdio>

namespace {

int runHostWindow(int, char **)
{
    std::fputs("kxhost: the host window is not built yet; use --request NAME --params XML\n",
               stderr);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (kxhost::isRequestCommand(argc, argv))
        return kxhost::runRequestCommand(argc, argv);
    return runHostWindow(argc, argv);
}
