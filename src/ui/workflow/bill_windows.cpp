/*
 * Builds the bill windows: the shared BillWindow (a filtered bill list, the bill header, the lines
 * with their sums, and the ticket and goods grids) and two windows built on it. TFBSM_tydqy makes
 * and edits a transport bill inside a road::BillDraft. Waiting tickets of the chosen receiving
 * place go onto or off the draft by drag, buttons, Enter, Delete, a double click or a scanned
 * piece code. 确定 checks the fields and amounts before the draft is saved, and endDraft then resets
 * and shows the bill. TFBSM_tydwc only records an existing bill's departure (起运) and completion
 * (完成), opening one time field and writing it on 确定. Both follow the frame's modes and call its
 * tool-button handlers around their own work.
 */
#include "ui/workflow/bill_windows.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/sql_text.h"
#include "core/db/status.h"
#include "core/workflow/bill_lines.h"
#include "core/workflow/consignment.h"
#include "core/workflow/pieces.h"
#include "print/number_text.h"
#include "ui/common/amount_fields.h"
#include "ui/common/date_typing.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/grid_footer.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/lookup/find_edit.h"
#include "ui/reports/report_libraries.h"

namespace freight {

namespace {

// The place filter's item for every place. It is appended after the places read from the table,
// and both the reads and the filter's reset find it by this text.
const QString kAll = QStringLiteral("全部");

// Rows that can be dragged from one grid to the other.
class DraggableModel : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;
    // Only makes rows draggable; the dispatch window's eventFilter decides which drops are taken.
    Qt::ItemFlags flags(const QModelIndex& i) const override {
        return QSqlQueryModel::flags(i) | Qt::ItemIsDragEnabled;
    }
};

const QList<QPair<QString, QString>> kTicketTitles = {
    {"ticket_id", "作业票ID"},  {"ticket_no", "作业票号"},   {"Otrans_id", "托运单ID"},
    {"Is_date", "办理日期"},    {"Send_addr", "发货地"},     {"Send_name", "发货人"},
    {"Send_tel", "发货人电话"}, {"Rece_addr", "收货地"},     {"Rece_name", "收货人姓名"},
    {"Rece_date", "计划收货"},  {"Rece_unit", "收货人详址"}, {"Rece_tel", "收货人电话"},
    {"Step", "等级"},           {"freight", "重量"},         {"Volume", "体积"},
    {"Total_amount", "数量"},   {"status", "等级"}};
const QList<QPair<QString, QString>> kGoodsTitles = {
    {"ticket_id", "作业票ID"}, {"T_goods_name", "货品名"}, {"T_unit", "单位"},
    {"T_amount", "数量"},      {"T_weight", "重量"},       {"Volume", "体积"},
    {"T_character", "性质"},   {"Storday", "保质期"}};
// what a dispatcher checks on each line before the truck leaves
const QList<QPair<QString, QString>> kLineTitles = {
    {"Otrans_NO", "托运单号"}, {"Rece_name", "收货人"}, {"Total_amount", "件数"},
    {"freight", "重量"},       {"Volume", "体积"},      {"ticket_id", "作业票ID"}};

} // namespace

// Builds the widgets, reads the combo items and the station, and wires the signals. The bill list
// is read on the first show, not here.
BillWindow::BillWindow(Database& db, AppSettings& settings, Kind kind, QWidget* parent)
    : TFBSM(&db, &settings, parent), m_db(db), m_settings(settings), m_kind(kind) {
    const bool dispatch = kind == Kind::Dispatch;
    // Each combo built here displays one field of its query and returns another as its value; the
    // items are read later, by RefreshItems.
    auto dbCombo = [this](const char* name, QWidget* parent, const QString& sql,
                          const char* display, const char* result) {
        auto* c = new TQVRDBComboBox(parent);
        c->setObjectName(QLatin1String(name));
        c->Connection = &m_db;
        c->setSQL(sql);
        c->DisplayDataField = QLatin1String(display);
        c->ResultDataField = QLatin1String(result);
        return c;
    };
    auto grid = [](const char* name, QWidget* parent) { return makeListGrid(name, parent); };

    // list panel
    QWidget* left = listPanel();
    // The date filter starts a week before today.
    m_filterDate = new QDateEdit(QDate::currentDate().addDays(-7), left);
    m_filterDate->setObjectName(QStringLiteral("dtpFAdd_date"));
    m_filterDate->setCalendarPopup(true);
    m_filterDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    takeTypedDates(m_filterDate);
    m_filterStatus = new QComboBox(left);
    m_filterStatus->setObjectName(QStringLiteral("cbxStaTus"));
    m_filterStatus->addItems(status::billWords());
    m_filterPlace = dbCombo("cbxFRece_addr", left, QStringLiteral("select * from stage"), "Area_id",
                            "Stage_id");
    m_list = grid("grdMove_order", left);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list model reads pages as the list scrolls; reportPageFailures reports a failed page to
    // this window.
    m_listModel = new PagedListModel(this);
    reportPageFailures(m_listModel, this);
    m_list->setModel(m_listModel);
    stackCaptioned(
        left, {{dispatch ? QStringLiteral("制单日期大") : QStringLiteral("制单日期"), m_filterDate},
               {QStringLiteral("单据壮态"), m_filterStatus},
               {QStringLiteral("收货地"), m_filterPlace}})
        ->addWidget(m_list, 1);

    // header
    QWidget* work = workPanel();
    m_header = new QGroupBox(QStringLiteral("运输单"), work);
    m_header->setObjectName(QStringLiteral("pnlHead"));
    auto edit = [this](const char* name, bool readOnly = false) {
        auto* e = new QLineEdit(m_header);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        return e;
    };
    auto dateTime = [this](const char* name) {
        auto* d = new QDateTimeEdit(m_header);
        d->setObjectName(QLatin1String(name));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        takeTypedDates(d);
        // a date the bill does not have yet shows as blank
        d->setMinimumDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        // A date equal to the minimum shows this blank text, so setting a field to
        // minimumDateTime() blanks it.
        d->setSpecialValueText(QStringLiteral(" "));
        return d;
    };
    m_sendAddr = edit("edt_Send_addr", true);
    m_sendTel = edit("edt_Send_tel", true);
    m_addDate = dateTime("dtpAdd_date");
    m_startDate = dateTime("dtpStart_date");
    m_endDate = dateTime("dtpEnd_date");
    m_receAddr = dbCombo("cbxRece_addr", m_header, QStringLiteral("select * from stage"), "Area_id",
                         "Stage_id");
    m_recepTel = edit("edt_ReceP_tel");
    m_recepAddr = edit("edt_ReceP_addr");
    m_truckNo = new TQVRFINDEDIT(m_header);
    m_truckNo->setObjectName(QStringLiteral("edt_truck_no"));
    m_truckNo->Connection = &m_db;
    m_driver = dbCombo("cbxSj_name", m_header, QStringLiteral("select * from  Driv_infor"),
                       "sj_name", "phone");
    m_phong = edit("edt_phong", true);
    m_payType = new QComboBox(m_header);
    m_payType->setObjectName(QStringLiteral("cbxpay_type"));
    m_payType->addItems({QStringLiteral("现金"), QStringLiteral("预付"), QStringLiteral("货到"),
                         QStringLiteral("回执")});
    m_tatlFund = edit("edt_Tatl_fund");
    m_beforFund = edit("edt_Befor_fund");
    m_resultFund = edit("edt_Result_fund", true);
    m_total = new QSpinBox(m_header);
    m_total->setObjectName(QStringLiteral("spd_Total_amount"));
    m_total->setRange(0, 1000000);
    m_total->setReadOnly(true);
    const QList<QPair<QString, QWidget*>> fields = {
        {QStringLiteral("发货地"), m_sendAddr},     {QStringLiteral("发货站电话"), m_sendTel},
        {QStringLiteral("制单日期"), m_addDate},    {QStringLiteral("起运时间"), m_startDate},
        {QStringLiteral("到达时间"), m_endDate},    {QStringLiteral("收货站"), m_receAddr},
        {QStringLiteral("电话"), m_recepTel},       {QStringLiteral("地址"), m_recepAddr},
        {QStringLiteral("车辆号"), m_truckNo},      {QStringLiteral("司机名"), m_driver},
        {QStringLiteral("司机电话"), m_phong},      {QStringLiteral("付款方式"), m_payType},
        {QStringLiteral("总计运费"), m_tatlFund},   {QStringLiteral("预收运费"), m_beforFund},
        {QStringLiteral("未付运费"), m_resultFund}, {QStringLiteral("票据数"), m_total},
    };
    layoutCaptioned(m_header, fields, 4);

    // lower grids
    auto* lower = new QSplitter(Qt::Horizontal, work);
    auto* linesBox = new QWidget(lower);
    m_lines = grid("grdMove_ticket", linesBox);
    // The lines and tickets grids use the draggable model so rows can move between them; the goods
    // grid cannot be dragged from.
    m_linesModel = new DraggableModel(this);
    m_lines->setModel(m_linesModel);
    // the line count and what the bill carries, under its lines
    m_linesFooter = new GridFooter(m_lines, linesBox);
    m_linesFooter->setObjectName(QStringLiteral("ftrMove_ticket"));
    auto* ll = new QVBoxLayout(linesBox);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    ll->addWidget(m_lines, 1);
    ll->addWidget(m_linesFooter);
    auto* right = new QSplitter(Qt::Vertical, lower);
    m_tickets = grid("grdP_Task_ticket", right);
    m_ticketsModel = new DraggableModel(this);
    m_tickets->setModel(m_ticketsModel);
    m_goods = grid("grdp_ticket_goods", right);
    m_goodsModel = new QSqlQueryModel(this);
    m_goods->setModel(m_goodsModel);
    // a ticket's few rows and its goods read whole: long names and numbers widen their columns
    followContentWidths(m_tickets);
    followContentWidths(m_goods);
    lower->setSizes({420, 600});
    auto* wl = new QVBoxLayout(work);
    wl->setContentsMargins(4, 4, 4, 4);
    wl->addWidget(m_header);
    wl->addWidget(lower, 1);

    // create
    for (TQVRDBComboBox* c : {m_receAddr, m_filterPlace, m_driver})
        c->RefreshItems();
    // kAll goes after the places read from the table, and the filter is later set back to it by
    // its text.
    m_filterPlace->addItem(kAll);
    // The station found here prefills the sender fields on a dispatch window's first show;
    // currentStation reads it again for each new bill.
    if (const std::optional<consignment::Station> station = consignment::currentStation(m_db)) {
        m_hasStation = true;
        m_stationPlace = station->place;
        m_stationTel = station->tel;
    }
    // The header stays disabled while browsing; New and Edit enable it and endDraft disables it
    // again.
    setHeaderEnabled(false);

    connect(m_filterDate, &QDateEdit::dateChanged, this, &BillWindow::reloadList);
    connect(m_filterStatus, &QComboBox::currentIndexChanged, this, &BillWindow::reloadList);
    connect(m_filterPlace, &QComboBox::currentIndexChanged, this, &BillWindow::reloadList);
    connect(m_list, &QTableView::clicked, this, &BillWindow::showCurrentBill);
    connect(m_tickets, &QTableView::clicked, this, &BillWindow::showTicketGoods);
    // the arrow keys move the shown bill (and the ticket's goods) with the highlighted row, as
    // a click does: what 编辑, 删除, 起运 and 完成 act on is always the row the clerk sees
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                // Outside edit state, moving the list's current row shows that bill. While
                // editing, the draft on screen is kept.
                if (now.isValid() && !isEditState())
                    showCurrentBill();
            });
    connect(m_tickets->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid())
                    showTicketGoods();
            });
    m_refresher = new ListRefresher(
        this, m_db, [this] { return m_shown && !isEditState(); },
        [this] {
            // The bill id is kept before reloadList, because reloadList makes row 0 current and so
            // changes m_billId. For example, with bill 42 shown on row 3, the reload shows row 0,
            // and selectBill(42) moves back to it if it is still listed.
            const int keep = m_billId;
            reloadList();
            selectBill(keep);
        });
}

// rowOf reads on page by page until the bill is found, and returns -1 for id 0 or a bill that is
// not listed; in that case nothing changes.
void BillWindow::selectBill(int billId) {
    // the list is read a page at a time: read on as far as the bill
    const int r = billId > 0 ? m_listModel->rowOf(QStringLiteral("Move_ID"), billId) : -1;
    if (r < 0)
        return;
    m_list->setCurrentIndex(
        m_listModel->index(r, m_listModel->record().indexOf(QStringLiteral("Move_NO"))));
    showCurrentBill();
}

void BillWindow::setHeaderEnabled(bool on) {
    m_header->setEnabled(on);
}

void BillWindow::fail(const QString& message, QWidget* focus) {
    informAndFocus(this, message, focus);
}

QString BillWindow::statusFilter() const {
    return m_filterStatus->currentText();
}

// The body runs only on the first show; later shows keep the filters and rows the clerk left.
void BillWindow::showEvent(QShowEvent* e) {
    TFBSM::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    ClearEntryControls(this, m_kind == Kind::Dispatch ? QStringLiteral("T") : QStringLiteral("F"));
    if (m_kind == Kind::Dispatch && m_hasStation) {
        m_sendAddr->setText(m_stationPlace);
        m_sendTel->setText(m_stationTel);
    } else if (m_kind == Kind::Dispatch &&
               !m_db.offline()) { // (out of reach, the station is unknown, not missing)
        // The prompt appears only while the database is reachable, since offline the station could
        // not be read at all.
        ShowPrompt(this, QStringLiteral("没有设置当前站点信息"), QStringLiteral("I"));
    }
    // Blocking the place filter stops the change to kAll from triggering a reload, so the list is
    // read once, by the call below.
    const QSignalBlocker b(m_filterPlace);
    m_filterPlace->setCurrentIndex(m_filterPlace->findText(kAll));
    reloadList();
}

void BillWindow::loadGrid(QTableView* grid, QSqlQueryModel* model, const QString& sql,
                          const QVariantList& binds, const QList<QPair<QString, QString>>& titles) {
    loadTitledGrid(m_db, model, grid, sql, binds, titles, 50);
}

void BillWindow::reloadList() {
    if (!m_shown)
        return;
    // read now: a reading a commit just asked for would read the same again
    if (m_refresher)
        m_refresher->justRead();
    const QString place =
        m_filterPlace->currentText() == kAll ? QString() : m_filterPlace->currentText();
    // An empty place tells billList that every place is wanted.
    const road::ListQuery q = road::billList(m_db, statusFilter(), m_filterDate->date(), place);
    // a page at a time as the list scrolls
    loadPagedGrid(m_db, m_listModel, m_list, q.rows, q.binds, q.order,
                  {{"Move_NO", "运输单号"}, {"Rece_addr", "收货地"}, {"Send_addr", "发货地"}}, 50);
    for (int c = 0; c < m_listModel->columnCount(); ++c)
        m_list->setColumnWidth(c, 64);
    // Row 0 becomes current whenever the list has rows. With none, showCurrentBill takes its empty
    // branch.
    if (m_listModel->rowCount() > 0)
        m_list->setCurrentIndex(
            m_listModel->index(0, m_listModel->record().indexOf(QStringLiteral("Move_NO"))));
    showCurrentBill();
}

void BillWindow::fillHeader(const QSqlRecord& r) {
    const QList<QPair<QLineEdit*, const char*>> edits = {
        {m_sendAddr, "Send_addr"},   {m_sendTel, "Send_tel"},     {m_recepTel, "ReceP_tel"},
        {m_recepAddr, "ReceP_addr"}, {m_truckNo, "truck_no"},     {m_phong, "phong"},
        {m_tatlFund, "Tatl_fund"},   {m_beforFund, "Befor_fund"}, {m_resultFund, "Result_fund"}};
    for (const auto& [e, f] : edits)
        e->setText(shownValue(r.value(QLatin1String(f))));
    m_receAddr->setCurrentIndex(
        m_receAddr->findText(r.value(QStringLiteral("Rece_addr")).toString()));
    m_driver->setCurrentIndex(m_driver->findText(r.value(QStringLiteral("sj_name")).toString()));
    m_payType->setCurrentIndex(m_payType->findText(r.value(QStringLiteral("pay_type")).toString()));
    m_total->setValue(r.value(QStringLiteral("Total_amount")).toInt());
    for (const auto& [d, f] :
         {std::pair{m_addDate, "Add_date"}, std::pair{m_startDate, "Start_date"},
          std::pair{m_endDate, "End_date"}}) {
        const QDateTime dt = Dialect::dateFrom(r.value(QLatin1String(f)));
        // A date that is not valid sets the field to its minimum, which shows as blank.
        d->setDateTime(dt.isValid() ? dt : d->minimumDateTime());
    }
}

void BillWindow::showCurrentBill() {
    const QModelIndex i = m_list->currentIndex();
    if (m_listModel->rowCount() == 0 || !i.isValid()) {
        loadLines(road::draftBillLines(0, {}));
        ClearEntryControls(this,
                           m_kind == Kind::Dispatch ? QStringLiteral("T") : QStringLiteral("F"));
        m_driver->setCurrentIndex(-1);
        m_payType->setCurrentIndex(-1);
        m_receAddr->setCurrentIndex(-1);
        m_billId = 0;
        // WHERE 1=2 is never true, so the grid gets the table's columns and titles but no rows.
        loadGrid(m_tickets, m_ticketsModel, QStringLiteral("SELECT * FROM P_Task_ticket WHERE 1=2"),
                 {}, kTicketTitles);
        loadGrid(m_goods, m_goodsModel, QStringLiteral("SELECT * FROM p_ticket_goods WHERE 1=2"),
                 {}, kGoodsTitles);
        return;
    }
    const QSqlRecord r = m_listModel->record(i.row());
    m_billId = r.value(QStringLiteral("Move_ID")).toInt();
    loadLines(road::storedBillLines(m_billId));
    fillHeader(r);
    // The first line is made current, so its ticket is the one showLineTicket shows.
    if (m_lines->model()->rowCount() > 0)
        m_lines->setCurrentIndex(rowIndex(m_lines, 0));
    showLineTicket();
}

void BillWindow::loadLines(const accounts::Query& q) {
    loadGrid(m_lines, m_linesModel, q.sql, q.binds, kLineTitles);
    m_lines->setColumnWidth(m_linesModel->record().indexOf(QStringLiteral("Otrans_NO")), 70);
    m_lines->setColumnWidth(m_linesModel->record().indexOf(QStringLiteral("Rece_name")), 70);
    // the count and sums of the lines, from the database as the lists' footers are
    const QStringList summed = road::billLineSums();
    // The count and sums come from a footer query over the same lines query.
    const accounts::Footer f = accounts::footer(m_db, q, summed);
    QHash<QString, QString> texts{
        {QStringLiteral("Otrans_NO"), QStringLiteral("%1 张").arg(f.count)},
        {QStringLiteral("Rece_name"), QStringLiteral("合计")}};
    for (int i = 0; i < summed.size(); ++i) {
        bool isNumber = false;
        const double sum = f.sums.value(i).toDouble(&isNumber);
        texts.insert(summed[i], isNumber ? numberText(QVariant(sum), summed[i]) : f.sums.value(i));
    }
    m_linesFooter->setTexts(texts);
}

void BillWindow::showLineTicket() {
    const QModelIndex i = m_lines->currentIndex();
    if (m_linesModel->rowCount() == 0 || !i.isValid()) {
        loadGrid(m_tickets, m_ticketsModel, QStringLiteral("SELECT * FROM P_Task_ticket WHERE 1=2"),
                 {}, kTicketTitles);
        loadGrid(m_goods, m_goodsModel, QStringLiteral("SELECT * FROM p_ticket_goods WHERE 1=2"),
                 {}, kGoodsTitles);
        return;
    }
    // The ticket grid shows the single ticket of the current line, and the goods grid shows that
    // ticket's goods.
    const qint64 ticket =
        m_linesModel->record(i.row()).value(QStringLiteral("ticket_id")).toLongLong();
    loadGrid(m_tickets, m_ticketsModel,
             QStringLiteral("SELECT * FROM P_Task_ticket WHERE ticket_id = ?"), {ticket},
             kTicketTitles);
    loadGrid(m_goods, m_goodsModel,
             QStringLiteral("SELECT * FROM p_ticket_goods WHERE ticket_id = ?"), {ticket},
             kGoodsTitles);
}

void BillWindow::showTicketGoods() {
    const QModelIndex i = m_tickets->currentIndex();
    // With no current ticket, the goods grid keeps what it shows.
    if (m_ticketsModel->rowCount() == 0 || !i.isValid())
        return;
    const qint64 ticket =
        m_ticketsModel->record(i.row()).value(QStringLiteral("ticket_id")).toLongLong();
    loadGrid(m_goods, m_goodsModel,
             QStringLiteral("SELECT * FROM p_ticket_goods WHERE ticket_id = ?"), {ticket},
             kGoodsTitles);
}

QList<qint64> BillWindow::selectedIds(QTableView* grid, const QString& field) const {
    QList<qint64> ids;
    // The cast assumes the grid's model is a QSqlQueryModel. An empty selection gives an empty
    // list.
    auto* model = static_cast<QSqlQueryModel*>(grid->model());
    for (const QModelIndex& r : grid->selectionModel()->selectedRows())
        ids << model->record(r.row()).value(field).toLongLong();
    return ids;
}

// --- dispatch ------------------------------------------------------------------------------

TFBSM_tydqy::TFBSM_tydqy(Database& db, AppSettings& settings, QWidget* parent)
    : BillWindow(db, settings, Kind::Dispatch, parent) {
    // The dispatch window: it makes and edits bills whose status is status::NotDeparted in a
    // BillDraft, and saves them with their tickets.
    setObjectName(QStringLiteral("FBSM_tydqy"));
    setWindowTitle(QStringLiteral("托运单起运"));
    // the arrival is 完成's to record (运输单完成处理): here it is only shown
    m_endDate->setEnabled(false);
    m_endDate->setToolTip(QStringLiteral("到达时间由“运输单完成处理”的“完成”记录"));
    setToolButtonShown(QStringLiteral("Find_ToolButton"), false);
    // Both grids allow several rows to be selected and dragged either way. Whether a drag is taken
    // is decided in eventFilter, only from the other grid and only while a bill is being added or
    // edited.
    for (QTableView* g : {m_lines, m_tickets}) {
        g->setSelectionMode(QAbstractItemView::ExtendedSelection);
        g->setDragEnabled(true);
        g->setDragDropMode(QAbstractItemView::DragDrop);
        g->viewport()->setAcceptDrops(true);
    }
    // A right click on the tickets offers 刷新, which lists the waiting tickets of the place again.
    m_tickets->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* refresh = new QAction(QStringLiteral("刷新"), m_tickets);
    m_tickets->addAction(refresh);
    connect(refresh, &QAction::triggered, this, &TFBSM_tydqy::listPlaceTickets);
    // Outside edit state a place change only shows another bill's value. Inside it, placeChanged
    // may ask before the draft's tickets are taken off, and the tickets are listed again only when
    // it returns true.
    connect(m_receAddr, &QComboBox::currentIndexChanged, this, [this] {
        if (isEditState() && placeChanged())
            listPlaceTickets();
    });
    // The driver combo returns the phone field as its value, so choosing a driver fills the phone
    // field.
    connect(m_driver, &QComboBox::currentIndexChanged, this,
            [this] { m_phong->setText(m_driver->Value().toString()); });
    // A double click shows the line's ticket even while editing, whereas a plain click or row move
    // does so only outside edit state.
    connect(m_lines, &QTableView::doubleClicked, this, &BillWindow::showLineTicket);
    connect(m_lines, &QTableView::clicked, this, [this] {
        if (!isEditState())
            showLineTicket();
    });
    connect(m_lines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid() && !isEditState())
                    showLineTicket();
            });
    // the frame already sees every event of the program first (eventFilter): a filter on the
    // fields as well would run each leave-field check twice

    // besides dragging: buttons between the grids, Enter or a double click on a ticket, Delete
    // on a bill line, each by the same rules as the drag
    auto* moves = new QWidget(this);
    // A panel between the grids holding the load and unload buttons, with the scan field added on
    // top of it further down.
    moves->setObjectName(QStringLiteral("pnlMoves"));
    m_load = new QPushButton(QStringLiteral("← 装载"), moves);
    m_load->setObjectName(QStringLiteral("btnLoad"));
    m_load->setToolTip(QStringLiteral("把选中的作业票装上运输单（也可拖动、回车或双击作业票）"));
    m_unload = new QPushButton(QStringLiteral("卸下 →"), moves);
    m_unload->setObjectName(QStringLiteral("btnUnload"));
    m_unload->setToolTip(QStringLiteral("把选中的运输单明细卸回作业票（也可拖动或按 Delete）"));
    auto* ml = new QVBoxLayout(moves);
    ml->addStretch();
    ml->addWidget(m_load);
    ml->addWidget(m_unload);
    ml->addStretch();
    // m_lines sits in linesBox, and linesBox in the lower splitter, so index 1 puts the panel
    // between the lines and the ticket splitter. If that parent is not a splitter, the panel is
    // not placed.
    if (auto* lower = qobject_cast<QSplitter*>(
            m_lines->parentWidget()->parentWidget())) { // beside the lines' box
        lower->insertWidget(1, moves);
        lower->setCollapsible(1, false);
    }
    // with nothing selected the buttons take the current row, as Enter and Delete do
    connect(m_load, &QPushButton::clicked, this, [this] {
        // With nothing selected, the current ticket row is selected first, so the button loads the
        // row the clerk is on.
        selectCurrentUnlessSelected(m_tickets);
        dropOnBill();
    });
    connect(m_unload, &QPushButton::clicked, this, [this] {
        selectCurrentUnlessSelected(m_lines);
        dropOnTickets();
    });
    // A double click on a ticket loads it only while adding or editing; outside those modes it
    // does nothing.
    connect(m_tickets, &QTableView::doubleClicked, this, [this] {
        if (isAdding() || isEditing())
            dropOnBill();
    });
    // a barcode scanner types a piece code and Enter into 扫描: while a bill is being made its
    // ticket goes onto the bill; otherwise the bill that carries it is shown
    // (between the grids: the list panel is closed while a bill is made)
    m_scan = makeScanField(moves, QStringLiteral("扫描条码"));
    m_scan->setMinimumWidth(110);
    ml->insertWidget(0, m_scan);
    ml->insertWidget(0, captionFor(QStringLiteral("扫描"), m_scan, moves));
    connect(m_scan, &QLineEdit::returnPressed, this, &TFBSM_tydqy::scanned);
    // while a bill is made the waiting tickets follow other clerks' saves (the list of bills
    // follows them while browsing), so that a ticket loaded elsewhere is no longer offered
    new ListRefresher(
        this, m_db, [this] { return isAdding() || isEditing(); },
        [this] { refreshWaitingTickets(); });
    // Sets the load and unload buttons to match the mode the frame starts in.
    StateChanged();
}

void TFBSM_tydqy::scanned() {
    // An empty scan is ignored. After any other code, each outcome shows a message or acts, and
    // focus returns to the scan field.
    const QString code = takeScan(m_scan);
    if (code.isEmpty())
        return;
    const auto say = [this](const QString& text) {
        ShowPrompt(this, text, QStringLiteral("I"));
        m_scan->setFocus();
    };
    const std::optional<pieces::Found> f = pieces::find(m_db, code);
    // pieces::noTicket returns the text explaining why the code leads to no ticket; a non-empty
    // text stops the scan there.
    if (const QString problem = pieces::noTicket(f, code); !problem.isEmpty())
        return say(problem);
    const QString ticket = QStringLiteral("作业票 %1").arg(f->ticketId);
    if (isAdding() || isEditing()) {
        // A ticket already on the draft is reported, not added a second time.
        if (m_draft.tickets().contains(f->ticketId))
            return say(ticket + QStringLiteral(" 已在这张运输单上。"));
        // the same rule as a drag: only a waiting ticket of the bill's place
        int row = -1;
        for (int r = 0; r < m_ticketsModel->rowCount() && row < 0; ++r)
            if (m_ticketsModel->record(r).value(QStringLiteral("ticket_id")).toLongLong() ==
                f->ticketId)
                row = r;
        // The ticket is not among the waiting rows, and the message picks the first reason that
        // applies: no receiving place chosen yet, a different place from the ticket's, or a ticket
        // that is not waiting (its status is shown).
        if (row < 0) {
            if (m_receAddr->currentText().trimmed().isEmpty())
                return say(QStringLiteral("请先选择收货站，再扫描这张运输单的货物。"));
            if (f->place != m_receAddr->currentText())
                return say(QStringLiteral("%1 的收货地是 %2，不是这张运输单的收货地 %3。")
                               .arg(ticket, f->place, m_receAddr->currentText()));
            return say(
                QStringLiteral("%1 不在等待装载的作业票中（%2）。").arg(ticket, f->ticketStatus));
        }
        // Only the scanned ticket is selected, so dropOnBill loads that ticket and no earlier
        // selection.
        m_tickets->clearSelection();
        m_tickets->selectRow(row);
        dropOnBill();
        m_scan->setFocus();
        return;
    }
    // Outside edit modes, the scan looks for the bill lines that carry the ticket, newest first.
    // No value means the ticket is on no bill.
    const QVariant bill = m_db.scalar(
        QStringLiteral(
            "SELECT Move_ID FROM Move_ticket WHERE ticket_id = ? ORDER BY Move_ticket_ID DESC"),
        {f->ticketId});
    if (!bill.isValid())
        return say(ticket + QStringLiteral(" 还没有装上运输单：按“增加”或“编辑”后扫描即可装载。"));
    QSqlQuery b = m_db.select(
        QStringLiteral("SELECT status, Add_date FROM Move_order WHERE Move_ID = ?"), {bill});
    // The line points at a bill that has no Move_order row.
    if (!b.next())
        return say(ticket + QStringLiteral(" 的运输单已被删除。"));
    {
        // the list as it shows that bill: its status, from its day, every place
        const QSignalBlocker b1(m_filterDate), b2(m_filterPlace), b3(m_filterStatus);
        const QDate day = b.value(1).toDateTime().date();
        if (day.isValid() && day < m_filterDate->date())
            m_filterDate->setDate(day);
        const int st = m_filterStatus->findText(b.value(0).toString());
        if (st >= 0)
            m_filterStatus->setCurrentIndex(st);
        m_filterPlace->setCurrentIndex(m_filterPlace->findText(kAll));
    }
    // The query is finished before the list is read again.
    b.finish();
    reloadList();
    selectBill(bill.toInt());
    // the scanned piece's line of that bill
    for (int r = 0; r < m_linesModel->rowCount(); ++r)
        if (m_linesModel->record(r).value(QStringLiteral("ticket_id")).toLongLong() == f->ticketId)
            m_lines->setCurrentIndex(rowIndex(m_lines, r));
    m_scan->setFocus();
}

void TFBSM_tydqy::StateChanged() {
    // The buttons exist only from late in the constructor, so a call before then does nothing.
    if (!m_load)
        return;
    // Load and unload are usable only in edit state.
    m_load->setEnabled(isEditState());
    m_unload->setEnabled(isEditState());
}

void TFBSM_tydqy::currentStation() {
    // read now: the station may have changed in 服务站维护 since the window opened
    const std::optional<consignment::Station> station = consignment::currentStation(m_db);
    // When no station is found, m_hasStation becomes false and the sender fields keep what they
    // show.
    m_hasStation = station.has_value();
    if (!m_hasStation)
        return;
    m_stationPlace = station->place;
    m_stationTel = station->tel;
    m_sendAddr->setText(m_stationPlace);
    m_sendTel->setText(m_stationTel);
}

void TFBSM_tydqy::resetDrivers() {
    // Every driver again, with no binds, after Edit or a vehicle lookup narrowed the list to one
    // truck's drivers.
    m_driver->setSQL(QStringLiteral("select * from Driv_infor "));
    m_driver->setBindValues({});
    m_driver->RefreshItems();
}

bool TFBSM_tydqy::placeChanged() {
    const QString place = m_receAddr->currentText();
    // Returning true lets the caller list the place's tickets.
    if (place == m_draftPlace)
        return true;
    // For example, a draft with 3 tickets for place A, changed to place B, asks about 3 tickets of
    // A. Answering no puts A back in the combo with its signals blocked, so this handler does not
    // run again, and returns false. Answering yes takes all 3 off the draft and shows the empty
    // lines. A draft with no lines takes the new place without asking.
    if (m_draft.lineCount() > 0) {
        const QString q =
            QStringLiteral("运输单上已装载 %1 张收货地为 %2 的作业票。\n更换收货站为 %3 "
                           "将把它们全部卸下，是否继续？")
                .arg(m_draft.lineCount())
                .arg(m_draftPlace, place.isEmpty() ? QStringLiteral("（空）") : place);
        if (!PromptSeam::current().show(
                Prompt{PromptKind::Question, QStringLiteral("更换收货站"), q, this})) {
            const QSignalBlocker b(m_receAddr);
            m_receAddr->setCurrentIndex(m_receAddr->findText(m_draftPlace));
            return false;
        }
        m_draft.removeTickets(m_draft.tickets());
        showDraftLines();
    }
    m_draftPlace = place;
    return true;
}

// After the tickets, the receiving phone and address come from the stage row whose Area_id is the
// chosen place. With no such row, both fields are cleared.
void TFBSM_tydqy::listPlaceTickets() {
    loadWaitingTickets();
    QSqlQuery s = m_db.select(QStringLiteral("SELECT Tel, Addr FROM stage WHERE Area_id = ?"),
                              {m_receAddr->currentText()});
    if (s.next()) {
        m_recepTel->setText(s.value(0).toString());
        m_recepAddr->setText(s.value(1).toString());
    } else {
        m_recepTel->clear();
        m_recepAddr->clear();
    }
}

void TFBSM_tydqy::refreshWaitingTickets() {
    // the clerk's choice stays chosen where its tickets still wait
    const QList<qint64> chosen = selectedIds(m_tickets, QStringLiteral("ticket_id"));
    const QModelIndex at = m_tickets->currentIndex();
    const qint64 current =
        at.isValid()
            ? m_ticketsModel->record(at.row()).value(QStringLiteral("ticket_id")).toLongLong()
            : 0;
    loadWaitingTickets();
    for (int r = 0; r < m_ticketsModel->rowCount(); ++r) {
        const qint64 id = m_ticketsModel->record(r).value(QStringLiteral("ticket_id")).toLongLong();
        const QModelIndex i = rowIndex(m_tickets, r);
        // The current row is set with NoUpdate, so restoring it does not alter the restored
        // selection. Tickets no longer waiting simply have no row to restore.
        if (id == current)
            m_tickets->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        if (chosen.contains(id))
            m_tickets->selectionModel()->select(i, QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
    }
}

void TFBSM_tydqy::loadWaitingTickets() {
    const QString place = m_receAddr->currentText();
    // the waiting tickets as the draft leaves them: those put on the bill are gone, those
    // taken off it are back
    QString sql =
        QStringLiteral("SELECT * FROM P_Task_ticket WHERE Rece_addr = ? AND ((status = ?");
    QVariantList binds{place, status::Unprocessed};
    if (const QList<qint64> on = m_draft.added(); !on.isEmpty() && isEditState()) {
        sql += QStringLiteral(" AND ticket_id NOT IN (%1)").arg(placeholders(on.size()));
        binds += idValues(on);
    }
    sql += QLatin1Char(')');
    if (const QList<qint64> off = m_draft.removed(); !off.isEmpty() && isEditState()) {
        sql += QStringLiteral(" OR ticket_id IN (%1)").arg(placeholders(off.size()));
        binds += idValues(off);
    }
    sql += QLatin1Char(')');
    // The station filter is appended before ORDER BY, so it applies to the whole condition built
    // above.
    consignment::ownDocumentsOnly(m_db, sql, binds); // on a shared server: this station's tickets
    sql += QStringLiteral(" ORDER BY ticket_id");
    loadGrid(m_tickets, m_ticketsModel, sql, binds, kTicketTitles);
    // The goods shown are those of the first waiting ticket. With no tickets, the goods query
    // matches no row.
    if (m_ticketsModel->rowCount() > 0) {
        const qint64 first =
            m_ticketsModel->record(0).value(QStringLiteral("ticket_id")).toLongLong();
        loadGrid(m_goods, m_goodsModel,
                 QStringLiteral("SELECT * FROM p_ticket_goods WHERE ticket_id = ?"), {first},
                 kGoodsTitles);
    } else {
        loadGrid(m_goods, m_goodsModel, QStringLiteral("SELECT * FROM p_ticket_goods WHERE 1=2"),
                 {}, kGoodsTitles);
    }
}

void TFBSM_tydqy::New_ToolButtonClick() {
    QString err;
    // numbered as the counter stands; 确定 confirms the number or takes the next free one
    std::optional<road::BillDraft> draft = road::BillDraft::create(m_db, &err);
    if (!draft) {
        ShowPrompt(this, err, QStringLiteral("E"));
        return;
    }
    m_draft = *draft;
    // The bill shown now is kept, so that 取消 returns to it.
    m_shownBefore = m_billId;
    TFBSM::New_ToolButtonClick();
    setHeaderEnabled(true);
    // Changing the status index reloads the list through its signal. When it is already 0, the
    // list is reloaded directly, so it is read once either way.
    if (m_filterStatus->currentIndex() != 0)
        m_filterStatus->setCurrentIndex(0);
    else
        reloadList();
    m_driver->clear();
    ClearEntryControls(this, QStringLiteral("F"));
    m_phong->clear();
    m_payType->setCurrentIndex(-1);
    // a new bill starts without a receiving place, so no place's tickets are offered yet
    {
        // The place is cleared with signals blocked, so placeChanged and the ticket listing do not
        // run for the cleared value.
        const QSignalBlocker b(m_receAddr);
        m_receAddr->setCurrentIndex(-1);
    }
    m_draftPlace.clear();
    currentStation();
    for (QDateTimeEdit* d : {m_addDate, m_startDate})
        d->setDateTime(QDateTime::currentDateTime());
    m_endDate->setDateTime(m_endDate->minimumDateTime()); // blank: it arrives when 完成 says so
    // From here m_billId is the draft's number, which the lines and ticket queries use.
    m_billId = m_draft.billId();
    showDraftLines();
    listPlaceTickets();
    m_receAddr->setFocus(); // the place decides which tickets are offered
}

void TFBSM_tydqy::showDraftLines() {
    // The header's count and m_lineCount both follow the draft, not the stored bill.
    m_lineCount = m_draft.lineCount();
    m_total->setValue(m_lineCount);
    loadLines(road::draftBillLines(m_draft.billId(), m_draft.tickets()));
}

void TFBSM_tydqy::Edit_ToolButtonClick() {
    // Editing starts only while the list is filtered to status::NotDeparted and has rows.
    // Otherwise the click does nothing.
    if (statusFilter() != status::NotDeparted || m_listModel->rowCount() == 0)
        return;
    TFBSM::Edit_ToolButtonClick();
    setHeaderEnabled(true);
    // The bill is shown again from its list row before the draft is loaded, so the header holds
    // the values the draft starts from.
    showCurrentBill();
    m_shownBefore = m_billId;
    m_draft = road::BillDraft::load(m_db, m_billId);
    // The draft's place is the one shown, so placeChanged accepts that place without asking.
    m_draftPlace = m_receAddr->currentText();
    showDraftLines();
    listPlaceTickets();
    // the drivers of the bill's vehicle
    const QVariant truck = m_db.scalar(
        QStringLiteral("SELECT truck_id FROM truck_info WHERE truck_no = ?"), {m_truckNo->text()});
    // When the truck number matches a truck, the drivers are narrowed to that truck and the bill's
    // driver is chosen again by name. If the driver is not among them, findText gives -1 and no
    // driver is chosen.
    if (truck.isValid()) {
        const QString driver = m_driver->currentText();
        m_driver->setSQL(QStringLiteral("select * from Driv_infor where truck_id = ?"));
        m_driver->setBindValues({truck});
        m_driver->RefreshItems();
        m_driver->setCurrentIndex(m_driver->findText(driver));
    }
    m_tickets->setFocus(); // an edit is mostly tickets on or off
}

void TFBSM_tydqy::Delete_ToolButtonClick() {
    // Deleting is allowed under the same conditions as editing.
    if (statusFilter() != status::NotDeparted || m_listModel->rowCount() == 0)
        return;
    TFBSM::Delete_ToolButtonClick();
}

road::Bill TFBSM_tydqy::bill() const {
    // Collects the header fields as they are on screen. lineCount is m_lineCount, which
    // Save_ToolButtonClick sets from the draft just before calling this.
    road::Bill b;
    b.sendAddr = m_sendAddr->text();
    b.sendTel = m_sendTel->text();
    b.receAddr = m_receAddr->currentText();
    b.recepAddr = m_recepAddr->text();
    b.recepTel = m_recepTel->text();
    b.truckNo = m_truckNo->text();
    b.sjName = m_driver->currentText();
    b.phong = m_phong->text();
    b.payType = m_payType->currentText();
    b.tatlFund = m_tatlFund->text();
    b.beforFund = m_beforFund->text();
    b.resultFund = m_resultFund->text();
    b.addDate = m_addDate->dateTime();
    b.startDate = m_startDate->dateTime();
    b.lineCount = m_lineCount;
    b.maker = currentOperator();
    return b;
}

void TFBSM_tydqy::Save_ToolButtonClick() {
    QString err;
    // The checks run in this order, and the first failure stops the save with the frame still in
    // its mode: the fields checked by checkBill, at least one line, the amounts, a numeric total,
    // and the prepaid rule.
    if (isAdding() || isEditing()) {
        const road::BillCheck c = road::checkBill(bill());
        if (!c.ok()) {
            QWidget* focus = nullptr;
            // Each field checkBill names gets the focus when the failure is shown; BillField::None
            // shows the message without moving the focus.
            switch (c.field) {
            case road::BillField::ReceAddr:
                focus = m_receAddr;
                break;
            case road::BillField::TruckNo:
                focus = m_truckNo;
                break;
            case road::BillField::SjName:
                focus = m_driver;
                break;
            case road::BillField::Phong:
                focus = m_phong;
                break;
            case road::BillField::PayType:
                focus = m_payType;
                break;
            case road::BillField::TatlFund:
                focus = m_tatlFund;
                break;
            case road::BillField::BeforFund:
                focus = m_beforFund;
                break;
            case road::BillField::None:
                break;
            }
            fail(c.message, focus);
            return;
        }
        m_lineCount = m_draft.lineCount();
        if (m_lineCount == 0) {
            fail(QStringLiteral("没有作业票明细!"));
            return;
        }
        // An empty unpaid amount is taken as 0 before the amounts are checked.
        if (m_resultFund->text().isEmpty())
            m_resultFund->setText(QStringLiteral("0"));
        if (!amountsStand(this, {{m_tatlFund}, {m_beforFund}, {m_resultFund}}))
            return;
        bool okTotal = false;
        m_tatlFund->text().trimmed().toDouble(&okTotal);
        if (!okTotal) {
            fail(QStringLiteral("“%1”不是有效的数字").arg(m_tatlFund->text()), m_tatlFund);
            return;
        }
        const consignment::Prepaid p =
            consignment::prepaidRule(m_tatlFund->text(), m_beforFund->text());
        if (!p.ok) {
            fail(p.message, m_beforFund);
            return;
        }
        // When the prepaid rule works out an unpaid amount, that amount replaces the field's text
        // before saving.
        if (p.unpaid)
            m_resultFund->setText(*p.unpaid);
        // a failed save leaves the draft as it was, ready for another 确定 or 取消
        const int shown = isAdding() ? m_draft.billId() : 0;
        if (!m_draft.save(m_db, bill(), &err)) {
            // tickets another clerk loaded meanwhile leave this bill, so that 确定 again saves
            // the rest; the waiting ones are read anew
            if (const QList<qint64> gone = road::ticketsGone(m_db, m_draft); !gone.isEmpty()) {
                m_draft.removeTickets(gone);
                showDraftLines();
                QStringList ids;
                for (qint64 t : gone)
                    ids << QString::number(t);
                err +=
                    QStringLiteral(
                        "\n\n已从这张运输单上卸下作业票 %1，其余的仍在单上：请核对后再按“确定”。")
                        .arg(ids.join(QStringLiteral("、")));
            }
            refreshWaitingTickets();
            ShowPrompt(this, err, QStringLiteral("E"));
            return;
        }
        m_billId = m_draft.billId();
        // the connection dropped as it was saved; asked again, it is stored (once)
        if (m_draft.savedAfterLostAnswer())
            ShowPrompt(this,
                       QStringLiteral("与数据库的连接中断后已核对：%1 已经保存，没有重复保存。")
                           .arg(documentNumber(m_billId)),
                       QStringLiteral("I"));
        // another clerk took the number shown at 增加 first: say which one this bill got
        else if (shown && m_billId != shown)
            ShowPrompt(this, QStringLiteral("已保存为 %1").arg(documentNumber(m_billId)),
                       QStringLiteral("I"));
    } else if (isDeleting()) {
        // A failed delete shows the error and leaves the mode on.
        if (!road::deleteBill(m_db, m_billId, &err)) {
            ShowPrompt(this, err, QStringLiteral("E"));
            return;
        }
    }
    // Read before the frame's handler runs, since isDeleting() reflects the frame's mode. After a
    // delete, endDraft receives 0 and so selects no particular bill.
    const bool deleted = isDeleting();
    TFBSM::Save_ToolButtonClick();
    endDraft(deleted ? 0 : m_billId);
}

void TFBSM_tydqy::Cancel_ToolButtonClick() {
    // Cancelling returns to the bill shown before 增加 or 编辑.
    TFBSM::Cancel_ToolButtonClick();
    endDraft(m_shownBefore);
}

void TFBSM_tydqy::endDraft(int show) {
    // The draft is emptied first, so the reloads below read the waiting tickets without its
    // changes.
    m_draft = road::BillDraft();
    resetDrivers();
    setHeaderEnabled(false);
    reloadList();
    // A bill that the current filters hide is looked up with status status::NotDeparted. If found,
    // the filters are widened with their signals blocked (status set, every place, the date moved
    // back to its day when older) and the list is read once more. A bill with another status is
    // not looked up further.
    if (show > 0 && m_listModel->rowOf(QStringLiteral("Move_ID"), show) < 0) {
        // a bill just saved is shown even where the filters would hide it: its status, every place,
        // its day
        const QVariant made = m_db.scalar(
            QStringLiteral("SELECT Add_date FROM Move_order WHERE Move_ID = ? AND status = ?"),
            {show, status::NotDeparted});
        if (made.isValid()) {
            const QSignalBlocker b1(m_filterDate), b2(m_filterPlace), b3(m_filterStatus);
            m_filterStatus->setCurrentIndex(m_filterStatus->findText(status::NotDeparted));
            m_filterPlace->setCurrentIndex(m_filterPlace->findText(kAll));
            const QDate day = Dialect::dateFrom(made).date();
            if (day.isValid() && day < m_filterDate->date())
                m_filterDate->setDate(day);
            reloadList();
        }
    }
    // selectBill does nothing for 0 or for a bill still not listed, and the list keeps its first
    // row.
    selectBill(show);
    m_list->setFocus(); // back to the list, where the arrows and Alt+N work
}

void TFBSM_tydqy::Print_ToolButtonClick() {
    TFBSM::Print_ToolButtonClick();
    // With an empty list, an empty id is passed instead of m_billId.
    PrintHeadDetailReport(
        QStringLiteral("Move_order"), QStringLiteral("Move_ticket"), QStringLiteral("Move_ID"),
        m_listModel->rowCount() > 0 ? QString::number(m_billId) : QString(), kHeadDetailLibrary,
        kHeadDetailExport, m_db, m_settings.programDir(), this);
}

void TFBSM_tydqy::dropOnBill() {
    // Does nothing outside adding and editing, or with no waiting tickets or no selection.
    if (!(isAdding() || isEditing()) || m_ticketsModel->rowCount() == 0)
        return;
    const QList<qint64> tickets = selectedIds(m_tickets, QStringLiteral("ticket_id"));
    if (tickets.isEmpty())
        return;
    // The selection is cleared and both grids are read again. The loaded tickets leave the waiting
    // list through the NOT IN part of its query.
    m_draft.addTickets(tickets);
    m_tickets->clearSelection();
    showDraftLines();
    listPlaceTickets();
}

void TFBSM_tydqy::dropOnTickets() {
    // Needs a current line. The selected lines' tickets leave the draft and come back to the
    // waiting list through its OR ticket_id IN part.
    if (!(isAdding() || isEditing()) || !m_lines->currentIndex().isValid())
        return;
    m_draft.removeTickets(selectedIds(m_lines, QStringLiteral("ticket_id")));
    m_tickets->clearSelection();
    showDraftLines();
    listPlaceTickets();
}

void TFBSM_tydqy::vehicleLookup() {
    if (!m_truckNo->text().isEmpty())
        return; // with a number typed, Enter only moves on
    m_truckNo->Caption = QStringLiteral("车辆信息查询");
    // a title for the vehicle's id too, so that each title stands over its own column
    m_truckNo->FieldsDisplayName = QStringLiteral("车辆ID|车号|车型|车长|封闭状态|载重");
    m_truckNo->SQL = {
        QStringLiteral("select truck_id,truck_no,truck_form,length,fbzk,weight from truck_info ")};
    m_truckNo->RowKey = QStringLiteral("truck_id");
    m_truckNo->ShowLookup();
    m_driver->clear();
    // The lookup lists truck_id first, so value(0, 0) is the first row's truck id. The drivers are
    // narrowed to that truck, and the phone follows the driver now chosen.
    if (m_truckNo->Recordcount() >= 1 && !m_truckNo->value(0, 0).toString().isEmpty()) {
        m_driver->setSQL(QStringLiteral("select * from Driv_infor where truck_id = ?"));
        m_driver->setBindValues({m_truckNo->value(0, 0)});
        m_driver->RefreshItems();
        m_phong->setText(m_driver->Value().toString());
    }
}

bool TFBSM_tydqy::prepaidLeft() {
    // Checks the prepaid field against the total and the unpaid field when the clerk leaves it; a
    // false result sends the focus back.
    return prepaidFieldLeft(this, m_tatlFund, m_beforFund, m_resultFund);
}

void TFBSM_tydqy::selectCurrentUnlessSelected(QTableView* grid) {
    // Leaves an existing selection as it is. Otherwise it selects the current row, so Enter,
    // Delete and the buttons act on that row.
    if (!grid->selectionModel()->hasSelection() && grid->currentIndex().isValid())
        grid->selectRow(grid->currentIndex().row());
}

bool TFBSM_tydqy::enterPressed(QWidget* control) {
    // Returns true when this window has dealt with Enter itself. For the truck number it returns
    // false after the lookup, so the Enter goes on as usual.
    if (control == m_tickets && (isAdding() || isEditing())) {
        selectCurrentUnlessSelected(m_tickets);
        dropOnBill(); // Enter on a ticket loads it, as a drag does
        return true;
    }
    if (control == m_truckNo) {
        vehicleLookup();
        return false;
    }
    if (control == m_payType) {
        m_tatlFund->setFocus();
        return true;
    }
    return false;
}

bool TFBSM_tydqy::eventFilter(QObject* watched, QEvent* e) {
    const bool lines = watched == m_lines->viewport(), tickets = watched == m_tickets->viewport();
    if (lines || tickets) {
        QTableView* from = lines ? m_tickets : m_lines;
        // Drags over either grid are consumed here. They are accepted only from the other grid
        // while adding or editing, and ignored otherwise.
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* de = static_cast<QDropEvent*>(e);
            if (de->source() == from && (isAdding() || isEditing()))
                de->acceptProposedAction();
            else
                de->ignore();
            return true;
        }
        if (e->type() == QEvent::Drop) {
            auto* de = static_cast<QDropEvent*>(e);
            // A drop from the other grid is carried out by dropOnBill or dropOnTickets, and each
            // of those checks the mode again.
            if (de->source() == from) {
                de->acceptProposedAction();
                if (lines)
                    dropOnBill();
                else
                    dropOnTickets();
            }
            return true;
        }
    }
    // Delete on the lines grid, while adding or editing, unloads the selected lines, or the
    // current line when none is selected, and the key goes no further.
    if (e->type() == QEvent::KeyPress && watched == m_lines && (isAdding() || isEditing()) &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        selectCurrentUnlessSelected(m_lines);
        dropOnTickets();
        return true;
    }
    // A double click on the sender's place reads the station again into the sender fields.
    if (watched == m_sendAddr && e->type() == QEvent::MouseButtonDblClick) {
        currentStation();
        return true;
    }
    // The fund fields are checked only when the clerk leaves them, judged by userLeftField and a
    // focus reason other than OtherFocusReason. The prepaid field is checked by its rule, and the
    // total by CheckNumberText with 8 and 2. A failure returns the focus to the field, and the
    // event still goes on to the base filter.
    if (e->type() == QEvent::FocusOut && (watched == m_beforFund || watched == m_tatlFund) &&
        isEditState()) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        auto* field = static_cast<QWidget*>(watched);
        if (userLeftField(field, e) && reason != Qt::OtherFocusReason) {
            const bool ok =
                watched == m_beforFund ? prepaidLeft() : CheckNumberText(m_tatlFund->text(), 8, 2);
            if (!ok)
                returnFocusTo(field);
        }
    }
    return BillWindow::eventFilter(watched, e);
}

// --- completion ----------------------------------------------------------------------------

TFBSM_tydwc::TFBSM_tydwc(Database& db, AppSettings& settings, QWidget* parent)
    : BillWindow(db, settings, Kind::Completion, parent) {
    // The completion window: it records an existing bill's departure or completion, and nothing
    // else on the bill is edited here.
    setObjectName(QStringLiteral("FBSM_tydwc"));
    setWindowTitle(QStringLiteral("托运单完成处理"));
    // The frame's New button becomes 完成 and its Edit button becomes 起运, so the frame's adding mode
    // means completing and its editing mode means departing.
    toolButton(QStringLiteral("New_ToolButton"))->setText(QStringLiteral("  完成[&N]  "));
    toolButton(QStringLiteral("Edit_ToolButton"))->setText(QStringLiteral("起运[&E]"));
    for (const char* b : {"Find_ToolButton", "Delete_ToolButton", "Print_ToolButton"})
        setToolButtonShown(QLatin1String(b), false);
    // The header only shows the bill; openTime enables just the one time field a step needs.
    m_header->setEnabled(false); // display only
    connect(m_lines, &QTableView::clicked, this, &BillWindow::showLineTicket);
    connect(m_lines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid())
                    showLineTicket();
            });
}

bool TFBSM_tydwc::startUnder(road::Step step) {
    // the bill as stored now decides, and the clerk is told why a step cannot start; nothing
    // is written before 确定
    const bool listed = m_listModel->rowCount() > 0 && m_list->currentIndex().isValid();
    // road::stepRefusal receives bill 0 when no row is current. An empty answer lets the step
    // start; any other text is shown as a warning, and the focus returns to the list.
    const QString why = road::stepRefusal(m_db, listed ? m_billId : 0, step);
    if (why.isEmpty())
        return true;
    ShowPrompt(this, why, QStringLiteral("W"));
    m_list->setFocus();
    return false;
}

void TFBSM_tydwc::Edit_ToolButtonClick() {
    if (startUnder(road::Step::Depart)) {
        TFBSM::Edit_ToolButtonClick();
        openTime(m_startDate);
    }
}

void TFBSM_tydwc::New_ToolButtonClick() {
    if (startUnder(road::Step::Complete)) {
        TFBSM::New_ToolButtonClick();
        openTime(m_endDate);
    }
}

void TFBSM_tydwc::openTime(QDateTimeEdit* time) {
    // the step records when it happened: now, or the time the clerk types over it
    m_header->setEnabled(true);
    // Every child of the header is disabled except the time field and the widgets inside it, so
    // only that time can be typed over.
    for (QWidget* w : m_header->findChildren<QWidget*>())
        if (w != time && !time->isAncestorOf(w))
            w->setEnabled(false);
    time->setEnabled(true);
    const QDateTime now = QDateTime::currentDateTime();
    // The time is cut to the minute, as the display shows it: 14:37:52 becomes 14:37:00.
    time->setDateTime(
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()))); // as shown
    toolButton("Save_ToolButton")
        ->setFocus(); // Enter or Space confirms, Alt+I cancels; Tab reaches the time
}

void TFBSM_tydwc::closeTime() {
    // Every child is enabled again before the header is disabled, so the next openTime starts from
    // all enabled.
    for (QWidget* w : m_header->findChildren<QWidget*>())
        w->setEnabled(true);
    m_header->setEnabled(false); // display only
}

void TFBSM_tydwc::Save_ToolButtonClick() {
    QString err;
    bool ok = true;
    // Adding writes the completion with the end time, and editing writes the departure with the
    // start time. In any other mode nothing is written and ok stays true.
    if (isAdding())
        ok = road::completeBill(m_db, m_billId, m_endDate->dateTime(), &err);
    else if (isEditing())
        ok = road::departBill(m_db, m_billId, m_startDate->dateTime(), &err);
    if (!ok) {
        ShowPrompt(this, err, QStringLiteral("E")); // the mode stays: 确定 again or 取消
        return;
    }
    TFBSM::Save_ToolButtonClick();
    closeTime();
    // The list is read again, so the bill shows its new status or drops out of the filtered list.
    reloadList();
    m_list->setFocus();
}

void TFBSM_tydwc::Cancel_ToolButtonClick() {
    TFBSM::Cancel_ToolButtonClick();
    // Cancelling writes nothing. The header returns to display only, and the list is read again.
    closeTime();
    reloadList();
    m_list->setFocus();
}

} // namespace freight
