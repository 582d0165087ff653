#pragma once

#include "core/db/paged_list.h"

#include "ui/frames/maintenance_frame.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSqlQueryModel;
class QTableView;

namespace freight {

class AppSettings;
class RoadPanel;

// "作业票浏览": job tickets by status and receiving place, with their bill and goods.
class TfrmMove : public TFBSM {
    Q_OBJECT
public:
    TfrmMove(Database& db, UiSession& session, AppSettings& settings, QWidget* parent = nullptr);

    // The list the status and place chosen ask for.
    std::pair<QString, QVariantList> statusList() const;
    void statusFilter();                    // the radio group
    void placeChosen(const QString& place); // an item of the place box
    void rebuildPlaces();                   // focus entering the place box
    void showTicket();                      // the current ticket's panel, bill and goods
    void scanned(); // a code read into 扫描 and Enter: its ticket is shown
    QString selectedStatus() const;

    void Print_ToolButtonClick() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool openTickets(const QString& sql, const QVariantList& binds);

    Database& m_db;
    AppSettings& m_settings;
    bool m_shown = false;
    QTableView* m_grid;
    PagedListModel* m_tickets;
    QButtonGroup* m_status;
    QComboBox* m_place;
    QLineEdit* m_scan = nullptr;
    QWidget* m_ticketPanel;
    QWidget* m_billPanel;
    QSqlQueryModel* m_bill;
    QTableView* m_goodsGrid;
    QSqlQueryModel* m_goods;
    RoadPanel* m_road = nullptr; // the road of the current ticket's note
};

} // namespace freight
