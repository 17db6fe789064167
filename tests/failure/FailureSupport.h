#pragma once

// What the failure tests share: a folder of their own, the real kxhost run as a request
// tool on one database file, and a read-only look at that file that does not go through the
// server under test.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <string>

#include <memory>
#include <optional>

typedef struct pg_conn PGconn;

namespace kxfail {

QString TempRoot();

// One `kxhost --request NAME --params XML --db FILE --user USER`, started and not waited for.
class RequestProcess
{
public:
    RequestProcess(const QString &db, const QString &user, const QString &name,
                   const QString &params);
    void kill();
    // Waits for the end; the result it printed, nullopt when it printed none (killed) or
    // did not end normally.
    std::optional<int> finish();
    const QString &error() const { return FError; }
    const QByteArray &answer() const { return FAnswer; }

private:
    std::unique_ptr<QProcess> FProcess;
    QString FError;
    QByteArray FAnswer;
};

// Runs one request to its end; nullopt when it printed no result.
std::optional<int> RunRequest(const QString &db, const QString &user, const QString &name,
                              const QString &params, QString *error = nullptr,
                              QByteArray *answer = nullptr);

// A read-only connection of its own on a database file.
class Look
{
public:
    explicit Look(const QString &path);
    ~Look();
    Look(const Look &) = delete;
    Look &operator=(const Look &) = delete;

    qint64 Count(const QString &sql) const; // the first column of the first row, -1 on error
    QString Text(const QString &sql) const;
    bool IntegrityOk() const { return Text("PRAGMA integrity_check") == "ok"; }

private:
    sqlite3 *FDb = nullptr;
};

// Inserts a broker straight into the file (set-up of records that requests then act on);
// its id.
qint64 InsertBroker(const QString &path, int book, const QString &code, const QString &name);

// "<Param ... />" of an Add or Edit.
QString BrokerParams(const QString &id, int book, const QString &code, const QString &name);
// "'1','2'" of a list of ids.
QString QuotedIds(const std::vector<qint64> &ids);

// A plain libpq connection beside the server, for what a PostgreSQL test sets up and looks at.
class PgConnection
{
public:
    explicit PgConnection(const QString &uri);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    bool ok() const;
    // The first value of the first row, "" for none, "error: ..." when the SQL fails.
    std::string value(const std::string &sql);

private:
    PGconn *m_conn; // owned
};

// Polls until the query gives `want`, for at most `seconds`.
bool WaitForValue(PgConnection &c, const std::string &sql, const std::string &want, int seconds);

// Walks the audit trail's chain of the database (a file or a postgresql:// URI) as
// `kxadmin audit verify` does; fails the test when it cannot be read or a row does not follow
// the one before. The rows walked, -1 when it could not be read.
qint64 ExpectAuditChainIntact(const QString &db);

} // namespace kxfail
