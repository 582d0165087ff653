#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace freight {

class UiSession;

class Database;

// 用户管理: the accounts of the people who use the program. Adds, changes (name, station,
// role, active) and sets a new password, which its owner must change at the next login.
// Accounts are deactivated, never deleted: the trail of changes keeps naming them.
class UserWindow : public QWidget {
    Q_OBJECT
public:
    explicit UserWindow(Database& db, UiSession& session, QWidget* parent = nullptr);

public slots:
    void addUser();
    void saveUser();
    void resetPassword();

private:
    void reload(qint64 select = 0);
    void showCurrent();
    qint64 currentId() const;
    void say(const QString& text, bool error);

    Database& m_db;
    UiSession& m_session;
    QTableWidget* m_list = nullptr;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_station = nullptr;
    QComboBox* m_role = nullptr;
    QCheckBox* m_active = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace freight
