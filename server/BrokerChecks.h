#pragma once

// Checks that the broker requests share: the account set a request names, the caller's
// rights on it, and the membership-type key. Each returns ResultOk or the failure code
// with ctx.error set; nothing is written.
//
// An account set the caller may not see answers exactly as one that does not exist, and a
// record in it exactly as a missing record: refusals tell him nothing about data he may
// not read, and texts name only account sets he sees.

#include "server/AccessControl.h"
#include "server/RequestContext.h"

#include <QString>

namespace kxserver {

// The account set named by the text must exist, be visible to the caller, be an ETF
// account set and be one on which the caller holds `right` (0: he must only see it).
int checkEtfBook(RequestContext &ctx, const QString &fundIdText, int right, BookInfo &book);

// The caller's rights on an account set that he sees.
int checkBookRight(RequestContext &ctx, const BookInfo &book, int right);

// Empty is no membership type; anything else must be a key of the dictionary.
int checkMemberType(RequestContext &ctx, const QString &key);

// The account set of an existing record, with its rights checked; a record in a set the
// caller does not see is answered as missing.
int checkRecordBook(RequestContext &ctx, qint64 recordId, qint64 bookId, int right, BookInfo &book);
// The same for a set the caller has read already (with the record, in one statement).
int checkRecordInBook(RequestContext &ctx, qint64 recordId, const BookInfo &found, int right,
                      BookInfo &book);

// The caller sees the account set: nullopt with ctx failed on a database error.
std::optional<bool> canSee(RequestContext &ctx, qint64 bookId);

// The refusal of a record that does not exist or that the caller may not see.
int recordNotFound(RequestContext &ctx, qint64 id);

QString rightName(int right);

} // namespace kxserver
