#pragma once
// The service (operator) password is kept only as a salted PBKDF2-HMAC-SHA256
// hash, as text: "$pbkdf2-sha256$<iterations>$<salt>$<hash>" (base64, no padding).
#include <QString>

namespace ServicePassword {

/// Width of the stored text; the option column is at least this wide.
constexpr int StoredWidth = 100;

/// The marked, salted hash of Password (a fresh random salt every time).
QString Hash(const QString &password);
/// True when Stored carries the hash mark (anything else is a plain old password).
bool IsHashed(const QString &stored);
/// Hashes Password with Stored's salt and work factor and compares in constant time.
bool Check(const QString &password, const QString &stored);

} // namespace ServicePassword
