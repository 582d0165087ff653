#pragma once

#include <QList>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

#include "core/db/captions.h"
#include "ui/lookup/skinned_frame.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSqlQueryModel;
class QTableView;

namespace freight {

class Database;
class PagedListModel;
class ResultModel;
struct OrderKey;
class TQVRDBComboBox;

// The parts of a lookup query, one line each; the query that runs is always these five
// lines in this order.
struct FindSql {
    QString select, from, where, orderBy, groupBy;
    QStringList lines() const;
    void clear() { *this = FindSql(); }
};

// A condition on the rows built by our own code (never from typed text), with its values.
struct RowFilter {
    QString where; // e.g. "status <> ?"
    QVariantList binds;
    bool isEmpty() const { return where.isEmpty(); }
};

// One column of a lookup result as the dialog sees it.
struct GridColumnInfo {
    QString field;
    QString caption;
    bool visible = true;
    ColumnKind kind = ColumnKind::Other;
};

// The sort of the lookup grids; it carries over from one lookup to the next.
struct GridSortPara {
    QString field;
    QString marker; // " DESC " or empty
};

// The query dialog: narrows the rows of a lookup with conditions, shows a totals row,
// sorts, prints, exports to a spreadsheet, and lets the user confirm one row.
class Tfrm_find : public Tfrm_moxNeoForm {
    Q_OBJECT
public:
    Tfrm_find(Database& db, QWidget* parent = nullptr);
    ~Tfrm_find() override;

    // Set up by the lookup before the dialog is shown.
    bool openResult(const FindSql& sql, const QVariantList& binds, const RowFilter& callerFilter,
                    QString* error);
    // The column that tells the result's rows apart (a table's key). With it the result is
    // read a page at a time, in any sort; without it, whole. Set before openResult.
    void setRowKey(const QString& column) { m_rowKey = column; }
    void setDetail(const QString& subSql, const QString& primaryKey, const QString& subTitles);
    void setColumnCaptions(const QString& fieldsDisplayName);
    void setDatabaseKind(const QString& kind); // "Access", "Sqlserver", "Oracle" or empty

    // Prepares the dialog as it is when it opens (fields, lists, value editors).
    void prepare();

    bool isConfirmed() const { return m_confirmed; }
    void setConfirmed(bool c) { m_confirmed = c; }

    // The result as the grid shows it.
    int resultRowCount() const; // rows the result holds, without the totals row (reads them all)
    // The rows the result holds, counted no further than limit (reads no more than that).
    int resultRowsUpTo(int limit) const;
    int fieldCount() const;
    QSqlRecord resultRecord() const;       // the field names and kinds
    QVariantList currentRowValues() const; // the current row; nulls when there is none
    QString fieldName(int column) const;

    // The conditions, as listed and as filter texts.
    QStringList conditionTexts() const;
    QStringList filterTexts() const;
    // All filter texts joined, left-trimmed, in upper case: the filter as it reads.
    QString currentFilterText() const;
    static GridSortPara& sortState();

public slots:
    bool AddCondition();
    void RemoveCondition();
    void confirm();
    void cancel();
    void sortByColumn(int column);
    void toggleCompact();
    void setTotalsShown(bool shown);
    void print();
    void exportToExcel();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Condition {
        QString connective; // "AND" / "OR" / empty for the first
        QString field;
        QString op;    // LIKE > >= < <= <> =
        QString value; // as typed, upper case
        ColumnKind kind;
    };

    void buildUi();
    void fieldOrOperatorChanged();
    bool reapplyConditions(); // false when the filter was rejected
    bool requery(QString* error);
    // The result with the conditions in force, and the order a sort reads it in.
    QString resultSql(QVariantList* binds) const;
    QList<OrderKey> orderFor(const GridSortPara& sort) const;
    bool keyed() const; // read a page at a time by the row key
    void layoutColumns();
    void refreshDetail();
    void locateWhileTyping();
    ColumnKind fieldKind(int index) const;
    bool isTextKind(ColumnKind k) const;
    bool isDateKind(ColumnKind k) const;
    QString baseSql() const;

    Database& m_db;
    FindSql m_sql;
    QVariantList m_binds;
    RowFilter m_callerFilter;
    bool m_callerFilterActive = false;
    QString m_where; // the conditions as bound SQL
    QVariantList m_whereBinds;
    QList<Condition> m_conditions;
    QList<GridColumnInfo> m_columns;
    QString m_kind = QStringLiteral("Access");
    QString m_subSql, m_primaryKey, m_subTitles;
    bool m_confirmed = false;
    bool m_lastKeyEnter = false;
    bool m_compact = false;

    PagedListModel* m_source = nullptr;
    QString m_rowKey;
    ResultModel* m_result = nullptr;
    QSqlQueryModel* m_detailSource = nullptr;
    ResultModel* m_detail = nullptr;

    QComboBox* m_connective = nullptr;
    QComboBox* m_field = nullptr;
    QComboBox* m_operator = nullptr;
    QLineEdit* m_value = nullptr;
    TQVRDBComboBox* m_values = nullptr;
    QDateEdit* m_date = nullptr;
    QCheckBox* m_pick = nullptr;
    QCheckBox* m_sum = nullptr;
    QRadioButton* m_single = nullptr;
    QRadioButton* m_combined = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QListWidget* m_list = nullptr;
    QListWidget* m_filterList = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_excel = nullptr;
    QTableView* m_grid = nullptr;
    QTableView* m_detailGrid = nullptr;
    QWidget* m_conditionArea = nullptr;
};

} // namespace freight
