#pragma once

#include <QWidget>

#include "core/accounts/accounts.h"
#include "ui/common/chart_panel.h"

class QComboBox;
class QDateEdit;
class QSqlQueryModel;
class QTableView;
class QToolButton;

namespace freight {

class UiSession;

class AppSettings;
class Database;
class EditableQueryModel;
class GridFooter;
class TQVRDBComboBox;

// The statistics lists: records of a date range by status and place, with count and sum
// footers and the lines of the chosen record below.
class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    void reload();                // the list after a change of the filters
    virtual void showLines() = 0; // the lines of the current record
    void print();                 // the list with its chart, what it is of and its totals
    QStringList criteria() const; // the filters as printed
    void exportChart();           // the chart as a PNG picture
    QToolButton* toolButton(const QString& name) const;
    // The filters as shown, and set all at once (the list read once): what another window
    // opens this list with.
    accounts::StatisticsFilter filter() const;
    void showFilter(const accounts::StatisticsFilter& f);
    // The documents and freight of each day (week, month) of the range, as the chart shows them.
    ChartPanel* chartPanel() const { return m_chart; }

protected:
    StatisticsWindow(Database& db, UiSession& session, accounts::Records records, QWidget* parent);
    QTableView* addGrid(const char* name, QSqlQueryModel* model, QWidget* parent);
    // Opens a grid's query with its titles and fills its footer.
    void openGrid(QTableView* grid, QSqlQueryModel* model, GridFooter* footer,
                  const accounts::Query& q, const QList<QPair<QString, QString>>& titles,
                  const QString& countCaption, const QString& captionField,
                  const QString& countField, const QStringList& summed, int width, int secondWidth);
    qint64 currentId(QTableView* grid, const QString& field) const;
    // After an amount was edited in place: the list and its footer anew, the row kept.
    void afterEdit(EditableQueryModel* editable, int row, int column);

    void showChart(const accounts::StatisticsFilter& f);

    Database& m_db;
    UiSession& m_session;
    accounts::Records m_records;
    QDateEdit *m_from, *m_to;
    QComboBox* m_status;
    TQVRDBComboBox* m_place;
    QComboBox* m_sender;             // the sending station's place, or 全部
    QComboBox* m_billDate = nullptr; // bills: by departure or by arrival
    ChartPanel* m_chart;
    QTableView* m_list;
    QSqlQueryModel* m_listModel;
    GridFooter* m_listFooter;
    QWidget* m_lower;
    QString m_printTitle;
};

// "托运单统计列表": consignment notes with their goods lines.
class TF_TYDLB : public StatisticsWindow {
    Q_OBJECT
public:
    explicit TF_TYDLB(Database& db, UiSession& session, QWidget* parent = nullptr);
    void showLines() override;

private:
    QTableView* m_goods;
    QSqlQueryModel* m_goodsModel;
    GridFooter* m_goodsFooter;
};

// "运输单统计列表": transport bills with their lines and the goods of a line's job ticket.
class TF_YSDTJ : public StatisticsWindow {
    Q_OBJECT
public:
    explicit TF_YSDTJ(Database& db, UiSession& session, QWidget* parent = nullptr);
    void showLines() override;
    void showGoods();

private:
    QTableView *m_lines, *m_goods;
    QSqlQueryModel *m_linesModel, *m_goodsModel;
    GridFooter *m_linesFooter, *m_goodsFooter;
};

} // namespace freight
