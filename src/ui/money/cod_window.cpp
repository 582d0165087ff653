/*
 * Runs the station's cash-on-delivery money window, with tabs in this order: per-shipper books
 * over a date range, remittances to other places with confirmation of arrivals, payments to
 * shippers, one day's collections by clerk and method, and balances between stations. Lists are
 * read through the local queries below or the money:: functions. Actions hand the entered values
 * to money::makeRemittance, confirmRemittance or payShipper, print the notes of the new batch
 * through printNotes, and then call reload. reload re-reads m_place, refills both combos while
 * keeping their text, and rebuilds every table. Print and export work on whichever tab is showing,
 * through currentTable.
 */
#include "ui/money/cod_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/money/collections.h"
#include "core/workflow/receiving.h"
#include "print/document_printer.h"
#include "ui/common/grid_export.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"

namespace freight {

namespace {

// The lists this window shows, as it reads them; the money's rules and sums are core's
// (money::shippersToPay, codNotesOf, paidOutFen, ...).
namespace shown {
// Fills the remit-to combo with every distinct Area_id in stage except this station's own place,
// sorted by name.
const QString OtherPlaces =
    QStringLiteral("SELECT DISTINCT Area_id FROM stage WHERE Area_id <> ? ORDER BY Area_id");
// Selects remittances this place sent or received, newest first, capped at 500 rows. The column
// order must match the indexes 0 to 12 that reloadRemittances reads.
const QString Remittances = QStringLiteral(
    "SELECT remittance_id, from_place, to_place, fen, notes, method, reference, made_by, "
    "made_at, state, received_fen, confirmed_by, remark FROM remittance "
    "WHERE from_place = ? OR to_place = ? ORDER BY remittance_id DESC LIMIT 500");
// Selects payments made at this place, newest first, capped at 500. The column order matches the
// indexes that reloadPayments reads.
const QString Payments = QStringLiteral(
    "SELECT payment_id, shipper, fen, fee_fen, notes, method, reference, signer, paid_by, "
    "paid_at FROM cod_payment WHERE place = ? ORDER BY payment_id DESC LIMIT 500");
} // namespace shown

// Every message from this window goes through the current PromptSeam with the same caption. The
// result of show is passed back to the caller.
bool say(QWidget* owner, PromptKind kind, const QString& text) {
    return PromptSeam::current().show(Prompt{kind, QStringLiteral("代收货款"), text, owner});
}

// amounts stand right-aligned, read as numbers
QTableWidget* makeTable(const char* name, const QStringList& headers, QWidget* parent) {
    // Wraps makeItemGrid, so every grid in this window gets the same numeric display through
    // showNumbersReadably.
    QTableWidget* t = makeItemGrid(name, headers, parent);
    showNumbersReadably(t);
    return t;
}

// A row of texts and amounts (in fen, shown in yuan as numbers so that exports keep them numbers).
void addRow(QTableWidget* t, const QList<QVariant>& cells, const QVariant& key = {}) {
    // Appends the row at the end. r is the index of the new row.
    const int r = t->rowCount();
    t->insertRow(r);
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem;
        // Only LongLong cells count as fen and are turned into yuan; for example, 12345 is stored
        // as the double 123.45. Ints such as note counts and QStrings are stored unchanged, so a
        // count of 3 stays 3.
        if (cells[c].typeId() == QMetaType::LongLong)
            item->setData(Qt::EditRole, double(cells[c].toLongLong()) / 100.0);
        else
            item->setData(Qt::EditRole, cells[c]);
        t->setItem(r, c, item);
    }
    // The key is stored on column 0 under UserRole, so cells must not be empty when a key is
    // given. Total rows pass no key, and reading their UserRole later gives 0.
    if (key.isValid())
        t->item(r, 0)->setData(Qt::UserRole, key);
}

// A null value gives an empty string, so rows without a time show a blank cell instead of a
// formatted invalid date.
QString when(const QVariant& v) {
    return v.isNull() ? QString()
                      : Dialect::dateFrom(v).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Builds a date picker with a calendar popup, showing the same year-month-day pattern used for
// printed times.
QDateEdit* dateField(const char* name, const QDate& d, QWidget* parent) {
    auto* e = new QDateEdit(d, parent);
    e->setObjectName(QLatin1String(name));
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    e->setCalendarPopup(true);
    return e;
}

// Builds a combo holding money::method::all(). The first method is selected until the user changes
// it.
QComboBox* methodBox(const char* name, QWidget* parent) {
    auto* b = new QComboBox(parent);
    b->setObjectName(QLatin1String(name));
    b->addItems(money::method::all());
    return b;
}

QLineEdit* edit(const char* name, const QString& hint, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(hint);
    return e;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// Tabs are added in the order books, remittances, payments, cash, balances. currentTable relies on
// this order.
CodWindow::CodWindow(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session), m_settings(settings) {
    setObjectName(QStringLiteral("frm_Cod"));
    setWindowTitle(QStringLiteral("代收货款"));
    // Set here so the first reload has a place. reload reads it again each time.
    m_place = receiving::ownPlace(db);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tab_Cod"));

    // 台账
    auto* books = new QWidget(m_tabs);
    // The books range runs from the 1st of the current month to today. For example, on the 17th it
    // covers the 1st through the 17th.
    const QDate today = QDate::currentDate();
    m_from = dateField("dtp_from", QDate(today.year(), today.month(), 1), books);
    m_to = dateField("dtp_to", today, books);
    auto* find = button("btn_books", QStringLiteral("查询(&F)"), books);
    auto* booksBar = new QHBoxLayout;
    booksBar->addWidget(new QLabel(QStringLiteral("托运日期"), books));
    booksBar->addWidget(m_from);
    booksBar->addWidget(new QLabel(QStringLiteral("至"), books));
    booksBar->addWidget(m_to);
    booksBar->addWidget(find);
    booksBar->addStretch();
    // Eight columns, matching the eight cells reloadBooks passes for each shipper and for the
    // total row.
    m_books = makeTable("grd_Books",
                        {QStringLiteral("发货人"), QStringLiteral("代收货款"),
                         QStringLiteral("已收"), QStringLiteral("已返款"), QStringLiteral("已到账"),
                         QStringLiteral("手续费"), QStringLiteral("已付"), QStringLiteral("欠付")},
                        books);
    auto* booksLayout = new QVBoxLayout(books);
    booksLayout->addLayout(booksBar);
    booksLayout->addWidget(m_books);
    m_tabs->addTab(books, QStringLiteral("台账"));
    // The find button refreshes only the books. The other tabs change only on reload.
    connect(find, &QPushButton::clicked, this, &CodWindow::reloadBooks);

    // 返款 and 到账确认
    auto* remits = new QWidget(m_tabs);
    // Filled in reload from the OtherPlaces query. It is not editable, so only listed places can
    // be chosen.
    m_remitTo = new QComboBox(remits);
    m_remitTo->setObjectName(QStringLiteral("cbx_remit_to"));
    m_remitMethod = methodBox("cbx_remit_method", remits);
    m_remitReference = edit("edt_remit_reference", QStringLiteral("转账流水号"), remits);
    auto* makeRemit = button("btn_remit", QStringLiteral("生成返款清单(&R)"), remits);
    auto* remitBar = new QHBoxLayout;
    remitBar->addWidget(new QLabel(QStringLiteral("返给"), remits));
    remitBar->addWidget(m_remitTo);
    remitBar->addWidget(m_remitMethod);
    remitBar->addWidget(m_remitReference, 1);
    remitBar->addWidget(makeRemit);
    m_remittances =
        makeTable("grd_Remittances",
                  {QStringLiteral("清单号"), QStringLiteral("返款站"), QStringLiteral("收款站"),
                   QStringLiteral("金额"), QStringLiteral("票数"), QStringLiteral("方式"),
                   QStringLiteral("凭证号"), QStringLiteral("经办"), QStringLiteral("时间"),
                   QStringLiteral("状态"), QStringLiteral("到账金额"), QStringLiteral("确认人"),
                   QStringLiteral("差异说明")},
                  remits);
    // Widens the reference (6), time (8) and remark (12) columns.
    for (const auto& [column, width] : {std::pair{6, 150}, std::pair{8, 140}, std::pair{12, 160}})
        m_remittances->setColumnWidth(column, width);
    m_received = edit("edt_received", QStringLiteral("到账金额"), remits);
    m_receivedRemark = edit("edt_received_remark", QStringLiteral("与清单不同时写明差异"), remits);
    auto* confirm = button("btn_arrived", QStringLiteral("到账确认(&D)"), remits);
    auto* arrivedBar = new QHBoxLayout;
    arrivedBar->addWidget(new QLabel(QStringLiteral("选中返给本站的清单："), remits));
    arrivedBar->addWidget(m_received);
    arrivedBar->addWidget(m_receivedRemark, 1);
    arrivedBar->addWidget(confirm);
    auto* remitLayout = new QVBoxLayout(remits);
    remitLayout->addLayout(remitBar);
    remitLayout->addWidget(m_remittances);
    remitLayout->addLayout(arrivedBar);
    m_tabs->addTab(remits, QStringLiteral("返款"));
    connect(makeRemit, &QPushButton::clicked, this, &CodWindow::remit);
    connect(confirm, &QPushButton::clicked, this, &CodWindow::confirmArrival);
    // Fires with the new current row, including when reloadRemittances restores the selection, so
    // the arrival field is reset after each reload. The yuan double is turned back into fen with
    // qRound64: 123.45 × 100 ≈ 12344.9999 rounds to 12345. A row of -1 after a clear is skipped.
    connect(m_remittances, &QTableWidget::currentCellChanged, this, [this](int row) {
        // the amount on the list is offered as what arrived
        if (row >= 0 && m_remittances->item(row, 3))
            m_received->setText(money::fenText(
                qRound64(m_remittances->item(row, 3)->data(Qt::EditRole).toDouble() * 100)));
    });

    // 付款
    auto* payments = new QWidget(m_tabs);
    // Editable, so a shipper not offered by shippersToPay can still be typed. The edit text is
    // what payShipper receives.
    m_shipper = new QComboBox(payments);
    m_shipper->setObjectName(QStringLiteral("cbx_shipper"));
    m_shipper->setEditable(true);
    m_payMethod = methodBox("cbx_pay_method", payments);
    m_payReference = edit("edt_pay_reference", QStringLiteral("转账流水号"), payments);
    m_signer = edit("edt_signer", QStringLiteral("现金付款的签收人"), payments);
    auto* payButton = button("btn_pay", QStringLiteral("付款(&P)"), payments);
    auto* payBar = new QHBoxLayout;
    payBar->addWidget(new QLabel(QStringLiteral("付给"), payments));
    payBar->addWidget(m_shipper, 1);
    payBar->addWidget(m_payMethod);
    payBar->addWidget(m_payReference);
    payBar->addWidget(m_signer);
    payBar->addWidget(payButton);
    m_payments =
        makeTable("grd_Payments",
                  {QStringLiteral("付款号"), QStringLiteral("发货人"), QStringLiteral("实付"),
                   QStringLiteral("手续费"), QStringLiteral("票数"), QStringLiteral("方式"),
                   QStringLiteral("凭证号"), QStringLiteral("签收人"), QStringLiteral("经办"),
                   QStringLiteral("时间")},
                  payments);
    // Widens the reference (6) and time (9) columns of the payments grid.
    m_payments->setColumnWidth(6, 150);
    m_payments->setColumnWidth(9, 140);
    auto* payLayout = new QVBoxLayout(payments);
    payLayout->addLayout(payBar);
    payLayout->addWidget(m_payments);
    m_tabs->addTab(payments, QStringLiteral("付款"));
    connect(payButton, &QPushButton::clicked, this, &CodWindow::pay);

    // 当日收款
    auto* cash = new QWidget(m_tabs);
    // The day tab defaults to today and is queried again only through its own button or reload.
    m_day = dateField("dtp_day", today, cash);
    auto* cashFind = button("btn_cash", QStringLiteral("查询"), cash);
    auto* cashBar = new QHBoxLayout;
    cashBar->addWidget(new QLabel(QStringLiteral("日期"), cash));
    cashBar->addWidget(m_day);
    cashBar->addWidget(cashFind);
    cashBar->addStretch();
    // The last column is not read from core. reloadCash computes it as freight plus COD for each
    // clerk and method.
    m_cash = makeTable("grd_Cash",
                       {QStringLiteral("收款人"), QStringLiteral("方式"), QStringLiteral("运费"),
                        QStringLiteral("代收货款"), QStringLiteral("合计金额")},
                       cash);
    auto* cashLayout = new QVBoxLayout(cash);
    cashLayout->addLayout(cashBar);
    cashLayout->addWidget(m_cash);
    m_tabs->addTab(cash, QStringLiteral("当日收款"));
    connect(cashFind, &QPushButton::clicked, this, &CodWindow::reloadCash);

    // 站间往来: what this station and each other owe each other
    m_balances = makeTable("grd_Balances",
                           {QStringLiteral("站点"), QStringLiteral("本站应返"),
                            QStringLiteral("其中在途"), QStringLiteral("对方应返")},
                           m_tabs);
    // The balances grid is itself the tab page, at index 4, and has no filter bar of its own.
    m_tabs->addTab(m_balances, QStringLiteral("站间往来"));

    auto* print = button("btn_print", QStringLiteral("打印(&Y)"), this);
    auto* exportButton = button("btn_export", QStringLiteral("导出(&O)"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(print);
    bottom->addWidget(exportButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(bottom);
    connect(print, &QPushButton::clicked, this, [this] {
        // The grid is copied from the table on the visible tab. Its title joins the fixed prefix
        // with that tab's label, and the header names the place, the operator and the print time.
        print::PrintedGrid g = print::gridFromView(currentTable());
        g.before = QStringLiteral("代收货款%1").arg(m_tabs->tabText(m_tabs->currentIndex()));
        g.about = {
            QStringLiteral("本站：%1　打印：%2 %3")
                .arg(m_place, m_session.operatorName(),
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))};
        // The print target comes from the current PromptSeam, keyed by the title.
        print::printGrid(g, g.before, this, PromptSeam::current().printTarget(g.before));
    });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString title =
            QStringLiteral("代收货款%1").arg(m_tabs->tabText(m_tabs->currentIndex()));
        QString err;
        // Only the Failed outcome raises a warning; any other outcome passes silently.
        if (exportGridToXlsx(currentTable(), title, title, this, &err) == ExportOutcome::Failed)
            say(this, PromptKind::Warning, err);
    });

    // The three money actions need Right::Accounts. This is checked only here, so reload does not
    // turn them on or off later.
    const bool finance = session.allowed(Right::Accounts);
    for (QPushButton* b : {makeRemit, confirm, payButton})
        b->setEnabled(finance);
    // The refresher's callback runs reload. The predicate it is given always returns true.
    new ListRefresher(
        this, db, [] { return true; }, [this] { reload(); });
    // Fills every tab once before the window is shown.
    reload();
    resize(1000, 620);
}

// The cases must follow the addTab order in the constructor. Index 0, and -1 when no tab is
// current, fall to the books.
QTableWidget* CodWindow::currentTable() const {
    switch (m_tabs->currentIndex()) {
    case 1:
        return m_remittances;
    case 2:
        return m_payments;
    case 3:
        return m_cash;
    case 4:
        return m_balances;
    default:
        return m_books;
    }
}

void CodWindow::reload() {
    // Re-read on each reload, so a change of the station's own place reaches every query that
    // follows.
    m_place = receiving::ownPlace(m_db);
    // the places goods come from: the stations' places but this one
    const QString keepTo = m_remitTo->currentText();
    m_remitTo->clear();
    QSqlQuery places = m_db.select(shown::OtherPlaces, {m_place});
    while (places.next())
        m_remitTo->addItem(places.value(0).toString());
    if (!keepTo.isEmpty())
        m_remitTo->setCurrentText(keepTo);
    // the shippers with money arrived for them
    const QString keepShipper = m_shipper->currentText();
    m_shipper->clear();
    // Only shippers that money::shippersToPay returns for this place are offered.
    m_shipper->addItems(money::shippersToPay(m_db, m_place));
    if (!keepShipper.isEmpty())
        m_shipper->setCurrentText(keepShipper);
    reloadBooks();
    reloadRemittances();
    reloadPayments();
    reloadCash();
    reloadBalances();
}

// Rows come straight from money::stationBalances for this place, with no total row.
void CodWindow::reloadBalances() {
    m_balances->setRowCount(0);
    for (const money::StationBalance& b : money::stationBalances(m_db, m_place))
        addRow(m_balances, {b.place, b.weOweFen, b.inTransitFen, b.theyOweFen});
}

void CodWindow::reloadBooks() {
    // Rows are rebuilt from scratch. The total row reuses ShipperBook's owedFen on the summed
    // fields, so the total owed follows the same formula as each shipper's row.
    m_books->setRowCount(0);
    money::ShipperBook total;
    for (const money::ShipperBook& b :
         money::shipperBooks(m_db, m_place, m_from->date(), m_to->date())) {
        addRow(m_books, {b.shipper, b.codFen, b.collectedFen, b.remittedFen, b.receivedFen,
                         b.feeFen, b.paidFen, b.owedFen()});
        total.codFen += b.codFen;
        total.collectedFen += b.collectedFen;
        total.remittedFen += b.remittedFen;
        total.receivedFen += b.receivedFen;
        total.feeFen += b.feeFen;
        total.paidFen += b.paidFen;
    }
    addRow(m_books, {QStringLiteral("合计"), total.codFen, total.collectedFen, total.remittedFen,
                     total.receivedFen, total.feeFen, total.paidFen, total.owedFen()});
}

void CodWindow::reloadRemittances() {
    // Remembers the selected remittance's id from column 0's UserRole before the grid is cleared.
    // It is 0 when nothing is selected.
    const qint64 keep =
        m_remittances->currentRow() >= 0 && m_remittances->item(m_remittances->currentRow(), 0)
            ? m_remittances->item(m_remittances->currentRow(), 0)->data(Qt::UserRole).toLongLong()
            : 0;
    m_remittances->setRowCount(0);
    // The place is bound twice, once for from_place and once for to_place.
    QSqlQuery q = m_db.select(shown::Remittances, {m_place, m_place});
    while (q.next()) {
        // Columns 3 and 10 are LongLong, so they show in yuan. Column 4 is an int count. A null
        // received_fen becomes an empty string, so an unconfirmed list shows a blank, not 0.
        addRow(m_remittances,
               {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                q.value(3).toLongLong(), q.value(4).toInt(), q.value(5).toString(),
                q.value(6).toString(), q.value(7).toString(), when(q.value(8)),
                q.value(9).toString(),
                q.value(10).isNull() ? QVariant(QString()) : QVariant(q.value(10).toLongLong()),
                q.value(11).toString(), q.value(12).toString()},
               q.value(0).toLongLong());
        // Restoring the current cell also triggers currentCellChanged, which refills the arrival
        // field from this row's amount.
        if (q.value(0).toLongLong() == keep)
            m_remittances->setCurrentCell(m_remittances->rowCount() - 1, 0);
    }
}

void CodWindow::reloadPayments() {
    // No total row is added here. Columns 2 and 3 are fen shown as yuan.
    m_payments->setRowCount(0);
    QSqlQuery q = m_db.select(shown::Payments, {m_place});
    while (q.next())
        addRow(m_payments, {q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(),
                            q.value(3).toLongLong(), q.value(4).toInt(), q.value(5).toString(),
                            q.value(6).toString(), q.value(7).toString(), q.value(8).toString(),
                            when(q.value(9))});
}

void CodWindow::reloadCash() {
    m_cash->setRowCount(0);
    // Collects the day's sums for the closing total row, whose last cell is again freight plus
    // COD.
    qint64 freight = 0, cod = 0;
    for (const money::CashLine& l : money::dayCash(m_db, m_place, m_day->date())) {
        addRow(m_cash, {l.clerk, l.method, l.freightFen, l.codFen, l.freightFen + l.codFen});
        freight += l.freightFen;
        cod += l.codFen;
    }
    addRow(m_cash, {QStringLiteral("合计"), QString(), freight, cod, freight + cod});
}

// The audit context comes from m_session.at(windowTitle()). If money::makeRemittance returns no
// id, nothing is cleared or reloaded, so the entries stay for another try.
bool CodWindow::remit() {
    QString err;
    std::optional<qint64> id;
    id = money::makeRemittance(m_db, m_session.at(windowTitle()), m_remitTo->currentText(),
                               m_remitMethod->currentText(), m_remitReference->text(), &err);
    if (!id) {
        say(this, PromptKind::Warning, QStringLiteral("没有生成返款清单：") + err);
        return false;
    }
    say(this, PromptKind::Information,
        QStringLiteral("返款清单 %1 已生成：返给%2。").arg(*id).arg(m_remitTo->currentText()));
    // The print reads the remit-to, method and reference widgets, so it must come before the
    // reference is cleared and reload runs.
    printNotes(QStringLiteral("返款清单 %1").arg(*id),
               {QStringLiteral("%1 返给 %2　方式：%3 %4")
                    .arg(m_place, m_remitTo->currentText(), m_remitMethod->currentText(),
                         m_remitReference->text())},
               money::CodBatch::Remittance, *id);
    // Only the reference is cleared. The chosen place and method stay for the next remittance.
    m_remitReference->clear();
    reload();
    return true;
}

// Lists every note of the given batch kind and id from money::codNotesOf and sums the amount,
// collected and fee. The total label counts g.rows before the total is appended, so three notes
// give a label of 3. The result is whatever printGrid returns.
bool CodWindow::printNotes(const QString& title, const QStringList& about, money::CodBatch batch,
                           qint64 id) {
    print::PrintedGrid g;
    g.before = title;
    g.about = about;
    g.about << QStringLiteral("打印：%1 %2")
                   .arg(m_session.operatorName(),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    g.headers = {QStringLiteral("托运单号"), QStringLiteral("发货人"), QStringLiteral("收货人"),
                 QStringLiteral("代收货款"), QStringLiteral("已收"),   QStringLiteral("手续费")};
    // One flag per header; only the last three money columns are numeric.
    g.numeric = {false, false, false, true, true, true};
    qint64 amount = 0, got = 0, fees = 0;
    for (const money::CodNoteLine& l : money::codNotesOf(m_db, batch, id)) {
        g.rows << QStringList{documentNumber(l.noteId),
                              l.shipper,
                              l.consignee,
                              money::fenText(l.amountFen),
                              money::fenText(l.collectedFen),
                              money::fenText(l.feeFen)};
        amount += l.amountFen;
        got += l.collectedFen;
        fees += l.feeFen;
    }
    g.rows << QStringList{QStringLiteral("合计 %1 票").arg(g.rows.size()),
                          QString(),
                          QString(),
                          money::fenText(amount),
                          money::fenText(got),
                          money::fenText(fees)};
    return print::printGrid(g, title, this, PromptSeam::current().printTarget(title));
}

// The arrival amount and remark are passed to money::confirmRemittance as raw text, and it reports
// through err. A message is shown on success and on failure. Only success clears the remark and
// reloads, and the reload then refills the amount from the selected row.
bool CodWindow::confirmArrival() {
    const int row = m_remittances->currentRow();
    if (row < 0 || !m_remittances->item(row, 0)) {
        say(this, PromptKind::Warning, QStringLiteral("请先选中一张返给本站的返款清单。"));
        return false;
    }
    // The id is the UserRole key that reloadRemittances gave addRow for column 0.
    const qint64 id = m_remittances->item(row, 0)->data(Qt::UserRole).toLongLong();
    QString err;
    bool done = false;
    done = money::confirmRemittance(m_db, m_session.at(windowTitle()), id, m_received->text(),
                                    m_receivedRemark->text(), &err);
    say(this, done ? PromptKind::Information : PromptKind::Warning,
        done ? QStringLiteral("返款清单 %1 已确认到账。").arg(id)
             : QStringLiteral("没有确认到账：") + err);
    if (done) {
        m_receivedRemark->clear();
        reload();
    }
    return done;
}

// The payment is recorded by money::payShipper with the typed shipper, method, reference and
// signer. On failure the fields stay as entered.
bool CodWindow::pay() {
    QString err;
    std::optional<qint64> id;
    id = money::payShipper(m_db, m_session.at(windowTitle()), m_shipper->currentText(),
                           m_payMethod->currentText(), m_payReference->text(), m_signer->text(),
                           &err);
    if (!id) {
        say(this, PromptKind::Warning, QStringLiteral("没有付款：") + err);
        return false;
    }
    // The amount shown and printed is read back with money::paidOutFen, rather than worked out
    // here.
    const qint64 fen = money::paidOutFen(m_db, *id);
    say(this, PromptKind::Information,
        QStringLiteral("付款 %1：付给%2 %3 元。")
            .arg(QString::number(*id), m_shipper->currentText(), money::fenText(fen)));
    // Two header lines are printed: the payee with the method and amount, and the signer with a
    // blank space for a signature.
    printNotes(QStringLiteral("付款单 %1").arg(*id),
               {QStringLiteral("付给：%1　方式：%2 %3　实付 %4 元（已扣手续费）")
                    .arg(m_shipper->currentText(), m_payMethod->currentText(),
                         m_payReference->text(), money::fenText(fen)),
                QStringLiteral("签收人：%1　　签字：________________").arg(m_signer->text())},
               money::CodBatch::Payment, *id);
    // The reference and signer are cleared before reload. The shipper text survives reload because
    // the combo is editable.
    m_payReference->clear();
    m_signer->clear();
    reload();
    return true;
}

} // namespace freight
