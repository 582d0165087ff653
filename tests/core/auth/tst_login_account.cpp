/*
 * Tests the login account's password hashing as stored through AppSettings. The cases cover
 * PBKDF2-HMAC-SHA256 against published vectors, the built-in default account, the rules for
 * setting a password, refusal of malformed or out-of-bounds stored hashes, and rewriting older
 * hashes after a login. storedHash builds stored strings in the "scheme$rounds$salt$key" form, so
 * a test chooses the scheme, round count and key length itself. Each test that touches settings
 * uses a fresh QTemporaryDir, so it starts with no stored hash.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/auth/login_account.h"
#include "core/db/app_settings.h"

using namespace freight;

class TestLoginAccount : public QObject {
    Q_OBJECT
private slots:
    void pbkdf2KnownAnswers_data();
    void pbkdf2KnownAnswers();
    void defaultAccount_data();
    void defaultAccount();
    void changedPasswordIsStoredOnlyAsHash();
    void setPasswordKeepsTheRules_data();
    void setPasswordKeepsTheRules();
    void malformedHashNeverMatches_data();
    void malformedHashNeverMatches();
    void storedRoundsWithinBounds_data();
    void storedRoundsWithinBounds();
    void olderHashesIgnoreCaseAndAskToBeRewritten();
};

namespace {
// A fixed salt, so hashes built by storedHash are the same on every run.
const QByteArray kSalt = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

// A stored hash written as the given scheme would write it, for the given password.
QString storedHash(const QString& scheme, const QString& password, int iterations,
                   int keyBytes = 32) {
    // The older pbkdf2-sha256 scheme hashed the password upper-cased, while the v2 scheme hashes
    // it as typed; the helper mimics whichever scheme it is given.
    const QByteArray typed = (scheme == "pbkdf2-sha256" ? password.toUpper() : password).toUtf8();
    // Rounds in decimal, then salt and derived key in hex.
    return QString("%1$%2$%3$%4")
        .arg(scheme)
        .arg(iterations)
        .arg(QString::fromLatin1(kSalt.toHex()),
             QString::fromLatin1(pbkdf2Sha256(typed, kSalt, iterations, keyBytes).toHex()));
}
} // namespace

// RFC 7914, section 11 (PBKDF2-HMAC-SHA256), and the usual "password"/"salt" vectors.
void TestLoginAccount::pbkdf2KnownAnswers_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("c=1") << QByteArray("password") << QByteArray("salt") << 1
                         << QByteArray(
                                "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("c=2") << QByteArray("password") << QByteArray("salt") << 2
                         << QByteArray(
                                "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    QTest::newRow("c=4096")
        << QByteArray("password") << QByteArray("salt") << 4096
        << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    QTest::newRow("rfc7914 64 bytes")
        << QByteArray("passwd") << QByteArray("salt") << 1
        << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                      "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

void TestLoginAccount::pbkdf2KnownAnswers() {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, hex);
    // The key length comes from the expected hex, two characters per byte. The 64-byte row needs
    // more than one 32-byte HMAC-SHA256 block.
    QCOMPARE(pbkdf2Sha256(password, salt, iterations, int(hex.size() / 2)).toHex(), hex);
}

// The built-in account accepts its user and password in any letter case. Blanks are not trimmed,
// and an empty or different password is refused.
void TestLoginAccount::defaultAccount_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("lower case") << "quay"
                                << "quay" << true;
    QTest::newRow("upper case") << "QUAY"
                                << "QUAY" << true;
    QTest::newRow("mixed case") << "QuAy"
                                << "qUaY" << true;
    QTest::newRow("blank before user") << " quay"
                                       << "quay" << false;
    QTest::newRow("blank after password") << "quay"
                                          << "quay " << false;
    QTest::newRow("empty password") << "quay"
                                    << "" << false;
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("wrong password") << "quay"
                                    << "quax" << false;
    QTest::newRow("password as user only") << "quay"
                                           << "admin" << false;
}

void TestLoginAccount::defaultAccount() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    // An empty directory means no stored hash, so the built-in account is used.
    QTemporaryDir dir;
    AppSettings settings(dir.path());
    const LoginAccount account(settings);
    QCOMPARE(account.userName(), QString("QUAY"));
    QCOMPARE(account.matches(user, password), accepted);
}

void TestLoginAccount::changedPasswordIsStoredOnlyAsHash() {
    QTemporaryDir dir;
    AppSettings settings(dir.path());
    // setPassword returns an empty string when it accepts the password, and the refusal text
    // otherwise.
    QCOMPARE(LoginAccount::setPassword(settings, "Geheim-42"), QString());
    QFile ini(settings.iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    // The password must not appear in the file in any letter case.
    QVERIFY(!text.toUpper().contains("GEHEIM-42"));
    // New passwords are stored under the v2 scheme with 600000 rounds.
    QVERIFY(text.contains("pbkdf2-sha256-v2$600000$"));
    const LoginAccount account(settings);
    QVERIFY(account.matches("QUAY", "Geheim-42"));
    // a password set now counts letters as typed
    QVERIFY(!account.matches("quay", "geheim-42"));
    QVERIFY(!account.matches("quay", "GEHEIM-42"));
    QVERIFY(!account.matches("quay", "quay"));
    // two hashes of one password differ by their salt
    QVERIFY(LoginAccount::makeHash("x") != LoginAccount::makeHash("x"));
}

// An empty or one-letter password fails the six-character minimum, and a trailing blank gets its
// own refusal.
void TestLoginAccount::setPasswordKeepsTheRules_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("one letter") << "a"
                                << "密码至少要有 6 个字符。";
    QTest::newRow("empty") << ""
                           << "密码至少要有 6 个字符。";
    QTest::newRow("blank after") << "Geheim-42 "
                                 << "密码的前后不能有空格。";
    QTest::newRow("accepted") << "Geheim-42"
                              << "";
}

void TestLoginAccount::setPasswordKeepsTheRules() {
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    AppSettings settings(dir.path());
    QCOMPARE(LoginAccount::setPassword(settings, password), refusal);
    // refused, nothing is written: the account keeps the password it had
    QCOMPARE(LoginAccount(settings).hash() == LoginAccount::defaultHash(), !refusal.isEmpty());
    // After an accepted password the lowercase user name still matches, since the user name is
    // compared without regard to case.
    QCOMPARE(LoginAccount(settings).matches("quay", password), refusal.isEmpty());
}

// Every stored value here must fail both for the default password and for an empty one. The last
// row's count, 4294967296, does not fit in an int.
void TestLoginAccount::malformedHashNeverMatches_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << "";
    QTest::newRow("plain password") << "QUAY";
    QTest::newRow("other scheme") << "md5$1$00$00";
    QTest::newRow("no iterations") << "pbkdf2-sha256$0$00ff$00ff";
    QTest::newRow("empty hash") << "pbkdf2-sha256$10$00ff$";
    // a count that would keep the login busy for a quarter of an hour, in either scheme
    QTest::newRow("count to hang the login")
        << "pbkdf2-sha256$2147483647$0f1e2d3c4b5a69788796a5b4c3d2e1f0$"
           "c80eb94bfb88fdc37693af8c29a70a09613851ad0b9daec41d3f6236d7aefe4e";
    QTest::newRow("count to hang the login, v2")
        << "pbkdf2-sha256-v2$2147483647$0f1e2d3c4b5a69788796a5b4c3d2e1f0$"
           "c80eb94bfb88fdc37693af8c29a70a09613851ad0b9daec41d3f6236d7aefe4e";
    QTest::newRow("count beyond int")
        << "pbkdf2-sha256-v2$4294967296$0f1e2d3c4b5a6978$c80eb94bfb88fdc37693af8c29a70a09";
}

void TestLoginAccount::malformedHashNeverMatches() {
    QFETCH(QString, stored);
    QVERIFY(!LoginAccount::verifyHash(stored, "QUAY"));
    QVERIFY(!LoginAccount::verifyHash(stored, ""));
}

// A stored hash is taken only within the rounds this program writes: a row that asks for
// more (or for fewer than the first hashes had) never verifies, even with its own password.
void TestLoginAccount::storedRoundsWithinBounds_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("keyBytes");
    QTest::addColumn<bool>("accepted");
    // Stored rounds from 100000 to 2000000 inclusive are taken, in either scheme.
    QTest::newRow("new hashes") << "pbkdf2-sha256-v2" << LoginAccount::kIterations << 32 << true;
    QTest::newRow("older hashes") << "pbkdf2-sha256" << 100000 << 32 << true;
    QTest::newRow("at the least") << "pbkdf2-sha256-v2" << 100000 << 32 << true;
    QTest::newRow("below the least") << "pbkdf2-sha256" << 99999 << 32 << false;
    QTest::newRow("at the most") << "pbkdf2-sha256-v2" << 2000000 << 32 << true;
    QTest::newRow("above the most") << "pbkdf2-sha256-v2" << 2000001 << 32 << false;
    // each 32 bytes more of key is the whole count once more
    QTest::newRow("key of 96 bytes") << "pbkdf2-sha256-v2" << 100000 << 96 << false;
}

void TestLoginAccount::storedRoundsWithinBounds() {
    QFETCH(QString, scheme);
    QFETCH(int, iterations);
    QFETCH(int, keyBytes);
    QFETCH(bool, accepted);
    // Built with the test's own helper, so only the scheme, rounds and key length vary between
    // rows.
    const QString stored = storedHash(scheme, "Geheim-42", iterations, keyBytes);
    QCOMPARE(LoginAccount::verifyHash(stored, "Geheim-42"), accepted);
    // A wrong password never verifies, whatever the row allows.
    QVERIFY(!LoginAccount::verifyHash(stored, "Geheim-43"));
}

void TestLoginAccount::olderHashesIgnoreCaseAndAskToBeRewritten() {
    const QString older = storedHash("pbkdf2-sha256", "Geheim-42", 100000);
    QVERIFY(LoginAccount::verifyHash(older, "geheim-42"));
    QVERIFY(LoginAccount::verifyHash(older, "GEHEIM-42"));
    // Any hash in the older scheme is asked to be rewritten.
    QVERIFY(LoginAccount::needsRehash(older));
    // the current scheme at fewer rounds than a new hash takes is written anew too
    const QString fewRounds = storedHash("pbkdf2-sha256-v2", "Geheim-42", 100000);
    QVERIFY(LoginAccount::verifyHash(fewRounds, "Geheim-42"));
    QVERIFY(!LoginAccount::verifyHash(fewRounds, "geheim-42"));
    // v2 at 100000 rounds is below the 600000 a new hash takes, so it is rewritten too.
    QVERIFY(LoginAccount::needsRehash(fewRounds));
    const QString current = LoginAccount::makeHash("Geheim-42");
    QVERIFY(!LoginAccount::needsRehash(current));
    // An unknown scheme is not asked to be rewritten; it never verifies, so there is nothing to
    // rewrite from.
    QVERIFY(!LoginAccount::needsRehash("md5$1$00$00"));
    // setting the account of system.ini anew after a login: only a stored older hash is replaced
    QTemporaryDir dir;
    AppSettings settings(dir.path());
    // With no stored hash, the built-in account is in use and nothing is written.
    LoginAccount::upgradeStoredHash(settings, "QUAY");
    QCOMPARE(settings.value("Login/PasswordHash"), QString()); // the built-in one is never stored
    settings.setValue("Login/PasswordHash", older);
    LoginAccount::upgradeStoredHash(settings, "Wrong-42"); // a wrong password changes nothing
    QCOMPARE(settings.value("Login/PasswordHash"), older);
    // The older hash accepts geheim-42 because it ignores case. The rewrite stores those letters
    // as typed under v2 with 600000 rounds, so afterwards geheim-42 matches and Geheim-42 no
    // longer does.
    LoginAccount::upgradeStoredHash(settings, "geheim-42");
    const QString rewritten = settings.value("Login/PasswordHash");
    QVERIFY2(rewritten.startsWith("pbkdf2-sha256-v2$600000$"), qPrintable(rewritten));
    QVERIFY(LoginAccount(settings).matches("quay", "geheim-42"));
    QVERIFY(!LoginAccount(settings).matches("quay", "Geheim-42"));
}

QTEST_GUILESS_MAIN(TestLoginAccount)
#include "tst_login_account.moc"
