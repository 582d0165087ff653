#pragma once

#include <QByteArray>
#include <QString>

namespace freight {

class AppSettings;

// PBKDF2 with HMAC-SHA256 (RFC 8018).
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);

// The one account of the program, kept in system.ini section [Login]: the user name and a
// salted PBKDF2 hash of the upper-cased password (never the password itself). Both are
// compared without regard to letter case and without trimming.
class LoginAccount {
public:
    explicit LoginAccount(const AppSettings& settings);

    QString userName() const { return m_user; }
    bool matches(const QString& user, const QString& password) const;

    // "pbkdf2-sha256$iterations$salt-hex$hash-hex" for the given password.
    static QString makeHash(const QString& password, const QByteArray& salt = {}, int iterations = 100000);
    static bool verifyHash(const QString& stored, const QString& password);
    // The built-in account a new installation starts with, and its password's hash.
    static QString defaultUser();
    static QString defaultHash();
    // The hash stored in the settings (the built-in one when none is).
    QString hash() const { return m_hash; }
    // Writes a new password hash to the settings.
    static void setPassword(AppSettings& settings, const QString& password);

private:
    QString m_user;
    QString m_hash;
};

} // namespace freight
