#pragma once

// Writes that are safe to send again. A client names a write with an id of its own making;
// the write's result and answer are recorded under that id, for that user, in the write's
// own transaction. When the answer is lost on the way back (a dropped connection, a COMMIT
// whose reply never came), the client sends the same write with the same id: the record is
// there exactly when the first one committed, and the stored result is answered instead of
// writing again. Records are kept for RequestIdRetentionSeconds.

#include "server/RequestContext.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kxserver {

class Transaction;

// Long enough to cover any retry of a client that is still running, short enough that the
// table stays a day's writes.
inline constexpr qint64 RequestIdRetentionSeconds = 24 * 3600;
// Ids are the client's: printable ASCII without blanks, so that they can travel in a header.
inline constexpr qsizetype MaxRequestIdLength = 64;

// The id a write came with and what it must match when it comes again.
struct RequestKey
{
    QString id;
    QString name;
    QByteArray paramsHash; // SHA-256 of the parameter text: an id reused for another write
                           // is refused, not answered with the other write's result
    static RequestKey make(const QString &id, const QString &name, const QString &params);
};

bool isValidRequestId(const QString &id);

struct StoredResult
{
    int result = 0;
    QByteArray answer;
};

// The result recorded for the user's id, nullopt when there is none. A record with the id
// but another request or other parameters answers ErrorBadParams with a text. A failure
// to read gives ErrorDatabase with the store's text.
std::optional<StoredResult> findStoredResult(Database &db, qint64 userId, const RequestKey &key,
                                             QString &error);

// How every write ends: with an id, records the result and the answer the handler set,
// drops the user's expired records, then commits. A record that another run of the same
// write committed first makes the commit fail (unique key); ctx.replayed is then set and
// the caller answers that run's result.
int commitWrite(RequestContext &ctx, Transaction &tx, int result);

// Removes every expired record, of every user; a failure changes nothing.
bool purgeExpiredRequests(Database &db);

} // namespace kxserver
