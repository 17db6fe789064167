/*
 * Engine-independent half of the store: SQL handles, errors in words, time limits and
 * transactions, on top of the virtual calls that an engine implements. A Statement forwards to its
 * backend and, if it came from prepareCached(), moves that backend out of the connection's map and
 * back again when it is destroyed. Failures are recorded as a cause and a message through
 * setError(), from which the user's text is built later. Transaction pairs a begin with a commit
 * or a rollback and marks the connection as writing meanwhile.
 */
#include "server/Database.h"

#include <QStringEncoder>

#include <utility>

namespace kxserver {

// Null is settled first because makeValue() expects a stored value. Of the three reads passed to
// it only the wanted one runs, so asking for Text never converts to a number.
ColumnValue StatementBackend::value(int column, Want want) const
{
    if (isNull(column))
        return ColumnValue();
    return makeValue(
        want, [&] { return columnInteger(column); }, [&] { return columnDouble(column); },
        [&](int &length) { return columnUtf8(column, length); });
}

void StatementBackend::values(int count, const Want *wants, ColumnValue *out) const
{
    for (int c = 0; c < count; ++c)
        out[c] = value(c, wants[c]);
}

// The keeper is taken from the source as well as the backend, so that just one of the two handles
// gives the statement back.
Statement::Statement(Statement &&other) noexcept
    : m_backend(std::move(other.m_backend))
    , m_keeper(std::exchange(other.m_keeper, nullptr))
    , m_keptSql(std::move(other.m_keptSql))
{}

Statement &Statement::operator=(Statement &&other) noexcept
{
    // Moving onto itself must do nothing: release() would hand the backend away and leave the
    // handle empty.
    if (this != &other) {
        release();
        m_backend = std::move(other.m_backend);
        m_keeper = std::exchange(other.m_keeper, nullptr);
        m_keptSql = std::move(other.m_keptSql);
    }
    return *this;
}

Statement::~Statement()
{
    release();
}

void Statement::release()
{
    // Without a keeper the statement came from a plain prepare; its backend is then freed by the
    // unique_ptr.
    if (!m_keeper || !m_backend)
        return;
    // Reset before it is kept: a statement left on a row would hold its read open.
    m_backend->reset();
    // One statement is kept per SQL text: if two with the same text were out at once, the second
    // to come back replaces and frees the first.
    m_keeper->m_kept[m_keptSql] = std::move(m_backend);
    m_keeper = nullptr;
}

void Statement::bindInt(int index, qint64 value)
{
    // SQL's parameter 1 is the backend's 0. On an empty handle a bind does nothing; the failure
    // shows at step().
    if (m_backend)
        m_backend->bindInt(index - 1, value);
}

void Statement::bindText(int index, const QString &value)
{
    if (m_backend)
        m_backend->bindText(index - 1, value.toUtf8());
}

void Statement::bindUtf8(int index, const QByteArray &utf8)
{
    if (m_backend)
        m_backend->bindText(index - 1, utf8);
}

void Statement::bindNull(int index)
{
    if (m_backend)
        m_backend->bindNull(index - 1);
}

Statement::Step Statement::step()
{
    // An empty handle answers Error, so a caller may skip isValid() and still notice a failed
    // prepare here.
    return m_backend ? m_backend->step() : Step::Error;
}

void Statement::reset()
{
    if (m_backend)
        m_backend->reset();
}

bool Statement::isNull(int column) const
{
    return !m_backend || m_backend->isNull(column);
}

std::optional<qint64> Statement::columnInteger(int column) const
{
    if (!m_backend)
        return std::nullopt;
    return m_backend->columnInteger(column);
}

double Statement::columnDouble(int column) const
{
    return m_backend ? m_backend->columnDouble(column) : 0.0;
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
    return m_backend ? m_backend->columnUtf8(column, length) : "";
}

qint64 Statement::rowsAffected() const
{
    return m_backend ? m_backend->rowsAffected() : 0;
}

Statement Database::prepareCached(const QByteArray &sql)
{
    std::string key(sql.constData(), size_t(sql.size()));
    Statement st;
    if (const auto kept = m_kept.find(key); kept != m_kept.end()) {
        st.m_backend = std::move(kept->second);
        // Taken out of the map while in use: a second call with the same SQL before this handle
        // ends prepares its own statement, and the two never share bindings or a current row.
        m_kept.erase(kept);
    } else {
        st = prepare(sql.constData());
        if (!st.isValid())
            return st;
    }
    // Set only once there is a backend, so a failed prepare leaves nothing to give back.
    st.m_keeper = this;
    st.m_keptSql = std::move(key);
    return st;
}

std::optional<QString> Database::utcTimestamp()
{
    Statement st = prepare((QByteArray("SELECT ") + utcTimestampSql()).constData());
    if (st.step() != Statement::Step::Row)
        return std::nullopt;
    return st.columnText(0);
}

void appendUtf8(QByteArray &out, QStringView text)
{
    // Stateless: a lone surrogate at the end of one value is not joined to the next.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype start = out.size();
    // Grows to the encoder's upper bound, then cuts back to what was written: with 10 bytes in the
    // buffer, "abc" ends at 13 however much was reserved.
    out.resize(start + encoder.requiredSpace(text.size()));
    char *end = encoder.appendToBuffer(out.data() + start, text);
    out.truncate(end - out.constData());
}

std::optional<Database::TextRow> Database::lockChainAndQuery(Chain chain, const QByteArray &sql,
                                                             int columns)
{
    if (!lockChain(chain))
        return std::nullopt;
    // Prepared and run only after the lock is held; a read made earlier could miss the row that
    // the lock's last holder added.
    Statement st = prepareCached(sql);
    TextRow row;
    switch (st.step()) {
    case Statement::Step::Row:
        for (int c = 0; c < columns; ++c) {
            if (st.isNull(c)) {
                // A nullopt entry, which stays distinct from an empty text.
                row.emplace_back();
                continue;
            }
            int length = 0;
            const char *text = st.columnUtf8(c, length);
            // Copied, since the column's bytes are valid only until the reset that comes when st
            // goes back at return.
            row.emplace_back(QByteArray(text, length));
        }
        return row;
    case Statement::Step::Done:
        return row;
    case Statement::Step::Error:
        break;
    }
    return std::nullopt;
}

bool Database::runAtCommit(Statement &&st)
{
    // Taking the statement over ends it on return, before the commit. A statement that yields a
    // row counts as failed.
    Statement now = std::move(st);
    return now.step() == Statement::Step::Done;
}

// Each call with a failure log set hands the text to it again, so call this once per failure and
// keep the result.
QString Database::errorText() const
{
    const QString plain = plainErrorText();
    // The time limit's words say all there is.
    if (plain.isEmpty() || m_cause == ErrorCause::TimedOut)
        return plain;
    if (!m_failureLog)
        return plain + QStringLiteral("（%1）").arg(m_errorMessage);
    // The path names the server and the engine's message its inner workings: both are for
    // the operator's log, not for whoever sent the request.
    const QString reference =
        m_failureLog(plain + QStringLiteral("（%1；%2）").arg(m_path, m_errorMessage));
    return plain + QStringLiteral("（参考号 %1）").arg(reference);
}

QString Database::plainErrorText() const
{
    const bool file = engine() == Engine::Sqlite;
    // A failure log means the reader is not the operator, so the texts below then leave out
    // m_path.
    const bool remote = bool(m_failureLog);
    QString text;
    // A new cause needs a case here: text would otherwise stay empty, which errorText() takes for
    // no failure.
    switch (m_cause) {
    case ErrorCause::None:
        return {};
    case ErrorCause::TimedOut:
        // Divided as a double so that fractions survive: 1500 ms reads as 1.5 seconds.
        return m_timeLimitAmbiguous
                   ? QStringLiteral(
                         "请求超过%1秒仍未完成，已取消，无法确定是否已保存，请刷新后查看")
                         .arg(m_timeLimitMs / 1000.0)
                   : QStringLiteral("请求超过%1秒仍未完成，已取消，数据未改变")
                         .arg(m_timeLimitMs / 1000.0);
    case ErrorCause::Lost:
        text = QStringLiteral("与数据库的连接中断，请重试");
        break;
    case ErrorCause::Ambiguous:
        text = QStringLiteral("提交时与数据库的连接中断，无法确定是否已保存，请刷新后查看");
        break;
    case ErrorCause::Busy:
        text = QStringLiteral("数据库正被其他用户占用，请稍后重试");
        break;
    case ErrorCause::DiskFull:
        text = QStringLiteral("磁盘空间不足，数据未保存");
        break;
    case ErrorCause::ReadOnly:
        text = file ? QStringLiteral("数据库文件是只读的，数据未保存")
                    : QStringLiteral("数据库是只读的，数据未保存");
        break;
    case ErrorCause::CannotOpen:
        text = remote ? QStringLiteral("无法连接数据库")
               : file ? QStringLiteral("无法打开数据库文件“%1”").arg(m_path)
                      : QStringLiteral("无法连接数据库“%1”").arg(m_path);
        break;
    case ErrorCause::Corrupt:
        text = remote ? QStringLiteral("数据库中的数据已损坏")
               : file ? QStringLiteral("数据库文件“%1”已损坏或不是数据库").arg(m_path)
                      : QStringLiteral("数据库“%1”中的数据已损坏").arg(m_path);
        break;
    case ErrorCause::IoError:
        text = QStringLiteral("读写数据库文件出错");
        break;
    case ErrorCause::Duplicate:
    case ErrorCause::Constraint:
        text = QStringLiteral("数据不符合数据库约束，未保存");
        break;
    case ErrorCause::Conflict:
        text = QStringLiteral("其他用户正在同时修改相同的数据，多次重试仍未成功，请稍后重试");
        break;
    case ErrorCause::BadData:
        text = QStringLiteral("数据库中的数据不正确");
        break;
    case ErrorCause::Other:
        text = QStringLiteral("数据库操作失败");
        break;
    }
    return text;
}

void Database::setTimeLimit(int ms)
{
    setDeadline(ms > 0 ? std::optional(Clock::now() + std::chrono::milliseconds(ms)) : std::nullopt,
                ms);
}

void Database::setDeadline(std::optional<Clock::time_point> end, int ms)
{
    // Without an end the limit is 0 whatever ms says, so restartTimeLimit() keeps an unlimited
    // connection unlimited.
    m_timeLimitMs = end ? qMax(ms, 0) : 0;
    m_timeLimitHit = false;
    m_timeLimitAmbiguous = false;
    m_deadline = end;
    // Last, because the engine's hook reads the m_deadline just set.
    timeLimitChanged();
}

void Database::failTimeLimit(bool ambiguous)
{
    m_timeLimitHit = true;
    // Once a COMMIT ran out of time the doubt stays: a later call failing on the same limit, such
    // as the rollback, must not turn it into "data unchanged". Only setDeadline() clears it.
    m_timeLimitAmbiguous = m_timeLimitAmbiguous || ambiguous;
    setError(ErrorCause::TimedOut, QStringLiteral("time limit of %1 ms passed").arg(m_timeLimitMs));
}

void Database::setError(ErrorCause cause, const QString &message)
{
    m_cause = cause;
    m_errorMessage = message;
}

void Database::clearError()
{
    m_cause = ErrorCause::None;
    m_errorMessage.clear();
}

// A failed begin leaves the transaction inactive with the error on the connection; check
// isActive() before relying on it.
Transaction::Transaction(Database &db, Kind kind)
    : m_db(db)
{
    switch (kind) {
    case Kind::Read:
        m_active = m_db.beginRead();
        break;
    case Kind::Write:
        m_active = m_db.beginWrite();
        // Only Kind::Write marks the connection as writing; a migration does not.
        m_db.m_writing = m_active;
        break;
    case Kind::Migration:
        m_active = m_db.beginMigration();
        break;
    }
}

Transaction::~Transaction()
{
    m_db.m_writing = false;
    if (m_active) {
        // Keep the failure that made us roll back, not the rollback's own result.
        const ErrorCause cause = m_db.errorCause();
        // A copy, since errorMessage() returns a reference to the member that the rollback may
        // overwrite.
        const QString message = m_db.errorMessage();
        m_db.rollback();
        m_db.setError(cause, message);
    }
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    if (!m_db.commit())
        return false; // still active: the destructor rolls back
    // Cleared only after success, which keeps the destructor from rolling back; a second commit()
    // then answers false.
    m_active = false;
    m_db.m_writing = false;
    return true;
}

} // namespace kxserver
