/*
 * Builds the part of the bill windows that the dispatch and completion windows share, and moves
 * the shown bill through it: a filtered bill list read a page at a time, the bill's header fields,
 * its lines with a count-and-sums footer, and the job ticket and goods grids. Control runs from
 * list row to bill to line to ticket to goods: reloadListShowing picks a row, showCurrentBill
 * fills the header and lines from it, showLineTicket loads the current line's ticket, and
 * showTicketGoods loads that ticket's goods. m_settingCurrent marks rows the window moves itself,
 * so the current-row handlers do not show a bill a second time. The readAhead calls hand the
 * database the reads a step is about to make, and nothing is read before the window is first
 * shown.
 */
#include "ui/workflow/bill_window_base.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/status.h"
#include "core/workflow/bill_lines.h"
#include "core/workflow/consignment.h"
#include "print/number_text.h"
#include "ui/common/date_typing.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/field_layout.h"
#include "ui/common/grid_footer.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/lookup/find_edit.h"

namespace freight {

namespace {

// Rows that can be dragged from one grid to the other.
class DraggableModel : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;
    // Adds drag-enable to whatever flags the query model already gives each cell, so rows of the
    // lines and tickets grids can be picked up; whether a drop is taken is decided by the window
    // that receives it.
    Qt::ItemFlags flags(const QModelIndex& i) const override {
        return QSqlQueryModel::flags(i) | Qt::ItemIsDragEnabled;
    }
};

// Field name and caption pairs handed to loadTitledGrid for the job ticket grid, in the order the
// titles are applied.
const QList<QPair<QString, QString>> kTicketTitles = {
    {"ticket_id", "作业票ID"},  {"ticket_no", "作业票号"},   {"Otrans_id", "托运单ID"},
    {"Is_date", "办理日期"},    {"Send_addr", "发货地"},     {"Send_name", "发货人"},
    {"Send_tel", "发货人电话"}, {"Rece_addr", "收货地"},     {"Rece_name", "收货人姓名"},
    {"Rece_date", "计划收货"},  {"Rece_unit", "收货人详址"}, {"Rece_tel", "收货人电话"},
    {"Step", "等级"},           {"freight", "重量"},         {"Volume", "体积"},
    {"Total_amount", "数量"},   {"status", "等级"}};
// Titles for the goods grid, which shows the goods of one ticket at a time.
const QList<QPair<QString, QString>> kGoodsTitles = {
    {"ticket_id", "作业票ID"}, {"T_goods_name", "货品名"}, {"T_unit", "单位"},
    {"T_amount", "数量"},      {"T_weight", "重量"},       {"Volume", "体积"},
    {"T_character", "性质"},   {"Storday", "保质期"}};
// what a dispatcher checks on each line before the truck leaves
const QList<QPair<QString, QString>> kLineTitles = {
    {"Otrans_NO", "托运单号"}, {"Rece_name", "收货人"}, {"Total_amount", "件数"},
    {"freight", "重量"},       {"Volume", "体积"},      {"ticket_id", "作业票ID"}};

} // namespace

// Builds every widget, reads the combo boxes' items and the current station once, and wires the
// signals. The bill list itself is not read here: showEvent reads it on the first show.
BillWindow::BillWindow(Database& db, UiSession& session, AppSettings& settings, Kind kind,
                       QWidget* parent)
    : TFBSM(&db, session, &settings, parent), m_db(db), m_settings(settings), m_kind(kind) {
    const bool dispatch = kind == Kind::Dispatch;
    // A combo box filled from sql that displays one field and returns another as its value; its
    // items are read only when RefreshItems runs further down.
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
    // The date filter starts seven days before today, so a first showing lists the recent week's
    // bills.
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
    // The list model reads a page at a time; reportPageFailures ties a failed page read to this
    // window.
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
    // Every header line edit has the group box as parent, so enabling or disabling m_header
    // reaches all of them at once.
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
        // A QDateTimeEdit shows its special value text whenever its value equals the minimum, so
        // setting a field to minimumDateTime() is how fillHeader and showCurrentBill blank a date.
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
    m_truckNo->Session = &session;
    m_driver = dbCombo("cbxSj_name", m_header, QStringLiteral("select * from Driv_infor"),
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
    // The lines and tickets grids get the draggable model, while the goods grid uses a plain query
    // model, so goods rows cannot be dragged.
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
    // Starting widths of the splitter: 420 for the lines' box and 600 for the ticket and goods
    // splitter beside it.
    lower->setSizes({420, 600});
    auto* wl = new QVBoxLayout(work);
    wl->setContentsMargins(4, 4, 4, 4);
    wl->addWidget(m_header);
    wl->addWidget(lower, 1);

    // create
    for (TQVRDBComboBox* c : {m_receAddr, m_filterPlace, m_driver})
        c->RefreshItems();
    m_filterPlace->addItem(allPlaces());
    // The station is read once here; m_hasStation stays false when none is found, and showEvent
    // then decides whether to prompt.
    if (const std::optional<consignment::Station> station = consignment::currentStation(m_db)) {
        m_hasStation = true;
        m_stationPlace = station->place;
        m_stationTel = station->tel;
    }
    // The header starts disabled; a derived window enables it while a bill is being added or
    // edited.
    setHeaderEnabled(false);

    // Each filter change reads the list again and shows its first row.
    connect(m_filterDate, &QDateEdit::dateChanged, this, &BillWindow::reloadList);
    connect(m_filterStatus, &QComboBox::currentIndexChanged, this, &BillWindow::reloadList);
    connect(m_filterPlace, &QComboBox::currentIndexChanged, this, &BillWindow::reloadList);
    connect(m_list, &QTableView::clicked, this, &BillWindow::showCurrentBill);
    connect(m_tickets, &QTableView::clicked, this, &BillWindow::showTicketGoods);
    // the arrow keys move the shown bill (and the ticket's goods) with the highlighted row, as
    // a click does: what 编辑, 删除, 起运 and 完成 act on is always the row the clerk sees
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                // A row moved while a bill is being edited does not replace the bill on screen.
                // While m_settingCurrent is raised, selectBill or reloadListShowing is moving the
                // row itself and calls showCurrentBill afterwards, so showing it here as well
                // would read the bill's lines twice.
                if (now.isValid() && !isEditState() && !m_settingCurrent)
                    showCurrentBill();
            });
    connect(m_tickets->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (now.isValid())
                    showTicketGoods();
            });
    // The first function lets a refresh happen only after the first show and outside edit state.
    // The second reads the list again with the bill now shown kept in view; it falls back to the
    // first row when that bill is no longer listed.
    m_refresher = new ListRefresher(
        this, m_db, [this] { return m_shown && !isEditState(); },
        [this] { reloadListShowing(m_billId); });
}

// For example, selectBill(0) gives r = -1 and returns with nothing changed. For a bill listed on a
// later page, rowOf reads on to it. The current index is set with m_settingCurrent raised, so the
// row handler stays quiet and the bill is shown exactly once, below.
void BillWindow::selectBill(int billId) {
    // the list is read a page at a time: read on as far as the bill
    const int r = billId > 0 ? m_listModel->rowOf(QStringLiteral("Move_ID"), billId) : -1;
    if (r < 0)
        return;
    m_settingCurrent = true;
    m_list->setCurrentIndex(
        m_listModel->index(r, m_listModel->record().indexOf(QStringLiteral("Move_NO"))));
    m_settingCurrent = false;
    showCurrentBill();
}

// Current row 0 of five gives row 1's Move_ID; current row 3 gives row 0's. A single-row list
// whose current row is 0 gives next = 1, which is not below rowCount 1, so it returns 0. An empty
// list also returns 0.
int BillWindow::nextShown() const {
    const QModelIndex i = m_list->currentIndex();
    const int next = i.isValid() && i.row() == 0 ? 1 : 0;
    return next < m_listModel->rowCount()
               ? m_listModel->record(next).value(QStringLiteral("Move_ID")).toInt()
               : 0;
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

// Runs its body only on the first show. Later shows keep the filters and rows the clerk left.
void BillWindow::showEvent(QShowEvent* e) {
    TFBSM::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    // Dispatch clears with "T" and completion with "F"; the flag is passed to ClearEntryControls
    // as it stands.
    ClearEntryControls(this, m_kind == Kind::Dispatch ? QStringLiteral("T") : QStringLiteral("F"));
    if (m_kind == Kind::Dispatch && m_hasStation) {
        m_sendAddr->setText(m_stationPlace);
        m_sendTel->setText(m_stationTel);
    } else if (m_kind == Kind::Dispatch &&
               !m_db.offline()) { // (out of reach, the station is unknown, not missing)
        ShowPrompt(this, QStringLiteral("没有设置当前站点信息"), QStringLiteral("I"));
    }
    // With the place filter's signals blocked, choosing allPlaces() does not trigger reloadList,
    // so the list is read once, by the call below.
    const QSignalBlocker b(m_filterPlace);
    m_filterPlace->setCurrentIndex(m_filterPlace->findText(allPlaces()));
    reloadList();
}

void BillWindow::loadGrid(QTableView* grid, QSqlQueryModel* model, const QString& sql,
                          const QVariantList& binds, const QList<QPair<QString, QString>>& titles) {
    // Every grid here loads through loadTitledGrid with the same value 50.
    loadTitledGrid(m_db, model, grid, sql, binds, titles, 50);
}

void BillWindow::showTickets(const accounts::Query& q) {
    loadGrid(m_tickets, m_ticketsModel, q.sql, q.binds, kTicketTitles);
}

// A ticket id of 0 is passed on unchanged; the empty-bill and empty-line cases use it for the
// no-ticket grid.
void BillWindow::showGoods(qint64 ticketId) {
    const accounts::Query q = road::ticketGoods(ticketId);
    loadGrid(m_goods, m_goodsModel, q.sql, q.binds, kGoodsTitles);
}

QString BillWindow::allPlaces() {
    return QStringLiteral("全部");
}

void BillWindow::reloadList() {
    reloadListShowing(0);
}

road::ListQuery BillWindow::listQuery() {
    // The 全部 item maps to an empty place, and that empty place is what billList receives when
    // every place is wanted.
    const QString place =
        m_filterPlace->currentText() == allPlaces() ? QString() : m_filterPlace->currentText();
    return road::billList(m_db, statusFilter(), m_filterDate->date(), place);
}

namespace {
// Pairs a lines query with its footer query built from the summed fields, so that one readAhead
// covers both reads.
QList<Database::Read> linesWithSums(const accounts::Query& lines) {
    const accounts::Query sums = accounts::footerQuery(lines, road::billLineSums());
    return {{lines.sql, lines.binds}, {sums.sql, sums.binds}};
}
// The reads made when no bill is shown: the empty draft lines with their sums, ticket row 0 and
// the goods of ticket 0, which are the same queries the empty branch of showCurrentBill runs.
QList<Database::Read> nothingShown() {
    QList<Database::Read> reads = linesWithSums(road::draftBillLines(0, {}));
    for (const accounts::Query& q : {road::ticketRow(0), road::ticketGoods(0)})
        reads.append({q.sql, q.binds});
    return reads;
}
} // namespace

// Before the first show there is no list to refresh, so nothing is queued. Otherwise the reads
// queued are the opening page under the current filters, then either the bill's stored lines with
// sums (billId > 0) or the empty-bill reads, then the caller's extra reads.
void BillWindow::readShownAhead(int billId, const QList<Database::Read>& more) {
    if (!m_shown)
        return;
    const road::ListQuery q = listQuery();
    const PageStatement first = m_listModel->openingStatement(q.rows, q.binds, q.order);
    QList<Database::Read> reads{{first.sql, first.binds}};
    reads += billId > 0 ? linesWithSums(road::storedBillLines(billId)) : nothingShown();
    m_db.readAhead(reads + more);
}

void BillWindow::reloadListShowing(int billId) {
    if (!m_shown)
        return;
    // read now: a reading a commit just asked for would read the same again
    if (m_refresher)
        m_refresher->justRead();
    const road::ListQuery q = listQuery();
    // a page at a time as the list scrolls
    loadPagedGrid(m_db, m_listModel, m_list, q.rows, q.binds, q.order,
                  {{"Move_NO", "运输单号"}, {"Rece_addr", "收货地"}, {"Send_addr", "发货地"}}, 50);
    // Every list column is set to width 64 after each load.
    for (int c = 0; c < m_listModel->columnCount(); ++c)
        m_list->setColumnWidth(c, 64);
    // the list is read a page at a time: read on as far as the bill
    int row = billId > 0 ? m_listModel->rowOf(QStringLiteral("Move_ID"), billId) : -1;
    if (row < 0 && m_listModel->rowCount() > 0)
        row = 0;
    m_settingCurrent = true;
    if (row >= 0)
        m_list->setCurrentIndex(
            m_listModel->index(row, m_listModel->record().indexOf(QStringLiteral("Move_NO"))));
    m_settingCurrent = false;
    // With m_listOnly set, the list is read and its row set, but the header, lines and ticket are
    // left as they are.
    if (!m_listOnly)
        showCurrentBill();
}

void BillWindow::fillHeader(const QSqlRecord& r) {
    const QList<QPair<QLineEdit*, const char*>> edits = {
        {m_sendAddr, "Send_addr"},   {m_sendTel, "Send_tel"},     {m_recepTel, "ReceP_tel"},
        {m_recepAddr, "ReceP_addr"}, {m_truckNo, "truck_no"},     {m_phong, "phong"},
        {m_tatlFund, "Tatl_fund"},   {m_beforFund, "Befor_fund"}, {m_resultFund, "Result_fund"}};
    // Each text field shows the record's value through shownValue.
    for (const auto& [e, f] : edits)
        e->setText(shownValue(r.value(QLatin1String(f))));
    // A value missing from a combo's items makes findText return -1, which leaves that combo with
    // no item chosen.
    m_receAddr->setCurrentIndex(
        m_receAddr->findText(r.value(QStringLiteral("Rece_addr")).toString()));
    m_driver->setCurrentIndex(m_driver->findText(r.value(QStringLiteral("sj_name")).toString()));
    m_payType->setCurrentIndex(m_payType->findText(r.value(QStringLiteral("pay_type")).toString()));
    m_total->setValue(r.value(QStringLiteral("Total_amount")).toInt());
    for (const auto& [d, f] :
         {std::pair{m_addDate, "Add_date"}, std::pair{m_startDate, "Start_date"},
          std::pair{m_endDate, "End_date"}}) {
        // A date that does not convert to a valid QDateTime sets the field to its minimum, which
        // shows as blank.
        const QDateTime dt = Dialect::dateFrom(r.value(QLatin1String(f)));
        d->setDateTime(dt.isValid() ? dt : d->minimumDateTime());
    }
}

void BillWindow::showCurrentBill() {
    const QModelIndex i = m_list->currentIndex();
    if (m_listModel->rowCount() == 0 || !i.isValid()) {
        // The empty-bill reads are queued first, so the loads below find their rows already read.
        m_db.readAhead(nothingShown());
        loadLines(road::draftBillLines(0, {}));
        ClearEntryControls(this,
                           m_kind == Kind::Dispatch ? QStringLiteral("T") : QStringLiteral("F"));
        m_driver->setCurrentIndex(-1);
        m_payType->setCurrentIndex(-1);
        m_receAddr->setCurrentIndex(-1);
        // no bill: no count and no times either (a blank date is its minimum)
        m_total->setValue(0);
        for (QDateTimeEdit* d : {m_addDate, m_startDate, m_endDate})
            d->setDateTime(d->minimumDateTime());
        m_billId = 0;
        showTickets(road::ticketRow(0));
        showGoods(0);
        return;
    }
    const QSqlRecord r = m_listModel->record(i.row());
    // The bill id comes from the list row. m_billId is what selectBill, the refresher and the
    // derived windows' steps act on.
    m_billId = r.value(QStringLiteral("Move_ID")).toInt();
    loadLines(road::storedBillLines(m_billId));
    fillHeader(r);
    m_settingCurrent = true;
    if (m_lines->model()->rowCount() > 0)
        m_lines->setCurrentIndex(rowIndex(m_lines, 0));
    m_settingCurrent = false;
    showLineTicket();
}

void BillWindow::loadLines(const accounts::Query& q) {
    m_db.readAhead(linesWithSums(q)); // one round trip for both
    loadGrid(m_lines, m_linesModel, q.sql, q.binds, kLineTitles);
    m_lines->setColumnWidth(m_linesModel->record().indexOf(QStringLiteral("Otrans_NO")), 70);
    m_lines->setColumnWidth(m_linesModel->record().indexOf(QStringLiteral("Rece_name")), 70);
    // the count and sums of the lines, from the database as the lists' footers are
    const QStringList summed = road::billLineSums();
    // The count and the sums come from a separate footer query over the same lines query, not from
    // the rows in the grid.
    const accounts::Footer f = accounts::footer(m_db, q, summed);
    // The count goes under the Otrans_NO column as "N 张", and 合计 goes under Rece_name.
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
        const accounts::Query goods = road::ticketGoods(0);
        m_db.readAhead({{goods.sql, goods.binds}});
        showTickets(road::ticketRow(0));
        showGoods(0);
        return;
    }
    // The ticket comes from the current line's ticket_id; its goods query is queued so it travels
    // with the ticket row's read.
    const qint64 ticket =
        m_linesModel->record(i.row()).value(QStringLiteral("ticket_id")).toLongLong();
    const accounts::Query goods = road::ticketGoods(ticket);
    m_db.readAhead({{goods.sql, goods.binds}}); // with the ticket
    showTickets(road::ticketRow(ticket));
    showGoods(ticket);
}

void BillWindow::showTicketGoods() {
    const QModelIndex i = m_tickets->currentIndex();
    // With no current ticket row, the goods grid keeps what it already shows.
    if (m_ticketsModel->rowCount() == 0 || !i.isValid())
        return;
    const qint64 ticket =
        m_ticketsModel->record(i.row()).value(QStringLiteral("ticket_id")).toLongLong();
    showGoods(ticket);
}

QList<qint64> BillWindow::selectedIds(QTableView* grid, const QString& field) const {
    QList<qint64> ids;
    // The grid's model must be a QSqlQueryModel (or a subclass), because the cast is not checked.
    // The ids come in the order selectedRows gives, and an empty selection gives an empty list.
    auto* model = static_cast<QSqlQueryModel*>(grid->model());
    for (const QModelIndex& r : grid->selectionModel()->selectedRows())
        ids << model->record(r.row()).value(field).toLongLong();
    return ids;
}

} // namespace freight
