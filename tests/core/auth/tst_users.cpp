#include <QSqlQuery>
#include <QtTest>

#include "core/auth/login_account.h"
#include "core/auth/users.h"
#include "core/db/database.h"
#include "core/db/safekeeping.h"
#include "support/test_database.h"

using namespace freight;
using freight::test::TestDatabase;

namespace {

// A database with its first account, as the program prepares it at start.
struct Fixture {
    Fixture() {
        if (test::onServer()) // the test server's databases come with the built-in account
            t.db().exec(QStringLiteral("DELETE FROM app_user"));
        QString error;
        if (!users::prepare(t.db(), t.settings(), &made, &error))
            qFatal("%s", qPrintable(error));
        first = *users::find(t.db(), users::all(t.db()).first().id);
    }
    // Logs in as the given account (as the login window does) and works as that person.
    bool loginAs(const QString& login, const QString& password) {
        UserAccount u;
        if (users::authenticate(t.db(), login, password, &u) != users::LoginOutcome::Ok)
            return false;
        t.session().setPerson(Actor{u.id, u.login, u.displayName, u.role, {}});
        return true;
    }
    UserAccount newUser(const QString& login, Role role) {
        UserAccount u;
        u.login = login;
        u.displayName = login + QStringLiteral("（测试）");
        u.role = role;
        return u;
    }
    TestDatabase t;
    QString made;
    UserAccount first;
};

} // namespace

class TestUsers : public QObject {
    Q_OBJECT
private slots:
    void firstAccountMustChangeItsPassword();
    void passwordRules_data();
    void passwordRules();
    void resetAndDeactivate();
    void onlyAdministratorsManageAccounts();
    void olderDatabaseGetsTheTables();
    void delayGrows_data();
    void delayGrows();
    void failedLoginsWait();
    void olderHashesRewrittenAtLogin();
};

void TestUsers::firstAccountMustChangeItsPassword() {
    Fixture f;
    QCOMPARE(users::all(f.t.db()).size(), 1);
    QCOMPARE(f.first.login.toUpper(), QString("QUAY"));
    QCOMPARE(f.first.role, Role::Admin);
    QVERIFY(f.first.mustChange);
    QVERIFY2(f.made.contains("首次登录时须修改密码"), qPrintable(f.made));
    // a second start finds the account and makes nothing
    QString again;
    QVERIFY(users::prepare(f.t.db(), f.t.settings(), &again));
    QVERIFY(again.isEmpty());
    QCOMPARE(users::all(f.t.db()).size(), 1);
    // the built-in password takes letters in any case, as it always did; the name never trimmed
    QVERIFY(!f.loginAs(" quay", "quay"));
    QVERIFY(!f.loginAs("quay", "quay "));
    QVERIFY(f.loginAs("qUaY", "quay"));
    // that login wrote its hash anew, of the password as typed: from now on case counts
    QString error;
    QVERIFY(!users::changeOwnPassword(f.t.db(), f.t.session(), "QUAY", "Xin2026mima", &error));
    QCOMPARE(error, QString("原密码不对。"));
    QVERIFY(users::changeOwnPassword(f.t.db(), f.t.session(), "quay", "Xin2026mima", &error));
    QVERIFY(!users::find(f.t.db(), f.first.id)->mustChange);
    QVERIFY(!f.loginAs("quay", "quay"));
    QVERIFY(!f.loginAs("quay", "xin2026MIMA"));
    QVERIFY(f.loginAs("QUAY", "Xin2026mima"));
    // the trail says the password changed, never what it is
    QSqlQuery q =
        f.t.db().select("SELECT action, changes FROM audit_log WHERE table_name = 'app_user'");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("修改密码"));
    QVERIFY(!q.value(1).toString().contains("pbkdf2"));
}

void TestUsers::passwordRules_data() {
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("wrong old") << "nope"
                               << "Xin2026mima"
                               << "原密码不对。";
    QTest::newRow("too short") << "quay"
                               << "abc12"
                               << "密码至少要有 6 个字符。";
    QTest::newRow("blank around") << "quay"
                                  << " Xin2026mima"
                                  << "密码的前后不能有空格。";
    QTest::newRow("accepted") << "quay"
                              << "Xin2026mima"
                              << "";
}

void TestUsers::passwordRules() {
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, refusal);
    Fixture f;
    QVERIFY(f.loginAs("quay", "quay"));
    QString error;
    QCOMPARE(users::changeOwnPassword(f.t.db(), f.t.session(), oldPassword, newPassword, &error),
             refusal.isEmpty());
    QCOMPARE(error, refusal);
    QCOMPARE(users::find(f.t.db(), f.first.id)->mustChange, !refusal.isEmpty());
}

void TestUsers::resetAndDeactivate() {
    Fixture f;
    QVERIFY(f.loginAs("quay", "quay"));
    QString error;
    const std::optional<qint64> id =
        users::add(f.t.db(), f.t.session(), f.newUser("wang", Role::Dispatch), "Start123", &error);
    QVERIFY2(id, qPrintable(error));
    QVERIFY(
        !users::add(f.t.db(), f.t.session(), f.newUser("WANG", Role::Entry), "Start123", &error));
    QCOMPARE(error, QString("用户名 WANG 已经存在。"));
    // a new account changes its password at its first login
    UserAccount wang;
    QCOMPARE(users::authenticate(f.t.db(), "wang", "start123", &wang),
             users::LoginOutcome::Wrong); // case counts
    QCOMPARE(users::authenticate(f.t.db(), "WANG", "Start123", &wang), users::LoginOutcome::Ok);
    QVERIFY(wang.mustChange);
    QCOMPARE(wang.role, Role::Dispatch);
    // a reset password works at once and must be changed again
    QVERIFY(users::resetPassword(f.t.db(), f.t.session(), *id, "Temp4567", &error));
    QCOMPARE(users::authenticate(f.t.db(), "wang", "Start123", nullptr),
             users::LoginOutcome::Wrong);
    QCOMPARE(users::authenticate(f.t.db(), "wang", "Temp4567", &wang), users::LoginOutcome::Ok);
    QVERIFY(wang.mustChange);
    // deactivated: refused even with the right password, and said so
    wang.active = false;
    QVERIFY(users::update(f.t.db(), f.t.session(), wang, &error));
    QCOMPARE(users::authenticate(f.t.db(), "wang", "Temp4567", nullptr),
             users::LoginOutcome::Inactive);
    QCOMPARE(users::authenticate(f.t.db(), "wang", "wrong", nullptr), users::LoginOutcome::Wrong);
    // the last active administrator stays one
    UserAccount me = f.first;
    me.role = Role::Finance;
    QVERIFY(!users::update(f.t.db(), f.t.session(), me, &error));
    QCOMPARE(error, QString("至少要保留一个启用的管理员。"));
    QCOMPARE(users::find(f.t.db(), f.first.id)->role, Role::Admin);
    // each change is in the trail, the role change with its old and new value
    QSqlQuery q = f.t.db().select(
        "SELECT action, changes FROM audit_log WHERE record_key = ? ORDER BY log_id",
        {QString::number(*id)});
    QStringList actions;
    QString changes;
    while (q.next()) {
        actions << q.value(0).toString();
        changes += q.value(1).toString() + "\n";
    }
    QCOMPARE(actions, QStringList({"新增", "重设密码", "修改"}));
    QVERIFY2(changes.contains("active: 1 → 0"), qPrintable(changes));
    QVERIFY(!changes.contains("pass_hash"));
}

void TestUsers::onlyAdministratorsManageAccounts() {
    Fixture f;
    QVERIFY(f.loginAs("quay", "quay"));
    QString error;
    const qint64 id =
        *users::add(f.t.db(), f.t.session(), f.newUser("zhao", Role::Finance), "Start123", &error);
    QVERIFY(f.loginAs("zhao", "Start123"));
    QVERIFY(
        !users::add(f.t.db(), f.t.session(), f.newUser("qian", Role::Admin), "Start123", &error));
    QVERIFY2(error.contains("没有用户管理的权限"), qPrintable(error));
    UserAccount self = *users::find(f.t.db(), id);
    self.role = Role::Admin;
    QVERIFY(!users::update(f.t.db(), f.t.session(), self, &error));
    QVERIFY(!users::resetPassword(f.t.db(), f.t.session(), f.first.id, "Hijack123", &error));
    QCOMPARE(users::find(f.t.db(), id)->role, Role::Finance);
    QCOMPARE(users::all(f.t.db()).size(), 2);
    // one's own password is one's own business
    QVERIFY(users::changeOwnPassword(f.t.db(), f.t.session(), "Start123", "Mine2026", &error));
}

void TestUsers::olderDatabaseGetsTheTables() {
    if (test::onServer())
        QSKIP("the account of system.ini carries over only on an embedded database");
    TestDatabase t;
    // a database from before the accounts: no table of people, none of changes
    QVERIFY(t.db().exec("DROP TABLE app_user") && t.db().exec("DROP TABLE audit_log") &&
            t.db().exec("DROP TABLE login_failure"));
    QVERIFY2(safekeeping::missingSchema(t.db()).isEmpty(), "their absence is no damage");
    t.settings().setValue("Login/User", "Zhang");
    LoginAccount::setPassword(t.settings(), "mima2026");
    QString made, error;
    QVERIFY2(users::prepare(t.db(), t.settings(), &made, &error), qPrintable(error));
    QVERIFY2(made.contains("app_user") && made.contains("audit_log") &&
                 made.contains("login_failure"),
             qPrintable(made));
    // the account of system.ini carries over, password and all, with nothing to change
    UserAccount u;
    QCOMPARE(users::authenticate(t.db(), "zhang", "mima2026", &u), users::LoginOutcome::Ok);
    QCOMPARE(u.role, Role::Admin);
    QVERIFY(!u.mustChange);
}

void TestUsers::delayGrows_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("said");
    QTest::newRow("none") << 0 << 0 << "";
    QTest::newRow("a slip") << 1 << 0 << "";
    QTest::newRow("two") << 2 << 0 << "";
    QTest::newRow("three") << 3 << 5 << "登录失败的次数太多，请 5 秒后再试。";
    QTest::newRow("four") << 4 << 10 << "登录失败的次数太多，请 10 秒后再试。";
    QTest::newRow("six") << 6 << 40 << "登录失败的次数太多，请 40 秒后再试。";
    QTest::newRow("eight") << 8 << 160 << "登录失败的次数太多，请 2 分 40 秒后再试。";
    QTest::newRow("ten") << 10 << 640 << "登录失败的次数太多，请 10 分 40 秒后再试。";
    QTest::newRow("eleven, at the most") << 11 << 900 << "登录失败的次数太多，请 15 分钟后再试。";
    QTest::newRow("many") << 40 << 900 << "登录失败的次数太多，请 15 分钟后再试。";
    QTest::newRow("more than int shifts")
        << 2147483647 << 900 << "登录失败的次数太多，请 15 分钟后再试。";
}

void TestUsers::delayGrows() {
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QFETCH(QString, said);
    QCOMPARE(users::delayAfter(failures), seconds);
    if (seconds > 0)
        QCOMPARE(users::waitMessage(seconds), said);
}

// The clock is given to each check, so the waits are tried without waiting.
void TestUsers::failedLoginsWait() {
    Fixture f;
    QVERIFY(f.loginAs("quay", "quay"));
    QString error;
    QVERIFY(
        users::add(f.t.db(), f.t.session(), f.newUser("wang", Role::Dispatch), "Start123", &error));
    QVERIFY(users::add(f.t.db(), f.t.session(), f.newUser("li", Role::Entry), "Other456", &error));
    Database& db = f.t.db();
    const QDateTime t0(QDate(2026, 3, 2), QTime(9, 0));
    auto at = [&](int secs) { return t0.addSecs(secs); };
    auto signIn = [&](const QString& login, const QString& password, int secs) {
        return users::signIn(&db, f.t.settings(), login, password, at(secs));
    };
    // two slips cost nothing; the third makes the next try wait
    users::SignIn s = signIn("wang", "start123", 0);
    QVERIFY(!s.ok);
    QCOMPARE(s.waitSeconds, 0);
    QCOMPARE(s.refusal, QString());
    QCOMPARE(signIn("WANG", "Start12", 1).waitSeconds, 0); // the name as the login compares it
    s = signIn("wang", "Start1234", 2);
    QCOMPARE(s.waitSeconds, 5);
    QCOMPARE(users::failureCount(db, "Wang"), 3);
    // while waiting even the right password is refused, unlooked at, and nothing is counted
    s = signIn("wang", "Start123", 4);
    QVERIFY(!s.ok);
    QCOMPARE(s.waitSeconds, 3);
    QCOMPARE(s.refusal, QString("登录失败的次数太多，请 3 秒后再试。"));
    QCOMPARE(users::waitSeconds(db, "wang", at(4)), 3);
    QCOMPARE(users::failureCount(db, "wang"), 3);
    // another account goes on as before
    QVERIFY(signIn("li", "Other456", 4).ok);
    // the wait over, a fourth failure doubles it
    s = signIn("wang", "start123", 7);
    QVERIFY(!s.ok);
    QCOMPARE(s.waitSeconds, 10);
    QCOMPARE(signIn("wang", "Start123", 16).waitSeconds, 1);
    // a success clears the record
    s = signIn("wang", "Start123", 17);
    QVERIFY(s.ok);
    QCOMPARE(s.actor.login, QString("wang"));
    QCOMPARE(users::failureCount(db, "wang"), 0);
    QCOMPARE(signIn("wang", "start123", 18).waitSeconds, 0);

    // a name without an account waits as one with: the wait tells nothing about names
    for (int i = 0; i < 3; ++i)
        s = signIn("nobody", "Start123", 20 + i);
    QCOMPARE(s.waitSeconds, 5);
    QCOMPARE(s.refusal, QString());
    // failures more than a day old are forgotten: the next one is the first again
    s = signIn("nobody", "Start123", 22 + 24 * 3600 + 1);
    QCOMPARE(s.waitSeconds, 0);
    QCOMPARE(users::failureCount(db, "nobody"), 1);

    // the idle lock's check counts with the login of the one working
    QVERIFY(f.loginAs("li", "Other456"));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(users::confirmPassword(db, f.t.session(), f.t.settings(), "other456", at(30 + i))
                     .waitSeconds,
                 0);
    s = users::confirmPassword(db, f.t.session(), f.t.settings(), "Other457", at(32));
    QVERIFY(!s.ok);
    QCOMPARE(s.waitSeconds, 5);
    s = users::confirmPassword(db, f.t.session(), f.t.settings(), "Other456", at(33));
    QVERIFY(!s.ok);
    QCOMPARE(s.refusal, QString("登录失败的次数太多，请 4 秒后再试。"));
    QVERIFY(users::confirmPassword(db, f.t.session(), f.t.settings(), "Other456", at(37)).ok);
    QCOMPARE(users::failureCount(db, "li"), 0);
}

void TestUsers::olderHashesRewrittenAtLogin() {
    Fixture f;
    QVERIFY(f.loginAs("quay", "quay"));
    QString error;
    const qint64 id =
        *users::add(f.t.db(), f.t.session(), f.newUser("wang", Role::Dispatch), "Start123", &error);
    // a hash as the program wrote them before case counted: over the upper-cased password
    const QByteArray salt = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    const QString older =
        QString("pbkdf2-sha256$100000$%1$%2")
            .arg(QString::fromLatin1(salt.toHex()),
                 QString::fromLatin1(pbkdf2Sha256("GEHEIM-42", salt, 100000, 32).toHex()));
    QVERIFY(f.t.db().exec("UPDATE app_user SET pass_hash = ? WHERE user_id = ?", {older, id}));
    auto stored = [&] {
        return f.t.db().scalar("SELECT pass_hash FROM app_user WHERE user_id = ?", {id}).toString();
    };
    // a wrong password leaves it
    QVERIFY(!users::signIn(&f.t.db(), f.t.settings(), "wang", "Geheim-43").ok);
    QCOMPARE(stored(), older);
    // the first login that proves it writes it anew, keeping the case typed then
    QVERIFY(users::signIn(&f.t.db(), f.t.settings(), "wang", "Geheim-42").ok);
    QVERIFY2(stored().startsWith("pbkdf2-sha256-v2$600000$"), qPrintable(stored()));
    QVERIFY(!users::signIn(&f.t.db(), f.t.settings(), "wang", "geheim-42").ok);
    QVERIFY(users::signIn(&f.t.db(), f.t.settings(), "wang", "Geheim-42").ok);

    if (test::onServer())
        return;     // the account of system.ini serves only an embedded database
    TestDatabase t; // no accounts in the database: the one of system.ini logs in
    t.settings().setValue("Login/PasswordHash", older);
    QVERIFY(users::signIn(&t.db(), t.settings(), "quay", "geheim-42").ok);
    QVERIFY(t.settings().value("Login/PasswordHash").startsWith("pbkdf2-sha256-v2$"));
    QVERIFY(!users::signIn(&t.db(), t.settings(), "quay", "Geheim-42").ok);
    QVERIFY(users::signIn(&t.db(), t.settings(), "quay", "geheim-42").ok);
}

QTEST_GUILESS_MAIN(TestUsers)
#include "tst_users.moc"
