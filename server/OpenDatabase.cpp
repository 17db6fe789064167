/*
 * Chooses the engine by the target's prefix, then creates and opens its connection.
 */
#include "server/Database.h"

#include "server/postgres/PostgresDatabase.h"
#include "server/sqlite/SqliteDatabase.h"

namespace kxserver {

bool isPostgresTarget(const QString &target)
{
    return target.startsWith(QLatin1String("postgresql://")) ||
           target.startsWith(QLatin1String("postgres://"));
}

std::unique_ptr<Database> openDatabase(const QString &target, OpenMode mode, int busyTimeoutMs)
{
    if (isPostgresTarget(target)) {
        auto db = std::make_unique<PostgresDatabase>();
        // Both writable modes look the same to this engine.
        db->open(target, mode == OpenMode::ReadOnly, busyTimeoutMs);
        return db;
    }
    auto db = std::make_unique<SqliteDatabase>();
    db->open(target, mode, busyTimeoutMs);
    return db;
}

} // namespace kxserver
