#include "server/service/Accounts.h"

#include "server/Database.h"
#include "server/service/Passwords.h"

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

SignInResult Accounts::signIn(const QString &login, const QString &password, const QString &address,
                              qint64 now)
{
    SignInResult result;
    bool throttled = false;
    if (!isThrottled(login, address, now, throttled, result.error))
        return result;
    if (throttled) {
        result.outcome = SignInOutcome::Throttled;
        return result;
    }

    Statement st =
        m_db.prepare("SELECT id, login, password_hash, disabled FROM app_user WHERE login = ?");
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
    const bool disabled = step == Statement::Step::Row && st.columnInt(3) != 0;
    st = Statement();

    // The slow part runs outside any transaction: it must not hold the write lock.
    const bool matches =
        known ? verifyPassword(password, hash) : (spendVerificationTime(password), false);
    if (!matches) {
        if (!recordFailure(login, address, now, result.error))
            return result;
        result.outcome = SignInOutcome::WrongCredentials;
        result.user = {};
        return result;
    }
    if (disabled) {
        result.outcome = SignInOutcome::Disabled;
        result.user = {};
        return result;
    }

    const QByteArray token = newSessionToken();
    Transaction tx(m_db);
    Statement clear = m_db.prepare("DELETE FROM signin_failure WHERE scope = ? AND subject = ?");
    clear.bindText(1, UserScope);
    clear.bindText(2, login);
    // Sessions that ran out are removed here, where a write happens anyway.
    Statement expired =
        m_db.prepare("DELETE FROM user_session WHERE expires_at <= ? OR last_seen <= ?");
    expired.bindInt(1, now);
    expired.bindInt(2, now - m_policy.idleTimeoutSeconds);
    Statement insert = m_db.prepare("INSERT INTO user_session (token_hash, user_id, created_at, "
                                    "last_seen, expires_at) VALUES (?, ?, ?, ?, ?)");
    insert.bindText(1, QString::fromLatin1(tokenHash(token)));
    insert.bindInt(2, result.user.id);
    insert.bindInt(3, now);
    insert.bindInt(4, now);
    insert.bindInt(5, now + m_policy.lifetimeSeconds);
    if (!tx.isActive() || clear.step() != Statement::Step::Done ||
        expired.step() != Statement::Step::Done || insert.step() != Statement::Step::Done ||
        !tx.commit()) {
        result.error = m_db.errorText();
        result.user = {};
        return result;
    }
    result.outcome = SignInOutcome::SignedIn;
    result.token = token;
    return result;
}

SessionCheck Accounts::authenticate(const QByteArray &token, qint64 now, SessionUser &user,
                                    QString &error)
{
    if (!isWellFormedToken(token))
        return SessionCheck::Invalid;
    const QString hash = QString::fromLatin1(tokenHash(token));
    Statement st = m_db.prepare("SELECT s.user_id, u.login, s.last_seen, s.expires_at, u.disabled "
                                "FROM user_session s JOIN app_user u ON u.id = s.user_id "
                                "WHERE s.token_hash = ?");
    st.bindText(1, hash);
    const Statement::Step step = st.step();
    if (step == Statement::Step::Error) {
        error = m_db.errorText();
        return SessionCheck::DatabaseError;
    }
    if (step == Statement::Step::Done)
        return SessionCheck::Invalid;
    const qint64 lastSeen = st.columnInt(2);
    const bool live = now < st.columnInt(3) && now - lastSeen < m_policy.idleTimeoutSeconds &&
                      st.columnInt(4) == 0;
    user = SessionUser{st.columnInt(0), st.columnText(1)};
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
    if (now - lastSeen >= std::max<qint64>(1, m_policy.idleTimeoutSeconds / 10)) {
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
        login, "UPDATE app_user SET password_hash = ? WHERE id = ?",
        [&hash](Statement &st) { st.bindText(1, QString::fromLatin1(hash)); }, error);
}

bool Accounts::setDisabled(const QString &login, bool disabled, QString &error)
{
    return updateUser(
        login, "UPDATE app_user SET disabled = ? WHERE id = ?",
        [disabled](Statement &st) { st.bindInt(1, disabled ? 1 : 0); }, error);
}

// One change of the user's row (the value bound first, the id second) and the end of his
// sessions, in one transaction.
bool Accounts::updateUser(const QString &login, const char *sql,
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
    if (step != Statement::Step::Row || update.step() != Statement::Step::Done ||
        !endSessions(id) || !tx.commit()) {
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

bool Accounts::recordFailure(const QString &login, const QString &address, qint64 now,
                             QString &error)
{
    Transaction tx(m_db);
    if (!tx.isActive()) {
        error = m_db.errorText();
        return false;
    }
    bool ok = true;
    for (const auto &[scope, subject] : {std::pair{UserScope, login}, {AddressScope, address}}) {
        ok = false;
        // A count older than the window starts again from one.
        Statement bump = m_db.prepare("UPDATE signin_failure SET failures = failures + 1 "
                                      "WHERE scope = ? AND subject = ? AND first_at > ?");
        bump.bindText(1, scope);
        bump.bindText(2, subject);
        bump.bindInt(3, now - m_policy.failureWindowSeconds);
        Statement check =
            m_db.prepare("SELECT 1 FROM signin_failure WHERE scope = ? AND subject = ? "
                         "AND first_at > ?");
        check.bindText(1, scope);
        check.bindText(2, subject);
        check.bindInt(3, now - m_policy.failureWindowSeconds);
        if (bump.step() != Statement::Step::Done)
            break;
        const Statement::Step found = check.step();
        if (found == Statement::Step::Error)
            break;
        ok = found == Statement::Step::Row;
        if (ok)
            continue;
        Statement drop = m_db.prepare("DELETE FROM signin_failure WHERE scope = ? AND subject = ?");
        drop.bindText(1, scope);
        drop.bindText(2, subject);
        Statement insert = m_db.prepare("INSERT INTO signin_failure (scope, subject, failures, "
                                        "first_at) VALUES (?, ?, 1, ?)");
        insert.bindText(1, scope);
        insert.bindText(2, subject);
        insert.bindInt(3, now);
        ok = drop.step() == Statement::Step::Done && insert.step() == Statement::Step::Done;
        if (!ok)
            break;
    }
    if (!ok || !tx.commit()) {
        error = m_db.errorText();
        return false;
    }
    return true;
}

bool Accounts::endSessions(qint64 userId)
{
    Statement del = m_db.prepare("DELETE FROM user_session WHERE user_id = ?");
    del.bindInt(1, userId);
    return del.step() == Statement::Step::Done;
}

} // namespace kxservice
