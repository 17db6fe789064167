/*
 * Answers who a caller is and what he may do, with one small query per question. The lookups share
 * one shape: a row is the answer, Done means there is no such record, and an Error step leaves the
 * switch for the lines that hand back the database's error text. The rights methods take the
 * UserAccount that findUser returns, and its admin flag makes them answer without touching the
 * grant tables.
 */
#include "server/AccessControl.h"

#include "server/Database.h"
#include "server/RequestResult.h"

namespace kxserver {

std::optional<UserAccount> AccessControl::findUser(const QString &login, int &code, QString &error)
{
    Statement st = m_db.prepare("SELECT id, login, name, is_admin FROM app_user WHERE login = ?");
    st.bindText(1, login);
    switch (st.step()) {
    case Statement::Step::Row:
        return UserAccount{st.columnInt(0), st.columnText(1), st.columnText(2),
                           st.columnInt(3) != 0};
    case Statement::Step::Done:
        code = ErrorUnknownUser;
        error = QStringLiteral("用户“%1”不存在，不能执行请求").arg(login);
        return std::nullopt;
    case Statement::Step::Error:
        break;
    }
    // Reached only from the Error step, so a failed query carries another code than an unknown
    // login.
    code = ErrorDatabase;
    error = m_db.errorText();
    return std::nullopt;
}

std::optional<BookRights> AccessControl::bookRights(const UserAccount &user, qint64 bookId,
                                                    QString &error)
{
    if (user.admin)
        return BookRights{true, RightAll};
    // In a write the grant is held until it commits: a revoke that comes meanwhile waits for
    // the write instead of coming between its check and its change (a Del that waits on a
    // record's lock after checking its set would otherwise delete without the right).
    const char *sql = "SELECT rights FROM book_grant WHERE user_id = ? AND book_id = ?";
    Statement st =
        m_db.isWriting() ? m_db.prepareLocking(sql, Database::RowLock::Share) : m_db.prepare(sql);
    st.bindInt(1, user.id);
    st.bindInt(2, bookId);
    switch (st.step()) {
    case Statement::Step::Row:
        // The row alone makes the set visible, even with rights 0. The mask drops stored bits
        // outside RightAll.
        return BookRights{true, int(st.columnInt(0)) & RightAll};
    case Statement::Step::Done:
        // No grant is an answer, not a failure: visible stays false, so has() refuses every right.
        return BookRights{};
    case Statement::Step::Error:
        break;
    }
    error = m_db.errorText();
    return std::nullopt;
}

std::optional<int> AccessControl::formRights(const UserAccount &user, const QString &form,
                                             QString &error)
{
    if (user.admin)
        return int(RightAll);
    Statement st = m_db.prepare("SELECT rights FROM form_grant WHERE user_id = ? AND form = ?");
    st.bindInt(1, user.id);
    st.bindText(2, form);
    switch (st.step()) {
    case Statement::Step::Row:
        return int(st.columnInt(0)) & RightAll;
    case Statement::Step::Done:
        // Zero rights is a definite answer, while nullopt means that the rights could not be read.
        return 0;
    case Statement::Step::Error:
        break;
    }
    error = m_db.errorText();
    return std::nullopt;
}

std::optional<BookInfo> AccessControl::findBook(qint64 bookId, QString &error)
{
    // nullopt stands for both a missing set and a failed query, and the caller tells them apart by
    // the error text. Text left from an earlier call would make a missing set look like a failure.
    error.clear();
    Statement st = m_db.prepare("SELECT id, name, kind FROM account_set WHERE id = ?");
    st.bindInt(1, bookId);
    switch (st.step()) {
    case Statement::Step::Row:
        return BookInfo{st.columnInt(0), st.columnText(1), st.columnText(2)};
    case Statement::Step::Done:
        return std::nullopt;
    case Statement::Step::Error:
        break;
    }
    error = m_db.errorText();
    return std::nullopt;
}

} // namespace kxserver
