#pragma once

// What the audit trail tells the users: a record's history, the deleted records of an
// account set and bringing one of them back, and, for administrators, the trail itself.

#include "server/RequestContext.h"

namespace kxserver {

// "ETFQSXXSZ_History" (`id`): one row per changed field, newest first. A restored record's
// history goes on into the record it was restored from.
int brokerHistory(RequestContext &ctx);
// "ETFQSXXSZ_Deleted" (`FundID`): the set's deleted records not yet restored, with their
// last values, newest first.
int deletedBrokers(RequestContext &ctx);
// "ETFQSXXSZ_Restore" (`id` = a deleted record): a new record with its last values, as an
// Add would make it (edit right, unique code), answered with the new L_ID.
int restoreBroker(RequestContext &ctx);
// "SYS_AuditLog": administrators only; `since`, `until` (local time, "yyyy-MM-dd" or
// "yyyy-MM-dd HH:mm:ss"), `user`, `FundID`, `action`, `page` (from 1), `pageSize`.
int auditLog(RequestContext &ctx);

// A local time as the trail's UTC text; an empty text for an empty one, nullopt when it
// is no time.
std::optional<QString> auditTimeFromLocal(const QString &text, bool endOfDay);
// The trail's UTC text as local time, "yyyy-MM-dd HH:mm:ss".
QString auditTimeToLocal(const QString &utc);

} // namespace kxserver
