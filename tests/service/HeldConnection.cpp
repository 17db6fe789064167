/*
 * Puts one interface over libpq and SQLite: the target's prefix picks the backend once, and only
 * that backend's handle is opened. SQL given to run() may leave a transaction open, whose locks
 * last until release() or the destructor rolls it back. Failures land in m_error and are not
 * thrown.
 */
#include "HeldConnection.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace kxtest {

HeldConnection::HeldConnection(const QString &target)
    : m_postgres(target.startsWith(QLatin1String("postgres")))
{
    const QByteArray t = target.toUtf8();
    if (m_postgres) {
        m_pg = PQconnectdb(t.constData());
        if (PQstatus(m_pg) != CONNECTION_OK)
            m_error = PQerrorMessage(m_pg);
    } else if (sqlite3_open_v2(t.constData(), &m_lite, SQLITE_OPEN_READWRITE, nullptr) !=
               SQLITE_OK) {
        m_error = sqlite3_errmsg(m_lite);
    } else {
        sqlite3_busy_timeout(m_lite, 5000);
    }
}

HeldConnection::~HeldConnection()
{
    release();
    if (m_pg)
        PQfinish(m_pg);
    if (m_lite)
        sqlite3_close(m_lite);
}

bool HeldConnection::run(const std::string &sql)
{
    if (m_postgres) {
        PGresult *r = PQexec(m_pg, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok)
            m_error = PQresultErrorMessage(r);
        // Clearing frees the error text, so m_error has to take its copy first.
        PQclear(r);
        return ok;
    }
    char *message = nullptr;
    const bool ok = sqlite3_exec(m_lite, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        m_error = message ? message : "sqlite3_exec failed";
    sqlite3_free(message);
    return ok;
}

void HeldConnection::release()
{
    // A failed transaction is not idle either: PostgreSQL keeps it open until the ROLLBACK.
    if (m_pg && PQtransactionStatus(m_pg) != PQTRANS_IDLE)
        PQclear(PQexec(m_pg, "ROLLBACK"));
    if (m_lite && !sqlite3_get_autocommit(m_lite))
        sqlite3_exec(m_lite, "ROLLBACK", nullptr, nullptr, nullptr);
}

void HeldConnection::abandon()
{
    if (m_pg)
        PQfinish(m_pg);
    // Null makes the destructor skip both the ROLLBACK and a second PQfinish.
    m_pg = nullptr;
}

int HeldConnection::backendPid() const
{
    return m_pg ? PQbackendPID(m_pg) : 0;
}

} // namespace kxtest
