#include "server/ChainHash.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kxserver {

namespace {

constexpr int HashLength = 64; // hex digits of a SHA-256

// Fetched once: OpenSSL's own lookup of the algorithm by name is not free.
const EVP_MD *sha256()
{
    static EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// OpenSSL failing to give SHA-256 leaves nothing to hash the chain with: no row could be
// written or checked. It does not happen on a working installation.
[[noreturn]] void noSha256()
{
    std::fputs("kxserver: OpenSSL has no SHA-256\n", stderr);
    std::abort();
}

// value in decimal at the end of out[24]; answers where it starts.
char *decimal(char (&out)[24], qint64 value)
{
    char *p = out + sizeof out;
    quint64 v = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *--p = '-';
    return p;
}

} // namespace

ChainHasher::ChainHasher()
    : m_ctx(EVP_MD_CTX_new())
{
    if (!m_ctx || !sha256())
        noSha256();
    m_row.reserve(1024);
}

ChainHasher::~ChainHasher()
{
    EVP_MD_CTX_free(m_ctx);
}

void ChainHasher::start(QByteArrayView previousHash)
{
    m_row.truncate(0);
    m_row.append("kxchain1|");
    m_row.append(previousHash);
    m_row.append('|');
}

void ChainHasher::addText(QByteArrayView utf8)
{
    char digits[24];
    const char *length = decimal(digits, utf8.size());
    const qsizetype lengthSize = digits + sizeof digits - length;
    // One growth of the buffer for the field, where four appends would each check it.
    const qsizetype at = m_row.size();
    m_row.resize(at + lengthSize + 2 + utf8.size());
    char *p = m_row.data() + at;
    std::memcpy(p, length, size_t(lengthSize));
    p += lengthSize;
    *p++ = ':';
    if (!utf8.isEmpty())
        std::memcpy(p, utf8.data(), size_t(utf8.size()));
    p += utf8.size();
    *p = ';';
}

void ChainHasher::addInteger(qint64 value)
{
    char digits[24];
    const char *text = decimal(digits, value);
    addText(QByteArrayView(text, digits + sizeof digits - text));
}

void ChainHasher::addNull()
{
    m_row.append("~;");
}

QByteArray ChainHasher::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestInit_ex(m_ctx, sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(m_ctx, m_row.constData(), size_t(m_row.size())) != 1 ||
        EVP_DigestFinal_ex(m_ctx, digest, &length) != 1 || length * 2 != HashLength)
        noSha256();
    static const char hex[] = "0123456789abcdef";
    QByteArray out(HashLength, Qt::Uninitialized);
    char *o = out.data();
    for (unsigned int i = 0; i < length; ++i) {
        *o++ = hex[digest[i] >> 4];
        *o++ = hex[digest[i] & 15];
    }
    return out;
}

QByteArray genesisHash()
{
    return QByteArray(HashLength, '0');
}

} // namespace kxserver
