#pragma once

// What a request handler works with: the connection, the caller, the parsed parameters
// and the two outputs of the transport.

#include "server/AccessControl.h"
#include "server/AuditTrail.h"
#include "server/Database.h"
#include "server/RequestParams.h"
#include "server/RequestResult.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kxserver {

struct RequestKey;

struct RequestContext
{
    Database &db;
    AccessControl &access;
    const UserAccount &user;
    const RequestParams &params;
    QByteArray &answer;
    QString &error;
    const QString &request; // the request's name, as the audit records it
    const QString &client;  // the client's address in the service, empty in process
    // The client's id of a write, null without one: the write records its result under it
    // (commitWrite).
    const RequestKey *requestKey = nullptr;
    // Set when the same write with the same id committed first: its result is the answer.
    bool replayed = false;
    // Set when the commit itself failed: the database may have committed all the same.
    bool commitUncertain = false;
    // ServerOptions::benchmarkWithoutAudit.
    bool skipAudit = false;
    // ServerOptions::benchmarkInsteadOfAudit, run in the trail's place when skipAudit is set;
    // not owned, may be null.
    const std::function<bool(Database &, qsizetype)> *auditStandIn = nullptr;

    // A failure answers nothing: a half-written rowset must not reach the caller.
    int fail(int code, const QString &text)
    {
        answer.clear();
        error = text;
        return code;
    }
    int databaseFailure() { return fail(ErrorDatabase, db.errorText()); }

    AuditActor actor() const { return {user.login, user.name, request, client}; }
    // Writes the batch as the last step before the commit: a change the trail cannot
    // record is not made.
    bool writeAudit(AuditBatch &batch)
    {
        if (!skipAudit)
            return batch.write(db, actor());
        return !auditStandIn || !*auditStandIn || batch.isEmpty() ||
               (*auditStandIn)(db, batch.size());
    }
};

using RequestHandler = int (*)(RequestContext &ctx);

} // namespace kxserver
