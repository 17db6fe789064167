/*
 * Runs the host program as a separate process that a test can kill part way, and looks at the
 * database from outside over connections of its own, through SQLite or libpq. A kill test starts a
 * RequestProcess, polls with WaitForValue until the server shows the wanted state, then calls kill
 * and finish; RunRequest joins start and finish for requests left to run through. The error and
 * the answer are filled in by finish, so they mean something only after it. Most helpers report
 * trouble as a test failure or a marker value instead of throwing.
 */
#include "tests/failure/FailureSupport.h"

#include "server/AuditTrail.h"
#include "server/Database.h"

#include <QDir>
#include <QProcessEnvironment>

#include <QThread>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>

namespace kxfail {

QString TempRoot()
{
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

// Returns without waiting for the program, which lets a test act while the request runs. The
// arguments go as a list with no shell between, so quotes in params need no escaping.
RequestProcess::RequestProcess(const QString &db, const QString &user, const QString &name,
                               const QString &params)
    : FProcess(std::make_unique<QProcess>())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the program run on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    FProcess->setProcessEnvironment(env);
    FProcess->start(KXHOST_PATH,
                    {"--request", name, "--params", params, "--db", db, "--demo", "--user", user});
}

void RequestProcess::kill()
{
    FProcess->kill();
}

// Empty after a timeout, a crash or kill, or output without the expected head. Only the timeout
// counts as a test failure, because kill tests expect the empty result.
std::optional<int> RequestProcess::finish()
{
    if (!FProcess->waitForFinished(30000)) {
        ADD_FAILURE() << "kxhost --request did not end";
        FProcess->kill();
        // Waits for the killed process to go, so that no running one is left to the QProcess
        // destructor.
        FProcess->waitForFinished();
        return std::nullopt;
    }
    const QByteArray out = FProcess->readAllStandardOutput();
    if (FProcess->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    // "result: N\nerror: TEXT\n\n" then the answer.
    const qsizetype end = out.indexOf("\n\n");
    if (!out.startsWith("result: ") || end < 0)
        return std::nullopt;
    // For "result: 1\nerror: \n\nX" the head splits into two lines; skipping 8 characters of the
    // first leaves "1", skipping 7 of the second leaves an empty error, and the answer is "X".
    const QList<QByteArray> head = out.left(end).split('\n');
    bool ok = false;
    const int result = head.value(0).mid(8).toInt(&ok);
    if (!ok)
        return std::nullopt;
    FError = QString::fromUtf8(head.value(1).mid(7));
    FAnswer = out.mid(end + 2);
    return result;
}

std::optional<int> RunRequest(const QString &db, const QString &user, const QString &name,
                              const QString &params, QString *error, QByteArray *answer)
{
    RequestProcess p(db, user, name, params);
    const std::optional<int> result = p.finish();
    if (error)
        *error = p.error();
    if (answer)
        *answer = p.answer();
    return result;
}

// Opened read-only, so looking cannot change the database under test. SQLite usually hands out a
// handle even when opening fails, which is why the destructor closes it in either case.
Look::Look(const QString &path)
{
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &FDb, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        ADD_FAILURE() << "cannot look at " << path.toStdString();
}

Look::~Look()
{
    sqlite3_close(FDb);
}

// Gives -1 when the SQL does not compile or yields no row, which keeps a failed query apart from a
// count of 0.
qint64 Look::Count(const QString &sql) const
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        return -1;
    const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

QString Look::Text(const QString &sql) const
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        return QString();
    QString v;
    // The text belongs to the statement, so it is copied before the finalize below. An SQL NULL
    // comes out as a null QString.
    if (sqlite3_step(st) == SQLITE_ROW)
        v = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return v;
}

// Writes the row straight into the table, without going through a host request.
qint64 InsertBroker(const QString &path, int book, const QString &code, const QString &name)
{
    sqlite3 *db = nullptr;
    qint64 id = -1;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK) {
        // Waits up to five seconds for another process's lock instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, "
                           "l_qshylx) VALUES (?, ?, ?, '000001', '', 2)",
                           -1, &st, nullptr);
        const QByteArray c = code.toUtf8(), n = name.toUtf8();
        sqlite3_bind_int(st, 1, book);
        sqlite3_bind_text(st, 2, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_DONE)
            id = sqlite3_last_insert_rowid(db);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    EXPECT_GT(id, 0) << "set-up insert of " << code.toStdString();
    return id;
}

QString BrokerParams(const QString &id, int book, const QString &code, const QString &name)
{
    // Code and name are filled in by one call, so a "%4" inside the code is not replaced by the
    // name.
    return QString("<Param id=\"%1\" FundID=\"%2\" qsdm=\"%3\" qsmc=\"%4\" xwhy=\"000001\" "
                   "bfjzh=\"\" qshylx=\"2\"/>")
        .arg(id)
        .arg(book)
        .arg(code, name);
}

// The ids 3 and 7 become '3','7'; an empty list gives an empty string.
QString QuotedIds(const std::vector<qint64> &ids)
{
    QStringList quoted;
    for (qint64 id : ids)
        quoted << QString("'%1'").arg(id);
    return quoted.join(',');
}

PgConnection::PgConnection(const QString &uri)
    : m_conn(PQconnectdb(uri.toUtf8().constData()))
{}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

bool PgConnection::ok() const
{
    return PQstatus(m_conn) == CONNECTION_OK;
}

// The first column of the first row, or "" for a command, no row or NULL. Errors come back as
// text, so comparing with "" fails and prints the server's message. With several statements in one
// string, the result is the last one's.
std::string PgConnection::value(const std::string &sql)
{
    PGresult *r = PQexec(m_conn, sql.c_str());
    std::string out;
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        out = "error: " + std::string(PQerrorMessage(m_conn));
    else if (status == PGRES_TUPLES_OK && PQntuples(r) > 0)
        out = PQgetvalue(r, 0, 0);
    PQclear(r);
    return out;
}

// Asks about every 20 ms on a clock that time changes cannot move. An SQL error is just another
// text that does not match, so it ends as a timeout.
bool WaitForValue(PgConnection &c, const std::string &sql, const std::string &want, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (c.value(sql) == want)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Uses EXPECT because gtest's ASSERT needs a void function. Returns -1 if the chain could not be
// checked; a broken chain fails the test but still gives its row count.
qint64 ExpectAuditChainIntact(const QString &db)
{
    std::unique_ptr<kxserver::Database> opened =
        kxserver::openDatabase(db, kxserver::OpenMode::ReadOnly, 5000);
    QString error;
    const std::optional<kxserver::ChainReport> chain =
        kxserver::verifyChain(*opened, kxserver::Database::Chain::Audit, error);
    EXPECT_TRUE(chain.has_value()) << error.toStdString();
    if (!chain)
        return -1;
    EXPECT_TRUE(chain->intact) << chain->problem.toStdString();
    return chain->rows;
}

} // namespace kxfail
