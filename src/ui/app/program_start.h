#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

#include "ui/app/main_window.h"

class QLabel;
class QTimer;
class QToolButton;
class QWidget;

namespace freight {

class AppSettings;
class Database;

namespace safekeeping {
class OpenMark;
class StartWork;
} // namespace safekeeping

// The start of the program with windows: what must hold before the first window (a file
// that is there, can be written, has the program's tables and nothing foreign in it), the
// main window, and once it is up the check of the embedded file's pages and the day's
// backup in the background, shown in the status line with a 取消. Damage found then stops
// the program as the check before the window does. A server is checked as before.
class ProgramStart : public QObject {
    Q_OBJECT
public:
    ProgramStart(Database& db, AppSettings& settings, TF_Main::Options options = {},
                 QObject* parent = nullptr);
    ~ProgramStart() override;

    // False when the program must not start (the user has been told why); otherwise the main
    // window is showing.
    bool start();

    TF_Main* window() const { return m_window.get(); }
    // The work after the first window; null before it starts and on a server.
    safekeeping::StartWork* work() const { return m_work; }

private:
    void startWork();
    // A status line of the work: in the main window's status bar, and in the login while
    // it waits for its answer (the main window takes no clicks then).
    void addStatusLine(QWidget* owner);
    void showStatus(const QString& text, bool cancellable);
    void stopForDamage(const QString& problem, const QString& detail);
    QString wayOut() const;
    bool stop(const QString& problem);
    bool stopSaying(const QString& problem);
    bool eventFilter(QObject* watched, QEvent* e) override;

    Database& m_db;
    AppSettings& m_settings;
    TF_Main::Options m_options;
    std::unique_ptr<safekeeping::OpenMark> m_mark;
    std::unique_ptr<TF_Main> m_window;
    safekeeping::StartWork* m_work = nullptr; // a child of this object
    bool m_checkDue = false;
    bool m_backupDue = false;
    struct StatusLine {
        QPointer<QWidget> panel;
        QPointer<QLabel> text;
        QPointer<QToolButton> cancel;
    };
    QList<StatusLine> m_lines;
    QString m_status; // what the lines say; empty: they are hidden
    bool m_cancellable = false;
    QTimer* m_hideStatus = nullptr;
};

} // namespace freight
