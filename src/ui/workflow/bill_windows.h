#pragma once

#include "core/db/paged_list.h"

#include <QList>
#include <QSqlRecord>

#include "core/accounts/accounts.h"
#include "core/workflow/bill_lines.h"
#include "core/workflow/road.h"
#include "ui/frames/maintenance_frame.h"

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSqlQueryModel;
class QTableView;

namespace freight {

class ListRefresher;

class AppSettings;
class GridFooter;
class TQVRDBComboBox;
class TQVRFINDEDIT;

// What the dispatch and completion windows share: the bill list with its filters, the bill
// header, the bill lines, and the job ticket and goods grids.
class BillWindow : public TFBSM {
    Q_OBJECT
public:
    enum class Kind { Dispatch, Completion };
    BillWindow(Database& db, AppSettings& settings, Kind kind, QWidget* parent = nullptr);

    int billId() const { return m_billId; }
    int lineCount() const { return m_lineCount; }

    void reloadList();
    void selectBill(int billId); // among the rows read, when it is listed
    void showCurrentBill();
    void showLineTicket(); // the job ticket of the current bill line
    void showTicketGoods();
    QString statusFilter() const;

protected:
    void showEvent(QShowEvent* e) override;
    void fillHeader(const QSqlRecord& r);
    void setHeaderEnabled(bool on);
    QList<qint64> selectedIds(QTableView* grid, const QString& field) const;
    void loadGrid(QTableView* grid, QSqlQueryModel* model, const QString& sql,
                  const QVariantList& binds, const QList<QPair<QString, QString>>& titles);
    void fail(const QString& message, QWidget* focus = nullptr);
    // The bill lines of the query, with their count and sums under them.
    void loadLines(const accounts::Query& q);

    Database& m_db;
    AppSettings& m_settings;
    ListRefresher* m_refresher = nullptr; // the list kept current after saves
    Kind m_kind;
    int m_billId = 0;
    int m_lineCount = 0;
    bool m_shown = false;
    QString m_stationPlace, m_stationTel;
    bool m_hasStation = false;

    QDateEdit* m_filterDate;
    QComboBox* m_filterStatus;
    TQVRDBComboBox* m_filterPlace;
    QTableView* m_list;
    PagedListModel* m_listModel;

    QWidget* m_header;
    QLineEdit *m_sendAddr, *m_sendTel, *m_recepTel, *m_recepAddr, *m_phong, *m_tatlFund,
        *m_beforFund, *m_resultFund;
    QDateTimeEdit *m_addDate, *m_startDate, *m_endDate;
    TQVRDBComboBox* m_receAddr;
    TQVRFINDEDIT* m_truckNo;
    TQVRDBComboBox* m_driver;
    QComboBox* m_payType;
    QSpinBox* m_total;

    QTableView* m_lines;
    QSqlQueryModel* m_linesModel;
    GridFooter* m_linesFooter;
    QTableView* m_tickets;
    QSqlQueryModel* m_ticketsModel;
    QTableView* m_goods;
    QSqlQueryModel* m_goodsModel;
};

// "托运单起运": transport bills made from job tickets.
class TFBSM_tydqy : public BillWindow {
    Q_OBJECT
public:
    TFBSM_tydqy(Database& db, AppSettings& settings, QWidget* parent = nullptr);

    void New_ToolButtonClick() override;
    void Edit_ToolButtonClick() override;
    void Save_ToolButtonClick() override;
    void Cancel_ToolButtonClick() override;
    void Delete_ToolButtonClick() override;
    void Print_ToolButtonClick() override;

    void listPlaceTickets();      // job tickets of the receiving place, and its phone and address
    void refreshWaitingTickets(); // the job tickets read anew, keeping the clerk's choice
    void dropOnBill();            // the selected job tickets onto the bill
    void dropOnTickets();         // the selected bill lines back
    void vehicleLookup();         // Enter in the vehicle number
    void scanned();               // a code read into 扫描 and Enter
    bool prepaidLeft();           // leaving 预收运费

    const road::BillDraft& draft() const { return m_draft; }

protected:
    bool enterPressed(QWidget* control) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void StateChanged() override;

private:
    road::Bill bill() const;
    void showDraftLines();
    static void selectCurrentUnlessSelected(QTableView* grid);
    void loadWaitingTickets();
    // Back to browsing, showing the bill (none: the list's first).
    void endDraft(int show);
    void resetDrivers();
    void currentStation();
    // A new receiving place empties a draft that carries another place's tickets, once the
    // clerk agrees; false when the clerk keeps the place (it is chosen again).
    bool placeChanged();

    road::BillDraft m_draft; // the bill being made or edited, with its tickets
    QString m_draftPlace;    // the receiving place the draft's tickets were loaded for
    int m_shownBefore = 0;   // the bill shown when the draft began, shown again on 取消
    // the bill's lines stand left of the waiting tickets: each arrow points where its tickets go
    QPushButton* m_load = nullptr;   // ← 装载: the selected tickets onto the bill
    QPushButton* m_unload = nullptr; // 卸下 →: the selected lines back
    QLineEdit* m_scan = nullptr;
};

// "托运单完成处理": departure (起运) and completion (完成) of transport bills.
class TFBSM_tydwc : public BillWindow {
    Q_OBJECT
public:
    TFBSM_tydwc(Database& db, AppSettings& settings, QWidget* parent = nullptr);

    void New_ToolButtonClick() override;  // 完成
    void Edit_ToolButtonClick() override; // 起运
    void Save_ToolButtonClick() override;
    void Cancel_ToolButtonClick() override;

private:
    // 起运 and 完成 start only on a bill stored in their status; otherwise the clerk is told why.
    bool startUnder(road::Step step);
    void openTime(QDateTimeEdit* time); // the step's time opens for typing, set to now
    void closeTime();
};

} // namespace freight
