#pragma once

// A thin owner of one sqlite3 connection and its prepared statements. It adds nothing to
// SQLite but lifetime and error capture: every failing call leaves the SQLite code and
// message behind so that the request layer can turn them into a text for the user.

#include <QByteArray>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace kxserver {

class Database;

// One prepared statement. Move-only; finalized when it goes out of scope.
class Statement
{
public:
    enum class Step { Row, Done, Error };

    Statement() = default;
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    bool isValid() const { return m_stmt != nullptr; }

    // Parameters are 1-based as in SQLite. Texts are copied by SQLite.
    void bindInt(int index, qint64 value);
    void bindText(int index, const QString &value);
    void bindNull(int index);

    Step step();
    // Makes the statement ready to run again with new bindings.
    void reset();

    bool isNull(int column) const;
    qint64 columnInt(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    // The column's UTF-8 bytes, valid until the next step or reset.
    const char *columnUtf8(int column, int &length) const;

private:
    friend class Database;
    Statement(Database *db, sqlite3_stmt *stmt)
        : m_db(db)
        , m_stmt(stmt)
    {}

    Database *m_db = nullptr; // not owned; outlives the statement
    sqlite3_stmt *m_stmt = nullptr;
};

class Database
{
public:
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

    Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    // Opens the file and applies the connection settings that every user of the shared
    // file relies on: WAL journal, busy timeout, foreign keys.
    bool open(const QString &path, Mode mode, int busyTimeoutMs);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const QString &path() const { return m_path; }

    // Runs SQL without results (several statements allowed).
    bool exec(const char *sql);
    Statement prepare(const char *sql);

    qint64 lastInsertId() const;
    int changes() const;
    bool isReadOnly() const;

    // The SQLite result code and message of the last failure.
    int errorCode() const { return m_errorCode; }
    const QString &errorMessage() const { return m_errorMessage; }
    // The last failure in words for the user, with SQLite's own message for support.
    QString errorText() const;
    bool lastErrorIsConstraint() const;

    sqlite3 *handle() const { return m_db; }

private:
    friend class Statement;
    friend class Transaction;
    void captureError(int code);
    void clearError();

    sqlite3 *m_db = nullptr;
    QString m_path;
    int m_errorCode = 0;
    QString m_errorMessage;
};

// BEGIN IMMEDIATE ... COMMIT. A write transaction takes the write lock at once, so that a
// reader-turned-writer cannot deadlock against another host; without commit() the
// destructor rolls back, so every early return leaves the data as it was.
class Transaction
{
public:
    explicit Transaction(Database &db);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();

    bool isActive() const { return m_active; }
    bool commit();

private:
    Database &m_db;
    bool m_active = false;
};

} // namespace kxserver
