#pragma once

// Administration of a production database: making it (schema, dictionaries, one
// administrator, no demo data), and its users, account sets and grants. What kxadmin runs;
// every command is one write transaction and leaves the database as it was on failure.

#include <QString>

#include <optional>

namespace kxserver {

class Database;

// Makes an empty database ready: the schema, the dictionaries and the administrator.
// A database that has a schema already is refused, never changed.
bool initDatabase(Database &db, const QString &adminLogin, const QString &adminName,
                  QString &error);

bool createUser(Database &db, const QString &login, const QString &name, bool administrator,
                QString &error);
bool addBook(Database &db, qint64 id, const QString &name, const QString &kind, QString &error);
// Grants rights on an account set (0: sight only) or replaces the user's earlier grant.
bool grantBook(Database &db, const QString &login, qint64 bookId, int rights, QString &error);
bool revokeBook(Database &db, const QString &login, qint64 bookId, QString &error);
// Rights on a form of the module, by its class name ("TFrmETFQSXXSZ").
bool grantForm(Database &db, const QString &login, const QString &form, int rights, QString &error);

// PostgreSQL: lets the service's role (an existing role, a plain identifier) read and write
// the data and sessions, but only read and insert into the audit trail and the security
// log: no UPDATE, DELETE or TRUNCATE there, so that the service cannot rewrite history.
bool grantServiceRole(Database &db, const QString &role, QString &error);

// Both chains walked: a line per log with the rows that fit, and the first that does not.
// False when a chain is broken or the database fails (error set).
bool verifyAudit(Database &db, QString &report, QString &error);

// Users, their grants and the account sets, one per line, for people to read.
std::optional<QString> describe(Database &db, QString &error);

// "read" (or "none") 0, "edit" 1, "delete" 2, "edit,delete" or "all" 3.
std::optional<int> parseRights(const QString &text);

} // namespace kxserver
