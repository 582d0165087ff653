/*
 * TfrmMove browses job tickets. On the left it filters P_Task_ticket by a status radio button and
 * an optional receiving place, or it jumps to a ticket from a scanned piece code. On the right it
 * shows the current ticket's fields, its transport bill, its goods and its note's road. Every
 * change to the list (radio, place, scan or refresh) reopens the paged model through openTickets,
 * which selects the first row. showTicket then reads the bill and goods of the current row, while
 * the current-row handler fills the ticket panel and the road. Nothing is read before the first
 * show, which m_shown guards.
 */
#include "ui/workflow/ticket_browser.h"

#include "ui/common/list_refresh.h"

#include <QFocusEvent>

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "core/db/app_settings.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "core/workflow/consignment.h"
#include "core/workflow/pieces.h"
#include "ui/common/field_layout.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/reports/report_libraries.h"
#include "ui/workflow/road_panel.h"

namespace freight {

namespace {

// The lists this window shows, as it reads them.
namespace shown {
// the tickets' columns, no row: that the table is there to read
const QString NoTicket = QStringLiteral("SELECT * FROM P_Task_ticket WHERE 1 = 0");
// The status is bound as the radio button's text, because selectedStatus returns exactly that.
const QString TicketsOfStatus = QStringLiteral("SELECT * FROM P_Task_ticket WHERE status = ?");
const QString TicketsOfStatusAndPlace =
    QStringLiteral("SELECT * FROM P_Task_ticket WHERE status = ? AND Rece_addr = ?");
// The join goes through Move_ticket, so a ticket that is not yet on a bill gives no row, and the
// bill panel is then cleared.
const QString BillOfTicket =
    QStringLiteral("SELECT Move_order.* FROM Move_order, Move_ticket WHERE "
                   "Move_order.Move_ID = Move_ticket.Move_ID AND Move_ticket.ticket_id = ?");
const QString GoodsOfTicket = QStringLiteral("SELECT * FROM p_ticket_goods WHERE ticket_id = ?");
} // namespace shown

// A read-only panel of caption/value pairs named "edt_" + field.
QWidget* panel(const QString& title, const QList<QPair<QString, QString>>& fields,
               const QString& prefix, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    CaptionedFields captioned;
    for (const auto& [caption, field] : fields) {
        auto* e = new QLineEdit(box);
        // Each edit is named prefix plus field, and fillPanel strips the prefix to find the
        // column. Each field named here must therefore be a column of the record the panel is
        // filled from.
        e->setObjectName(prefix + field);
        e->setReadOnly(true);
        // The edit is disabled as well as read-only, so the fields neither take the focus nor
        // accept edits.
        e->setEnabled(false);
        captioned.append({caption, e});
    }
    layoutCaptioned(box, captioned, 2);
    return box;
}

void fillPanel(QWidget* panel, const QString& prefix, const QSqlRecord& r, bool empty) {
    for (QLineEdit* e : panel->findChildren<QLineEdit*>()) {
        // For example, edtT_Rece_addr minus the prefix edtT_ gives Rece_addr, the column read from
        // r.
        const QString field = e->objectName().mid(prefix.size());
        // When empty is set, every field is cleared, so callers can pass a null record when there
        // is no row.
        e->setText(empty ? QString() : shownValue(r.value(field), field));
    }
}

} // namespace

TfrmMove::TfrmMove(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : TFBSM(&db, session, &settings, parent), m_db(db), m_settings(settings) {
    setObjectName(QStringLiteral("frmMove"));
    setWindowTitle(QStringLiteral("作业票浏览"));
    // The frame's editing and finding tools are hidden. This window only reads and prints.
    for (const char* b : {"New_ToolButton", "Edit_ToolButton", "Save_ToolButton",
                          "Cancel_ToolButton", "Delete_ToolButton", "Find_ToolButton"})
        setToolButtonShown(QLatin1String(b), false);

    QWidget* left = listPanel();
    m_grid = makeListGrid("GrdDetail", left);
    m_grid->setToolTip(QStringLiteral("点击我查看运输订单信息"));
    m_tickets = new PagedListModel(this);
    reportPageFailures(m_tickets, this);
    m_grid->setModel(m_tickets);
    auto* group = new QGroupBox(QStringLiteral("作业票选择类型"), left);
    group->setObjectName(QStringLiteral("RadioGroup1"));
    auto* gl = new QGridLayout(group);
    m_status = new QButtonGroup(this);
    const QStringList words = status::ticketWords();
    // The status words become radio buttons with ids 0, 1, 2 and so on, two to a row. For example,
    // i = 3 goes to row 1, column 1.
    for (int i = 0; i < words.size(); ++i) {
        auto* r = new QRadioButton(words[i], group);
        r->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i));
        m_status->addButton(r, i);
        gl->addWidget(r, i / 2, i % 2);
    }
    // The first status is checked from the start, so that selectedStatus finds a checked button to
    // read.
    m_status->button(0)->setChecked(true);
    m_place = new QComboBox(left);
    m_place->setObjectName(QStringLiteral("ComboBox1"));
    // Because the box is editable, a place can be typed in, and statusList also uses its current
    // text as the place filter.
    m_place->setEditable(true);
    QLabel* placeLabel = captionFor(QStringLiteral("收货地"), m_place, left);
    // a barcode scanner types a piece code and Enter into 扫描
    m_scan = makeScanField(left);
    QLabel* scanLabel = captionFor(QStringLiteral("扫描"), m_scan, left);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(4, 4, 4, 4);
    ll->addWidget(group);
    ll->addWidget(placeLabel);
    ll->addWidget(m_place);
    ll->addWidget(scanLabel);
    ll->addWidget(m_scan);
    ll->addWidget(m_grid, 1);
    connect(m_scan, &QLineEdit::returnPressed, this, &TfrmMove::scanned);

    QWidget* work = workPanel();
    m_ticketPanel = panel(QStringLiteral("作业票"),
                          {{"作业票id", "ticket_id"},
                           {"作业票编号", "ticket_no"},
                           {"发布日期", "Is_date"},
                           {"发货地", "Send_addr"},
                           {"发货人", "Send_name"},
                           {"发货人电话", "Send_tel"},
                           {"收货地", "Rece_addr"},
                           {"收货人姓名", "Rece_name"},
                           {"收货人电话", "Rece_tel"},
                           {"收货地详址", "Rece_unit"},
                           {"预计收货时间", "Rece_date"},
                           {"运输订单编号", "Otrans_id"},
                           {"作业票类别", "Step"},
                           {"重量", "freight"},
                           {"体积", "Volume"},
                           {"货品数量", "Total_amount"},
                           {"增加人编号", "Add_name"},
                           {"增加日期", "Add_date"},
                           {"运输订单状态", "status"}},
                          QStringLiteral("edtT_"), work);
    m_ticketPanel->setObjectName(QStringLiteral("pnlTicket"));
    m_billPanel = panel(QStringLiteral("运输单"),
                        {{"运输单ID", "Move_ID"},
                         {"运输单号", "Move_NO"},
                         {"发货地", "Send_addr"},
                         {"发货地联系电话", "Send_tel"},
                         {"收货地", "Rece_addr"},
                         {"收货地服务站地址", "ReceP_addr"},
                         {"收货地服务电话", "ReceP_tel"},
                         {"车辆号", "truck_no"},
                         {"司机", "sj_name"},
                         {"司机电话", "phong"},
                         {"付费方式", "pay_type"},
                         {"预收运费", "Befor_fund"},
                         {"未付运费", "Result_fund"},
                         {"总计运费", "Tatl_fund"},
                         {"票据数", "Total_amount"},
                         {"起运时间", "Start_date"},
                         {"到达时间", "End_date"},
                         {"制单人", "Add_name"},
                         {"制单日期", "Add_date"}},
                        QStringLiteral("edtB_"), work);
    m_billPanel->setObjectName(QStringLiteral("pnlBill"));
    // m_bill is not shown in any grid. It only holds the bill row that fillPanel copies into the
    // bill panel.
    m_bill = new QSqlQueryModel(this);
    m_goodsGrid = new QTableView(work);
    showNumbersReadably(m_goodsGrid);
    followContentWidths(m_goodsGrid);
    m_goodsGrid->setObjectName(QStringLiteral("GrdGoods"));
    m_goodsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_goodsGrid->setEnabled(false); // shows the goods of the ticket, nothing to pick or change
    m_goods = new QSqlQueryModel(this);
    m_goodsGrid->setModel(m_goods);
    auto* panels = new QHBoxLayout;
    panels->addWidget(m_ticketPanel);
    panels->addWidget(m_billPanel);
    m_road = new RoadPanel(db, work);
    auto* wl = new QVBoxLayout(work);
    wl->addLayout(panels);
    wl->addWidget(m_goodsGrid, 1);
    wl->addWidget(m_road, 1);

    // statusFilter takes no argument. It ignores the clicked id and reads the checked button
    // instead.
    connect(m_status, &QButtonGroup::idClicked, this, &TfrmMove::statusFilter);
    // A click shows the clicked ticket's bill and goods through showTicket. The current-row
    // handler below does not call showTicket itself.
    connect(m_grid, &QTableView::clicked, this, &TfrmMove::showTicket);
    connect(
        m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& i) {
            // the ticket panel follows the current row by itself
            fillPanel(m_ticketPanel, QStringLiteral("edtT_"),
                      i.isValid() ? m_tickets->record(i.row()) : QSqlRecord(), !i.isValid());
            // the ticket's bill and goods go with its note's road
            if (i.isValid()) {
                // Only the bill and goods statements are handed to readAhead here. The grids
                // themselves are filled by showTicket.
                const QVariant ticket = m_tickets->record(i.row()).value("ticket_id").toLongLong();
                m_db.readAhead({{shown::BillOfTicket, {ticket}}, {shown::GoodsOfTicket, {ticket}}});
            }
            // The ticket's Otrans_id is passed as the note id. With no current row, 0 blanks the
            // road.
            m_road->showNote(
                i.isValid()
                    ? m_tickets->record(i.row()).value(QStringLiteral("Otrans_id")).toLongLong()
                    : 0);
        });
    // Picking an item reopens the list for that place; typed text is read by statusList at the
    // next filter.
    connect(m_place, &QComboBox::activated, this, [this] { placeChosen(m_place->currentText()); });
    // The event filter catches the box's focus-in so the places can be reread; see eventFilter.
    m_place->installEventFilter(this);
    new ListRefresher(
        this, m_db, [this] { return m_shown; },
        [this] {
            const QModelIndex i = m_grid->currentIndex();
            const QVariant keep =
                i.isValid() ? m_tickets->record(i.row()).value(QStringLiteral("ticket_id"))
                            : QVariant();
            statusFilter();
            // After a refresh, the ticket that was current is searched for by ticket_id and
            // selected again. The search stops at row 1000, so a ticket further down is not
            // reselected and the first row stays current.
            for (int r = 0; keep.isValid() && r < m_tickets->rowCount() && r < 1000; ++r)
                if (m_tickets->record(r).value(QStringLiteral("ticket_id")) == keep) {
                    m_grid->setCurrentIndex(m_tickets->index(r, 0));
                    showTicket();
                    break;
                }
        });
}

QString TfrmMove::selectedStatus() const {
    // The checked radio's text is the status word bound into the ticket queries.
    return m_status->checkedButton()->text();
}

bool TfrmMove::openTickets(const QString& sql, const QVariantList& binds) {
    // in number order, a page at a time as the grid scrolls
    const bool opened = m_tickets->open(m_db, sql, binds, {{QStringLiteral("ticket_id"), false}});
    // A failed open clears the model so that no earlier rows stay in the grid. The false result
    // tells placeChosen to report it.
    if (!opened)
        m_tickets->clear();
    applyTitles(m_tickets, m_grid,
                {{"ticket_id", "作业票ID"}, {"ticket_no", "作业票号"}, {"Otrans_id", "运输单号"}},
                50);
    // Selecting row 0 lets the current-row handler fill the ticket panel. With no rows that
    // handler has nothing to show, so the panel is cleared here.
    if (m_tickets->rowCount() > 0)
        m_grid->setCurrentIndex(rowIndex(m_grid, 0));
    else
        fillPanel(m_ticketPanel, QStringLiteral("edtT_"), QSqlRecord(), true);
    return opened;
}

void TfrmMove::showEvent(QShowEvent* e) {
    TFBSM::showEvent(e);
    // Only the first show loads data. Later shows keep the list as it is.
    if (m_shown)
        return;
    m_shown = true;
    // the table's columns are there (read without reading its rows); the list goes with it
    const auto [sql, binds] = statusList();
    // The first page's statement is built with the same ordering that openTickets uses and is
    // handed to readAhead before the table check runs.
    const PageStatement first =
        m_tickets->openingStatement(sql, binds, {{QStringLiteral("ticket_id"), false}});
    m_db.readAhead({{first.sql, first.binds}});
    // NoTicket selects no rows, so an inactive query means the table itself could not be read. The
    // window then stays empty after the message.
    if (!m_db.select(shown::NoTicket).isActive()) {
        PromptSeam::current().show(Prompt{PromptKind::Information, QStringLiteral("异常错误!"),
                                          QStringLiteral("连接数据库错误，请确认表结构是否完整。"),
                                          this});
        return;
    }
    statusFilter();
}

std::pair<QString, QVariantList> TfrmMove::statusList() const {
    // Blank place text means every place. For example, status S with place " 上海 " binds {S, "上海"}
    // to TicketsOfStatusAndPlace.
    const QString place = m_place->currentText().trimmed();
    if (place.isEmpty())
        return {shown::TicketsOfStatus, {selectedStatus()}};
    return {shown::TicketsOfStatusAndPlace, {selectedStatus(), place}};
}

void TfrmMove::statusFilter() {
    const auto [sql, binds] = statusList();
    openTickets(sql, binds);
    // showTicket reads the bill and goods of the row that openTickets selected.
    showTicket();
}

void TfrmMove::scanned() {
    const QString code = takeScan(m_scan);
    if (code.isEmpty())
        return;
    const std::optional<pieces::Found> f = pieces::find(m_db, code);
    // where the piece is: its note's road, also for a note not processed yet
    const std::optional<pieces::CodeRef> ref = pieces::parseCode(code);
    const int piece = ref ? ref->piece : 0;
    // A non-empty problem means the code led to no ticket. The road still shows the note that was
    // found, or it is blanked when none was.
    if (const QString problem = pieces::noTicket(f, code); !problem.isEmpty()) {
        m_road->showNote(f ? f->noteId : 0, piece);
        PromptSeam::current().show(
            Prompt{PromptKind::Information, QStringLiteral("提示！"), problem, this});
        m_scan->setFocus();
        return;
    }
    // the list of the ticket's status, every place
    for (QAbstractButton* b : m_status->buttons())
        if (b->text() == f->ticketStatus)
            b->setChecked(true);
    m_place->setCurrentIndex(-1);
    m_place->clearEditText();
    statusFilter();
    // When rowOf gives -1, the list keeps its first row selected.
    const int r = m_tickets->rowOf(QStringLiteral("ticket_id"), f->ticketId);
    if (r >= 0) {
        m_grid->setCurrentIndex(rowIndex(m_grid, r));
        showTicket();
    }
    // This runs last, after the current-row handler showed the road without a piece, so the
    // scanned piece's where line is the one left showing.
    m_road->showNote(f->noteId, piece);
    m_scan->setFocus();
}

void TfrmMove::rebuildPlaces() {
    // The box's signals are blocked while it is emptied and refilled, so its index changes reach
    // no connected slot.
    const QSignalBlocker b(m_place);
    m_place->clear();
    m_place->clearEditText();
    for (const QString& place : consignment::ticketPlaces(m_db))
        m_place->addItem(place.trimmed());
    // The box is left blank, which statusList reads as every place at the next filter.
    m_place->setCurrentIndex(-1);
    m_place->clearEditText();
}

void TfrmMove::placeChosen(const QString& text) {
    const QString place = text.trimmed();
    // When openTickets fails, the clerk is told that no place was chosen, and nothing else is
    // done.
    if (!openTickets(shown::TicketsOfStatusAndPlace, {selectedStatus(), place})) {
        PromptSeam::current().show(Prompt{PromptKind::Information, QStringLiteral("提示！"),
                                          QStringLiteral("您没有选择收货地。"), this});
        return;
    }
    // For place 上海 and status S, the message reads 现在数据库中没有收货地：上海 [S]的作业票！
    if (m_tickets->rowCount() == 0)
        PromptSeam::current().show(Prompt{PromptKind::Information, QStringLiteral("提示！"),
                                          QStringLiteral("现在数据库中没有收货地：") + place +
                                              QStringLiteral(" ") + QStringLiteral("[") +
                                              selectedStatus() + QStringLiteral("]的作业票！"),
                                          this});
}

void TfrmMove::showTicket() {
    // With an empty list, the road, the bill model and the bill panel are cleared.
    if (m_tickets->rowCount() == 0) {
        m_road->showNote(0);
        m_bill->clear();
        fillPanel(m_billPanel, QStringLiteral("edtB_"), QSqlRecord(), true);
        return;
    }
    const QModelIndex i = m_grid->currentIndex();
    // With no current index, the first row's ticket is used.
    const qint64 ticket = m_tickets->record(i.isValid() ? i.row() : 0)
                              .value(QStringLiteral("ticket_id"))
                              .toLongLong();
    m_db.readAhead({{shown::BillOfTicket, {ticket}}, {shown::GoodsOfTicket, {ticket}}});
    QSqlQuery b = m_db.select(shown::BillOfTicket, {ticket}, nullptr, false);
    if (b.isActive())
        m_bill->setQuery(std::move(b));
    fillPanel(m_billPanel, QStringLiteral("edtB_"),
              m_bill->rowCount() > 0 ? m_bill->record(0) : QSqlRecord(), m_bill->rowCount() == 0);
    QSqlQuery g = m_db.select(shown::GoodsOfTicket, {ticket}, nullptr, false);
    if (g.isActive())
        m_goods->setQuery(std::move(g));
    applyTitles(m_goods, m_goodsGrid,
                {{"P_ID", "作业票货品明细id"},
                 {"Otrans_id", "运输订单编号"},
                 {"ticket_id", "作业票id"},
                 {"T_goods_name", "货品名称"},
                 {"T_unit", "货品单位"},
                 {"T_amount", "货品数量"},
                 {"T_weight", "货品重量"},
                 {"Volume", "体积"},
                 {"T_character", "货品性质"},
                 {"Storday", "保质天数"}},
                50);
}

void TfrmMove::Print_ToolButtonClick() {
    // The base handler runs first. Printing then needs a ticket, so an empty list prints nothing.
    TFBSM::Print_ToolButtonClick();
    if (m_tickets->rowCount() == 0)
        return;
    const QModelIndex i = m_grid->currentIndex();
    const QString ticket =
        m_tickets->record(i.isValid() ? i.row() : 0).value(QStringLiteral("ticket_id")).toString();
    // The ticket is printed as a head row from P_Task_ticket with detail rows from p_ticket_goods,
    // linked by ticket_id.
    PrintHeadDetailReport(QStringLiteral("P_Task_ticket"), QStringLiteral("p_ticket_goods"),
                          QStringLiteral("ticket_id"), ticket, kHeadDetailLibrary,
                          kHeadDetailExport, m_db, session().operatorName(),
                          m_settings.programDir(), this);
}

bool TfrmMove::eventFilter(QObject* watched, QEvent* e) {
    // the places are read anew when the clerk enters the box, not when the focus comes back
    // from its own drop-down (the choice is still on its way) or from a message box
    if (watched == m_place && e->type() == QEvent::FocusIn) {
        // The cast holds because every FocusIn event is a QFocusEvent.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            rebuildPlaces();
    }
    // The event is never consumed here, so the base frame still receives it.
    return TFBSM::eventFilter(watched, e);
}

} // namespace freight
