#pragma once

#include <QDialog>
#include <QWidget>

class QComboBox;
class QSqlQueryModel;
class QStandardItemModel;
class QTableView;

namespace freight {

class UiSession;

class Database;
class FieldRowsModel;

// "数据表字段编辑": the column descriptions of the data dictionary, edited in place.
class Tfrm_Field : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_Field(Database& db, UiSession& session, QWidget* parent = nullptr);

    void fillTables();      // the table list, then the rows of its first table
    void showRows();        // the rows of the chosen table, or all rows
    void moveRow(int step); // 上移 (-1) and 下移 (+1)
    void generate();        // 初始表字段
    void editTables();      // 编辑数据表

protected:
    void showEvent(QShowEvent* e) override;

private:
    Database& m_db;
    UiSession& m_session;
    bool m_shown = false;
    QComboBox* m_tables;
    QTableView* m_grid;
    FieldRowsModel* m_model;
};

// "数据表信息设置": the tables of the data dictionary and their Chinese names.
class Tfrm_table : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_table(Database& db, UiSession& session, QWidget* parent = nullptr);

    void reload();
    void insertRow();
    void deleteRow();
    bool post();

protected:
    // Rows typed into the grid are kept when the editor closes, as a grid keeps a row it leaves.
    void done(int result) override;

private:
    Database& m_db;
    UiSession& m_session;
    QTableView* m_grid;
    QStandardItemModel* m_model;
};

} // namespace freight
