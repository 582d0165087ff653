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
    void malformedHashNeverMatches_data();
    void malformedHashNeverMatches();
};

// RFC 7914, section 11 (PBKDF2-HMAC-SHA256), and the usual "password"/"salt" vectors.
void TestLoginAccount::pbkdf2KnownAnswers_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("c=1") << QByteArray("password") << QByteArray("salt") << 1
                         << QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("c=2") << QByteArray("password") << QByteArray("salt") << 2
                         << QByteArray("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    QTest::newRow("c=4096") << QByteArray("password") << QByteArray("salt") << 4096
                            << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    QTest::newRow("rfc7914 64 bytes") << QByteArray("passwd") << QByteArray("salt") << 1
                                      << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                                    "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

void TestLoginAccount::pbkdf2KnownAnswers() {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, hex);
    QCOMPARE(pbkdf2Sha256(password, salt, iterations, int(hex.size() / 2)).toHex(), hex);
}

void TestLoginAccount::defaultAccount_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("lower case") << "quay" << "quay" << true;
    QTest::newRow("upper case") << "QUAY" << "QUAY" << true;
    QTest::newRow("mixed case") << "QuAy" << "qUaY" << true;
    QTest::newRow("blank before user") << " quay" << "quay" << false;
    QTest::newRow("blank after password") << "quay" << "quay " << false;
    QTest::newRow("empty password") << "quay" << "" << false;
    QTest::newRow("both empty") << "" << "" << false;
    QTest::newRow("wrong password") << "quay" << "quax" << false;
    QTest::newRow("password as user only") << "quay" << "admin" << false;
}

void TestLoginAccount::defaultAccount() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    AppSettings settings(dir.path());
    const LoginAccount account(settings);
    QCOMPARE(account.userName(), QString("QUAY"));
    QCOMPARE(account.matches(user, password), accepted);
}

void TestLoginAccount::changedPasswordIsStoredOnlyAsHash() {
    QTemporaryDir dir;
    AppSettings settings(dir.path());
    LoginAccount::setPassword(settings, "Geheim-42");
    QFile ini(settings.iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(!text.toUpper().contains("GEHEIM-42"));
    QVERIFY(text.contains("pbkdf2-sha256"));
    const LoginAccount account(settings);
    QVERIFY(account.matches("quay", "geheim-42"));
    QVERIFY(!account.matches("quay", "quay"));
    // two hashes of one password differ by their salt
    QVERIFY(LoginAccount::makeHash("x") != LoginAccount::makeHash("x"));
}

void TestLoginAccount::malformedHashNeverMatches_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << "";
    QTest::newRow("plain password") << "QUAY";
    QTest::newRow("other scheme") << "md5$1$00$00";
    QTest::newRow("no iterations") << "pbkdf2-sha256$0$00ff$00ff";
    QTest::newRow("empty hash") << "pbkdf2-sha256$10$00ff$";
}

void TestLoginAccount::malformedHashNeverMatches() {
    QFETCH(QString, stored);
    QVERIFY(!LoginAccount::verifyHash(stored, "QUAY"));
    QVERIFY(!LoginAccount::verifyHash(stored, ""));
}

QTEST_GUILESS_MAIN(TestLoginAccount)
#include "tst_login_account.moc"
