/*
 * Defines the two concrete statistics windows: TF_TYDLB over consignment notes and TF_YSDTJ over
 * transport bills. Each one fills the base window's lower panel with grids of the lines under the
 * document chosen in the list. The base calls showLines when the list's current row changes. Each
 * showLines reads the current row's id and opens its grids through openGrid, with column titles, a
 * count caption and the fields to sum. For bills the lines are job tickets, and choosing a ticket
 * opens its goods in a second grid, so the selection flows from the list to the tickets to the
 * goods.
 */
#include "ui/accounts/statistics_windows.h"

#include "ui/common/date_typing.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/accounts/dashboard.h"
#include "core/accounts/series.h"
#include "core/db/audit.h"
#include "core/db/database.h"
#include "core/db/status.h"
#include "print/document_printer.h"
#include "print/number_text.h"
#include "ui/common/db_combo_box.h"
#include "ui/common/editable_query_model.h"
#include "ui/common/field_layout.h"
#include "ui/common/grid_footer.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/common/tool_icons.h"

// 托运单统计列表 and 运输单统计列表: the statistics window over notes and over bills, each with
// the lines under the document chosen.

namespace freight {

namespace {
// The lines these lists show under a document, as they read them.
namespace shown {
// Each query takes one bound id and orders the lines by their own id column, so they read in
// stored order.
const QString GoodsOfNote =
    QStringLiteral("SELECT * FROM O_Trans_detail WHERE Otrans_id = ? ORDER BY ID");
const QString TicketsOfBill =
    QStringLiteral("SELECT * FROM Move_ticket WHERE Move_ID = ? ORDER BY Move_ticket_ID");
const QString GoodsOfTicket =
    QStringLiteral("SELECT * FROM p_ticket_goods WHERE ticket_id = ? ORDER BY P_ID");
} // namespace shown
} // namespace

// --- consignment notes --------------------------------------------------------------------------

TF_TYDLB::TF_TYDLB(Database& db, UiSession& session, QWidget* parent)
    : StatisticsWindow(db, session, accounts::Records::Notes, parent) {
    setObjectName(QStringLiteral("F_TYDLB"));
    setWindowTitle(QStringLiteral("托运单统计列表"));
    m_printTitle = QStringLiteral("托运单列表");
    // The goods grid and its footer exist before reload runs, because reload ends in showLines,
    // which fills them.
    m_goodsModel = new QSqlQueryModel(this);
    m_goods = addGrid("grdO_Trans_detail", m_goodsModel, m_lower);
    m_goodsFooter = new GridFooter(m_goods, m_lower);
    auto* l = new QVBoxLayout(m_lower);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(m_goods, 1);
    l->addWidget(m_goodsFooter);
    reload();
}

void TF_TYDLB::showLines() {
    // currentId gives -1 when the list is empty, and that value is bound as the note id.
    const qint64 note = currentId(m_list, QStringLiteral("Otrans_id"));
    // The count caption sits under the goods name and the count under the unit, and four columns
    // are summed. The second width of 120 applies to the second titled column, T_unit.
    openGrid(m_goods, m_goodsModel, m_goodsFooter, {shown::GoodsOfNote, {note}},
             {{"T_goods_name", "货品名称"},
              {"T_unit", "单位"},
              {"Bjje", "保价金额"},
              {"T_amount", "货品数量"},
              {"T_weight", "货品重量"},
              {"Volume", "体积"},
              {"T_character", "货品性质"},
              {"Storday", "保值天数"}},
             QStringLiteral("记录条数"), QStringLiteral("T_goods_name"), QStringLiteral("T_unit"),
             {QStringLiteral("Bjje"), QStringLiteral("T_amount"), QStringLiteral("T_weight"),
              QStringLiteral("Volume")},
             80, 120);
}

// --- transport bills
// ------------------------------------------------------------------------------

TF_YSDTJ::TF_YSDTJ(Database& db, UiSession& session, QWidget* parent)
    : StatisticsWindow(db, session, accounts::Records::Bills, parent) {
    setObjectName(QStringLiteral("F_YSDTJ"));
    setWindowTitle(QStringLiteral("运输单统计列表"));
    m_printTitle = QStringLiteral("运输单列表");
    m_linesModel = new QSqlQueryModel(this);
    m_lines = addGrid("grdMove_ticket", m_linesModel, m_lower);
    // Several tickets can be selected, but the goods follow only the current one.
    m_lines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_linesFooter = new GridFooter(m_lines, m_lower);
    m_goodsModel = new QSqlQueryModel(this);
    m_goods = addGrid("grdp_ticket_goods", m_goodsModel, m_lower);
    m_goodsFooter = new GridFooter(m_goods, m_lower);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(m_lines, 1);
    left->addWidget(m_linesFooter);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(m_goods, 1);
    right->addWidget(m_goodsFooter);
    auto* l = new QHBoxLayout(m_lower);
    l->setContentsMargins(0, 0, 0, 0);
    l->addLayout(left, 1);
    // The goods get three times the width of the tickets.
    l->addLayout(right, 3);
    // A click on the row that is already current changes no row, so the click is also connected to
    // make it re-read that ticket's goods.
    connect(m_lines, &QTableView::clicked, this, &TF_YSDTJ::showGoods);
    connect(m_lines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                // An invalid index, as when the model is reset, does not re-read the goods.
                if (now.isValid())
                    showGoods();
            });
    // This runs after both grids exist, because reload leads to showLines and showGoods.
    reload();
}

void TF_YSDTJ::showLines() {
    const qint64 bill = currentId(m_list, QStringLiteral("Move_ID"));
    // The bill's tickets are keyed by its Move_ID; the count caption sits under Move_ID and the
    // count under ticket_id, and nothing is summed.
    openGrid(m_lines, m_linesModel, m_linesFooter, {shown::TicketsOfBill, {bill}},
             {{"Move_ID", "运输单ID"}, {"ticket_id", "作业票ID"}}, QStringLiteral("记录总数"),
             QStringLiteral("Move_ID"), QStringLiteral("ticket_id"), {}, 80, 80);
    // openGrid has made the first ticket current, so the goods follow it; with no tickets,
    // currentId gives -1 for the goods query.
    showGoods();
}

void TF_YSDTJ::showGoods() {
    const qint64 ticket = currentId(m_lines, QStringLiteral("ticket_id"));
    // Only quantity, weight and volume are summed here; the goods of a ticket carry no insured
    // value column in this list.
    openGrid(m_goods, m_goodsModel, m_goodsFooter, {shown::GoodsOfTicket, {ticket}},
             {{"ticket_id", "作业票ID"},
              {"T_goods_name", "货品名"},
              {"T_unit", "单位"},
              {"T_amount", "数量"},
              {"T_weight", "重量"},
              {"Volume", "体积"},
              {"T_character", "性质"},
              {"Storday", "保质期"}},
             QStringLiteral("记录总数"), QStringLiteral("ticket_id"),
             QStringLiteral("T_goods_name"),
             {QStringLiteral("T_amount"), QStringLiteral("T_weight"), QStringLiteral("Volume")}, 80,
             120);
}

} // namespace freight
