#pragma once

// Password hashes and session tokens, on libsodium. Passwords are kept only as argon2id
// hashes in libsodium's self-describing string form (algorithm, parameters and salt in the
// text), so that the cost can be raised later without losing the old hashes.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kxservice {

// Must run once before any other function here; false when libsodium cannot start.
bool initCrypto();

// The argon2id hash of the password, or nullopt when the machine lacks the memory.
std::optional<QByteArray> hashPassword(const QString &password);
// True when the password matches the hash. Verifying takes the hash's full cost whatever
// the outcome, so that the time does not tell a near miss from a wild guess.
bool verifyPassword(const QString &password, const QByteArray &hash);
// Spends the time of one verification, for a user without a hash: an unknown user must not
// answer faster than a known one.
void spendVerificationTime(const QString &password);

// 256 random bits as 64 hexadecimal digits.
QByteArray newSessionToken();
// What the database keeps of a token: its SHA-256, in hexadecimal.
QByteArray tokenHash(const QByteArray &token);
// A token as newSessionToken() makes them; anything else is refused before any look-up.
bool isWellFormedToken(const QByteArray &token);

} // namespace kxservice
