#pragma once

#include <QMainWindow>

class QMdiArea;
class QLabel;

namespace freight {

class Database;
class AppSettings;

// The frame of the running program: menu, toolbar, status bar, and the child windows.
class TF_Main : public QMainWindow {
    Q_OBJECT
public:
    TF_Main(Database& db, AppSettings& settings, QWidget* parent = nullptr);

    Database& database() { return m_db; }
    AppSettings& settings() { return m_settings; }
    QMdiArea* mdiArea() const { return m_mdi; }

private:
    Database& m_db;
    AppSettings& m_settings;
    QMdiArea* m_mdi = nullptr;
};

} // namespace freight
