/*
 * Picks the store from the target's text: a PostgreSQL URI opens PostgresDatabase, anything else
 * goes unchanged to SqliteDatabase. Opening and display share the same test, so a target opened as
 * PostgreSQL is also shown redacted.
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

QString shownTarget(const QString &target)
{
    return isPostgresTarget(target) ? PostgresDatabase::redactedUri(target) : target;
}

std::unique_ptr<Database> openDatabase(const QString &target, OpenMode mode, int busyTimeoutMs)
{
    OpenOptions options;
    options.busyTimeoutMs = busyTimeoutMs;
    return openDatabase(target, mode, options);
}

std::unique_ptr<Database> openDatabase(const QString &target, OpenMode mode,
                                       const OpenOptions &options)
{
    if (isPostgresTarget(target)) {
        auto db = std::make_unique<PostgresDatabase>();
        db->setDeadline(options.deadline, options.timeLimitMs);
        // Only ReadOnly is told apart here; every other mode opens alike.
        db->open(target, mode == OpenMode::ReadOnly, options.busyTimeoutMs, options.password);
        return db;
    }
    auto db = std::make_unique<SqliteDatabase>();
    db->open(target, mode, options.busyTimeoutMs);
    db->setDeadline(options.deadline, options.timeLimitMs);
    return db;
}

} // namespace kxserver
