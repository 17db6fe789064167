/*
 * Hashes and verifies passwords with libsodium, and makes, hashes and checks session tokens.
 * Hashing and verifying share four slots, so a fifth caller waits; the token functions take none.
 * The check for a user without a hash goes through verifyPassword() against a fixed hash.
 */
#include "server/service/Passwords.h"

#include <sodium.h>

#include <array>
#include <semaphore>

namespace kxservice {

namespace {

// argon2id at libsodium's "interactive" cost: 64 MB and about a tenth of a second per
// verification on a current machine.
constexpr unsigned long long OpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t MemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

// Verifications at once: each takes MemLimit bytes, and a burst of sign-ins must not take
// the machine's memory.
std::counting_semaphore<4> hashSlots(4);

// Holds one slot for its scope and gives it back on every return. Four slots at 64 MB bound the
// hashing memory to 256 MB.
class HashSlot
{
public:
    HashSlot() { hashSlots.acquire(); }
    ~HashSlot() { hashSlots.release(); }
    HashSlot(const HashSlot &) = delete;
    HashSlot &operator=(const HashSlot &) = delete;
};

QByteArray dummyHash()
{
    // Made once, on first use. hashPassword() takes a slot of its own, so a caller must not
    // already hold one here.
    static const QByteArray hash =
        hashPassword(QStringLiteral("no such user")).value_or(QByteArray());
    return hash;
}

} // namespace

bool initCrypto()
{
    return sodium_init() >= 0;
}

std::optional<QByteArray> hashPassword(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    HashSlot slot;
    if (crypto_pwhash_str(out.data(), utf8.constData(), size_t(utf8.size()), OpsLimit, MemLimit) !=
        0)
        return std::nullopt;
    return QByteArray(out.data());
}

bool verifyPassword(const QString &password, const QByteArray &hash)
{
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = password.toUtf8();
    HashSlot slot;
    // The cost is read from the hash itself, so hashes made with other limits still verify.
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), size_t(utf8.size())) == 0;
}

void spendVerificationTime(const QString &password)
{
    const QByteArray hash = dummyHash();
    if (!hash.isEmpty())
        verifyPassword(password, hash);
}

QByteArray newSessionToken()
{
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex();
}

QByteArray tokenHash(const QByteArray &token)
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    // Hashes the token's text as given, not the 32 bytes its digits stand for.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char *>(token.constData()),
                       size_t(token.size()));
    return QByteArray(reinterpret_cast<const char *>(digest.data()), int(digest.size())).toHex();
}

bool isWellFormedToken(const QByteArray &token)
{
    if (token.size() != 64)
        return false;
    // toHex() writes lower case, so upper-case digits are refused.
    for (const char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace kxservice
