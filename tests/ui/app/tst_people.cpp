#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <functional>

#include "core/auth/users.h"
#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/workflow/consignment.h"
#include "print/document_printer.h"
#include "support/road_fixture.h"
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
        const std::optional<qint64> id =
            users::add(t.db(), t.session(), u, QStringLiteral("Start123"), &error);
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
    void idleLockHidesEveryWindow();
    void idleLockComesDuringLogin();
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
    // 登录系统 again: the window asks about its unsaved work before the login comes; kept,
    // nothing ends and no login shows
    f.ui.prompts().answers = {false};
    f.main->menuAction(Command::Login)->trigger();
    QCOMPARE(f.ui.prompts().lastText(), QString("数据已经更改，没有保存，真的退出吗"));
    QVERIFY(!f.login());
    QVERIFY(f.ui.exitRequests.isEmpty());
    QVERIFY(f.main->openWindow(Command::Areas));
    // answered yes, the window closes and the login comes; its 取消 ends the program
    f.ui.prompts().answers = {true};
    f.main->menuAction(Command::Login)->trigger();
    QVERIFY(f.login() && f.login()->isVisible());
    QVERIFY(!f.main->openWindow(Command::Areas));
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
    QCOMPARE(f.main->session().person().role, Role::Admin);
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
    const QStringList always = {"mnu_Login", "mnu_Exit",  "mnu_Password", "mnu_Move",
                                "mnu_Guide", "mnu_About", "mnu_Dashboard"};
    QTest::newRow("录单员") << int(Role::Entry) << always + QStringList{"mnu_Shxx", "mnu_Import"};
    // the receiving station's work and the day's money: the dispatcher's; 财务 and 只读 look on
    const QStringList receiving = {"mnu_Arrival", "mnu_Notice", "mnu_Handover", "mnu_Exception",
                                   "mnu_DaySettlement"};
    QTest::newRow("调度员") << int(Role::Dispatch)
                            << always + receiving +
                                   QStringList{"mnu_Get", "mnu_Tydqy", "mnu_Tydwc"};
    const QStringList accounts =
        QStringList{"mnu_DrvAccount", "mnu_ClientAccount", "mnu_NoteStat",
                    "mnu_BillStat",   "mnu_ArrivalStat",   "mnu_CodBooks"} +
        receiving;
    QTest::newRow("财务") << int(Role::Finance) << always + accounts;
    QTest::newRow("只读") << int(Role::ReadOnly) << always + accounts;
}

void TestPeople::menusFollowTheRole() {
    QFETCH(int, role);
    QFETCH(QStringList, enabled);
    Fixture f;
    f.addUser("li", Role(role));
    f.attempt("li", "Start123");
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
    QVERIFY2(f.ui.prompts().lastText().contains("不能使用“货品信息维护”"),
             qPrintable(f.ui.prompts().lastText()));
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
    QCOMPARE(list->item(list->currentRow(), 5)->text(),
             QString("是")); // changes it at the first login
    UserAccount zhou;
    QCOMPARE(users::authenticate(f.t.db(), "zhou", "Zhou2026", &zhou), users::LoginOutcome::Ok);
    // deactivate with a click and 保存
    auto* active = w->findChild<QCheckBox*>("chk_active");
    QTest::mouseClick(active, Qt::LeftButton, {}, QPoint(8, active->height() / 2)); // on its box
    click(w, "btn_save");
    QCOMPARE(list->item(list->currentRow(), 4)->text(), QString("停用"));
    QCOMPARE(users::authenticate(f.t.db(), "zhou", "Zhou2026", nullptr),
             users::LoginOutcome::Inactive);
    // a new password for the administrator's own row too
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0, 0)).center());
    QCOMPARE(login->text().toUpper(), QString("QUAY"));
    test::typeText(w->findChild<QLineEdit*>("edt_password"), "Neu2026pass");
    click(w, "btn_reset");
    QVERIFY(w->findChild<QLabel*>("lblMessage")->text().startsWith("已重设"));
    QCOMPARE(users::authenticate(f.t.db(), "quay", "Neu2026pass", nullptr),
             users::LoginOutcome::Ok);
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
    draft.addLine({"书", "箱", "普通货物", 0, "1", "1", "0.1", "10"});
    consignment::NoteHeader h;
    h.sendName = "京华电子";
    h.receName = "周敏";
    h.receAddr = "上海";
    h.isDate = QDateTime::currentDateTime();
    h.receDate = h.isDate.addDays(2); // never the same day, so a swap shows
    h = test::filledIn(h);            // the rest of what 确定 asks of a note
    h.pieces = "1";
    QVERIFY(draft.save(f.t.db(), f.t.session(), h, "北京"));

    key->setFocus();
    test::typeText(key, QString("NO.%1").arg(draft.noteId()));
    QTest::keyClick(key, Qt::Key_Return);
    QCOMPARE(grid->model()->rowCount(), 1);
    const QString details = w->findChild<QPlainTextEdit*>("edt_changes")->toPlainText();
    QVERIFY2(details.contains("收货人（Rece_name）: (空) → 周敏"), qPrintable(details));
}

namespace {
// Whether the window is on the screen: the idle lock takes windows off the screen while Qt
// keeps them shown (so dialogs go on waiting for their answer).
bool onScreen(QWidget* w) {
    return w && w->windowHandle() && w->windowHandle()->isVisible();
}

// Checks made inside the lock's own loop, looked at once it has gone: a failed check there
// must not leave the lock up.
struct Seen {
    QStringList failed;
    void check(bool ok, const QString& what) {
        if (!ok)
            failed << what;
    }
};

// Types the password into the lock and presses Enter.
void typeIntoLock(QWidget* lock, const QString& password) {
    auto* pass = lock->findChild<QLineEdit*>("edt_PASS");
    test::typeText(pass, password);
    QTest::keyClick(pass, Qt::Key_Return);
}

QWidget* topLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}
} // namespace

void TestPeople::idleLockKeepsTheWindows() {
    Fixture f;
    f.t.db().exec("UPDATE app_user SET must_change = 0");
    f.attempt("quay", "quay");
    f.main->menuAction(Command::Users)->trigger();
    QVERIFY(f.main->openWindow(Command::Users));
    f.main->setIdleLimit(300);
    bool wasLocked = false;
    Seen seen;
    onDialog("dlg_Lock", [&](QWidget* d) {
        wasLocked = f.main->isLocked();
        seen.check(!onScreen(f.main.get()) && onScreen(d), "nothing shows but the lock");
        auto* message = d->findChild<QLabel*>("lblMessage");
        typeIntoLock(d, "wrong");
        seen.check(message->text() == "密码不对，请再输入。", "first wrong: " + message->text());
        QTest::keyClick(d, Qt::Key_Escape); // stays
        seen.check(d->isVisible(), "Esc keeps the lock");
        // the password as typed at the login: letters in another case are wrong
        seen.check(users::failureCount(f.t.db(), "quay") == 1, "one Enter, one failure");
        typeIntoLock(d, "QUAY");
        typeIntoLock(d, "Quay");
        seen.check(message->text() == "密码不对，请再输入。\n登录失败的次数太多，请 5 秒后再试。",
                   "third: " + message->text());
        seen.check(users::failureCount(f.t.db(), "quay") == 3, "three failures recorded");
        // during the wait even the right password does not open it
        typeIntoLock(d, "quay");
        seen.check(f.main->isLocked() && message->text().startsWith("登录失败的次数太多，请 "),
                   "waits: " + message->text());
        seen.check(users::failureCount(f.t.db(), "quay") == 3,
                   "a try while waiting is not counted");
        // the wait is over
        f.t.db().exec("UPDATE login_failure SET last_failure = ?",
                      {f.t.db().dateValue(QDateTime::currentDateTime().addSecs(-60))});
        f.main->setIdleLimit(0); // no second lock while the test looks
        typeIntoLock(d, "quay");
    });
    QTRY_VERIFY_WITH_TIMEOUT(wasLocked, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.main->isLocked(), 2000);
    QVERIFY2(seen.failed.isEmpty(), qPrintable(seen.failed.join("; ")));
    QVERIFY(f.main->openWindow(Command::Users)); // the windows stayed open
    QVERIFY(onScreen(f.main.get()));
    QVERIFY(f.main->isLoggedIn());
    QCOMPARE(users::failureCount(f.t.db(), "quay"), 0); // opened: the record is cleared
}

void TestPeople::idleLockHidesEveryWindow() {
    Fixture f;
    f.t.db().exec("UPDATE app_user SET must_change = 0");
    f.attempt("quay", "quay");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the login has gone
    // 数据表维护, a window of its own, and a print preview waiting in its own loop
    f.main->menuAction(Command::DataDictionary)->trigger();
    QWidget* dictionary = topLevel("frm_Field");
    QVERIFY(onScreen(dictionary));
    f.main->setIdleLimit(300);
    QPointer<QPrintPreviewDialog> preview;
    bool wasLocked = false, closed = false;
    Seen seen;
    onDialog("dlg_Lock", [&](QWidget* d) {
        wasLocked = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QPrintPreviewDialog*>(w))
                preview = p;
        seen.check(preview, "the preview is open");
        for (QWidget* w : {static_cast<QWidget*>(f.main.get()), dictionary,
                           static_cast<QWidget*>(preview.data())})
            seen.check(w && !onScreen(w) && w->isVisible(),
                       QString("%1 off the screen, still open").arg(w ? w->objectName() : "?"));
        seen.check(onScreen(d), "the lock on the screen");
        f.main->setIdleLimit(0);
        typeIntoLock(d, "quay");
    });
    // once the lock is gone: everything back, the preview still waiting; then Esc closes it
    auto* after = new QTimer(f.main.get());
    after->setInterval(20);
    connect(after, &QTimer::timeout, [&] {
        if (!wasLocked || f.main->isLocked() || !preview)
            return;
        after->stop();
        seen.check(onScreen(f.main.get()) && onScreen(dictionary) && onScreen(preview),
                   "all back on the screen");
        seen.check(QApplication::activeModalWidget() == preview,
                   "the preview still waits for its answer");
        QTest::keyClick(preview, Qt::Key_Escape);
        closed = true;
    });
    after->start();
    // should the lock never come or never go, the preview still ends and the test with it
    QTimer::singleShot(20000, f.main.get(), [&] {
        if (f.main->isLocked())
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QPrintPreviewDialog*>(w) && w->isVisible())
                QTest::keyClick(w, Qt::Key_Escape);
    });
    print::printHtml("<h1>托运单</h1><p>NO.1 京华电子 → 上海</p>", "托运单预览", f.main.get(),
                     QString());
    QVERIFY(wasLocked);
    QVERIFY(closed); // the preview's loop ended by its own Esc, not by the lock
    QVERIFY2(seen.failed.isEmpty(), qPrintable(seen.failed.join("; ")));
}

void TestPeople::idleLockComesDuringLogin() {
    Fixture f;
    f.t.db().exec("UPDATE app_user SET must_change = 0");
    f.attempt("quay", "quay");
    QVERIFY(f.main->isLoggedIn());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // 登录系统 again, and the one logged in walks away from it
    f.main->menuAction(Command::Login)->trigger();
    QPointer<TF_logon> login = f.login();
    QVERIFY(onScreen(login));
    login->findChild<QLineEdit*>("edt_USER")->clear();
    test::typeText(login->findChild<QLineEdit*>("edt_USER"), "wang");
    f.main->setIdleLimit(300);
    bool wasLocked = false;
    Seen seen;
    onDialog("dlg_Lock", [&](QWidget* d) {
        wasLocked = true;
        seen.check(login && !onScreen(login) && login->isVisible(),
                   "the login off the screen, still open");
        seen.check(!onScreen(f.main.get()), "the frame off the screen");
        f.main->setIdleLimit(0);
        typeIntoLock(d, "quay");
    });
    QTRY_VERIFY_WITH_TIMEOUT(wasLocked, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.main->isLocked(), 2000);
    QVERIFY2(seen.failed.isEmpty(), qPrintable(seen.failed.join("; ")));
    // the login comes back as it was left
    QVERIFY(login && onScreen(login));
    QCOMPARE(login->findChild<QLineEdit*>("edt_USER")->text(), QString("wang"));
    QCOMPARE(login->attempt(), 1);
    QCOMPARE(QApplication::activeModalWidget(), login.data());
}

QTEST_MAIN(TestPeople)
#include "tst_people.moc"
