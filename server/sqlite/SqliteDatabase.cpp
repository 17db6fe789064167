#include "server/sqlite/SqliteDatabase.h"

#include "server/sqlite/OpenFileLocks.h"
#include "server/sqlite/SqliteSchema.h"

#include "runtime/rtl/PrivateFiles.h"

#include <QFile>
#include <QMutex>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <utility>

namespace kxserver {

namespace {

class SqliteStatement final : public StatementBackend
{
public:
    SqliteStatement(SqliteDatabase *db, sqlite3_stmt *stmt)
        : m_db(db)
        , m_stmt(stmt)
    {}
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    void bindInt(int index, qint64 value) override { sqlite3_bind_int64(m_stmt, index + 1, value); }
    void bindText(int index, const QByteArray &utf8) override
    {
        sqlite3_bind_text(m_stmt, index + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) override { sqlite3_bind_null(m_stmt, index + 1); }

    Step step() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return Step::Row;
        if (rc == SQLITE_DONE) {
            m_changes = sqlite3_changes64(m_db->handle());
            return Step::Done;
        }
        m_db->captureError(rc);
        return Step::Error;
    }
    void reset() override
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_changes = 0;
    }

    bool isNull(int column) const override
    {
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }
    std::optional<qint64> columnInteger(int column) const override
    {
        // A hand-edited text or real in an integer column is not read as some number.
        if (sqlite3_column_type(m_stmt, column) != SQLITE_INTEGER)
            return std::nullopt;
        return sqlite3_column_int64(m_stmt, column);
    }
    double columnDouble(int column) const override { return sqlite3_column_double(m_stmt, column); }
    const char *columnUtf8(int column, int &length) const override
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        if (!text) {
            length = 0;
            return "";
        }
        length = sqlite3_column_bytes(m_stmt, column);
        return text;
    }
    qint64 rowsAffected() const override { return m_changes; }
    ColumnValue value(int column, Want want) const override
    {
        // The type asked once, where the calls above would ask it for each.
        const int type = sqlite3_column_type(m_stmt, column);
        if (type == SQLITE_NULL)
            return ColumnValue();
        return makeValue(
            want,
            [&]() -> std::optional<qint64> {
                if (type != SQLITE_INTEGER)
                    return std::nullopt;
                return sqlite3_column_int64(m_stmt, column);
            },
            [&] { return sqlite3_column_double(m_stmt, column); },
            [&](int &length) { return columnUtf8(column, length); });
    }

    void values(int count, const Want *wants, ColumnValue *out) const override
    {
        for (int c = 0; c < count; ++c) {
            // The column's value looked up once and read off it: each sqlite3_column_* call
            // would look it up and check the connection again. The connection is used by
            // one thread at a time, which is what reading an unprotected value needs.
            sqlite3_value *v = sqlite3_column_value(m_stmt, c);
            const int type = sqlite3_value_type(v);
            if (type == SQLITE_NULL) {
                out[c] = ColumnValue();
                continue;
            }
            out[c] = makeValue(
                wants[c],
                [&]() -> std::optional<qint64> {
                    if (type != SQLITE_INTEGER)
                        return std::nullopt;
                    return sqlite3_value_int64(v);
                },
                [&] { return sqlite3_value_double(v); },
                [&](int &length) -> const char * {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
                    if (!text) {
                        length = 0;
                        return "";
                    }
                    length = sqlite3_value_bytes(v);
                    return text;
                });
        }
    }

private:
    SqliteDatabase *m_db; // not owned; outlives its statements
    sqlite3_stmt *m_stmt;
    qint64 m_changes = 0;
};

// SQLite has no bulk path of its own. In process there are no round trips to save, but a
// statement's run has a fixed cost (its cursors, the AUTOINCREMENT high mark read and
// written): rows go a batch to one multi-row INSERT, their values kept until it runs.
class SqliteAppender final : public RowAppender
{
public:
    static constexpr int BatchRows = 128;

    // columns: the count of the table's columns named; insert: "INSERT INTO t (cols) VALUES".
    SqliteAppender(SqliteDatabase *db, int columns, QByteArray insert)
        : m_db(db)
        , m_columns(columns)
        , m_insert(std::move(insert))
        , m_values(std::size_t(BatchRows * columns))
    {}
    ~SqliteAppender() override
    {
        sqlite3_finalize(m_full);
        sqlite3_finalize(m_rest);
    }

    void addInt(qint64 value) override
    {
        Value &v = next();
        v.kind = Value::Integer;
        v.integer = value;
    }
    void addText(QStringView value) override
    {
        Value &v = next();
        v.kind = Value::Text;
        v.text.resize(0); // keeps the capacity, from batch to batch
        appendUtf8(v.text, value);
    }
    void addUtf8(QByteArrayView utf8) override
    {
        Value &v = next();
        v.kind = Value::Text;
        v.text.resize(0);
        v.text.append(utf8);
    }
    void addNull() override { next().kind = Value::Null; }
    bool endRow() override
    {
        ++m_rows;
        m_used = 0;
        if (m_failed)
            return false;
        if (m_rows < BatchRows)
            return true;
        return run(m_full);
    }
    bool finish() override { return m_failed ? false : m_rows == 0 || run(m_rest); }

private:
    struct Value
    {
        enum Kind { Null, Integer, Text } kind = Null;
        qint64 integer = 0;
        QByteArray text;
    };

    Value &next() { return m_values[std::size_t(m_rows * m_columns + m_used++)]; }

    // The statement for the rows held, made on its first use (the full batch's is kept).
    bool run(sqlite3_stmt *&stmt)
    {
        if (!stmt) {
            QByteArray sql = m_insert;
            for (int r = 0; r < m_rows; ++r) {
                sql += r ? ", (?" : " (?";
                for (int c = 1; c < m_columns; ++c)
                    sql += ", ?";
                sql += ')';
            }
            const int rc = sqlite3_prepare_v3(m_db->handle(), sql.constData(), -1,
                                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK) {
                m_db->captureError(rc);
                m_failed = true;
                return false;
            }
        }
        // The texts stay where they are until the step: SQLite reads them there.
        for (int i = 0; i < m_rows * m_columns; ++i) {
            const Value &v = m_values[std::size_t(i)];
            switch (v.kind) {
            case Value::Null:
                sqlite3_bind_null(stmt, i + 1);
                break;
            case Value::Integer:
                sqlite3_bind_int64(stmt, i + 1, v.integer);
                break;
            case Value::Text:
                // Never a null pointer, which would bind NULL for an empty text.
                sqlite3_bind_text(stmt, i + 1, v.text.isNull() ? "" : v.text.constData(),
                                  int(v.text.size()), SQLITE_STATIC);
                break;
            }
        }
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE)
            m_db->captureError(sqlite3_extended_errcode(m_db->handle()));
        sqlite3_reset(stmt);
        m_failed = rc != SQLITE_DONE;
        m_rows = 0;
        return !m_failed;
    }

    SqliteDatabase *m_db; // not owned; outlives the appender
    const int m_columns;
    const QByteArray m_insert;
    std::vector<Value> m_values; // the batch's, row by row
    int m_rows = 0;              // complete rows held
    int m_used = 0;              // values of the row being given
    bool m_failed = false;
    sqlite3_stmt *m_full = nullptr; // BatchRows rows
    sqlite3_stmt *m_rest = nullptr; // the last, fewer rows
};

// The files the connections of this process hold, by device and inode.
QMutex claimsMutex;
std::set<std::pair<quint64, quint64>> claimedFiles;

ErrorCause causeOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorCause::Busy;
    case SQLITE_FULL:
        return ErrorCause::DiskFull;
    case SQLITE_READONLY:
        return ErrorCause::ReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return ErrorCause::CannotOpen;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return ErrorCause::Corrupt;
    case SQLITE_IOERR:
        return ErrorCause::IoError;
    case SQLITE_CONSTRAINT:
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            return ErrorCause::Duplicate;
        return ErrorCause::Constraint;
    default:
        return ErrorCause::Other;
    }
}

} // namespace

SqliteDatabase::~SqliteDatabase()
{
    close();
}

bool SqliteDatabase::open(const QString &path, OpenMode mode, int busyTimeoutMs)
{
    close();
    clearError();
    m_path = path;
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    const QByteArray file = path.toUtf8();
    // A database this program makes is its user's alone, and so are the -wal and -shm that
    // SQLite makes beside it with the database's mode.
    if (mode == OpenMode::ReadWriteCreate && !path.isEmpty() && path != QLatin1String(":memory:") &&
        !path.startsWith(QLatin1String("file:")))
        kxrt::CreatePrivateFile(path);
    const int rc = sqlite3_open_v2(file.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 hands back a handle even on failure; it carries the message.
        captureError(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    if (!claimFile()) {
        close();
        return false;
    }
    m_busyTimeoutMs = busyTimeoutMs;
    sqlite3_busy_handler(m_db, &SqliteDatabase::busy, this);
    timeLimitChanged();
    if (!exec("PRAGMA foreign_keys = ON")) {
        close();
        return false;
    }
    if (mode == OpenMode::ReadOnly || isReadOnly()) {
        if (!exec("SELECT count(*) FROM sqlite_schema")) {
            close();
            return false;
        }
        return true;
    }
    // Reading the journal mode also proves that the file is a database at all. SQLite
    // answers the mode it is in: a file system without the shared memory WAL needs keeps
    // the old journal, and readers would then wait on every writer.
    sqlite3_stmt *st = nullptr;
    int wal = sqlite3_prepare_v2(m_db, "PRAGMA journal_mode = WAL", -1, &st, nullptr);
    QString journal;
    if (wal == SQLITE_OK) {
        wal = sqlite3_step(st);
        if (wal == SQLITE_ROW) {
            journal = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            wal = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    if (wal != SQLITE_OK) {
        captureError(wal);
        close();
        return false;
    }
    if (journal.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        setError(ErrorCause::CannotOpen,
                 QStringLiteral("文件系统不支持WAL日志模式，数据库停留在“%1”模式").arg(journal));
        close();
        return false;
    }
    // An acknowledged write survives a power cut: in WAL mode FULL syncs the log at every
    // commit, NORMAL only at checkpoints.
    if (!exec("PRAGMA synchronous = FULL")) {
        close();
        return false;
    }
    return true;
}

void SqliteDatabase::close()
{
    dropKeptStatements();
    if (m_db) {
        // Statements are finalized by their owners; sqlite3_close_v2 defers the close
        // until the last of them is gone.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    if (m_claimed) {
        const QMutexLocker lock(&claimsMutex);
        claimedFiles.erase(*m_claimed);
        m_claimed.reset();
    }
}

bool SqliteDatabase::claimFile()
{
    if (!OpenFileDescriptionLocksInUse())
        return true;
    // By device and inode: a path names a file in more than one way. SQLite has created
    // the file by now; a name with no file (an in-memory database) shares no lock.
    struct stat st = {};
    if (stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return true;
    const std::pair<quint64, quint64> id(quint64(st.st_dev), quint64(st.st_ino));
    const QMutexLocker lock(&claimsMutex);
    if (!claimedFiles.insert(id).second) {
        setError(ErrorCause::CannotOpen,
                 QStringLiteral("数据库文件“%1”已由本进程打开").arg(m_path));
        return false;
    }
    m_claimed = id;
    return true;
}

bool SqliteDatabase::exec(const char *sql)
{
    if (!m_db) {
        captureError(SQLITE_MISUSE);
        return false;
    }
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        captureError(rc);
        return false;
    }
    return true;
}

Statement SqliteDatabase::prepare(const char *sql)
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
    return Statement(std::make_unique<SqliteStatement>(this, stmt));
}

std::optional<std::vector<qint64>> SqliteDatabase::newRowIds(const char *table, const char *column,
                                                             qint64 count)
{
    // The write transaction holds the file's one write lock: no other connection numbers a
    // row until it ends. SQLite gives a new row the largest id so far plus one, and with
    // AUTOINCREMENT never one it handed out before (sqlite_sequence keeps the high mark).
    if (!isWriting()) {
        setError(ErrorCause::Other, QStringLiteral("row ids are handed out in a write only"));
        return std::nullopt;
    }
    const QByteArray highest =
        QByteArray("ifnull((SELECT max(") + column + ") FROM " + table + "), 0)";
    const QByteArray sql = hasSequenceTable()
                               ? "SELECT max(" + highest +
                                     ", ifnull((SELECT seq FROM sqlite_sequence WHERE name = '" +
                                     table + "'), 0))"
                               : "SELECT " + highest;
    Statement st = prepare(sql.constData());
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    const qint64 last = st.columnInt(0);
    std::vector<qint64> ids(std::size_t(qMax<qint64>(count, 0)));
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = last + 1 + qint64(i);
    return ids;
}

bool SqliteDatabase::hasSequenceTable()
{
    Statement st = prepare("SELECT 1 FROM sqlite_schema WHERE name = 'sqlite_sequence'");
    return st.step() == Statement::Step::Row;
}

std::unique_ptr<RowAppender> SqliteDatabase::appendRows(const char *table, const char *columns)
{
    if (!m_db) {
        captureError(SQLITE_MISUSE);
        return nullptr;
    }
    int count = 1;
    for (const char *c = columns; *c; ++c)
        count += *c == ',' ? 1 : 0;
    return std::make_unique<SqliteAppender>(
        this, count, QByteArray("INSERT INTO ") + table + " (" + columns + ") VALUES");
}

bool SqliteDatabase::beginRead()
{
    return exec("BEGIN");
}

bool SqliteDatabase::beginWrite()
{
    // The write lock at once, so that a reader-turned-writer cannot deadlock against
    // another host.
    return exec("BEGIN IMMEDIATE");
}

bool SqliteDatabase::beginMigration()
{
    return beginWrite();
}

bool SqliteDatabase::commit()
{
    return exec("COMMIT");
}

bool SqliteDatabase::rollback()
{
    return exec("ROLLBACK");
}

int SqliteDatabase::schemaVersion()
{
    Statement st = prepare("PRAGMA user_version");
    if (st.step() != Statement::Step::Row)
        return -1;
    const int version = int(st.columnInt(0));
    // No program writes a version below zero: the file's header is damaged.
    if (version < 0) {
        setError(ErrorCause::Corrupt, QStringLiteral("版本号 %1 无效").arg(version));
        return -1;
    }
    return version;
}

bool SqliteDatabase::setSchemaVersion(int version)
{
    // PRAGMA takes no bound parameters; the value is our own integer.
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(version);
    return exec(sql.constData());
}

const std::vector<Migration> &SqliteDatabase::migrations() const
{
    return sqliteMigrations();
}

std::optional<double> SqliteDatabase::currentDate()
{
    Statement st = prepare("SELECT julianday('now', 'localtime') - 2415018.5");
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    return st.columnDouble(0);
}

const char *SqliteDatabase::utcTimestampSql() const
{
    return "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
}

bool SqliteDatabase::isReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

std::optional<bool> SqliteDatabase::acceptsWrites(QString &why)
{
    // The file's header is read under a shared lock: the connection and the file answer.
    Statement st = prepare("PRAGMA schema_version");
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    if (isReadOnly()) {
        why = QStringLiteral("the connection is read-only");
        return false;
    }
    // access() rather than the open descriptor's mode: a file made read-only (or immutable,
    // which refuses even root) after it was opened takes no write any more.
    const QByteArray file = QFile::encodeName(m_path);
    const QByteArray wal = file + "-wal";
    if (::access(file.constData(), W_OK) != 0 ||
        (::access(wal.constData(), F_OK) == 0 && ::access(wal.constData(), W_OK) != 0)) {
        why = QStringLiteral("the database file is not writable");
        return false;
    }
    struct statvfs fs
    {
    };
    if (::statvfs(file.constData(), &fs) == 0 &&
        (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0) {
        why = QStringLiteral("the disk of the database file is full");
        return false;
    }
    return true;
}

std::optional<qint64> SqliteDatabase::currentUnixTime()
{
    Statement st = prepare((QByteArray("SELECT ") + unixTimeSql()).constData());
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    return st.columnInteger(0);
}

const char *SqliteDatabase::unixTimeSql() const
{
    return "CAST(strftime('%s', 'now') AS INTEGER)";
}

void SqliteDatabase::timeLimitChanged()
{
    if (!m_db)
        return;
    if (m_deadline)
        sqlite3_progress_handler(m_db, 1000, &SqliteDatabase::progress, this);
    else
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

int SqliteDatabase::progress(void *self)
{
    return static_cast<SqliteDatabase *>(self)->deadlinePassed() ? 1 : 0;
}

int SqliteDatabase::busy(void *self, int count)
{
    auto *db = static_cast<SqliteDatabase *>(self);
    const Clock::time_point now = Clock::now();
    if (count == 0)
        db->m_busySince = now;
    if (db->deadlinePassed() ||
        now - db->m_busySince >= std::chrono::milliseconds(db->m_busyTimeoutMs))
        return 0;
    // Short sleeps at first, as sqlite3_busy_timeout's own: most locks are held briefly.
    std::this_thread::sleep_for(std::chrono::milliseconds(qMin(1 << qMin(count, 4), 25)));
    return 1;
}

void SqliteDatabase::captureError(int code)
{
    // A statement interrupted by the progress handler, or a lock given up, at the limit.
    if (deadlinePassed() && ((code & 0xff) == SQLITE_INTERRUPT || (code & 0xff) == SQLITE_BUSY)) {
        failTimeLimit(false);
        return;
    }
    const char *message = m_db ? sqlite3_errmsg(m_db) : nullptr;
    // With extended codes on, sqlite3_errmsg can lag behind for misuse; the code's own
    // text is the fallback.
    setError(causeOf(code), QString::fromUtf8(message && *message && code != SQLITE_MISUSE
                                                  ? message
                                                  : sqlite3_errstr(code)));
}

} // namespace kxserver
