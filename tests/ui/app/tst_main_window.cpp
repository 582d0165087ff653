/*
 * Tests the main window and the windows it opens. One test checks the menu bar, its menus, the
 * toolbar and the caption. Most tests build a Fixture and then open child windows by runCommand,
 * by menu actions or by clicking the menus. They check through openWindow that each command keeps
 * a single window, which is brought to the front when asked for again and made anew once closed.
 * Other tests cover the exit questions, the status bar clock, the navigation map's categories and
 * areas, backup and restore, choosing a station at start, the about box, and the splash followed
 * by the login. Answers, file paths and chosen items are set on the UiHarness prompts before the
 * action that asks for them, and the tests read the recorded prompts afterwards.
 */
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <array>

#include "core/db/database.h"
#include "core/db/demo_data.h"
#include "core/workflow/consignment.h"
#include "support/road_fixture.h"
#include "support/test_database.h"
#include "support/ui_support.h"
#include "ui/app/about_box.h"
#include "ui/app/login_window.h"
#include "ui/app/main_window.h"
#include "ui/app/navigation_map.h"
#include "ui/app/splash_window.h"
#include "ui/common/station_choice.h"
#include "ui/masterdata/goods_window.h"

using namespace freight;
using freight::test::TestDatabase;
using freight::test::UiHarness;

namespace {

// A fresh database and program folder with the pictures, and a main window over them.
struct Fixture {
    // Passing false leaves the program folder without its pictures. The options are handed on as
    // given: the splash test passes {true, true}, and the test that expects a login on activation
    // passes {false, true}.
    explicit Fixture(bool withAssets = true, TF_Main::Options options = {false, false}) {
        if (withAssets)
            test::copyProgramAssets(t.programDir());
        main = std::make_unique<TF_Main>(t.db(), t.settings(), options);
    }
    // Runs pending deferred deletions, so windows closed with deleteLater are really gone and
    // QPointers to them read null.
    void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    UiHarness ui;
    TestDatabase t;
    std::unique_ptr<TF_Main> main;
};

// Collects the object names of the widgets in sub-windows that are not hidden, in subWindowList
// order, which is creation order by default. A closed sub-window that is only hidden is not
// counted.
QStringList visibleSubWindows(QMdiArea* mdi) {
    QStringList titles;
    for (QMdiSubWindow* s : mdi->subWindowList())
        if (!s->isHidden())
            titles << s->widget()->objectName();
    return titles;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void menuAsListed();
    void openWindowTwiceBringsItToFront();
    void windowBehindReadsItsListInFront();
    void closedWindowOpensAnew();
    void windowNotYetAvailableSaysSo();
    void everyMenuWindowOpens_data();
    void everyMenuWindowOpens();
    void accountWindowsAreSmallAndFixed();
    void exitWhileChildOpenSaysWhich();
    void exitNoKeepsProgramWorking();
    void exitYesClosesMainWindow();
    void clockWritesOnlyFourthPanel();
    void navigationAreasRunCommands_data();
    void navigationAreasRunCommands();
    void navigationCaptionsReadableUnderTheMouse();
    void backupAndRestoreFromTheMenu();
    void cancelClickableWhileAFieldIsWrong();
    void stationChosenOnceOnAServer();
    void missingCategoryPictureKeepsCategory();
    void missingPictureFolder();
    void aboutBoxOneAtATime();
    void splashClosesItselfThenLoginRuns();
    void activationStartsLogin();
};

void TestMainWindow::menuAsListed() {
    Fixture f;
    QStringList top;
    for (QAction* a : f.main->menuBar()->actions())
        top << a->text();
    // each with its Alt+letter
    QCOMPARE(top, QStringList({"系统管理(&X)", "货品管理(&G)", "客户管理(&K)", "车辆管理(&V)",
                               "作业管理(&Z)", "账务查询(&M)", "综合统计(&J)", "导航图(&H)",
                               "关于(&Y)"}));
    auto items = [&](int i) {
        QStringList t;
        for (QAction* a : f.main->menuBar()->actions().at(i)->menu()->actions())
            if (!a->isSeparator())
                t << a->text();
        return t;
    };
    QCOMPARE(items(0), QStringList({"登录系统", "数据表维护", "数据备份", "数据恢复", "用户管理",
                                    "修改密码", "操作日志", "退出系统"}));
    QCOMPARE(items(1), QStringList({"货品信息维护", "货品性质"}));
    QCOMPARE(items(2), QStringList({"客户信息维护", "区域维护", "服务站维护"}));
    // This top-level action has no menu, so choosing it in the bar opens its window directly.
    QVERIFY(!f.main->menuBar()->actions().at(3)->menu()); // 车辆管理 is an item of the bar
    QCOMPARE(items(4),
             QStringList({"收货维护", "托运单处理", "托运单起运", "作业票浏览", "运输单完成处理",
                          "到货确认", "到货通知", "提货/送货", "异常登记", "导入托运单"}));
    QCOMPARE(items(5), QStringList({"司机帐务", "客户帐务", "收款日结", "代收货款"}));
    QCOMPARE(items(6), QStringList({"今日概况", "托运单统计", "运输单统计", "到货统计"}));
    auto* tb = f.main->findChild<QToolBar*>("ToolBar1");
    QVERIFY(tb);
    QStringList buttons;
    for (QAction* a : tb->actions())
        buttons << a->text();
    // The toolbar texts begin with a space and use bracketed shortcuts, unlike the menu bar's
    // parenthesised Alt letters.
    QCOMPARE(buttons, QStringList({" 登录[&L]", " 退出[&Q]"}));
    QCOMPARE(f.main->windowTitle(), QString("畅驰零担货运管理系统 3.0"));
}

// A save reads again the list of the window in front; one behind it is read when it comes to
// the front, not after every save (each reading costs a far station its round trips).
void TestMainWindow::windowBehindReadsItsListInFront() {
    Fixture f;
    demo::seed(f.t.db());
    f.main->resize(1200, 800);
    f.main->show();
    // The main window must be active, or the Ctrl+Shift+Tab sent later would not reach the MDI
    // area.
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    f.main->runCommand(Command::ConsignmentProcessing);
    QWidget* processing = f.main->openWindow(Command::ConsignmentProcessing);
    auto* notes = processing->findChild<QTableView*>("grd_main");
    f.main->runCommand(Command::Completion);
    QWidget* completion = f.main->openWindow(Command::Completion);
    QTRY_COMPARE(f.main->mdiArea()->activeSubWindow()->widget(), completion);
    // The maximized window covers the processing window completely, so its list counts as not
    // shown.
    QVERIFY(processing->visibleRegion().isEmpty()); // wholly behind the maximized one
    int reads = 0;
    // Connected only after both windows are open, so their first loading is not counted.
    connect(notes->model(), &QAbstractItemModel::modelReset, [&reads] { ++reads; });
    consignment::NoteDraft note = *consignment::NoteDraft::create(f.t.db());
    note.addLine({"书", "箱", "普通货物", 0, "1", "1", "0.1", "10"});
    consignment::NoteHeader h;
    h.sendName = "京华电子";
    h.receAddr = "上海";
    h.isDate = QDateTime::currentDateTime();
    h.receDate = h.isDate.addDays(2);
    h = test::filledIn(h); // the rest of what 确定 asks of a note
    h.pieces = "1";
    // The note is saved straight to the database with the station given as the last argument; the
    // UI is not used.
    QVERIFY(note.save(f.t.db(), f.t.session(), h, "北京"));
    QTest::qWait(50); // (the reading of a shown list is queued after the save)
    // No reset and still no rows prove that the hidden list was not read again after the save.
    QCOMPARE(reads, 0);
    QCOMPARE(notes->model()->rowCount(), 0);
    // Ctrl+Shift+Tab brings it to the front, with the note
    QTest::keyClick(f.main->mdiArea()->activeSubWindow(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    // With two sub-windows, cycling backward reaches the processing window.
    QTRY_COMPARE(f.main->mdiArea()->activeSubWindow()->widget(), processing);
    // Waited for, because the list is read only after the window comes to the front.
    QTRY_COMPARE(notes->model()->rowCount(), 1);
}

void TestMainWindow::openWindowTwiceBringsItToFront() {
    Fixture f;
    int made = 0;
    // The factory counts how many goods windows are built, so a second trigger can be shown to
    // reuse the first.
    f.main->setWindowFactory(Command::Goods, [&made](TF_Main&) {
        ++made;
        auto* w = new QWidget;
        w->setObjectName("goods");
        w->setWindowTitle("货品信息维护");
        return w;
    });
    f.main->show();
    f.main->menuAction(Command::Goods)->trigger();
    f.main->menuAction(Command::NavigationMap)->trigger();
    // Goods was opened first, so it comes first in creation order, and the map is the active one.
    QCOMPARE(visibleSubWindows(f.main->mdiArea()), QStringList({"goods", "F_guide"}));
    QCOMPARE(f.main->mdiArea()->activeSubWindow()->widget()->objectName(), QString("F_guide"));
    // Both windows are made normal, so that the maximized state checked below must come from the
    // second request.
    f.main->mdiArea()->activeSubWindow()->showNormal();
    auto* goodsSub =
        qobject_cast<QMdiSubWindow*>(f.main->openWindow(Command::Goods)->parentWidget());
    goodsSub->showNormal();

    f.main->menuAction(Command::Goods)->trigger();
    // The second request builds nothing, opens no third window, and activates the existing goods
    // window maximized again.
    QCOMPARE(made, 1);
    QCOMPARE(visibleSubWindows(f.main->mdiArea()).size(), 2);
    QCOMPARE(f.main->mdiArea()->activeSubWindow(), goodsSub);
    QVERIFY(goodsSub->isMaximized());
}

void TestMainWindow::closedWindowOpensAnew() {
    Fixture f;
    f.main->show();
    f.main->runCommand(Command::NavigationMap);
    // A QPointer turns null when the first map is deleted, which is checked after flushing.
    QPointer<QWidget> first = f.main->openWindow(Command::NavigationMap);
    QVERIFY(first);
    // the map's own close icon closes it and clears the registration
    QTest::mouseClick(first->findChild<QToolButton*>("img_Close"), Qt::LeftButton);
    // Any of three outcomes is accepted: no registered window, the widget hidden, or its
    // sub-window hidden.
    QVERIFY(!f.main->openWindow(Command::NavigationMap) ||
            f.main->openWindow(Command::NavigationMap)->isHidden() ||
            f.main->openWindow(Command::NavigationMap)->parentWidget()->isHidden());
    f.main->runCommand(Command::NavigationMap);
    QWidget* second = f.main->openWindow(Command::NavigationMap);
    // Asking again after the close builds a new map rather than reviving the old one.
    QVERIFY(second && second != first);
    f.flush();
    QVERIFY(!first);
    QCOMPARE(visibleSubWindows(f.main->mdiArea()), QStringList({"F_guide"}));
}

void TestMainWindow::everyMenuWindowOpens_data() {
    // the menu, the item (empty for an item of the bar itself), and the window it opens
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>(
        "addButton"); // what the window's 增加 button says, where the window has one
    // Each row holds five C strings in the column order above.
    const QList<std::array<const char*, 5>> rows = {
        {"系统管理", "数据表维护", "frm_Field", "数据表字段编辑", ""},
        {"系统管理", "用户管理", "frm_Users", "用户管理", ""},
        {"系统管理", "操作日志", "frm_AuditLog", "操作日志", ""},
        {"货品管理", "货品信息维护", "frmFBSM", "货品代码设置", ""},
        {"货品管理", "货品性质", "frm_goodtype", "货品性质", ""},
        {"客户管理", "客户信息维护", "frm_client", "客户信息表", ""},
        {"客户管理", "区域维护", "frm_area", "区域划分", ""},
        {"客户管理", "服务站维护", "frm_stage", "工作站信息表", ""},
        {"车辆管理", "", "F_truck", "车辆管理", ""},
        {"作业管理", "收货维护", "FBSM_SHXX", "收货信息维护", "增加"},
        {"作业管理", "托运单处理", "frm_get", "收货单处理", ""},
        // the two bill windows share their make-up: the caption and the first button tell them
        // apart
        {"作业管理", "托运单起运", "FBSM_tydqy", "托运单起运", "增加"},
        {"作业管理", "作业票浏览", "frmMove", "作业票浏览", ""},
        {"作业管理", "运输单完成处理", "FBSM_tydwc", "托运单完成处理", "完成"},
        {"作业管理", "导入托运单", "frm_Import", "导入托运单", ""},
        {"账务查询", "司机帐务", "F_drv", "车辆运费统计", ""},
        {"账务查询", "客户帐务", "F_fan", "客户运费统计", ""},
        {"综合统计", "今日概况", "F_jrgk", "今日概况", ""},
        {"综合统计", "托运单统计", "F_TYDLB", "托运单统计列表", ""},
        {"综合统计", "运输单统计", "F_YSDTJ", "运输单统计列表", ""},
    };
    // The row is named after the item, or after the menu where the item is empty: r[1][0] is zero
    // only for an empty string.
    for (const auto& r : rows)
        QTest::newRow(r[1][0] ? r[1] : r[0])
            << QString(r[0]) << QString(r[1]) << QString(r[2]) << QString(r[3]) << QString(r[4]);
}

namespace {
// Finds the first action whose text is the given one, either exactly or with a trailing Alt letter
// such as (&X) removed, so "系统管理(&X)" matches "系统管理". The text is copied because remove() changes
// its string. Returns null if no action matches.
QAction* actionCalled(const QList<QAction*>& actions, const QString& text) {
    static const QRegularExpression key(QStringLiteral("\\(&.\\)$")); // the menu's Alt+letter
    for (QAction* a : actions)
        if (a->text() == text || QString(a->text()).remove(key) == text)
            return a;
    return nullptr;
}
} // namespace

void TestMainWindow::everyMenuWindowOpens() {
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QString, window);
    QFETCH(QString, title);
    QFETCH(QString, addButton);
    Fixture f;
    f.main->resize(1200, 800);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    // Collects visible MDI widgets and also visible top-level windows other than the main window
    // and popup menus, so a window opened outside the MDI area is found too.
    const auto shown = [&f] {
        QList<QWidget*> open;
        for (QMdiSubWindow* s : f.main->mdiArea()->subWindowList())
            if (!s->isHidden())
                open << s->widget();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->isHidden() && w != f.main.get() && !qobject_cast<QMenu*>(w))
                open << w;
        return open;
    };
    QVERIFY(shown().isEmpty());
    // the user's way: a click on the menu in the bar, then on its item
    QMenuBar* bar = f.main->menuBar();
    QAction* top = actionCalled(bar->actions(), menu);
    QVERIFY(top);
    // The click lands in the middle of the menu's place in the bar, as a user's would.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    if (!item.isEmpty()) {
        QMenu* popup = top->menu();
        QVERIFY(popup);
        // The popup appears after the click has been handled, so its visibility is waited for.
        QTRY_VERIFY(popup->isVisible());
        QAction* a = actionCalled(popup->actions(), item);
        QVERIFY(a);
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(a).center());
    }
    // A prompt here would mean the command answered with a message instead of a window; its text
    // is shown if this fails.
    QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().lastText()));
    // Exactly one window must appear, whether inside the MDI area or as a window of its own.
    QTRY_COMPARE(shown().size(), 1);
    QWidget* w = shown().first();
    QCOMPARE(w->objectName(), window);
    QCOMPARE(w->windowTitle(), title);
    // Where a row gives a text, the window's New_ToolButton must contain it, for example 完成 for
    // the completion window.
    if (!addButton.isEmpty()) {
        auto* add = w->findChild<QToolButton*>("New_ToolButton");
        QVERIFY(add);
        QVERIFY2(add->text().contains(addButton), qPrintable(add->text()));
    }
}

void TestMainWindow::accountWindowsAreSmallAndFixed() {
    Fixture f;
    for (Command c : {Command::DriverAccounts, Command::ClientAccounts}) {
        f.main->runCommand(c);
        // Takes the sub-window created last. value() gives null for an index out of range, and the
        // next check catches that.
        QMdiSubWindow* sub = f.main->mdiArea()
                                 ->subWindowList(QMdiArea::CreationOrder)
                                 .value(f.main->mdiArea()->subWindowList().size() - 1);
        QVERIFY(sub && sub->widget());
        QVERIFY(!sub->isMaximized());
        // the frame fits the window: no empty band around a fixed-size widget
        QCOMPARE(sub->widget()->size(), sub->widget()->minimumSize());
        QVERIFY(sub->height() - sub->widget()->height() < 60);
        // Equal minimum and maximum sizes keep the sub-window from being resized.
        QCOMPARE(sub->minimumSize(), sub->maximumSize());
    }
    test::saveShot(f.main.get(), "account-windows");
}

void TestMainWindow::windowNotYetAvailableSaysSo() {
    Fixture f;
    // An empty factory leaves the command with no window to build.
    f.main->setWindowFactory(Command::DriverAccounts, {});
    f.main->runCommand(Command::DriverAccounts);
    // One prompt naming the menu item appears, and no sub-window is opened.
    QCOMPARE(f.ui.prompts().prompts.size(), 1);
    QVERIFY(f.ui.prompts().lastText().contains("司机帐务"));
    QVERIFY(visibleSubWindows(f.main->mdiArea()).isEmpty());
}

void TestMainWindow::exitWhileChildOpenSaysWhich() {
    Fixture f;
    f.main->show();
    f.main->runCommand(Command::NavigationMap);
    // it says what is open; No leaves it all as it was
    f.ui.prompts().answers = {false};
    f.main->findChild<QAction*>("tbn_Exit")->trigger();
    QCOMPARE(f.ui.prompts().texts(),
             QStringList({"还有窗口开着：导航图。\n关闭这些窗口并退出主程序吗？"}));
    QVERIFY(f.main->isVisible());
    QCOMPARE(visibleSubWindows(f.main->mdiArea()), QStringList({"F_guide"}));
    // Answering No here leaves the database connection open.
    QVERIFY(f.t.db().isOpen());
}

void TestMainWindow::exitNoKeepsProgramWorking() {
    Fixture f;
    f.main->show();
    f.ui.prompts().answers = {false};
    f.main->runCommand(Command::Exit);
    QCOMPARE(f.ui.prompts().texts(), QStringList({"确定要退出主程序吗？"}));
    QCOMPARE(f.ui.prompts().prompts.first().kind, PromptKind::Question);
    QVERIFY(f.main->isVisible());
    // Answering No to the plain question still closes the connection; the count below opens it
    // again.
    QVERIFY(!f.t.db().isOpen());
    // the next statement opens the connection again
    QCOMPARE(f.t.count("stage"), 1);
    f.main->runCommand(Command::About);
    auto* about = f.main->openWindow(Command::About);
    QVERIFY(about);
    // The about box names the database engine, so the database is still usable after the No.
    QVERIFY(
        about->findChild<QLabel*>("Copyright")->text().contains(f.t.db().dialect().engineName()));
}

void TestMainWindow::exitYesClosesMainWindow() {
    Fixture f;
    f.main->show();
    // the about box and the data dictionary are no child windows: they do not hold the exit up
    f.main->runCommand(Command::About);
    f.main->runCommand(Command::DataDictionary);
    QPointer<QWidget> about = f.main->openWindow(Command::About);
    QVERIFY(about && about->isVisible());
    f.ui.prompts().answers = {true};
    f.main->menuAction(Command::Exit)->trigger();
    QCOMPARE(f.ui.prompts().texts(), QStringList({"确定要退出主程序吗？"}));
    QVERIFY(!f.main->isVisible());
    // After Yes the about box is either deleted or hidden together with the main window.
    QVERIFY(!about || !about->isVisible());
}

void TestMainWindow::clockWritesOnlyFourthPanel() {
    Fixture f;
    // Panels are counted from 0, so index 3 is the fourth panel.
    QLabel* clock = f.main->statusPanel(3);
    QVERIFY(clock);
    // A four-digit year, a month and day of one or two digits, and then hours, minutes and seconds
    // of two digits each.
    const QRegularExpression format("^\\d{4}年\\d{1,2}月\\d{1,2}日 \\d\\d:\\d\\d:\\d\\d$");
    QVERIFY2(format.match(clock->text()).hasMatch(), qPrintable(clock->text()));
    const QString before = clock->text();
    // The clock must change within 3 seconds, so it ticks while the window runs.
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != before, 3000);
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.main->statusPanel(i)->text().isEmpty());
    QCOMPARE(f.main->statusPanel(0)->width(), 140);
    QCOMPARE(f.main->statusPanel(2)->width(), 300);
}

void TestMainWindow::navigationAreasRunCommands_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("area");
    // An area whose command is -1 runs nothing when clicked.
    QTest::addColumn<int>("command"); // -1: nothing
    QTest::newRow("作业管理 NO.1") << "作业管理" << 0 << int(Command::ConsignmentEntry);
    QTest::newRow("作业管理 NO.5") << "作业管理" << 4 << int(Command::Completion);
    QTest::newRow("客户管理 NO.3") << "客户管理" << 2 << int(Command::Stations);
    QTest::newRow("客户管理 NO.4") << "客户管理" << 3 << -1;
    QTest::newRow("财务管理 NO.2") << "财务管理" << 1 << int(Command::ClientAccounts);
    QTest::newRow("货品管理 NO.1") << "货品管理" << 0 << int(Command::Goods);
    QTest::newRow("车辆管理 NO.2") << "车辆管理" << 1 << -1;
    QTest::newRow("托运单 NO.2") << "托运单" << 1 << int(Command::BillStatistics);
}

void TestMainWindow::navigationAreasRunCommands() {
    QFETCH(QString, category);
    QFETCH(int, area);
    QFETCH(int, command);
    UiHarness ui;
    TestDatabase t;
    test::copyProgramAssets(t.programDir());
    QList<Command> ran;
    // The map is built on its own with a callback that records each command, so no main window is
    // involved.
    TF_guide map(t.programDir(), [&ran](Command c) { ran << c; });
    QCOMPARE(map.currentCategory(), QString("作业管理"));
    const QStringList cats = TF_guide::categories();
    // Category buttons are named img_Cat followed by the category's 1-based index in categories().
    QTest::mouseClick(
        map.findChild<QToolButton*>(QString("img_Cat%1").arg(cats.indexOf(category) + 1)),
        Qt::LeftButton);
    QCOMPARE(map.currentCategory(), category);
    auto* areaButton = map.findChild<QPushButton*>(QString("area_%1").arg(area + 1));
    QVERIFY(areaButton);
    // The tooltip is taken from this list by the area's 0-based index.
    QCOMPARE(areaButton->toolTip(), QStringList({"NO.1", "NO2", "NO.3", "NO.4", "NO.5"}).at(area));
    QTest::mouseClick(areaButton, Qt::LeftButton);
    if (command < 0)
        QVERIFY(ran.isEmpty());
    else
        QCOMPARE(ran, QList<Command>({Command(command)}));
    // Clicking an area shows no prompt, whether or not a command runs.
    QVERIFY(ui.prompts().prompts.isEmpty());
}

void TestMainWindow::navigationCaptionsReadableUnderTheMouse() {
    UiHarness ui;
    TestDatabase t;
    test::copyProgramAssets(t.programDir());
    TF_guide map(t.programDir(), {});
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    auto* icon = map.findChild<QToolButton*>("img_Cat3");
    // hovered and clicked (so also focused): the white caption keeps a dark ground
    QTest::mouseMove(icon, icon->rect().center());
    QTest::mouseClick(icon, Qt::LeftButton);
    QTest::mouseMove(icon, icon->rect().center());
    QCoreApplication::processEvents();
    const QImage shot = map.grab(icon->geometry()).toImage();
    // The caption band is the bottom quarter of the icon's picture: for an icon 80 pixels high,
    // rows 60 to 79.
    const QRect caption(0, shot.height() * 3 / 4, shot.width(), shot.height() / 4);
    int light = 0, all = 0;
    for (int y = caption.top(); y <= caption.bottom(); ++y)
        for (int x = caption.left(); x <= caption.right(); ++x, ++all)
            light += QColor(shot.pixel(x, y)).lightness() > 220 ? 1 : 0;
    // Pixels with a lightness above 220 must be fewer than half of the band, so the white text
    // keeps a dark ground behind it.
    QVERIFY2(light * 2 < all,
             qPrintable(QString("%1 of %2 caption pixels are light").arg(light).arg(all)));
    test::saveShot(&map, "navigation-hovered");
}

// 系统管理 → 数据备份 / 数据恢复 chosen with the mouse in the menu.
void TestMainWindow::backupAndRestoreFromTheMenu() {
    Fixture f;
    f.main->resize(1000, 700);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    // Opens the first menu of the bar with the mouse and clicks the item whose text matches
    // exactly.
    auto choose = [&](const QString& item) {
        QMenuBar* bar = f.main->menuBar();
        QAction* system = bar->actions().at(0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(system).center());
        QMenu* menu = system->menu();
        QTRY_VERIFY(menu->isVisible());
        for (QAction* a : menu->actions())
            if (a->text() == item) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        QFAIL(qPrintable("no menu item " + item));
    };
    auto areas = [&] { return f.t.count("Area"); };
    // One area exists before the backup, so a restore can be seen to bring the count back to 1.
    QVERIFY(f.t.db().exec("INSERT INTO Area (Area_id, Area_name) VALUES (1, ?)",
                          {QStringLiteral("华北")}));

    const QString backup = QDir(f.ui.filesDir()).filePath("备份.db");
    // The save path is set in advance; the harness gives it to the save dialog.
    f.ui.prompts().savePath = backup;
    choose("数据备份");
    QTRY_VERIFY(!f.ui.prompts().prompts.isEmpty());
    QCOMPARE(f.ui.prompts().lastText(),
             QString("数据库已备份到 %1").arg(QDir::toNativeSeparators(backup)));
    QVERIFY(QFileInfo(backup).size() > 0);
    if (test::onServer())
        return; // a server is restored by the server (pg_restore)

    // A second area added after the backup lets the restore prove that it brought back the older
    // data.
    QVERIFY(f.t.db().exec("INSERT INTO Area (Area_id, Area_name) VALUES (2, ?)",
                          {QStringLiteral("华南")}));
    // One open child window shows whether each restore closes the windows or leaves them.
    f.main->runCommand(Command::Areas);
    QCOMPARE(visibleSubWindows(f.main->mdiArea()).size(), 1);

    // a file that is no backup: refused, and nothing changes
    const QString junk = QDir(f.ui.filesDir()).filePath("junk.db");
    {
        QFile j(junk);
        QVERIFY(j.open(QIODevice::WriteOnly));
        // 8192 bytes of one repeated letter, which is not a backup file.
        j.write(QByteArray(8192, 'j'));
    }
    f.ui.prompts().prompts.clear();
    f.ui.prompts().openPath = junk;
    choose("数据恢复");
    QTRY_VERIFY(!f.ui.prompts().prompts.isEmpty());
    QVERIFY2(f.ui.prompts().lastText().startsWith("没有恢复"),
             qPrintable(f.ui.prompts().lastText()));
    // The refusal leaves both the data and the open window as they were.
    QCOMPARE(areas(), 2);
    QCOMPARE(visibleSubWindows(f.main->mdiArea()).size(), 1);

    // the backup: asked first, the windows close, the data is as it was backed up
    f.ui.prompts().prompts.clear();
    f.ui.prompts().openPath = backup;
    // Yes is set in advance for the question that comes before a real restore.
    f.ui.prompts().answers = {true};
    choose("数据恢复");
    // Two prompts follow: the question first, then the result.
    QTRY_COMPARE(f.ui.prompts().prompts.size(), 2);
    QCOMPARE(f.ui.prompts().prompts.at(0).kind, PromptKind::Question);
    QVERIFY2(f.ui.prompts().lastText().startsWith("数据库已从"),
             qPrintable(f.ui.prompts().lastText()));
    QCOMPARE(areas(), 1);
    QVERIFY(visibleSubWindows(f.main->mdiArea()).isEmpty());
}

// In a child window, a mouse click on 取消 cancels although the field being typed holds a
// wrong number: the click on the toolbar is no leaving of the field.
void TestMainWindow::cancelClickableWhileAFieldIsWrong() {
    Fixture f;
    demo::seed(f.t.db());
    f.main->resize(1200, 800);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    f.main->runCommand(Command::Goods);
    auto* w = qobject_cast<TfrmFBSM*>(f.main->openWindow(Command::Goods));
    QVERIFY(w);
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    QVERIFY(w->isEditState());
    auto* price = w->findChild<QLineEdit*>("DBEdit6");
    price->setFocus();
    price->clear();
    // A letter after the digits makes the field hold something that is not a number.
    test::typeText(price, "12x");
    // Prompts are cleared so that only what the Cancel click brings up is counted.
    f.ui.prompts().prompts.clear();
    QTest::mouseClick(w->toolButton("Cancel_ToolButton"), Qt::LeftButton);
    QCoreApplication::processEvents();
    // If this fails, all the prompt texts are shown, joined.
    QVERIFY2(f.ui.prompts().prompts.isEmpty(), qPrintable(f.ui.prompts().texts().join(" | ")));
    QVERIFY(!w->isEditState());
    // Tab out of a wrong number still says so
    QTest::mouseClick(w->toolButton("New_ToolButton"), Qt::LeftButton);
    price->setFocus();
    price->clear();
    test::typeText(price, "12x");
    // Leaving the field with Tab is a real leave, so the wrong number gets one prompt.
    QTest::keyClick(price, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(f.ui.prompts().prompts.size(), 1);
}

// On a shared server an installation without a station of its own is asked once which
// station it works for; the embedded file asks nothing (the station marked 是 counts).
void TestMainWindow::stationChosenOnceOnAServer() {
    UiHarness ui;
    TestDatabase t; // 北京朝阳服务站
    // A second station is added and not marked as current, so a server has two stations to offer.
    QVERIFY(t.db().exec(
        "INSERT INTO stage (Stage_id, stage_name, Area_id, is_now) VALUES (2, ?, ?, ?)",
        {QStringLiteral("上海浦东服务站"), QStringLiteral("上海"), QStringLiteral("否")}));
    // Choosing the placeholder stores no station, so the next start asks again.
    ui.prompts().chosenItem = QStringLiteral("（请选择）"); // Enter on what is offered first
    chooseStationAtStart(t.db(), t.settings());
    QVERIFY(t.db().settings().station.isEmpty()); // asked again next time
    ui.prompts().chosenItem = QStringLiteral("上海浦东服务站");
    chooseStationAtStart(t.db(), t.settings());
    // The embedded database never offers a list and stores nothing.
    if (!test::onServer()) {
        QVERIFY(ui.prompts().offeredItems.isEmpty());
        QVERIFY(t.db().settings().station.isEmpty());
        return;
    }
    // nothing is chosen in advance: the first item is a placeholder, which chooses nothing
    QCOMPARE(ui.prompts().offeredItems,
             (QStringList{"（请选择）", "北京朝阳服务站", "上海浦东服务站"}));
    QCOMPARE(t.db().settings().station, QString("上海浦东服务站"));
    // The chosen station is stored in the database settings and also in the program settings.
    QCOMPARE(t.settings().database().station, QString("上海浦东服务站"));
    // The current station's place comes from the Area_id column of its stage row.
    QCOMPARE(*consignment::currentStationPlace(t.db()), QString("上海"));
    // and only once
    ui.prompts().offeredItems.clear();
    chooseStationAtStart(t.db(), t.settings());
    // Once a station is stored, a later start offers nothing.
    QVERIFY(ui.prompts().offeredItems.isEmpty());
}

void TestMainWindow::missingCategoryPictureKeepsCategory() {
    UiHarness ui;
    TestDatabase t;
    test::copyProgramAssets(t.programDir());
    // Only the picture of this one category is removed.
    QVERIFY(QFile::remove(QDir(t.programDir()).filePath("程序图片/财务管理.jpg")));
    TF_guide map(t.programDir(), {});
    map.findChild<QToolButton*>("img_Cat3")->click();
    // Clicking the third category finds its picture missing, shows one prompt, and stays on the
    // current category.
    QCOMPARE(ui.prompts().texts(), QStringList({"文件不存在!"}));
    QCOMPARE(map.currentCategory(), QString("作业管理"));
}

void TestMainWindow::missingPictureFolder() {
    // No pictures are copied, so the whole picture folder is missing.
    Fixture f(false);
    f.main->show();
    f.main->runCommand(Command::NavigationMap);
    auto* map = qobject_cast<TF_guide*>(f.main->openWindow(Command::NavigationMap));
    QVERIFY(map);
    QCOMPARE(f.ui.prompts().texts(), QStringList({"文件不存在!"}));
    // With no picture at all, the map shows no category and an empty background.
    QVERIFY(map->currentCategory().isEmpty());
    QVERIFY(map->findChild<QLabel*>("img_Back")->pixmap().isNull());
}

void TestMainWindow::aboutBoxOneAtATime() {
    Fixture f;
    f.main->show();
    f.main->runCommand(Command::About);
    QWidget* about = f.main->openWindow(Command::About);
    QVERIFY(about && about->isVisible());
    QVERIFY(!about->isModal());
    QCOMPARE(about->windowTitle(), QString("关于"));
    QCOMPARE(about->findChild<QLabel*>("ProductName")->text(), QString("《畅驰3000》系列软件"));
    QVERIFY(about->findChild<QLabel*>("Version")->text().contains("3.0.0"));
    f.main->runCommand(Command::About);
    // Running the command a second time does not make a second about box.
    QCOMPARE(f.main->findChildren<TAboutBox*>().size(), 1);
    QTest::mouseClick(about->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    f.flush();
    // OK closes the box, and after the flush it is no longer registered, so the next run opens a
    // new one.
    QVERIFY(!f.main->openWindow(Command::About));
    f.main->runCommand(Command::About);
    QVERIFY(f.main->openWindow(Command::About));
}

void TestMainWindow::splashClosesItselfThenLoginRuns() {
    UiHarness ui;
    TestDatabase t;
    test::copyProgramAssets(t.programDir());
    Tfrm_logo splash(t.programDir());
    // The splash lives on the stack, so it must not delete itself on close; deleting it on close
    // as well as at the end of scope would delete it twice.
    splash.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(splash.size(), QSize(399, 300));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    splash.start(200);
    QVERIFY(splash.isVisible());
    // The splash hides by itself within 3 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), 3000);

    // in the program the login follows the splash
    TF_Main main(t.db(), t.settings(), TF_Main::Options{true, true});
    main.show();
    // With these options the splash appears first, as a child of the main window.
    QTRY_VERIFY_WITH_TIMEOUT(main.findChild<Tfrm_logo*>(), 2000);
    QVERIFY(!main.findChild<TF_logon*>());
    // The login dialog appears only later, and by the end the splash is gone or hidden.
    QTRY_VERIFY_WITH_TIMEOUT(main.findChild<TF_logon*>(), 6000);
    QVERIFY(!main.findChild<Tfrm_logo*>() || main.findChild<Tfrm_logo*>()->isHidden());
}

void TestMainWindow::activationStartsLogin() {
    Fixture f(true, TF_Main::Options{false, true});
    f.main->show();
    f.main->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(f.main->findChild<TF_logon*>(), 3000);
    auto* login = f.main->findChild<TF_logon*>();
    QVERIFY(login->isVisible());
    QVERIFY(login->isModal());
    // Only the password is set; the user field keeps the default name it was filled with.
    login->findChild<QLineEdit*>("edt_PASS")->setText("quay");
    // check() is called directly instead of clicking OK.
    login->check();
    QVERIFY(f.main->isLoggedIn());
    // For the default account the operator name comes out in upper case, whatever case was typed.
    QCOMPARE(f.main->operatorName(), QString("QUAY"));
    QVERIFY(qobject_cast<TF_guide*>(f.main->openWindow(Command::NavigationMap)));
    // activating again does not ask again
    f.flush();
    f.main->activateWindow();
    QTest::qWait(50);
    // A second activation, after 50 ms, does not open another login dialog.
    QVERIFY(!f.main->findChild<TF_logon*>());
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
