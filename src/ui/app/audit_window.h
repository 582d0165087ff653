#pragma once

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

namespace freight {

class Database;
class PagedListModel;

// 操作日志: the trail of changes, newest first, read a page at a time, narrowed by a date
// range, a user, a document or record number and an action; printable and exportable.
// Nothing in it can be changed or deleted here.
class AuditWindow : public QWidget {
    Q_OBJECT
public:
    explicit AuditWindow(Database& db, QWidget* parent = nullptr);
    PagedListModel* model() const { return m_model; }

public slots:
    bool find();
    void print();
    void exportToExcel();

private:
    void readWhole();

    Database& m_db;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_user = nullptr;
    QLineEdit* m_key = nullptr;
    QComboBox* m_action = nullptr;
    QTableView* m_grid = nullptr;
    QPlainTextEdit* m_changes = nullptr;
    PagedListModel* m_model = nullptr;
};

} // namespace freight
