/*
 * Puts a front that tolerates an empty handle on an engine's prepared statement and turns the
 * connection's last failure into words for the user. A Statement forwards to its backend; without
 * one, binds do nothing, reads give neutral values and step() gives an error, so callers may check
 * late. Transaction begins in its constructor and rolls back in its destructor unless commit()
 * succeeded, preserving the error state held in Database.
 */
#include "server/Database.h"

namespace kxserver {

ColumnValue StatementBackend::value(int column, Want want) const
{
    // Null is settled first because makeValue() expects a value; past this point a Null could no
    // longer be told from a stored one.
    if (isNull(column))
        return ColumnValue();
    return makeValue(
        want, [&] { return columnInteger(column); }, [&] { return columnDouble(column); },
        [&](int &length) { return columnUtf8(column, length); });
}

void Statement::bindInt(int index, qint64 value)
{
    // SQL's ?1 is the backend's parameter 0.
    if (m_backend)
        m_backend->bindInt(index - 1, value);
}

void Statement::bindText(int index, const QString &value)
{
    if (m_backend)
        m_backend->bindText(index - 1, value.toUtf8());
}

void Statement::bindNull(int index)
{
    if (m_backend)
        m_backend->bindNull(index - 1);
}

Statement::Step Statement::step()
{
    // Error rather than Done, so a failed prepare can't pass for a query without rows.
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
    // Set before the backend check so that an empty handle yields "" with length 0, which
    // columnText() turns into an empty string.
    length = 0;
    return m_backend ? m_backend->columnUtf8(column, length) : "";
}

qint64 Statement::rowsAffected() const
{
    return m_backend ? m_backend->rowsAffected() : 0;
}

QString Database::errorText() const
{
    const bool file = engine() == Engine::Sqlite;
    QString text;
    switch (m_cause) {
    case ErrorCause::None:
        return {};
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
        text = file ? QStringLiteral("无法打开数据库文件“%1”").arg(m_path)
                    : QStringLiteral("无法连接数据库“%1”").arg(m_path);
        break;
    case ErrorCause::Corrupt:
        text = file ? QStringLiteral("数据库文件“%1”已损坏或不是数据库").arg(m_path)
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
    // The message is filled into its own piece before the two are joined, so a "%1" inside the
    // path can't be taken for its placeholder.
    return text + QStringLiteral("（%1）").arg(m_errorMessage);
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

// If the begin fails, m_active stays false: commit() then refuses and the destructor leaves the
// connection alone.
Transaction::Transaction(Database &db, Kind kind)
    : m_db(db)
{
    switch (kind) {
    case Kind::Read:
        m_active = m_db.beginRead();
        break;
    case Kind::Write:
        m_active = m_db.beginWrite();
        break;
    case Kind::Migration:
        m_active = m_db.beginMigration();
        break;
    }
}

Transaction::~Transaction()
{
    if (m_active) {
        // Keep the failure that made us roll back, not the rollback's own result.
        const ErrorCause cause = m_db.errorCause();
        // A copy, not a reference: errorMessage() refers to the stored text, which a failure
        // recorded during rollback() would overwrite.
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
    m_active = false;
    return true;
}

} // namespace kxserver
