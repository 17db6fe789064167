/*
 * Reads the audit trail back as histories, deleted records and log pages, and turns a deletion
 * into a new record. A trail row's JSON goes through parseChanges into FieldChange items, which
 * shownChanges filters for display and valuesBefore folds into a BrokerInput. A restore never
 * revives the old id: it inserts a record and audits it with a reference to the deleted one. That
 * ref_id link is what restoredLineage follows, what takes a deletion off the deleted list and what
 * refuses a second restore. The reading requests open a ReadRequest before they query and end
 * through its finish; restoreBroker holds a Transaction and ends in commitWrite.
 */
#include "server/BrokerHistory.h"

#include "server/AnswerWriter.h"
#include "server/BrokerChecks.h"
#include "server/BrokerInput.h"
#include "server/ReadRequest.h"
#include "server/RequestLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace kxserver {

namespace {

using kxrt::AdoXmlWriter;

// One entry of a trail row. nullopt on a side means that there was no value, which is kept apart
// from an empty text.
struct FieldChange
{
    QString field;
    std::optional<QString> before;
    std::optional<QString> after;
};

std::optional<QString> jsonValue(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    // toString gives an empty text for a JSON number or boolean, so the trail has to hold its
    // values as strings.
    return v.toString();
}

std::vector<FieldChange> parseChanges(const QString &text)
{
    std::vector<FieldChange> out;
    // Text that is not a JSON array yields no changes instead of an error. [["vc_qsmc","A","B"]]
    // gives one change of vc_qsmc from A to B; an item without exactly three parts is passed over.
    const QJsonArray items = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue &item : items) {
        const QJsonArray triple = item.toArray();
        if (triple.size() == 3)
            out.push_back({triple[0].toString(), jsonValue(triple[1]), jsonValue(triple[2])});
    }
    return out;
}

// The last values of a deleted record, from the trail's delete row.
struct Deletion
{
    qint64 bookId = 0;
    BrokerInput values;
};

std::optional<BrokerInput> valuesBefore(const std::vector<FieldChange> &changes)
{
    // Rebuilds the record from the before sides, matching the broker column names. A null before
    // becomes empty text, which for l_qshylx later means no type; a field absent from the list
    // stays as BrokerInput starts it.
    BrokerInput in;
    for (const FieldChange &c : changes) {
        const QString v = c.before.value_or(QString());
        if (c.field == QLatin1String("l_ztbh"))
            in.fundId = v;
        else if (c.field == QLatin1String("vc_qsdm"))
            in.qsdm = v;
        else if (c.field == QLatin1String("vc_qsmc"))
            in.qsmc = v;
        else if (c.field == QLatin1String("vc_xwhy"))
            in.xwhy = v;
        else if (c.field == QLatin1String("vc_bfjzh"))
            in.bfjzh = v;
        else if (c.field == QLatin1String("l_qshylx"))
            in.qshylx = v;
    }
    // Without a set and a code the values identify no record: deletedBrokers then leaves the row
    // out and restoreBroker answers that the record does not exist.
    if (in.fundId.isEmpty() || in.qsdm.isEmpty())
        return std::nullopt;
    return in;
}

// The account set a record belongs to now, or, once deleted, belonged to last. nullopt
// with ctx failed: no trace of it (ErrorNotFound) or the database failed.
std::optional<qint64> recordBook(RequestContext &ctx, qint64 id, int &rc)
{
    // The live row is asked first; the trail decides only when the record is gone.
    Statement current = ctx.db.prepare("SELECT l_ztbh FROM broker WHERE L_ID = ?");
    current.bindInt(1, id);
    Statement::Step step = current.step();
    if (step == Statement::Step::Row)
        return current.columnInt(0);
    if (step == Statement::Step::Error) {
        rc = ctx.databaseFailure();
        return std::nullopt;
    }
    // Whatever its action, the row with the highest seq names the set that the record was in last.
    Statement last = ctx.db.prepare(
        "SELECT book_id FROM audit_log WHERE record_id = ? ORDER BY seq DESC LIMIT 1");
    last.bindInt(1, id);
    step = last.step();
    if (step == Statement::Step::Row)
        return last.columnInt(0);
    // Done here means that neither table knows the id. rc is written only when nullopt is
    // returned.
    rc = step == Statement::Step::Done ? recordNotFound(ctx, id) : ctx.databaseFailure();
    return std::nullopt;
}

// The record and those it was restored from, the record first.
std::optional<std::vector<qint64>> restoredLineage(RequestContext &ctx, qint64 id)
{
    // If 30 was restored from 20 and 20 from 10, asking for 30 gives {30, 20, 10}. On a database
    // error the result is nullopt and ctx is left for the caller to fail.
    std::vector<qint64> ids{id};
    QSet<qint64> seen{id};
    Statement from = ctx.db.prepare(
        "SELECT ref_id FROM audit_log WHERE record_id = ? AND action = 'restore' LIMIT 1");
    for (;;) {
        // One prepared statement serves the whole chain, so it must be reset before the next id is
        // bound.
        from.reset();
        from.bindInt(1, ids.back());
        const Statement::Step step = from.step();
        if (step == Statement::Step::Error)
            return std::nullopt;
        if (step == Statement::Step::Done || from.isNull(0))
            return ids;
        const qint64 previous = from.columnInt(0);
        // Stops a circle of references, which would otherwise keep the loop running for ever; the
        // ids gathered so far are the answer.
        if (seen.contains(previous))
            return ids;
        seen.insert(previous);
        ids.push_back(previous);
    }
}

// A copy of one trail row. The rows of several records have to be held in memory to be sorted
// together before writing; `at` stays in the trail's UTC form until then.
struct HistoryRow
{
    qint64 seq;
    QString at;
    QString userName;
    QString userLogin;
    QString action;
    qint64 recordId;
    QString changes;
};

// What a row of the trail shows: the fields an Edit changed, the fields an Add or a Delete
// set or cleared; an Edit that changed nothing still shows that it happened.
std::vector<FieldChange> shownChanges(const HistoryRow &row)
{
    std::vector<FieldChange> shown;
    for (FieldChange &c : parseChanges(row.changes)) {
        // Three kinds of change would show nothing: equal sides, no value turning into empty text,
        // and empty text turning into no value. An Add that left vc_bfjzh empty, null to "",
        // therefore gives no line for it.
        if (c.before == c.after)
            continue;
        if (!c.before && c.after && c.after->isEmpty())
            continue;
        if (!c.after && c.before && c.before->isEmpty())
            continue;
        shown.push_back(std::move(c));
    }
    // The placeholder has an empty field name and no values; brokerHistory writes its field as
    // null.
    if (shown.empty())
        shown.push_back({});
    return shown;
}

AnswerColumns historyColumns()
{
    // The order must match the add calls in brokerHistory. The 19 is the length of "yyyy-MM-dd
    // HH:mm:ss", the form auditTimeToLocal produces.
    return {
        idColumn("seq"),
        textColumn("at", 19, false),
        textColumn("user_name", 100, false),
        textColumn("user_login", 20, false),
        textColumn("action", 10, false),
        textColumn("field", 20),
        textColumn("old_value", 100),
        textColumn("new_value", 100),
        idColumn("record_id"),
    };
}

void addOptional(AdoXmlWriter &w, const std::optional<QString> &v)
{
    if (v)
        w.addText(*v);
    else
        w.addNull();
}

} // namespace

std::optional<QString> auditTimeFromLocal(const QString &text, bool endOfDay)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    QDateTime local = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!local.isValid())
        local = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!local.isValid()) {
        const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            return std::nullopt;
        // The upper bound is exclusive, so a bare day used as an end moves to the next midnight:
        // 2024-03-05 becomes 2024-03-06 00:00 and the whole 5th is included. A text with a time of
        // day is taken as written, whatever endOfDay says.
        local = endOfDay ? QDateTime(day.addDays(1), QTime(0, 0)) : QDateTime(day, QTime(0, 0));
    }
    // Fixed-width UTC text sorts as time does, which lets auditLog compare it as a string in SQL;
    // changing the format would break those comparisons. In a UTC+8 zone, 2024-03-05 00:00:00
    // becomes 2024-03-04T16:00:00.000Z.
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString auditTimeToLocal(const QString &utc)
{
    QDateTime t = QDateTime::fromString(utc, Qt::ISODateWithMs);
    // Text that does not parse is shown as stored, so the row still appears in the answer.
    // Milliseconds are dropped from a time that does parse.
    if (!t.isValid())
        return utc;
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int brokerHistory(RequestContext &ctx)
{
    const QString idText = ctx.params.text("id").trimmed();
    const std::optional<qint64> id = parseInteger(idText);
    if (!id)
        return ctx.fail(ErrorBadParams, QStringLiteral("记录编号“%1”不是整数").arg(idText));
    // Whoever sees the record's set may read its history; an unseen set answers as a
    // record that does not exist.
    ReadRequest read(ctx);
    // recordBook is passed in so that a deleted record can still be opened, through the set its
    // last trail row names.
    if (const int rc = read.openRecord(
            *id, [&ctx](qint64 record, int &failure) { return recordBook(ctx, record, failure); }))
        return rc;
    const std::optional<std::vector<qint64>> ids = restoredLineage(ctx, *id);
    if (!ids)
        return ctx.databaseFailure();
    std::vector<HistoryRow> rows;
    Statement st = ctx.db.prepare("SELECT seq, at, user_name, user_login, action, record_id, "
                                  "changes FROM audit_log WHERE record_id = ? ORDER BY seq DESC");
    for (qint64 recordId : *ids) {
        st.reset();
        st.bindInt(1, recordId);
        Statement::Step step;
        while ((step = st.step()) == Statement::Step::Row)
            rows.push_back({st.columnInt(0), st.columnText(1), st.columnText(2), st.columnText(3),
                            st.columnText(4), st.columnInt(5), st.columnText(6)});
        // The loop ends on Done as well as on Error; without this test a read that broke off would
        // pass for a complete history.
        if (step == Statement::Step::Error)
            return ctx.databaseFailure();
    }
    // The rows arrive grouped by record. Sorting by seq merges the groups: 9 and 7 of one record
    // with 8 of another come out as 9, 8, 7.
    std::sort(rows.begin(), rows.end(),
              [](const HistoryRow &a, const HistoryRow &b) { return a.seq > b.seq; });
    AdoXmlWriter w(historyColumns());
    for (const HistoryRow &row : rows) {
        // An Edit of three fields gives three answer rows that share seq, time and user.
        for (const FieldChange &c : shownChanges(row)) {
            w.beginRow();
            w.addInt(row.seq);
            w.addText(auditTimeToLocal(row.at));
            w.addText(row.userName);
            w.addText(row.userLogin);
            w.addText(auditActionText(row.action));
            if (c.field.isEmpty())
                w.addNull();
            else
                w.addText(auditFieldText(c.field));
            addOptional(w, c.before);
            addOptional(w, c.after);
            w.addInt(row.recordId);
            w.endRow();
        }
    }
    ctx.answer = w.finish();
    return read.finish(ResultOk);
}

int deletedBrokers(RequestContext &ctx)
{
    ReadRequest read(ctx);
    if (const int rc = read.openBook(ctx.params.text("FundID").trimmed()))
        return rc;
    const BookInfo &book = read.book();
    // The partial indexes on deletions and restores keep this off a scan of the trail.
    Statement st = ctx.db.prepare(
        "SELECT d.record_id, d.at, d.user_name, d.changes FROM audit_log d "
        "WHERE d.book_id = ? AND d.action = 'delete' AND NOT EXISTS (SELECT 1 FROM audit_log r "
        "WHERE r.action = 'restore' AND r.ref_id = d.record_id) ORDER BY d.seq DESC");
    // A deletion drops out once a restore refers to its record. If 10 was restored as 25, 10 is no
    // longer listed, but 25 is when it gets deleted in turn.
    st.bindInt(1, book.id);
    AnswerColumns columns = {
        idColumn("L_ID"),
        idColumn("l_ztbh"),
        textColumn("vc_qsdm", MaxBrokerCode, false),
        textColumn("vc_qsmc", MaxBrokerName, false),
        textColumn("vc_xwhy", MaxSeatMember, false),
        textColumn("vc_bfjzh", MaxReserveAccount),
        integerColumn("l_qshylx"),
        textColumn("deleted_at", 19, false),
        textColumn("deleted_by", 100, false),
    };
    AdoXmlWriter w(columns);
    Statement::Step step;
    while ((step = st.step()) == Statement::Step::Row) {
        const std::optional<BrokerInput> v = valuesBefore(parseChanges(st.columnText(3)));
        if (!v)
            continue;
        w.beginRow();
        w.addInt(st.columnInt(0));
        w.addInt(book.id);
        w.addText(v->qsdm);
        w.addText(v->qsmc);
        w.addText(v->xwhy);
        w.addText(v->bfjzh);
        // An empty or non-numeric type is answered as null, since the column is an integer.
        if (const std::optional<qint64> type = parseInteger(v->qshylx))
            w.addInt(*type);
        else
            w.addNull();
        w.addText(auditTimeToLocal(st.columnText(1)));
        w.addText(st.columnText(2));
        w.endRow();
    }
    // Tested before ctx.answer is set, so a list cut short by an error is not handed out.
    if (step == Statement::Step::Error)
        return ctx.databaseFailure();
    ctx.answer = w.finish();
    return read.finish(ResultOk);
}

int restoreBroker(RequestContext &ctx)
{
    const QString idText = ctx.params.text("id").trimmed();
    const std::optional<qint64> id = parseInteger(idText);
    if (!id)
        return ctx.fail(ErrorBadParams, QStringLiteral("记录编号“%1”不是整数").arg(idText));
    // Opened before the first read, so that the checks and the insert belong to one transaction.
    // Each return ahead of commitWrite leaves it uncommitted.
    Transaction tx(ctx.db);
    if (!tx.isActive())
        return ctx.databaseFailure();
    Statement deletion = ctx.db.prepare("SELECT book_id, changes FROM audit_log WHERE "
                                        "record_id = ? AND action = 'delete' "
                                        "ORDER BY seq DESC LIMIT 1");
    deletion.bindInt(1, *id);
    const Statement::Step step = deletion.step();
    if (step == Statement::Step::Error)
        return ctx.databaseFailure();
    // A record that is still live and never deleted, one that never existed and a deletion without
    // usable values all end as nullopt, and so as the same not-found answer.
    const std::optional<BrokerInput> last = step == Statement::Step::Row
                                                ? valuesBefore(parseChanges(deletion.columnText(1)))
                                                : std::nullopt;
    if (!last)
        return recordNotFound(ctx, *id);
    const qint64 bookId = deletion.columnInt(0);
    // A set the caller does not see hides its deleted records as it hides its records.
    BookInfo book;
    const std::optional<bool> visible = canSee(ctx, bookId);
    if (!visible)
        return ErrorDatabase;
    if (!*visible)
        return recordNotFound(ctx, *id);
    // Asked only after the sight check, because the text below admits that the record existed and
    // was brought back.
    Statement restored =
        ctx.db.prepare("SELECT 1 FROM audit_log WHERE action = 'restore' AND ref_id = ?");
    restored.bindInt(1, *id);
    const Statement::Step again = restored.step();
    if (again == Statement::Step::Error)
        return ctx.databaseFailure();
    if (again == Statement::Step::Row)
        return ctx.fail(ErrorNotFound,
                        QStringLiteral("ETF券商信息记录 %1 已经恢复过，不能再次恢复").arg(*id));

    BrokerInput in = *last;
    // Goes beyond canSee: the set must still exist, be an ETF set and grant RightEdit. It also
    // fills book, which the steps below use.
    if (const int rc = checkEtfBook(ctx, in.fundId, RightEdit, book))
        return rc;
    // The dictionary may have changed since the deletion; a type it no longer has stops the
    // restore.
    if (const int rc = checkMemberType(ctx, in.qshylx))
        return rc;
    // The code may have been given to another record in the meantime: if code A was deleted and
    // then added anew, the old A cannot come back beside it.
    Statement taken = ctx.db.prepare("SELECT 1 FROM broker WHERE l_ztbh = ? AND vc_qsdm = ?");
    taken.bindInt(1, book.id);
    taken.bindText(2, in.qsdm);
    const Statement::Step hit = taken.step();
    if (hit == Statement::Step::Error)
        return ctx.databaseFailure();
    // Built ahead of the test because a failed insert needs the same text.
    const QString codeTaken =
        QStringLiteral("账套“%1”中已存在券商代码“%2”，不能恢复").arg(book.name, in.qsdm);
    if (hit == Statement::Step::Row)
        return ctx.fail(ErrorConflict, codeTaken);

    // The joined QByteArray lives until the end of this full expression, so constData is valid
    // during prepare. brokerValueColumns must list what BrokerValues::fromRow reads.
    Statement insert = ctx.db.prepare(
        (QByteArray("INSERT INTO broker (l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx) "
                    "VALUES (?, ?, ?, ?, ?, ?) RETURNING ") +
         brokerValueColumns)
            .constData());
    insert.bindInt(1, book.id);
    insert.bindText(2, in.qsdm);
    insert.bindText(3, in.qsmc);
    insert.bindText(4, in.xwhy);
    insert.bindText(5, in.bfjzh);
    if (const std::optional<qint64> type = parseInteger(in.qshylx))
        insert.bindInt(6, *type);
    else
        insert.bindNull(6);
    // The lookup above can be overtaken by another writer. A duplicate reported here is therefore
    // the same conflict, not a database failure.
    if (insert.step() != Statement::Step::Row)
        return ctx.db.lastErrorIsDuplicate() ? ctx.fail(ErrorConflict, codeTaken)
                                             : ctx.databaseFailure();
    const BrokerValues values = BrokerValues::fromRow(insert);
    // The returned row does not yet prove that the statement ended well; stepping on to Done does.
    if (insert.step() != Statement::Step::Done)
        return ctx.databaseFailure();
    AuditBatch audit;
    // The old id goes in as the reference, by which later requests find that this deletion has
    // been restored.
    audit.added(AuditAction::Restore, values, *id);
    if (!ctx.writeAudit(audit))
        return ctx.databaseFailure();
    // Set before the commit, which records it for a client that sends the restore again.
    ctx.answer = integerAnswer(idColumn("L_ID"), values.id);
    return commitWrite(ctx, tx, 1);
}

int auditLog(RequestContext &ctx)
{
    // Comes before the parameters are parsed, so other users get the same refusal whatever they
    // send.
    if (!ctx.user.admin)
        return ctx.fail(ErrorNoRight, QStringLiteral("只有系统管理员可以查看审计日志"));
    // Together the bounds form a half-open range: since is included, until is not. An empty text
    // leaves its side open.
    const std::optional<QString> since = auditTimeFromLocal(ctx.params.text("since"), false);
    const std::optional<QString> until = auditTimeFromLocal(ctx.params.text("until"), true);
    if (!since || !until)
        return ctx.fail(ErrorBadParams,
                        QStringLiteral("时间格式不正确，应为 yyyy-MM-dd 或 yyyy-MM-dd HH:mm:ss"));
    const QString bookText = ctx.params.text("FundID").trimmed();
    const std::optional<qint64> book = parseInteger(bookText);
    // An empty FundID means all sets, while text that is no integer is refused instead of silently
    // dropping the filter.
    if (!bookText.isEmpty() && !book)
        return ctx.fail(ErrorBadParams, QStringLiteral("账套编号“%1”不是整数").arg(bookText));
    const QString pageText = ctx.params.text("page").trimmed();
    const QString sizeText = ctx.params.text("pageSize").trimmed();
    // Unreadable text becomes 0, which the range test below refuses; only an empty text takes the
    // default, page 1 or 100 rows.
    const qint64 page = pageText.isEmpty() ? 1 : parseInteger(pageText).value_or(0);
    const qint64 pageSize = sizeText.isEmpty() ? 100 : parseInteger(sizeText).value_or(0);
    if (page < 1 || pageSize < 1 || pageSize > 1000)
        return ctx.fail(ErrorBadParams, QStringLiteral("页码须为正整数，每页 1 至 1000 行"));
    ReadRequest read(ctx);
    if (const int rc = read.open())
        return rc;
    // Every filter is bound, an empty one matching all: one statement, no SQL built from
    // what the caller sent.
    Statement st = ctx.db.prepare(
        "SELECT seq, at, user_login, user_name, request, action, book_id, record_id, code, "
        "changes, client, ref_id FROM audit_log "
        "WHERE (?1 = '' OR at >= ?1) AND (?2 = '' OR at < ?2) AND (?3 = '' OR user_login = ?3) "
        "AND (?4 = 0 OR book_id = ?5) AND (?6 = '' OR action = ?6) "
        "ORDER BY seq DESC LIMIT ?7 OFFSET ?8");
    st.bindText(1, *since);
    st.bindText(2, *until);
    st.bindText(3, ctx.params.text("user").trimmed());
    // An id has no empty text to stand for "all", so a separate flag switches the set filter on;
    // the 0 bound as the id is ignored when the flag is 0.
    st.bindInt(4, book ? 1 : 0);
    st.bindInt(5, book.value_or(0));
    st.bindText(6, ctx.params.text("action").trimmed());
    st.bindInt(7, pageSize);
    // Pages count from 1: page 3 of 100 rows skips 200 and shows rows 201 to 300.
    st.bindInt(8, (page - 1) * pageSize);
    // Listed in the order of the SELECT, with book_id answered as l_ztbh. The 24 is the length of
    // the full UTC text with milliseconds, unlike the 19 of the local times in the other answers.
    AnswerColumns columns = {
        idColumn("seq"),
        textColumn("at", 24, false),
        textColumn("user_login", 20, false),
        textColumn("user_name", 100, false),
        textColumn("request", 40, false),
        textColumn("action", 10, false),
        idColumn("l_ztbh"),
        idColumn("record_id"),
        textColumn("code", MaxBrokerCode, false),
        textColumn("changes", 4000, false),
        textColumn("client", 64, false),
        idColumn("ref_id", true),
    };
    return read.finish(answerRows(ctx, st, std::move(columns)));
}

} // namespace kxserver
