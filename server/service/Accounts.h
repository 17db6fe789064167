#pragma once

// Who may use the service: passwords, sessions and the count of failed sign-ins, all kept in
// the database so that the service itself holds no state and several instances can serve
// one database. Times are seconds since the epoch from the database's clock, which the
// instances serving it share.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kxserver {
class Database;
class Statement;
} // namespace kxserver

namespace kxservice {

struct SessionPolicy
{
    // The limits given to the sessions this instance makes, which keep them: a session ends
    // this long after sign-in, or this long after its last request, whichever instance
    // serves it then.
    qint64 lifetimeSeconds = 12 * 3600;
    qint64 idleTimeoutSeconds = 30 * 60;
    int maxFailuresPerUser = 5; // failed sign-ins within the window, then refused
    int maxFailuresPerAddress = 20;
    qint64 failureWindowSeconds = 15 * 60;
};

// The sessions that ran out, each by the limits it was granted: ?1 is the database's time, ?2
// the idle limit of this instance, by which a session made before sessions kept their own is
// judged. Each term has an index of its own (schema version 8), so that the sweep at every
// sign-in reads the ended sessions, not the whole table.
inline constexpr const char *ExpiredSessionsSql =
    "DELETE FROM user_session WHERE expires_at <= ?1 OR last_seen + idle_timeout <= ?1 "
    "OR (idle_timeout IS NULL AND last_seen <= ?1 - ?2)";

struct SessionUser
{
    qint64 id = 0;
    QString login;
    // Read with the session, so that the request need not look the user up again.
    QString name;
    bool admin = false;
};

enum class SignInOutcome {
    SignedIn,
    WrongCredentials, // unknown user, no password set, or a wrong password: one answer for all
    Disabled,         // the password was right, but the user may no longer sign in
    Throttled,        // too many failures for the user or the address
    DatabaseError,
};

struct SignInResult
{
    SignInOutcome outcome = SignInOutcome::DatabaseError;
    QByteArray token; // only when signed in; the caller hands it out and forgets it
    SessionUser user;
    QString error; // the database's text for DatabaseError
};

enum class SessionCheck { Valid, Invalid, DatabaseError };

class Accounts
{
public:
    Accounts(kxserver::Database &db, SessionPolicy policy)
        : m_db(db)
        , m_policy(policy)
    {}

    SignInResult signIn(const QString &login, const QString &password, const QString &address,
                        qint64 now);
    // The session's user when the token names a live session of an enabled user; an expired
    // session is removed on the way. Judged by the database's clock, read in the same
    // statement as the session: every instance serving the database agrees.
    SessionCheck authenticate(const QByteArray &token, SessionUser &user, QString &error);
    bool signOut(const QByteArray &token, QString &error);

    // Administration. Each change of password or of the disabled flag ends every session of
    // the user. False with a text when the user is unknown or the database fails.
    bool setPassword(const QString &login, const QByteArray &hash, QString &error);
    bool setDisabled(const QString &login, bool disabled, QString &error);

private:
    SignInResult attemptSignIn(const QString &login, const QString &password,
                               const QString &address, qint64 now);
    bool isThrottled(const QString &login, const QString &address, qint64 now, bool &throttled,
                     QString &error);
    // Counts one failed sign-in of the user name and of the address; whether either count
    // is now past its limit, nullopt with the text when the database fails.
    std::optional<bool> recordFailure(const QString &login, const QString &address, qint64 now,
                                      QString &error);
    // Inside the sign-in's transaction: ends the user's count of failures and says whether
    // it, or the address's, had reached its limit (nullopt: the database failed).
    std::optional<bool> takeFailures(const QString &login, const QString &address, qint64 now);
    bool updateUser(const QString &login, const char *action, const char *sql,
                    const std::function<void(kxserver::Statement &)> &bindValue, QString &error);
    bool endSessions(qint64 userId);

    kxserver::Database &m_db; // not owned; one connection of the caller's
    SessionPolicy m_policy;
};

} // namespace kxservice
