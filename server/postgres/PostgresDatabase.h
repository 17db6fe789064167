#pragma once

// The PostgreSQL store, on libpq: one connection to the department's database. Handlers'
// "?" and "?N" placeholders become "$N"; statements are prepared on the server once per
// connection and parameter types and reused. Write transactions are READ COMMITTED with
// row locks (prepareLocking: FOR UPDATE, FOR SHARE) on what their checks rely on: under
// SERIALIZABLE, writers of different records of one account set failed each other through
// predicate locks on the same index pages, and many clients at once exhausted the retries.

#include "server/Database.h"

#include <QHash>
#include <QStringList>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace kxserver {

class PostgresDatabase : public Database
{
public:
    PostgresDatabase() = default;
    ~PostgresDatabase() override;

    // uri: postgresql://user:password@host:port/database?options. lockTimeoutMs bounds
    // how long a statement waits for another connection's lock.
    bool open(const QString &uri, bool readOnly, int lockTimeoutMs);

    Engine engine() const override { return Engine::Postgres; }
    bool isOpen() const override;
    void close() override;

    bool exec(const char *sql) override;
    Statement prepare(const char *sql) override;
    Statement prepareLocking(const char *sql, RowLock lock) override;

    bool beginRead() override;
    bool beginWrite() override;
    bool beginMigration() override;
    bool commit() override;
    bool rollback() override;

    int schemaVersion() override;
    bool setSchemaVersion(int version) override;
    const std::vector<Migration> &migrations() const override;

    std::optional<double> currentDate() override;
    bool isReadOnly() const override { return m_readOnly; }

    PGconn *handle() const { return m_conn; }

    // statement_timeout of the connection's later statements; a round trip only when it
    // changes (a pooled connection keeps its service's bound from one request to the next).
    bool setStatementTimeout(int ms);

    // Warnings the server sent on this connection (the last few), which would otherwise only
    // reach stderr: a warning means a fault of ours, such as a ROLLBACK outside a transaction.
    const QStringList &serverWarnings() const { return m_warnings; }

    // Records a failed result (or, for null, the connection's message).
    void captureError(const PGresult *result);
    // The server-side name of the statement for this SQL and these parameter types,
    // prepared on first use; empty with the error set when preparing failed.
    QByteArray preparedName(const QByteArray &sql, const std::vector<unsigned> &types);

    // "?" / "?N" placeholders outside quotes and comments as "$N".
    static QByteArray translatePlaceholders(const char *sql);
    // The URI with its password, if any, left out: what messages may show.
    static QString redactedUri(const QString &uri);

private:
    bool run(const char *sql);
    bool begin(const char *sql);
    // Open, aborted or not; false when idle or without a connection.
    bool inTransaction() const;
    static void receiveNotice(void *self, const char *message);

    PGconn *m_conn = nullptr;
    bool m_readOnly = false;
    QHash<QByteArray, QByteArray> m_prepared; // SQL + types -> statement name
    QStringList m_warnings;
    int m_statementTimeoutMs = -1; // -1: the server's, not set by us
};

} // namespace kxserver
