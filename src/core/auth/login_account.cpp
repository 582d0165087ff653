#include "core/auth/login_account.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

#include "core/db/app_settings.h"

namespace freight {

namespace {
// The account a new installation starts with: user QUAY, password QUAY.
const QString kDefaultUser = QStringLiteral("QUAY");
const QString kDefaultHash = QStringLiteral(
    "pbkdf2-sha256$100000$6672656967687464657369632d6c6f67$"
    "c80eb94bfb88fdc37693af8c29a70a09613851ad0b9daec41d3f6236d7aefe4e");
const QString kScheme = QStringLiteral("pbkdf2-sha256");

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
} // namespace

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length) {
    QByteArray out;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    for (quint32 block = 1; out.size() < length; ++block) {
        QByteArray counter(4, '\0');
        counter[0] = char(block >> 24);
        counter[1] = char(block >> 16);
        counter[2] = char(block >> 8);
        counter[3] = char(block);
        mac.reset();
        mac.addData(salt + counter);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = char(t[k] ^ u[k]);
        }
        out += t;
    }
    return out.left(length);
}

QString LoginAccount::makeHash(const QString& password, const QByteArray& saltIn, int iterations) {
    QByteArray salt = saltIn;
    if (salt.isEmpty()) {
        salt.resize(16);
        for (auto& c : salt)
            c = char(QRandomGenerator::system()->bounded(256));
    }
    const QByteArray key = pbkdf2Sha256(password.toUpper().toUtf8(), salt, iterations, 32);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

bool LoginAccount::verifyHash(const QString& stored, const QString& password) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    if (salt.isEmpty() || expected.isEmpty())
        return false;
    return sameBytes(pbkdf2Sha256(password.toUpper().toUtf8(), salt, iterations, int(expected.size())), expected);
}

QString LoginAccount::defaultUser() { return kDefaultUser; }
QString LoginAccount::defaultHash() { return kDefaultHash; }

LoginAccount::LoginAccount(const AppSettings& settings) {
    m_user = settings.value(QStringLiteral("Login/User"), kDefaultUser);
    m_hash = settings.value(QStringLiteral("Login/PasswordHash"), kDefaultHash);
}

bool LoginAccount::matches(const QString& user, const QString& password) const {
    if (user.toUpper() != m_user.toUpper())
        return false;
    return verifyHash(m_hash, password);
}

void LoginAccount::setPassword(AppSettings& settings, const QString& password) {
    settings.setValue(QStringLiteral("Login/PasswordHash"), makeHash(password));
}

} // namespace freight
