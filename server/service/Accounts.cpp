#include "server/service/Accounts.h"

#include "server/AuditTrail.h"
#include "server/Database.h"
#include "server/service/Passwords.h"

#include <tuple>

namespace kxservice {

using kxserver::Statement;
using kxserver::Transaction;

namespace {

const QString UserScope = QStringLiteral("user");
const QString AddressScope = QStringLiteral("addr");

QString unknownUser(const QString &login)
{
    return QStringLiteral("用户“%1”不存在").arg(login);
}

} // namespace

// Every attempt is recorded with the name tried and the address, never with what was
// typed as the password or the token handed out. A session the log cannot record is ended
// again: a sign-in must not leave less trace than a failed one.
SignInResult Accounts::signIn(const QString &login, const QString &password, const QString &address,
                              qint64 now)
{
    SignInResult result = attemptSignIn(login, password, address, now);
    const char *action = nullptr;
    switch (result.outcome) {
    case SignInOutcome::SignedIn:
        action = "signin";
        break;
    case SignInOutcome::WrongCredentials:
        action = "signin-failed";
        break;
    case SignInOutcome::Disabled:
        action = "signin-disabled";
        break;
    case SignInOutcome::Throttled:
        action = "signin-refused";
        break;
    case SignInOutcome::DatabaseError:
        return result;
    }
    QString error;
    if (kxserver::recordSecurityEvent(
            m_db, {login, QString::fromLatin1(action), login, QString(), address}, error))
        return result;
    if (result.outcome == SignInOutcome::SignedIn) {
        QString ignored;
        signOut(result.token, ignored);
    }
    SignInResult failed;
    failed.error = error;
    return failed;
}

SignInResult Accounts::attemptSignIn(const QString &login, const QString &password,
                                     const QString &address, qint64 now)
{
    SignInResult result;
    // A first look at the counts spares the hashing when the limit is reached already. It
    // is not what holds the limit: attempts that pass it together are counted one by one
    // after their hashing, below.
    bool throttled = false;
    if (!isThrottled(login, address, now, throttled, result.error))
        return result;
    if (throttled) {
        result.outcome = SignInOutcome::Throttled;
        return result;
    }

    Statement st = m_db.prepare("SELECT id, login, password_hash FROM app_user WHERE login = ?");
    st.bindText(1, login);
    const Statement::Step step = st.step();
    if (step == Statement::Step::Error) {
        result.error = m_db.errorText();
        return result;
    }
    const bool known = step == Statement::Step::Row && !st.isNull(2);
    const QByteArray hash = known ? st.columnText(2).toUtf8() : QByteArray();
    if (step == Statement::Step::Row) {
        result.user.id = st.columnInt(0);
        result.user.login = st.columnText(1);
    }
    st = Statement();

    // The slow part runs outside any transaction: it must not hold a lock. It is bounded by
    // itself; the statements after it get the whole time limit again.
    const bool matches =
        known ? verifyPassword(password, hash) : (spendVerificationTime(password), false);
    m_db.restartTimeLimit();
    if (!matches) {
        result.user = {};
        const std::optional<bool> over = recordFailure(login, address, now, result.error);
        if (!over)
            return result;
        // A failure that the counting puts past a limit is answered as any attempt past it.
        result.outcome = *over ? SignInOutcome::Throttled : SignInOutcome::WrongCredentials;
        return result;
    }

    const QByteArray token = newSessionToken();
    Transaction tx(m_db);
    if (!tx.isActive()) {
        result.error = m_db.errorText();
        result.user = {};
        return result;
    }
    // The password may have changed, or the user been disabled, while this attempt was
    // hashing: the user's row is read again and held until the session is written, so that
    // a change either comes first and is seen here, or comes after and ends this session.
    Statement again =
        m_db.prepareLocking("SELECT password_hash, disabled FROM app_user WHERE id = ?",
                            kxserver::Database::RowLock::Share);
    again.bindInt(1, result.user.id);
    const Statement::Step current = again.step();
    if (current == Statement::Step::Error) {
        result.error = m_db.errorText();
        result.user = {};
        return result;
    }
    if (current == Statement::Step::Done || again.isNull(0) ||
        again.columnText(0).toUtf8() != hash) {
        result.outcome = SignInOutcome::WrongCredentials;
        result.user = {};
        return result;
    }
    const bool disabled = again.columnInt(1) != 0;
    again = Statement();
    // Failures counted while this attempt was hashing come before it: past a limit, the
    // right password is refused too, so that the attempts that raced past the first look
    // learn nothing from their answers.
    const std::optional<bool> over = takeFailures(login, address, now);
    if (!over) {
        result.error = m_db.errorText();
        result.user = {};
        return result;
    }
    if (*over || disabled) {
        result.outcome = *over ? SignInOutcome::Throttled : SignInOutcome::Disabled;
        result.user = {}; // rolled back: the counts stay as they were
        return result;
    }
    // Sessions that ran out are removed here, where a write happens anyway, each by the
    // limits it was made with: this instance's own idle limit must not end the sessions
    // another instance granted a longer one.
    Statement expired = m_db.prepare(ExpiredSessionsSql);
    expired.bindInt(1, now);
    expired.bindInt(2, m_policy.idleTimeoutSeconds);
    Statement insert =
        m_db.prepare("INSERT INTO user_session (token_hash, user_id, created_at, last_seen, "
                     "expires_at, idle_timeout) VALUES (?, ?, ?, ?, ?, ?)");
    insert.bindText(1, QString::fromLatin1(tokenHash(token)));
    insert.bindInt(2, result.user.id);
    insert.bindInt(3, now);
    insert.bindInt(4, now);
    insert.bindInt(5, now + m_policy.lifetimeSeconds);
    insert.bindInt(6, m_policy.idleTimeoutSeconds);
    if (expired.step() != Statement::Step::Done || insert.step() != Statement::Step::Done ||
        !tx.commit()) {
        result.error = m_db.errorText();
        result.user = {};
        return result;
    }
    result.outcome = SignInOutcome::SignedIn;
    result.token = token;
    return result;
}

SessionCheck Accounts::authenticate(const QByteArray &token, SessionUser &user, QString &error)
{
    if (!isWellFormedToken(token))
        return SessionCheck::Invalid;
    const QString hash = QString::fromLatin1(tokenHash(token));
    // Every request passes here: the clock and the user come with the session, one round
    // trip to a database server.
    Statement st = m_db.prepare(
        (QByteArray("SELECT s.user_id, u.login, s.last_seen, s.expires_at, u.disabled, "
                    "s.idle_timeout, u.name, u.is_admin, ") +
         m_db.unixTimeSql() +
         " FROM user_session s JOIN app_user u ON u.id = s.user_id WHERE s.token_hash = ?")
            .constData());
    st.bindText(1, hash);
    const Statement::Step step = st.step();
    if (step == Statement::Step::Error) {
        error = m_db.errorText();
        return SessionCheck::DatabaseError;
    }
    if (step == Statement::Step::Done)
        return SessionCheck::Invalid;
    const std::optional<qint64> clock = st.columnInteger(8);
    if (!clock) {
        error = QStringLiteral("the database gave no time");
        return SessionCheck::DatabaseError;
    }
    const qint64 now = *clock;
    const qint64 lastSeen = st.columnInt(2);
    // The limits the session was granted, not this instance's: every instance ends it at
    // the same moment. A session made before sessions kept their idle limit has none and
    // is judged by this instance's.
    const qint64 idleTimeout = st.isNull(5) ? m_policy.idleTimeoutSeconds : st.columnInt(5);
    const bool live = now < st.columnInt(3) && now - lastSeen < idleTimeout && st.columnInt(4) == 0;
    user = SessionUser{st.columnInt(0), st.columnText(1), st.columnText(6), st.columnInt(7) != 0};
    st = Statement();
    if (!live) {
        user = {};
        Transaction tx(m_db);
        Statement del = m_db.prepare("DELETE FROM user_session WHERE token_hash = ?");
        del.bindText(1, hash);
        if (!tx.isActive() || del.step() != Statement::Step::Done || !tx.commit()) {
            error = m_db.errorText();
            return SessionCheck::DatabaseError;
        }
        return SessionCheck::Invalid;
    }
    // The idle clock is moved on only now and then: a write on every read request would
    // make readers queue for the write lock.
    if (now - lastSeen >= std::max<qint64>(1, idleTimeout / 10)) {
        Transaction tx(m_db);
        Statement touch =
            m_db.prepare("UPDATE user_session SET last_seen = ? WHERE token_hash = ?");
        touch.bindInt(1, now);
        touch.bindText(2, hash);
        if (!tx.isActive() || touch.step() != Statement::Step::Done || !tx.commit()) {
            error = m_db.errorText();
            return SessionCheck::DatabaseError;
        }
    }
    return SessionCheck::Valid;
}

bool Accounts::signOut(const QByteArray &token, QString &error)
{
    if (!isWellFormedToken(token))
        return true;
    Transaction tx(m_db);
    Statement del = m_db.prepare("DELETE FROM user_session WHERE token_hash = ?");
    del.bindText(1, QString::fromLatin1(tokenHash(token)));
    if (!tx.isActive() || del.step() != Statement::Step::Done || !tx.commit()) {
        error = m_db.errorText();
        return false;
    }
    return true;
}

bool Accounts::setPassword(const QString &login, const QByteArray &hash, QString &error)
{
    return updateUser(
        login, "passwd", "UPDATE app_user SET password_hash = ? WHERE id = ?",
        [&hash](Statement &st) { st.bindText(1, QString::fromLatin1(hash)); }, error);
}

bool Accounts::setDisabled(const QString &login, bool disabled, QString &error)
{
    return updateUser(
        login, disabled ? "disable-user" : "enable-user",
        "UPDATE app_user SET disabled = ? WHERE id = ?",
        [disabled](Statement &st) { st.bindInt(1, disabled ? 1 : 0); }, error);
}

// One change of the user's row (the value bound first, the id second) and the end of his
// sessions, in one transaction.
bool Accounts::updateUser(const QString &login, const char *action, const char *sql,
                          const std::function<void(Statement &)> &bindValue, QString &error)
{
    Transaction tx(m_db);
    Statement find = m_db.prepare("SELECT id FROM app_user WHERE login = ?");
    find.bindText(1, login);
    const Statement::Step step = tx.isActive() ? find.step() : Statement::Step::Error;
    if (step == Statement::Step::Done) {
        error = unknownUser(login);
        return false;
    }
    const qint64 id = step == Statement::Step::Row ? find.columnInt(0) : 0;
    Statement update = m_db.prepare(sql);
    bindValue(update);
    update.bindInt(2, id);
    // The log names the change, not the new hash.
    if (step != Statement::Step::Row || update.step() != Statement::Step::Done ||
        !endSessions(id) ||
        !kxserver::appendSecurityEvent(m_db, {kxserver::systemActor(), QString::fromLatin1(action),
                                              login, QString(), QString()}) ||
        !tx.commit()) {
        error = m_db.errorText();
        return false;
    }
    return true;
}

bool Accounts::isThrottled(const QString &login, const QString &address, qint64 now,
                           bool &throttled, QString &error)
{
    Statement st =
        m_db.prepare("SELECT scope, failures FROM signin_failure "
                     "WHERE ((scope = ? AND subject = ?) OR (scope = ? AND subject = ?)) "
                     "AND first_at > ?");
    st.bindText(1, UserScope);
    st.bindText(2, login);
    st.bindText(3, AddressScope);
    st.bindText(4, address);
    st.bindInt(5, now - m_policy.failureWindowSeconds);
    throttled = false;
    for (;;) {
        switch (st.step()) {
        case Statement::Step::Row: {
            const int limit = st.columnText(0) == UserScope ? m_policy.maxFailuresPerUser
                                                            : m_policy.maxFailuresPerAddress;
            throttled = throttled || st.columnInt(1) >= limit;
            continue;
        }
        case Statement::Step::Done:
            return true;
        case Statement::Step::Error:
            error = m_db.errorText();
            return false;
        }
    }
}

std::optional<bool> Accounts::recordFailure(const QString &login, const QString &address,
                                            qint64 now, QString &error)
{
    Transaction tx(m_db);
    if (!tx.isActive()) {
        error = m_db.errorText();
        return std::nullopt;
    }
    // One statement per count, so that failures at the same moment each add one: the row
    // is locked while it is raised. A count older than the window starts again from one.
    Statement bump = m_db.prepare(
        "INSERT INTO signin_failure (scope, subject, failures, first_at) VALUES (?1, ?2, 1, ?3) "
        "ON CONFLICT (scope, subject) DO UPDATE SET "
        "failures = CASE WHEN signin_failure.first_at > ?4 "
        "THEN signin_failure.failures + 1 ELSE 1 END, "
        "first_at = CASE WHEN signin_failure.first_at > ?4 "
        "THEN signin_failure.first_at ELSE ?3 END "
        "RETURNING failures");
    bool over = false;
    for (const auto &[scope, subject, limit] :
         {std::tuple{UserScope, login, m_policy.maxFailuresPerUser},
          std::tuple{AddressScope, address, m_policy.maxFailuresPerAddress}}) {
        bump.reset();
        bump.bindText(1, scope);
        bump.bindText(2, subject);
        bump.bindInt(3, now);
        bump.bindInt(4, now - m_policy.failureWindowSeconds);
        if (bump.step() != Statement::Step::Row) {
            error = m_db.errorText();
            return std::nullopt;
        }
        over = over || bump.columnInt(0) > limit;
        // Run to its end: SQLite commits no transaction with a write still in progress.
        if (bump.step() != Statement::Step::Done) {
            error = m_db.errorText();
            return std::nullopt;
        }
    }
    if (!tx.commit()) {
        error = m_db.errorText();
        return std::nullopt;
    }
    return over;
}

std::optional<bool> Accounts::takeFailures(const QString &login, const QString &address, qint64 now)
{
    const qint64 windowStart = now - m_policy.failureWindowSeconds;
    // Removing the user's count and reading it are one step: a failure counted at the same
    // moment is either in what is read here or counted afresh after this sign-in.
    Statement user = m_db.prepare("DELETE FROM signin_failure WHERE scope = ? AND subject = ? "
                                  "RETURNING failures, first_at");
    user.bindText(1, UserScope);
    user.bindText(2, login);
    bool over = false;
    switch (user.step()) {
    case Statement::Step::Row:
        over = user.columnInt(1) > windowStart && user.columnInt(0) >= m_policy.maxFailuresPerUser;
        break;
    case Statement::Step::Done:
        break;
    case Statement::Step::Error:
        return std::nullopt;
    }
    Statement addr = m_db.prepare("SELECT failures FROM signin_failure WHERE scope = ? AND "
                                  "subject = ? AND first_at > ?");
    addr.bindText(1, AddressScope);
    addr.bindText(2, address);
    addr.bindInt(3, windowStart);
    switch (addr.step()) {
    case Statement::Step::Row:
        return over || addr.columnInt(0) >= m_policy.maxFailuresPerAddress;
    case Statement::Step::Done:
        return over;
    case Statement::Step::Error:
        break;
    }
    return std::nullopt;
}

bool Accounts::endSessions(qint64 userId)
{
    Statement del = m_db.prepare("DELETE FROM user_session WHERE user_id = ?");
    del.bindInt(1, userId);
    return del.step() == Statement::Step::Done;
}

} // namespace kxservice
