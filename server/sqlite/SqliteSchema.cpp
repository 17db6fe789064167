#include "server/sqlite/SqliteSchema.h"

#include <string>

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

// Version 4: the schema enforces what the server checks. The membership types get a table
// of their own that brokers reference; broker is rebuilt STRICT (a text can no longer
// land in an integer column) with the server's length rules, keeping its ids and its id
// counter; every foreign key has an index; the list reads a covering index instead of one
// table page per row.
const char *const schemaV4 = R"sql(
CREATE TABLE member_type (
    code INTEGER PRIMARY KEY,
    name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 100),
    ord  INTEGER NOT NULL DEFAULT 0
) STRICT;
INSERT INTO member_type (code, name, ord)
    SELECT CAST(code AS INTEGER), name, ord FROM dictionary
    WHERE kind = '券商会员类型' AND code <> '' AND code NOT GLOB '*[^0-9]*';
DELETE FROM dictionary WHERE kind = '券商会员类型';
CREATE TABLE broker_v2 (
    L_ID     INTEGER PRIMARY KEY AUTOINCREMENT,
    l_ztbh   INTEGER NOT NULL REFERENCES account_set(id),
    vc_qsdm  TEXT NOT NULL CHECK (length(vc_qsdm) BETWEEN 1 AND 20),
    vc_qsmc  TEXT NOT NULL CHECK (length(vc_qsmc) BETWEEN 1 AND 100),
    vc_xwhy  TEXT NOT NULL CHECK (length(vc_xwhy) BETWEEN 1 AND 20),
    vc_bfjzh TEXT NOT NULL DEFAULT '' CHECK (length(vc_bfjzh) <= 20),
    l_qshylx INTEGER REFERENCES member_type(code),
    row_version INTEGER NOT NULL DEFAULT 1,
    UNIQUE (l_ztbh, vc_qsdm)
) STRICT;
INSERT INTO broker_v2 (L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx, row_version)
    SELECT L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx, row_version FROM broker;
INSERT INTO sqlite_sequence (name, seq)
    SELECT 'broker_v2', 0 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'broker_v2');
UPDATE sqlite_sequence
    SET seq = max(seq, ifnull((SELECT seq FROM sqlite_sequence WHERE name = 'broker'), 0))
    WHERE name = 'broker_v2';
DROP TABLE broker;
ALTER TABLE broker_v2 RENAME TO broker;
CREATE INDEX broker_list ON broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx);
CREATE INDEX broker_member_type ON broker (l_qshylx);
CREATE INDEX book_grant_book ON book_grant (book_id);
)sql";

// Version 5: writes that are safe to send again. A write named with the client's id records
// its result and answer here, per user, in its own transaction; the same id again answers
// the record instead of writing. Records older than a day are removed (RequestLog.h).
const char *const schemaV5 = R"sql(
CREATE TABLE request_log (
    user_id     INTEGER NOT NULL REFERENCES app_user(id) ON DELETE CASCADE,
    request_id  TEXT NOT NULL CHECK (length(request_id) BETWEEN 1 AND 64),
    request     TEXT NOT NULL,
    params_hash TEXT NOT NULL,
    result      INTEGER NOT NULL,
    answer      TEXT NOT NULL DEFAULT '',
    made_at     INTEGER NOT NULL,
    PRIMARY KEY (user_id, request_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX request_log_age ON request_log (user_id, made_at);
CREATE INDEX request_log_made ON request_log (made_at);
)sql";

} // namespace

const char *const sqliteLogTables = R"sql(
CREATE TABLE audit_log (
    seq        INTEGER PRIMARY KEY,
    at         TEXT NOT NULL,
    user_login TEXT NOT NULL,
    user_name  TEXT NOT NULL,
    request    TEXT NOT NULL,
    action     TEXT NOT NULL,
    book_id    INTEGER NOT NULL,
    record_id  INTEGER NOT NULL,
    code       TEXT NOT NULL,
    changes    TEXT NOT NULL,
    client     TEXT NOT NULL,
    ref_id     INTEGER,
    prev_hash  TEXT NOT NULL,
    hash       TEXT NOT NULL
) STRICT;
CREATE TABLE security_log (
    seq       INTEGER PRIMARY KEY,
    at        TEXT NOT NULL,
    actor     TEXT NOT NULL,
    action    TEXT NOT NULL,
    subject   TEXT NOT NULL,
    detail    TEXT NOT NULL,
    client    TEXT NOT NULL,
    prev_hash TEXT NOT NULL,
    hash      TEXT NOT NULL
) STRICT;
CREATE TABLE audit_anchor (
    chain       TEXT PRIMARY KEY,
    seq         INTEGER NOT NULL,
    hash        TEXT NOT NULL,
    archived_at TEXT NOT NULL
) STRICT;
)sql";

namespace {

// Version 6: the audit trail of broker changes and the security log of users, rights and
// sign-ins (the tables of sqliteLogTables), then what serves and guards them. Each row
// carries the SHA-256 of the row before it and of its own content, so that a changed,
// removed or inserted row breaks the chain (kxadmin audit verify). The indexes serve a
// record's history, a time range, a user's changes and the deleted records of an account
// set, so that none of them reads the whole log. The triggers stop changes through SQL that
// means well; the chain is what shows changes made around them.
const char *const schemaV6AfterTables = R"sql(
CREATE INDEX audit_log_record ON audit_log (record_id, seq);
CREATE INDEX audit_log_time ON audit_log (at);
CREATE INDEX audit_log_user ON audit_log (user_login, at);
CREATE INDEX audit_log_deleted ON audit_log (book_id, seq) WHERE action = 'delete';
CREATE INDEX audit_log_restored ON audit_log (ref_id) WHERE action = 'restore';
CREATE INDEX security_log_time ON security_log (at);
CREATE TRIGGER audit_log_no_update BEFORE UPDATE ON audit_log
    BEGIN SELECT RAISE(ABORT, 'audit rows cannot be changed'); END;
CREATE TRIGGER security_log_no_update BEFORE UPDATE ON security_log
    BEGIN SELECT RAISE(ABORT, 'security log rows cannot be changed'); END;
)sql";

// Version 7: a session keeps the idle limit of the instance that signed its user in, so that
// every instance serving the database ends it at the same moment; the shortest limit among
// them no longer ends everyone's sessions. The absolute end was stored from the start
// (expires_at). Sessions made before this step carry no limit (NULL) and are judged by the
// limit of the instance that sees them, as they were before.
const char *const schemaV7 = R"sql(
ALTER TABLE user_session ADD COLUMN idle_timeout INTEGER
    CHECK (idle_timeout IS NULL OR idle_timeout > 0);
)sql";

// Version 8: the sign-in's sweep of ended sessions reads those alone. Each way a session
// ends has an index of its own: its absolute end, the end of its own idle limit (an index on
// the expression the sweep compares), and the last request of the sessions made before they
// kept a limit (NULL first, then the time), which the instance judging them measures by its
// own. A partial index would serve that term alone, but not as one arm of the sweep's OR.
const char *const schemaV8 = R"sql(
CREATE INDEX user_session_expires ON user_session (expires_at);
CREATE INDEX user_session_idle_end ON user_session ((last_seen + idle_timeout));
CREATE INDEX user_session_unlimited ON user_session (idle_timeout, last_seen);
)sql";

} // namespace

const std::vector<Migration> &sqliteMigrations()
{
    static const std::string schemaV6 = std::string(sqliteLogTables) + schemaV6AfterTables;
    static const std::vector<Migration> steps = {
        {1, "account sets, brokers, dictionaries, users, grants", schemaV1},
        {2, "passwords, sessions, failed sign-ins", schemaV2},
        {3, "broker row versions", schemaV3},
        {4, "member types, constraints in the schema, an index per foreign key", schemaV4},
        {5, "request ids of writes and their results", schemaV5},
        {6, "audit trail and security log", schemaV6.c_str()},
        {7, "each session's idle limit", schemaV7},
        {8, "indexes for the sweep of ended sessions", schemaV8},
    };
    return steps;
}

} // namespace kxserver
