#pragma once

// Checks that the broker requests share: the account set a request names, the caller's
// rights on it, and the membership-type key. Each returns ResultOk or the failure code
// with ctx.error set; nothing is written.

#include "server/AccessControl.h"
#include "server/RequestContext.h"

#include <QString>

namespace kxserver {

// The account set named by the text must exist, be an ETF account set and be one on which
// the caller holds `right` (0: he must only see it).
int checkEtfBook(RequestContext &ctx, const QString &fundIdText, int right, BookInfo &book);

// The caller's rights on an account set that is known to exist.
int checkBookRight(RequestContext &ctx, const BookInfo &book, int right);

// Empty is no membership type; anything else must be a key of the dictionary.
int checkMemberType(RequestContext &ctx, const QString &key);

// The ETF account set of an existing record, with its rights checked.
int checkRecordBook(RequestContext &ctx, qint64 bookId, int right, BookInfo &book);

QString rightName(int right);

} // namespace kxserver
