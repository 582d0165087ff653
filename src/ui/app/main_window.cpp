#include "ui/app/main_window.h"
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

TF_Main::TF_Main(Database& db, AppSettings& settings, Options options, QWidget* parent)
    : QMainWindow(parent), m_db(db), m_settings(settings), m_options(options) {
    setObjectName(QStringLiteral("F_Main"));
    setWindowTitle(QStringLiteral("畅驰零担货运管理系统 3.0"));
    // an outage of the server is said once, from the first statement that finds it
    outageNotice::watch(m_db);
    connect(&m_db, &Database::waitingForServer, this, &TF_Main::showWaiting);
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    buildMenu();
    buildToolBar();
    buildStatusBar();
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("sc_MenuBar"));
    connect(f10, &QShortcut::activated, this, &TF_Main::openMenuBar);

    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("Timer1"));
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &TF_Main::updateClock);
    m_clock->start();
    updateClock();
    // every key and mouse input of the application counts as work for the idle lock
    m_idleLimitMs =
        qMax(0,
             m_settings.value(QStringLiteral("Login/IdleMinutes"), QStringLiteral("30")).toInt()) *
        60000ll;
    m_lastInput = QDateTime::currentMSecsSinceEpoch();
    qApp->installEventFilter(this);
    auto* idle = new QTimer(this);
    idle->setObjectName(QStringLiteral("tmr_Idle"));
    idle->setInterval(500);
    connect(idle, &QTimer::timeout, this, &TF_Main::lockIfIdle);
    idle->start();

    setWindowFactory(Command::NavigationMap, [](TF_Main& main) {
        return new TF_guide(main.settings().programDir(),
                            [&main](Command c) { main.runCommand(c); });
    });
    setWindowFactory(Command::About, [](TF_Main& main) {
        return new TAboutBox(main.database(), main.settings().programDir());
    });
    registerWindows(*this);
}

TF_Main::~TF_Main() {
    for (const QPointer<QWidget>& d : std::as_const(m_dialogs))
        delete d.data();
}

void TF_Main::buildMenu() {
    const auto names = actionNames();
    auto add = [&](QWidget* owner, Command c) {
        auto* a = new QAction(commandCaption(c), this);
        a->setObjectName(names.value(c));
        connect(a, &QAction::triggered, this, [this, c] { runCommand(c); });
        owner->addAction(a);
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
    const QString spare = QStringLiteral("XGKVZMJHYW");
    QString used;
    QList<QAction*> without;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator() || a->text().contains(u'&'))
            continue;
        const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
        const QChar key = preferred.value(name);
        if (key.isNull() || used.contains(key)) {
            without << a;
            continue;
        }
        a->setText(QStringLiteral("%1(&%2)").arg(a->text()).arg(key));
        used += key;
    }
    // a menu added later takes a letter still free
    for (QAction* a : std::as_const(without))
        for (QChar key : spare)
            if (!used.contains(key)) {
                a->setText(QStringLiteral("%1(&%2)").arg(a->text()).arg(key));
                used += key;
                break;
            }
}

void TF_Main::openMenuBar() {
    // F10, as in desktop programs: the first menu opens, the arrows go on from there
    QMenuBar* bar = menuBar();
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
        connect(a, &QAction::triggered, m_actions.value(c), &QAction::trigger);
        tb->addAction(a);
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
    if (m_waiting)
        return;
    m_waiting = true;
    // Said while the statement still waits, so painted now: the program does not come back
    // to its event loop before the answer.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    statusBar()->showMessage(QStringLiteral("正在等待服务器…"));
    statusBar()->repaint();
    QTimer::singleShot(0, this, [this] {
        QGuiApplication::restoreOverrideCursor();
        statusBar()->clearMessage();
        m_waiting = false;
    });
}

void TF_Main::updateClock() {
    const QDateTime now = QDateTime::currentDateTime();
    m_panels[3]->setText(now.toString(QStringLiteral("yyyy年M月d日 hh:mm:ss")));
}

void TF_Main::setWindowFactory(Command c, WindowFactory factory) {
    m_factories.insert(c, std::move(factory));
}

QWidget* TF_Main::openWindow(Command c) const {
    QWidget* w = m_open.value(c).window;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
        return sub->widget();
    return w;
}

bool TF_Main::closeChildren() {
    m_mdi->closeAllSubWindows();
    // the data dictionary and the about box show the data too
    for (const QPointer<QWidget>& d : std::as_const(m_dialogs))
        if (d && d->isVisible())
            d->close();
    QCoreApplication::sendPostedEvents(
        nullptr, QEvent::DeferredDelete); // their lists let go of the database
    if (anyChildOpen())
        return false;
    for (const QPointer<QWidget>& d : std::as_const(m_dialogs))
        if (d && d->isVisible())
            return false;
    return true;
}

QStringList TF_Main::openChildTitles() const {
    QStringList titles;
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (!sub->isHidden())
            titles << (sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle());
    return titles;
}

bool TF_Main::anyChildOpen() const {
    // the about box and the data dictionary are windows of their own, not child windows:
    // they close with the program
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (!sub->isHidden())
            return true;
    return false;
}

void TF_Main::applyRights() {
    const Actor& who = m_db.actor();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setEnabled(roleMayUse(who.role, it.key()));
    m_panels[0]->setText(QStringLiteral("用户：%1").arg(who.displayName));
    m_panels[1]->setText(QStringLiteral("角色：%1").arg(roleName(who.role)));
}

void TF_Main::runCommand(Command c) {
    // the navigation map and the keyboard reach commands too: the same rule as the menu
    if (!roleMayUse(m_db.actor().role, c)) {
        ShowPrompt(this,
                   QStringLiteral("您的角色（%1）不能使用“%2”。")
                       .arg(roleName(m_db.actor().role), commandCaption(c)),
                   QStringLiteral("I"));
        return;
    }
    switch (c) {
    case Command::ChangePassword:
        changePasswordCommand();
        return;
    case Command::Login:
        loginCommand();
        return;
    case Command::Exit:
        exitCommand();
        return;
    case Command::Backup:
        backupCommand(this, m_db, m_settings);
        return;
    case Command::Restore:
        restoreCommand(this, m_db, m_settings,
                       [](QWidget* main) { return static_cast<TF_Main*>(main)->closeChildren(); });
        return;
    default:
        openChild(c);
        return;
    }
}

void TF_Main::openChild(Command c) {
    // An open window of this kind comes to the front instead of a second one.
    if (c != Command::DataDictionary) {
        QWidget* open = m_open.value(c).window;
        if (open && !open->isHidden()) { // a closed window may wait a moment for its deletion
            if (c == Command::About)
                return;
            if (auto* sub = qobject_cast<QMdiSubWindow*>(open)) {
                m_mdi->setActiveSubWindow(sub);
                if (c != Command::ClientAccounts)
                    sub->showMaximized();
                else
                    sub->show();
                giveKeysTo(sub);
            } else {
                open->show();
                open->raise();
                open->activateWindow();
            }
            return;
        }
    }
    // a window opened while the server is out of reach would start without what it reads
    // first (its station, its lists) and stay so: it waits for the connection
    if (m_db.offline() && c != Command::About && c != Command::NavigationMap) {
        ShowPrompt(
            this,
            QStringLiteral("服务器连接恢复之前不能打开“%1”：程序正在自动重新连接，连上后再打开。")
                .arg(commandCaption(c)),
            QStringLiteral("I"));
        return;
    }
    const WindowFactory factory = m_factories.value(c);
    if (!factory) {
        ShowPrompt(this, QStringLiteral("“%1”功能还没有提供。").arg(commandCaption(c)),
                   QStringLiteral("I"));
        return;
    }
    QWidget* w = factory(*this);
    if (!w)
        return;
    w->setAttribute(Qt::WA_DeleteOnClose);

    // The about box and the data dictionary live outside the frame.
    if (c == Command::About || c == Command::DataDictionary) {
        w->setParent(this, w->windowFlags() | Qt::Window);
        m_dialogs << QPointer<QWidget>(w);
        if (c == Command::About)
            m_open[c].window = w;
        w->show();
        return;
    }

    QMdiSubWindow* sub = m_mdi->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(w->windowTitle());
    sub->setWindowIcon(w->windowIcon());
    // a window that closes itself takes its frame with it
    connect(w, &QObject::destroyed, sub, [sub] { sub->close(); });
    m_open[c].window = sub;
    if (c == Command::ClientAccounts || c == Command::DriverAccounts) {
        // the two accounts are small fixed windows with a dialog border, not maximised
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint);
        sub->show();
        sub->adjustSize();
        sub->setFixedSize(sub->size());
    } else {
        sub->showMaximized();
    }
    // the server was found out of reach while the window started: it would stay without what
    // it could not read, so it closes again (the outage's own message has said why)
    if (m_db.offline()) {
        sub->close();
        ShowPrompt(
            this,
            QStringLiteral("服务器连接恢复之前不能打开“%1”：程序正在自动重新连接，连上后再打开。")
                .arg(commandCaption(c)),
            QStringLiteral("I"));
        return;
    }
    giveKeysTo(sub);
}

void TF_Main::giveKeysTo(QMdiSubWindow* sub) {
    // The window opened takes the keys: its own Alt letters and Tab, not the map, the menu or
    // the toolbar it was opened from. Once the event that opened it is over (Enter on the map
    // is still being handled here), the focus goes to the control the window chose, or to its
    // first one that takes focus.
    // The frame may become active again only later (a menu closing gives the activation back
    // and with it the focus the frame had before): then once more.
    m_keysTo = sub;
    QTimer::singleShot(0, sub, [this, sub] { focusInto(sub); });
}

void TF_Main::focusInto(QMdiSubWindow* sub) {
    QWidget* w = sub ? sub->widget() : nullptr;
    if (!w || sub->isHidden())
        return;
    m_mdi->setActiveSubWindow(sub);
    if (w->isAncestorOf(QApplication::focusWidget()))
        return;
    QWidget* target = w->focusWidget();
    for (QWidget* next = w->nextInFocusChain(); !target && next && next != w;
         next = next->nextInFocusChain())
        if (w->isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus))
            target = next;
    (target ? target : w)->setFocus(Qt::OtherFocusReason);
}

void TF_Main::loginCommand() {
    if (m_login)
        return;
    // another person takes over: what the one before had open closes first (each window
    // asking about its unsaved work); a window kept open keeps that person at work
    if (m_loggedIn && !closeChildren())
        return;
    show();
    auto* login = new TF_logon(m_settings, this);
    login->setDatabase(&m_db);
    login->setBeforeExit([this] { return closeChildren(); });
    m_login = login;
    connect(login, &TF_logon::loginSucceeded, this, [this](const QString& user) {
        m_loggedIn = true;
        m_operator = user;
        setCurrentOperator(user);
        applyRights();
        emit loggedIn();
        openChild(Command::NavigationMap);
    });
    // The frame takes the keys and clicks again once the login has gone. Nothing else gives
    // it back where no window manager runs: the first click would only make it active, and
    // a press that came while it turned active was lost.
    connect(login, &QDialog::finished, this, [this] {
        if (isVisible()) {
            raise();
            activateWindow();
        }
    });
    login->open();
}

bool TF_Main::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        m_lastInput = QDateTime::currentMSecsSinceEpoch();
        break;
    case QEvent::Show:
        // a window that comes up while locked (a message of a timer, say) waits off the screen too
        if (m_lock && watched->isWidgetType())
            takeOffScreen(static_cast<QWidget*>(watched));
        break;
    case QEvent::Shortcut:
        if (blockedByModal(watched))
            return true;
        break;
    case QEvent::WindowActivate:
        if (watched == this && m_keysTo) {
            // after whatever the activation restored
            QTimer::singleShot(0, this, [this, sub = m_keysTo] {
                if (sub && sub == m_mdi->activeSubWindow())
                    focusInto(sub);
            });
            m_keysTo = nullptr;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

bool TF_Main::blockedByModal(QObject* receiver) const {
    // While a window waits for its answer (the driver window after a new vehicle, say), the
    // windows under it take no keys: a window manager that left the activation with the frame
    // would otherwise let Alt+C close 车辆管理 behind the window the person meant to close.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    QList<QWidget*> widgets;
    if (receiver->isWidgetType()) {
        widgets << static_cast<QWidget*>(receiver);
    } else if (auto* action = qobject_cast<QAction*>(receiver)) {
        for (QObject* o : action->associatedObjects())
            if (o->isWidgetType())
                widgets << static_cast<QWidget*>(o);
    } else if (auto* shortcut = qobject_cast<QShortcut*>(receiver)) {
        if (auto* owner = qobject_cast<QWidget*>(shortcut->parent()))
            widgets << owner;
    }
    for (QWidget* w : std::as_const(widgets))
        for (QWidget* top = w->window(); top;
             top = top->parentWidget() ? top->parentWidget()->window() : nullptr)
            if (top == modal)
                return false; // the modal window's own, or of a window it opened
    return !widgets.isEmpty();
}

void TF_Main::takeOffScreen(QWidget* w) {
    if (!w->isWindow() || w == m_lock || w->testAttribute(Qt::WA_DontShowOnScreen))
        return; // a window never on the screen stays as it is
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return;
    default:
        break;
    }
    // WA_DontShowOnScreen withdraws the window from the screen while Qt keeps it shown: a
    // plain hide() would end the loop of a dialog waiting in exec().
    w->setAttribute(Qt::WA_DontShowOnScreen, true);
    m_offScreen << QPointer<QWidget>(w);
}

void TF_Main::lockIfIdle() {
    // a unit of work under way (a print's progress lets timers run) ends first: no
    // transaction waits behind the lock
    if (m_locked || !m_loggedIn || m_idleLimitMs <= 0 || m_db.inTransaction())
        return;
    if (QDateTime::currentMSecsSinceEpoch() - m_lastInput < m_idleLimitMs)
        return;
    m_locked = true;
    // open menus and lists close; every window, the login and dialogs waiting for an answer
    // included, leaves the screen and stays open as it is
    while (QWidget* popup = QApplication::activePopupWidget())
        if (!popup->close())
            break;
    QPointer<QWidget> active = QApplication::activeWindow();
    LockDialog lock(m_db, m_settings, int(m_idleLimitMs / 60000));
    m_lock = &lock;
    takeOffScreen(this);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w != this && w->isVisible())
            takeOffScreen(w);
    lock.exec();
    m_lock = nullptr;
    // back in the order they were taken, the frame first; the window worked in last on top
    for (const QPointer<QWidget>& w : std::as_const(m_offScreen)) {
        if (!w)
            continue;
        w->setAttribute(Qt::WA_DontShowOnScreen, false);
        if (w->isVisible() && w->windowHandle())
            w->windowHandle()->setVisible(true);
    }
    m_offScreen.clear();
    if (active && active->isVisible()) {
        active->raise();
        active->activateWindow();
    }
    m_locked = false;
    m_lastInput = QDateTime::currentMSecsSinceEpoch();
}

void TF_Main::changePasswordCommand() {
    if (!m_db.ensureOpen() || !users::anyAccount(m_db) || m_db.actor().userId == 0) {
        ShowPrompt(this,
                   QStringLiteral("这个数据库还没有用户账号：system.ini 中的账号请用 freightdesk "
                                  "--set-password 修改密码。"),
                   QStringLiteral("I"));
        return;
    }
    PasswordDialog dialog(m_db, PasswordDialog::Own, {}, this);
    if (dialog.exec() == QDialog::Accepted)
        ShowPrompt(this, QStringLiteral("密码已修改。"), QStringLiteral("I"));
}

void TF_Main::exitCommand() {
    if (anyChildOpen()) {
        // say what keeps the program open, and offer to close it
        const QStringList open = openChildTitles();
        if (!ShowPrompt(this,
                        QStringLiteral("还有窗口开着：%1。\n关闭这些窗口并退出主程序吗？")
                            .arg(open.join(QStringLiteral("、"))),
                        QStringLiteral("Q")))
            return;
        if (!closeChildren())
            return; // a window kept its unsaved work: the program goes on
        m_db.close();
        close();
        return;
    }
    m_db.close();
    if (ShowPrompt(this, QStringLiteral("确定要退出主程序吗？"), QStringLiteral("Q")))
        close();
}

void TF_Main::showSplash() {
    auto* splash = new Tfrm_logo(m_settings.programDir(), this);
    m_splash = splash;
    connect(splash, &QObject::destroyed, this, [this] {
        if (m_options.autoLogin && !m_loggedIn && isVisible())
            loginCommand();
    });
    splash->start();
}

void TF_Main::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (m_options.splash)
        QTimer::singleShot(0, this, &TF_Main::showSplash);
}

void TF_Main::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && m_options.autoLogin &&
        !m_loggedIn && !m_splash && !m_login)
        QTimer::singleShot(0, this, [this] {
            if (!m_loggedIn && !m_splash && !m_login)
                loginCommand();
        });
}

void TF_Main::closeEvent(QCloseEvent* e) {
    // Child windows decide for themselves: one with unsaved work may keep the program open.
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (!sub->isHidden()) {
            e->ignore();
            return;
        }
    for (const QPointer<QWidget>& d : std::as_const(m_dialogs))
        if (d && !d->close()) {
            e->ignore();
            return;
        }
    m_clock->stop();
    e->accept();
}

} // namespace freight
