#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace freight {

class AppSettings;
class Database;

// Covers the program after it was left idle: only the password of the one logged in opens it
// again. Open windows and what they hold stay as they were.
class LockDialog : public QDialog {
    Q_OBJECT
public:
    LockDialog(Database& db, AppSettings& settings, int idleMinutes, QWidget* parent = nullptr);

public slots:
    void unlock();

protected:
    void reject() override {} // Esc does not open the program
    void closeEvent(QCloseEvent* e) override;

private:
    Database& m_db;
    AppSettings& m_settings;
    QLineEdit* m_pass = nullptr;
    QLabel* m_message = nullptr;
    bool m_open = false;
};

} // namespace freight
