/*
 * Builds the two dialogs the vehicle window opens: a search that lists vehicle numbers, narrows
 * them by part of a number and hands the chosen id back to the vehicle window, and a browser of
 * one vehicle's transport bills. In the browser, picking a bill fills its read-only fields and
 * reloads that bill's tickets, and that reload shows the detail of the first ticket, so each click
 * cascades down one level. The statements both dialogs run are kept in the shown namespace at the
 * top.
 */
#include "ui/fleet/truck_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "core/db/sql_text.h"
#include "ui/common/field_layout.h"
#include "ui/common/modal.h"
#include "ui/common/prompts.h"
#include "ui/common/titled_grid.h"
#include "ui/fleet/driver_window.h"
#include "ui/fleet/fleet_parts.h"

// 车辆查找 and a vehicle's 运输单明细: the two dialogs 车辆信息 opens.

namespace freight {

namespace {

using fleet_parts::boxed;

// The lists these dialogs show, as they read them.
namespace shown {
// 车辆查找
const QString TruckNumbers =
    QStringLiteral("SELECT truck_no, truck_id FROM truck_info ORDER BY truck_id DESC");
// The same list narrowed by a pattern bound as a value. The ESCAPE clause makes a backslash in the
// bound pattern mark the next % or _ as a literal character.
const QString TruckNumbersLike =
    QStringLiteral("SELECT truck_no, truck_id FROM truck_info WHERE truck_no LIKE ? ESCAPE '\\' "
                   "ORDER BY truck_id DESC");
// 运输单明细: a vehicle's bills, newest first, read a page at a time (a busy vehicle has
// thousands), each bill's tickets, a ticket
const QString BillsOfTruck = QStringLiteral("SELECT * FROM Move_order WHERE truck_no = ?");
// Sort key for the paged bill list: Move_ID, flagged for newest first. It is needed because
// BillsOfTruck itself has no ORDER BY.
const QList<OrderKey> NewestBillFirst = {{QStringLiteral("Move_ID"), true}};
// showTicket reads column 0 of this list as the ticket id, so ticket_id must stay its first
// column.
const QString TicketsOfBill =
    QStringLiteral("SELECT ticket_id FROM Move_ticket WHERE Move_ID = ? ORDER BY ticket_id DESC");
// With the id -1, which showTicket passes when there is no ticket, the detail grid loads with no
// rows.
const QString Ticket = QStringLiteral("SELECT * FROM P_Task_ticket WHERE ticket_id = ?");
} // namespace shown

} // namespace

// --- search ---------------------------------------------------------------------------------

TF_ss::TF_ss(Database& db, TF_truck& trucks, QWidget* parent)
    : QDialog(parent), m_db(db), m_trucks(trucks) {
    setObjectName(QStringLiteral("F_ss"));
    setWindowTitle(QStringLiteral("车辆搜索"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("edtSearch"));
    auto* searchButton = new QPushButton(QStringLiteral("搜索"), this);
    searchButton->setObjectName(QStringLiteral("btnSearch"));
    m_result = new QLineEdit(this);
    m_result->setObjectName(QStringLiteral("edtResult"));
    m_result->setReadOnly(true);
    m_list = makeListGrid("grdtruck_info", this);
    m_model = new QSqlQueryModel(this);
    m_list->setModel(m_model);
    m_ok = new QPushButton(QStringLiteral("确  定"), this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    auto* cancel = new QPushButton(QStringLiteral("取  消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));

    auto* form = new QGridLayout;
    form->addWidget(captionFor(QStringLiteral("车牌号码"), m_text, this), 0, 0);
    form->addWidget(m_text, 0, 1);
    form->addWidget(searchButton, 0, 2);
    form->addWidget(captionFor(QStringLiteral("搜索结果"), m_result, this), 1, 0);
    form->addWidget(m_result, 1, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(boxed(QStringLiteral("车辆列表"), m_list, this), 1);
    l->addLayout(buttons);
    resize(420, 420);

    // OK follows the result field and is enabled only while a vehicle number is shown there. This
    // keeps confirm from handing over an empty choice; choose and search drive it through setText
    // and clear.
    connect(m_result, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_ok->setEnabled(!t.isEmpty()); });
    connect(searchButton, &QPushButton::clicked, this, &TF_ss::search);
    connect(m_ok, &QPushButton::clicked, this, &TF_ss::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTableView::clicked, this, [this](const QModelIndex& i) { choose(i.row()); });

    loadTitledGrid(m_db, m_model, m_list, shown::TruckNumbers, {},
                   {{"truck_no", "车牌号码"}, {"truck_id", "车辆编号"}}, 90);
    // Disabled after loading. choose(0) below sets the result text and, through textChanged,
    // enables OK again only when the list has a row.
    m_ok->setEnabled(false);
    choose(0);
}

// Takes a list row into the result. Out-of-range rows, including row 0 of an empty list, leave the
// previous choice as it is. The id is kept in m_id because the result field shows only the number.
void TF_ss::choose(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QSqlRecord r = m_model->record(row);
    m_id = r.value(QStringLiteral("truck_id")).toLongLong();
    m_result->setText(r.value(QStringLiteral("truck_no")).toString());
}

// Clears the previous choice first, so a search that finds nothing leaves OK disabled and m_id at
// 0. It then reloads the list with the numbers containing the typed text and picks the first. For
// example, typing 12 lists every number containing 12, newest id first.
void TF_ss::search() {
    m_result->clear();
    m_id = 0;
    const QString text = m_text->text();
    // the statement as the user would write it; it runs with the text as a bound value
    ShowPrompt(this,
               QStringLiteral("select truck_no,truck_id from truck_info where truck_no like '%") +
                   text + QStringLiteral("%'"),
               QStringLiteral("i"));
    loadTitledGrid(m_db, m_model, m_list, shown::TruckNumbersLike, {likeContaining(text)},
                   {{"truck_no", "车牌号码"}, {"truck_id", "车辆编号"}}, 90);
    // No match: the warning is shown and the result stays empty, so the list is left empty and OK
    // stays disabled.
    if (m_model->rowCount() == 0) {
        ShowPrompt(this, QStringLiteral("没有相应信息！"), QStringLiteral("w"));
        return;
    }
    choose(0);
}

// Guards on the shown number rather than m_id. showTruck does nothing when the id is no longer
// stored, and the dialog closes either way.
void TF_ss::confirm() {
    if (m_result->text().isEmpty())
        return;
    m_trucks.showTruck(m_id);
    accept();
}

// --- performance browser ---------------------------------------------------------------------

TF_ysd::TF_ysd(Database& db, const QString& truckNo, QWidget* parent) : QDialog(parent), m_db(db) {
    setObjectName(QStringLiteral("F_ysd"));
    setWindowTitle(QStringLiteral("车辆业绩浏览"));
    resize(1100, 720);
    // Each read-only edit is named edt_ plus a lower-case column name. showBill strips those four
    // characters to find the column, so the prefix and the names in the list below must stay in
    // step.
    m_billPanel = new QGroupBox(QStringLiteral("运输单信息"), this);
    CaptionedFields billFields;
    const ColumnTitles fields = {
        {"move_no", "运输单编号"},      {"truck_no", "车牌号码"},  {"send_addr", "发货地"},
        {"send_tel", "发货地联系电话"}, {"rece_addr", "收货地"},   {"recep_tel", "收货地联系电话"},
        {"recep_addr", "收货地地址"},   {"sj_name", "司机姓名"},   {"phong", "司机联系电话"},
        {"pay_type", "付款方式"},       {"tatl_fund", "总计运费"}, {"start_date", "启运时间"},
        {"end_date", "到达时间"},       {"add_name", "制单人"},    {"add_date", "制单日期"}};
    for (int i = 0; i < fields.size(); ++i) {
        auto* e = new QLineEdit(m_billPanel);
        e->setObjectName(QStringLiteral("edt_") + fields[i].first);
        e->setReadOnly(true);
        billFields.append({fields[i].second, e});
    }
    layoutCaptioned(m_billPanel, billFields, 3);
    m_bills = makeListGrid("grdBills", this);
    m_billModel = new PagedListModel(this);
    reportPageFailures(m_billModel, this);
    m_bills->setModel(m_billModel);
    m_tickets = makeListGrid("grdTickets", this);
    m_ticketModel = new QSqlQueryModel(this);
    m_tickets->setModel(m_ticketModel);
    m_detail = makeListGrid("grdTicketDetail", this);
    m_detailModel = new QSqlQueryModel(this);
    m_detail->setModel(m_detailModel);
    auto* quit = new QPushButton(QStringLiteral("退  出"), this);
    quit->setObjectName(QStringLiteral("btnQuit"));
    auto* lower = new QHBoxLayout;
    // Stretch factors 1 and 4 give the ticket list one fifth of the row and the ticket detail four
    // fifths.
    lower->addWidget(boxed(QStringLiteral("作业票列表"), m_tickets, this), 1);
    lower->addWidget(boxed(QStringLiteral("作业票详细信息"), m_detail, this), 4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(quit);
    auto* l = new QVBoxLayout(this);
    l->addWidget(m_billPanel);
    // The bill list gets stretch 2 against 1 for the ticket row below it, so it takes two thirds
    // of the spare height.
    l->addWidget(boxed(QStringLiteral("运输单列表"), m_bills, this), 2);
    l->addLayout(lower, 1);
    l->addLayout(buttons);

    connect(quit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_bills, &QTableView::clicked, this,
            [this](const QModelIndex& i) { showBill(i.row()); });
    connect(m_tickets, &QTableView::clicked, this,
            [this](const QModelIndex& i) { showTicket(i.row()); });

    // Bills are read by vehicle number, not id, a page at a time in Move_ID order. Move_ID is
    // among the columns so showBill can read it from the record.
    loadPagedGrid(m_db, m_billModel, m_bills, shown::BillsOfTruck, {truckNo},
                  shown::NewestBillFirst,
                  {{"Move_NO", "运输单编号"},
                   {"Send_addr", "发货地"},
                   {"Send_tel", "发货地电话"},
                   {"Rece_addr", "收货地"},
                   {"ReceP_addr", "收货地详细地址"},
                   {"ReceP_tel", "收货地电话"},
                   {"truck_no", "车牌号码"},
                   {"sj_name", "司机"},
                   {"phong", "司机电话"},
                   {"pay_type", "付款方式"},
                   {"Tatl_fund", "总计运费"},
                   {"Start_date", "启运时间"},
                   {"End_date", "到达时间"},
                   {"Add_name", "制单人"},
                   {"Add_date", "制单日期"},
                   {"Move_ID", "运输单ID"}},
                  75);
    // Fills the panel and tickets from the first bill. When the vehicle has no bills, it empties
    // the panel and both lists.
    showBill(0);
}

// Fills the bill panel from a list row, then reloads that bill's tickets. An out-of-range row
// counts as no bill: every edit is emptied and the ticket list is loaded for the id -1.
void TF_ysd::showBill(int row) {
    const bool none = row < 0 || row >= m_billModel->rowCount();
    const QSqlRecord r = none ? QSqlRecord() : m_billModel->record(row);
    for (QLineEdit* e : m_billPanel->findChildren<QLineEdit*>()) {
        // The column name is the object name after the edt_ prefix, for example "edt_move_no"
        // gives "move_no".
        const QString field = e->objectName().mid(4);
        const int c = r.indexOf(field); // field names reach the columns in any case
        e->setText(none || c < 0 ? QString() : shownValue(r.value(c), field));
    }
    const qint64 bill = none ? -1 : r.value(QStringLiteral("Move_ID")).toLongLong();
    loadTitledGrid(m_db, m_ticketModel, m_tickets, shown::TicketsOfBill, {bill},
                   {{"ticket_id", "作业票编号"}}, 75);
    // Moves the cascade on to the ticket detail, which is empty when the bill has no tickets.
    showTicket(0);
}

// Loads the detail of the ticket on a list row. When the row is out of range, including when the
// list is empty, it loads the id -1 so the detail grid is emptied rather than left on the previous
// ticket.
void TF_ysd::showTicket(int row) {
    const qint64 ticket = row >= 0 && row < m_ticketModel->rowCount()
                              ? m_ticketModel->record(row).value(0).toLongLong()
                              : -1;
    loadTitledGrid(m_db, m_detailModel, m_detail, shown::Ticket, {ticket},
                   {{"Send_addr", "发货地"},
                    {"Send_name", "发货人"},
                    {"Send_tel", "发货人电话"},
                    {"Rece_addr", "收货地"},
                    {"Rece_name", "收货人"},
                    {"Rece_unit", "收货地详细地址"},
                    {"Rece_tel", "收货人电话"},
                    {"Rece_date", "预计收货时间"},
                    {"freight", "货品重量"},
                    {"Volume", "货品体积"},
                    {"Total_amount", "货品数量"},
                    {"Step", "作业票性质"},
                    {"Is_date", "发布日期"},
                    {"ticket_no", "作业票编号"},
                    {"ticket_id", "作业票ID"}},
                   75);
}

} // namespace freight
