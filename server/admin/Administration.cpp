/*
 * Carries out kxadmin's changes to users, account sets, grants and the service role, and produces
 * the chain check and the listing. A typical change checks its input, opens a transaction, looks
 * up what it needs, writes, and commits last, so an earlier return leaves the data as it was;
 * initDatabase hands its writes to migrateSchema instead. The helpers share one convention: they
 * return false or nullopt with error already filled, so callers chain them with && and stop at the
 * first failure. Changes to users and grants write a security log row before the commit.
 */
#include "server/admin/Administration.h"

#include "server/AuditTrail.h"
#include "server/BrokerInput.h"
#include "server/Database.h"
#include "server/RequestParams.h"
#include "server/RequestResult.h"
#include "server/Schema.h"
#include "server/SeedData.h"

#include <QRegularExpression>
#include <QStringList>

namespace kxserver {

namespace {

constexpr int MaxLogin = 20;
constexpr int MaxName = 100;
constexpr int MaxKind = 20;

// Refuses a text that is blank, holds a control character or is too long, with a sentence built
// from label. Only the blank test trims: the text itself is left alone, so spaces around a login
// are stored with it.
bool checkText(const QString &text, const char *label, int maxLength, QString &error)
{
    const QString what = QString::fromUtf8(label);
    if (text.trimmed().isEmpty()) {
        error = QStringLiteral("%1不能为空").arg(what);
        return false;
    }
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

// Returns false so that a caller can write return fail(...) in one step. It reads the connection's
// last failure, so call it before another statement runs on db.
bool fail(Database &db, QString &error)
{
    error = db.errorText();
    return false;
}

// Gives nullopt both for an unknown login and for a database failure; the text in error tells them
// apart.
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
    fail(db, error);
    return std::nullopt;
}

// Turns hasBook's three outcomes into two. A missing account set gets its text here, while a
// database failure keeps the one hasBook set; the caller sees false for both.
bool bookExists(Database &db, qint64 id, QString &error)
{
    const std::optional<bool> found = hasBook(db, id, error);
    if (found && !*found)
        error = QStringLiteral("账套 %1 不存在").arg(id);
    return found.value_or(false);
}

bool runOne(Database &db, Statement &st, QString &error)
{
    if (st.step() != Statement::Step::Done)
        return fail(db, error);
    return true;
}

// A failed commit yields fail's false with error filled, so this can stand last in a chain of &&.
bool commit(Database &db, Transaction &tx, QString &error)
{
    return tx.commit() || fail(db, error);
}

// The change of users or rights is recorded in its own transaction, before the commit: a
// change the security log cannot record is not made.
bool logged(Database &db, const QString &action, const QString &subject, const QString &detail,
            QString &error)
{
    return appendSecurityEvent(db, {systemActor(), action, subject, detail, QString()}) ||
           fail(db, error);
}

// Words for the security log: 0 gives read, 1 edit, 2 delete and 3 edit,delete. Other bits are
// ignored.
QString rightsWords(int rights)
{
    QStringList parts;
    if (rights & RightEdit)
        parts << QStringLiteral("edit");
    if (rights & RightDelete)
        parts << QStringLiteral("delete");
    return parts.isEmpty() ? QStringLiteral("read") : parts.join(QLatin1Char(','));
}

} // namespace

// Collects the bits of a comma-separated list, ignoring case and spaces around a word: "Edit,
// delete" gives 1 | 2 = 3, and "read,edit" gives 1, since read adds no bit. One unknown word makes
// the whole text invalid. An empty text gives 0, so a caller must check for itself that rights
// were given.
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
    // Below 0 the version could not be read, above 0 a schema exists already. Only 0 goes on, so a
    // refusal here comes before anything is written.
    const int version = db.schemaVersion();
    if (version < 0)
        return fail(db, error);
    if (version > 0) {
        error = QStringLiteral("数据库“%1”已经初始化（版本 %2），未作任何改动")
                    .arg(db.path())
                    .arg(version);
        return false;
    }
    // Set by the callback, to show afterwards whether this call filled the database. migrateSchema
    // can also succeed without seeding, when a schema appeared after the version check above.
    bool seeded = false;
    const bool ok = migrateSchema(
        db,
        [&](Database &d, QString &e) {
            seeded = true;
            return seedDictionaries(d, e) && addUser(d, adminLogin, adminName, true, e) &&
                   logged(d, QStringLiteral("init"), adminLogin,
                          QStringLiteral("administrator %1").arg(adminName), e);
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
    // Opened before the look-up: on SQLite a write transaction holds the write lock from its
    // start, so no other connection can add the same login between the check and the insert.
    Transaction tx(db);
    if (!tx.isActive())
        return fail(db, error);
    Statement taken = db.prepare("SELECT 1 FROM app_user WHERE login = ?");
    taken.bindText(1, login);
    const Statement::Step step = taken.step();
    if (step == Statement::Step::Error)
        return fail(db, error);
    if (step == Statement::Step::Row) {
        error = QStringLiteral("用户“%1”已存在").arg(login);
        return false;
    }
    // Name and suffix go in by one arg call, so a %2 inside a name is not taken for a placeholder.
    if (!addUser(db, login, name, administrator, error) ||
        !logged(db, QStringLiteral("add-user"), login,
                QStringLiteral("name %1%2")
                    .arg(name, administrator ? QStringLiteral(", administrator") : QString()),
                error))
        return false;
    return commit(db, tx, error);
}

// The caller chooses the id, so it must be positive and unused. The kind is checked as text only,
// not against a list.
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
    const std::optional<qint64> user = userId(db, login, error);
    if (!user || !bookExists(db, bookId, error))
        return false;
    // Delete and insert together make a replacement: new bits take the place of the old ones and
    // are not added to them, so a user with 3 who is granted 1 ends with 1. For a first grant the
    // delete matches no row and still ends in Done.
    Statement del = db.prepare("DELETE FROM book_grant WHERE user_id = ? AND book_id = ?");
    del.bindInt(1, *user);
    del.bindInt(2, bookId);
    Statement ins =
        db.prepare("INSERT INTO book_grant (user_id, book_id, rights) VALUES (?, ?, ?)");
    ins.bindInt(1, *user);
    ins.bindInt(2, bookId);
    // Keeps only the known bits. A row with 0 is still a grant, for sight only.
    ins.bindInt(3, rights & RightAll);
    return runOne(db, del, error) && runOne(db, ins, error) &&
           logged(db, QStringLiteral("grant"), login,
                  QStringLiteral("book %1 %2").arg(bookId).arg(rightsWords(rights)), error) &&
           commit(db, tx, error);
}

// Looks up the user but not the account set: a wrong id matches no grant and is reported below.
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
    // Deleting nothing is an error, so a mistyped id does not pass for success and no revoke entry
    // is logged.
    if (del.rowsAffected() == 0) {
        error = QStringLiteral("用户“%1”在账套 %2 上没有授权").arg(login).arg(bookId);
        return false;
    }
    return logged(db, QStringLiteral("revoke"), login, QStringLiteral("book %1").arg(bookId),
                  error) &&
           commit(db, tx, error);
}

// Works like grantBook with the form's name as key. The name is checked as text only; no table of
// forms is consulted.
bool grantForm(Database &db, const QString &login, const QString &form, int rights, QString &error)
{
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
    return runOne(db, del, error) && runOne(db, ins, error) &&
           logged(db, QStringLiteral("grant"), login,
                  QStringLiteral("form %1 %2").arg(form, rightsWords(rights)), error) &&
           commit(db, tx, error);
}

// The tables must exist before this runs: PostgreSQL's ON ALL TABLES covers those present at that
// moment, so tables added later need the grants again.
bool grantServiceRole(Database &db, const QString &role, QString &error)
{
    if (db.engine() != Database::Engine::Postgres) {
        error = QStringLiteral("--service-role 只用于 PostgreSQL 数据库");
        return false;
    }
    // GRANT takes no parameters: the name is held to a plain identifier and quoted.
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!identifier.match(role).hasMatch()) {
        error = QStringLiteral("角色名“%1”无效：只能用小写字母、数字和下划线").arg(role);
        return false;
    }
    const QString r = QLatin1Char('"') + role + QLatin1Char('"');
    // The single arg call fills each %1 with the quoted role. Reading is granted on all tables,
    // full writing on the four listed. The REVOKE removes what an existing role may still hold on
    // the log tables, and audit_anchor gets no write privilege here.
    const QString sql =
        QStringLiteral(
            "GRANT USAGE ON SCHEMA public TO %1; "
            "GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1; "
            "GRANT INSERT, UPDATE, DELETE ON broker, user_session, signin_failure, app_user TO %1; "
            "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO %1; "
            "REVOKE UPDATE, DELETE, TRUNCATE ON audit_log, security_log, audit_anchor FROM %1; "
            "GRANT INSERT ON audit_log, security_log TO %1;")
            .arg(r);
    // PostgreSQL can roll back GRANT and REVOKE, so a failure half-way, or a log row that cannot
    // be written, undoes the privileges too.
    Transaction tx(db);
    if (!tx.isActive() || !db.exec(sql.toUtf8().constData()))
        return fail(db, error);
    return logged(db, QStringLiteral("service-role"), role,
                  QStringLiteral("insert-only on the audit trail and the security log"), error) &&
           commit(db, tx, error);
}

// False has two meanings that the caller must tell apart: with error empty a chain is broken and
// report says where, with error filled a log could not be checked. Lines are appended, so text
// already in report stays.
bool verifyAudit(Database &db, QString &report, QString &error)
{
    bool intact = true;
    for (const auto &[chain, name] : {std::pair{Database::Chain::Audit, "audit_log"},
                                      std::pair{Database::Chain::Security, "security_log"}}) {
        const std::optional<ChainReport> r = verifyChain(db, chain, error);
        if (!r)
            return false;
        report += QStringLiteral("%1: %2 rows fit, head %3\n")
                      .arg(QString::fromLatin1(name))
                      .arg(r->rows)
                      .arg(r->headHash);
        // A broken chain does not end the loop: the second log is still walked, so one run reports
        // on both.
        if (!r->intact) {
            intact = false;
            report += QStringLiteral("%1: row %2 does not fit: %3\n")
                          .arg(QString::fromLatin1(name))
                          .arg(r->firstBadSeq)
                          .arg(r->problem);
        }
    }
    return intact;
}

std::optional<QString> describe(Database &db, QString &error)
{
    // Spans the four queries below. Nothing is written, so there is no commit and the destructor
    // ends it.
    Transaction tx(db, Transaction::Kind::Read);
    if (!tx.isActive()) {
        fail(db, error);
        return std::nullopt;
    }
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
    // The loops above stop on Done and on Error alike, so the connection is asked here whether
    // anything failed. A listing cut short is then dropped, not returned.
    if (db.errorCause() != ErrorCause::None) {
        fail(db, error);
        return std::nullopt;
    }
    return out;
}

} // namespace kxserver
