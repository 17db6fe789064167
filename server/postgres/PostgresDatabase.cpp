/*
 * Runs SQL on one PostgreSQL connection through libpq. prepare() turns ? into $1, $2 and returns a
 * statement that sends nothing until its first step; that step has preparedName() find or make a
 * server-side statement, executes it and keeps the whole result, which later steps walk row by
 * row. Server errors pass through captureError(), which sorts them by SQLSTATE into an ErrorCause.
 * The begin and commit methods keep the first error when they must roll back, so the caller learns
 * the real reason. open() comes first: the prepared names and session settings last as long as its
 * connection.
 */
#include "server/postgres/PostgresDatabase.h"

#include "server/postgres/PostgresSchema.h"

#include <QTimeZone>
#include <QUrl>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kxserver {

namespace {

// Type ids of the catalog (pg_type), fixed since the first release.
constexpr Oid Int8Oid = 20;
// Bound values are declared with these types, so the server need not infer them from the
// statement.
constexpr Oid TextOid = 25;

// Sorts by the five-character SQLSTATE, whose first two characters name its class. Single codes
// stand before their class where both are used: 23505, a unique violation, is Duplicate, while
// another 23 code such as 23503 falls through to Constraint.
ErrorCause causeOf(const char *state)
{
    if (!state || std::strlen(state) != 5)
        return ErrorCause::CannotOpen; // no SQLSTATE: the connection itself failed
    const auto is = [state](const char *code) { return std::strcmp(state, code) == 0; };
    const auto cls = [state](const char *prefix) { return std::strncmp(state, prefix, 2) == 0; };
    if (is("23505"))
        return ErrorCause::Duplicate;
    if (cls("23"))
        return ErrorCause::Constraint;
    // Serialization failure and deadlock: the server has given up this transaction in favour of
    // another.
    if (is("40001") || is("40P01"))
        return ErrorCause::Conflict;
    if (is("55P03") || is("57014"))
        return ErrorCause::Busy; // lock_timeout, statement cancelled
    if (is("53100"))
        return ErrorCause::DiskFull;
    if (is("25006"))
        return ErrorCause::ReadOnly;
    if (is("58030"))
        return ErrorCause::IoError;
    if (is("XX001") || is("XX002"))
        return ErrorCause::Corrupt;
    // Lost connections, refused logins, unknown databases and a server that is shutting down or
    // starting up all count as not being able to open.
    if (cls("08") || cls("28") || cls("3D") || is("57P01") || is("57P02") || is("57P03"))
        return ErrorCause::CannotOpen;
    return ErrorCause::Other;
}

// Strict decimal reading: "-42" skips the sign, builds 4 and then 42, and returns -42. Empty text,
// a lone "-" and "1.5" give nullopt. Twenty characters is the length of the longest qint64 with
// its minus sign.
std::optional<qint64> parseInt(const char *text, int length)
{
    if (length <= 0 || length > 20)
        return std::nullopt;
    int i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        i = 1;
    if (i == length)
        return std::nullopt;
    quint64 value = 0;
    for (; i < length; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return negative ? -qint64(value) : qint64(value);
}

// One statement with its bound values and, once stepped, its result. A null m_result means "not
// executed yet", and step() and the column readers go by that. The result is fetched whole, so the
// rows stay readable while other statements use the connection.
class PostgresStatement : public StatementBackend
{
public:
    PostgresStatement(PostgresDatabase *db, QByteArray sql)
        : m_db(db)
        , m_sql(std::move(sql))
    {}
    ~PostgresStatement() override { PQclear(m_result); }

    // Indexes count from zero at this level: element 0 of the vectors is sent as $1. Values travel
    // as text, so the number is written out in decimal.
    void bindInt(int index, qint64 value) override
    {
        bind(index, QByteArray::number(value), Int8Oid);
    }
    void bindText(int index, const QByteArray &utf8) override { bind(index, utf8, TextOid); }
    void bindNull(int index) override
    {
        slot(index);
        m_values[size_t(index)] = QByteArray();
        m_null[size_t(index)] = true;
        m_types[size_t(index)] = 0; // the server infers the type from the statement
    }

    // Executes on the first call only. With two rows the calls give Row, Row, Done; with none, or
    // for an UPDATE, Done at once. A failed execution leaves m_result null, so another step would
    // send the statement again.
    Step step() override
    {
        if (!m_result) {
            if (!execute())
                return Step::Error;
            m_row = -1;
        }
        if (++m_row < m_rows)
            return Step::Row;
        return Step::Done;
    }
    // Drops the bound values together with the result, so they must all be bound again before the
    // next step.
    void reset() override
    {
        PQclear(m_result);
        m_result = nullptr;
        m_values.clear();
        m_null.clear();
        m_types.clear();
        m_rows = 0;
        m_row = -1;
        m_affected = 0;
    }

    bool isNull(int column) const override
    {
        return !m_result || PQgetisnull(m_result, m_row, column);
    }
    // A NULL column arrives from libpq as empty text of length 0, which parseInt() turns into
    // nullopt.
    std::optional<qint64> columnInteger(int column) const override
    {
        if (!m_result)
            return std::nullopt;
        return parseInt(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
    }
    double columnDouble(int column) const override
    {
        return m_result ? std::strtod(PQgetvalue(m_result, m_row, column), nullptr) : 0.0;
    }
    // The pointer belongs to the result: it is valid until reset() or the end of the statement,
    // and callers who need the text longer must copy it.
    const char *columnUtf8(int column, int &length) const override
    {
        if (!m_result) {
            length = 0;
            return "";
        }
        length = PQgetlength(m_result, m_row, column);
        return PQgetvalue(m_result, m_row, column);
    }
    qint64 rowsAffected() const override { return m_affected; }

private:
    // Grows the three vectors together, since execute() reads them by the same index. A place that
    // was skipped stays NULL with type 0: binding only index 2 sends three parameters, the first
    // two NULL.
    void slot(int index)
    {
        if (size_t(index) >= m_values.size()) {
            m_values.resize(size_t(index) + 1);
            m_null.resize(size_t(index) + 1, true);
            m_types.resize(size_t(index) + 1, 0);
        }
    }
    void bind(int index, QByteArray value, Oid type)
    {
        slot(index);
        m_values[size_t(index)] = std::move(value);
        m_null[size_t(index)] = false;
        m_types[size_t(index)] = type;
    }

    bool execute()
    {
        // An empty name means that preparing failed; preparedName() has recorded the error by
        // then.
        const QByteArray name = m_db->preparedName(m_sql, m_types);
        if (name.isEmpty())
            return false;
        std::vector<const char *> values(m_values.size());
        std::vector<int> lengths(m_values.size());
        for (size_t i = 0; i < m_values.size(); ++i) {
            // A null pointer is how libpq is told NULL. An empty QByteArray still has a non-null
            // constData(), so empty text and NULL stay apart.
            values[i] = m_null[i] ? nullptr : m_values[i].constData();
            lengths[i] = int(m_values[i].size());
        }
        // The null formats argument declares the parameters as text and the final 0 asks for text
        // results, which is what the column readers parse.
        PGresult *result = PQexecPrepared(m_db->handle(), name.constData(), int(values.size()),
                                          values.data(), lengths.data(), nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // The message is read out of the result, so this must come before PQclear().
            m_db->captureError(result);
            PQclear(result);
            return false;
        }
        m_result = result;
        m_rows = PQntuples(result);
        // PQcmdTuples() gives the count as text, "3" after a DELETE of three rows, and empty text
        // for commands without a count, which atoll() reads as 0.
        m_affected = std::atoll(PQcmdTuples(result));
        return true;
    }

    PostgresDatabase *m_db; // not owned; outlives its statements
    QByteArray m_sql;
    std::vector<QByteArray> m_values;
    std::vector<bool> m_null;
    std::vector<unsigned> m_types;
    PGresult *m_result = nullptr;
    int m_rows = 0;
    int m_row = -1;
    qint64 m_affected = 0;
};

} // namespace

PostgresDatabase::~PostgresDatabase()
{
    close();
}

// The form of the URI kept in m_path for messages, without its password. A URI that QUrl cannot
// parse is replaced by a fixed text and not repeated, since it may hold the password somewhere.
QString PostgresDatabase::redactedUri(const QString &uri)
{
    QUrl url(uri);
    if (!url.isValid())
        return QStringLiteral("postgresql://…");
    url.setPassword(QString());
    return url.toString();
}

bool PostgresDatabase::open(const QString &uri, bool readOnly, int lockTimeoutMs)
{
    close();
    clearError();
    m_path = redactedUri(uri);
    m_readOnly = readOnly;
    const QByteArray conninfo = uri.toUtf8();
    m_conn = PQconnectdb(conninfo.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // Before close(): without a result the message is read from the connection, which close()
        // frees. The recorded error itself survives close(), so the caller can still ask for it.
        captureError(nullptr);
        close();
        return false;
    }
    // The processor is handed this object's address, so the object must stay where it is while the
    // connection lives.
    PQsetNoticeProcessor(m_conn, &PostgresDatabase::receiveNotice, this);
    // Texts travel as UTF-8 whatever the server's locale; the session's clock is this
    // machine's, as SQLite's 'localtime' is.
    // Notices (an IF NOT EXISTS that skipped) are not for the user's console.
    QByteArray settings = "SET client_encoding = 'UTF8'; SET client_min_messages = warning; "
                          "SET lock_timeout = " +
                          QByteArray::number(qMax(lockTimeoutMs, 1)) + ";";
    if (readOnly)
        settings += " SET default_transaction_read_only = on;";
    // All settings go in one round trip. In lock_timeout 0 would mean waiting without limit, hence
    // the minimum of 1 above.
    if (!run(settings.constData())) {
        close();
        return false;
    }
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The zone is passed as a parameter, so it needs no quoting; the false makes it hold for the
    // session and not just for one transaction. currentDate() depends on it.
    if (!zone.isEmpty()) {
        const char *values[] = {zone.constData()};
        PGresult *r = PQexecParams(m_conn, "SELECT set_config('TimeZone', $1, false)", 1, nullptr,
                                   values, nullptr, nullptr, 0);
        PQclear(r); // an unknown zone name keeps the server's
    }
    return true;
}

void PostgresDatabase::receiveNotice(void *self, const char *message)
{
    // Only warnings and worse arrive (client_min_messages); they still go to stderr, as
    // libpq's own processor sends them, for whoever runs the service.
    std::fputs(message, stderr);
    QStringList &warnings = static_cast<PostgresDatabase *>(self)->m_warnings;
    // Keeps the latest 16 warnings: the oldest makes room for the new one, so a long-lived
    // connection does not pile them up.
    if (warnings.size() >= 16)
        warnings.removeFirst();
    warnings << QString::fromUtf8(message).trimmed();
}

// Remembers the last value sent with success, so asking for the same one again costs no round
// trip. close() forgets it, because a new session starts from the server's own setting.
bool PostgresDatabase::setStatementTimeout(int ms)
{
    if (ms == m_statementTimeoutMs)
        return true;
    const QByteArray sql = "SET statement_timeout = " + QByteArray::number(ms);
    if (!run(sql.constData()))
        return false;
    m_statementTimeoutMs = ms;
    return true;
}

// PQstatus() tells what libpq last saw and does not ask the server: a connection that has dropped
// shows only after something was tried on it.
bool PostgresDatabase::isOpen() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void PostgresDatabase::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    // Prepared statements live in the server's session. Names kept beyond it would point to
    // nothing on the next connection.
    m_prepared.clear();
    m_statementTimeoutMs = -1;
}

// Sends the text as it stands, and it may hold several statements: PQexec() stops at the first
// that fails and returns its error, otherwise the result of the last. Rows are thrown away, so
// only success counts.
bool PostgresDatabase::run(const char *sql)
{
    if (!m_conn) {
        setError(ErrorCause::CannotOpen, QStringLiteral("not connected"));
        return false;
    }
    PGresult *r = PQexec(m_conn, sql);
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        captureError(r);
    PQclear(r);
    return ok;
}

bool PostgresDatabase::exec(const char *sql)
{
    return run(translatePlaceholders(sql).constData());
}

// The server does not see the SQL here, so a mistake in it shows at the first step() and not in
// this call. The statement keeps its own translated copy of the text.
Statement PostgresDatabase::prepare(const char *sql)
{
    if (!isOpen()) {
        setError(ErrorCause::CannotOpen, m_conn ? QString::fromUtf8(PQerrorMessage(m_conn))
                                                : QStringLiteral("not connected"));
        return {};
    }
    return Statement(std::make_unique<PostgresStatement>(this, translatePlaceholders(sql)));
}

// The lock clause is appended at the very end, so sql must be a SELECT without a closing semicolon
// or trailing comment. FOR SHARE lets other readers lock the same rows, FOR UPDATE does not.
Statement PostgresDatabase::prepareLocking(const char *sql, RowLock lock)
{
    const QByteArray locked =
        QByteArray(sql) + (lock == RowLock::Update ? " FOR UPDATE" : " FOR SHARE");
    return prepare(locked.constData());
}

// Returns the server-side name for this SQL with these parameter types, preparing it on first use.
// The types are part of the key: one text bound once with an integer and once with NULL has the
// keys "20," and "0," after the zero byte, and gets two names.
QByteArray PostgresDatabase::preparedName(const QByteArray &sql, const std::vector<unsigned> &types)
{
    QByteArray key = sql;
    key += '\0';
    for (unsigned t : types)
        key += QByteArray::number(t) + ',';
    const auto found = m_prepared.constFind(key);
    if (found != m_prepared.constEnd())
        return *found;
    // Numbered by the entries held: kx1, kx2 and so on. A failed prepare adds no entry, so its
    // number is used again. A rollback does not drop prepared statements, so the names stay right
    // across transactions.
    const QByteArray name = "kx" + QByteArray::number(m_prepared.size() + 1);
    std::vector<Oid> oids(types.begin(), types.end());
    PGresult *r = PQprepare(m_conn, name.constData(), sql.constData(), int(oids.size()),
                            oids.empty() ? nullptr : oids.data());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        captureError(r);
    PQclear(r);
    if (!ok)
        return {};
    m_prepared.insert(key, name);
    return name;
}

// An aborted transaction counts as well, since it still has to be ended. A lost connection has the
// status unknown and gives false.
bool PostgresDatabase::inTransaction() const
{
    const PGTransactionStatusType status = m_conn ? PQtransactionStatus(m_conn) : PQTRANS_UNKNOWN;
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

// A begin that fails half-way (the migration's lock not had within lock_timeout) leaves
// the transaction open and aborted; it is ended here, since the caller holds no
// Transaction that would.
bool PostgresDatabase::begin(const char *sql)
{
    if (run(sql))
        return true;
    if (inTransaction()) {
        // Set aside first, because a ROLLBACK that fails would record its own error over the one
        // the caller needs.
        const ErrorCause cause = errorCause();
        const QString message = errorMessage();
        run("ROLLBACK");
        setError(cause, message);
    }
    return false;
}

bool PostgresDatabase::beginRead()
{
    // One snapshot for every statement of a multi-statement read.
    return begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

bool PostgresDatabase::beginWrite()
{
    // Named, not left to the server's default_transaction_isolation: the handlers' locking
    // is written for this level.
    return begin("BEGIN ISOLATION LEVEL READ COMMITTED");
}

bool PostgresDatabase::beginMigration()
{
    // READ COMMITTED: after waiting for the lock, the version read sees what the
    // connection that held it committed. The key is this program's own constant.
    return begin("BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(72417001)");
}

bool PostgresDatabase::commit()
{
    // The server answers COMMIT of a transaction that a failed statement aborted with
    // "ROLLBACK" and no error: that is a failure, never a success.
    if (m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        // The ROLLBACK ends the aborted transaction, so the connection can begin another. The
        // caller gets the error that broke it, or a general one if none was recorded.
        const ErrorCause cause = errorCause();
        const QString message = errorMessage();
        run("ROLLBACK");
        if (cause == ErrorCause::None)
            setError(ErrorCause::Other, QStringLiteral("the transaction was aborted"));
        else
            setError(cause, message);
        return false;
    }
    return run("COMMIT");
}

bool PostgresDatabase::rollback()
{
    // A COMMIT that failed (a conflict found at commit, a cancel) has ended the transaction
    // already, and so has a lost connection: a ROLLBACK then only makes the server warn
    // that no transaction is in progress.
    if (!inTransaction())
        return true;
    return run("ROLLBACK");
}

// Returns -1 when the version cannot be read and 0 when there is no version table, which means an
// empty database.
int PostgresDatabase::schemaVersion()
{
    // to_regclass() gives NULL for an unknown table where naming it directly would raise an error,
    // and an error would abort the transaction this may run in. A boolean comes back in text form
    // as "t" or "f".
    Statement exists = prepare("SELECT to_regclass('kx_schema_version') IS NOT NULL");
    if (exists.step() != Statement::Step::Row)
        return -1;
    if (exists.columnText(0) != QLatin1String("t"))
        return 0;
    Statement st = prepare("SELECT max(version) FROM kx_schema_version");
    if (st.step() != Statement::Step::Row)
        return -1;
    return int(st.columnInt(0));
}

// Keeps a single row: the UPDATE changes it, and only when that touches no row, as on a new table,
// is one inserted. It begins no transaction of its own, so it becomes one unit with the schema
// change only inside the caller's.
bool PostgresDatabase::setSchemaVersion(int version)
{
    if (!run("CREATE TABLE IF NOT EXISTS kx_schema_version (version integer NOT NULL)"))
        return false;
    Statement st = prepare("UPDATE kx_schema_version SET version = ?");
    st.bindInt(1, version);
    if (st.step() != Statement::Step::Done)
        return false;
    if (st.rowsAffected() > 0)
        return true;
    Statement insert = prepare("INSERT INTO kx_schema_version (version) VALUES (?)");
    insert.bindInt(1, version);
    return insert.step() == Statement::Step::Done;
}

const std::vector<Migration> &PostgresDatabase::migrations() const
{
    return postgresMigrations();
}

std::optional<double> PostgresDatabase::currentDate()
{
    // Days since 1899-12-30: the Unix epoch is day 25569.
    Statement st = prepare("SELECT EXTRACT(EPOCH FROM LOCALTIMESTAMP) / 86400.0 + 25569");
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    return st.columnDouble(0);
}

// Takes null when there is no result, as after a failed connect, and then uses the connection's
// message. A result without an SQLSTATE did not come from the server, so it too counts as
// CannotOpen.
void PostgresDatabase::captureError(const PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString message = QString::fromUtf8(result ? PQresultErrorMessage(result) : "");
    if (message.isEmpty() && m_conn)
        message = QString::fromUtf8(PQerrorMessage(m_conn));
    setError(state ? causeOf(state) : ErrorCause::CannotOpen, message.trimmed());
}

// Rewrites SQLite-style placeholders for PostgreSQL: "a = ? AND b = ?" becomes "a = $1 AND b =
// $2", and "?3" becomes "$3". A question mark inside quotes or a -- comment is left alone.
QByteArray PostgresDatabase::translatePlaceholders(const char *sql)
{
    QByteArray out;
    const qsizetype n = qsizetype(std::strlen(sql));
    out.reserve(n + 16);
    int next = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // Quoted text or identifier, with its doubled quotes, goes as it stands.
            qsizetype j = i + 1;
            // Stops at the quote that is not followed by another. In 'it''s' the pair in the
            // middle is stepped over by 2, so the text does not end there.
            while (j < n && !(sql[j] == c && (j + 1 >= n || sql[j + 1] != c)))
                j += sql[j] == c ? 2 : 1;
            // Without a closing quote j reaches n; the limit n - 1 keeps the copy within the text.
            out.append(sql + i, qMin(j, n - 1) - i + 1);
            i = j;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            qsizetype j = i;
            while (j < n && sql[j] != '\n')
                ++j;
            out.append(sql + i, j - i);
            // Steps back by one because the loop adds one: the line break itself is copied on the
            // next round.
            i = j - 1;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        // Takes in the digits after the question mark. With digits the number is copied, without
        // them the next one is counted up; numbered placeholders do not move that count.
        qsizetype j = i + 1;
        while (j < n && sql[j] >= '0' && sql[j] <= '9')
            ++j;
        out += '$';
        if (j > i + 1)
            out.append(sql + i + 1, j - i - 1);
        else
            out += QByteArray::number(++next);
        i = j - 1;
    }
    return out;
}

} // namespace kxserver
