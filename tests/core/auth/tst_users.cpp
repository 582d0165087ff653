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
        t.db().setActor(Actor{u.id, u.login, u.displayName, u.role});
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
    // the login compares the name and password as the built-in account always did
    QVERIFY(f.loginAs("qUaY", "quay"));
    QVERIFY(!f.loginAs(" quay", "quay"));
    QVERIFY(!f.loginAs("quay", "quay "));
    QString error;
    QVERIFY(users::changeOwnPassword(f.t.db(), "QUAY", "Xin2026mima", &error));
    QVERIFY(!users::find(f.t.db(), f.first.id)->mustChange);
    QVERIFY(!f.loginAs("quay", "quay"));
    QVERIFY(f.loginAs("quay", "xin2026MIMA")); // letters in any case, as before
    // the trail says the password changed, never what it is
    QSqlQuery q = f.t.db().select("SELECT action, changes FROM audit_log WHERE table_name = 'app_user'");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("修改密码"));
    QVERIFY(!q.value(1).toString().contains("pbkdf2"));
}

void TestUsers::passwordRules_data() {
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("wrong old") << "nope" << "Xin2026mima" << "原密码不对。";
    QTest::newRow("too short") << "quay" << "abc12" << "密码至少要有 6 个字符。";
    QTest::newRow("blank around") << "quay" << " Xin2026mima" << "密码的前后不能有空格。";
    QTest::newRow("accepted") << "quay" << "Xin2026mima" << "";
}

void TestUsers::passwordRules() {
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, refusal);
    Fixture f;
    QVERIFY(f.loginAs("quay", "quay"));
    QString error;
    QCOMPARE(users::changeOwnPassword(f.t.db(), oldPassword, newPassword, &error), refusal.isEmpty());
    QCOMPARE(error, refusal);
    QCOMPARE(users::find(f.t.db(), f.first.id)->mustChange, !refusal.isEmpty());
}

void TestUsers::resetAndDeactivate() {
    Fixture f;
    QVERIFY(f.loginAs("quay", "quay"));
    QString error;
    const std::optional<qint64> id = users::add(f.t.db(), f.newUser("wang", Role::Dispatch), "Start123", &error);
    QVERIFY2(id, qPrintable(error));
    QVERIFY(!users::add(f.t.db(), f.newUser("WANG", Role::Entry), "Start123", &error));
    QCOMPARE(error, QString("用户名 WANG 已经存在。"));
    // a new account changes its password at its first login
    UserAccount wang;
    QCOMPARE(users::authenticate(f.t.db(), "wang", "start123", &wang), users::LoginOutcome::Ok);
    QVERIFY(wang.mustChange);
    QCOMPARE(wang.role, Role::Dispatch);
    // a reset password works at once and must be changed again
    QVERIFY(users::resetPassword(f.t.db(), *id, "Temp4567", &error));
    QCOMPARE(users::authenticate(f.t.db(), "wang", "start123", nullptr), users::LoginOutcome::Wrong);
    QCOMPARE(users::authenticate(f.t.db(), "wang", "temp4567", &wang), users::LoginOutcome::Ok);
    QVERIFY(wang.mustChange);
    // deactivated: refused even with the right password, and said so
    wang.active = false;
    QVERIFY(users::update(f.t.db(), wang, &error));
    QCOMPARE(users::authenticate(f.t.db(), "wang", "temp4567", nullptr), users::LoginOutcome::Inactive);
    QCOMPARE(users::authenticate(f.t.db(), "wang", "wrong", nullptr), users::LoginOutcome::Wrong);
    // the last active administrator stays one
    UserAccount me = f.first;
    me.role = Role::Finance;
    QVERIFY(!users::update(f.t.db(), me, &error));
    QCOMPARE(error, QString("至少要保留一个启用的管理员。"));
    QCOMPARE(users::find(f.t.db(), f.first.id)->role, Role::Admin);
    // each change is in the trail, the role change with its old and new value
    QSqlQuery q = f.t.db().select("SELECT action, changes FROM audit_log WHERE record_key = ? ORDER BY log_id",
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
    const qint64 id = *users::add(f.t.db(), f.newUser("zhao", Role::Finance), "Start123", &error);
    QVERIFY(f.loginAs("zhao", "start123"));
    QVERIFY(!users::add(f.t.db(), f.newUser("qian", Role::Admin), "Start123", &error));
    QVERIFY2(error.contains("没有用户管理的权限"), qPrintable(error));
    UserAccount self = *users::find(f.t.db(), id);
    self.role = Role::Admin;
    QVERIFY(!users::update(f.t.db(), self, &error));
    QVERIFY(!users::resetPassword(f.t.db(), f.first.id, "Hijack123", &error));
    QCOMPARE(users::find(f.t.db(), id)->role, Role::Finance);
    QCOMPARE(users::all(f.t.db()).size(), 2);
    // one's own password is one's own business
    QVERIFY(users::changeOwnPassword(f.t.db(), "start123", "Mine2026", &error));
}

void TestUsers::olderDatabaseGetsTheTables() {
    if (test::onServer())
        QSKIP("the account of system.ini carries over only on an embedded database");
    TestDatabase t;
    // a database from before the accounts: no table of people, none of changes
    QVERIFY(t.db().exec("DROP TABLE app_user") && t.db().exec("DROP TABLE audit_log"));
    QVERIFY2(safekeeping::missingSchema(t.db()).isEmpty(), "their absence is no damage");
    t.settings().setValue("Login/User", "Zhang");
    LoginAccount::setPassword(t.settings(), "mima2026");
    QString made, error;
    QVERIFY2(users::prepare(t.db(), t.settings(), &made, &error), qPrintable(error));
    QVERIFY2(made.contains("app_user") && made.contains("audit_log"), qPrintable(made));
    // the account of system.ini carries over, password and all, with nothing to change
    UserAccount u;
    QCOMPARE(users::authenticate(t.db(), "zhang", "MIMA2026", &u), users::LoginOutcome::Ok);
    QCOMPARE(u.role, Role::Admin);
    QVERIFY(!u.mustChange);
}

QTEST_GUILESS_MAIN(TestUsers)
#include "tst_users.moc"
