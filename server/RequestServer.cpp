/*
 * Runs a named request for one user against an SQLite file or a PostgreSQL database. A request's
 * name is looked up in a fixed table of handlers, its parameters are parsed, the database is
 * opened if need be, the user's account is found, and the handler then fills the answer or the
 * error. The connection is kept between requests and dropped once it is found closed, so that a
 * later request opens a new one and checks its schema before use. Around the handler sit two kinds
 * of rerun, for lost races and for broken connections, and a lookup that answers a repeated write
 * from its stored result.
 */
#include "server/RequestServer.h"

#include "server/AccessControl.h"
#include "server/BrokerHistory.h"
#include "server/BrokerImport.h"
#include "server/BrokerReads.h"
#include "server/BrokerWrites.h"
#include "server/Database.h"
#include "server/HostRequests.h"
#include "server/RequestContext.h"
#include "server/RequestLog.h"
#include "server/Schema.h"
#include "server/SeedData.h"

#include "runtime/rtl/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <array>
#include <chrono>
#include <thread>

namespace kxserver {

namespace {

// One row of the dispatch table. The reads flag decides whether execute() may repeat the request
// after its connection was lost, so a handler that changes data must carry false.
struct Route
{
    const char *name;
    RequestHandler handler;
    bool reads; // writes nothing: safe to run again on a new connection
};

// The count is part of the type and must follow the rows: a row too many does not compile, while a
// row too few leaves an entry with a null name, from which requestNames() cannot build a string.
constexpr std::array<Route, 15> routes = {{
    {"ETFQSXXSZ_List", listBrokers, true},
    {"ETFQSXXSZ_Item", brokerItem, true},
    {"ETFQSXXSZ_Add", addBroker, false},
    {"ETFQSXXSZ_Edit", editBroker, false},
    {"ETFQSXXSZ_Del", deleteBrokers, false},
    {"ETFQSXXSZ_COPY", copyBrokers, false},
    {"ETFQSXXSZ_Import", importBrokers, false},
    {"ETFQSXXSZ_History", brokerHistory, true},
    {"ETFQSXXSZ_Deleted", deletedBrokers, true},
    {"ETFQSXXSZ_Restore", restoreBroker, false},
    {"SYS_AuditLog", auditLog, true},
    {"SYS_BookList", bookList, true},
    {"SYS_Dictionary", dictionary, true},
    {"SYS_DBDate", databaseDate, true},
    {"SYS_FormGrant", formGrant, true},
}};

// The match is exact and case-sensitive; an unknown name gives null, which execute() turns into
// ErrorUnknownRequest.
const Route *findRoute(const QString &name)
{
    for (const Route &r : routes) {
        if (name == QLatin1String(r.name))
            return &r;
    }
    return nullptr;
}

// A write with the client's id runs at most once per user and id.
int runOnce(RequestContext &ctx, RequestHandler handler)
{
    // ctx.requestKey must be set here, as it is dereferenced unchecked; execute() calls the
    // handler directly when the client sent no id.
    if (std::optional<StoredResult> stored =
            findStoredResult(ctx.db, ctx.user.id, *ctx.requestKey, ctx.error)) {
        ctx.answer = std::move(stored->answer);
        return stored->result;
    }
    const int rc = handler(ctx);
    if (rc >= 0 && !ctx.replayed)
        return rc;
    // The same write, sent again while this one ran, may have committed first: this run then
    // failed on what that one changed (a stale version, a taken code, the record log's key),
    // and the first result is the answer.
    const QString failure = ctx.error;
    // Cause and message are saved before the second lookup, which uses the same connection and may
    // replace its error state.
    const ErrorCause cause = ctx.db.errorCause();
    const QString message = ctx.db.errorMessage();
    QString error;
    std::optional<StoredResult> stored =
        findStoredResult(ctx.db, ctx.user.id, *ctx.requestKey, error);
    if (stored && stored->result >= 0) {
        ctx.error.clear();
        ctx.answer = std::move(stored->answer);
        return stored->result;
    }
    if (ctx.replayed)
        return ctx.fail(ErrorDatabase,
                        QStringLiteral("请求编号“%1”的结果无法读取").arg(ctx.requestKey->id));
    // This run's failure stands, with its cause: a lost race is run again by the caller.
    ctx.error = failure;
    // execute() reads the connection's error state to choose between a rerun and giving up, so it
    // must describe the handler's failure and not the lookup after it.
    if (cause == ErrorCause::None)
        ctx.db.clearError();
    else
        ctx.db.setError(cause, message);
    return rc;
}

} // namespace

RequestServer::RequestServer(const QString &databasePath, const QString &userName,
                             ServerOptions options)
    : m_path(databasePath)
    , m_userName(userName)
    , m_options(options)
{
    // The limit must be set before opening, because ensureOpen() hands the deadline to the new
    // connection.
    setTimeLimit(m_options.timeLimitMs);
    ensureOpen();
}

RequestServer::RequestServer(std::unique_ptr<Database> database, const QString &userName,
                             ServerOptions options)
    : m_userName(userName)
    , m_options(options)
    , m_db(std::move(database))
{
    if (m_db) {
        // The path is taken from the connection so that ensureOpen() can open the same database
        // again after this connection is dropped.
        m_path = m_db->path();
        if (m_options.failureLog)
            m_db->setFailureLog(m_options.failureLog);
        if (!m_db->isOpen() || !prepareDatabase())
            m_db.reset();
    }
}

RequestServer::~RequestServer() = default;

bool RequestServer::isOpen() const
{
    return m_db && m_db->isOpen();
}

bool RequestServer::ensureOpen()
{
    if (isOpen())
        return true;
    if (m_path.isEmpty()) {
        m_openError = QStringLiteral("没有指定数据库文件");
        return false;
    }
    const bool create = m_options.newDatabase == ServerOptions::NewDatabase::Demo;
    // The existence check applies to file paths alone: a PostgreSQL target names no file, and in
    // demo mode a missing file is to be created.
    if (!create && !isPostgresTarget(m_path) && !QFileInfo::exists(m_path)) {
        m_openError = QStringLiteral("数据库文件“%1”不存在：请先用 kxadmin init 创建").arg(m_path);
        return false;
    }
    OpenOptions open;
    open.busyTimeoutMs = m_options.busyTimeoutMs;
    open.password = m_options.databasePassword;
    open.deadline = m_deadline;
    open.timeLimitMs = m_timeLimitMs;
    std::unique_ptr<Database> db =
        openDatabase(m_path, create ? OpenMode::ReadWriteCreate : OpenMode::ReadWrite, open);
    if (m_options.failureLog)
        db->setFailureLog(m_options.failureLog);
    if (!db->isOpen()) {
        // The failed connection is discarded on return, so its time limit flag is carried over to
        // the server first.
        m_timeLimitHit = m_timeLimitHit || db->timeLimitHit();
        m_openError = db->errorText();
        return false;
    }
    // prepareDatabase() works on m_db, so the connection is stored first and dropped again on
    // failure; isOpen() then stays false and the next request retries.
    m_db = std::move(db);
    if (!prepareDatabase()) {
        m_db.reset();
        return false;
    }
    return true;
}

bool RequestServer::prepareDatabase()
{
    QString error;
    // This check must precede migrateSchema(), which takes version 0 for a new database and would
    // build and seed it with the demo data.
    if (m_options.newDatabase == ServerOptions::NewDatabase::Refuse) {
        const int version = m_db->schemaVersion();
        if (version < 0) {
            m_openError = m_db->errorText();
            return false;
        }
        if (version == 0) {
            m_openError =
                QStringLiteral("数据库“%1”尚未初始化：请先用 kxadmin init 创建").arg(m_db->path());
            return false;
        }
    }
    if (!migrateSchema(*m_db, seedDemoData, error)) {
        m_openError = error;
        return false;
    }
    // Users who have stopped writing keep no request ids past their time; a failure here
    // costs nothing but the space.
    if (!m_db->isReadOnly())
        purgeExpiredRequests(*m_db);
    m_db->clearError();
    m_openError.clear();
    return true;
}

int RequestServer::execute(const QString &name, const QString &params, QByteArray &answer,
                           QString &error)
{
    return execute(name, params, QString(), answer, error);
}

int RequestServer::execute(const QString &name, const QString &params, const QString &requestId,
                           QByteArray &answer, QString &error)
{
    answer.clear();
    error.clear();
    std::optional<UserAccount> known;
    // Swapping empties m_knownUser at once, so the account is used up even when this request is
    // refused before it reaches the database.
    std::swap(known, m_knownUser);
    if (known && known->login != m_userName)
        known.reset();
    m_lastOutcomeUnknown = false;
    m_lastCause = ErrorCause::None;
    m_lastConflictRetries = 0;
    m_lastReconnects = 0;
    const Route *route = findRoute(name);
    const RequestHandler handler = route ? route->handler : nullptr;
    if (!handler) {
        error = QStringLiteral("未知的请求“%1”").arg(name);
        return ErrorUnknownRequest;
    }
    if (!requestId.isEmpty() && !isValidRequestId(requestId)) {
        error = QStringLiteral("请求编号无效：应为不超过%1个可见ASCII字符").arg(MaxRequestIdLength);
        return ErrorBadParams;
    }
    std::optional<RequestKey> key;
    if (!requestId.isEmpty())
        key = RequestKey::make(requestId, name, params);
    RequestParams parsed;
    if (!parsed.parse(params, error))
        return ErrorBadParams;
    if (!ensureOpen()) {
        error = m_openError;
        m_lastCause = ErrorCause::CannotOpen;
        return ErrorDatabase;
    }
    int rc = 0;
    bool reconnected = false;
    // With conflictRetries at 8 a request runs at most nine times, attempts 0 to 8. A reconnect
    // also advances the counter and so uses up one of these reruns.
    for (int attempt = 0;; ++attempt) {
        answer.clear();
        error.clear();
        m_db->clearError();
        AccessControl access(*m_db);
        int code = 0;
        std::optional<UserAccount> user;
        if (attempt == 0 && !reconnected && known)
            user = known;
        else
            user = access.findUser(m_userName, code, error);
        if (user) {
            RequestContext ctx{*m_db, access, *user, parsed, answer, error, name, m_clientAddress};
            ctx.requestKey = key ? &*key : nullptr;
            ctx.skipAudit = m_options.benchmarkWithoutAudit;
            ctx.auditStandIn = &m_options.benchmarkInsteadOfAudit;
            rc = key ? runOnce(ctx, handler) : handler(ctx);
            m_lastOutcomeUnknown = rc < 0 && ctx.commitUncertain;
        } else {
            rc = code;
        }
        // Noted on each pass, because the connection that knows it may be dropped below.
        m_timeLimitHit = m_timeLimitHit || m_db->timeLimitHit();
        // A read whose connection broke off (the server restarted) is run once more on a
        // new one: it changed nothing. A write is not: its COMMIT may have been carried out.
        if (rc == ErrorDatabase && !m_db->isOpen() && route->reads && !reconnected &&
            m_db->errorCause() == ErrorCause::Lost) {
            reconnected = true;
            ++m_lastReconnects;
            m_db.reset();
            if (!ensureOpen()) {
                error = m_openError;
                m_lastCause = ErrorCause::CannotOpen;
                return ErrorDatabase;
            }
            continue;
        }
        // A transaction that lost a race with another connection changed nothing; run
        // again it sees the winner's data. Bounded, with a growing random pause so that
        // the losers do not meet again.
        if (rc != ErrorDatabase || !m_db->lastErrorIsRetryable() ||
            attempt >= m_options.conflictRetries)
            break;
        ++m_lastConflictRetries;
        // The pause is 1 to 2 ms after the first run and its upper bound doubles each time, up to
        // 1 to 64 ms from the sixth run on.
        const int pauseMs = int(QRandomGenerator::global()->bounded(1 << qMin(attempt + 1, 6))) + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    // Must run before m_db is dropped below. A database failure without a recorded cause is
    // reported as Other, so that None keeps meaning no database failure.
    if (rc == ErrorDatabase)
        m_lastCause =
            m_db->errorCause() == ErrorCause::None ? ErrorCause::Other : m_db->errorCause();
    if (!m_db->isOpen())
        m_db.reset(); // a lost server connection is opened again by the next request
    // The caller gets either an answer or an error text, never leftovers of both.
    if (rc < 0)
        answer.clear();
    else
        error.clear();
    return rc;
}

std::vector<std::string> RequestServer::requestNames()
{
    std::vector<std::string> names;
    for (const Route &r : routes)
        names.emplace_back(r.name);
    return names;
}

void RequestServer::setTimeLimit(int ms)
{
    // A negative limit counts as none. The deadline is a fixed point in time: with 5000 ms, a
    // connection opened 2 seconds later has 3 seconds left.
    m_timeLimitMs = qMax(ms, 0);
    m_timeLimitHit = false;
    m_deadline.reset();
    if (m_timeLimitMs > 0)
        m_deadline = Database::Clock::now() + std::chrono::milliseconds(m_timeLimitMs);
    if (m_db)
        m_db->setDeadline(m_deadline, m_timeLimitMs);
}

bool RequestServer::timeLimitHit() const
{
    // The member remembers hits on connections already dropped; the current connection is asked
    // directly.
    return m_timeLimitHit || (m_db && m_db->timeLimitHit());
}

bool RequestServer::reopen()
{
    if (m_db && !m_db->checkAlive())
        m_db.reset();
    return ensureOpen();
}

RequestTransport RequestServer::transport()
{
    // The lambda holds a bare pointer to this server. It passes no request id, so writes sent this
    // way are not checked against stored results.
    return [this](const QString &name, const QString &params, QByteArray &answer, QString &error) {
        return execute(name, params, answer, error);
    };
}

QString RequestServer::defaultDatabasePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a known data folder the bare file name is returned, which is resolved against the
    // working directory.
    if (folder.isEmpty())
        return QStringLiteral("kxhost.sqlite");
    kxrt::MakePrivateFolder(folder);
    return QDir(folder).filePath(QStringLiteral("kxhost.sqlite"));
}

} // namespace kxserver
