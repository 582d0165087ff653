#pragma once

#include <QDateTime>
#include <QDialog>

class QLabel;
class QLineEdit;
class QTimer;

namespace freight {

class AppSettings;
class Database;
class Session;

// Stands alone on the screen after the program was left idle (the main window hides every
// other window meanwhile): only the password of the one logged in opens it again. Wrong
// passwords count as failed logins of that account, with their growing wait. Open windows
// and what they hold stay as they were.
class LockDialog : public QDialog {
    Q_OBJECT
public:
    LockDialog(Database& db, const Session& session, AppSettings& settings, int idleMinutes,
               QWidget* parent = nullptr);

public slots:
    void unlock();

protected:
    void reject() override {} // Esc does not open the program
    void closeEvent(QCloseEvent* e) override;

private:
    void showWait();

    Database& m_db;
    const Session& m_session;
    AppSettings& m_settings;
    QLineEdit* m_pass = nullptr;
    QLabel* m_message = nullptr;
    QString m_said; // the message without the wait
    QTimer* m_waitClock = nullptr;
    QDateTime m_waitUntil;
    bool m_open = false;
};

} // namespace freight
