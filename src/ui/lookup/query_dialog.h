#pragma once

#include <QList>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

#include "core/db/result_query.h"
#include "ui/lookup/condition_bar.h"
#include "ui/lookup/skinned_frame.h"

class QCheckBox;
class QPushButton;
class QSqlQueryModel;
class QTableView;

namespace freight {

class UiSession;

class Database;
class PagedListModel;
class ResultModel;

// The query dialog: narrows the rows of a lookup with conditions, shows a totals row,
// sorts, prints, exports to a spreadsheet, and lets the user confirm one row.
class Tfrm_find : public Tfrm_moxNeoForm {
    Q_OBJECT
public:
    Tfrm_find(Database& db, UiSession& session, QWidget* parent = nullptr);
    ~Tfrm_find() override;

    // Set up by the lookup before the dialog is shown.
    bool openResult(const FindSql& sql, const QVariantList& binds, const RowFilter& callerFilter,
                    QString* error);
    // The column that tells the result's rows apart (a table's key). With it the result is
    // read a page at a time, in any sort; without it, whole. Set before openResult.
    void setRowKey(const QString& column) { m_query.setRowKey(column); }
    void setDetail(const QString& subSql, const QString& primaryKey, const QString& subTitles);
    void setColumnCaptions(const QString& fieldsDisplayName);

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
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildUi();
    bool reapplyConditions(); // false when the filter was rejected
    bool requery(QString* error);
    void layoutColumns();
    void refreshDetail();
    void locateWhileTyping();

    Database& m_db;
    UiSession& m_session;
    ResultQuery m_query;
    QList<GridColumnInfo> m_columns;
    QString m_subSql, m_primaryKey, m_subTitles;
    bool m_confirmed = false;
    bool m_compact = false;

    PagedListModel* m_source = nullptr;
    ResultModel* m_result = nullptr;
    QSqlQueryModel* m_detailSource = nullptr;
    ResultModel* m_detail = nullptr;

    ConditionBar* m_bar = nullptr;
    QCheckBox* m_sum = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_excel = nullptr;
    QTableView* m_grid = nullptr;
    QTableView* m_detailGrid = nullptr;
};

} // namespace freight
