#pragma once

// The embedded request server: runs the module's and the host's named requests for one
// user on a store: an SQLite file or a PostgreSQL database. It is what the host installs as
// its request transport when no other server is configured, and what `kxhost --request`
// calls.

#include "server/AccessControl.h"
#include "server/Database.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kxserver {

// The host's transport signature: result >= 0 success, < 0 failure with a text for the
// user; answer = UTF-8 ADO XML (empty for requests that answer no rows).
using RequestTransport = std::function<int(const QString &name, const QString &params,
                                           QByteArray &answer, QString &error)>;

struct ServerOptions
{
    // How long a request waits for another host's lock before it gives up.
    int busyTimeoutMs = 5000;
    // What a database without a schema gets. Production databases are made by kxadmin;
    // only the demo database is filled on first open.
    enum class NewDatabase { Refuse, Demo };
    NewDatabase newDatabase = NewDatabase::Refuse;
    // How often a write that lost a race (serialization failure, deadlock) is run again
    // before it is refused.
    int conflictRetries = 8;
    // PostgreSQL's password, when it comes from a file (see OpenOptions).
    QString databasePassword;
    // Bounds the opening of the database in the constructor, and what follows, as
    // setTimeLimit(); 0: none.
    int timeLimitMs = 0;
    // Set: failures are told to the caller in plain words with a reference, their full text
    // goes here (Database::setFailureLog). The service's clients are not its operators.
    Database::FailureLog failureLog;
    // Writes without their audit rows: only for the benchmark that times a write against the
    // same write unaudited in one process. No program sets it; a write made with it leaves
    // no trace in the trail.
    bool benchmarkWithoutAudit = false;
    // With benchmarkWithoutAudit: run in the write's transaction where its trail would be
    // written, with the number of rows the trail would hold, so that the benchmark can time
    // the least a trail can cost (rows made beforehand, inserted into a twin of the trail's
    // table). False fails the write as a trail that cannot be written does.
    std::function<bool(Database &, qsizetype rows)> benchmarkInsteadOfAudit;

    static ServerOptions demo()
    {
        ServerOptions o;
        o.newDatabase = NewDatabase::Demo;
        return o;
    }
};

class RequestServer
{
public:
    // Opens (migrating, and for the demo creating and seeding where needed) the database:
    // a file path or a postgresql:// URI. A failure is kept, not thrown: see isOpen() and
    // openError(); execute() tries again.
    RequestServer(const QString &databasePath, const QString &userName, ServerOptions options = {});
    // Serves on a connection that the caller opened (read-only files, size limits in tests).
    RequestServer(std::unique_ptr<Database> database, const QString &userName,
                  ServerOptions options = {});
    RequestServer(const RequestServer &) = delete;
    RequestServer &operator=(const RequestServer &) = delete;
    ~RequestServer();

    bool isOpen() const;
    const QString &openError() const { return m_openError; }
    const QString &userName() const { return m_userName; }
    // The network service serves many users on one connection: it names the signed-in
    // user before each request.
    void setUserName(const QString &userName) { m_userName = userName; }
    // The named user's account as the caller has just read it on this server's connection
    // (the service's session check): the next execute() runs with it instead of looking the
    // user up again. Used once, and only while it names the user set; a run that is tried
    // again (a conflict, a new connection) reads the account afresh.
    void setKnownUser(const UserAccount &account) { m_knownUser = account; }
    // The address the service's client connects from, recorded with every change it makes.
    void setClientAddress(const QString &address) { m_clientAddress = address; }
    // The open connection (null until opened), for the service's own tables.
    Database *database() { return isOpen() ? m_db.get() : nullptr; }
    const QString &databasePath() const { return m_path; }

    int execute(const QString &name, const QString &params, QByteArray &answer, QString &error);
    // The same for a write the client named with an id of its own (RequestLog.h): a write
    // whose id the user sent before is not run again; the first run's result is answered.
    // An empty id is a request without one.
    int execute(const QString &name, const QString &params, const QString &requestId,
                QByteArray &answer, QString &error);
    // After a failed execute(): the write's COMMIT failed, so it may have been applied; the
    // same write with the same id will tell.
    bool lastOutcomeUnknown() const { return m_lastOutcomeUnknown; }
    // Of the last execute(): the cause of its database failure (None when it had none), and
    // how often it was run again, after a lost race (conflicts) or on a new connection after
    // the old one broke (reconnects).
    ErrorCause lastErrorCause() const { return m_lastCause; }
    int lastConflictRetries() const { return m_lastConflictRetries; }
    int lastReconnects() const { return m_lastReconnects; }
    // The names of the requests it serves.
    static std::vector<std::string> requestNames();

    // A time limit from now for what follows on this server's connections, one opened on
    // the way included (Database::setTimeLimit); 0: none.
    void setTimeLimit(int ms);
    // Whether the limit passed since it was set.
    bool timeLimitHit() const;
    // A connection that can serve: the one held if it is still alive, else a new one
    // (a server that restarted is noticed here, before a request fails on it).
    bool reopen();

    // A transport that calls execute() on this server, which must outlive it.
    RequestTransport transport();

    // The per-user demo file: <AppDataLocation>/kxhost.sqlite (the folder is created).
    static QString defaultDatabasePath();

private:
    bool ensureOpen();
    bool prepareDatabase();

    QString m_path;
    QString m_userName;
    std::optional<UserAccount> m_knownUser; // for the next execute() only
    QString m_clientAddress;
    ServerOptions m_options;
    std::unique_ptr<Database> m_db; // owned; null until opened
    QString m_openError;
    bool m_lastOutcomeUnknown = false;
    ErrorCause m_lastCause = ErrorCause::None;
    int m_lastConflictRetries = 0;
    int m_lastReconnects = 0;
    std::optional<Database::Clock::time_point> m_deadline;
    int m_timeLimitMs = 0;
    bool m_timeLimitHit = false;
};

} // namespace kxserver
