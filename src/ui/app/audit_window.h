#pragma once

#include <QVariant>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

namespace freight {

class UiSession;

class Database;
class PagedListModel;

// 操作日志: the trail of changes, newest first, read a page at a time, narrowed by a date
// range, a user, a document or record number and an action; printable and exportable.
// Nothing in it can be changed or deleted here.
class AuditWindow : public QWidget {
    Q_OBJECT
public:
    explicit AuditWindow(Database& db, UiSession& session, QWidget* parent = nullptr);
    PagedListModel* model() const { return m_model; }
    // What the print and the export take at most: the newest rows of the filtered log.
    static constexpr int kWholeLogRows = 200000;

public slots:
    bool find();
    void print();
    void exportToExcel();

private:
    // Reads the rows to print or export (the whole filtered log, up to kWholeLogRows); when
    // the log has more, the user is told first and may stop. False: nothing to do.
    bool readWhole(const QString& what);

    Database& m_db;
    UiSession& m_session;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_user = nullptr;
    QLineEdit* m_key = nullptr;
    QComboBox* m_action = nullptr;
    QTableView* m_grid = nullptr;
    QPlainTextEdit* m_changes = nullptr;
    PagedListModel* m_model = nullptr;
    QString m_listSql; // the list as find() last read it
    QVariantList m_listBinds;
};

} // namespace freight
