// kxhost: the fund-accounting host. With --request it is a command-line tool that runs one
// server request; without it, it is the desktop host that loads the module.

#include "host/GuiHost.h"
#include "host/RequestCli.h"

int main(int argc, char **argv)
{
    if (kxhost::isRequestCommand(argc, argv))
        return kxhost::runRequestCommand(argc, argv);
    return kxhost::runHostWindow(argc, argv);
}
