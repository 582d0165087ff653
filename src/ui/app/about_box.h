#pragma once

#include <QDialog>

namespace freight {

class Database;

// "关于": product line, the program's version and the database engine with its version.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(Database& db, const QString& programDir, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace freight
