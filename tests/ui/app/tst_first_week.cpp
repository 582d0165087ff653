// A station's first week at the keyboard: a change of person at the login, the menus and
// the work windows reached by keys, windows that close as the person expects, and the
// messages in words staff can read.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "core/auth/users.h"
#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/db/engine_words.h"
#include "core/workflow/consignment.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/login_window.h"
#include "ui/app/main_window.h"
#include "ui/app/navigation_map.h"
#include "ui/app/window_catalog.h"
#include "ui/fleet/driver_window.h"
#include "ui/fleet/truck_window.h"
#include "ui/frames/maintenance_frame.h"
#include "ui/frames/record_form.h"
#include "ui/workflow/consignment_entry_window.h"
#include "ui/workflow/processing_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// Runs act on the window of that name once it is the modal window on the screen: a window
// shown in a loop of its own (runModal, exec) is worked while the test waits in that loop.
void onModal(const char* name, std::function<void(QWidget*)> act, bool activate = true) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act, activate] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != QLatin1String(name) || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        // keys go to the active window
        if (activate) {
            w->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), w);
        }
        act(w);
    });
    timer->start();
}

// The program over a fresh database with the demo master data, shown, nobody logged in yet
// (the account of system.ini, an administrator, works the menus).
struct Program {
    explicit Program(bool withPeople = false) : t(false) {
        demo::seed(t.db());
        test::copyProgramAssets(t.programDir());
        if (withPeople) {
            if (test::onServer())
                t.db().exec(QStringLiteral("DELETE FROM app_user"));
            QString error;
            if (!users::prepare(t.db(), t.settings(), nullptr, &error))
                qFatal("%s", qPrintable(error));
            t.db().exec(QStringLiteral("UPDATE app_user SET must_change = 0"));
        }
        main = std::make_unique<TF_Main>(t.db(), t.settings(), TF_Main::Options{false, false});
        main->resize(1280, 860);
        main->show();
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main.get()))
            qWarning("the program did not become the active window");
    }
    void addUser(const QString& login, Role role) {
        UserAccount u;
        u.login = login;
        u.displayName = login;
        u.role = role;
        QString error;
        const std::optional<qint64> id =
            users::add(t.db(), t.session(), u, QStringLiteral("Start123"), &error);
        if (!id)
            qFatal("%s", qPrintable(error));
        t.db().exec(QStringLiteral("UPDATE app_user SET must_change = 0 WHERE user_id = ?"), {*id});
    }
    TF_logon* login() { return main->findChild<TF_logon*>(); }
    // Types the account into the login window on the screen and presses 确定.
    void logIn(const QString& user, const QString& password) {
        auto* u = login()->findChild<QLineEdit*>("edt_USER");
        auto* p = login()->findChild<QLineEdit*>("edt_PASS");
        u->clear();
        test::typeText(u, user);
        p->clear();
        test::typeText(p, password);
        QTest::mouseClick(login()->findChild<QPushButton*>("btn_OK"), Qt::LeftButton);
    }
    QWidget* toolbarButton(const char* name) {
        return main->findChild<QWidget*>(QLatin1String(name) + QStringLiteral("_button"));
    }
    // Chooses a command as a person does: its menu in the bar, then the item.
    void choose(Command c) {
        QAction* item = main->menuAction(c);
        QMenuBar* bar = main->menuBar();
        QMenu* menu = nullptr;
        for (QAction* top : bar->actions())
            if (top->menu() && top->menu()->actions().contains(item))
                menu = top->menu();
        if (!menu) { // an item of the bar itself
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
            backToTheProgram();
            return;
        }
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(menu->menuAction()).center());
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_VERIFY(!menu->isVisible());
        backToTheProgram();
    }
    // A closed menu gives the activation back to the frame (the offscreen platform leaves
    // it with the menu, where no key arrives).
    void backToTheProgram() {
        if (QApplication::activeModalWidget())
            return;
        // the menu's own activation may still be on its way: let it come, then take it back
        QCoreApplication::processEvents();
        QTRY_VERIFY(!qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        if (QApplication::activeWindow() != main.get())
            main->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(main.get()));
    }
    QStringList openTitles() {
        QStringList titles;
        for (QMdiSubWindow* s : main->mdiArea()->subWindowList())
            if (!s->isHidden())
                titles << s->widget()->objectName();
        titles.sort();
        return titles;
    }
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<TF_Main> main;
};

// A note to 上海 with one goods line, stored as the entry window stores it.
int storedNote(Database& db, const Session& session) {
    consignment::NoteDraft draft = *consignment::NoteDraft::create(db);
    draft.addLine({QStringLiteral("方便面"), QStringLiteral("箱"), QStringLiteral("普通货物"), 180,
                   QStringLiteral("4"), QStringLiteral("10"), QStringLiteral("0.2"),
                   QStringLiteral("240")});
    consignment::NoteHeader h;
    h.sendName = QStringLiteral("京华电子");
    h.sendTel = QStringLiteral("010-64881234");
    h.receAddr = QStringLiteral("上海");
    h.receName = QStringLiteral("周敏");
    h.receTel = QStringLiteral("021-63451234");
    h.step = QStringLiteral("普通");
    h.payType = QStringLiteral("现金付");
    h.receUnit = QStringLiteral("上海市黄浦区南京东路300号");
    h.isDate = QDateTime::currentDateTime();
    h.receDate = h.isDate.addDays(2);
    h.pieces = QStringLiteral("4");
    h.totalFreight = QStringLiteral("200");
    h.prepaidFreight = QStringLiteral("150");
    h.unpaidFreight = QStringLiteral("50");
    return draft.save(db, session, h, QStringLiteral("北京")) ? draft.noteId() : -1;
}

// The letter after "&" in a caption, upper case; null when it has none.
QChar mnemonicOf(const QString& text) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("&([A-Za-z0-9])")).match(text);
    return m.hasMatch() ? m.captured(1).at(0).toUpper() : QChar();
}

} // namespace

class TestFirstWeek : public QObject {
    Q_OBJECT
private slots:
    void changeOfPersonClosesTheWindows();
    void everyMenuHasItsKey();
    void menuKeysClashWithNoWindowsButton();
    void focusedButtonIsFramedAndCheckReturnsToTheList();
    void enterOnTheNavigationMapOpens();
    void aWindowOpenedTakesTheKeys();
    void enterWalksTheNoteFieldsAsShown();
    void unsavedGoodsLineIsSaidSo();
    void closingTheDriverWindowKeepsTheVehicles();
    void exitSaysWhichWindowsAreOpen();
    void editOfADeletedNoteSaysDeleted();
    void successIsNoWarning();
    void restoreRefusalInOwnWords();
    void engineTextsInOwnWords_data();
    void engineTextsInOwnWords();
};

// An administrator leaves 用户管理, 服务站维护 and an unsaved area open; an entry clerk logs
// in at the same program: every window closes before the clerk's menus come, each asking
// about its unsaved work first, and a window kept open keeps the administrator at work.
void TestFirstWeek::changeOfPersonClosesTheWindows() {
    Program p(true);
    p.addUser(QStringLiteral("wu"), Role::Entry);
    p.main->loginCommand();
    QVERIFY(p.login());
    p.logIn(QStringLiteral("quay"), QStringLiteral("quay"));
    QTRY_VERIFY(p.main->isLoggedIn());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    p.choose(Command::Users);
    p.choose(Command::Stations);
    p.choose(Command::Areas);
    QWidget* areas = p.main->openWindow(Command::Areas);
    QVERIFY(areas);
    const int areaCount = p.t.count("Area");
    QTest::mouseClick(areas->findChild<QAbstractButton*>("btn_add"), Qt::LeftButton);
    QVERIFY(p.openTitles().contains("frm_Users"));

    // 登录: the unsaved area asks; kept, the administrator goes on and no login comes
    p.ui.prompts().answers = {false};
    QTest::mouseClick(p.toolbarButton("tbn_Login"), Qt::LeftButton);
    QCOMPARE(p.ui.prompts().lastText(), QString("数据已经更改，没有保存，真的退出吗"));
    QVERIFY(!p.login());
    QVERIFY(p.main->openWindow(Command::Areas));
    QCOMPARE(p.main->session().person().login.toLower(), QString("quay"));

    // asked again and let go: nothing of the administrator's stays open under the login
    p.ui.prompts().answers = {true};
    QTest::mouseClick(p.toolbarButton("tbn_Login"), Qt::LeftButton);
    QTRY_VERIFY(p.login() && p.login()->isVisible());
    QCOMPARE(p.openTitles(), QStringList());
    p.logIn(QStringLiteral("wu"), QStringLiteral("Start123"));
    QTRY_VERIFY(!p.login());
    QCOMPARE(p.main->session().person().login, QString("wu"));
    QCOMPARE(p.openTitles(), QStringList({"F_guide"})); // the clerk's navigation map only
    QVERIFY(!p.main->menuAction(Command::Users)->isEnabled());
    QCOMPARE(p.t.count("Area"), areaCount); // the area never saved
}

// Alt+letter opens each menu (and runs 车辆管理, an item of the bar), F10 opens the first.
void TestFirstWeek::everyMenuHasItsKey() {
    Program p;
    QMenuBar* bar = p.main->menuBar();
    QString letters;
    for (QAction* top : bar->actions()) {
        if (top->isSeparator())
            continue;
        const QChar key = mnemonicOf(top->text());
        QVERIFY2(!key.isNull(), qPrintable(top->text()));
        QVERIFY2(!letters.contains(key), qPrintable(top->text()));
        letters += key;
        if (!top->menu())
            continue;
        // with a work window open, where the keys matter
        QTest::keyClick(p.main.get(), key.toLatin1(), Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(top->menu()));
        QTest::keyClick(top->menu(), Qt::Key_Escape);
        QTRY_VERIFY(!top->menu()->isVisible());
        QTest::keyClick(bar, Qt::Key_Escape);
        p.backToTheProgram();
        if (p.openTitles().isEmpty())
            p.choose(Command::ConsignmentEntry);
    }
    QCOMPARE(p.openTitles(), QStringList({"FBSM_SHXX"}));
    test::saveShot(p.main.get(), "menu-keys");
    p.ui.prompts().prompts.clear();
    QWidget* work = p.main->openWindow(Command::ConsignmentEntry);
    work->findChild<QTableView*>("grdO_Trans_order")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), 'V', Qt::AltModifier);
    QTRY_VERIFY(p.main->openWindow(Command::Vehicles));

    // F10, then the arrows: 系统管理, then 货品管理 beside it, and Enter on its item
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
    QMenu* system = p.main->findChild<QMenu*>("mnu_System");
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(system));
    QTest::keyClick(system, Qt::Key_Right);
    QMenu* goods = p.main->findChild<QMenu*>("mnu_GoodsMenu");
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(goods));
    for (int i = 0; i < 5 && goods->activeAction() != p.main->menuAction(Command::Goods); ++i)
        QTest::keyClick(goods, Qt::Key_Down);
    QCOMPARE(goods->activeAction(), p.main->menuAction(Command::Goods));
    QTest::keyClick(goods, Qt::Key_Return);
    QTRY_VERIFY(p.main->openWindow(Command::Goods));
    QVERIFY2(p.ui.prompts().prompts.isEmpty(), qPrintable(p.ui.prompts().lastText()));
}

// A key the menu bar and a button of the window in front share only moves the focus: no
// window that the menus open has a button on a menu's letter.
void TestFirstWeek::menuKeysClashWithNoWindowsButton() {
    Program p;
    QString menuKeys;
    for (QAction* top : p.main->menuBar()->actions())
        menuKeys += mnemonicOf(top->text());
    QStringList clashes;
    for (int i = 0; i <= int(Command::Dashboard); ++i) {
        const auto c = Command(i);
        if (!p.main->menuAction(c) || !p.main->menuAction(c)->isEnabled())
            continue;
        switch (c) {
        case Command::Login:
        case Command::Exit:
        case Command::Backup:
        case Command::Restore:
        case Command::ChangePassword:
        case Command::About:
        case Command::DataDictionary:
            continue; // windows of their own, beside the frame
        default:
            break;
        }
        p.ui.prompts().prompts.clear();
        p.main->runCommand(c);
        QWidget* w = p.main->openWindow(c);
        if (!w)
            continue;
        QStringList captions;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            captions << b->text();
        for (QAction* a : w->findChildren<QAction*>())
            captions << a->text();
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->buddy())
                captions << l->text();
        for (const QString& caption : std::as_const(captions))
            if (const QChar k = mnemonicOf(caption); !k.isNull() && menuKeys.contains(k))
                clashes << w->objectName() + ": " + caption;
        QVERIFY(p.main->closeChildren());
    }
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join("; ")));
}

// 审核[C] and 关闭[C] share Alt+C: the button it reaches is framed, Space presses it, and
// after 审核 the focus is back on the list of notes.
void TestFirstWeek::focusedButtonIsFramedAndCheckReturnsToTheList() {
    Program p;
    QVERIFY(storedNote(p.t.db(), p.main->session()) > 0);
    QVERIFY(storedNote(p.t.db(), p.main->session()) > 0);
    p.choose(Command::ConsignmentProcessing);
    auto* w = qobject_cast<Tfrm_get*>(p.main->openWindow(Command::ConsignmentProcessing));
    QVERIFY(w);
    QTRY_COMPARE(w->rowCount(), 2);
    QDateEdit* from = w->findChild<QDateEdit*>("DateTimePicker1");
    QVERIFY(from);
    QToolButton* check = w->button("btn_check");
    QToolButton* quit = w->button("btn_quit");
    QVERIFY(check->isEnabled());
    auto* list = w->findChild<QTableView*>("grd_main");
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    const QImage plain = check->grab().toImage();
    // Alt+C until the focus is on 审核 (the two buttons take turns)
    for (int i = 0; i < 3 && !check->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), 'C', Qt::AltModifier);
    QTRY_VERIFY(check->hasFocus());
    QVERIFY(p.main->openWindow(Command::ConsignmentProcessing)); // 关闭 was not pressed
    QCoreApplication::processEvents();
    const QImage framed = check->grab().toImage();
    test::saveShot(w, "processing-focus-on-check");
    // the frame's colour runs round the focused button, and only then
    const QColor frame(0x1f, 0x5f, 0xbf);
    auto framedBy = [&frame](const QImage& img) {
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, img.height() / 2)) == frame || QColor(img.pixel(x, 1)) == frame)
                ++n;
        return n;
    };
    QVERIFY2(framedBy(framed) >= 2, "no frame on the focused button");
    QCOMPARE(framedBy(plain), 0);
    QVERIFY(quit->isVisible());

    p.ui.prompts().answers = {true};
    QTest::keyClick(check, Qt::Key_Space);
    QTRY_COMPARE(p.ui.prompts().lastText(), QString("已经审核"));
    QCOMPARE(p.ui.prompts().prompts.last().kind, PromptKind::Information);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    QCOMPARE(w->rowCount(), 1);
    // the arrows and Alt+C work from there again
    QTest::keyClick(list, 'C', Qt::AltModifier);
    QTRY_VERIFY(check->hasFocus() || quit->hasFocus());
}

// On the navigation map Enter opens what Space opens: an area, a category icon.
void TestFirstWeek::enterOnTheNavigationMapOpens() {
    Program p;
    p.choose(Command::NavigationMap);
    auto* map = qobject_cast<TF_guide*>(p.main->openWindow(Command::NavigationMap));
    QVERIFY(map);
    QCOMPARE(map->currentCategory(), QString("作业管理"));
    auto* clients = map->findChild<QToolButton*>("img_Cat1");
    clients->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clients, Qt::Key_Return);
    QTRY_COMPARE(map->currentCategory(), QString("客户管理"));
    auto* second = map->findChild<QPushButton*>("area_2");
    second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(p.main->openWindow(Command::Areas));
    QVERIFY2(p.ui.prompts().prompts.isEmpty(), qPrintable(p.ui.prompts().lastText()));
}

// A window opened from the menu or the navigation map takes the keys at once: its own Alt
// letters reach its buttons, not the map or the toolbar it was opened from.
void TestFirstWeek::aWindowOpenedTakesTheKeys() {
    Program p;
    p.choose(Command::NavigationMap);
    QVERIFY(p.main->openWindow(Command::NavigationMap));
    p.choose(Command::ConsignmentProcessing);
    QWidget* w = p.main->openWindow(Command::ConsignmentProcessing);
    QVERIFY(w);
    QTRY_VERIFY2(w->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QString("none")));
    // Tab walks the window's own controls, not back to the map
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(w->isAncestorOf(QApplication::focusWidget()));
    // and again from the map, by Enter on its area
    p.choose(Command::ConsignmentEntry);
    QWidget* entry = p.main->openWindow(Command::ConsignmentEntry);
    QVERIFY(entry);
    QTRY_VERIFY(entry->isAncestorOf(QApplication::focusWidget()));
}

// In 收货维护 Enter after 收货详址 goes through the money fields as they are shown, and
// what is typed stays in the field it was typed into.
void TestFirstWeek::enterWalksTheNoteFieldsAsShown() {
    Program p;
    p.choose(Command::ConsignmentEntry);
    auto* w = qobject_cast<TFBSM_SHXX*>(p.main->openWindow(Command::ConsignmentEntry));
    QVERIFY(w);
    QTest::keyClick(w->toolButton("New_ToolButton"), 'N', Qt::AltModifier);
    QTRY_VERIFY(w->isAdding());
    auto* unit = w->findChild<QLineEdit*>("edt_Rece_unit");
    unit->setFocus(Qt::TabFocusReason);
    test::typeText(unit, "Nanjing Road 300");
    const QList<QPair<const char*, const char*>> walk = {
        {"edt_ZBjje", "500"},      {"edt_ZBj", "5"},         {"edt_freight", "84"},
        {"edt_ZVolume", "0.6"},    {"edt_Tatl_fund", "200"}, {"edt_Befor_fund", "150"},
        {"edt_Result_fund", "50"},
    };
    for (const auto& [name, typed] : walk) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QString(name));
        test::typeText(QApplication::focusWidget(), QString::fromLatin1(typed));
    }
    // then on to the goods line (past the fields shown after the money, such as 代收货款)
    for (int i = 0;
         i < 4 && QApplication::focusWidget()->objectName() != QLatin1String("edt_T_goods_name");
         ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QString("edt_T_goods_name"));
    for (const auto& [name, typed] : walk)
        QCOMPARE(w->findChild<QLineEdit*>(name)->text(), QString::fromLatin1(typed));
    QCOMPARE(unit->text(), QString("Nanjing Road 300"));
    QVERIFY(w->findChild<QLineEdit*>("edt_T_goods_name")->text().isEmpty());
    QVERIFY2(p.ui.prompts().prompts.isEmpty(), qPrintable(p.ui.prompts().lastText()));
}

// A goods line typed but not 保存'd: 确定 says the line is not saved yet (not that the
// pieces were never filled in), and offers 保存; once saved, the note is.
void TestFirstWeek::unsavedGoodsLineIsSaidSo() {
    Program p;
    p.choose(Command::ConsignmentEntry);
    auto* w = qobject_cast<TFBSM_SHXX*>(p.main->openWindow(Command::ConsignmentEntry));
    QVERIFY(w);
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    auto type = [w](const char* name, const QString& text) {
        auto* e = w->findChild<QLineEdit*>(name);
        e->setFocus(Qt::TabFocusReason);
        test::typeText(e, text);
    };
    // the lists from their first item, by the arrow key
    auto pick = [w](const char* name) {
        auto* box = w->findChild<QComboBox*>(name);
        box->setFocus(Qt::TabFocusReason);
        if (box->currentIndex() < 0)
            QTest::keyClick(box, Qt::Key_Down);
        QVERIFY(!box->currentText().isEmpty());
    };
    type("edt_Send_name", "京华电子");
    type("edt_Send_tel", "010-64881234");
    pick("cbxRece_addr");
    type("edtRece_name", "周敏");
    type("edt_Rece_tel", "021-63451234");
    pick("cbx_Step");
    pick("cbx_Paytype");
    type("edt_Rece_unit", "上海市黄浦区南京东路300号");
    type("edt_Tatl_fund", "200");
    type("edt_Befor_fund", "150");
    type("edt_Result_fund", "50");
    type("edt_T_goods_name", "茶叶");
    w->findChild<QComboBox*>("cbx_T_unit")->setEditText("箱");
    w->findChild<QComboBox*>("cbx_T_character")->setEditText("普通货物");
    type("edt_T_amount", "3");
    type("edt_T_weight", "12");
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(p.ui.prompts().lastText(),
             QString("货品明细还没有保存：请先按货品明细的“保存”，再按确定。"));
    QVERIFY(w->isAdding());
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget*>(w->findChild<QPushButton*>("btnSaveLine")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_COMPARE(w->goodsLineCount(), 1);
    p.ui.prompts().prompts.clear();
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QVERIFY2(p.ui.prompts().prompts.isEmpty(), qPrintable(p.ui.prompts().lastText()));
    QCOMPARE(
        p.t.count("O_Trans_order", "Total_amount = 3 AND Rece_name = ?", {QStringLiteral("周敏")}),
        1);
    // with nothing typed in the line, the pieces are what is missing, as before
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    type("edt_Send_name", "京华电子");
    type("edt_Send_tel", "010-64881234");
    pick("cbxRece_addr");
    type("edtRece_name", "周敏");
    type("edt_Rece_tel", "021-63451234");
    pick("cbx_Step");
    pick("cbx_Paytype");
    type("edt_Rece_unit", "上海市黄浦区南京东路300号");
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(p.ui.prompts().lastText(), QString("没有填写总件数!"));
}

// The driver window that opens after a vehicle is added closes alone: 车辆管理 stays.
void TestFirstWeek::closingTheDriverWindowKeepsTheVehicles() {
    Program p;
    p.choose(Command::Vehicles);
    auto* trucks = qobject_cast<TF_truck*>(p.main->openWindow(Command::Vehicles));
    QVERIFY(trucks);
    QTest::mouseClick(trucks->toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(trucks->isAdding());
    auto type = [trucks](const char* name, const QString& text) {
        auto* e = trucks->findChild<QLineEdit*>(name);
        e->setFocus(Qt::TabFocusReason);
        test::typeText(e, text);
    };
    type("edt_truck_no", "津C55555");
    type("edt_truck_form", "厢式货车");
    type("edt_length", "9.6");
    type("edt_width", "2.3");
    type("edt_weight", "10");
    trucks->findChild<QComboBox*>("cbo_fbzk")->setEditText("全封");
    type("edt_xingshi", "120105012345");
    bool closed = false;
    onModal("F_sj", [&](QWidget* drivers) {
        QTest::mouseClick(static_cast<TFBSM*>(drivers)->toolButton("TBtnClose"), Qt::LeftButton);
        closed = true;
    });
    QTest::mouseClick(trucks->toolButton("Save_ToolButton"), Qt::LeftButton);
    QTRY_VERIFY(closed);
    QTRY_VERIFY(!p.main->findChild<TF_sj*>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(p.main->openWindow(Command::Vehicles));
    QVERIFY(p.main->openWindow(Command::Vehicles)->isVisible());
    QCOMPARE(p.t.count("truck_info", "truck_no = ?", {QStringLiteral("津C55555")}), 1);
    // and by Alt+C, the way the keyboard closes it
    onModal("F_sj", [&](QWidget* drivers) {
        QTest::keyClick(drivers->focusWidget() ? drivers->focusWidget() : drivers, 'C',
                        Qt::AltModifier);
    });
    QTest::mouseClick(trucks->findChild<QPushButton*>("btnDriver"), Qt::LeftButton);
    QTRY_VERIFY(!p.main->findChild<TF_sj*>());
    QCoreApplication::processEvents();
    QVERIFY(p.main->openWindow(Command::Vehicles));

    // a window manager that left the activation with the frame: Alt+C (or F10, or a menu's
    // key) does nothing behind the driver window, which the person then closes
    bool tried = false;
    onModal(
        "F_sj",
        [&](QWidget* drivers) {
            p.main->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(p.main.get()));
            QWidget* behind =
                QApplication::focusWidget() ? QApplication::focusWidget() : p.main.get();
            QTest::keyClick(behind, 'C', Qt::AltModifier);
            QVERIFY(!trucks->toolButton("TBtnClose")->isDown()); // a key's click starts pressed
            QTest::keyClick(behind, Qt::Key_F10);
            QTest::keyClick(behind, 'Z', Qt::AltModifier);
            QVERIFY(!QApplication::activePopupWidget());
            QCoreApplication::processEvents();
            QVERIFY(p.main->openWindow(Command::Vehicles));
            QVERIFY(drivers->isVisible());
            tried = true;
            drivers->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), drivers);
            QTest::mouseClick(static_cast<TFBSM*>(drivers)->toolButton("TBtnClose"),
                              Qt::LeftButton);
        },
        false);
    QTest::mouseClick(trucks->findChild<QPushButton*>("btnDriver"), Qt::LeftButton);
    QTRY_VERIFY(tried);
    QTRY_VERIFY(!p.main->findChild<TF_sj*>());
    QVERIFY(p.main->openWindow(Command::Vehicles));
    QVERIFY(p.main->openWindow(Command::Vehicles)->isVisible());
}

// 退出 with windows open says which, and offers to close them; each asks about its unsaved
// work, and one kept open keeps the program running.
void TestFirstWeek::exitSaysWhichWindowsAreOpen() {
    Program p;
    p.choose(Command::ConsignmentEntry);
    p.choose(Command::Areas);
    QWidget* areas = p.main->openWindow(Command::Areas);
    const int areaCount = p.t.count("Area");
    QTest::mouseClick(areas->findChild<QAbstractButton*>("btn_add"), Qt::LeftButton);
    // No: nothing closes
    p.ui.prompts().answers = {false};
    QTest::mouseClick(p.toolbarButton("tbn_Exit"), Qt::LeftButton);
    QCOMPARE(p.ui.prompts().texts(),
             QStringList({"还有窗口开着：收货信息维护、区域划分。\n关闭这些窗口并退出主程序吗？"}));
    QCOMPARE(p.ui.prompts().prompts.first().kind, PromptKind::Question);
    QCOMPARE(p.openTitles().size(), 2);
    // Yes, but the unsaved area is kept: the program goes on with it
    p.ui.prompts().prompts.clear();
    p.ui.prompts().answers = {true, false};
    QTest::mouseClick(p.toolbarButton("tbn_Exit"), Qt::LeftButton);
    QCOMPARE(p.ui.prompts().texts().size(), 2);
    QCOMPARE(p.ui.prompts().texts().last(), QString("数据已经更改，没有保存，真的退出吗"));
    QVERIFY(p.main->isVisible());
    QVERIFY(p.main->openWindow(Command::Areas));
    QVERIFY(!p.main->openWindow(Command::ConsignmentEntry));
    QVERIFY(p.t.db().isOpen());
    // Yes twice: everything closes and so does the program
    p.ui.prompts().prompts.clear();
    p.ui.prompts().answers = {true, true};
    QTest::mouseClick(p.toolbarButton("tbn_Exit"), Qt::LeftButton);
    QCOMPARE(p.ui.prompts().texts().first(),
             QString("还有窗口开着：区域划分。\n关闭这些窗口并退出主程序吗？"));
    QTRY_VERIFY(!p.main->isVisible());
    QCOMPARE(p.t.count("Area"), areaCount);
}

// A note being edited that another clerk deleted meanwhile: 确定 says it was deleted.
void TestFirstWeek::editOfADeletedNoteSaysDeleted() {
    Program p;
    const int id = storedNote(p.t.db(), p.main->session());
    QVERIFY(id > 0);
    p.choose(Command::ConsignmentEntry);
    auto* w = qobject_cast<TFBSM_SHXX*>(p.main->openWindow(Command::ConsignmentEntry));
    QVERIFY(w);
    auto* list = w->findChild<QTableView*>("grdO_Trans_order");
    QTRY_COMPARE(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());
    QTest::mouseClick(w->toolButton("Edit_ToolButton"), Qt::LeftButton);
    QVERIFY(w->isEditing());
    // the other clerk
    QString err;
    QVERIFY2(consignment::deleteNote(p.t.db(), p.t.session(), id, QStringLiteral("未处理"), &err),
             qPrintable(err));
    auto* name = w->findChild<QLineEdit*>("edtRece_name");
    name->setFocus(Qt::TabFocusReason);
    test::typeText(name, "Li");
    QTest::mouseClick(w->toolButton("Save_ToolButton"), Qt::LeftButton);
    QCOMPARE(p.ui.prompts().lastText(),
             QString("托运单 NO.%1 已被其他用户删除，修改没有保存。请取消。").arg(id));
    // a second delete of it says the same
    QVERIFY(!consignment::deleteNote(p.t.db(), p.t.session(), id, QStringLiteral("未处理"), &err));
    QCOMPARE(err, QString("托运单 NO.%1 已被其他用户删除，没有删除。").arg(id));
}

// Work done is said with the information icon, a refusal with the warning icon.
void TestFirstWeek::successIsNoWarning() {
    Program p;
    p.choose(Command::Areas);
    auto* w = qobject_cast<Tfrm_o*>(p.main->openWindow(Command::Areas));
    QVERIFY(w);
    QTest::mouseClick(w->button("btn_add"), Qt::LeftButton);
    auto* name = w->findChild<QLineEdit*>("edt_Area_name");
    QVERIFY(name);
    name->setFocus(Qt::TabFocusReason);
    test::typeText(name, "Xibei");
    QTest::mouseClick(w->button("btn_save"), Qt::LeftButton);
    QCOMPARE(p.ui.prompts().lastText(), QString("数据已经存盘"));
    QCOMPARE(p.ui.prompts().prompts.last().kind, PromptKind::Information);
    QCOMPARE(p.t.count("Area", "Area_name = ?", {QStringLiteral("Xibei")}), 1);
    // an empty name is refused, with the warning
    const int areas = p.t.count("Area");
    QTest::mouseClick(w->button("btn_add"), Qt::LeftButton);
    QTest::mouseClick(w->button("btn_save"), Qt::LeftButton);
    QVERIFY(p.ui.prompts().lastText() != QString("数据已经存盘"));
    QCOMPARE(p.ui.prompts().prompts.last().kind, PromptKind::Warning);
    QCOMPARE(p.t.count("Area"), areas);
}

// 数据恢复 from a file that is no database: the refusal is in Chinese; the engine's own
// words stay behind, as the detail.
void TestFirstWeek::restoreRefusalInOwnWords() {
    if (test::onServer())
        QSKIP("a server's database is restored by the server");
    Program p;
    const QString file = QDir(p.ui.filesDir()).filePath("备份.db");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    p.ui.prompts().openPath = file;
    p.choose(Command::Restore);
    QCOMPARE(p.ui.prompts().prompts.size(), 1);
    const Prompt said = p.ui.prompts().prompts.first();
    QCOMPARE(said.kind, PromptKind::Error);
    QVERIFY2(said.text.contains("文件不是数据库"), qPrintable(said.text));
    QVERIFY2(!QString(said.text)
                  .remove(QDir::toNativeSeparators(file))
                  .contains(QRegularExpression("[A-Za-z]{4,}")),
             qPrintable(said.text));
    QVERIFY2(said.text.startsWith("没有恢复："), qPrintable(said.text));
    QCOMPARE(said.detail, QString("数据库引擎的原话：file is not a database"));
    QVERIFY(p.t.count("Area") > 0); // the data as it was
}

void TestFirstWeek::engineTextsInOwnWords_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("originals");
    QTest::newRow("not a database")
        << "a.db 不是本程序的数据库文件（file is not a database）"
        << "a.db 不是本程序的数据库文件（文件不是数据库）" << QStringList{"file is not a database"};
    QTest::newRow("two, any case") << "Database is locked; disk I/O error"
                                   << "数据库正被其他程序使用; 读写磁盘出错"
                                   << QStringList{"Database is locked", "disk I/O error"};
    QTest::newRow("table named") << "no such table: Area"
                                 << "没有这个数据表: Area" << QStringList{"no such table"};
    QTest::newRow("unknown kept") << "没有恢复：checksum mismatch"
                                  << "没有恢复：checksum mismatch" << QStringList{};
    QTest::newRow("part of a word") << "uninterrupted"
                                    << "uninterrupted" << QStringList{};
}

void TestFirstWeek::engineTextsInOwnWords() {
    QFETCH(QString, message);
    QFETCH(QString, said);
    QFETCH(QStringList, originals);
    QStringList found;
    QCOMPARE(inOwnWords(message, &found), said);
    QCOMPARE(found, originals);
    QCOMPARE(engineWords(" file is not a database "), QString("文件不是数据库"));
    QVERIFY(engineWords("checksum mismatch").isEmpty());
}

QTEST_MAIN(TestFirstWeek)
#include "tst_first_week.moc"
