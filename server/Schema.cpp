#include "server/Schema.h"

#include "server/Database.h"
#include "server/sqlite/SqliteSchema.h"

namespace kxserver {

int latestSchemaVersion()
{
    return sqliteMigrations().back().version;
}

int schemaVersion(Database &db)
{
    return db.schemaVersion();
}

bool migrateSchema(Database &db, const SeedFunction &seed, QString &error)
{
    return migrateSchema(db, db.migrations(), seed, error);
}

bool migrateSchema(Database &db, const std::vector<Migration> &steps, const SeedFunction &seed,
                   QString &error)
{
    const int latest = steps.empty() ? 0 : steps.back().version;
    // Up to date is the common case, and the only one a read-only file can serve: it is
    // answered without taking the write lock.
    if (db.schemaVersion() == latest)
        return true;
    bool fresh = false;
    for (;;) {
        // The version is read inside the migration's transaction: a second host opening
        // the same new database waits here and then sees the first host's work.
        Transaction tx(db, Transaction::Kind::Migration);
        if (!tx.isActive()) {
            error = db.errorText();
            return false;
        }
        const int current = db.schemaVersion();
        if (current < 0) {
            error = db.errorText();
            return false;
        }
        if (current > latest) {
            error = QStringLiteral("数据库版本 %1 高于本程序支持的版本 %2，请升级程序")
                        .arg(current)
                        .arg(latest);
            return false;
        }
        if (current == latest)
            return true;
        fresh = fresh || current == 0;
        for (const Migration &step : steps) {
            if (step.version <= current)
                continue;
            if (!db.exec(step.sql) || !db.setSchemaVersion(step.version)) {
                error = QStringLiteral("数据库升级到版本 %1 失败：%2")
                            .arg(step.version)
                            .arg(db.errorText());
                return false;
            }
            // A new database is built in one go; an existing one step by step.
            if (!fresh)
                break;
        }
        if (fresh && seed && !seed(db, error))
            return false;
        if (!tx.commit()) {
            error = db.errorText();
            return false;
        }
    }
}

} // namespace kxserver
