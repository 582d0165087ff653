/*
 * Keeps the program's single login as a user name and a PBKDF2-SHA256 password string stored in
 * the settings. makeHash() writes the string as four parts split by "$": scheme, rounds, salt hex
 * and key hex. parse() takes such a string apart and rejects any shape or size it does not expect.
 * verifyHash() recomputes the key from the typed password and compares it in full. needsRehash()
 * and upgradeStoredHash() replace hashes of the older scheme, or with too few rounds, after a
 * login that succeeded.
 */
#include "core/auth/login_account.h"

#include <QRandomGenerator>
#include <QStringList>
#include <openssl/evp.h>
#include <optional>

#include "core/auth/users.h"
#include "core/db/app_settings.h"

namespace freight {

namespace {
// The account a new installation starts with: user QUAY, password QUAY. Its hash is of the
// older scheme, so the built-in password still takes letters in any case, as it always did.
const QString kDefaultUser = QStringLiteral("QUAY");
const QString kDefaultHash =
    QStringLiteral("pbkdf2-sha256$100000$6672656967687464657369632d6c6f67$"
                   "c80eb94bfb88fdc37693af8c29a70a09613851ad0b9daec41d3f6236d7aefe4e");
// Before v2 the hash was taken over the upper-cased password: letter case never counted.
const QString kUpperCaseScheme = QStringLiteral("pbkdf2-sha256");
const QString kScheme = QStringLiteral("pbkdf2-sha256-v2");
const QString kHashKey = QStringLiteral("Login/PasswordHash");

// A stored hash taken apart; nullopt for anything this program did not write.
struct Parsed {
    bool upperCase = false;
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// Returns nullopt in any of these cases: a field count other than four, an unknown scheme, a round
// count that is not a number or lies outside the allowed range, a salt outside 8..64 bytes, or a
// key outside 16..64 bytes.
std::optional<Parsed> parse(const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || (parts[0] != kScheme && parts[0] != kUpperCaseScheme))
        return std::nullopt;
    Parsed p;
    p.upperCase = parts[0] == kUpperCaseScheme;
    bool ok = false;
    p.iterations = parts[1].toInt(&ok);
    if (!ok || p.iterations < LoginAccount::kMinIterations ||
        p.iterations > LoginAccount::kMaxIterations)
        return std::nullopt;
    p.salt = QByteArray::fromHex(parts[2].toLatin1());
    p.key = QByteArray::fromHex(parts[3].toLatin1());
    // a longer key or salt than we ever write would only make the check slower
    if (p.salt.size() < 8 || p.salt.size() > 64 || p.key.size() < 16 || p.key.size() > 64)
        return std::nullopt;
    return p;
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // Every byte pair is XORed into diff, so the loop always runs the full length. Only a
    // difference in length returns early.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
} // namespace

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length) {
    QByteArray out(length, Qt::Uninitialized);
    // PKCS5_PBKDF2_HMAC returns 1 on success. Any failure, a length of zero or less, or fewer than
    // one round gives an empty array, which callers treat as failure.
    if (length <= 0 || iterations < 1 ||
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), length,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

QString LoginAccount::makeHash(const QString& password, const QByteArray& saltIn, int iterations) {
    QByteArray salt = saltIn;
    // An empty salt is replaced by 16 random bytes from the system generator. A salt passed in is
    // used as it is, so the same inputs give the same string.
    if (salt.isEmpty()) {
        salt.resize(16);
        for (auto& c : salt)
            c = char(QRandomGenerator::system()->bounded(256));
    }
    // A 32-byte key is the size of one SHA-256 output, and 64 hex characters once written.
    const QByteArray key = pbkdf2Sha256(password.toUtf8(), salt, iterations, 32);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

bool LoginAccount::verifyHash(const QString& stored, const QString& password) {
    const std::optional<Parsed> p = parse(stored);
    if (!p)
        return false;
    // The older scheme hashed the upper-cased password, so the same case change is applied before
    // the check. The key length comes from the stored key, so any length that parse() accepts can
    // verify.
    const QByteArray typed = (p->upperCase ? password.toUpper() : password).toUtf8();
    const QByteArray key = pbkdf2Sha256(typed, p->salt, p->iterations, int(p->key.size()));
    return !key.isEmpty() && sameBytes(key, p->key);
}

bool LoginAccount::needsRehash(const QString& stored) {
    const std::optional<Parsed> p = parse(stored);
    // A string that parse() rejects needs no rehash, so it is never rewritten.
    return p && (p->upperCase || p->iterations < kIterations);
}

QString LoginAccount::defaultUser() {
    return kDefaultUser;
}
QString LoginAccount::defaultHash() {
    return kDefaultHash;
}

LoginAccount::LoginAccount(const AppSettings& settings) {
    // Each value falls back to the built-in one when the settings lack that key.
    m_user = settings.value(QStringLiteral("Login/User"), kDefaultUser);
    m_hash = settings.value(kHashKey, kDefaultHash);
}

bool LoginAccount::matches(const QString& user, const QString& password) const {
    // Both names are upper-cased before comparing, so letter case in the user name never matters.
    if (user.toUpper() != m_user.toUpper())
        return false;
    return verifyHash(m_hash, password);
}

QString LoginAccount::setPassword(AppSettings& settings, const QString& password) {
    // A non-empty reason is returned and nothing is written. An empty return means the new hash
    // was stored.
    if (QString problem = users::passwordProblem(password); !problem.isEmpty())
        return problem;
    settings.setValue(kHashKey, makeHash(password));
    return {};
}

void LoginAccount::upgradeStoredHash(AppSettings& settings, const QString& password) {
    const QString stored = settings.value(kHashKey);
    // needsRehash runs first, so the costly PBKDF2 check runs only when a rewrite may follow. Only
    // a stored hash that still matches the typed password is replaced.
    if (!stored.isEmpty() && needsRehash(stored) && verifyHash(stored, password))
        settings.setValue(kHashKey, makeHash(password));
}

} // namespace freight
