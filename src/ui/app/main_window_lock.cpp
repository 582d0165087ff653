#include "ui/app/main_window.h"

// The main window's watch over input: keys and clicks kept from windows a modal one covers, and
// the lock after the idle time.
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
    LockDialog lock(m_db, m_session, m_settings, int(m_idleLimitMs / 60000));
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

} // namespace freight
