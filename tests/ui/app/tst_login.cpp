/*
 * Tests the login dialog as the main window opens it. Each test builds a Fixture with a fresh test
 * database, the program pictures and a main window, then calls loginCommand to open the dialog. It
 * fills the user and password fields, presses buttons or keys, and checks isLoggedIn, the dialog's
 * attempt counter, the text of lblMessage, and the prompts and exit requests the UiHarness
 * records. Failed logins are counted in the database under the user name, and a second TF_Main
 * over the same database sees them, so failures from one start slow down the next.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/auth/login_account.h"
#include "core/auth/users.h"
#include "core/db/database.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/login_window.h"
#include "ui/app/main_window.h"
#include "ui/app/navigation_map.h"
#include "ui/common/animation_label.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Members are built in declaration order and destroyed in reverse, so the main window goes first,
// then the database it was given, and the harness last.
struct Fixture {
    Fixture() {
        test::copyProgramAssets(t.programDir());
        main = std::make_unique<TF_Main>(t.db(), t.settings(), TF_Main::Options{false, false});
        main->show();
    }
    // The dialog is looked up on every call, so once it is deleted this returns null.
    TF_logon* login() { return main->findChild<TF_logon*>(); }
    QLineEdit* user() { return login()->findChild<QLineEdit*>("edt_USER"); }
    QLineEdit* pass() { return login()->findChild<QLineEdit*>("edt_PASS"); }
    // Both fields are replaced, never appended to, before OK is clicked, so a try never depends on
    // what an earlier try left behind.
    void attempt(const QString& u, const QString& p) {
        user()->setText(u);
        pass()->setText(p);
        QTest::mouseClick(login()->findChild<QPushButton*>("btn_OK"), Qt::LeftButton);
    }
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<TF_Main> main;
};

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
private slots:
    void windowAsDescribed();
    void accounts_data();
    void accounts();
    void correctThirdTryLogsIn();
    void thirdFailureEndsProgram();
    void cancelEndsProgram();
    void enterMovesToNextControl();
    void cannotBeClosedByKeys();
    void loginAgainStartsCounterAtOne();
    void passwordFromSettings();
    void failuresMakeTheNextTryWait();
};

void TestLogin::windowAsDescribed() {
    Fixture f;
    f.main->loginCommand();
    TF_logon* l = f.login();
    QVERIFY(l && l->isVisible() && l->isModal());
    QVERIFY(!(l->windowFlags() & Qt::WindowCloseButtonHint));
    // The user name field starts filled with the default account name; the password field does
    // not.
    QCOMPARE(f.user()->text(), QString("quay"));
    QVERIFY(f.pass()->text().isEmpty()); // never offered
    QCOMPARE(f.pass()->echoMode(), QLineEdit::Password);
    QCOMPARE(f.user()->accessibleName(), QString("用户名"));
    QCOMPARE(f.pass()->accessibleName(), QString("用户密码"));
    QCOMPARE(l->findChild<QPushButton*>("btn_OK")->text(), QString("确定"));
    QCOMPARE(l->findChild<QPushButton*>("btn_Cancel")->text(), QString("取消"));
    // The counter starts at 1 and goes up once for each refused try.
    QCOMPARE(l->attempt(), 1);
    QVERIFY(l->findChild<AnimationLabel*>("Animate1")->isPlaying());
    // a bare 确定 checks the password, it does not let anyone in
    QTest::mouseClick(l->findChild<QPushButton*>("btn_OK"), Qt::LeftButton);
    QVERIFY(!f.main->isLoggedIn());
    QCOMPARE(l->attempt(), 2);
    // After a refused try the user name is emptied as well as the password.
    QVERIFY(f.user()->text().isEmpty());
    // A single failure puts up no message box.
    QVERIFY(f.ui.prompts().prompts.isEmpty());
}

void TestLogin::accounts_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    // Names and passwords of the default account match in any letter case, but blanks are never
    // trimmed, so a leading or trailing space is refused.
    QTest::newRow("lower") << "quay"
                           << "quay" << true;
    QTest::newRow("upper") << "QUAY"
                           << "QUAY" << true;
    QTest::newRow("mixed") << "qUAy"
                           << "QuaY" << true;
    QTest::newRow("blank before name") << " quay"
                                       << "quay" << false;
    QTest::newRow("blank after password") << "quay"
                                          << "quay " << false;
    QTest::newRow("wrong") << "admin"
                           << "admin" << false;
}

void TestLogin::accounts() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    Fixture f;
    QSignalSpy spy(f.main.get(), &TF_Main::loggedIn);
    f.main->loginCommand();
    f.attempt(user, password);
    QCOMPARE(f.main->isLoggedIn(), accepted);
    QCOMPARE(spy.count(), accepted ? 1 : 0);
    if (accepted) {
        // The dialog is removed by deferred deletion, so posted DeferredDelete events are run
        // before checking that it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.login());
        // A successful login opens the navigation map as a child window.
        QVERIFY(qobject_cast<TF_guide*>(f.main->openWindow(Command::NavigationMap)));
    } else {
        QVERIFY(f.login()->isVisible());
        QVERIFY(f.pass()->text().isEmpty());
        // After a refusal, focus goes back to the user name field so the next try can be typed at
        // once.
        QCOMPARE(f.login()->focusWidget(), f.user());
    }
    QVERIFY(f.ui.exitRequests.isEmpty());
}

void TestLogin::correctThirdTryLogsIn() {
    Fixture f;
    f.main->loginCommand();
    f.attempt("quay", "wrong");
    // a wrong account is said in the window, in red, without a box
    auto* message = f.login()->findChild<QLabel*>("lblMessage");
    QVERIFY(message && message->isVisible());
    // The count left is 3 minus the tries already made: after the first failure 2 remain, after
    // the second 1.
    QCOMPARE(message->text(), QString("用户名或密码错误，还可以再试 2 次"));
    f.attempt("nobody", "quay");
    QCOMPARE(message->text(), QString("用户名或密码错误，还可以再试 1 次"));
    QCOMPARE(f.login()->attempt(), 3);
    // The third try is still allowed, and the name in another case is accepted.
    f.attempt("Quay", "quay");
    QVERIFY(f.main->isLoggedIn());
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    QVERIFY(f.ui.exitRequests.isEmpty());
}

void TestLogin::thirdFailureEndsProgram() {
    Fixture f;
    f.main->loginCommand();
    f.attempt("a", "b");
    f.attempt("c", "d");
    // Two failures end nothing; only the third failure does.
    QVERIFY(f.ui.exitRequests.isEmpty());
    f.attempt("e", "f");
    // The third failure shows one information box and then asks for exactly one exit.
    QCOMPARE(f.ui.prompts().texts(), QStringList({"您没权使用本系统!"}));
    QCOMPARE(f.ui.prompts().prompts.first().kind, PromptKind::Information);
    QCOMPARE(f.ui.exitRequests.size(), 1);
    QVERIFY(!f.main->isLoggedIn());
}

void TestLogin::cancelEndsProgram() {
    Fixture f;
    f.main->loginCommand();
    QTest::mouseClick(f.login()->findChild<QPushButton*>("btn_Cancel"), Qt::LeftButton);
    // Cancel ends the program at once, without asking first.
    QCOMPARE(f.ui.exitRequests.size(), 1);
    QVERIFY(f.ui.prompts().prompts.isEmpty());
    QVERIFY(!f.main->isLoggedIn());
}

void TestLogin::enterMovesToNextControl() {
    Fixture f;
    f.main->loginCommand();
    TF_logon* l = f.login();
    f.user()->setFocus();
    // Return in the user name field moves focus to the password field instead of pressing OK.
    QTest::keyClick(f.user(), Qt::Key_Return);
    QCOMPARE(l->focusWidget(), f.pass());
    f.pass()->setText("QUAY");
    // Enter in the password field moves focus on to OK rather than checking the password.
    QTest::keyClick(f.pass(), Qt::Key_Enter);
    QCOMPARE(l->focusWidget()->objectName(), QString("btn_OK"));
    QVERIFY(!f.main->isLoggedIn()); // Enter in the password did not press anything
    // Only Return on the focused OK button checks the password, and QUAY is accepted.
    QTest::keyClick(l->focusWidget(), Qt::Key_Return);
    QVERIFY(f.main->isLoggedIn());
}

void TestLogin::cannotBeClosedByKeys() {
    Fixture f;
    f.main->loginCommand();
    TF_logon* l = f.login();
    // Alt+F4 and Escape are both sent to the field that has focus; neither closes the dialog.
    QTest::keyClick(f.pass(), Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(f.pass(), Qt::Key_Escape);
    // A direct close() is refused as well, so the dialog stays until it is answered.
    QVERIFY(!l->close());
    QVERIFY(l->isVisible());
    QVERIFY(f.ui.exitRequests.isEmpty());
}

void TestLogin::loginAgainStartsCounterAtOne() {
    Fixture f;
    f.main->loginCommand();
    f.attempt("x", "y");
    f.attempt("quay", "quay");
    QVERIFY(f.main->isLoggedIn());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Triggering the login command again after a login opens a fresh dialog.
    f.main->menuAction(Command::Login)->trigger();
    QVERIFY(f.login());
    // The new dialog does not carry over the earlier failure; it starts again at 1.
    QCOMPARE(f.login()->attempt(), 1);
    QVERIFY(f.pass()->text().isEmpty());
    QTest::mouseClick(f.login()->findChild<QPushButton*>("btn_Cancel"), Qt::LeftButton);
    // Cancel ends the program even while someone is already logged in.
    QCOMPARE(f.ui.exitRequests.size(), 1);
}

void TestLogin::passwordFromSettings() {
    if (test::onServer())
        QSKIP("the account of system.ini serves only an embedded database");
    Fixture f;
    // The name is shown in lower case, but the operator name later keeps the case written in the
    // settings.
    f.t.settings().setValue("Login/User", "Zhang");
    LoginAccount::setPassword(f.t.settings(), "mima2026");
    f.main->loginCommand();
    QCOMPARE(f.user()->text(), QString("zhang"));
    // Once a password is set in the settings, the default password no longer works for this
    // account.
    f.attempt("zhang", "quay");
    QVERIFY(!f.main->isLoggedIn());
    f.attempt("ZHANG", "MIMA2026"); // the name in any case, the password as it was set
    QVERIFY(!f.main->isLoggedIn());
    f.attempt("ZHANG", "mima2026");
    QVERIFY(f.main->isLoggedIn());
    QCOMPARE(f.main->operatorName(), QString("Zhang"));
}

void TestLogin::failuresMakeTheNextTryWait() {
    Fixture f;
    f.main->loginCommand();
    auto* message = f.login()->findChild<QLabel*>("lblMessage");
    f.attempt("quay", "wrong-1");
    // Both tries are counted against the same name even though they differ in letter case, which
    // is why the count below is 3.
    f.attempt("QUAY", "wrong-2");
    QCOMPARE(message->text(), QString("用户名或密码错误，还可以再试 1 次"));
    f.attempt("quay", "wrong-3");
    QCOMPARE(f.ui.exitRequests.size(), 1);
    QCOMPARE(users::failureCount(f.t.db(), "quay"), 3);

    // the next start: even the right password waits, and that try is not counted
    TF_Main again(f.t.db(), f.t.settings(), TF_Main::Options{false, false});
    // The second main window shares the database and settings of the first, so it starts with the
    // three stored failures.
    again.show();
    again.loginCommand();
    TF_logon* login = again.findChild<TF_logon*>();
    message = login->findChild<QLabel*>("lblMessage");
    // Each try empties the password field and types into it key by key; the user name stays as
    // filled in.
    auto tryLogin = [&] {
        login->findChild<QLineEdit*>("edt_PASS")->clear();
        test::typeText(login->findChild<QLineEdit*>("edt_PASS"), "quay");
        QTest::mouseClick(login->findChild<QPushButton*>("btn_OK"), Qt::LeftButton);
    };
    tryLogin();
    QVERIFY(!again.isLoggedIn());
    QVERIFY2(message->isVisible() && message->text().startsWith("登录失败的次数太多，请 ") &&
                 message->text().endsWith(" 秒后再试"),
             qPrintable(message->text()));
    // A try refused because of the wait is not counted, so neither the counter nor the stored
    // failures move.
    QCOMPARE(login->attempt(), 1);
    QCOMPARE(login->findChild<QLineEdit*>("edt_USER")->text(),
             QString("quay")); // nothing typed is lost
    QCOMPARE(users::failureCount(f.t.db(), "quay"), 3);
    QCOMPARE(f.ui.exitRequests.size(), 1);
    // time goes by: one second of the wait left, counted down in the window
    QVERIFY(f.t.db().exec("UPDATE login_failure SET last_failure = ?",
                          {f.t.db().dateValue(QDateTime::currentDateTime().addSecs(-4))}));
    // A try made during what remains of the wait is still refused.
    tryLogin();
    QVERIFY(!again.isLoggedIn());
    // The message hides once the countdown ends, within the 4000 ms allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!message->isVisible(), 4000);
    tryLogin();
    QVERIFY(again.isLoggedIn());
    // A successful login clears the stored failures for that name.
    QCOMPARE(users::failureCount(f.t.db(), "quay"), 0);
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
