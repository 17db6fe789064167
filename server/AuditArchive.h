#pragma once

// Archiving the oldest rows of the audit trail and the security log out of the database,
// and verifying what was archived.
//
// An archive is an SQLite file of its own: the rows of both chains up to a moment, with
// every column as stored and their hashes, the anchors each part starts from and the one
// it ends at. The database keeps, in audit_anchor, the seq and hash of the last row moved
// out, so that its own chain verifies from there; the archive verifies on its own from the
// start (or the previous archive's end) to that anchor. Archives of one database, in order,
// chain into each other and into the database.
//
// The file is written completely, synced and put in place before anything is removed from
// the database, and the removal is one transaction: a failure at any point leaves the
// database and both chains as they were, and no archive file behind.

#include "server/Database.h"

#include <QString>
#include <QStringList>

namespace kxserver {

// What one chain's part of an archive holds.
struct ArchivedPart
{
    qint64 firstSeq = 0; // 0 when the archive holds none of this chain's rows
    qint64 lastSeq = 0;
    QString lastHash; // the anchor the database is left with
};

struct ArchiveSummary
{
    ArchivedPart audit;
    ArchivedPart security;
    bool empty() const { return audit.firstSeq == 0 && security.firstSeq == 0; }
};

// Moves the rows of both chains made before untilUtc ("YYYY-MM-DDTHH:MM:SS.mmmZ", as the
// logs store times) to a new archive file. The rows moved are the start of each chain up to
// the last one made before that moment, and only when they verify: an archive never takes
// away the evidence of a broken chain. A file that exists is never overwritten. Nothing to
// move: true with an empty summary and no file. On PostgreSQL it needs the right to delete
// from the logs, which the service's role does not hold: it runs as their owner.
bool archiveTrail(Database &db, const QString &untilUtc, const QString &file,
                  ArchiveSummary &summary, QString &error);

// Verifies archive files of one database, oldest first: each chain must verify within
// each file, start where the one before ended (the first at the start of the chain) and
// end at the anchor the file records; with db, the last file must end where the database's
// chains now start. A line per file and chain goes to report. False when something does not
// fit (report says what) or a file cannot be read (error set).
bool verifyArchives(const QStringList &files, Database *db, QString &report, QString &error);

} // namespace kxserver
