#pragma once

// Who the caller is and what he may do. A user sees an account set when he holds a grant
// on it (even one without bits); administrators see all and may do everything.

#include <QString>

#include <optional>

namespace kxserver {

class Database;

struct UserAccount
{
    qint64 id = 0;
    QString login;
    QString name;
    bool admin = false;
};

struct BookRights
{
    bool visible = false;
    int bits = 0;
    bool has(int right) const { return visible && (bits & right) == right; }
};

struct BookInfo
{
    qint64 id = 0;
    QString name;
    QString kind;
};

class AccessControl
{
public:
    explicit AccessControl(Database &db)
        : m_db(db)
    {}

    // nullopt with an error text when the user is unknown or the database fails.
    std::optional<UserAccount> findUser(const QString &login, int &code, QString &error);
    std::optional<BookRights> bookRights(const UserAccount &user, qint64 bookId, QString &error);
    std::optional<int> formRights(const UserAccount &user, const QString &form, QString &error);

    // nullopt and an empty error when there is no such account set.
    std::optional<BookInfo> findBook(qint64 bookId, QString &error);

private:
    Database &m_db; // not owned; the server's connection
};

} // namespace kxserver
