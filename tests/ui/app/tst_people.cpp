#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/auth/users.h"
#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/workflow/consignment.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/login_window.h"
#include "ui/app/main_window.h"
#include "ui/app/window_catalog.h"

using namespace freight;
using freight::test::TestDatabase;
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

// A program on a database that keeps accounts: the built-in one, which must change its
// password, and one of each other role.
struct Fixture {
    Fixture() {
        test::copyProgramAssets(t.programDir());
        if (test::onServer())
            t.db().exec(QStringLiteral("DELETE FROM app_user"));
        QString error;
        if (!users::prepare(t.db(), t.settings(), nullptr, &error))
            qFatal("%s", qPrintable(error));
        main = std::make_unique<TF_Main>(t.db(), t.settings(), TF_Main::Options{false, false});
        registerWindows(*main);
        main->show();
    }
    qint64 addUser(const QString& login, Role role, bool active = true) {
        UserAccount u;
        u.login = login;
        u.displayName = login;
        u.role = role;
        u.active = active;
        QString error;
        const std::optional<qint64> id = users::add(t.db(), u, QStringLiteral("Start123"), &error);
        if (!id)
            qFatal("%s", qPrintable(error));
        // past the first login already
        t.db().exec(QStringLiteral("UPDATE app_user SET must_change = 0 WHERE user_id = ?"), {*id});
        return *id;
    }
    TF_logon* login() { return main->findChild<TF_logon*>(); }
    // Types the account into the login and presses 确定.
    void attempt(const QString& user, const QString& password) {
        if (!login())
            main->loginCommand();
        auto* u = login()->findChild<QLineEdit*>("edt_USER");
        auto* p = login()->findChild<QLineEdit*>("edt_PASS");
        u->clear();
        test::typeText(u, user);
        p->clear();
        test::typeText(p, password);
        click(login(), "btn_OK");
    }
    QString loginMessage() { return login()->findChild<QLabel*>("lblMessage")->text(); }
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<TF_Main> main;
};

} // namespace

class TestPeople : public QObject {
    Q_OBJECT
private slots:
    void firstLoginSetsOwnPassword();
    void deactivatedAccountRefused();
    void menusFollowTheRole_data();
    void menusFollowTheRole();
    void userWindowAddsAndResets();
    void changeLogFilters();
    void idleLockKeepsTheWindows();
    void cancelledReloginKeepsUnsavedWork();
};

void TestPeople::cancelledReloginKeepsUnsavedWork() {
    Fixture f;
    f.t.db().exec("UPDATE app_user SET must_change = 0");
    f.attempt("quay", "quay");
    QVERIFY(f.main->isLoggedIn());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // a record being added in 区域维护, not saved
    f.main->menuAction(Command::Areas)->trigger();
    QWidget* areas = f.main->openWindow(Command::Areas);
    QVERIFY(areas);
    QTest::mouseClick(areas->findChild<QAbstractButton*>("btn_add"), Qt::LeftButton);
    // 登录系统 again, then 取消: the window asks about its unsaved work; kept, nothing ends
    f.main->menuAction(Command::Login)->trigger();
    QVERIFY(f.login());
    f.ui.prompts().answers = {false};
    QTest::mouseClick(f.login()->findChild<QPushButton*>("btn_Cancel"), Qt::LeftButton);
    QCOMPARE(f.ui.prompts().lastText(), QString("数据已经更改，没有保存，真的退出吗"));
    QVERIFY(f.ui.exitRequests.isEmpty());
    QVERIFY(f.main->openWindow(Command::Areas));
    QVERIFY(f.login() && f.login()->isVisible());
    // answered yes, the program ends as a cancelled login does
    f.ui.prompts().answers = {true};
    QTest::mouseClick(f.login()->findChild<QPushButton*>("btn_Cancel"), Qt::LeftButton);
    QCOMPARE(f.ui.exitRequests.size(), 1);
}

void TestPeople::firstLoginSetsOwnPassword() {
    Fixture f;
    int shown = 0;
    // the built-in password works once, to set one's own: first two that differ, then a good one
    onDialog("dlg_Password", [&](QWidget* d) {
        ++shown;
        test::typeText(d->findChild<QLineEdit*>("edt_NewPass"), "Xin2026mima");
        test::typeText(d->findChild<QLineEdit*>("edt_NewPass2"), "Xin2026mimb");
        click(d, "btn_OK");
        QCOMPARE(d->findChild<QLabel*>("lblMessage")->text(), QString("两次输入的新密码不一样。"));
        QVERIFY(d->isVisible());
        d->findChild<QLineEdit*>("edt_NewPass2")->clear();
        test::typeText(d->findChild<QLineEdit*>("edt_NewPass2"), "Xin2026mima");
        click(d, "btn_OK");
    });
    f.attempt("quay", "quay");
    QCOMPARE(shown, 1);
    QVERIFY(f.main->isLoggedIn());
    QCOMPARE(f.t.db().actor().role, Role::Admin);
    QVERIFY(!users::all(f.t.db()).first().mustChange);
    // cancelling the change leaves one logged out, with the reason said
    TF_Main again(f.t.db(), f.t.settings(), TF_Main::Options{false, false});
    QVERIFY(f.t.db().exec("UPDATE app_user SET must_change = 1"));
    again.show();
    again.loginCommand();
    auto* login = again.findChild<TF_logon*>();
    onDialog("dlg_Password", [](QWidget* d) { click(d, "btn_Cancel"); });
    login->findChild<QLineEdit*>("edt_USER")->setText("quay");
    test::typeText(login->findChild<QLineEdit*>("edt_PASS"), "Xin2026mima");
    click(login, "btn_OK");
    QVERIFY(!again.isLoggedIn());
    QCOMPARE(login->findChild<QLabel*>("lblMessage")->text(), QString("必须先修改密码才能登录"));
}

void TestPeople::deactivatedAccountRefused() {
    Fixture f;
    f.addUser("wang", Role::Dispatch, false);
    f.attempt("wang", "Start123");
    QVERIFY(!f.main->isLoggedIn());
    QCOMPARE(f.loginMessage(), QString("该用户已停用，请与管理员联系，还可以再试 2 次"));
    f.attempt("wang", "wrong");
    QCOMPARE(f.loginMessage(), QString("用户名或密码错误，还可以再试 1 次"));
}

void TestPeople::menusFollowTheRole_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QStringList>("enabled");
    const QStringList always = {"mnu_Login", "mnu_Exit", "mnu_Password", "mnu_Move", "mnu_Guide", "mnu_About"};
    QTest::newRow("录单员") << int(Role::Entry) << always + QStringList{"mnu_Shxx", "mnu_Import"};
    QTest::newRow("调度员") << int(Role::Dispatch) << always + QStringList{"mnu_Get", "mnu_Tydqy", "mnu_Tydwc"};
    const QStringList accounts = {"mnu_DrvAccount", "mnu_ClientAccount", "mnu_NoteStat", "mnu_BillStat"};
    QTest::newRow("财务") << int(Role::Finance) << always + accounts;
    QTest::newRow("只读") << int(Role::ReadOnly) << always + accounts;
}

void TestPeople::menusFollowTheRole() {
    QFETCH(int, role);
    QFETCH(QStringList, enabled);
    Fixture f;
    f.addUser("li", Role(role));
    f.attempt("li", "start123");
    QVERIFY(f.main->isLoggedIn());
    QStringList on;
    for (QAction* a : f.main->findChildren<QAction*>())
        if (a->objectName().startsWith("mnu_") && a->menu() == nullptr && a->isEnabled())
            on << a->objectName();
    on.sort();
    enabled.sort();
    QCOMPARE(on, enabled);
    // the navigation map reaches commands too, under the same rule
    f.main->runCommand(Command::Goods);
    QVERIFY(!f.main->openWindow(Command::Goods));
    QVERIFY2(f.ui.prompts().lastText().contains("不能使用“货品信息维护”"), qPrintable(f.ui.prompts().lastText()));
}

void TestPeople::userWindowAddsAndResets() {
    Fixture f;
    f.t.db().exec("UPDATE app_user SET must_change = 0");
    f.attempt("quay", "quay");
    f.main->menuAction(Command::Users)->trigger();
    QWidget* w = f.main->openWindow(Command::Users);
    QVERIFY(w);
    auto* list = w->findChild<QTableWidget*>("grd_Users");
    QCOMPARE(list->rowCount(), 1);
    click(w, "btn_add");
    auto* login = w->findChild<QLineEdit*>("edt_login_name");
    QVERIFY(!login->isReadOnly() && login->text().isEmpty());
    test::typeText(login, "zhou");
    test::typeText(w->findChild<QLineEdit*>("edt_display_name"), "周敏");
    // 财务, chosen with the keyboard from 录单员
    auto* role = w->findChild<QComboBox*>("cbo_role");
    role->setFocus();
    QTest::keyClick(role, Qt::Key_Down);
    QTest::keyClick(role, Qt::Key_Down);
    QCOMPARE(role->currentText(), QString("财务"));
    test::typeText(w->findChild<QLineEdit*>("edt_password"), "abc"); // too short first
    click(w, "btn_add");
    QCOMPARE(w->findChild<QLabel*>("lblMessage")->text(), QString("密码至少要有 6 个字符。"));
    QCOMPARE(list->rowCount(), 1); // nothing written, nothing lost from the form
    QCOMPARE(login->text(), QString("zhou"));
    w->findChild<QLineEdit*>("edt_password")->clear();
    test::typeText(w->findChild<QLineEdit*>("edt_password"), "Zhou2026");
    click(w, "btn_add");
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->item(list->currentRow(), 3)->text(), QString("财务"));
    QCOMPARE(list->item(list->currentRow(), 5)->text(), QString("是")); // changes it at the first login
    UserAccount zhou;
    QCOMPARE(users::authenticate(f.t.db(), "zhou", "zhou2026", &zhou), users::LoginOutcome::Ok);
    // deactivate with a click and 保存
    auto* active = w->findChild<QCheckBox*>("chk_active");
    QTest::mouseClick(active, Qt::LeftButton, {}, QPoint(8, active->height() / 2)); // on its box
    click(w, "btn_save");
    QCOMPARE(list->item(list->currentRow(), 4)->text(), QString("停用"));
    QCOMPARE(users::authenticate(f.t.db(), "zhou", "zhou2026", nullptr), users::LoginOutcome::Inactive);
    // a new password for the administrator's own row too
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0, 0)).center());
    QCOMPARE(login->text().toUpper(), QString("QUAY"));
    test::typeText(w->findChild<QLineEdit*>("edt_password"), "Neu2026pass");
    click(w, "btn_reset");
    QVERIFY(w->findChild<QLabel*>("lblMessage")->text().startsWith("已重设"));
    QCOMPARE(users::authenticate(f.t.db(), "quay", "neu2026pass", nullptr), users::LoginOutcome::Ok);
}

void TestPeople::changeLogFilters() {
    Fixture f;
    f.t.db().exec("UPDATE app_user SET must_change = 0");
    f.addUser("wu", Role::Entry);
    f.addUser("zheng", Role::Entry);
    f.attempt("quay", "quay");
    f.main->menuAction(Command::AuditLog)->trigger();
    QWidget* w = f.main->openWindow(Command::AuditLog);
    QVERIFY(w);
    auto* grid = w->findChild<QTableView*>("grd_Log");
    // the two new accounts, newest first
    QCOMPARE(grid->model()->rowCount(), 2);
    auto cell = [&](int row, const QString& field) {
        auto* m = static_cast<PagedListModel*>(grid->model());
        return m->record(row).value(field).toString();
    };
    QCOMPARE(cell(0, "changes").contains("zheng"), true);
    // by the number of a record, typed and Enter
    auto* key = w->findChild<QLineEdit*>("edt_record_key");
    const QString wuId = QString::number(users::all(f.t.db()).at(1).id);
    test::typeText(key, wuId);
    QTest::keyClick(key, Qt::Key_Return);
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(cell(0, "record_key"), wuId);
    // by action, chosen with the keyboard, then 查询
    key->clear();
    auto* action = w->findChild<QComboBox*>("cbo_action");
    action->setFocus();
    QTest::keyClick(action, Qt::Key_Down); // 新增
    QTest::keyClick(action, Qt::Key_Down); // 修改
    click(w, "btn_find");
    QCOMPARE(grid->model()->rowCount(), 0);
    // a day range before the changes
    QTest::keyClick(action, Qt::Key_Up);
    auto* to = w->findChild<QDateEdit*>("dte_to");
    to->setDate(QDate::currentDate().addDays(-1));
    click(w, "btn_find");
    QCOMPARE(grid->model()->rowCount(), 0);
    to->setDate(QDate::currentDate());
    click(w, "btn_find");
    QCOMPARE(grid->model()->rowCount(), 2);
    // nothing in the window writes: no edit, no delete
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // a note saved: found by its printed number, every field in the details under its caption
    consignment::NoteDraft draft = *consignment::NoteDraft::create(f.t.db());
    consignment::NoteHeader h;
    h.sendName = "京华电子";
    h.receName = "周敏";
    h.receAddr = "上海";
    h.isDate = h.receDate = QDateTime::currentDateTime();
    QVERIFY(draft.save(f.t.db(), h, "北京"));
    key->setFocus();
    test::typeText(key, QString("NO.%1").arg(draft.noteId()));
    QTest::keyClick(key, Qt::Key_Return);
    QCOMPARE(grid->model()->rowCount(), 1);
    const QString details = w->findChild<QPlainTextEdit*>("edt_changes")->toPlainText();
    QVERIFY2(details.contains("收货人（Rece_name）: (空) → 周敏"), qPrintable(details));
}

void TestPeople::idleLockKeepsTheWindows() {
    Fixture f;
    f.t.db().exec("UPDATE app_user SET must_change = 0");
    f.attempt("quay", "quay");
    f.main->menuAction(Command::Users)->trigger();
    QVERIFY(f.main->openWindow(Command::Users));
    f.main->setIdleLimit(300);
    bool wasLocked = false;
    onDialog("dlg_Lock", [&](QWidget* d) {
        wasLocked = f.main->isLocked();
        QVERIFY(!f.main->findChild<QMdiArea*>()->isVisible()); // nothing shows behind the lock
        auto* pass = d->findChild<QLineEdit*>("edt_PASS");
        test::typeText(pass, "wrong");
        QTest::keyClick(pass, Qt::Key_Return);
        QCOMPARE(d->findChild<QLabel*>("lblMessage")->text(), QString("密码不对，请再输入。"));
        QTest::keyClick(d, Qt::Key_Escape); // stays
        QVERIFY(d->isVisible());
        test::typeText(pass, "QUAY");
        QTest::keyClick(pass, Qt::Key_Return);
    });
    QTRY_VERIFY_WITH_TIMEOUT(wasLocked, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.main->isLocked(), 2000);
    QVERIFY(f.main->openWindow(Command::Users)); // the windows stayed open
    QVERIFY(f.main->findChild<QMdiArea*>()->isVisible());
    QVERIFY(f.main->isLoggedIn());
}

QTEST_MAIN(TestPeople)
#include "tst_people.moc"
