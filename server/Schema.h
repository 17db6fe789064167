#pragma once

// Versioned schema migrations, the same steps on every store. Each store keeps its own
// SQL for each step (server/sqlite, server/postgres) and its own place for the version;
// the steps' numbers and meaning are shared. Each step brings the database from version - 1
// to version inside its own transaction, so that a failing step leaves the database at the
// version before it.

#include <QString>

#include <functional>
#include <vector>

namespace kxserver {

class Database;

struct Migration
{
    int version = 0;
    const char *summary = "";
    const char *sql = "";
};

// The last version this program knows (every store's steps end there).
int latestSchemaVersion();

// Fills a new database; runs inside the transaction that creates the schema.
using SeedFunction = std::function<bool(Database &db, QString &error)>;

// Brings the database to the last step's version. A new database (version 0) gets all
// steps and the seed in one transaction, so that it is either complete or still empty.
// A database of a later version than the last step is refused: this program would not
// know what its data mean.
bool migrateSchema(Database &db, const std::vector<Migration> &steps, const SeedFunction &seed,
                   QString &error);
// The same with the store's own steps.
bool migrateSchema(Database &db, const SeedFunction &seed, QString &error);

int schemaVersion(Database &db);

} // namespace kxserver
