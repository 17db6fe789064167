/*
 * Creates a database and changes its users, account sets and grants, and lists them as text. The
 * changing commands refuse bad arguments first, then open a Transaction, look up the rows they
 * depend on, write, and commit as the very last step, so that an early return leaves nothing
 * committed. initDatabase() differs: it hands its seeding to migrateSchema() as a callback.
 * Failure is told by false or nullopt, with the message for the user in error; database failures
 * pass through fail(), refusals write their own text.
 */
#include "server/admin/Administration.h"

#include "server/BrokerInput.h"
#include "server/Database.h"
#include "server/RequestParams.h"
#include "server/RequestResult.h"
#include "server/Schema.h"
#include "server/SeedData.h"

#include <QStringList>

namespace kxserver {

namespace {

// Upper limits in characters, themselves allowed: a login of 20 characters passes, one of 21 is
// refused. MaxName also bounds form names.
constexpr int MaxLogin = 20;
constexpr int MaxName = 100;
constexpr int MaxKind = 20;

// Tests run from blank to control characters to length, and the first that fails writes the
// message, with label put in front. The text is only judged: trimmed() serves the blank test, and
// callers store what they were given, outer spaces included.
bool checkText(const QString &text, const char *label, int maxLength, QString &error)
{
    const QString what = QString::fromUtf8(label);
    if (text.trimmed().isEmpty()) {
        error = QStringLiteral("%1不能为空").arg(what);
        return false;
    }
    // Tab and line breaks lie below 0x20 and are refused too. describe() prints one record per
    // line, which a name with a line break would split.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            error = QStringLiteral("%1中含有控制字符").arg(what);
            return false;
        }
    }
    if (characterCount(text) > maxLength) {
        error = QStringLiteral("%1不能超过%2个字符").arg(what).arg(maxLength);
        return false;
    }
    return true;
}

// Returns false so that a caller can report and leave in one statement. Call it straight after the
// failure, before another database call can put a different error in its place.
bool fail(Database &db, QString &error)
{
    error = db.errorText();
    return false;
}

// nullopt stands for both an unknown login and a failed query; error tells which, so callers just
// return.
std::optional<qint64> userId(Database &db, const QString &login, QString &error)
{
    Statement st = db.prepare("SELECT id FROM app_user WHERE login = ?");
    st.bindText(1, login);
    switch (st.step()) {
    case Statement::Step::Row:
        return st.columnInt(0);
    case Statement::Step::Done:
        error = QStringLiteral("用户“%1”不存在").arg(login);
        return std::nullopt;
    case Statement::Step::Error:
        break;
    }
    fail(db, error);
    return std::nullopt;
}

// nullopt with error set when the database fails.
std::optional<bool> hasBook(Database &db, qint64 id, QString &error)
{
    Statement st = db.prepare("SELECT 1 FROM account_set WHERE id = ?");
    st.bindInt(1, id);
    switch (st.step()) {
    case Statement::Step::Row:
        return true;
    case Statement::Step::Done:
        return false;
    case Statement::Step::Error:
        break;
    }
    // The result of fail() must not be returned here: its false would become an optional that
    // holds false, which callers read as "no such account set" instead of a failure.
    fail(db, error);
    return std::nullopt;
}

// Folds the three answers of hasBook() into two. The message is written here only for a missing
// set; after a failed query hasBook() has filled error already, and value_or(false) turns that
// case into false.
bool bookExists(Database &db, qint64 id, QString &error)
{
    const std::optional<bool> found = hasBook(db, id, error);
    if (found && !*found)
        error = QStringLiteral("账套 %1 不存在").arg(id);
    return found.value_or(false);
}

// For statements that yield no rows: the first step does all the work and ends in Done. A DELETE
// that matches nothing is also Done, so callers who care must ask rowsAffected().
bool runOne(Database &db, Statement &st, QString &error)
{
    if (st.step() != Statement::Step::Done)
        return fail(db, error);
    return true;
}

bool commit(Database &db, Transaction &tx, QString &error)
{
    return tx.commit() || fail(db, error);
}

} // namespace

// Case and blanks around the commas don't matter: "Edit, delete" becomes "edit" and "delete", bits
// 1 and 2, result 3. "read" adds no bit, so "read,edit" is 1. One unknown word spoils the whole
// text, while an empty text gives 0, the same as "read".
std::optional<int> parseRights(const QString &text)
{
    int bits = 0;
    for (const QString &part : text.toLower().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        if (p == QLatin1String("read") || p == QLatin1String("none"))
            continue;
        if (p == QLatin1String("edit"))
            bits |= RightEdit;
        else if (p == QLatin1String("delete"))
            bits |= RightDelete;
        else if (p == QLatin1String("all"))
            bits |= RightAll;
        else
            return std::nullopt;
    }
    return bits;
}

bool initDatabase(Database &db, const QString &adminLogin, const QString &adminName, QString &error)
{
    if (!checkText(adminLogin, "登录名", MaxLogin, error) ||
        !checkText(adminName, "用户名称", MaxName, error))
        return false;
    // Negative means the version could not be read, 0 an empty database, and above 0 one that is
    // already in use and must not be touched.
    const int version = db.schemaVersion();
    if (version < 0)
        return fail(db, error);
    if (version > 0) {
        error = QStringLiteral("数据库“%1”已经初始化（版本 %2），未作任何改动")
                    .arg(db.path())
                    .arg(version);
        return false;
    }
    // Tells whether the callback ran. It is set before the seeding starts, so a seeding that fails
    // still counts as ours and its own error is returned through ok.
    bool seeded = false;
    const bool ok = migrateSchema(
        db,
        [&](Database &d, QString &e) {
            seeded = true;
            return seedDictionaries(d, e) && addUser(d, adminLogin, adminName, true, e);
        },
        error);
    if (ok && !seeded) {
        // Another administrator made it in the same moment: his database, not ours.
        error = QStringLiteral("数据库“%1”已由他人初始化，未作任何改动").arg(db.path());
        return false;
    }
    return ok;
}

bool createUser(Database &db, const QString &login, const QString &name, bool administrator,
                QString &error)
{
    if (!checkText(login, "登录名", MaxLogin, error) ||
        !checkText(name, "用户名称", MaxName, error))
        return false;
    Transaction tx(db);
    if (!tx.isActive())
        return fail(db, error);
    // Asked inside the transaction that inserts, so that a login already in use gets a message
    // naming it before addUser() is tried.
    Statement taken = db.prepare("SELECT 1 FROM app_user WHERE login = ?");
    taken.bindText(1, login);
    const Statement::Step step = taken.step();
    if (step == Statement::Step::Error)
        return fail(db, error);
    if (step == Statement::Step::Row) {
        error = QStringLiteral("用户“%1”已存在").arg(login);
        return false;
    }
    if (!addUser(db, login, name, administrator, error))
        return false;
    return commit(db, tx, error);
}

bool addBook(Database &db, qint64 id, const QString &name, const QString &kind, QString &error)
{
    if (id <= 0) {
        error = QStringLiteral("账套编号必须是正整数");
        return false;
    }
    if (!checkText(name, "账套名称", MaxName, error) ||
        !checkText(kind, "账套类别", MaxKind, error))
        return false;
    Transaction tx(db);
    if (!tx.isActive())
        return fail(db, error);
    // hasBook() and not bookExists(): here a missing set is the good case, and bookExists() would
    // write an error for it.
    const std::optional<bool> found = hasBook(db, id, error);
    if (!found)
        return false;
    if (*found) {
        error = QStringLiteral("账套 %1 已存在").arg(id);
        return false;
    }
    Statement st = db.prepare("INSERT INTO account_set (id, name, kind) VALUES (?, ?, ?)");
    st.bindInt(1, id);
    st.bindText(2, name);
    st.bindText(3, kind);
    return runOne(db, st, error) && commit(db, tx, error);
}

bool grantBook(Database &db, const QString &login, qint64 bookId, int rights, QString &error)
{
    Transaction tx(db);
    if (!tx.isActive())
        return fail(db, error);
    // Both look-ups come before any write, so an unknown user or account set gets its own message
    // and no grant is touched.
    const std::optional<qint64> user = userId(db, login, error);
    if (!user || !bookExists(db, bookId, error))
        return false;
    // Replacing is a delete followed by an insert. A user without an earlier grant simply has
    // nothing deleted, and since both share the transaction, a failed insert does not cost the
    // user the old grant.
    Statement del = db.prepare("DELETE FROM book_grant WHERE user_id = ? AND book_id = ?");
    del.bindInt(1, *user);
    del.bindInt(2, bookId);
    Statement ins =
        db.prepare("INSERT INTO book_grant (user_id, book_id, rights) VALUES (?, ?, ?)");
    ins.bindInt(1, *user);
    ins.bindInt(2, bookId);
    // Bits outside edit and delete are dropped before they are stored: 7 & 3 leaves 3.
    ins.bindInt(3, rights & RightAll);
    // The order counts: run the other way round, the delete would take away the row just inserted.
    // Each && stops at the first failure, so commit is reached only when both have worked.
    return runOne(db, del, error) && runOne(db, ins, error) && commit(db, tx, error);
}

bool revokeBook(Database &db, const QString &login, qint64 bookId, QString &error)
{
    Transaction tx(db);
    if (!tx.isActive())
        return fail(db, error);
    const std::optional<qint64> user = userId(db, login, error);
    if (!user)
        return false;
    Statement del = db.prepare("DELETE FROM book_grant WHERE user_id = ? AND book_id = ?");
    del.bindInt(1, *user);
    del.bindInt(2, bookId);
    if (!runOne(db, del, error))
        return false;
    // The account set is not looked up beforehand, so this case covers both a set the user has no
    // grant on and a set that does not exist.
    if (del.rowsAffected() == 0) {
        error = QStringLiteral("用户“%1”在账套 %2 上没有授权").arg(login).arg(bookId);
        return false;
    }
    return commit(db, tx, error);
}

bool grantForm(Database &db, const QString &login, const QString &form, int rights, QString &error)
{
    // The form name is not looked up in a table: text that passes this check is stored as it
    // stands.
    if (!checkText(form, "窗体名称", MaxName, error))
        return false;
    Transaction tx(db);
    if (!tx.isActive())
        return fail(db, error);
    const std::optional<qint64> user = userId(db, login, error);
    if (!user)
        return false;
    Statement del = db.prepare("DELETE FROM form_grant WHERE user_id = ? AND form = ?");
    del.bindInt(1, *user);
    del.bindText(2, form);
    Statement ins = db.prepare("INSERT INTO form_grant (user_id, form, rights) VALUES (?, ?, ?)");
    ins.bindInt(1, *user);
    ins.bindText(2, form);
    ins.bindInt(3, rights & RightAll);
    return runOne(db, del, error) && runOne(db, ins, error) && commit(db, tx, error);
}

std::optional<QString> describe(Database &db, QString &error)
{
    // One read transaction spans the four queries, so the lists belong together and a grant does
    // not name a user whom the user list lacks.
    Transaction tx(db, Transaction::Kind::Read);
    if (!tx.isActive()) {
        fail(db, error);
        return std::nullopt;
    }
    // Reverse of parseRights(): 3 gives "edit,delete", 2 gives "delete", and 0 gives "read", since
    // a grant without bits still gives sight.
    const auto rightsText = [](qint64 bits) {
        QStringList parts;
        if (bits & RightEdit)
            parts << QStringLiteral("edit");
        if (bits & RightDelete)
            parts << QStringLiteral("delete");
        return parts.isEmpty() ? QStringLiteral("read") : parts.join(QLatin1Char(','));
    };
    QString out;
    Statement books = db.prepare("SELECT id, name, kind FROM account_set ORDER BY id");
    // Name and kind go in through a single arg() call: with chained calls, a "%3" inside the name
    // would be replaced by the kind.
    while (books.step() == Statement::Step::Row)
        out += QStringLiteral("book %1 %2 (%3)\n")
                   .arg(books.columnInt(0))
                   .arg(books.columnText(1), books.columnText(2));
    Statement users = db.prepare("SELECT login, name, is_admin FROM app_user ORDER BY login");
    while (users.step() == Statement::Step::Row)
        out += QStringLiteral("user %1 %2%3\n")
                   .arg(users.columnText(0), users.columnText(1),
                        users.columnInt(2) ? QStringLiteral(" administrator") : QString());
    Statement grants = db.prepare(
        "SELECT u.login, g.book_id, g.rights FROM book_grant g JOIN app_user u ON u.id = g.user_id "
        "ORDER BY u.login, g.book_id");
    while (grants.step() == Statement::Step::Row)
        out += QStringLiteral("grant %1 book %2 %3\n")
                   .arg(grants.columnText(0))
                   .arg(grants.columnInt(1))
                   .arg(rightsText(grants.columnInt(2)));
    Statement forms = db.prepare(
        "SELECT u.login, f.form, f.rights FROM form_grant f JOIN app_user u ON u.id = f.user_id "
        "ORDER BY u.login, f.form");
    while (forms.step() == Statement::Step::Row)
        out += QStringLiteral("grant %1 form %2 %3\n")
                   .arg(forms.columnText(0), forms.columnText(1))
                   .arg(rightsText(forms.columnInt(2)));
    // The loops above end on Error just as they do on Done, so a failed query would look like a
    // short list. The error is therefore asked for once after all four, and the partial text is
    // dropped.
    if (db.errorCause() != ErrorCause::None) {
        fail(db, error);
        return std::nullopt;
    }
    return out;
}

} // namespace kxserver
