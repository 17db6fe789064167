/*
 * Wraps a SQLite connection, its statements and its write transactions. Database opens the file
 * and prepares SQL; a Statement that could not be prepared ignores its bindings and answers Error
 * from step(), with the cause still held in the Database. The three classes share that one error
 * record, which later successes leave alone until clearError() or the next failure. Transaction
 * takes the write lock on construction and rolls back on destruction unless commit() succeeded.
 */
#include "server/SqliteDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace kxserver {

Statement::Statement(Statement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
{}

Statement &Statement::operator=(Statement &&other) noexcept
{
    // Assigning to itself would finalize the statement and then keep the dangling pointer.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bindInt(int index, qint64 value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bindText(int index, const QString &value)
{
    if (!m_stmt)
        return;
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone when this returns. A null
    // QString is stored as empty text, not as NULL; bindNull() is for that.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bindNull(int index)
{
    if (m_stmt)
        sqlite3_bind_null(m_stmt, index);
}

Statement::Step Statement::step()
{
    if (!m_stmt)
        return Step::Error;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return Step::Row;
    if (rc == SQLITE_DONE)
        return Step::Done;
    m_db->captureError(rc);
    return Step::Error;
}

void Statement::reset()
{
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the old values; clearing them makes a parameter that is not bound again
    // NULL instead of the previous run's value.
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::isNull(int column) const
{
    return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

// NULL also reads as 0; isNull() tells the two apart.
qint64 Statement::columnInt(int column) const
{
    return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
}

double Statement::columnDouble(int column) const
{
    return m_stmt ? sqlite3_column_double(m_stmt, column) : 0.0;
}

QString Statement::columnText(int column) const
{
    int length = 0;
    const char *text = columnUtf8(column, length);
    return QString::fromUtf8(text, length);
}

const char *Statement::columnUtf8(int column, int &length) const
{
    length = 0;
    if (!m_stmt)
        return "";
    // The text must be fetched before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted form.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return "";
    length = sqlite3_column_bytes(m_stmt, column);
    return text;
}

Database::~Database()
{
    close();
}

bool Database::open(const QString &path, Mode mode, int busyTimeoutMs)
{
    close();
    clearError();
    m_path = path;
    // Without SQLite's own mutex, the connection and its statements may be used by only one thread
    // at a time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 hands back a handle even on failure; it carries the message.
        captureError(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    // SQLite keeps this setting per connection, so it is needed at each open.
    if (!exec("PRAGMA foreign_keys = ON")) {
        close();
        return false;
    }
    // A write-protected file can open read-only even when writing was asked for, so the actual
    // state is checked too. Such a file cannot be switched to WAL and is probed with a plain read
    // instead.
    if (mode != Mode::ReadOnly && !isReadOnly()) {
        // Reading the journal mode also proves that the file is a database at all.
        if (!exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL")) {
            close();
            return false;
        }
    } else if (!exec("SELECT count(*) FROM sqlite_schema")) {
        close();
        return false;
    }
    return true;
}

void Database::close()
{
    if (m_db) {
        // Statements are finalized by their owners; a leftover would make this fail,
        // sqlite3_close_v2 defers the close until they are gone instead.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool Database::exec(const char *sql)
{
    if (!m_db) {
        captureError(SQLITE_MISUSE);
        return false;
    }
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        captureError(rc);
        return false;
    }
    return true;
}

// Only the first statement in sql is compiled. The result points back to this Database to report
// errors, so it must not outlive it.
Statement Database::prepare(const char *sql)
{
    if (!m_db) {
        captureError(SQLITE_MISUSE);
        return {};
    }
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        captureError(rc);
        sqlite3_finalize(stmt);
        return {};
    }
    return Statement(this, stmt);
}

qint64 Database::lastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool Database::isReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

QString Database::errorText() const
{
    QString text;
    // The low byte is the primary code, so one case covers its extended variants:
    // SQLITE_IOERR_READ is 266, and 266 & 0xff = 10, SQLITE_IOERR.
    switch (m_errorCode & 0xff) {
    case SQLITE_OK:
        return {};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = QStringLiteral("数据库正被其他用户占用，请稍后重试");
        break;
    case SQLITE_FULL:
        text = QStringLiteral("磁盘空间不足，数据未保存");
        break;
    case SQLITE_READONLY:
        text = QStringLiteral("数据库文件是只读的，数据未保存");
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        text = QStringLiteral("无法打开数据库文件“%1”").arg(m_path);
        break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        text = QStringLiteral("数据库文件“%1”已损坏或不是数据库").arg(m_path);
        break;
    case SQLITE_IOERR:
        text = QStringLiteral("读写数据库文件出错");
        break;
    case SQLITE_CONSTRAINT:
        text = QStringLiteral("数据不符合数据库约束，未保存");
        break;
    default:
        text = QStringLiteral("数据库操作失败");
        break;
    }
    return text + QStringLiteral("（%1）").arg(m_errorMessage);
}

bool Database::lastErrorIsConstraint() const
{
    return (m_errorCode & 0xff) == SQLITE_CONSTRAINT;
}

// Must run right after the failure, as the next call on the connection may replace the message.
// Without a connection the text comes from the code alone.
void Database::captureError(int code)
{
    m_errorCode = code;
    const char *message = m_db ? sqlite3_errmsg(m_db) : nullptr;
    // With extended codes on, sqlite3_errmsg can lag behind for misuse; the code's own
    // text is the fallback.
    m_errorMessage = QString::fromUtf8(message && *message ? message : sqlite3_errstr(code));
}

void Database::clearError()
{
    m_errorCode = 0;
    m_errorMessage.clear();
}

Transaction::Transaction(Database &db)
    : m_db(db)
{
    // If the lock is not won within the busy timeout, m_active stays false. Callers must check
    // isActive() first, or each write would commit on its own.
    m_active = m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (m_active) {
        // Keep the failure that made us roll back, not the rollback's own result.
        const int code = m_db.m_errorCode;
        const QString message = m_db.m_errorMessage;
        // SQLite may already have rolled back by itself, for example on a full disk; ROLLBACK then
        // fails and would overwrite the first error.
        m_db.exec("ROLLBACK");
        m_db.m_errorCode = code;
        m_db.m_errorMessage = message;
    }
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    if (!m_db.exec("COMMIT"))
        return false; // still active: the destructor rolls back
    m_active = false;
    return true;
}

} // namespace kxserver
