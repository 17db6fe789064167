#pragma once

#include "server/Schema.h"

namespace kxserver {

// The PostgreSQL steps, the same versions as SQLite's; the version lives in the table
// kx_schema_version.
const std::vector<Migration> &postgresMigrations();

} // namespace kxserver
