#pragma once

#include "server/Schema.h"

namespace kxserver {

// The SQLite steps; the version lives in PRAGMA user_version.
const std::vector<Migration> &sqliteMigrations();

} // namespace kxserver
