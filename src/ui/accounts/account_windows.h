#pragma once

#include "core/accounts/accounts.h"
#include "ui/frames/maintenance_frame.h"

class QDateEdit;
class QLineEdit;
class QSqlQueryModel;
class QTabWidget;
class QTableView;

namespace freight {

class ChartPanel;
class TQVRDBComboBox;

// The freight sums per vehicle and driver or per sender, with the grand totals.
class AccountWindow : public TFBSM {
    Q_OBJECT
public:
    void Find_ToolButtonClick() override; // 查询
    // 打印: the list under what it is of (the dates, the vehicle or place, when and by whom),
    // with its totals under the columns.
    void Print_ToolButtonClick() override;
    // The criteria of the list as printed, a line each.
    QStringList criteria() const;
    // The list of the criteria shown, its totals and its chart.
    void showList();
    // The freight per receiving place (the client account) or per vehicle (the vehicle
    // account) under the same criteria, on the tab "图表".
    ChartPanel* chartPanel() const { return m_chart; }
    void printChart();
    void exportChart();

protected:
    AccountWindow(Database& db, UiSession& session, AppSettings& settings, accounts::Account kind,
                  QWidget* parent);
    void open(const accounts::Query& q);

    Database& m_db;
    AppSettings& m_settings;
    accounts::Account m_kind;
    QDateEdit *m_from, *m_to;
    TQVRDBComboBox* m_text;
    QTableView* m_grid;
    QSqlQueryModel* m_model;
    QLineEdit *m_total, *m_paid, *m_unpaid;
    QTabWidget* m_tabs;
    ChartPanel* m_chart;

private:
    void showChart();
};

// "车辆运费统计".
class TF_drv : public AccountWindow {
    Q_OBJECT
public:
    TF_drv(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);
};

// "客户运费统计".
class TF_fan : public AccountWindow {
    Q_OBJECT
public:
    TF_fan(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);
};

} // namespace freight
