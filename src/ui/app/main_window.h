#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>

#include "ui/app/commands.h"
#include "ui/common/session.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenuBar;
class QTimer;

namespace freight {

class AppSettings;
class Database;

// The frame of the running program: menu, toolbar, status bar with the clock, and one
// registry of child windows. Every menu item opens its window through the registry.
class TF_Main : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        bool splash = true;    // show the splash when first shown
        bool autoLogin = true; // run the login when activated while nobody is logged in
    };
    // Makes the widget of a child window; the main window places it.
    using WindowFactory = std::function<QWidget*(TF_Main&)>;

    TF_Main(Database& db, AppSettings& settings, Options options, QWidget* parent = nullptr);
    TF_Main(Database& db, AppSettings& settings, QWidget* parent = nullptr)
        : TF_Main(db, settings, Options{}, parent) {}
    ~TF_Main() override;

    Database& database() { return m_db; }
    AppSettings& settings() { return m_settings; }
    QMdiArea* mdiArea() const { return m_mdi; }
    bool isLoggedIn() const { return m_loggedIn; }
    // The one at work: set by the login, given to the windows the frame opens.
    UiSession& session() { return m_session; }
    // The user name of the login, for documents that name their operator.
    QString operatorName() const { return m_session.operatorName(); }

    // Registers how the window of a command is made; windows plug in with one call each.
    void setWindowFactory(Command c, WindowFactory factory);
    // Runs a menu command: opens (or brings up) its window, or logs in, or exits.
    void runCommand(Command c);
    // Closes every child window and the windows beside the frame (the data dictionary, the
    // about box); false when one stays open (unsaved work kept).
    bool closeChildren();
    // The open window of a command, if any.
    QWidget* openWindow(Command c) const;
    QAction* menuAction(Command c) const { return m_actions.value(c); }
    QLabel* statusPanel(int index) const { return m_panels.value(index); }

    void loginCommand();
    void exitCommand();
    // How long the program may stay untouched before it locks ([Login] IdleMinutes, 30 by
    // default, 0 for never); tests set a shorter time.
    void setIdleLimit(qint64 ms) { m_idleLimitMs = ms; }
    bool isLocked() const { return m_locked; }
    void changePasswordCommand();
    // Menu items and toolbar buttons follow the role of the one logged in.
    void applyRights();

signals:
    void loggedIn();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Registration {
        QPointer<QWidget> window; // the top-level or the MDI sub-window
    };

    void buildMenu();
    void giveMenusKeys(QMenuBar* bar);
    void openMenuBar();
    void buildToolBar();
    void buildStatusBar();
    void updateClock();
    // A statement waits on the server: the busy cursor and a word in the status line, until
    // the program is idle again.
    void showWaiting();
    // The busy cursor and what the program waits for, painted now, until it is idle again.
    void showBusy(const QString& what);
    bool m_waiting = false;
    void openChild(Command c);
    void giveKeysTo(QMdiSubWindow* sub);
    void focusInto(QMdiSubWindow* sub);
    QPointer<QMdiSubWindow> m_keysTo; // the window just opened, until the frame is active with it
    void showSplash();
    bool anyChildOpen() const;
    QStringList openChildTitles() const;          // the captions of the open child windows
    bool blockedByModal(QObject* receiver) const; // a key for a window under a modal one

    Database& m_db;
    AppSettings& m_settings;
    Options m_options;
    QMdiArea* m_mdi = nullptr;
    QTimer* m_clock = nullptr;
    qint64 m_idleLimitMs = 0;
    qint64 m_lastInput = 0; // msecs since the epoch of the last key or mouse input
    bool m_locked = false;
    void lockIfIdle();
    // While locked every window of the program is off the screen but the lock: taken off
    // the screen without being hidden, so that dialogs waiting in their own loops (a print
    // preview, a question, the login) go on waiting, and come back as they were.
    void takeOffScreen(QWidget* w);
    QPointer<QWidget> m_lock;
    QList<QPointer<QWidget>> m_offScreen;
    QList<QLabel*> m_panels;
    QHash<Command, QAction*> m_actions;
    QHash<Command, WindowFactory> m_factories;
    QHash<Command, Registration> m_open;
    QList<QPointer<QWidget>> m_dialogs; // windows outside the frame, several at a time
    QPointer<QWidget> m_splash;
    QPointer<QWidget> m_login;
    bool m_loggedIn = false;
    bool m_shownOnce = false;
    UiSession m_session;
};

} // namespace freight
