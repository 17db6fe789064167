#pragma once

// The audit trail of broker changes and the security log of users, rights and sign-ins.
//
// A write collects what it changed in an AuditBatch while it works and writes the batch
// last, inside its own transaction: a write that is refused or rolled back leaves no row,
// and a row that cannot be written fails the write. Each row carries the SHA-256 of the
// previous row's hash and of its own content (ChainCodec), a chain per log and database;
// appends hold the chain's end (Database::lockChain), so that writes committed at the same
// moment still append in one order.

#include "server/ChainHash.h"
#include "server/Database.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kxserver {

class Statement;

// Who made a change and through what: the request's user (in the service, the session's),
// the request's name and, in the service, the client's address (empty in process).
struct AuditActor
{
    QString login;
    QString name;
    QString request;
    QString client;
};

// One broker record as the trail keeps it.
struct BrokerValues
{
    qint64 id = 0;
    qint64 bookId = 0;
    QString code;
    QString name;
    QString seat;
    QString reserve;
    std::optional<qint64> memberType;

    // The columns of brokerValueColumns, read from column `first` on.
    static BrokerValues fromRow(const Statement &st, int first = 0);
};

// The columns fromRow() reads, in its order, for "SELECT <these> FROM broker ...".
inline constexpr const char *brokerValueColumns =
    "L_ID, l_ztbh, vc_qsdm, vc_qsmc, vc_xwhy, vc_bfjzh, l_qshylx";

enum class AuditAction { Add, Edit, Delete, Copy, Restore };

// The stored name of an action ("add", "edit", ...) and the users' word for it.
const char *auditActionName(AuditAction action);
QString auditActionText(const QString &storedName);
// The users' word for a stored field name ("vc_qsdm" is 券商代码).
QString auditFieldText(const QString &field);

// The changes of one write, one entry per record touched, written with write() just before
// the write commits.
class AuditBatch
{
public:
    // A record that did not exist before: Add, Copy (ref: the source record), Restore (ref:
    // the deleted record it brings back).
    void added(AuditAction action, const BrokerValues &after,
               std::optional<qint64> ref = std::nullopt);
    // A record changed in place: every field, before and after.
    void changed(AuditAction action, const BrokerValues &before, const BrokerValues &after);
    void deleted(const BrokerValues &before);

    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }

    // Appends the entries to the trail in the caller's write transaction. False with the
    // database's error set; the caller then fails its write.
    bool write(Database &db, const AuditActor &actor);

private:
    // The record's values as they were and are: its row's text is made only when the batch
    // is written, so a write that is refused or not audited does not pay for it.
    struct Entry
    {
        AuditAction action;
        std::optional<BrokerValues> before; // none for a record that did not exist
        std::optional<BrokerValues> after;  // none for a deleted record
        std::optional<qint64> ref;
    };
    // The chain's time and the actor, as UTF-8, the same for every row of the batch.
    struct Head
    {
        QByteArray at, login, name, request, client;
    };
    struct Row;

    static void fill(const Entry &e, Row &row);
    static QByteArray hashRow(const Head &head, qint64 seq, const QByteArray &previous,
                              const Row &row);
    // The rows after the chain's row `seq` of hash `previous`: a few multi-row INSERTs, or
    // the engine's bulk path for a large batch.
    bool insertRows(Database &db, const Head &head, qint64 seq, QByteArray previous);
    bool copyRows(Database &db, const Head &head, qint64 seq, QByteArray previous);
    // A batch of one row on PostgreSQL, appended by the server itself with the COMMIT:
    // head.at is not used (the server reads its clock after the chain's lock).
    bool appendWithCommit(Database &db, const Head &head, const Row &row);

    std::vector<Entry> m_entries;
};

// One change of users, rights or sign-ins. Never a password or a token: the detail says
// what changed (rights, a book), not with what secret.
struct SecurityEvent
{
    QString actor;   // who did it: the signed-in user, or the system account running a tool
    QString action;  // init, add-user, grant, revoke, passwd, disable-user, enable-user,
                     // signin, signin-failed, signin-refused, signin-disabled
    QString subject; // the user it concerns
    QString detail;  // what else matters (account set, rights), as text
    QString client;  // the address a sign-in came from
};

// Appends one event in the caller's write transaction; false with the database's error.
bool appendSecurityEvent(Database &db, const SecurityEvent &event);
// The same in a transaction of its own.
bool recordSecurityEvent(Database &db, const SecurityEvent &event, QString &error);

// The name of the system account running a tool, for SecurityEvent::actor.
QString systemActor();

// What a walk along a chain found.
struct ChainReport
{
    qint64 rows = 0; // rows that fit, from the first (or the archive's anchor) on
    bool intact = true;
    qint64 firstBadSeq = 0; // the first row that does not fit, when not intact
    QString problem;        // in words: changed, removed, inserted
    QString headHash;       // the last good row's hash: keep it to see a cut-off tail later
};

// Where a chain's rows begin: after the anchor an archive left, or at the start.
struct ChainStart
{
    qint64 seq = 0; // the last row before: 0 for none
    QByteArray hash = genesisHash();
};
// The anchor of the chain in audit_anchor, or the start; nullopt with the database's error.
std::optional<ChainStart> readAnchor(Database &db, Database::Chain chain);

// Checks the rows of a chain one at a time, in order of seq, from its start: each row's
// seq follows the last, its prev_hash is the last row's hash and its hash is its own.
class ChainWalker
{
public:
    ChainWalker(Database::Chain chain, const ChainStart &start);
    // The row a statement of chainRowsSql() stands on; false from the first that does not fit.
    bool check(const Statement &row);
    qint64 lastSeq() const { return m_expected - 1; }
    const QByteArray &lastHash() const { return m_previous; }
    const ChainReport &report();

private:
    int m_columns;
    qint64 m_expected;
    QByteArray m_previous;
    ChainHasher m_hasher;
    ChainReport m_report;
};

// "SELECT <the hashed columns>, prev_hash, hash FROM <the chain's table>", to which a
// WHERE and ORDER BY seq are added; chainColumnCount() columns.
QByteArray chainRowsSql(Database::Chain chain);
int chainColumnCount(Database::Chain chain);
const char *chainTable(Database::Chain chain);
// The chain's name in audit_anchor ("audit", "security").
const char *chainAnchorName(Database::Chain chain);

// Walks the chain from its start (or the anchor an archive left) in order of seq. nullopt
// with the error when the database fails.
std::optional<ChainReport> verifyChain(Database &db, Database::Chain chain, QString &error);

// What a row's `changes` holds: [[field, before, after], ...] for every field of the record
// in its order, texts and integers as JSON strings, a field of no record (before an Add,
// after a Del) or an empty member type as null. Exposed for the tests.
QByteArray changesJson(const BrokerValues *before, const BrokerValues *after);

// The hash a row of the chain must carry; exposed for the archive and the tests.
QByteArray chainHash(const QByteArray &previousHash,
                     const std::vector<std::optional<QString>> &fields);

} // namespace kxserver
