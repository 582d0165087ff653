#pragma once

#include <QDialog>
#include <QSqlRecord>

#include "core/fleet/fleet.h"
#include "ui/frames/maintenance_frame.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

namespace freight {

class PagedListModel;

class TF_sj;

// "车辆管理": the vehicles, with the drivers and the transport bills of the one shown.
class TF_truck : public TFBSM {
    Q_OBJECT
public:
    TF_truck(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

    void reloadList();
    // Shows the vehicle of a list row (-1: none) and lists its drivers and bills.
    void showRow(int row);
    // Shows a vehicle by id, as the search hands it over.
    void showTruck(qint64 id);
    void refreshDependents(qint64 id, const QString& no);
    qint64 shownTruckId() const;

    void New_ToolButtonClick() override;
    void Edit_ToolButtonClick() override;
    void Delete_ToolButtonClick() override;
    void Save_ToolButtonClick() override;
    void Cancel_ToolButtonClick() override;
    void Find_ToolButtonClick() override;

    void openDrivers(); // "司机信息"
    void openDetail();  // "详细信息"

private:
    fleet::Truck typed() const;
    void showFields(const QSqlRecord& r, bool none);
    void setFieldsEnabled(bool on);
    void showFirst();

    Database& m_db;
    AppSettings& m_settings;
    QWidget* m_fields;
    QLineEdit *m_no, *m_form, *m_length, *m_width, *m_weight, *m_xingshi, *m_id, *m_sjid;
    QComboBox* m_fbzk;
    QPushButton *m_driverButton, *m_detailButton;
    QTableView *m_list, *m_drivers, *m_bills;
    QSqlQueryModel *m_listModel, *m_driverModel;
    PagedListModel* m_billModel;
};

// "车辆搜索": finds a vehicle by part of its number and shows it in the vehicle window.
class TF_ss : public QDialog {
    Q_OBJECT
public:
    TF_ss(Database& db, TF_truck& trucks, QWidget* parent = nullptr);

    void search();  // "搜索"
    void confirm(); // "确  定"

private:
    void choose(int row);

    Database& m_db;
    TF_truck& m_trucks;
    QLineEdit *m_text, *m_result;
    qint64 m_id = 0;
    QPushButton* m_ok;
    QTableView* m_list;
    QSqlQueryModel* m_model;
};

// "车辆业绩浏览": the transport bills of a vehicle with their job tickets.
class TF_ysd : public QDialog {
    Q_OBJECT
public:
    TF_ysd(Database& db, const QString& truckNo, QWidget* parent = nullptr);

    void showBill(int row);
    void showTicket(int row);

private:
    Database& m_db;
    QWidget* m_billPanel;
    QTableView *m_bills, *m_tickets, *m_detail;
    PagedListModel* m_billModel;
    QSqlQueryModel *m_ticketModel, *m_detailModel;
};

} // namespace freight
