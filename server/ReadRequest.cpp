/*
 * Holds the fixed order of a read: the constructor has begun the transaction, an open method tests
 * it and checks the account set into m_book, and finish commits. Any non-zero code stops the
 * sequence at once.
 */
#include "server/ReadRequest.h"

#include "server/BrokerChecks.h"

namespace kxserver {

int ReadRequest::open()
{
    return m_tx.isActive() ? ResultOk : m_ctx.databaseFailure();
}

int ReadRequest::openBook(const QString &fundIdText)
{
    if (const int rc = open())
        return rc;
    return checkEtfBook(m_ctx, fundIdText, 0, m_book);
}

int ReadRequest::openRecord(qint64 id, const BookOfRecord &bookOf)
{
    if (const int rc = open())
        return rc;
    // A lookup that returns nullopt must set rc: left at ResultOk, the caller would go on with
    // m_book never checked.
    int rc = ResultOk;
    const std::optional<qint64> bookId = bookOf(id, rc);
    if (!bookId)
        return rc;
    return checkRecordBook(m_ctx, id, *bookId, 0, m_book);
}

int ReadRequest::openRecordWithBook(qint64 id, const BookRowOfRecord &bookOf)
{
    if (const int rc = open())
        return rc;
    int rc = ResultOk;
    const std::optional<BookInfo> found = bookOf(id, rc);
    if (!found)
        return rc;
    return checkRecordInBook(m_ctx, id, *found, 0, m_book);
}

int ReadRequest::finish(int rc)
{
    // A failed commit of a read loses nothing, but the answer would stand on a snapshot the
    // store no longer vouches for.
    if (rc >= 0 && !m_tx.commit())
        return m_ctx.databaseFailure();
    return rc;
}

int answerRows(RequestContext &ctx, Statement &st, AnswerColumns columns)
{
    if (!st.isValid())
        return ctx.databaseFailure();
    std::optional<QByteArray> answer = rowsetAnswer(ctx.db, st, std::move(columns));
    if (!answer)
        return ctx.databaseFailure();
    // Replaced only once the whole rowset is built, so a failing step cannot leave part of it.
    ctx.answer = std::move(*answer);
    return ResultOk;
}

} // namespace kxserver
