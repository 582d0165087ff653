#pragma once

#include <QDateTime>
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace freight {

class AppSettings;
class AnimationLabel;
class Database;
class UiSession;

// The login: the accounts of the database (on a server with a login per person, the server
// checks the name and password by letting the person connect); three wrong tries or a cancel
// end the program. A server that cannot be reached is said without using up a try.
class TF_logon : public QDialog {
    Q_OBJECT
public:
    explicit TF_logon(AppSettings& settings, QWidget* parent = nullptr);

    int attempt() const { return m_attempt; }
    // The database whose accounts are checked; without one (or one without accounts on an
    // embedded file) the account of system.ini is.
    void setDatabase(Database* db) { m_db = db; }
    // The one at work in the program: a login that succeeds makes it the person logged in.
    void setSession(UiSession* session) { m_session = session; }
    // Asked before a cancel or the third wrong try ends the program: the open windows close
    // first, each asking about unsaved work; false (one stays open) keeps the program running.
    void setBeforeExit(std::function<bool()> closeWindows) {
        m_beforeExit = std::move(closeWindows);
    }
    // Work of the program running meanwhile (the file's check at start), under the fields:
    // the login waits for its answer, so the main window's status line cannot be reached.
    void addStatusLine(QWidget* line);

public slots:
    void check();  // 确定
    void cancel(); // 取消

signals:
    void loginSucceeded(const QString& userName);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override;

private:
    bool handleKey(QKeyEvent* ke);
    void endProgram();
    void refuse(const QString& why, int waitSeconds);
    // Shows the message with, while the account must wait, the time left counting down.
    void say(const QString& text, int waitSeconds = 0);
    void showWait();

    AppSettings& m_settings;
    Database* m_db = nullptr;
    UiSession* m_session = nullptr;
    std::function<bool()> m_beforeExit;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_pass = nullptr;
    QLabel* m_message = nullptr; // a wrong account, said in the window itself
    QVBoxLayout* m_rows = nullptr;
    QString m_said; // its text without the wait
    QTimer* m_waitClock = nullptr;
    QDateTime m_waitUntil;
    AnimationLabel* m_animation = nullptr;
    int m_attempt = 1;
    bool m_mayClose = false;
    bool m_shown = false;
};

} // namespace freight
