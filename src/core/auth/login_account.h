#pragma once

#include <QByteArray>
#include <QString>

namespace freight {

class AppSettings;

// PBKDF2 with HMAC-SHA256 (RFC 8018), computed by OpenSSL; an empty result when it fails.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length);

// The one account of the program, kept in system.ini section [Login]: the user name and a
// salted PBKDF2 hash of the password (never the password itself). The name is compared
// without regard to letter case; the password as typed. Neither is trimmed.
class LoginAccount {
public:
    explicit LoginAccount(const AppSettings& settings);

    QString userName() const { return m_user; }
    bool matches(const QString& user, const QString& password) const;

    // How many rounds a new hash takes, and the range a stored hash may ask for: a row
    // outside it never verifies, so that a crafted count cannot hang the login.
    static constexpr int kIterations = 600000;
    static constexpr int kMinIterations = 100000;
    static constexpr int kMaxIterations = 2000000;

    // "pbkdf2-sha256-v2$iterations$salt-hex$hash-hex" for the password as typed.
    static QString makeHash(const QString& password, const QByteArray& salt = {},
                            int iterations = kIterations);
    // Also takes the hashes written before letter case counted ("pbkdf2-sha256$…", over the
    // upper-cased password).
    static bool verifyHash(const QString& stored, const QString& password);
    // Whether a hash that verified should be written anew: the older scheme, or fewer rounds
    // than a new hash takes.
    static bool needsRehash(const QString& stored);
    // The built-in account a new installation starts with, and its password's hash.
    static QString defaultUser();
    static QString defaultHash();
    // The hash stored in the settings (the built-in one when none is).
    QString hash() const { return m_hash; }
    // Writes a new password hash to the settings; refused (with the reason, nothing written)
    // when the password breaks the rules of every password.
    static QString setPassword(AppSettings& settings, const QString& password);
    // After a login with this password: a stored hash of the older scheme is replaced by one
    // of the current scheme. The built-in hash, never stored, stays as it is.
    static void upgradeStoredHash(AppSettings& settings, const QString& password);

private:
    QString m_user;
    QString m_hash;
};

} // namespace freight
