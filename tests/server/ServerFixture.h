#pragma once

// A server on a fresh demo database, on the store the run is for (KX_TEST_STORE=postgres:
// a database of its own in the process's private PostgreSQL cluster; else an SQLite file
// in a temporary folder), with helpers that call it as any user and read the database
// behind it directly.

#include "server/AuditTrail.h"
#include "server/RequestServer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxtest {

using Row = std::map<std::string, std::string>; // attribute -> value; absent = Null

struct Reply
{
    int result = 0;
    QString error;
    QByteArray answer;

    std::vector<Row> rows() const;
};

// Rows of an ADO XML answer, read with pugixml alone.
std::vector<Row> answerRows(const QByteArray &answer);

// The folder for temporary files: $KX_TEST_TMP when set, else the system's.
QString testTempRoot();

enum class Store { Sqlite, Postgres };
Store testStore();

// A new empty database of the run's store: an SQLite path in dir, or a PostgreSQL URI.
// Empty, with a test failure, when the store cannot give one.
QString newDatabaseTarget(const QTemporaryDir &dir, const QString &fileName = "kx.sqlite");

// Direct SQL on a database, beside the server: rows as "a|b\n", "<null>" for Null, and
// "error: ..." when the SQL fails. SQLite reads unless write is set.
std::string queryDatabase(const QString &target, const std::string &sql, bool write = false);
bool executeOnDatabase(const QString &target, const std::string &sql);

class ServerFixture : public ::testing::Test
{
public:
    // Requests through the fixture's own servers, one per user; test helpers call them too.
    Reply call(const QString &user, const QString &name, const QString &params);
    Reply admin(const QString &name, const QString &params) { return call("admin", name, params); }

protected:
    void SetUp() override;

    // Everything a request could change, as text: the schema, and every row.
    std::string snapshot() const;
    // Rows of a query straight on the database, and the one value of one.
    std::string query(const std::string &sql) const { return queryDatabase(m_target, sql); }
    std::string scalar(const std::string &sql) const;
    bool execute(const std::string &sql) const { return executeOnDatabase(m_target, sql); }
    int brokerCount(int book) const;
    int brokerId(int book, const std::string &code) const;
    // The audit trail's chain walked as `kxadmin audit verify` walks it; a test failure and
    // an empty report when it cannot be read.
    kxserver::ChainReport verify() const;

    // The file path or URI of the database.
    QString path() const { return m_target; }
    const QTemporaryDir &folder() const { return *m_dir; }
    static bool onPostgres() { return testStore() == Store::Postgres; }

private:
    kxserver::RequestServer &serverFor(const QString &user);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_target;
    std::map<QString, std::unique_ptr<kxserver::RequestServer>> m_servers;
};

// A broker Add/Edit parameter document as the edit dialog builds it.
QString brokerParams(const QString &id, const QString &fund, const QString &code,
                     const QString &name, const QString &seat, const QString &reserve = {},
                     const QString &memberType = {});

// The text as an XML attribute value, escaped the way an XML writer does it.
QString xmlAttr(const QString &text);

} // namespace kxtest
