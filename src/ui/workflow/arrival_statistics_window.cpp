/*
 * Shows, for one station and a range of arrival dates, a row per day with bill and piece counts,
 * closed by a bold 合计 row, and can print or export that grid. The place is read once when the
 * window is built. reload fetches the days for the chosen dates, rebuilds the model and adds up
 * the totals as it goes, and a ListRefresher is handed reload together with the window's
 * visibility. Print and export both work from the grid as it is shown.
 */
#include "ui/workflow/receiving_lists.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/accounts/dashboard.h"
#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/db/paged_list.h"
#include "core/money/collections.h"
#include "core/workflow/pieces.h"
#include "core/workflow/receiving.h"
#include "print/document_printer.h"
#include "ui/common/grid_export.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"
#include "ui/workflow/receiving_parts.h"

// 到货统计: the arrivals of a station per day, with their totals.

namespace freight {

using receiving_parts::addButton;
using receiving_parts::addCaptioned;
using receiving_parts::warn;

ArrivalStatisticsWindow::ArrivalStatisticsWindow(Database& db, UiSession& session, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("frm_ArrivalStat"));
    setWindowTitle(QStringLiteral("到货统计"));
    m_place = receiving::ownPlace(db);
    const QDate today = QDate::currentDate();
    // The range starts on the first day of the current month and ends today, so on the 17th it
    // covers the 1st to the 17th.
    m_from = new QDateEdit(QDate(today.year(), today.month(), 1), this);
    m_from->setObjectName(QStringLiteral("dte_from"));
    m_to = new QDateEdit(today, this);
    m_to->setObjectName(QStringLiteral("dte_to"));
    for (QDateEdit* d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto* bar = new QHBoxLayout;
    addCaptioned(bar, this, QStringLiteral("到达日期(&F)"), m_from);
    addCaptioned(bar, this, QStringLiteral("至(&T)"), m_to);
    QPushButton* find = addButton(bar, this, "btn_find", QStringLiteral("查询(&Q)"));
    QPushButton* printButton = addButton(bar, this, "btn_print", QStringLiteral("打印(&P)"));
    QPushButton* excel = addButton(bar, this, "btn_excel", QStringLiteral("导出(&E)"));
    bar->addStretch();
    connect(find, &QPushButton::clicked, this, &ArrivalStatisticsWindow::reload);
    connect(printButton, &QPushButton::clicked, this, &ArrivalStatisticsWindow::print);
    connect(excel, &QPushButton::clicked, this, &ArrivalStatisticsWindow::exportToExcel);
    // An empty place is worded 各站, the same wording the printed heading uses.
    auto* heading =
        new QLabel(QStringLiteral("到达%1的运输单，按确认到货的日期")
                       .arg(m_place.isEmpty() ? QStringLiteral("各站")
                                              : QStringLiteral("本站（%1）").arg(m_place)),
                   this);
    heading->setObjectName(QStringLiteral("lbl_heading"));
    m_grid = makeListGrid("grd_ArrivalStat", this);
    m_model = new QStandardItemModel(0, 5, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("运输单数"),
                                        QStringLiteral("应到件数"), QStringLiteral("实到件数"),
                                        QStringLiteral("差异件数")});
    m_grid->setModel(m_model);
    // Column 0 holds the date text and gets 110; the four count columns get 90.
    for (int c = 0; c < 5; ++c)
        m_grid->setColumnWidth(c, c == 0 ? 110 : 90);
    auto* top = new QVBoxLayout(this);
    top->addWidget(heading);
    top->addLayout(bar);
    top->addWidget(m_grid, 1);
    // The refresher gets isVisible as its condition and reload as its action.
    new ListRefresher(
        this, db, [this] { return isVisible(); }, [this] { reload(); });
    reload();
}

void ArrivalStatisticsWindow::reload() {
    // Rows are dropped first, so each reload rebuilds the whole table, total row included.
    m_model->removeRows(0, m_model->rowCount());
    const QList<receiving::ArrivalDay> days =
        receiving::arrivalsPerDay(m_db, m_place, m_from->date(), m_to->date());
    receiving::ArrivalDay sum;
    // Builds one non-editable row and returns its items so the caller can restyle them. The counts
    // are stored as int display data rather than as formatted text.
    const auto addRow = [this](const QString& first, const receiving::ArrivalDay& d) {
        QList<QStandardItem*> items{new QStandardItem(first)};
        for (int v : {d.bills, d.expected, d.received, d.different}) {
            auto* i = new QStandardItem;
            i->setData(v, Qt::DisplayRole);
            items << i;
        }
        for (QStandardItem* i : items)
            i->setEditable(false);
        m_model->appendRow(items);
        return items;
    };
    // Totals are summed in the same pass that adds the rows: days with 3 and 5 bills give a 合计 of
    // 8.
    for (const receiving::ArrivalDay& d : days) {
        addRow(d.day.toString(QStringLiteral("yyyy-MM-dd")), d);
        sum.bills += d.bills;
        sum.expected += d.expected;
        sum.received += d.received;
        sum.different += d.different;
    }
    QFont bold = m_grid->font();
    bold.setBold(true);
    // The 合计 row is added even when no day is found, so the table always ends with it.
    for (QStandardItem* i : addRow(QStringLiteral("合计"), sum))
        i->setFont(bold);
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, 0));
}

void ArrivalStatisticsWindow::print() {
    print::PrintedGrid g = print::gridFromView(m_grid);
    // The heading line repeats the date range and the place above the grid, and the footer names
    // the operator and the output date.
    g.before = QStringLiteral("到货统计    %1 至 %2    %3")
                   .arg(m_from->date().toString(QStringLiteral("yyyy-MM-dd")),
                        m_to->date().toString(QStringLiteral("yyyy-MM-dd")),
                        m_place.isEmpty() ? QStringLiteral("各站") : m_place);
    g.after = QStringLiteral("操作员：") + m_session.operatorName() +
              QStringLiteral("    输出日期：") +
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    print::printGrid(g, windowTitle(), this, PromptSeam::current().printTarget(windowTitle()), 10.0,
                     print::progressDialog(this, windowTitle()));
}

void ArrivalStatisticsWindow::exportToExcel() {
    QString err;
    // Only a Failed outcome is reported; any other outcome ends quietly.
    if (exportGridToXlsx(m_grid, windowTitle(), windowTitle(), this, &err) == ExportOutcome::Failed)
        warn(this, QStringLiteral("输出报表"), err);
}

} // namespace freight
