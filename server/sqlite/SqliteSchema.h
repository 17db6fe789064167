#pragma once

#include "server/Schema.h"

namespace kxserver {

// The SQLite steps; the version lives in PRAGMA user_version.
const std::vector<Migration> &sqliteMigrations();

// The audit trail's and the security log's tables and the chains' anchors as version 6 made
// them, which an archive file of the logs keeps too, so that one walk verifies both. Part of
// that step and of the archive's layout: a change of the logs is a new step, not an edit here.
extern const char *const sqliteLogTables;

} // namespace kxserver
