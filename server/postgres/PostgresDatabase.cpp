#include "server/postgres/PostgresDatabase.h"

#include "server/postgres/PostgresSchema.h"

#include <QTimeZone>
#include <QUrl>

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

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
        const QByteArray name = m_db->preparedName(m_sql, m_types);
        if (name.isEmpty())
            return false;
        std::vector<const char *> values;
        std::vector<int> lengths;
        parameters(values, lengths);
        PGresult *result = m_db->execPrepared(name, values, lengths);
        if (!result)
            return false;
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            m_db->captureError(result);
            PQclear(result);
            return false;
        }
        m_result = result;
        m_rows = PQntuples(result);
        m_affected = std::atoll(PQcmdTuples(result));
        return true;
    }

public:
    // For a pipeline, where nothing may wait for an answer: prepared on the server now (once
    // per connection, as execute() would), sent later by send(). False with the error set.
    bool makeReady()
    {
        m_name = m_db->preparedName(m_sql, m_types);
        return !m_name.isEmpty();
    }
    // Queues a run with the bindings as they are; libpq's answer (1: queued).
    int send(PGconn *conn) const
    {
        std::vector<const char *> values;
        std::vector<int> lengths;
        parameters(values, lengths);
        return PQsendQueryPrepared(conn, m_name.constData(), int(values.size()), values.data(),
                                   lengths.data(), nullptr, 0);
    }

private:
    void parameters(std::vector<const char *> &values, std::vector<int> &lengths) const
    {
        values.resize(m_values.size());
        lengths.resize(m_values.size());
        for (size_t i = 0; i < m_values.size(); ++i) {
            values[i] = m_null[i] ? nullptr : m_values[i].constData();
            lengths[i] = int(m_values[i].size());
        }
    }

    PostgresDatabase *m_db; // not owned; outlives its statements
    QByteArray m_sql;
    QByteArray m_name; // on the server, once makeReady() has prepared it
    std::vector<QByteArray> m_values;
    std::vector<bool> m_null;
    std::vector<unsigned> m_types;
    PGresult *m_result = nullptr;
    int m_rows = 0;
    int m_row = -1;
    qint64 m_affected = 0;
};

// COPY's text format: a row a line, values split by tabs, \N for Null, a backslash before
// the few bytes that would break that up. Sent a chunk at a time as the rows come.
class PostgresAppender final : public RowAppender
{
public:
    explicit PostgresAppender(PostgresDatabase *db)
        : m_db(db)
    {
        m_buffer.reserve(ChunkBytes + ChunkBytes / 4);
    }
    ~PostgresAppender() override
    {
        if (m_copying)
            m_db->abandonCopy();
    }

    void addInt(qint64 value) override
    {
        separate();
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        m_buffer.append(digits, end - digits);
    }
    void addText(QStringView value) override
    {
        separate();
        const qsizetype start = m_buffer.size();
        appendUtf8(m_buffer, value);
        escapeAdded(start);
    }
    void addUtf8(QByteArrayView utf8) override
    {
        separate();
        const qsizetype start = m_buffer.size();
        m_buffer.append(utf8);
        escapeAdded(start);
    }
    void addNull() override
    {
        separate();
        m_buffer.append("\\N", 2);
    }
    bool endRow() override
    {
        m_buffer.append('\n');
        m_rowStarted = false;
        if (m_buffer.size() < ChunkBytes)
            return m_copying;
        return send();
    }
    bool finish() override
    {
        if (!send())
            return false;
        m_copying = false;
        return m_db->endCopy();
    }

private:
    // Small enough that the server starts on the rows soon, large enough to send few.
    static constexpr qsizetype ChunkBytes = 256 * 1024;

    void separate()
    {
        if (m_rowStarted)
            m_buffer.append('\t');
        m_rowStarted = true;
    }
    // The value just added from `start` on, escaped where it must be. UTF-8 keeps these
    // bytes out of every multi-byte character: a plain scan finds them.
    void escapeAdded(qsizetype start)
    {
        for (qsizetype i = start; i < m_buffer.size(); ++i) {
            const char c = m_buffer.at(i);
            if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
                escapeFrom(i);
                break;
            }
        }
    }
    // The value's bytes from `from` on again, escaped.
    void escapeFrom(qsizetype from)
    {
        const QByteArray rest = m_buffer.mid(from);
        m_buffer.truncate(from);
        for (const char c : rest) {
            switch (c) {
            case '\\':
                m_buffer.append("\\\\", 2);
                break;
            case '\t':
                m_buffer.append("\\t", 2);
                break;
            case '\n':
                m_buffer.append("\\n", 2);
                break;
            case '\r':
                m_buffer.append("\\r", 2);
                break;
            default:
                m_buffer.append(c);
            }
        }
    }
    bool send()
    {
        if (!m_copying)
            return false;
        if (!m_buffer.isEmpty() && !m_db->putCopyData(m_buffer.constData(), int(m_buffer.size()))) {
            m_copying = false; // the connection is given up or the COPY refused already
            return false;
        }
        m_buffer.clear();
        return true;
    }

    PostgresDatabase *m_db; // not owned; outlives the appender
    QByteArray m_buffer;
    bool m_rowStarted = false;
    bool m_copying = true;
};

} // namespace

PostgresDatabase::~PostgresDatabase()
{
    close();
}

namespace {

// Where the user part of a URI ends and its host part begins: the '@' before the first '/'
// or '?' after the scheme; -1 without one.
qsizetype userInfoEnd(const QString &uri, qsizetype start)
{
    qsizetype end = uri.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?')}) {
        const qsizetype at = uri.indexOf(c, start);
        if (at >= 0)
            end = qMin(end, at);
    }
    const qsizetype at = end > 0 ? uri.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    return at >= start ? at : -1;
}

// Which server of a multi-host target took a session last, by the target's host and port
// lists: a new connection tries it first. A primary that went away without a word (a machine
// switched off, a network cut) then costs its connect timeout once, not on every new
// connection after the failover.
class LastServer
{
public:
    qsizetype first(const QByteArray &target)
    {
        std::lock_guard lock(m_mutex);
        return m_index.value(target, 0);
    }
    void remember(const QByteArray &target, qsizetype index)
    {
        std::lock_guard lock(m_mutex);
        m_index.insert(target, index);
    }

private:
    std::mutex m_mutex;
    QHash<QByteArray, qsizetype> m_index;
};

LastServer &lastServer()
{
    static LastServer memory;
    return memory;
}

bool isPasswordKey(const QString &item)
{
    const QString key =
        QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8()).toLower();
    return key == QLatin1String("password") || key == QLatin1String("sslpassword");
}

} // namespace

QString PostgresDatabase::redactedUri(const QString &uri)
{
    const qsizetype scheme = uri.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return QStringLiteral("postgresql://…");
    QString out = uri;
    const qsizetype start = scheme + 3;
    const qsizetype at = userInfoEnd(out, start);
    if (at >= 0) {
        const qsizetype colon = out.indexOf(QLatin1Char(':'), start);
        if (colon >= 0 && colon < at)
            out.remove(colon, at - colon);
    }
    const qsizetype query = out.indexOf(QLatin1Char('?'), start);
    if (query >= 0) {
        QStringList kept;
        for (const QString &item : out.mid(query + 1).split(QLatin1Char('&'))) {
            if (!isPasswordKey(item))
                kept << item;
        }
        out.truncate(query);
        if (!kept.isEmpty())
            out += QLatin1Char('?') + kept.join(QLatin1Char('&'));
    }
    return out;
}

QString PostgresDatabase::scrubbed(QString message) const
{
    for (const QString &secret : m_secrets)
        message.replace(secret, QStringLiteral("***"));
    return message;
}

bool PostgresDatabase::open(const QString &uri, bool readOnly, int lockTimeoutMs,
                            const QString &password)
{
    close();
    clearError();
    m_path = redactedUri(uri);
    m_readOnly = readOnly;
    // Every form a password of the target can take in a message: as typed in the URI
    // (percent-encoded or not), as libpq decoded it, as given apart.
    m_secrets.clear();
    const auto keep = [this](const QString &secret) {
        if (!secret.isEmpty() && !m_secrets.contains(secret))
            m_secrets << secret;
    };
    keep(password);
    const qsizetype scheme = uri.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype at = userInfoEnd(uri, scheme + 3);
        const qsizetype colon = uri.indexOf(QLatin1Char(':'), scheme + 3);
        if (at >= 0 && colon >= 0 && colon < at) {
            keep(uri.mid(colon + 1, at - colon - 1));
            keep(QUrl::fromPercentEncoding(uri.mid(colon + 1, at - colon - 1).toUtf8()));
        }
        const qsizetype query = uri.indexOf(QLatin1Char('?'), scheme + 3);
        if (query >= 0) {
            for (const QString &item : uri.mid(query + 1).split(QLatin1Char('&'))) {
                if (isPasswordKey(item)) {
                    keep(item.section(QLatin1Char('='), 1));
                    keep(QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 1).toUtf8()));
                }
            }
        }
    }
    const QByteArray conninfo = uri.toUtf8();
    if (PQconninfoOption *options = PQconninfoParse(conninfo.constData(), nullptr)) {
        for (PQconninfoOption *o = options; o->keyword; ++o) {
            if (o->val && (std::strcmp(o->keyword, "password") == 0 ||
                           std::strcmp(o->keyword, "sslpassword") == 0))
                keep(QString::fromUtf8(o->val));
        }
        PQconninfoFree(options);
    }
    // Longest first, so that a password holding another is made unreadable whole.
    std::sort(m_secrets.begin(), m_secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });

    if (!connect(conninfo, password))
        return false;
    PQsetNoticeProcessor(m_conn, &PostgresDatabase::receiveNotice, this);
    // Texts travel as UTF-8 whatever the server's locale; the session's clock is this
    // machine's, as SQLite's 'localtime' is.
    // Notices (an IF NOT EXISTS that skipped) are not for the user's console.
    QByteArray settings = "SET client_encoding = 'UTF8'; SET client_min_messages = warning; "
                          "SET lock_timeout = " +
                          QByteArray::number(qMax(lockTimeoutMs, 1)) + ";";
    if (readOnly)
        settings += " SET default_transaction_read_only = on;";
    if (!run(settings.constData())) {
        close();
        return false;
    }
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty()) {
        const char *values[] = {zone.constData()};
        // An unknown zone name keeps the server's.
        if (withinLimit() && PQsendQueryParams(m_conn, "SELECT set_config('TimeZone', $1, false)",
                                               1, nullptr, values, nullptr, nullptr, 0))
            PQclear(await(false));
        if (!isOpen())
            return false;
        clearError();
    }
    return true;
}

bool PostgresDatabase::connect(const QByteArray &conninfo, const QString &password)
{
    char *parseError = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(conninfo.constData(), &parseError);
    if (!parsed) {
        setError(ErrorCause::CannotOpen,
                 scrubbed(QString::fromUtf8(parseError ? parseError : "invalid URI").trimmed()));
        PQfreemem(parseError);
        return false;
    }
    // Defaults first, the target's own settings over them. A server whose machine vanished
    // without a word (switched off, its packets dropped: no reset, no FIN) must be found
    // gone well within a request's time limit (30 s by default), also while a request waits
    // on it for an answer: a request found on a dead connection before its COMMIT went out
    // ran nothing and is answered for the host to send again, to the standby promoted
    // meanwhile, where one given up at its limit is not. So the kernel probes a connection
    // quiet for 5 s every 2 s and ends it once 9 s passed without a word from the server
    // (TCP_USER_TIMEOUT also ends the keepalive probing on Linux), as it ends one whose sent
    // data stays unacknowledged for 9 s. A live server's kernel answers the probes whatever
    // its backend is doing, so a long statement or a lock wait is never cut short by them.
    std::vector<QByteArray> keys = {"connect_timeout",     "keepalives",       "keepalives_idle",
                                    "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
    std::vector<QByteArray> values = {"10", "1", "5", "2", "3", "9000"};
    const auto set = [&keys, &values](const QByteArray &key, const QByteArray &value) {
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found == keys.end()) {
            keys.push_back(key);
            values.push_back(value);
        } else {
            values[size_t(found - keys.begin())] = value;
        }
    };
    QList<QByteArray> hosts, ports;
    bool hostAddresses = false;
    bool ownTimeout = false;
    for (PQconninfoOption *o = parsed; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QByteArray key = o->keyword;
        if (key == "host")
            hosts = QByteArray(o->val).split(',');
        else if (key == "port")
            ports = QByteArray(o->val).split(',');
        else
            set(key, o->val);
        hostAddresses = hostAddresses || key == "hostaddr";
        ownTimeout = ownTimeout || key == "connect_timeout";
    }
    PQconninfoFree(parsed);
    // With a standby named beside the primary, a primary gone without a word must not hold
    // the first connection after the promotion for 10 s before the standby is asked: the
    // service is to find the new primary within 5 s. A connection on a department's network
    // is made in milliseconds, so 3 s per host still leaves a slow one plenty.
    if (!ownTimeout && hosts.size() > 1)
        values[0] = "3";
    if (!password.isEmpty())
        set("password", password.toUtf8());
    const int perHost = qMax(2, values[0].toInt());

    // Several hosts (a standby to fail over to) are tried one by one, each within its own
    // connect timeout: libpq moves on by itself only from a host that refuses, not from one
    // that never answers. The one that took the last session goes first; with
    // target_session_attrs=read-write a standby that is not yet promoted refuses, and the
    // next connection tries the hosts again.
    if (hostAddresses || hosts.size() <= 1) {
        if (!hosts.isEmpty())
            set("host", hosts.join(','));
        if (!ports.isEmpty())
            set("port", ports.join(','));
        hosts = {QByteArray()};
    }
    const QByteArray target = hosts.join(',') + '/' + ports.join(',');
    const qsizetype first = hosts.size() > 1 ? lastServer().first(target) % hosts.size() : 0;
    for (qsizetype n = 0; n < hosts.size(); ++n) {
        const qsizetype i = (first + n) % hosts.size();
        std::vector<QByteArray> k = keys, v = values;
        if (!hosts[i].isEmpty()) {
            k.push_back("host");
            v.push_back(hosts[i]);
            if (!ports.isEmpty()) {
                k.push_back("port");
                v.push_back(ports.size() == 1 ? ports[0] : ports.value(i));
            }
        }
        Clock::time_point end = Clock::now() + std::chrono::seconds(perHost);
        if (m_deadline)
            end = std::min(end, *m_deadline);
        if (connectOne(k, v, end)) {
            if (hosts.size() > 1)
                lastServer().remember(target, i);
            return true;
        }
        if (deadlinePassed()) {
            failTimeLimit(false);
            return false;
        }
    }
    return false;
}

bool PostgresDatabase::connectOne(const std::vector<QByteArray> &keys,
                                  const std::vector<QByteArray> &values, Clock::time_point end)
{
    std::vector<const char *> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    m_conn = PQconnectStartParams(k.data(), v.data(), 0);
    if (!m_conn) {
        setError(ErrorCause::CannotOpen, QStringLiteral("out of memory"));
        return false;
    }
    PostgresPollingStatusType state =
        PQstatus(m_conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            captureError(nullptr);
            close();
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            setError(ErrorCause::CannotOpen, QStringLiteral("timeout expired while connecting"));
            close();
            return false;
        }
        pollfd p{PQsocket(m_conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int n = ::poll(&p, 1, int(qMin<qint64>(left + 1, 60000)));
        if (n < 0 && errno != EINTR) {
            setError(ErrorCause::CannotOpen, QString::fromLocal8Bit(std::strerror(errno)));
            close();
            return false;
        }
        if (n > 0)
            state = PQconnectPoll(m_conn);
    }
    // Sending never blocks either: a server that stops reading cannot hold a request.
    PQsetnonblocking(m_conn, 1);
    m_connected = true;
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

bool PostgresDatabase::withinLimit()
{
    if (!deadlinePassed())
        return true;
    if (m_conn)
        abandon(false);
    else
        failTimeLimit(false);
    return false;
}

void PostgresDatabase::abandon(bool commit)
{
    // The cancel waits for the server's answer, which a stalled server never gives: it runs
    // on a thread of its own that nothing waits for. Closing the connection ends the
    // transaction in any case (the backend rolls back when it finds the connection gone);
    // the cancel only stops its statement sooner.
    if (PGcancel *cancel = PQgetCancel(m_conn)) {
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }).detach();
    }
    close();
    failTimeLimit(commit);
}

bool PostgresDatabase::waitSocket(short events, bool commit, bool &readable)
{
    for (;;) {
        int timeout = -1;
        if (m_deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline - Clock::now())
                    .count();
            if (left <= 0) {
                abandon(commit);
                return false;
            }
            timeout = int(qMin<qint64>(left + 1, 60000));
        }
        pollfd p{PQsocket(m_conn), events, 0};
        const int n = ::poll(&p, 1, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setError(ErrorCause::Lost, QString::fromLocal8Bit(std::strerror(errno)));
            close();
            return false;
        }
        if (n == 0)
            continue; // the time limit is looked at above
        readable = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        return true;
    }
}

PGresult *PostgresDatabase::await(bool commit)
{
    const auto lost = [this, commit]() -> PGresult * {
        captureError(nullptr);
        if (commit)
            setError(ErrorCause::Ambiguous, errorMessage());
        close();
        return nullptr;
    };
    if (!flushOutput(commit)) {
        if (commit && m_conn == nullptr && errorCause() == ErrorCause::Lost)
            setError(ErrorCause::Ambiguous, errorMessage());
        return nullptr;
    }
    PGresult *last = nullptr;
    PGresult *failed = nullptr;
    for (;;) {
        while (PQisBusy(m_conn)) {
            bool readable = false;
            if (!waitSocket(POLLIN, commit, readable)) {
                PQclear(last);
                PQclear(failed);
                return nullptr;
            }
            if (readable && !PQconsumeInput(m_conn)) {
                PQclear(last);
                PQclear(failed);
                return lost();
            }
        }
        PGresult *r = PQgetResult(m_conn);
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r);
        if (failed) {
            PQclear(r);
        } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            failed = r;
        } else {
            PQclear(last);
            last = r;
        }
    }
    if (failed) {
        PQclear(last);
        return failed;
    }
    if (!last && PQstatus(m_conn) == CONNECTION_BAD)
        return lost();
    if (!last)
        setError(ErrorCause::Other, QStringLiteral("the server sent no result"));
    return last;
}

bool PostgresDatabase::flushOutput(bool commit)
{
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed == 0)
            return true;
        bool readable = false;
        if (flushed > 0 && !waitSocket(POLLIN | POLLOUT, commit, readable))
            return false;
        if (flushed < 0 || (readable && !PQconsumeInput(m_conn))) {
            captureError(nullptr);
            close();
            return false;
        }
    }
}

bool PostgresDatabase::sent(int ok)
{
    if (ok)
        return true;
    captureError(nullptr);
    if (PQstatus(m_conn) == CONNECTION_BAD)
        close();
    return false;
}

PGresult *PostgresDatabase::execPrepared(const QByteArray &name,
                                         const std::vector<const char *> &values,
                                         const std::vector<int> &lengths)
{
    if (!m_conn) {
        setError(ErrorCause::Lost, QStringLiteral("not connected"));
        return nullptr;
    }
    if (!withinLimit() || !sent(PQsendQueryPrepared(m_conn, name.constData(), int(values.size()),
                                                    values.data(), lengths.data(), nullptr, 0)))
        return nullptr;
    return await(false);
}

bool PostgresDatabase::awaitResult(bool commit)
{
    while (PQisBusy(m_conn)) {
        bool readable = false;
        if (!waitSocket(POLLIN, commit, readable))
            return false;
        if (readable && !PQconsumeInput(m_conn)) {
            captureError(nullptr);
            close();
            return false;
        }
    }
    return true;
}

bool PostgresDatabase::pipeline(const std::vector<Send> &commands, bool commit,
                                std::vector<PGresult *> &results)
{
    results.assign(commands.size(), nullptr);
    if (!m_conn) {
        setError(ErrorCause::Lost, QStringLiteral("not connected"));
        return false;
    }
    if (!withinLimit())
        return false;
    const auto dropResults = [&results] {
        for (PGresult *&r : results) {
            PQclear(r);
            r = nullptr;
        }
    };
    // The connection went (lost, or given up at the time limit) with everything sent: a
    // COMMIT among it may have been carried out, unless the server had already refused an
    // earlier command, which aborts the rest.
    bool refused = false;
    ErrorCause refusal = ErrorCause::None;
    QString refusalText;
    const auto gone = [&] {
        if (m_conn) {
            captureError(nullptr);
            close();
        }
        if (refused)
            setError(refusal, refusalText);
        else if (commit && errorCause() == ErrorCause::Lost)
            setError(ErrorCause::Ambiguous, errorMessage());
        dropResults();
        return false;
    };
    if (!PQenterPipelineMode(m_conn)) {
        captureError(nullptr);
        return false;
    }
    size_t queued = 0;
    while (queued < commands.size() && commands[queued](m_conn) == 1)
        ++queued;
    if (queued < commands.size()) {
        // Not all of it was taken, the COMMIT last of all: closing leaves the server only a
        // transaction that it rolls back.
        captureError(nullptr);
        const ErrorCause cause =
            errorCause() == ErrorCause::None ? ErrorCause::Other : errorCause();
        const QString message = errorMessage();
        close();
        setError(cause == ErrorCause::CannotOpen ? ErrorCause::Lost : cause, message);
        return false;
    }
    if (!PQpipelineSync(m_conn) || !flushOutput(commit))
        return gone();
    size_t answered = 0; // commands whose answers have all been read
    for (;;) {
        if (!awaitResult(commit && !refused))
            return gone();
        PGresult *r = PQgetResult(m_conn);
        if (!r) {
            if (PQstatus(m_conn) == CONNECTION_BAD)
                return gone();
            if (++answered > commands.size()) {
                setError(ErrorCause::Other, QStringLiteral("the server's answers to a pipeline "
                                                           "ended without its sync"));
                return gone();
            }
            continue;
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (answered < results.size()) {
                PQclear(results[answered]);
                results[answered] = r;
            } else {
                PQclear(r);
            }
            continue;
        }
        if (status != PGRES_PIPELINE_ABORTED && !refused) {
            captureError(r);
            if (PQstatus(m_conn) == CONNECTION_BAD) {
                PQclear(r);
                return gone();
            }
            refused = true;
            refusal = errorCause();
            refusalText = errorMessage();
        }
        PQclear(r);
    }
    if (!PQexitPipelineMode(m_conn))
        return gone();
    if (refused) {
        dropResults();
        setError(refusal, refusalText);
        return false;
    }
    return true;
}

bool PostgresDatabase::drainResults()
{
    for (;;) {
        while (PQisBusy(m_conn)) {
            bool readable = false;
            if (!waitSocket(POLLIN, false, readable))
                return false;
            if (readable && !PQconsumeInput(m_conn)) {
                captureError(nullptr);
                close();
                return false;
            }
        }
        PGresult *r = PQgetResult(m_conn);
        if (!r)
            return true;
        PQclear(r);
    }
}

void PostgresDatabase::copyFailed()
{
    PGresult *r = m_conn && !PQisBusy(m_conn) ? PQgetResult(m_conn) : nullptr;
    if (r && PQresultStatus(r) == PGRES_FATAL_ERROR)
        captureError(r);
    else
        captureError(nullptr);
    PQclear(r);
    if (m_conn && PQstatus(m_conn) == CONNECTION_BAD)
        close();
    else if (m_conn)
        drainResults();
}

bool PostgresDatabase::startCopy(const QByteArray &sql)
{
    if (!withinLimit())
        return false;
    if (!m_conn) {
        setError(ErrorCause::Lost, QStringLiteral("not connected"));
        return false;
    }
    if (!sent(PQsendQuery(m_conn, sql.constData())) || !flushOutput(false))
        return false;
    while (PQisBusy(m_conn)) {
        bool readable = false;
        if (!waitSocket(POLLIN, false, readable))
            return false;
        if (readable && !PQconsumeInput(m_conn)) {
            captureError(nullptr);
            close();
            return false;
        }
    }
    PGresult *r = PQgetResult(m_conn);
    if (r && PQresultStatus(r) == PGRES_COPY_IN) {
        PQclear(r);
        return true;
    }
    if (r)
        captureError(r);
    else
        setError(ErrorCause::Other, QStringLiteral("the server sent no result"));
    PQclear(r);
    drainResults();
    return false;
}

bool PostgresDatabase::offerCopy(const std::function<int(PGconn *)> &put)
{
    for (;;) {
        if (!withinLimit())
            return false;
        if (!m_conn) {
            setError(ErrorCause::Lost, QStringLiteral("not connected"));
            return false;
        }
        const int rc = put(m_conn);
        if (rc > 0)
            return true;
        if (rc < 0) {
            copyFailed();
            return false;
        }
        // libpq holds as much as it will: what it holds goes first.
        bool readable = false;
        if (!waitSocket(POLLOUT | POLLIN, false, readable))
            return false;
        if ((readable && !PQconsumeInput(m_conn)) || PQflush(m_conn) < 0) {
            captureError(nullptr);
            close();
            return false;
        }
    }
}

bool PostgresDatabase::putCopyData(const char *data, int length)
{
    return offerCopy([&](PGconn *conn) { return PQputCopyData(conn, data, length); }) &&
           flushOutput(false);
}

bool PostgresDatabase::endCopy()
{
    if (!offerCopy([](PGconn *conn) { return PQputCopyEnd(conn, nullptr); }))
        return false;
    PGresult *r = await(false);
    if (!r)
        return false;
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        captureError(r);
    PQclear(r);
    return ok;
}

void PostgresDatabase::abandonCopy()
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return;
    // The server's refusal of the abandoned COPY is expected; the error that made the caller
    // give up is the one to keep.
    const ErrorCause cause = errorCause();
    const QString message = errorMessage();
    if (PQputCopyEnd(m_conn, "the write was given up") > 0 && flushOutput(false))
        drainResults();
    if (m_conn)
        setError(cause, message);
}

std::optional<std::vector<qint64>> PostgresDatabase::newRowIds(const char *table,
                                                               const char *column, qint64 count)
{
    // From the column's own sequence, as a default would take them: numbers no other
    // connection is given, whether this transaction commits or not. Unquoted names are
    // folded to lower case by the server, so the column is found as it would be in SQL.
    // The sequence is looked up once (an uncorrelated subquery), not for each id; and one
    // text of them all comes back, since a row per id would cost more to carry than to hand
    // out.
    Statement st = prepare("SELECT string_agg(nextval((SELECT pg_get_serial_sequence(?, "
                           "?)::regclass))::text, ',') FROM generate_series(1, ?)");
    st.bindText(1, QString::fromLatin1(table));
    st.bindText(2, QString::fromLatin1(column).toLower());
    st.bindInt(3, count);
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    std::vector<qint64> ids;
    ids.reserve(std::size_t(qMax<qint64>(count, 0)));
    int length = 0;
    const char *text = st.columnUtf8(0, length);
    for (const char *p = text, *end = text + length; p < end;) {
        const char *comma = std::find(p, end, ',');
        const std::optional<qint64> id = parseInt(p, int(comma - p));
        if (!id)
            break;
        ids.push_back(*id);
        p = comma + 1;
    }
    if (qint64(ids.size()) != qMax<qint64>(count, 0)) {
        setError(ErrorCause::Other,
                 QStringLiteral("the sequence of %1.%2 handed out no ids")
                     .arg(QString::fromLatin1(table), QString::fromLatin1(column)));
        return std::nullopt;
    }
    return ids;
}

std::unique_ptr<RowAppender> PostgresDatabase::appendRows(const char *table, const char *columns)
{
    if (!startCopy(QByteArray("COPY ") + table + " (" + columns + ") FROM STDIN"))
        return nullptr;
    return std::make_unique<PostgresAppender>(this);
}

bool PostgresDatabase::checkAlive()
{
    if (!isOpen())
        return false;
    // An idle connection has nothing to read: anything there is the server's farewell (a
    // shutdown, the backend terminated) or the end of the stream.
    pollfd p{PQsocket(m_conn), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
        if (!PQconsumeInput(m_conn) || PQstatus(m_conn) == CONNECTION_BAD) {
            close();
            return false;
        }
        // A notice or a parameter report: nothing to keep.
        while (!PQisBusy(m_conn)) {
            PGresult *r = PQgetResult(m_conn);
            if (!r)
                break;
            PQclear(r);
        }
    }
    return isOpen();
}

int PostgresDatabase::backendPid() const
{
    return m_conn ? PQbackendPID(m_conn) : 0;
}

// PQstatus() tells what libpq last saw and does not ask the server: a connection that has dropped
// shows only after something was tried on it.
bool PostgresDatabase::isOpen() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void PostgresDatabase::close()
{
    m_atCommit.clear();
    dropKeptStatements();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_prepared.clear();
    m_connected = false;
}

bool PostgresDatabase::run(const char *sql)
{
    if (!m_conn) {
        setError(ErrorCause::Lost, QStringLiteral("not connected"));
        return false;
    }
    if (!withinLimit() || !sent(PQsendQuery(m_conn, sql)))
        return false;
    // A COMMIT given up at the limit may have been carried out: the text says so.
    PGresult *r = await(std::strcmp(sql, "COMMIT") == 0);
    if (!r)
        return false;
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) {
        captureError(r);
        // The server's own answer to a COMMIT is no loss of it, but a connection that broke
        // with the COMMIT sent leaves it unknown.
        if (errorCause() == ErrorCause::Lost && std::strcmp(sql, "COMMIT") == 0)
            setError(ErrorCause::Ambiguous, errorMessage());
    }
    PQclear(r);
    return ok;
}

bool PostgresDatabase::exec(const char *sql)
{
    return run(translatePlaceholders(sql).constData());
}

Statement PostgresDatabase::prepare(const char *sql)
{
    if (!isOpen()) {
        setError(ErrorCause::Lost, QStringLiteral("not connected"));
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

QByteArray PostgresDatabase::preparedName(const QByteArray &sql, const std::vector<unsigned> &types)
{
    QByteArray key = sql;
    key += '\0';
    for (unsigned t : types)
        key += QByteArray::number(t) + ',';
    const auto found = m_prepared.constFind(key);
    if (found != m_prepared.constEnd())
        return *found;
    const QByteArray name = "kx" + QByteArray::number(m_prepared.size() + 1);
    std::vector<Oid> oids(types.begin(), types.end());
    if (!m_conn) {
        setError(ErrorCause::Lost, QStringLiteral("not connected"));
        return {};
    }
    if (!withinLimit() ||
        !sent(PQsendPrepare(m_conn, name.constData(), sql.constData(), int(oids.size()),
                            oids.empty() ? nullptr : oids.data())))
        return {};
    PGresult *r = await(false);
    if (!r)
        return {};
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
        const ErrorCause cause = errorCause();
        const QString message = errorMessage();
        run("ROLLBACK");
        if (cause == ErrorCause::None)
            setError(ErrorCause::Other, QStringLiteral("the transaction was aborted"));
        else
            setError(cause, message);
        m_atCommit.clear();
        return false;
    }
    if (!m_atCommit.empty())
        return commitWithStatements();
    return run("COMMIT");
}

bool PostgresDatabase::runAtCommit(Statement &&st)
{
    // Every statement of this connection is one of ours (prepare()); an empty handle is a
    // prepare that failed, with the error set.
    auto *backend = static_cast<PostgresStatement *>(backendOf(st));
    if (!backend)
        return false;
    if (!backend->makeReady())
        return false;
    m_atCommit.push_back(std::move(st));
    return true;
}

bool PostgresDatabase::commitWithStatements()
{
    // Taken out first: whatever the outcome, they are not sent again.
    std::vector<Statement> statements = std::move(m_atCommit);
    m_atCommit.clear();
    std::vector<Send> commands;
    commands.reserve(statements.size() + 1);
    for (Statement &st : statements) {
        const auto *backend = static_cast<const PostgresStatement *>(backendOf(st));
        commands.push_back([backend](PGconn *conn) { return backend->send(conn); });
    }
    // After a failed statement the server skips the COMMIT (the rest of the pipeline is
    // aborted) and the transaction stays open, aborted, for the caller's ROLLBACK.
    commands.push_back([](PGconn *conn) {
        return PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
    });
    std::vector<PGresult *> results;
    const bool ok = pipeline(commands, true, results);
    for (PGresult *r : results)
        PQclear(r);
    return ok;
}

bool PostgresDatabase::rollback()
{
    m_atCommit.clear();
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

std::optional<qint64> PostgresDatabase::currentUnixTime()
{
    Statement st = prepare((QByteArray("SELECT ") + unixTimeSql()).constData());
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    return st.columnInteger(0);
}

const char *PostgresDatabase::unixTimeSql() const
{
    // Not now(), the transaction's start, which stands still through a long transaction.
    return "floor(EXTRACT(EPOCH FROM clock_timestamp()))::bigint";
}

std::optional<bool> PostgresDatabase::acceptsWrites(QString &why)
{
    if (m_readOnly) {
        why = QStringLiteral("the connection was opened read-only");
        return false;
    }
    // Outside a transaction the statement runs in one of its own, whose read-only flag is
    // what a write would get: on in recovery (a standby) and under a read-only default.
    Statement st = prepare("SELECT CASE WHEN pg_is_in_recovery() THEN 2 "
                           "WHEN current_setting('transaction_read_only') = 'on' THEN 1 "
                           "ELSE 0 END");
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    const std::optional<qint64> state = st.columnInteger(0);
    if (!state)
        return std::nullopt;
    if (*state == 2)
        why = QStringLiteral("the server is a standby in recovery");
    else if (*state == 1)
        why = QStringLiteral("the server's sessions are read-only");
    return *state == 0;
}

std::optional<double> PostgresDatabase::currentDate()
{
    // Days since 1899-12-30: the Unix epoch is day 25569.
    Statement st = prepare("SELECT EXTRACT(EPOCH FROM LOCALTIMESTAMP) / 86400.0 + 25569");
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    return st.columnDouble(0);
}

const char *PostgresDatabase::utcTimestampSql() const
{
    // clock_timestamp(), not now(): a row appended after waiting for the chain must not
    // carry a time earlier than the row appended before it.
    return "to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

namespace {

// A transaction-scoped advisory lock needs no right on any table, so the service's role,
// which may only insert into the logs, can still take it; the keys are this program's own
// constants beside the migration's.
const char *chainLockSql(Database::Chain chain)
{
    return chain == Database::Chain::Audit ? "SELECT pg_advisory_xact_lock(72417011)"
                                           : "SELECT pg_advisory_xact_lock(72417012)";
}

} // namespace

bool PostgresDatabase::lockChainAtCommit(Chain chain)
{
    return runAtCommit(prepareCached(chainLockSql(chain)));
}

bool PostgresDatabase::lockChain(Chain chain)
{
    Statement st = prepare(chainLockSql(chain));
    return st.step() == Statement::Step::Row;
}

std::optional<Database::TextRow>
PostgresDatabase::lockChainAndQuery(Chain chain, const QByteArray &sql, int columns)
{
    if (!m_conn) {
        setError(ErrorCause::Lost, QStringLiteral("not connected"));
        return std::nullopt;
    }
    // Two prepared statements in one pipeline: the server runs the second after the first,
    // with a snapshot of its own taken once the lock is held (READ COMMITTED), so it sees the
    // rows of whoever held the lock before. One round trip, and neither is parsed or planned
    // again on every write as a simple query's text would be.
    const QByteArray lock = preparedName(chainLockSql(chain), {});
    const QByteArray query = lock.isEmpty() ? QByteArray() : preparedName(sql, {});
    if (query.isEmpty())
        return std::nullopt;
    const auto run = [](const QByteArray &name) {
        return [name](PGconn *conn) {
            return PQsendQueryPrepared(conn, name.constData(), 0, nullptr, nullptr, nullptr, 0);
        };
    };
    std::vector<PGresult *> results;
    if (!pipeline({run(lock), run(query)}, false, results))
        return std::nullopt;
    PQclear(results[0]);
    PGresult *r = results[1];
    TextRow row;
    if (PQntuples(r) > 0) {
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(r, 0, c))
                row.emplace_back();
            else
                row.emplace_back(QByteArray(PQgetvalue(r, 0, c), PQgetlength(r, 0, c)));
        }
    }
    PQclear(r);
    return row;
}

void PostgresDatabase::captureError(const PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString message = QString::fromUtf8(result ? PQresultErrorMessage(result) : "");
    if (message.isEmpty() && m_conn)
        message = QString::fromUtf8(PQerrorMessage(m_conn));
    ErrorCause cause = state ? causeOf(state) : ErrorCause::CannotOpen;
    // A connection that served and then broke (the server restarted, the backend was ended)
    // is lost, not unreachable: the next request opens a new one.
    if (m_connected && (!m_conn || PQstatus(m_conn) == CONNECTION_BAD))
        cause = ErrorCause::Lost;
    setError(cause, scrubbed(message.trimmed()));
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
