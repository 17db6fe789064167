#include "server/Schema.h"

#include "server/SqliteDatabase.h"

#include <optional>

namespace kxserver {

namespace {

// Version 1: account sets, brokers, dictionaries, users and their grants.
// Broker ids are AUTOINCREMENT so that an id is never handed out twice: the list
// positions on ids, and a reused id would land on a stranger's record.
const char *const schemaV1 = R"sql(
CREATE TABLE account_set (
    id   INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL
);
CREATE TABLE broker (
    L_ID     INTEGER PRIMARY KEY AUTOINCREMENT,
    l_ztbh   INTEGER NOT NULL REFERENCES account_set(id),
    vc_qsdm  TEXT NOT NULL CHECK (vc_qsdm <> ''),
    vc_qsmc  TEXT NOT NULL CHECK (vc_qsmc <> ''),
    vc_xwhy  TEXT NOT NULL CHECK (vc_xwhy <> ''),
    vc_bfjzh TEXT NOT NULL DEFAULT '',
    l_qshylx INTEGER,
    UNIQUE (l_ztbh, vc_qsdm)
);
CREATE TABLE dictionary (
    kind TEXT NOT NULL,
    code TEXT NOT NULL,
    name TEXT NOT NULL,
    ord  INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (kind, code)
) WITHOUT ROWID;
CREATE INDEX dictionary_order ON dictionary (kind, ord, code);
CREATE TABLE app_user (
    id       INTEGER PRIMARY KEY,
    login    TEXT NOT NULL UNIQUE,
    name     TEXT NOT NULL,
    is_admin INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE book_grant (
    user_id INTEGER NOT NULL REFERENCES app_user(id) ON DELETE CASCADE,
    book_id INTEGER NOT NULL REFERENCES account_set(id) ON DELETE CASCADE,
    rights  INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (user_id, book_id)
) WITHOUT ROWID;
CREATE TABLE form_grant (
    user_id INTEGER NOT NULL REFERENCES app_user(id) ON DELETE CASCADE,
    form    TEXT NOT NULL,
    rights  INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (user_id, form)
) WITHOUT ROWID;
)sql";

// Version 2: sign-in for the network service. A user signs in with a password kept only as
// an argon2id hash (NULL: the user cannot sign in to the service); a disabled user cannot sign
// in and holds no sessions. A session is known by the hash of its token, never the token,
// so that a copy of the database lets nobody in. Failed sign-ins are counted per user and
// per address in the database, so that every instance of the service sees the same counts.
const char *const schemaV2 = R"sql(
ALTER TABLE app_user ADD COLUMN password_hash TEXT;
ALTER TABLE app_user ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
CREATE TABLE user_session (
    token_hash TEXT PRIMARY KEY,
    user_id    INTEGER NOT NULL REFERENCES app_user(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    last_seen  INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX user_session_user ON user_session (user_id);
CREATE TABLE signin_failure (
    scope    TEXT NOT NULL,
    subject  TEXT NOT NULL,
    failures INTEGER NOT NULL,
    first_at INTEGER NOT NULL,
    PRIMARY KEY (scope, subject)
);
)sql";

// Version 3: a version per broker row, raised by every change, so that an edit made on a
// record that someone else has changed since it was loaded is refused instead of silently
// overwriting the other change.
const char *const schemaV3 = R"sql(
ALTER TABLE broker ADD COLUMN row_version INTEGER NOT NULL DEFAULT 1;
)sql";

bool setVersion(Database &db, int version)
{
    // PRAGMA takes no bound parameters; the value is our own integer.
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(version);
    return db.exec(sql.constData());
}

} // namespace

const std::vector<Migration> &schemaMigrations()
{
    static const std::vector<Migration> steps = {
        {1, "account sets, brokers, dictionaries, users, grants", schemaV1},
        {2, "passwords, sessions, failed sign-ins", schemaV2},
        {3, "broker row versions", schemaV3},
    };
    return steps;
}

int latestSchemaVersion()
{
    return schemaMigrations().back().version;
}

namespace {

// The file's version; nullopt when it cannot be read (the reason is the database's error).
std::optional<int> readVersion(Database &db)
{
    Statement st = db.prepare("PRAGMA user_version");
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    return int(st.columnInt(0));
}

} // namespace

int schemaVersion(Database &db)
{
    return readVersion(db).value_or(-1);
}

bool migrateSchema(Database &db, const std::vector<Migration> &steps, const SeedFunction &seed,
                   QString &error)
{
    const int latest = steps.empty() ? 0 : steps.back().version;
    // Up to date is the common case, and the only one a read-only file can serve: it is
    // answered without taking the write lock.
    if (schemaVersion(db) == latest)
        return true;
    bool fresh = false;
    for (;;) {
        // The version is read inside the write transaction: a second host opening the
        // same new file waits here and then sees the first host's work.
        Transaction tx(db);
        if (!tx.isActive()) {
            error = db.errorText();
            return false;
        }
        const std::optional<int> read = readVersion(db);
        if (!read) {
            error = db.errorText();
            return false;
        }
        const int current = *read;
        // No program writes a version below zero: the file's header is damaged.
        if (current < 0) {
            error = QStringLiteral("数据库文件“%1”已损坏或不是数据库（版本号 %2 无效）")
                        .arg(db.path())
                        .arg(current);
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
            if (!db.exec(step.sql) || !setVersion(db, step.version)) {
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
