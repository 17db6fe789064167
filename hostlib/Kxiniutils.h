#pragma once

// The host's ini file and small ini helpers.
//
// The host's ini file is a setting of the host: by default
// QStandardPaths::writableLocation(AppConfigLocation) + "/kxhost.ini" (for the host
// application "kxhost" on Linux ~/.config/kxhost/kxhost.ini); the host or a test may point
// it elsewhere with SetIniFilename. Module code keeps its remembered choices there, for
// example the last filter conditions in the section "LastSelect".

#include "runtime/rtl/IniFiles.h"

#include <QString>

namespace kxlib {

QString IniFilename();
// An empty name restores the default.
void SetIniFilename(const QString &fileName);

// Reads an integer key. True when the file holds the key with an integer value (decimal, or
// hexadecimal after "$" or "0x"), which is then stored in `value`; otherwise false and `value`
// is left as it was. A file that is missing or cannot be read counts as not holding the key.
bool ReadIniValue(const QString &fileName, const QString &section, const QString &key, int &value);

// The host's ini file, read and written as any TCustomIniFile. Every write reaches the file
// at once (TIniFile), under the lock that several hosts of the user share; the file's folder is created when it does not exist yet, so that the
// first write on a new machine succeeds.
class TkxIniFile : public kxrt::TIniFile
{
public:
    TkxIniFile();
};

} // namespace kxlib
