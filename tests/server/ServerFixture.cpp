/*
 * Runs requests against embedded servers on a fresh database for each test and looks at the stored
 * data with SQL of its own, past the server. SetUp settles one target string, a SQLite path or a
 * PostgreSQL URI, and the servers of all users are built on it, so they share the same data. The
 * direct queries tell the two stores apart by the URI's prefix. They answer as plain text, with
 * "|" between columns, a newline after each row and "error: " in front of a failure, and the
 * helpers for single values and snapshots build on that form.
 */
#include "ServerFixture.h"

#include "PostgresCluster.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDir>

#include <pugixml.hpp>

namespace kxtest {

// Matching on local-name() finds row elements whatever their namespace prefix. Text that is not
// XML, an empty answer included, is recorded as a test failure, and whatever rows were found are
// still returned.
std::vector<Row> answerRows(const QByteArray &answer)
{
    std::vector<Row> rows;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(answer.constData(), size_t(answer.size()));
    EXPECT_TRUE(parsed) << parsed.description() << " in " << answer.toStdString();
    for (const pugi::xpath_node &n : doc.select_nodes("//*[local-name()='row']")) {
        Row row;
        for (const pugi::xml_attribute &a : n.node().attributes())
            row[a.name()] = a.value();
        rows.push_back(row);
    }
    return rows;
}

std::vector<Row> Reply::rows() const
{
    return answerRows(answer);
}

QString testTempRoot()
{
    // The folder is created here because QTemporaryDir does not make missing parents of its
    // template.
    const QString root = qEnvironmentVariable("KX_TEST_TMP");
    if (root.isEmpty())
        return QDir::tempPath();
    QDir().mkpath(root);
    return root;
}

// Only the exact value "postgres" selects PostgreSQL; an unset variable or any other text means
// SQLite.
Store testStore()
{
    return qEnvironmentVariable("KX_TEST_STORE") == QLatin1String("postgres") ? Store::Postgres
                                                                              : Store::Sqlite;
}

// For SQLite this only names a file in the caller's folder, which must outlive its use. For
// PostgreSQL both arguments go unused, and a failure is recorded and returned as an empty string,
// which SetUp stops on.
QString newDatabaseTarget(const QTemporaryDir &dir, const QString &fileName)
{
    if (testStore() == Store::Sqlite)
        return dir.filePath(fileName);
    QString error;
    const QString uri = PostgresCluster::createSharedDatabase(error);
    if (uri.isEmpty())
        ADD_FAILURE() << error.toStdString();
    return uri;
}

// The folder comes first because a SQLite target lies inside it. Opening the admin's server here
// means a database that cannot be opened stops the test before its body runs.
void ServerFixture::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>(testTempRoot() + "/server-XXXXXX");
    ASSERT_TRUE(m_dir->isValid());
    m_target = newDatabaseTarget(*m_dir);
    ASSERT_FALSE(m_target.isEmpty());
    ASSERT_TRUE(serverFor("admin").isOpen()) << serverFor("admin").openError().toStdString();
}

// Built on a user's first request and kept, so later calls for that user reach the same server
// object. The reference into the map lets the new server be stored in the slot just looked up.
kxserver::RequestServer &ServerFixture::serverFor(const QString &user)
{
    std::unique_ptr<kxserver::RequestServer> &s = m_servers[user];
    if (!s)
        s = std::make_unique<kxserver::RequestServer>(m_target, user,
                                                      kxserver::ServerOptions::demo());
    return *s;
}

Reply ServerFixture::call(const QString &user, const QString &name, const QString &params)
{
    Reply r;
    r.result = serverFor(user).execute(name, params, r.answer, r.error);
    // Every failure explains itself to the user and answers nothing.
    if (r.result < 0) {
        EXPECT_FALSE(r.error.isEmpty()) << name.toStdString();
        EXPECT_TRUE(r.answer.isEmpty()) << name.toStdString();
    } else {
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    }
    return r;
}

namespace {

// Reads go through a read-only connection: SQLite keeps a closed connection's descriptor
// for the next one of the process on the same file, and a read-write one would make a
// file that the test made unwritable writable again for the server.
std::string sqliteQuery(const QString &path, const std::string &sql, bool write)
{
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a mistyped path is an error, not a new empty database.
    sqlite3_open_v2(path.toUtf8().constData(), &db,
                    write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    // Waits up to five seconds for a lock that a server's connection may hold.
    sqlite3_busy_timeout(db, 5000);
    // SQLite sets this per connection, so the servers' own setting would not cover SQL run from
    // here.
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    std::string out;
    sqlite3_stmt *st = nullptr;
    const char *tail = sql.c_str();
    // Each prepare compiles one statement and moves tail past it, so several statements in one
    // string run in turn and their rows are joined. Text with no statement in it, such as trailing
    // blanks, yields a null statement and ends the loop.
    while (tail && *tail) {
        if (sqlite3_prepare_v2(db, tail, -1, &st, &tail) != SQLITE_OK) {
            out = "error: " + std::string(sqlite3_errmsg(db));
            break;
        }
        if (!st)
            break;
        int rc = 0;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                out += t ? t : "<null>";
                // A row of 1 and NULL becomes "1|<null>" and a newline, which keeps NULL apart
                // from an empty string.
                out += i + 1 < sqlite3_column_count(st) ? "|" : "\n";
            }
        }
        // The error replaces rows already collected, so that "error: " stands at the very start,
        // where executeOnDatabase looks for it.
        if (rc != SQLITE_DONE)
            out = "error: " + std::string(sqlite3_errmsg(db));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            break;
    }
    sqlite3_close(db);
    return out;
}

// PQexec returns the result of the last statement only, unlike the SQLite side, which joins the
// rows of all. The connection object has to be freed even when connecting failed.
std::string postgresQuery(const QString &uri, const std::string &sql)
{
    PGconn *conn = PQconnectdb(uri.toUtf8().constData());
    std::string out;
    if (PQstatus(conn) != CONNECTION_OK) {
        out = "error: " + std::string(PQerrorMessage(conn));
        PQfinish(conn);
        return out;
    }
    PGresult *r = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(r); ++row) {
            for (int i = 0; i < PQnfields(r); ++i) {
                out += PQgetisnull(r, row, i) ? "<null>" : PQgetvalue(r, row, i);
                out += i + 1 < PQnfields(r) ? "|" : "\n";
            }
        }
    } else if (status != PGRES_COMMAND_OK) {
        out = "error: " + std::string(PQresultErrorMessage(r));
    }
    PQclear(r);
    PQfinish(conn);
    return out;
}

} // namespace

// The write flag matters for SQLite alone; a PostgreSQL connection is opened the same way for
// both.
std::string queryDatabase(const QString &target, const std::string &sql, bool write)
{
    if (target.startsWith("postgresql://"))
        return postgresQuery(target, sql);
    return sqliteQuery(target, sql, write);
}

bool executeOnDatabase(const QString &target, const std::string &sql)
{
    const std::string out = target.startsWith("postgresql://") ? postgresQuery(target, sql)
                                                               : sqliteQuery(target, sql, true);
    // rfind from position 0 can match only at the start, so the words "error: " further along in a
    // row are not taken for a failure.
    EXPECT_EQ(out.rfind("error: ", 0), std::string::npos) << sql << ": " << out;
    return out.rfind("error: ", 0) == std::string::npos;
}

// Two snapshots are equal when schema, id counters and the listed tables are unchanged. The fixed
// sort orders keep mere row order from making a difference. The counter is included because a
// PostgreSQL sequence does not go back on rollback, so even an abandoned insert shows.
std::string ServerFixture::snapshot() const
{
    const std::string schema =
        onPostgres() ? query("SELECT table_name, column_name, data_type FROM "
                             "information_schema.columns WHERE table_schema = 'public' "
                             "ORDER BY 1, 2") +
                           query("SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint "
                                 "WHERE connamespace = 'public'::regnamespace ORDER BY 1") +
                           query("SELECT last_value, is_called FROM broker_l_id_seq")
                     : query("SELECT type, name, sql FROM sqlite_schema ORDER BY name") +
                           query("SELECT * FROM sqlite_sequence");
    return schema + query("SELECT * FROM broker ORDER BY L_ID") +
           query("SELECT * FROM account_set ORDER BY id") +
           query("SELECT * FROM dictionary ORDER BY kind, code") +
           query("SELECT * FROM member_type ORDER BY code") +
           query("SELECT * FROM app_user ORDER BY id") +
           query("SELECT * FROM book_grant ORDER BY user_id, book_id") +
           query("SELECT * FROM form_grant ORDER BY user_id, form") +
           query("SELECT * FROM audit_log ORDER BY seq") +
           query("SELECT * FROM security_log ORDER BY seq") +
           query("SELECT * FROM audit_anchor ORDER BY chain");
}

// Drops the newline of the last row, so "3" and a newline become "3"; a query without rows gives
// an empty string.
std::string ServerFixture::scalar(const std::string &sql) const
{
    std::string v = query(sql);
    if (!v.empty() && v.back() == '\n')
        v.pop_back();
    return v;
}

int ServerFixture::brokerCount(int book) const
{
    return std::stoi(scalar("SELECT count(*) FROM broker WHERE l_ztbh = " + std::to_string(book)));
}

int ServerFixture::brokerId(int book, const std::string &code) const
{
    // Test-side SQL on test-chosen codes only.
    const std::string v = scalar("SELECT L_ID FROM broker WHERE l_ztbh = " + std::to_string(book) +
                                 " AND vc_qsdm = '" + code + "'");
    // No match gives 0. With several matches std::stoi stops at the first newline, so the
    // lowest-placed row of the answer wins.
    return v.empty() ? 0 : std::stoi(v);
}

QString xmlAttr(const QString &text)
{
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced separately and the value fits
    // between either kind of quote.
    QString s = text.toHtmlEscaped(); // & < > "
    return s.replace('\'', "&apos;");
}

QString brokerParams(const QString &id, const QString &fund, const QString &code,
                     const QString &name, const QString &seat, const QString &reserve,
                     const QString &memberType)
{
    // The arg call with many values fills all places in one pass, so a name that itself contains
    // "%1" is left as it is.
    return QString("<?xml version=\"1.0\"?>\n<Param id=\"%1\" FundID=\"%2\" qsdm=\"%3\" "
                   "qsmc=\"%4\" xwhy=\"%5\" bfjzh=\"%6\" qshylx=\"%7\"/>\n")
        .arg(xmlAttr(id), xmlAttr(fund), xmlAttr(code), xmlAttr(name), xmlAttr(seat),
             xmlAttr(reserve), xmlAttr(memberType));
}

// Checks the audit chain over a connection of its own. If no report comes back, the failure is
// recorded and a default report returned, so the caller's own checks still run.
kxserver::ChainReport ServerFixture::verify() const
{
    std::unique_ptr<kxserver::Database> db =
        kxserver::openDatabase(path(), kxserver::OpenMode::ReadWrite, 5000);
    QString error;
    const std::optional<kxserver::ChainReport> report =
        kxserver::verifyChain(*db, kxserver::Database::Chain::Audit, error);
    EXPECT_TRUE(report.has_value()) << error.toStdString();
    return report.value_or(kxserver::ChainReport{});
}

} // namespace kxtest
