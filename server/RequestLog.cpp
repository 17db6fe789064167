/*
 * Keeps the results of writes so that a repeated one can be answered from its record.
 * findStoredResult looks an id up, and commitWrite stores the result inside the write's own
 * transaction, so both become visible together or not at all. Ages are measured by the database
 * clock against one retention period, in the lookup as in both purges.
 */
#include "server/RequestLog.h"

#include "server/Database.h"

#include <QCryptographicHash>

#include <cmath>

namespace kxserver {

namespace {

// The database's clock in seconds: every instance of the service agrees on the age of a
// record whatever its own clock says.
std::optional<qint64> databaseSeconds(Database &db)
{
    const std::optional<double> days = db.currentDate();
    if (!days)
        return std::nullopt;
    // The clock counts days, so 0.5 becomes 43200; rounding keeps a fraction just below a whole
    // second from losing that second.
    return qint64(std::llround(*days * 86400.0));
}

} // namespace

RequestKey RequestKey::make(const QString &id, const QString &name, const QString &params)
{
    RequestKey key;
    key.id = id;
    key.name = name;
    // Hashes the exact text: the same parameters with other spacing or attribute order count as
    // another write.
    key.paramsHash = QCryptographicHash::hash(params.toUtf8(), QCryptographicHash::Sha256).toHex();
    return key;
}

bool isValidRequestId(const QString &id)
{
    if (id.isEmpty() || id.size() > MaxRequestIdLength)
        return false;
    for (const QChar c : id) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

// Nullopt alone means the write has no record; a returned value is final, be it the stored result
// or an error code with its text in error.
std::optional<StoredResult> findStoredResult(Database &db, qint64 userId, const RequestKey &key,
                                             QString &error)
{
    const std::optional<qint64> now = databaseSeconds(db);
    if (!now) {
        error = db.errorText();
        return StoredResult{ErrorDatabase, {}};
    }
    // An expired record is no longer the id's: the write it names is past any retry.
    Statement st = db.prepare("SELECT request, params_hash, result, answer FROM request_log "
                              "WHERE user_id = ? AND request_id = ? AND made_at >= ?");
    st.bindInt(1, userId);
    st.bindText(2, key.id);
    // With now at 200000 the limit is 113600: a record made at 113600 still counts, and the
    // purges, which use <, keep it too.
    st.bindInt(3, *now - RequestIdRetentionSeconds);
    switch (st.step()) {
    case Statement::Step::Done:
        return std::nullopt;
    case Statement::Step::Error:
        error = db.errorText();
        return StoredResult{ErrorDatabase, {}};
    case Statement::Step::Row:
        break;
    }
    if (st.columnText(0) != key.name || st.columnText(1) != QString::fromLatin1(key.paramsHash)) {
        error = QStringLiteral("请求编号“%1”已用于另一项请求，本次请求未执行").arg(key.id);
        return StoredResult{ErrorBadParams, {}};
    }
    StoredResult stored;
    stored.result = int(st.columnInt(2));
    int length = 0;
    const char *answer = st.columnUtf8(3, length);
    // Copies the bytes, so the result stays valid after the statement is gone.
    stored.answer = QByteArray(answer, length);
    return stored;
}

int commitWrite(RequestContext &ctx, Transaction &tx, int result)
{
    if (ctx.requestKey) {
        const std::optional<qint64> now = databaseSeconds(ctx.db);
        if (!now)
            return ctx.databaseFailure();
        // Has to run before the insert: an expired record with the same id is ignored by the
        // lookup but would still collide with the unique key.
        Statement purge =
            ctx.db.prepare("DELETE FROM request_log WHERE user_id = ? AND made_at < ?");
        purge.bindInt(1, ctx.user.id);
        purge.bindInt(2, *now - RequestIdRetentionSeconds);
        if (purge.step() != Statement::Step::Done)
            return ctx.databaseFailure();
        Statement record = ctx.db.prepare(
            "INSERT INTO request_log (user_id, request_id, request, params_hash, result, answer, "
            "made_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        record.bindInt(1, ctx.user.id);
        record.bindText(2, ctx.requestKey->id);
        record.bindText(3, ctx.requestKey->name);
        record.bindText(4, QString::fromLatin1(ctx.requestKey->paramsHash));
        record.bindInt(5, result);
        // The handler must have set its answer by now, since what stands here is what a repeat
        // receives.
        record.bindText(6, QString::fromUtf8(ctx.answer));
        record.bindInt(7, *now);
        if (record.step() != Statement::Step::Done) {
            // The same write, sent again while the first was still running, committed first.
            ctx.replayed = ctx.db.lastErrorIsDuplicate();
            return ctx.databaseFailure();
        }
    }
    if (!tx.commit()) {
        // Tells a commit of unknown outcome from one that surely failed.
        ctx.commitUncertain = ctx.db.lastErrorIsAmbiguous();
        return ctx.databaseFailure();
    }
    return result;
}

bool purgeExpiredRequests(Database &db)
{
    const std::optional<qint64> now = databaseSeconds(db);
    if (!now)
        return false;
    Statement purge = db.prepare("DELETE FROM request_log WHERE made_at < ?");
    purge.bindInt(1, *now - RequestIdRetentionSeconds);
    return purge.step() == Statement::Step::Done;
}

} // namespace kxserver
