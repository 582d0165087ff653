#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/auth/users.h"
#include "core/db/database.h"
#include "core/db/server_rights.h"
#include "support/server_people.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/login_window.h"
#include "ui/app/main_window.h"
#include "ui/app/window_catalog.h"

using namespace freight;
using freight::test::ServerPeople;
using freight::test::UiHarness;

namespace {

// Runs act on the modal dialog of that name once it is shown (inside its own event loop).
void onDialog(const char* name, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != QLatin1String(name) || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

void click(QWidget* owner, const char* button) {
    QTest::mouseClick(owner->findChild<QPushButton*>(button), Qt::LeftButton);
}

// A station's program before anyone logs in: its system.ini names the server and nothing
// else, so there is no connection until a person logs in.
struct Fixture {
    explicit Fixture(const DatabaseSettings* station = nullptr) : p(test::sharedServer()) {
        test::copyProgramAssets(p.programDir());
        db = std::make_unique<Database>(station ? *station : p.station());
        main = std::make_unique<TF_Main>(*db, p.settings(), TF_Main::Options{false, false});
        registerWindows(*main);
        main->show();
    }
    TF_logon* login() { return main->findChild<TF_logon*>(); }
    void attempt(const QString& user, const QString& password) {
        if (!login())
            main->loginCommand();
        auto* u = login()->findChild<QLineEdit*>("edt_USER");
        auto* pw = login()->findChild<QLineEdit*>("edt_PASS");
        u->clear();
        test::typeText(u, user);
        pw->clear();
        test::typeText(pw, password);
        click(login(), "btn_OK");
    }
    QString message() { return login()->findChild<QLabel*>("lblMessage")->text(); }
    UiHarness ui;
    ServerPeople p;
    std::unique_ptr<Database> db;
    std::unique_ptr<TF_Main> main;
};

} // namespace

// The login window on a server set up with a login per person: the name and password typed
// are the person's own server login.
class TestServerLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void logsInAsOneself();
    void refusalsSayWhy();
    void unreachableServerUsesNoTry();
    void firstLoginChangesTheServerPassword();
    void userWindowMakesALogin();
};

void TestServerLogin::initTestCase() {
    if (!test::onServer())
        QSKIP(
            "logins of the server's own are tested in the server run (FREIGHT_TEST_DRIVER=QPSQL)");
}

void TestServerLogin::logsInAsOneself() {
    Fixture f;
    f.p.addPerson("lu", Role::Entry, ServerPeople::kShanghai);
    QVERIFY(!f.db->isOpen());
    f.attempt("LU", ServerPeople::kPassword);
    QVERIFY(f.main->isLoggedIn());
    QCOMPARE(f.main->session().person().login, QString("lu"));
    QCOMPARE(f.main->session().person().role, Role::Entry);
    // connected as the person's own login, working for the person's own station
    QCOMPARE(f.db->scalar("SELECT session_user").toString(), f.p.role("lu"));
    QCOMPARE(f.db->settings().station, ServerPeople::kShanghai);
    QVERIFY(f.main->menuAction(Command::ConsignmentEntry)->isEnabled());
    QVERIFY(!f.main->menuAction(Command::Users)->isEnabled());
    // and nothing of the password went into system.ini
    QFile ini(f.p.settings().iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains(ServerPeople::kPassword.toUtf8()));
}

void TestServerLogin::refusalsSayWhy() {
    Fixture f;
    f.p.addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    const qint64 wang = f.p.addPerson("wang", Role::Dispatch, ServerPeople::kBeijing);
    std::optional<UserAccount> w = users::find(f.p.admin(), wang);
    w->active = false;
    QString err;
    QVERIFY2(users::update(f.p.admin(), test::adminSession(), *w, &err), qPrintable(err));
    f.attempt("lu", "not-the-one");
    QVERIFY(!f.main->isLoggedIn());
    QCOMPARE(f.message(), QString("用户名或密码错误，还可以再试 2 次"));
    f.attempt("wang", ServerPeople::kPassword);
    QCOMPARE(f.message(), QString("该用户已停用，请与管理员联系，还可以再试 1 次"));
    QVERIFY(!f.db->isOpen()); // nobody's connection stays behind a refusal
    f.attempt("lu", ServerPeople::kPassword);
    QVERIFY(f.main->isLoggedIn());
    QVERIFY(f.ui.exitRequests.isEmpty());
}

void TestServerLogin::unreachableServerUsesNoTry() {
    DatabaseSettings away;
    {
        ServerPeople probe(test::sharedServer());
        away = probe.station();
    }
    // (a long way to a server that is not there: a long message)
    away.host = QDir::temp().filePath("no-server-here/" + QString("far-away-folder/").repeated(6));
    Fixture f(&away);
    f.p.addPerson("lu", Role::Entry, ServerPeople::kBeijing);
    f.main->loginCommand();
    QTRY_VERIFY(f.login() && f.login()->isVisible());
    const int normalWidth = f.login()->width();
    f.attempt("lu", ServerPeople::kPassword);
    QVERIFY(!f.main->isLoggedIn());
    QVERIFY2(f.message().startsWith("无法打开数据库") && f.message().size() > 150,
             qPrintable(f.message()));
    // the message wraps: the window keeps its width, on the screen, with its buttons
    QApplication::processEvents();
    QVERIFY2(f.login()->width() <= normalWidth,
             qPrintable(QString("%1 > %2").arg(f.login()->width()).arg(normalWidth)));
    QVERIFY(f.login()->frameGeometry().width() <= f.login()->screen()->availableGeometry().width());
    for (const char* name : {"btn_OK", "btn_Cancel"}) {
        auto* b = f.login()->findChild<QPushButton*>(name);
        QVERIFY(b->isVisible());
        QVERIFY(f.login()->rect().contains(QRect(b->mapTo(f.login(), QPoint(0, 0)), b->size())));
    }
    QVERIFY(!f.message().contains(ServerPeople::kPassword));
    QCOMPARE(f.login()->attempt(), 1);
    QCOMPARE(f.login()->findChild<QLineEdit*>("edt_USER")->text(),
             QString("lu")); // nothing typed lost
    QVERIFY(f.ui.prompts().prompts.isEmpty());
}

void TestServerLogin::firstLoginChangesTheServerPassword() {
    Fixture f;
    f.p.addPerson("lu", Role::Entry, ServerPeople::kBeijing, true, "Start-2026");
    // cancelled: not logged in, and the person's connection does not stay open
    onDialog("dlg_Password", [](QWidget* d) { click(d, "btn_Cancel"); });
    f.attempt("lu", "Start-2026");
    QVERIFY(!f.main->isLoggedIn());
    QCOMPARE(f.message(), QString("必须先修改密码才能登录"));
    QVERIFY(!f.db->isOpen());
    // the new password typed twice, then the server takes it
    onDialog("dlg_Password", [](QWidget* d) {
        test::typeText(d->findChild<QLineEdit*>("edt_NewPass"), "Xin-Mima-2026");
        test::typeText(d->findChild<QLineEdit*>("edt_NewPass2"), "Xin-Mima-2026");
        click(d, "btn_OK");
    });
    f.attempt("lu", "Start-2026");
    QVERIFY(f.main->isLoggedIn());
    QString why;
    QVERIFY(!f.p.logIn("lu", "Start-2026", &why));
    QVERIFY(f.p.logIn("lu", "Xin-Mima-2026", &why));
    QCOMPARE(f.p.admin().scalar("SELECT must_change FROM app_user WHERE login_name = 'lu'").toInt(),
             0);
    // the program's connection goes on with the new password when it has to connect again
    f.db->close();
    QVERIFY(f.db->ensureOpen());
}

void TestServerLogin::userWindowMakesALogin() {
    Fixture f;
    f.p.addPerson("guan", Role::Admin, ServerPeople::kBeijing);
    f.attempt("guan", ServerPeople::kPassword);
    QVERIFY(f.main->isLoggedIn());
    f.main->menuAction(Command::Users)->trigger();
    QWidget* w = f.main->openWindow(Command::Users);
    QVERIFY(w);
    click(w, "btn_add");
    test::typeText(w->findChild<QLineEdit*>("edt_login_name"), "zhou");
    test::typeText(w->findChild<QLineEdit*>("edt_display_name"), "周敏");
    auto* station = w->findChild<QComboBox*>("cbo_station");
    station->setFocus();
    QTest::keyClick(station, Qt::Key_Down); // the second station, 上海
    QCOMPARE(station->currentText(), ServerPeople::kShanghai);
    auto* role = w->findChild<QComboBox*>("cbo_role");
    role->setFocus();
    QTest::keyClick(role, Qt::Key_Down); // 录单员 → 调度员
    QCOMPARE(role->currentText(), QString("调度员"));
    test::typeText(w->findChild<QLineEdit*>("edt_password"), "Zhou-2026");
    click(w, "btn_add");
    auto* list = w->findChild<QTableWidget*>("grd_Users");
    QVERIFY2(w->findChild<QLabel*>("lblMessage")->text().startsWith("已增加用户 zhou"),
             qPrintable(w->findChild<QLabel*>("lblMessage")->text()));
    QCOMPARE(list->item(list->currentRow(), 0)->text(), QString("zhou"));
    // a login of the server's, which lets zhou in with that password and must be changed
    Database station2(f.p.station());
    const users::SignIn s = users::signIn(&station2, f.p.settings(), "zhou", "Zhou-2026");
    QVERIFY2(s.ok, qPrintable(s.refusal));
    QVERIFY(s.mustChange);
    QCOMPARE(s.actor.role, Role::Dispatch);
    QCOMPARE(s.actor.station, ServerPeople::kShanghai);
    QCOMPARE(f.p.admin()
                 .scalar("SELECT COUNT(*) FROM pg_roles WHERE rolname = ? AND rolcanlogin",
                         {f.p.role("zhou")})
                 .toInt(),
             1);
}

QTEST_MAIN(TestServerLogin)
#include "tst_server_login.moc"
