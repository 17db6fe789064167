#pragma once

// The store interface that the request handlers are written against: one connection, its
// prepared statements and transactions, and the last failure by cause. The engines behind
// it (server/sqlite, server/postgres) keep their own SQL dialect, error codes and schema;
// handlers write portable SQL with "?" or "?N" placeholders and read typed columns.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kxserver {

class Database;
struct Migration;

// Why the last call failed, independent of the engine.
enum class ErrorCause {
    None,
    Busy,       // locked by another connection past the timeout
    Duplicate,  // a unique key is taken
    Constraint, // another rule of the schema (foreign key, check, not null)
    DiskFull,
    ReadOnly,
    CannotOpen, // file or server unreachable, no such database, login refused
    Corrupt,    // the file is damaged or no database at all
    IoError,
    Conflict,  // serialization failure or deadlock: the same work may succeed if run again
    BadData,   // a stored value that the answer cannot carry (hand-edited data)
    TimedOut,  // the request's time limit passed: its statement was cancelled
    Lost,      // the connection broke off (server restarted, backend ended, network)
    Ambiguous, // lost while a COMMIT was under way: it may or may not have been carried out
    Other,
};

// One column's value of the current row, read as a caller wants it, in one call: answers of
// a million rows read several million values.
struct ColumnValue
{
    enum class Kind {
        Null,
        Integer,
        NotInteger, // an integer was wanted, the stored value is none (a hand-typed text)
        Real,
        Text,
    };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    const char *text = ""; // UTF-8, valid until the next step or reset
    int length = 0;
};

// One engine's prepared statement. Parameters and columns are 0-based here; the wrapper
// below keeps the 1-based parameter numbers of SQL.
class StatementBackend
{
public:
    enum class Step { Row, Done, Error };
    enum class Want { Integer, Real, Text };

    virtual ~StatementBackend() = default;
    virtual void bindInt(int index, qint64 value) = 0;
    virtual void bindText(int index, const QByteArray &utf8) = 0;
    virtual void bindNull(int index) = 0;
    virtual Step step() = 0;
    virtual void reset() = 0;
    virtual bool isNull(int column) const = 0;
    // nullopt when the stored value is no integer (a text typed into an integer column).
    virtual std::optional<qint64> columnInteger(int column) const = 0;
    virtual double columnDouble(int column) const = 0;
    // The column's UTF-8 bytes, valid until the next step or reset.
    virtual const char *columnUtf8(int column, int &length) const = 0;
    // Rows inserted, changed or removed by the statement's last run.
    virtual qint64 rowsAffected() const = 0;
    // The value as wanted, or Null; the calls above by default, an engine may do better.
    virtual ColumnValue value(int column, Want want) const;
    // The first `count` columns of the row at once, column i as wants[i] into out[i]: one
    // call a row where an answer of a million rows would make one a value.
    virtual void values(int count, const Want *wants, ColumnValue *out) const;

protected:
    // value() of a value that is not Null, from an engine's own reads of it: integer() the
    // stored integer or nullopt, real() the number, text(length) the UTF-8 bytes.
    template <class Integer, class Real, class Text>
    static ColumnValue makeValue(Want want, Integer &&integer, Real &&real, Text &&text)
    {
        ColumnValue v;
        switch (want) {
        case Want::Integer:
            if (const std::optional<qint64> i = integer()) {
                v.kind = ColumnValue::Kind::Integer;
                v.integer = *i;
            } else {
                v.kind = ColumnValue::Kind::NotInteger;
            }
            break;
        case Want::Real:
            v.kind = ColumnValue::Kind::Real;
            v.real = real();
            break;
        case Want::Text:
            v.kind = ColumnValue::Kind::Text;
            v.text = text(v.length);
            break;
        }
        return v;
    }
};

// Appends the text's UTF-8 to `out` without a QByteArray of its own: appending rows converts
// millions of values.
void appendUtf8(QByteArray &out, QStringView text);

// Rows appended to one table the engine's fastest way in (Database::appendRows): values a
// column at a time in the order the columns were named, endRow() after each row's last,
// finish() after the last row. Until finish() the connection serves nothing else: on
// PostgreSQL it is one COPY under way. Dropped unfinished, what was given is not added and
// the write transaction is to be rolled back.
class RowAppender
{
public:
    virtual ~RowAppender() = default;
    virtual void addInt(qint64 value) = 0;
    virtual void addText(QStringView value) = 0;
    // The same for text that is UTF-8 already (what the audit trail hashes and stores).
    virtual void addUtf8(QByteArrayView utf8) = 0;
    virtual void addNull() = 0;
    // False with the database's error set: the caller fails its write.
    virtual bool endRow() = 0;
    // Every row is in the table, its constraints and triggers run; false with the error set.
    virtual bool finish() = 0;
};

// A prepared statement as handlers use it: move-only, safe on an empty handle (a failed
// prepare), parameters numbered from 1 as in SQL.
class Statement
{
public:
    using Step = StatementBackend::Step;
    using Want = StatementBackend::Want;

    Statement() = default;
    explicit Statement(std::unique_ptr<StatementBackend> backend)
        : m_backend(std::move(backend))
    {}
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    ~Statement();

    bool isValid() const { return m_backend != nullptr; }

    void bindInt(int index, qint64 value);
    void bindText(int index, const QString &value);
    // The same for text that is UTF-8 already.
    void bindUtf8(int index, const QByteArray &utf8);
    void bindNull(int index);

    Step step();
    // Makes the statement ready to run again with new bindings.
    void reset();

    bool isNull(int column) const;
    std::optional<qint64> columnInteger(int column) const;
    // The integer, 0 for Null or a value that is no integer.
    qint64 columnInt(int column) const { return columnInteger(column).value_or(0); }
    double columnDouble(int column) const;
    QString columnText(int column) const;
    const char *columnUtf8(int column, int &length) const;
    // Null on an empty handle.
    ColumnValue value(int column, Want want) const
    {
        return m_backend ? m_backend->value(column, want) : ColumnValue();
    }
    // Null for each on an empty handle.
    void values(int count, const Want *wants, ColumnValue *out) const
    {
        if (m_backend)
            m_backend->values(count, wants, out);
        else
            std::fill(out, out + count, ColumnValue());
    }
    qint64 rowsAffected() const;

private:
    friend class Database;
    // Gives a kept statement back to its connection (Database::prepareCached).
    void release();

    std::unique_ptr<StatementBackend> m_backend;
    Database *m_keeper = nullptr; // not owned: the connection that keeps it for the next use
    std::string m_keptSql;
};

class Database
{
public:
    enum class Engine { Sqlite, Postgres };

    Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    virtual ~Database() = default;

    virtual Engine engine() const = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // The file path or the connection URI without its password: what texts may show.
    const QString &path() const { return m_path; }

    // Runs SQL without results (several statements allowed, no parameters).
    virtual bool exec(const char *sql) = 0;
    virtual Statement prepare(const char *sql) = 0;
    // The same, from statements the connection keeps: when the Statement is destroyed it
    // goes back, reset, for the next call with the same SQL. For what every write runs (the
    // audit trail's appends), where preparing costs more than running. The Statement must
    // not outlive the connection.
    Statement prepareCached(const QByteArray &sql);
    // A query (one SELECT of one table) whose rows stay locked until the transaction ends,
    // so that what a write checks on them holds when it commits: Update for rows it will
    // change or remove, Share for rows it copies. Only inside a write transaction.
    enum class RowLock { Share, Update };
    virtual Statement prepareLocking(const char *sql, RowLock lock) = 0;

    // Transactions; Transaction below is how handlers use them.
    virtual bool beginRead() = 0;
    virtual bool beginWrite() = 0;
    // Serialises schema changes among every connection to the same database.
    virtual bool beginMigration() = 0;
    virtual bool commit() = 0;
    virtual bool rollback() = 0;

    // -1 with the error set when the version cannot be read; 0 for a new database.
    virtual int schemaVersion() = 0;
    virtual bool setSchemaVersion(int version) = 0;
    // This engine's migration steps, in order.
    virtual const std::vector<Migration> &migrations() const = 0;

    // The database's clock in local time, as days since 1899-12-30.
    virtual std::optional<double> currentDate() = 0;
    // The database's clock as seconds since the epoch: what every instance serving one
    // database agrees on, whatever the machines' own clocks say.
    virtual std::optional<qint64> currentUnixTime() = 0;
    // The SQL expression currentUnixTime() selects, for a query that reads the clock with
    // other things in one go (one round trip to a server instead of two).
    virtual const char *unixTimeSql() const = 0;
    // The database's clock in UTC as "YYYY-MM-DDTHH:MM:SS.mmmZ": what the audit records,
    // the same whichever host or instance of the service made the change.
    std::optional<QString> utcTimestamp();
    // The SQL expression utcTimestamp() selects, for a query that reads the clock with
    // other things in one go.
    virtual const char *utcTimestampSql() const = 0;
    // Inside a write transaction: holds the end of one of the database's hash chains (the
    // audit trail, the security log) until the transaction ends, so that two writes that
    // commit at once append in one order. SQLite's write transaction holds it already.
    enum class Chain { Audit = 1, Security = 2 };
    virtual bool lockChain(Chain chain) = 0;
    // The first row of a query (no parameters) run after lockChain(), so that it sees what
    // the chain's last holder committed: its first `columns` values as UTF-8, nullopt for a
    // Null; an empty row when the query has none. nullopt with the error set when either
    // fails. PostgreSQL sends both in one round trip.
    using TextRow = std::vector<std::optional<QByteArray>>;
    virtual std::optional<TextRow> lockChainAndQuery(Chain chain, const QByteArray &sql,
                                                     int columns);
    // Inside a write transaction: a statement without rows (an INSERT of the audit trail)
    // that is the transaction's last before its commit. PostgreSQL sends it and the COMMIT
    // together in one round trip; its failure fails commit(), and the server then carries
    // out nothing of the transaction. SQLite, which has no round trips to save, runs it at
    // once. False with the error set when it cannot be taken or, run at once, fails.
    virtual bool runAtCommit(Statement &&st);
    // The same for the chain's lock (lockChain): PostgreSQL sends it first of what goes with
    // the COMMIT, so that the statements after it run once the chain's end is held, each with
    // a snapshot of its own that sees what the lock's last holder committed.
    virtual bool lockChainAtCommit(Chain chain) { return lockChain(chain); }
    virtual bool isReadOnly() const = 0;
    // Whether a write could be committed now, asked cheaply and within the time limit: on
    // PostgreSQL whether the server takes writes on this session (a standby in recovery or a
    // read-only default does not); on SQLite whether the connection, the file and its disk
    // do; `why` says why not. nullopt with the error set when the database cannot be asked.
    virtual std::optional<bool> acceptsWrites(QString &why) = 0;

    // Inside a write transaction: ids for `count` new rows of `table`, whose key `column`
    // the database numbers, this transaction's alone, so that rows appended with them
    // (appendRows) meet no other writer's and the caller knows each row's id without reading
    // it back. Names are the program's own constants, never input. nullopt with the error.
    virtual std::optional<std::vector<qint64>> newRowIds(const char *table, const char *column,
                                                         qint64 count) = 0;
    // Inside a write transaction: appends rows to `table` (columns: its column names, comma
    // separated, the program's own constants) the engine's fastest way: COPY on PostgreSQL,
    // one prepared insert run per row on SQLite. Null with the error set when it cannot
    // start.
    virtual std::unique_ptr<RowAppender> appendRows(const char *table, const char *columns) = 0;

    // Whether the connection can still serve, found without waiting: a server that went away
    // while the connection was idle (restarted, the backend ended) is noticed here, before a
    // request is given a connection that would fail it.
    virtual bool checkAlive() { return isOpen(); }

    // A time limit for what follows: past it the running statement is cancelled and every
    // call fails with ErrorCause::TimedOut at once, whatever the database does (a stalled
    // server included). On PostgreSQL the connection is then given up (closed, its backend
    // told to cancel from another thread): a request never waits for the cancel. 0 or less:
    // no limit.
    using Clock = std::chrono::steady_clock;
    void setTimeLimit(int ms);
    // The same with the end given: a request that opens a new connection on the way keeps
    // its own end. ms is the limit as texts name it.
    void setDeadline(std::optional<Clock::time_point> end, int ms);
    // The same limit again from now: a sign-in's statements after its hashing get the whole
    // limit, as a request's do.
    void restartTimeLimit() { setTimeLimit(m_timeLimitMs); }
    int timeLimitMs() const { return m_timeLimitMs; }
    // Whether the limit passed during a call since it was set.
    bool timeLimitHit() const { return m_timeLimitHit; }

    // Where the full texts of failures go when their reader is someone else than the
    // operator (a remote client): the sink keeps the text, with nothing secret in it, and
    // answers a reference for the plain words the reader gets. Not set: errorText() is the
    // full text.
    using FailureLog = std::function<QString(const QString &fullText)>;
    void setFailureLog(FailureLog log) { m_failureLog = std::move(log); }

    // Inside a write Transaction: what a check reads there is locked for the transaction.
    bool isWriting() const { return m_writing; }

    ErrorCause errorCause() const { return m_cause; }
    // The engine's own message of the last failure, for support.
    const QString &errorMessage() const { return m_errorMessage; }
    // The last failure in words for the user, with the engine's message for support (or,
    // with a failure log, a reference to it).
    QString errorText() const;
    // The words alone.
    QString plainErrorText() const;
    bool lastErrorIsDuplicate() const { return m_cause == ErrorCause::Duplicate; }
    // The failure may not recur when the whole transaction is run again.
    bool lastErrorIsRetryable() const { return m_cause == ErrorCause::Conflict; }
    // The last failure leaves a COMMIT's outcome unknown (the connection broke, or the time
    // limit passed, while it was under way): the write may have been applied.
    bool lastErrorIsAmbiguous() const
    {
        return m_cause == ErrorCause::Ambiguous ||
               (m_cause == ErrorCause::TimedOut && m_timeLimitAmbiguous);
    }

    void setError(ErrorCause cause, const QString &message);
    void clearError();

protected:
    // The engine's part of setTimeLimit: m_deadline is set (nullopt: none).
    virtual void timeLimitChanged() {}
    // A call found the limit passed: records it and fails with TimedOut. ambiguous: the
    // call was a COMMIT, which the server may have carried out.
    void failTimeLimit(bool ambiguous);
    bool deadlinePassed() const { return m_deadline && Clock::now() >= *m_deadline; }
    // The engines' close(): the kept statements belong to the connection that ends.
    void dropKeptStatements() { m_kept.clear(); }
    // The engine's own statement behind a handle (null for an empty one): an engine that
    // sends a statement its own way (a pipeline) reaches it here.
    static StatementBackend *backendOf(Statement &st) { return st.m_backend.get(); }

    QString m_path;
    std::optional<Clock::time_point> m_deadline;

private:
    ErrorCause m_cause = ErrorCause::None;
    QString m_errorMessage;
    int m_timeLimitMs = 0;
    bool m_timeLimitHit = false;
    bool m_timeLimitAmbiguous = false;
    FailureLog m_failureLog;
    bool m_writing = false; // set by Transaction
    // Statements prepareCached() hands out again, by their SQL; owned.
    std::unordered_map<std::string, std::unique_ptr<StatementBackend>> m_kept;
    friend class Transaction;
    friend class Statement;
};

// A read or write transaction. A write transaction makes the checks a handler makes before
// it writes hold when it commits. SQLite: BEGIN IMMEDIATE, the one write lock at once.
// PostgreSQL: READ COMMITTED, where writers of different rows never wait for each other or
// fail for it: the rows a check relies on are locked (Database::prepareLocking), and unique
// keys settle what no lock can (a code taken at the same moment by another connection).
// Without commit() the destructor rolls back, keeping the failure that made it do so, so
// every early return leaves the data as it was.
class Transaction
{
public:
    enum class Kind { Read, Write, Migration };

    explicit Transaction(Database &db, Kind kind = Kind::Write);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();

    bool isActive() const { return m_active; }
    bool commit();

private:
    Database &m_db;
    bool m_active = false;
};

// Opens a store by its target: a postgresql:// (or postgres://) URI, else an SQLite file
// path. The connection is returned even when opening failed; see isOpen() and errorText().
enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };
struct OpenOptions
{
    int busyTimeoutMs = 5000;
    // PostgreSQL's password, taken from a file by the caller so that no command line holds
    // it; empty: libpq's own (the URI, PGPASSWORD, ~/.pgpass).
    QString password;
    // The request's end, which connecting keeps too (Database::setDeadline).
    std::optional<Database::Clock::time_point> deadline;
    int timeLimitMs = 0;
};
std::unique_ptr<Database> openDatabase(const QString &target, OpenMode mode, int busyTimeoutMs);
std::unique_ptr<Database> openDatabase(const QString &target, OpenMode mode,
                                       const OpenOptions &options);
bool isPostgresTarget(const QString &target);
// The target as texts may show it: a file path as it is, a URI without any password.
QString shownTarget(const QString &target);

} // namespace kxserver
