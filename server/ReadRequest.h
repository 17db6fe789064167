#pragma once

// What every reading request of records does around its own query: it reads in one snapshot
// (a read transaction), checks in that snapshot the account set it names (or the set of the
// record it names) before it reads anything else, and commits at the end, so that the answer
// stands on a snapshot the store still vouched for. A record moved between statements can
// therefore never be answered from a set the caller does not see.

#include "server/AccessControl.h"
#include "server/AnswerWriter.h"
#include "server/Database.h"
#include "server/RequestContext.h"

#include <QString>

#include <functional>
#include <optional>

namespace kxserver {

class ReadRequest
{
public:
    // Opens the snapshot at once; the checks below report when that failed.
    explicit ReadRequest(RequestContext &ctx)
        : m_ctx(ctx)
        , m_tx(ctx.db, Transaction::Kind::Read)
    {}
    ReadRequest(const ReadRequest &) = delete;
    ReadRequest &operator=(const ReadRequest &) = delete;

    // Each returns ResultOk, or the failure code with ctx failed; nothing is read then.
    // The snapshot alone.
    int open();
    // The account set named by the text, an ETF set the caller sees.
    int openBook(const QString &fundIdText);
    // The account set that `bookOf` finds for the record in the snapshot (nullopt with the
    // failure code in rc: no such record, or the database failed), checked as a record's:
    // a set the caller does not see answers as a missing record.
    using BookOfRecord = std::function<std::optional<qint64>(qint64 id, int &rc)>;
    int openRecord(qint64 id, const BookOfRecord &bookOf);
    // The same where `bookOf` reads the set's row with the record's, one statement fewer.
    using BookRowOfRecord = std::function<std::optional<BookInfo>(qint64 id, int &rc)>;
    int openRecordWithBook(qint64 id, const BookRowOfRecord &bookOf);

    // The account set checked by openBook or openRecord.
    const BookInfo &book() const { return m_book; }

    // Ends the snapshot: rc, or the database's failure when a successful read cannot
    // commit. A failed read (rc < 0) is rolled back by the destructor.
    int finish(int rc);

private:
    RequestContext &m_ctx;
    Transaction m_tx;
    BookInfo m_book;
};

// Every row of the statement as the request's answer: ResultOk, or the database's failure
// with ctx failed (the statement did not prepare, a step failed or a stored value was
// refused), and no answer then.
int answerRows(RequestContext &ctx, Statement &st, AnswerColumns columns);

} // namespace kxserver
