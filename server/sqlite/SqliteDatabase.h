#pragma once

// The SQLite store: one sqlite3 connection on a file, shared by the processes of one
// machine through WAL. It adds to SQLite only lifetime, error capture by cause, and the
// settings that every user of the shared file relies on.

#include "server/Database.h"

#include <optional>
#include <utility>

struct sqlite3;

namespace kxserver {

class SqliteDatabase : public Database
{
public:
    SqliteDatabase() = default;
    ~SqliteDatabase() override;

    // Opens the file with WAL journal (checked: a file system that refuses it is an
    // error), durable commits, the busy timeout and foreign keys.
    bool open(const QString &path, OpenMode mode, int busyTimeoutMs);

    Engine engine() const override { return Engine::Sqlite; }
    bool isOpen() const override { return m_db != nullptr; }
    void close() override;

    bool exec(const char *sql) override;
    Statement prepare(const char *sql) override;
    // The write transaction holds the database's one write lock already.
    Statement prepareLocking(const char *sql, RowLock) override { return prepare(sql); }

    bool beginRead() override;
    bool beginWrite() override;
    bool beginMigration() override;
    bool commit() override;
    bool rollback() override;

    int schemaVersion() override;
    bool setSchemaVersion(int version) override;
    const std::vector<Migration> &migrations() const override;

    std::optional<double> currentDate() override;
    const char *utcTimestampSql() const override;
    // BEGIN IMMEDIATE took the file's one write lock: every chain is held already.
    bool lockChain(Chain) override { return true; }
    bool isReadOnly() const override;
    std::optional<bool> acceptsWrites(QString &why) override;
    std::optional<std::vector<qint64>> newRowIds(const char *table, const char *column,
                                                 qint64 count) override;
    std::unique_ptr<RowAppender> appendRows(const char *table, const char *columns) override;

    sqlite3 *handle() const { return m_db; }
    // Records the failure of an SQLite call on this connection.
    void captureError(int code);
    std::optional<qint64> currentUnixTime() override;
    const char *unixTimeSql() const override;

protected:
    void timeLimitChanged() override;

private:
    // With open file description locks (OpenFileLocks.h) the process keeps one connection
    // per file: false, with the error set, when another one of the process holds this file.
    bool claimFile();
    // Whether some table of the file numbers its rows with AUTOINCREMENT.
    bool hasSequenceTable();

    // SQLite asks between its steps whether to go on, and the busy handler whether to wait
    // on for another connection's lock: both stop at the time limit.
    static int progress(void *self);
    static int busy(void *self, int count);

    sqlite3 *m_db = nullptr;
    std::optional<std::pair<quint64, quint64>> m_claimed; // device and inode, while claimed
    int m_busyTimeoutMs = 0;
    Clock::time_point m_busySince;
};

} // namespace kxserver
