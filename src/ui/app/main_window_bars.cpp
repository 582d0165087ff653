/*
 * Builds the frame's menu bar, tool bar and status line, and shows the busy state while a
 * statement waits. Every menu item is an action that calls runCommand with its command and is kept
 * in m_actions. The tool bar buttons trigger those same actions, so buildMenu must run before
 * buildToolBar. The status line holds four fixed panels, and updateClock writes the time into the
 * last one. showWaiting and showBusy put up a message and the wait cursor, and a zero-delay timer
 * takes them down once control is back in the event loop.
 */
#include "ui/app/main_window.h"

// The main window's menu, tool bar and status line.
#include "core/auth/users.h"
#include "core/db/database.h"
#include "ui/app/lock_dialog.h"
#include "ui/app/password_dialog.h"

#include "ui/common/outage_notice.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "ui/app/about_box.h"
#include "ui/app/login_window.h"
#include "ui/app/navigation_map.h"
#include "ui/app/splash_window.h"
#include "ui/app/window_catalog.h"
#include "ui/common/prompts.h"
#include "ui/common/safekeeping_dialogs.h"
#include "ui/common/session.h"
namespace freight {

namespace {
// Object names given to the menu actions in buildMenu. A command missing from this table gets an
// empty object name through value().
QHash<Command, QString> actionNames() {
    return {{Command::Login, "mnu_Login"},
            {Command::DataDictionary, "mnu_DataTable"},
            {Command::Exit, "mnu_Exit"},
            {Command::Goods, "mnu_Goods"},
            {Command::GoodsKinds, "mnu_GoodsKinds"},
            {Command::Clients, "mnu_Client"},
            {Command::Areas, "mnu_Area"},
            {Command::Stations, "mnu_Stage"},
            {Command::Vehicles, "mnu_Truck"},
            {Command::ConsignmentEntry, "mnu_Shxx"},
            {Command::ConsignmentProcessing, "mnu_Get"},
            {Command::Dispatch, "mnu_Tydqy"},
            {Command::TicketBrowser, "mnu_Move"},
            {Command::Completion, "mnu_Tydwc"},
            {Command::DriverAccounts, "mnu_DrvAccount"},
            {Command::ClientAccounts, "mnu_ClientAccount"},
            {Command::NoteStatistics, "mnu_NoteStat"},
            {Command::BillStatistics, "mnu_BillStat"},
            {Command::NavigationMap, "mnu_Guide"},
            {Command::About, "mnu_About"},
            {Command::Backup, "mnu_Backup"},
            {Command::Restore, "mnu_Restore"},
            {Command::Users, "mnu_Users"},
            {Command::ChangePassword, "mnu_Password"},
            {Command::AuditLog, "mnu_AuditLog"},
            {Command::NoteImport, "mnu_Import"},
            {Command::Dashboard, "mnu_Dashboard"},
            {Command::Arrival, "mnu_Arrival"},
            {Command::ConsigneeNotice, "mnu_Notice"},
            {Command::Handover, "mnu_Handover"},
            {Command::Exceptions, "mnu_Exception"},
            {Command::ArrivalStatistics, "mnu_ArrivalStat"},
            {Command::DaySettlement, "mnu_DaySettlement"},
            {Command::CodBooks, "mnu_CodBooks"}};
}
} // namespace

void TF_Main::buildMenu() {
    const auto names = actionNames();
    // The owner can be a menu or the bar itself. Added to the bar (Vehicles, NavigationMap,
    // About), the action is a top-level item that runs its command at once instead of opening a
    // submenu.
    auto add = [&](QWidget* owner, Command c) {
        auto* a = new QAction(commandCaption(c), this);
        a->setObjectName(names.value(c));
        connect(a, &QAction::triggered, this, [this, c] { runCommand(c); });
        owner->addAction(a);
        // Kept by command so that menuAction, the tool bar and the rights all reach the same
        // action that the menu shows.
        m_actions.insert(c, a);
        return a;
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto menu = [&](const QString& caption, const char* name) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    QMenu* system = menu(QStringLiteral("系统管理"), "mnu_System");
    add(system, Command::Login);
    add(system, Command::DataDictionary);
    system->addSeparator();
    add(system, Command::Backup);
    add(system, Command::Restore);
    system->addSeparator();
    add(system, Command::Users);
    add(system, Command::ChangePassword);
    add(system, Command::AuditLog);
    system->addSeparator();
    add(system, Command::Exit);
    QMenu* goods = menu(QStringLiteral("货品管理"), "mnu_GoodsMenu");
    add(goods, Command::Goods);
    add(goods, Command::GoodsKinds);
    QMenu* clients = menu(QStringLiteral("客户管理"), "mnu_ClientMenu");
    add(clients, Command::Clients);
    add(clients, Command::Areas);
    add(clients, Command::Stations);
    add(bar, Command::Vehicles);
    QMenu* work = menu(QStringLiteral("作业管理"), "mnu_WorkMenu");
    for (Command c : {Command::ConsignmentEntry, Command::ConsignmentProcessing, Command::Dispatch,
                      Command::TicketBrowser, Command::Completion})
        add(work, c);
    work->addSeparator();
    for (Command c :
         {Command::Arrival, Command::ConsigneeNotice, Command::Handover, Command::Exceptions})
        add(work, c);
    work->addSeparator();
    add(work, Command::NoteImport);
    QMenu* accounts = menu(QStringLiteral("账务查询"), "mnu_AccountMenu");
    add(accounts, Command::DriverAccounts);
    add(accounts, Command::ClientAccounts);
    accounts->addSeparator();
    add(accounts, Command::DaySettlement);
    add(accounts, Command::CodBooks);
    QMenu* stats = menu(QStringLiteral("综合统计"), "mnu_StatMenu");
    add(stats, Command::Dashboard);
    stats->addSeparator();
    add(stats, Command::NoteStatistics);
    add(stats, Command::BillStatistics);
    add(stats, Command::ArrivalStatistics);
    add(bar, Command::NavigationMap);
    add(bar, Command::About);
    // Runs after every top-level item exists, because the accelerator letters are handed out over
    // the bar's full list of actions.
    giveMenusKeys(bar);
}

void TF_Main::giveMenusKeys(QMenuBar* bar) {
    // Alt+letter opens each menu. The letters are none that a child window's buttons use
    // (增加[&N], 关闭[&C], ...): the menu bar's keys count in every child window, and a key
    // two controls share only moves the focus between them.
    static const QHash<QString, QChar> preferred = {
        {QStringLiteral("mnu_System"), u'X'},     {QStringLiteral("mnu_GoodsMenu"), u'G'},
        {QStringLiteral("mnu_ClientMenu"), u'K'}, {QStringLiteral("mnu_Truck"), u'V'},
        {QStringLiteral("mnu_WorkMenu"), u'Z'},   {QStringLiteral("mnu_AccountMenu"), u'M'},
        {QStringLiteral("mnu_StatMenu"), u'J'},   {QStringLiteral("mnu_Guide"), u'H'},
        {QStringLiteral("mnu_About"), u'Y'}};
    // Letters for items with no preferred letter, tried in this order. After the nine preferred
    // letters are taken, only W is left.
    const QString spare = QStringLiteral("XGKVZMJHYW");
    QString used;
    QList<QAction*> without;
    for (QAction* a : bar->actions()) {
        // A caption that already has an ampersand keeps its own key and takes no letter from the
        // table.
        if (a->isSeparator() || a->text().contains(u'&'))
            continue;
        // A menu is looked up by its menu's object name. A plain action on the bar, such as
        // mnu_Truck, is looked up by its own name.
        const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
        const QChar key = preferred.value(name);
        if (key.isNull() || used.contains(key)) {
            without << a;
            continue;
        }
        // For example, a menu captioned with mnu_System's text becomes "text(&X)", so Alt+X opens
        // it.
        a->setText(QStringLiteral("%1(&%2)").arg(a->text()).arg(key));
        used += key;
    }
    // a menu added later takes a letter still free
    for (QAction* a : std::as_const(without))
        for (QChar key : spare)
            if (!used.contains(key)) {
                // An item goes without a key when every spare letter is already used.
                a->setText(QStringLiteral("%1(&%2)").arg(a->text()).arg(key));
                used += key;
                break;
            }
}

void TF_Main::openMenuBar() {
    // F10, as in desktop programs: the first menu opens, the arrows go on from there
    QMenuBar* bar = menuBar();
    // Hidden actions are skipped, so the first menu the person can see opens. If none is visible,
    // F10 does nothing.
    for (QAction* a : bar->actions())
        if (a->isVisible() && !a->isSeparator()) {
            bar->setFocus(Qt::ShortcutFocusReason);
            bar->setActiveAction(a);
            return;
        }
}

void TF_Main::buildToolBar() {
    QToolBar* tb = addToolBar(QStringLiteral("工具栏"));
    tb->setObjectName(QStringLiteral("ToolBar1"));
    tb->setMovable(false);
    tb->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto add = [&](const QString& caption, const char* name, Command c) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        // Relays to the menu's action, so a button and its menu item run the same code. The menu
        // action must already exist at this point.
        connect(a, &QAction::triggered, m_actions.value(c), &QAction::trigger);
        tb->addAction(a);
        // The button gets the action's name plus "_button", for example tbn_Login_button.
        tb->widgetForAction(a)->setObjectName(QLatin1String(name) + QStringLiteral("_button"));
        if (auto* b = qobject_cast<QToolButton*>(tb->widgetForAction(a)))
            b->setAutoRaise(true);
    };
    add(QStringLiteral(" 登录[&L]"), "tbn_Login", Command::Login);
    add(QStringLiteral(" 退出[&Q]"), "tbn_Exit", Command::Exit);
}

void TF_Main::buildStatusBar() {
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("stBar"));
    // Panel widths in pixels. Panel 3 is the clock written by updateClock, and statusPanel returns
    // null for any index outside 0 to 3.
    const int widths[] = {140, 140, 300, 200};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(sb);
        panel->setObjectName(QStringLiteral("stBar_panel%1").arg(i));
        panel->setFixedWidth(widths[i]);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        sb->addWidget(panel);
        m_panels << panel;
    }
}

void TF_Main::showWaiting() {
    // While m_waiting is set, the message already standing is kept and not overwritten.
    if (!m_waiting) // what else is waited for is said already
        showBusy(QStringLiteral("正在等待服务器…"));
}

void TF_Main::showBusy(const QString& what) {
    // Said while the statement still waits, so painted now: the program does not come back
    // to its event loop before the answer.
    statusBar()->showMessage(what);
    // Paints at once instead of waiting for the event loop, which does not run until the statement
    // returns.
    statusBar()->repaint();
    // The override cursor is a stack that each restore pops once. This guard keeps one set paired
    // with the one restore below.
    if (m_waiting)
        return;
    m_waiting = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A zero-delay timer fires only when the event loop runs again, which happens after the
    // waiting statement has returned. That is the point where the program counts as idle.
    QTimer::singleShot(0, this, [this] {
        QGuiApplication::restoreOverrideCursor();
        statusBar()->clearMessage();
        m_waiting = false;
    });
}

void TF_Main::updateClock() {
    const QDateTime now = QDateTime::currentDateTime();
    // Index 3 is the last panel, so buildStatusBar must have run before the clock is updated.
    m_panels[3]->setText(now.toString(QStringLiteral("yyyy年M月d日 hh:mm:ss")));
}

} // namespace freight
