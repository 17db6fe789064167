#pragma once

// The PostgreSQL store, on libpq: one connection to the department's database. Handlers'
// "?" and "?N" placeholders become "$N"; statements are prepared on the server once per
// connection and parameter types and reused. Write transactions are READ COMMITTED with
// row locks (prepareLocking: FOR UPDATE, FOR SHARE) on what their checks rely on: under
// SERIALIZABLE, writers of different records of one account set failed each other through
// predicate locks on the same index pages, and many clients at once exhausted the retries.
//
// Every exchange with the server goes through libpq's non-blocking calls and poll(), so that
// a time limit holds whatever the server does: a stalled server (stopped, swapping, a
// network that drops packets) is given up at the limit, its connection closed and its
// backend cancelled from a thread that nobody waits for. TCP keepalives and a user timeout
// find a dead peer within about 9 s, on an idle pooled connection as on one that waits for
// an answer; connecting is bounded per host.

#include "server/Database.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace kxserver {

class PostgresDatabase : public Database
{
public:
    PostgresDatabase() = default;
    ~PostgresDatabase() override;

    // uri: postgresql://user@host:port/database?options. lockTimeoutMs bounds how long a
    // statement waits for another connection's lock. password: given apart from the URI
    // (read from a file), else libpq's own (the URI, PGPASSWORD, ~/.pgpass).
    bool open(const QString &uri, bool readOnly, int lockTimeoutMs, const QString &password = {});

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
    std::optional<qint64> currentUnixTime() override;
    const char *unixTimeSql() const override;
    const char *utcTimestampSql() const override;
    bool lockChain(Chain chain) override;
    std::optional<TextRow> lockChainAndQuery(Chain chain, const QByteArray &sql,
                                             int columns) override;
    bool runAtCommit(Statement &&st) override;
    bool lockChainAtCommit(Chain chain) override;
    bool isReadOnly() const override { return m_readOnly; }
    std::optional<bool> acceptsWrites(QString &why) override;
    bool checkAlive() override;
    std::optional<std::vector<qint64>> newRowIds(const char *table, const char *column,
                                                 qint64 count) override;
    std::unique_ptr<RowAppender> appendRows(const char *table, const char *columns) override;

    PGconn *handle() const { return m_conn; }
    // The backend's process id (0 without a connection), for tests that end it.
    int backendPid() const;

    // Warnings the server sent on this connection (the last few), which would otherwise only
    // reach stderr: a warning means a fault of ours, such as a ROLLBACK outside a transaction.
    const QStringList &serverWarnings() const { return m_warnings; }

    // Records a failed result (or, for null, the connection's message).
    void captureError(const PGresult *result);
    // The server-side name of the statement for this SQL and these parameter types,
    // prepared on first use; empty with the error set when preparing failed.
    QByteArray preparedName(const QByteArray &sql, const std::vector<unsigned> &types);
    // Runs a prepared statement within the time limit; its result (owned by the caller),
    // or null with the error set.
    PGresult *execPrepared(const QByteArray &name, const std::vector<const char *> &values,
                           const std::vector<int> &lengths);

    // COPY ... FROM STDIN: starts it (false with the error set), sends its data (within the
    // time limit, whatever the server does), ends it with the server's verdict on the rows,
    // or abandons it, keeping the error that made the caller give up.
    bool startCopy(const QByteArray &sql);
    bool putCopyData(const char *data, int length);
    bool endCopy();
    void abandonCopy();

    // "?" / "?N" placeholders outside quotes and comments as "$N".
    static QByteArray translatePlaceholders(const char *sql);
    // The URI with its passwords, if any, left out: what messages may show.
    static QString redactedUri(const QString &uri);

private:
    bool connect(const QByteArray &conninfo, const QString &password);
    bool connectOne(const std::vector<QByteArray> &keys, const std::vector<QByteArray> &values,
                    Clock::time_point end);
    // Waits for the answer to what was sent; the last result, or the first that failed,
    // or null with the error set (the connection lost, or given up at the time limit).
    PGresult *await(bool commit);
    // Waits until the socket is ready for events or the time limit passes (false: the
    // connection was given up). readable: the server sent something.
    bool waitSocket(short events, bool commit, bool &readable);
    // Past the time limit: the connection goes, its backend is told to cancel.
    void abandon(bool commit);
    // Before a call: false with TimedOut when the limit has passed already.
    bool withinLimit();
    // ok: what a PQsend* call answered; false with the error set (and a broken connection
    // closed) when it failed.
    bool sent(int ok);
    // Sends what libpq holds, reading what arrives meanwhile; false with the error set.
    bool flushOutput(bool commit);
    // A PQputCopyData or PQputCopyEnd that answered -1: the server's own reason (a COPY it
    // refused mid-way) if it sent one, else the connection's.
    void copyFailed();
    // Offers one COPY call to libpq until it takes it, within the request's limit: `put`
    // answers as PQputCopyData and PQputCopyEnd do (1 taken, 0 full, -1 failed).
    bool offerCopy(const std::function<int(PGconn *)> &put);
    // Reads the results still due until none is left; false when the connection failed.
    bool drainResults();
    // Sends the commands (each one PQsend* call of the extended protocol) and a sync as one
    // pipeline and reads their answers: one round trip for them all. results[i] is command
    // i's result (owned by the caller), null for one the server skipped after an earlier
    // one failed. False with the first failure's error, or the connection's (then closed).
    // commit: the last command is a COMMIT, whose outcome a broken connection leaves unknown.
    using Send = std::function<int(PGconn *)>;
    bool pipeline(const std::vector<Send> &commands, bool commit, std::vector<PGresult *> &results);
    // Waits until a result can be read without blocking; false when the connection was
    // lost or given up (error set).
    bool awaitResult(bool commit);
    // The statements runAtCommit() took, sent with the COMMIT: false with the error of the
    // first that failed or of the COMMIT.
    bool commitWithStatements();
    // The message with any password of the target made unreadable.
    QString scrubbed(QString message) const;
    bool run(const char *sql);
    bool begin(const char *sql);
    // Open, aborted or not; false when idle or without a connection.
    bool inTransaction() const;
    static void receiveNotice(void *self, const char *message);

    PGconn *m_conn = nullptr;
    bool m_readOnly = false;
    QHash<QByteArray, QByteArray> m_prepared; // SQL + types -> statement name
    std::vector<Statement> m_atCommit;        // runAtCommit()'s, ready (prepared), in order
    QStringList m_warnings;
    QStringList m_secrets; // the target's passwords, kept out of every message
    bool m_connected = false;
};

} // namespace kxserver
