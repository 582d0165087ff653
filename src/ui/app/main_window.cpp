#include "ui/app/main_window.h"
#include "core/auth/users.h"
#include "core/db/database.h"
#include "core/db/draft_saves.h"
#include "ui/app/lock_dialog.h"
#include "ui/app/password_dialog.h"
#include <QGuiApplication>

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

TF_Main::TF_Main(Database& db, AppSettings& settings, Options options, QWidget* parent)
    : QMainWindow(parent), m_db(db), m_settings(settings), m_options(options) {
    setObjectName(QStringLiteral("F_Main"));
    setWindowTitle(QStringLiteral("畅驰零担货运管理系统 3.0"));
    // an outage of the server is said once, from the first statement that finds it
    outageNotice::watch(m_db);
    connect(&m_db, &Database::waitingForServer, this, &TF_Main::showWaiting);
    connect(&m_db, &Database::checkingSave, this, [this] { showBusy(draftSaves::kChecking); });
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
    if (m_waiting) // gone before the program was idle again: the busy cursor goes with it
        QGuiApplication::restoreOverrideCursor();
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
    const Actor& who = m_session.person();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setEnabled(roleMayUse(who.role, it.key()));
    m_panels[0]->setText(QStringLiteral("用户：%1").arg(who.displayName));
    m_panels[1]->setText(QStringLiteral("角色：%1").arg(roleName(who.role)));
}

void TF_Main::runCommand(Command c) {
    // the navigation map and the keyboard reach commands too: the same rule as the menu
    if (!roleMayUse(m_session.person().role, c)) {
        ShowPrompt(this,
                   QStringLiteral("您的角色（%1）不能使用“%2”。")
                       .arg(roleName(m_session.person().role), commandCaption(c)),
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
    login->setSession(&m_session);
    login->setBeforeExit([this] { return closeChildren(); });
    m_login = login;
    connect(login, &TF_logon::loginSucceeded, this, [this] {
        m_loggedIn = true;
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

void TF_Main::changePasswordCommand() {
    if (!m_db.ensureOpen() || !users::anyAccount(m_db) || m_session.person().userId == 0) {
        ShowPrompt(this,
                   QStringLiteral("这个数据库还没有用户账号：system.ini 中的账号请用 freightdesk "
                                  "--set-password 修改密码。"),
                   QStringLiteral("I"));
        return;
    }
    PasswordDialog dialog(m_db, m_session, PasswordDialog::Own, {}, this);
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
