#pragma once

// A server on a fresh demo database in a temporary folder, with helpers that call it as
// any user and read its answers and the file behind it directly.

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

class ServerFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    Reply call(const QString &user, const QString &name, const QString &params);
    Reply admin(const QString &name, const QString &params) { return call("admin", name, params); }

    // Everything a request could change, as text: the tables, and every broker row.
    std::string snapshot() const;
    // One value read straight from the file, "" for no row.
    std::string scalar(const std::string &sql) const;
    int brokerCount(int book) const;
    int brokerId(int book, const std::string &code) const;

    QString path() const { return m_path; }

private:
    kxserver::RequestServer &serverFor(const QString &user);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::map<QString, std::unique_ptr<kxserver::RequestServer>> m_servers;
};

// A broker Add/Edit parameter document as the edit dialog builds it.
QString brokerParams(const QString &id, const QString &fund, const QString &code,
                     const QString &name, const QString &seat, const QString &reserve = {},
                     const QString &memberType = {});

// The text as an XML attribute value, escaped the way an XML writer does it.
QString xmlAttr(const QString &text);

} // namespace kxtest
