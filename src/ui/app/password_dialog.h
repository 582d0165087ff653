#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace freight {

class Database;
class Session;

// Changes the password of the one logged in: the new one typed twice, and the old one unless
// it was just typed at the login (a password that must be changed before any work).
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { Own, Forced };
    PasswordDialog(Database& db, const Session& session, Mode mode, const QString& oldPassword = {},
                   QWidget* parent = nullptr);

public slots:
    void save();

private:
    Database& m_db;
    const Session& m_session;
    QString m_knownOld;
    QLineEdit* m_old = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_again = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace freight
