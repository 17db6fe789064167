#pragma once

// The SHA-256 that links the rows of a hash chain (the audit trail, the security log):
// "kxchain1|", the previous row's hash, "|" and then each column as its UTF-8 length in
// decimal, ":", its bytes and ";" (a Null as "~;"). No two different rows encode alike,
// whatever their texts hold, and the encoding is the same on both stores (integers are
// hashed in decimal, as both give them as text).
//
// PostgreSQL computes the same encoding in SQL when it appends a row itself (the audit
// trail's one-row appends, AuditTrail.cpp): a change here is a change there.
//
// A hasher is reused from row to row: a trail of a million rows is written and verified
// without an allocation per row.

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

namespace kxserver {

class ChainHasher
{
public:
    ChainHasher();
    ChainHasher(const ChainHasher &) = delete;
    ChainHasher &operator=(const ChainHasher &) = delete;
    ~ChainHasher();

    // A new row after the one whose hash is previousHash.
    void start(QByteArrayView previousHash);
    void addText(QByteArrayView utf8);
    void addInteger(qint64 value);
    void addNull();
    // The row's hash as 64 lowercase hex digits.
    QByteArray finish();

private:
    QByteArray m_row;               // the row's encoding so far, hashed at once by finish()
    evp_md_ctx_st *m_ctx = nullptr; // owned
};

// The hash before the first row of a chain.
QByteArray genesisHash();

} // namespace kxserver
