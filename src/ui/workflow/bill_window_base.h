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
    BillWindow(Database& db, UiSession& session, AppSettings& settings, Kind kind,
               QWidget* parent = nullptr);

    int billId() const { return m_billId; }
    int lineCount() const { return m_lineCount; }

    void reloadList();
    // The list read again, showing that bill where it is listed (the first row otherwise):
    // the bill's lines and ticket are read once, for the bill shown.
    void reloadListShowing(int billId);
    // What the list read again will show, read ahead with the next statement (a step's or a
    // save's COMMIT): the list's first page, the bill's lines and their sums, and what an empty
    // list shows.
    void readShownAhead(int billId, const QList<Database::Read>& more = {});
    void selectBill(int billId); // among the rows read, when it is listed
    void showCurrentBill();
    void showLineTicket(); // the job ticket of the current bill line
    void showTicketGoods();
    QString statusFilter() const;
    // The filter's item for every receiving place.
    static QString allPlaces();

protected:
    void showEvent(QShowEvent* e) override;
    void fillHeader(const QSqlRecord& r);
    void setHeaderEnabled(bool on);
    QList<qint64> selectedIds(QTableView* grid, const QString& field) const;
    void loadGrid(QTableView* grid, QSqlQueryModel* model, const QString& sql,
                  const QVariantList& binds, const QList<QPair<QString, QString>>& titles);
    void fail(const QString& message, QWidget* focus = nullptr);
    // The job ticket grid over the rows of the query, and the goods grid over a ticket's goods
    // (0: none).
    void showTickets(const accounts::Query& q);
    void showGoods(qint64 ticketId);
    // The bill lines of the query, with their count and sums under them.
    void loadLines(const accounts::Query& q);
    road::ListQuery listQuery();

    Database& m_db;
    AppSettings& m_settings;
    ListRefresher* m_refresher = nullptr; // the list kept current after saves
    Kind m_kind;
    int m_billId = 0;
    int m_lineCount = 0;
    bool m_shown = false;
    // The window moves a grid's current row itself and shows what it needs after: the row's
    // change is not shown a second time (each showing reads the bill's lines or its ticket).
    bool m_settingCurrent = false;
    bool m_listOnly = false; // the list read again for a new bill: no bill of it is shown
    // The bill a step or a deletion leaves shown first: the one after the current, at the top.
    int nextShown() const;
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

} // namespace freight
