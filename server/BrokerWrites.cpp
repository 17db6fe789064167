#include "server/BrokerWrites.h"

#include "server/AnswerWriter.h"
#include "server/BrokerChecks.h"
#include "server/BrokerInput.h"
#include "server/RequestLog.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

namespace kxserver {

namespace {

QString idListRule()
{
    return QStringLiteral("记录编号列表格式不正确，应为单引号括起、逗号分隔的整数，例如 '12','15'");
}

// Ids in the caller's order, each once.
std::optional<std::vector<qint64>> uniqueIds(const QString &text)
{
    std::optional<std::vector<qint64>> ids = parseQuotedIdList(text);
    if (!ids)
        return std::nullopt;
    QSet<qint64> seen;
    std::vector<qint64> out;
    out.reserve(ids->size());
    for (qint64 id : *ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out.push_back(id);
        }
    }
    return out;
}

// A message box can show a few dozen names, not thousands: the first ones and the count.
QString listForUser(const QStringList &items)
{
    constexpr qsizetype shown = 20;
    if (items.size() <= shown)
        return items.join(QStringLiteral("、"));
    return QStringLiteral("%1 等%2个")
        .arg(items.mid(0, shown).join(QStringLiteral("、")))
        .arg(items.size());
}

QString joinIds(const std::vector<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return listForUser(parts);
}

int duplicateCode(RequestContext &ctx, const BookInfo &book, const QString &code)
{
    return ctx.fail(ErrorConflict, kxrules::codeTakenText(book.name, code));
}

// A code taken by another record of the account set (excludeId: the record being edited).
int checkCodeFree(RequestContext &ctx, const BookInfo &book, const QString &code, qint64 excludeId)
{
    Statement st =
        ctx.db.prepare("SELECT 1 FROM broker WHERE l_ztbh = ? AND vc_qsdm = ? AND L_ID <> ?");
    st.bindInt(1, book.id);
    st.bindText(2, code);
    st.bindInt(3, excludeId);
    switch (st.step()) {
    case Statement::Step::Row:
        return duplicateCode(ctx, book, code);
    case Statement::Step::Done:
        return ResultOk;
    case Statement::Step::Error:
        break;
    }
    return ctx.databaseFailure();
}

// The checks of Add and Edit that need the database, inside their transaction.
int checkInput(RequestContext &ctx, const BrokerInput &in, qint64 selfId, BookInfo &book)
{
    if (const int rc = checkEtfBook(ctx, in.fundId, RightEdit, book))
        return rc;
    if (const int rc = checkMemberType(ctx, in.qshylx))
        return rc;
    return checkCodeFree(ctx, book, in.qsdm, selfId);
}

void bindRecord(Statement &st, const BrokerInput &in, qint64 bookId)
{
    st.bindInt(1, bookId);
    st.bindText(2, in.qsdm);
    st.bindText(3, in.qsmc);
    st.bindText(4, in.xwhy);
    st.bindText(5, in.bfjzh);
    if (in.qshylx.isEmpty())
        st.bindNull(6);
    else
        st.bindInt(6, *parseInteger(in.qshylx));
}

// A unique-key failure here is a race with another host that wrote the same code between
// our check and our write; the user gets the same message as from the check.
int writeFailure(RequestContext &ctx, const BookInfo &book, const BrokerInput &in)
{
    if (ctx.db.lastErrorIsDuplicate())
        return duplicateCode(ctx, book, in.qsdm);
    return ctx.databaseFailure();
}

// The trail is written last, inside the write's transaction: a change it cannot record
// is taken back with the rest.
int commit(RequestContext &ctx, Transaction &tx, AuditBatch &audit, int result)
{
    if (!ctx.writeAudit(audit))
        return ctx.databaseFailure();
    return commitWrite(ctx, tx, result);
}

QByteArray selectBroker(const char *rest)
{
    return QByteArray("SELECT ") + brokerValueColumns + " FROM broker " + rest;
}

// RETURNING the record as the trail keeps it.
QByteArray returningBroker(const char *statement)
{
    return QByteArray(statement) + " RETURNING " + brokerValueColumns;
}

// A record that is about to change, as it is now, or ErrorNotFound. The row stays locked
// to the end of the transaction: its set, its rights and its version, checked next, cannot
// change before the write, and what the trail records as before is what was overwritten.
int lockRecord(RequestContext &ctx, qint64 id, BrokerValues &before)
{
    Statement st = ctx.db.prepareLocking(selectBroker("WHERE L_ID = ?").constData(),
                                         Database::RowLock::Update);
    st.bindInt(1, id);
    switch (st.step()) {
    case Statement::Step::Row:
        before = BrokerValues::fromRow(st);
        return ResultOk;
    case Statement::Step::Done:
        return recordNotFound(ctx, id);
    case Statement::Step::Error:
        break;
    }
    return ctx.databaseFailure();
}

// The texts are checked before the lock is taken: the user hears about his typing
// before anything about rights or a busy database.
int checkTexts(RequestContext &ctx, const BrokerInput &in)
{
    if (const std::optional<QString> message = checkBrokerTexts(in))
        return ctx.fail(ErrorBadParams, *message);
    return ResultOk;
}

// An Edit that names the version it loaded (the attribute "version", sent after the
// record's own) is refused when the row has changed since; one without it (or with it
// empty) overwrites, as clients that do not know of versions expect. The row is locked
// (lockRecordBook), so it cannot change between the check and the write.
int checkVersion(RequestContext &ctx, qint64 id)
{
    const QString text = ctx.params.text("version").trimmed();
    if (text.isEmpty())
        return ResultOk;
    const std::optional<qint64> loaded = parseInteger(text);
    if (!loaded)
        return ctx.fail(ErrorBadParams, QStringLiteral("记录版本“%1”不是整数").arg(text));
    Statement st = ctx.db.prepare("SELECT row_version FROM broker WHERE L_ID = ?");
    st.bindInt(1, id);
    if (st.step() != Statement::Step::Row)
        return ctx.databaseFailure();
    if (st.columnInt(0) != *loaded)
        return ctx.fail(ErrorStale, QStringLiteral("该记录已被其他用户修改，请刷新后重试"));
    return ResultOk;
}

} // namespace

int addBroker(RequestContext &ctx)
{
    const BrokerInput in = BrokerInput::fromParams(ctx.params);
    if (const int rc = checkTexts(ctx, in))
        return rc;
    Transaction tx(ctx.db);
    if (!tx.isActive())
        return ctx.databaseFailure();
    BookInfo book;
    if (const int rc = checkInput(ctx, in, 0, book))
        return rc;
    Statement st = ctx.db.prepare(returningBroker("INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, "
                                                  "vc_xwhy, vc_bfjzh, l_qshylx) "
                                                  "VALUES (?, ?, ?, ?, ?, ?)")
                                      .constData());
    bindRecord(st, in, book.id);
    if (st.step() != Statement::Step::Row)
        return writeFailure(ctx, book, in);
    const std::optional<qint64> newId = st.columnInteger(0);
    AuditBatch audit;
    audit.added(AuditAction::Add, BrokerValues::fromRow(st));
    if (!newId || st.step() != Statement::Step::Done)
        return writeFailure(ctx, book, in);
    // Set before the commit: the answer is recorded with the result, for a client that
    // sends the write again after losing it.
    ctx.answer = integerAnswer(idColumn("L_ID"), *newId);
    return commit(ctx, tx, audit, 1);
}

int editBroker(RequestContext &ctx)
{
    const BrokerInput in = BrokerInput::fromParams(ctx.params);
    const std::optional<qint64> id = parseInteger(in.id);
    if (!id)
        return ctx.fail(ErrorBadParams, QStringLiteral("记录编号“%1”不是整数").arg(in.id));
    if (const int rc = checkTexts(ctx, in))
        return rc;
    Transaction tx(ctx.db);
    if (!tx.isActive())
        return ctx.databaseFailure();
    BrokerValues before;
    if (const int rc = lockRecord(ctx, *id, before))
        return rc;
    const qint64 oldBookId = before.bookId;
    // Moving a record to another account set changes both: edit rights on each, and
    // taking it out of its set is deleting it there.
    BookInfo oldBook;
    if (const int rc = checkRecordBook(ctx, *id, oldBookId, RightEdit, oldBook))
        return rc;
    BookInfo book;
    if (const int rc = checkInput(ctx, in, *id, book))
        return rc;
    if (book.id != oldBook.id) {
        if (const int rc = checkBookRight(ctx, oldBook, RightDelete))
            return rc;
    }
    if (const int rc = checkVersion(ctx, *id))
        return rc;
    Statement st = ctx.db.prepare(returningBroker("UPDATE broker SET l_ztbh = ?, vc_qsdm = ?, "
                                                  "vc_qsmc = ?, vc_xwhy = ?, vc_bfjzh = ?, "
                                                  "l_qshylx = ?, row_version = row_version + 1 "
                                                  "WHERE L_ID = ?")
                                      .constData());
    bindRecord(st, in, book.id);
    st.bindInt(7, *id);
    const Statement::Step step = st.step();
    if (step == Statement::Step::Error)
        return writeFailure(ctx, book, in);
    if (step == Statement::Step::Done)
        return recordNotFound(ctx, *id);
    AuditBatch audit;
    audit.changed(AuditAction::Edit, before, BrokerValues::fromRow(st));
    if (st.step() != Statement::Step::Done)
        return writeFailure(ctx, book, in);
    return commit(ctx, tx, audit, 1);
}

int deleteBrokers(RequestContext &ctx)
{
    const std::optional<std::vector<qint64>> ids = uniqueIds(ctx.params.text("id").trimmed());
    if (!ids)
        return ctx.fail(ErrorBadParams, idListRule());
    Transaction tx(ctx.db);
    if (!tx.isActive())
        return ctx.databaseFailure();
    // Each record is locked as it is checked: neither its set nor its existence can change
    // before the delete.
    Statement owner = ctx.db.prepareLocking(selectBroker("WHERE L_ID = ?").constData(),
                                            Database::RowLock::Update);
    std::vector<qint64> missing;
    AuditBatch audit;
    QHash<qint64, bool> checkedBooks; // visible, the rights checked once per account set
    for (qint64 id : *ids) {
        owner.reset();
        owner.bindInt(1, id);
        const Statement::Step step = owner.step();
        if (step == Statement::Step::Error)
            return ctx.databaseFailure();
        if (step == Statement::Step::Done) {
            missing.push_back(id);
            continue;
        }
        const BrokerValues before = BrokerValues::fromRow(owner);
        const qint64 bookId = before.bookId;
        audit.deleted(before);
        const auto checked = checkedBooks.constFind(bookId);
        if (checked != checkedBooks.constEnd()) {
            if (!*checked)
                missing.push_back(id);
            continue;
        }
        // A record in a set the caller does not see is one he cannot name: missing.
        const std::optional<bool> visible = canSee(ctx, bookId);
        if (!visible)
            return ErrorDatabase;
        checkedBooks.insert(bookId, *visible);
        if (!*visible) {
            missing.push_back(id);
            continue;
        }
        BookInfo book;
        if (const int rc = checkRecordBook(ctx, id, bookId, RightDelete, book))
            return rc;
    }
    if (!missing.empty())
        return ctx.fail(
            ErrorNotFound,
            QStringLiteral("ETF券商信息记录 %1 不存在，可能已被其他用户删除，未删除任何记录")
                .arg(joinIds(missing)));
    Statement del = ctx.db.prepare("DELETE FROM broker WHERE L_ID = ?");
    for (qint64 id : *ids) {
        del.reset();
        del.bindInt(1, id);
        if (del.step() != Statement::Step::Done)
            return ctx.databaseFailure();
        // Each statement must have removed its row: anything else means the data changed
        // under the checks above, and the whole delete is taken back.
        if (del.rowsAffected() != 1)
            return ctx.fail(
                ErrorNotFound,
                QStringLiteral("ETF券商信息记录 %1 已被其他用户删除，未删除任何记录").arg(id));
    }
    return commit(ctx, tx, audit, int(ids->size()));
}

namespace {

// A COPY names its records many to an "IN (...)" list of these sizes, the largest first: few
// round trips whatever the count, few prepared forms of each statement, and within every
// engine's limit on parameters.
constexpr std::array<int, 4> inListSizes = {512, 64, 8, 1};

// Runs "<head> IN (?, ...)" over `count` values in lists of inListSizes. bind(st, first, n)
// binds the values first..first+n-1 (and whatever comes before the list), row(st) takes each
// row. False with the database's error.
template <class Bind, class Take>
bool queryInLists(Database &db, const QByteArray &head, std::optional<Database::RowLock> lock,
                  std::size_t count, Bind bind, Take row)
{
    std::size_t done = 0;
    for (const int size : inListSizes) {
        if (count - done < std::size_t(size))
            continue;
        QByteArray sql = head + " IN (";
        for (int i = 0; i < size; ++i)
            sql += i ? ", ?" : "?";
        sql += ')';
        Statement st =
            lock ? db.prepareLocking(sql.constData(), *lock) : db.prepare(sql.constData());
        if (!st.isValid())
            return false;
        while (count - done >= std::size_t(size)) {
            st.reset();
            bind(st, done, size);
            for (;;) {
                const Statement::Step step = st.step();
                if (step == Statement::Step::Error)
                    return false;
                if (step == Statement::Step::Done)
                    break;
                row(st);
            }
            done += std::size_t(size);
        }
    }
    return true;
}

// The records to copy, by id, locked against change and removal to the end of the
// transaction: what is checked is what is copied.
bool lockSources(Database &db, const std::vector<qint64> &ids, QHash<qint64, BrokerValues> &found)
{
    return queryInLists(
        db, selectBroker("WHERE L_ID"), Database::RowLock::Share, ids.size(),
        [&ids](Statement &st, std::size_t first, int n) {
            for (int i = 0; i < n; ++i)
                st.bindInt(i + 1, ids[first + std::size_t(i)]);
        },
        [&found](const Statement &st) {
            BrokerValues v = BrokerValues::fromRow(st);
            found.insert(v.id, std::move(v));
        });
}

// Which of the codes the target set holds already.
bool takenCodes(Database &db, const BookInfo &target,
                const std::vector<const BrokerValues *> &records, QSet<QString> &taken)
{
    return queryInLists(
        db, "SELECT vc_qsdm FROM broker WHERE l_ztbh = ? AND vc_qsdm", std::nullopt, records.size(),
        [&](Statement &st, std::size_t first, int n) {
            st.bindInt(1, target.id);
            for (int i = 0; i < n; ++i)
                st.bindText(i + 2, records[first + std::size_t(i)]->code);
        },
        [&taken](const Statement &st) { taken.insert(st.columnText(0)); });
}

// The copies at the engine's bulk speed (COPY on PostgreSQL), their ids handed out first, in
// the order the ids were named, each audited as the copy of its source.
bool insertCopies(Database &db, const BookInfo &target,
                  const std::vector<const BrokerValues *> &sources, AuditBatch &audit)
{
    const std::optional<std::vector<qint64>> ids =
        db.newRowIds("broker", "L_ID", qint64(sources.size()));
    if (!ids)
        return false;
    std::unique_ptr<RowAppender> rows =
        db.appendRows("broker", "L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx");
    if (!rows)
        return false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        BrokerValues copy = *sources[i];
        copy.id = (*ids)[i];
        copy.bookId = target.id;
        rows->addInt(copy.id);
        rows->addInt(copy.bookId);
        rows->addText(copy.code);
        rows->addText(copy.name);
        rows->addText(copy.seat);
        rows->addText(copy.reserve);
        if (copy.memberType)
            rows->addInt(*copy.memberType);
        else
            rows->addNull();
        if (!rows->endRow())
            return false;
        audit.added(AuditAction::Copy, copy, sources[i]->id);
    }
    return rows->finish();
}

} // namespace

int copyBrokers(RequestContext &ctx)
{
    const std::optional<std::vector<qint64>> ids = uniqueIds(ctx.params.text("l_id").trimmed());
    if (!ids)
        return ctx.fail(ErrorBadParams, idListRule());
    Transaction tx(ctx.db);
    if (!tx.isActive())
        return ctx.databaseFailure();
    BookInfo source;
    if (const int rc = checkEtfBook(ctx, ctx.params.text("FromFundID").trimmed(), 0, source))
        return rc;
    BookInfo target;
    if (const int rc = checkEtfBook(ctx, ctx.params.text("ToFundID").trimmed(), RightEdit, target))
        return rc;

    // Codes taken in the target at the same moment by another writer meet the unique key.
    QHash<qint64, BrokerValues> found;
    if (!lockSources(ctx.db, *ids, found))
        return ctx.databaseFailure();
    std::vector<qint64> missing;
    std::vector<const BrokerValues *> records;
    records.reserve(ids->size());
    for (qint64 id : *ids) {
        const auto it = found.constFind(id);
        if (it == found.constEnd() || it->bookId != source.id)
            missing.push_back(id);
        else
            records.push_back(&*it);
    }
    if (!missing.empty())
        return ctx.fail(ErrorNotFound,
                        QStringLiteral("账套“%1”中没有ETF券商信息记录 %2，未复制任何记录")
                            .arg(source.name, joinIds(missing)));
    QSet<QString> taken;
    if (!takenCodes(ctx.db, target, records, taken))
        return ctx.databaseFailure();
    if (!taken.isEmpty()) {
        QStringList conflicts; // in the order the records were named
        for (const BrokerValues *r : records)
            if (taken.contains(r->code))
                conflicts << r->code;
        return ctx.fail(ErrorConflict, QStringLiteral("账套“%1”中已存在券商代码 %2，未复制任何记录")
                                           .arg(target.name, listForUser(conflicts)));
    }

    AuditBatch audit;
    if (!insertCopies(ctx.db, target, records, audit)) {
        // Another host took one of the codes after the check: run the whole copy again, so
        // that its check names the codes now taken.
        if (ctx.db.lastErrorIsDuplicate())
            ctx.db.setError(ErrorCause::Conflict, ctx.db.errorMessage());
        return ctx.databaseFailure();
    }
    return commit(ctx, tx, audit, int(records.size()));
}

} // namespace kxserver
