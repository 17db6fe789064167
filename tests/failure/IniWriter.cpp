// A writer of the failure tests: writes COUNT keys "<prefix><i>" = "<i>" into section
// SECTION of FILE through TIniFile, one write each, and prints "ok <i>" (flushed) after each
// write that reported success, "error <i> <reason>" after each that did not. With "mem",
// each write goes through a TMemIniFile of its own (read, changed, UpdateFile), as the
// filter dialog saves.
//
//   kx_ini_writer FILE SECTION PREFIX COUNT [mem]

#include "runtime/rtl/IniFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const bool memory = argc == 6 && std::strcmp(argv[5], "mem") == 0;
    if (argc != 5 && !memory) {
        std::fprintf(stderr, "usage: %s FILE SECTION PREFIX COUNT [mem]\n", argv[0]);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString section = QString::fromLocal8Bit(argv[2]);
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    const int count = std::atoi(argv[4]);
    int failures = 0;
    kxrt::TIniFile ini(file);
    for (int i = 0; i < count; ++i) {
        try {
            if (memory) {
                kxrt::TMemIniFile copy(file);
                copy.WriteString(section, prefix + QString::number(i), QString::number(i));
                copy.UpdateFile();
            } else {
                ini.WriteString(section, prefix + QString::number(i), QString::number(i));
            }
            std::printf("ok %d\n", i);
        } catch (const kxrt::EIniFileException &e) {
            std::printf("error %d %s\n", i, e.what());
            ++failures;
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
