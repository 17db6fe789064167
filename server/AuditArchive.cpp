/*
 * Moves the oldest part of the audit and security chains into an archive file and later verifies
 * such files against each other and the database. archiveTrail plans the parts and writes the file
 * within one read transaction, then removeArchived checks the chains again and deletes the rows in
 * a second transaction. The vector of Parts links the two: planParts sets where each part starts
 * and ends, copyPart adds the hash of its last row, and removal relies on all three.
 * verifyArchives carries each chain's expected start from file to file.
 */
#include "server/AuditArchive.h"

#include "server/AuditTrail.h"
#include "server/sqlite/SqliteSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <array>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace kxserver {

namespace {

// The loops over both chains use this order, so the chain locks are requested in the same order by
// each archive run.
constexpr std::array<Database::Chain, 2> bothChains = {Database::Chain::Audit,
                                                       Database::Chain::Security};

// The archive's tables: the logs with their columns as the databases store them and where
// each chain's part starts (audit_anchor), as an SQLite database has them, so that the same
// walk verifies it; and where each part ends, which is the anchor the database was left with.
std::string archiveSchema()
{
    // The shared log tables must include audit_anchor, because writeArchive inserts each part's
    // start there.
    return std::string(sqliteLogTables) + R"sql(
CREATE TABLE archive_end (
    chain       TEXT PRIMARY KEY,
    first_seq   INTEGER NOT NULL,
    last_seq    INTEGER NOT NULL,
    hash        TEXT NOT NULL,
    archived_at TEXT NOT NULL,
    source      TEXT NOT NULL
) STRICT;
)sql";
}

// Which of a chain's columns (chainRowsSql's order) hold integers.
bool isIntegerColumn(Database::Chain chain, int column)
{
    // The positions count from 0 in chainRowsSql's column list. A column added or moved there must
    // be followed here, or copyPart would bind a value to the archive with the wrong type.
    if (column == 0)
        return true; // seq
    return chain == Database::Chain::Audit && (column == 6 || column == 7 || column == 11);
}

// One chain's part of an archive: the rows after start up to last.
struct Part
{
    Database::Chain chain;
    ChainStart start;
    qint64 last = 0;
    // Empty until copyPart has walked the part. It then becomes the end recorded in the file and
    // the hash of the database's new anchor.
    QByteArray lastHash;
};

// Returns false so that a caller can set the error and leave in one statement.
bool fail(Database &db, QString &error)
{
    error = db.errorText();
    return false;
}

// A failure of the archive file itself, named by the file the user asked for.
bool failArchive(Database &archive, const QString &file, QString &error)
{
    error = QStringLiteral("写归档文件“%1”出错：%2").arg(file, archive.errorText());
    return false;
}

// The parts to move: of each chain, the rows after its anchor up to the last one made
// before the moment.
bool planParts(Database &db, const QString &untilUtc, std::vector<Part> &parts, QString &error)
{
    for (const Database::Chain chain : bothChains) {
        const std::optional<ChainStart> start = readAnchor(db, chain);
        if (!start)
            return fail(db, error);
        // The times are compared as text, which follows time order because the stored format has a
        // fixed width. A part is everything up to the highest matching seq, so a lower row with a
        // later time goes along: a chain can be cut at one place only.
        Statement last =
            db.prepare((QByteArray("SELECT max(seq) FROM ") + chainTable(chain) + " WHERE at < ?")
                           .constData());
        last.bindText(1, untilUtc);
        // An aggregate without GROUP BY gives a row even when nothing matches, so the absence of a
        // row is a failure. No match shows as a null maximum.
        if (last.step() != Statement::Step::Row)
            return fail(db, error);
        // With the anchor at 100 and a maximum of 250, the part starts at 100 and covers rows 101
        // to 250. A chain without rows to move gets no part.
        if (!last.isNull(0) && last.columnInt(0) > start->seq)
            parts.push_back({chain, *start, last.columnInt(0), {}});
    }
    return true;
}

// Copies a part's rows into the archive, each checked on the way: a row that does not fit
// its chain stops the archive.
bool copyPart(Database &db, Database &archive, const QString &file, Part &part, QString &error)
{
    const int columns = chainColumnCount(part.chain);
    Statement rows = db.prepare(
        (chainRowsSql(part.chain) + " WHERE seq > ? AND seq <= ? ORDER BY seq").constData());
    rows.bindInt(1, part.start.seq);
    rows.bindInt(2, part.last);
    // chainRowsSql is "SELECT <columns> FROM <table>": the same columns, in the same order.
    const QByteArray select = chainRowsSql(part.chain);
    // Cuts the column list out of the query: 7 is the length of "SELECT ". For "SELECT seq, at
    // FROM t" the search finds 14, and mid(7, 7) gives "seq, at".
    const qsizetype from = select.indexOf(" FROM ");
    QByteArray insert = QByteArray("INSERT INTO ") + chainTable(part.chain) + " (" +
                        select.mid(7, from - 7) + ") VALUES (";
    // Three columns give "?, ?, ?", one placeholder for each name in the list.
    for (int c = 0; c < columns; ++c)
        insert += c ? ", ?" : "?";
    insert += ')';
    Statement put = archive.prepare(insert.constData());
    // The walk begins from the anchor, so the part's first row is checked against the hash of the
    // last row moved out before it.
    ChainWalker walker(part.chain, part.start);
    for (;;) {
        const Statement::Step step = rows.step();
        if (step == Statement::Step::Done)
            break;
        if (step == Statement::Step::Error)
            return fail(db, error);
        if (!walker.check(rows)) {
            const ChainReport &r = walker.report();
            error = QStringLiteral("%1 的第 %2 行与链不符（%3）：链断开的部分不归档，请先查明原因")
                        .arg(QString::fromLatin1(chainTable(part.chain)))
                        .arg(r.firstBadSeq)
                        .arg(r.problem);
            return false;
        }
        // The statement is reused for each row, so it is reset before it is bound again. Every
        // column is bound in each round, nulls too, so no value of the row before can remain.
        put.reset();
        for (int c = 0; c < columns; ++c) {
            if (rows.isNull(c)) {
                put.bindNull(c + 1);
            } else if (isIntegerColumn(part.chain, c)) {
                put.bindInt(c + 1, rows.columnInt(c));
            } else {
                int length = 0;
                // Text is carried over as the stored UTF-8 bytes with their length, without a
                // detour through QString, so that the archived row still matches its hash.
                const char *text = rows.columnUtf8(c, length);
                put.bindUtf8(c + 1, QByteArray(text, length));
            }
        }
        if (put.step() != Statement::Step::Done)
            return failArchive(archive, file, error);
    }
    // Reaching Done is not enough: the last row walked must be the planned one, or the file would
    // name an end that it does not hold.
    if (walker.lastSeq() != part.last) {
        error = QStringLiteral("%1 的第 %2 至 %3 行未能全部读出")
                    .arg(QString::fromLatin1(chainTable(part.chain)))
                    .arg(part.start.seq + 1)
                    .arg(part.last);
        return false;
    }
    part.lastHash = walker.lastHash();
    return true;
}

// Syncs a folder, so that a file just renamed into it is there after a power cut.
bool syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes the parts into a new file beside the target and renames it into place: the file
// is either complete or not there.
bool writeArchive(Database &db, std::vector<Part> &parts, const QString &archivedAt,
                  const QString &file, QString &error)
{
    const QFileInfo target(file);
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system and needs no copying.
    QTemporaryFile temp(target.absolutePath() +
                        QStringLiteral("/.%1.XXXXXX").arg(target.fileName()));
    if (!temp.open()) {
        error = QStringLiteral("无法在“%1”中建立归档文件：%2")
                    .arg(target.absolutePath(), temp.errorString());
        return false;
    }
    // Only the unique name is wanted. The file is closed again and the archive connection opens it
    // by path, where SQLite takes an empty file for a new database.
    const QString tempPath = temp.fileName();
    temp.close();
    bool written = false;
    {
        // The connection lives only in this block. It must be closed before the rename below, so
        // that the file is complete and SQLite no longer works with it under its temporary name.
        std::unique_ptr<Database> archive = openDatabase(tempPath, OpenMode::ReadWriteCreate, 5000);
        // One file, synced at its commit, with no journal beside it once closed.
        written = archive->isOpen() && archive->exec("PRAGMA journal_mode = DELETE") &&
                  archive->exec("PRAGMA synchronous = FULL");
        if (written) {
            Transaction tx(*archive);
            written = tx.isActive() && archive->exec(archiveSchema().c_str());
            for (Part &part : parts) {
                if (!written)
                    break;
                const QString chain = QString::fromLatin1(chainAnchorName(part.chain));
                Statement start = archive->prepare(
                    "INSERT INTO audit_anchor (chain, seq, hash, archived_at) VALUES (?, ?, ?, ?)");
                // This anchor lets verifyChain walk the archive as it walks a database. It holds
                // the seq before the part, while archive_end names the first row itself: for rows
                // 101 to 250 the anchor says 100 and archive_end says 101 and 250.
                start.bindText(1, chain);
                start.bindInt(2, part.start.seq);
                start.bindUtf8(3, part.start.hash);
                start.bindText(4, archivedAt);
                if (start.step() != Statement::Step::Done) {
                    written = failArchive(*archive, file, error);
                    break;
                }
                if (!copyPart(db, *archive, file, part, error)) {
                    written = false;
                    break;
                }
                // Written after copyPart, because only the finished walk supplies lastHash.
                Statement end = archive->prepare("INSERT INTO archive_end (chain, first_seq, "
                                                 "last_seq, hash, archived_at, source) "
                                                 "VALUES (?, ?, ?, ?, ?, ?)");
                end.bindText(1, chain);
                end.bindInt(2, part.start.seq + 1);
                end.bindInt(3, part.last);
                end.bindUtf8(4, part.lastHash);
                end.bindText(5, archivedAt);
                end.bindText(6, db.path());
                if (end.step() != Statement::Step::Done)
                    written = failArchive(*archive, file, error);
            }
            if (written && !tx.commit())
                written = failArchive(*archive, file, error);
        }
        if (error.isEmpty() && !written)
            failArchive(*archive, file, error);
    }
    // QFile::rename refuses a target that exists, so a file that appeared after archiveTrail's
    // first check is not overwritten either.
    if (written && !QFile::rename(tempPath, file)) {
        error = QStringLiteral("归档文件“%1”无法放到位（已存在或无法写入）").arg(file);
        written = false;
    }
    if (written && !syncFolder(target.absolutePath())) {
        error = QStringLiteral("归档文件“%1”所在的文件夹无法同步到磁盘").arg(file);
        // The file already has its final name here, so the cleanup of the temporary path below
        // would miss it.
        QFile::remove(file);
        written = false;
    }
    if (!written) {
        // Takes away the temporary file and the side files SQLite may have left next to it.
        // Removing a name that does not exist does no harm.
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(tempPath + QLatin1String(suffix));
    }
    return written;
}

// Removes the archived rows and moves the anchors, in one transaction, after checking that
// the chains still begin as they did when the file was written.
bool removeArchived(Database &db, const std::vector<Part> &parts, const QString &archivedAt,
                    const QString &file, QString &error)
{
    Transaction tx(db);
    if (!tx.isActive())
        return fail(db, error);
    // Both chains are locked before any anchor is read, so that the state compared below is still
    // the state when the rows are deleted.
    for (const Database::Chain chain : bothChains) {
        if (!db.lockChain(chain))
            return fail(db, error);
    }
    QStringList moved;
    for (const Part &part : parts) {
        const QString table = QString::fromLatin1(chainTable(part.chain));
        const std::optional<ChainStart> now = readAnchor(db, part.chain);
        if (!now)
            return fail(db, error);
        Statement last =
            db.prepare((QByteArray("SELECT hash FROM ") + chainTable(part.chain) + " WHERE seq = ?")
                           .constData());
        last.bindInt(1, part.last);
        const Statement::Step step = last.step();
        if (step == Statement::Step::Error)
            return fail(db, error);
        // The anchor must be the one the part was planned from and the part's last row must still
        // carry the archived hash. The row test stands before columnText, so the hash is read only
        // when there is a row.
        if (now->seq != part.start.seq || now->hash != part.start.hash ||
            step != Statement::Step::Row || last.columnText(0).toLatin1() != part.lastHash) {
            error = QStringLiteral("%1 在写归档文件期间已被改动（另一次归档？）：未删除任何记录")
                        .arg(table);
            return false;
        }
        Statement del = db.prepare(
            (QByteArray("DELETE FROM ") + chainTable(part.chain) + " WHERE seq > ? AND seq <= ?")
                .constData());
        del.bindInt(1, part.start.seq);
        del.bindInt(2, part.last);
        if (del.step() != Statement::Step::Done)
            return fail(db, error);
        // The seqs of a chain have no gaps, so the count follows from the ends: rows 101 to 250
        // must delete 250 - 100 = 150. Another count ends the work before the commit.
        if (del.rowsAffected() != part.last - part.start.seq) {
            error = QStringLiteral("%1 的第 %2 至 %3 行不全：未删除任何记录")
                        .arg(table)
                        .arg(part.start.seq + 1)
                        .arg(part.last);
            return false;
        }
        const QString chain = QString::fromLatin1(chainAnchorName(part.chain));
        // Delete and insert serve both the first archive, where no anchor may exist yet, and later
        // ones, since deleting nothing also ends in Done.
        Statement drop = db.prepare("DELETE FROM audit_anchor WHERE chain = ?");
        drop.bindText(1, chain);
        Statement anchor = db.prepare(
            "INSERT INTO audit_anchor (chain, seq, hash, archived_at) VALUES (?, ?, ?, ?)");
        anchor.bindText(1, chain);
        anchor.bindInt(2, part.last);
        anchor.bindUtf8(3, part.lastHash);
        anchor.bindText(4, archivedAt);
        // The operands run from left to right, so the old anchor is gone before the new one is
        // inserted.
        if (drop.step() != Statement::Step::Done || anchor.step() != Statement::Step::Done)
            return fail(db, error);
        moved << QStringLiteral("%1 %2-%3").arg(table).arg(part.start.seq + 1).arg(part.last);
    }
    // The archive is itself a change the security log keeps.
    const SecurityEvent event{systemActor(), QStringLiteral("audit-archive"), QString(),
                              moved.join(QStringLiteral(", ")) + QStringLiteral(" to ") + file,
                              QString()};
    // The event goes into the same transaction as the deletion, so rows cannot leave the database
    // without the entry that names them and the file.
    if (!appendSecurityEvent(db, event) || !tx.commit())
        return fail(db, error);
    return true;
}

// What a file claims about one part. verifyArchives compares it with what the walk over the rows
// really finds.
struct ArchiveEnd
{
    qint64 firstSeq = 0;
    qint64 lastSeq = 0;
    QByteArray hash;
};

// The parts a file holds, by chain; false with error when it is no archive.
bool readEnds(Database &archive, const QString &file, std::map<Database::Chain, ArchiveEnd> &ends,
              QString &error)
{
    Statement st = archive.prepare("SELECT chain, first_seq, last_seq, hash FROM archive_end");
    // The statement cannot be prepared when the table archive_end is missing, which is how a file
    // of another kind is recognised.
    if (!st.isValid()) {
        error = QStringLiteral("“%1”不是审计归档文件").arg(file);
        return false;
    }
    for (;;) {
        const Statement::Step step = st.step();
        if (step == Statement::Step::Done)
            return true;
        if (step == Statement::Step::Error)
            return fail(archive, error);
        const QString name = st.columnText(0);
        for (const Database::Chain chain : bothChains) {
            // A chain name that matches neither chain is skipped, so ends holds only chains this
            // code can verify.
            if (name == QLatin1String(chainAnchorName(chain)))
                ends[chain] = {st.columnInt(1), st.columnInt(2), st.columnText(3).toLatin1()};
        }
    }
}

} // namespace

bool archiveTrail(Database &db, const QString &untilUtc, const QString &file,
                  ArchiveSummary &summary, QString &error)
{
    summary = {};
    // Spares the work when the name is already taken. The rename at the end of writeArchive still
    // guards against a file made in the meantime.
    if (QFileInfo::exists(file)) {
        error = QStringLiteral("归档文件“%1”已存在：归档从不覆盖已有的文件").arg(file);
        return false;
    }
    std::vector<Part> parts;
    QString archivedAt;
    {
        // One snapshot for the plan and the rows: what is written is what was planned.
        Transaction tx(db, Transaction::Kind::Read);
        if (!tx.isActive())
            return fail(db, error);
        if (!planParts(db, untilUtc, parts, error))
            return false;
        if (parts.empty())
            return true;
        const std::optional<QString> now = db.utcTimestamp();
        if (!now)
            return fail(db, error);
        // One time, taken from the database, marks the file's records and the database's new
        // anchors alike.
        archivedAt = *now;
        if (!writeArchive(db, parts, archivedAt, file, error))
            return false;
        // Ends the snapshot before the removal starts, so that removeArchived sees the chains as
        // they are now and can notice a change. Nothing was written in this transaction, so the
        // result is not needed.
        tx.commit();
    }
    if (!removeArchived(db, parts, archivedAt, file, error)) {
        // A commit whose outcome is unknown may have removed the rows: the file then holds
        // the only copy, and stays.
        if (db.lastErrorIsAmbiguous()) {
            error += QStringLiteral("；提交结果不明，归档文件“%1”已保留，请用 kxadmin audit verify "
                                    "--archive 核对")
                         .arg(file);
        } else {
            // The rows are still in the database, so the file would only be a second copy, and its
            // name would block another attempt.
            QFile::remove(file);
        }
        return false;
    }
    for (const Part &part : parts) {
        // The summary is filled only after the removal has committed. A chain without a part keeps
        // firstSeq 0, which empty() tests.
        ArchivedPart &out = part.chain == Database::Chain::Audit ? summary.audit : summary.security;
        out = {part.start.seq + 1, part.last, QString::fromLatin1(part.lastHash)};
    }
    return true;
}

bool verifyArchives(const QStringList &files, Database *db, QString &report, QString &error)
{
    // Both chains are entered with a default start, which the oldest file must match.
    std::map<Database::Chain, ChainStart> expected = {{Database::Chain::Audit, ChainStart{}},
                                                      {Database::Chain::Security, ChainStart{}}};
    bool intact = true;
    for (const QString &file : files) {
        if (!QFileInfo(file).isFile()) {
            error = QStringLiteral("归档文件“%1”不存在").arg(file);
            return false;
        }
        std::unique_ptr<Database> archive = openDatabase(file, OpenMode::ReadOnly, 5000);
        if (!archive->isOpen())
            return fail(*archive, error);
        std::map<Database::Chain, ArchiveEnd> ends;
        if (!readEnds(*archive, file, ends, error))
            return false;
        // Only chains the file names are checked. One without rows in this archive keeps the
        // expected start it has from earlier files.
        for (const auto &[chain, end] : ends) {
            const QString table = QString::fromLatin1(chainTable(chain));
            const std::optional<ChainStart> start = readAnchor(*archive, chain);
            if (!start)
                return fail(*archive, error);
            const std::optional<ChainReport> r = verifyChain(*archive, chain, error);
            if (!r)
                return false;
            QString problem;
            // The tests go from the start over the rows to the end, and only the first misfit is
            // reported for a chain.
            if (start->seq != expected[chain].seq || start->hash != expected[chain].hash)
                problem = QStringLiteral("does not start where the one before ended (row %1)")
                              .arg(expected[chain].seq);
            else if (!r->intact)
                problem =
                    QStringLiteral("row %1 does not fit: %2").arg(r->firstBadSeq).arg(r->problem);
            else if (start->seq + 1 != end.firstSeq || start->seq + r->rows != end.lastSeq ||
                     r->headHash.toLatin1() != end.hash)
                problem =
                    QStringLiteral("rows missing from its end: %1 rows after %2, it names %3-%4")
                        .arg(r->rows)
                        .arg(start->seq)
                        .arg(end.firstSeq)
                        .arg(end.lastSeq);
            if (problem.isEmpty()) {
                report += QStringLiteral("%1: %2 rows %3-%4 fit, end %5\n")
                              .arg(file, table)
                              .arg(end.firstSeq)
                              .arg(end.lastSeq)
                              .arg(QString::fromLatin1(end.hash));
            } else {
                report += QStringLiteral("%1: %2 %3\n").arg(file, table, problem);
                intact = false;
            }
            // Goes on from the recorded end even after a misfit, so that one bad file does not
            // make the files after it look wrong as well.
            expected[chain] = {end.lastSeq, end.hash};
        }
    }
    if (db) {
        for (const Database::Chain chain : bothChains) {
            const QString table = QString::fromLatin1(chainTable(chain));
            const std::optional<ChainStart> start = readAnchor(*db, chain);
            if (!start)
                return fail(*db, error);
            // The database must start at exactly the row and hash where the last archive of the
            // chain ended. A difference means, for example, that an archive is missing from the
            // list.
            if (start->seq != expected[chain].seq || start->hash != expected[chain].hash) {
                report += QStringLiteral("%1: %2 starts after row %3, the archives end at row %4\n")
                              .arg(db->path(), table)
                              .arg(start->seq)
                              .arg(expected[chain].seq);
                intact = false;
            } else {
                report += QStringLiteral("%1: %2 starts where the archives end (row %3)\n")
                              .arg(db->path(), table)
                              .arg(start->seq);
            }
        }
    }
    return intact;
}

} // namespace kxserver
