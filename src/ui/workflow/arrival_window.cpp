/*
 * Lets a clerk check a bill arriving at the own station and confirm it. The upper list shows the
 * bills in transit to the place. Opening one loads a receiving::ArrivalCheck into m_check, which
 * holds the per-note counts; while it is set, the list is locked and the scan field, note grid and
 * confirm controls are live. Scans and edited cells go to the check first, and the grid is redrawn
 * from it, with m_filling muting cellChanged during those redraws. Confirming or dropping resets
 * m_check, clears the grid and reloads the list.
 */
#include "ui/workflow/arrival_window.h"

#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlRecord>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/db/app_settings.h"
#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/paged_list.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/scan_field.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"

namespace freight {

namespace {

// Titles for the bill list's columns by field name; openCurrentBill reads Move_ID from the same
// rows.
const ColumnTitles kBillTitles = {{"Move_NO", "运输单号"},  {"Send_addr", "发货地"},
                                  {"truck_no", "车号"},     {"sj_name", "司机"},
                                  {"phong", "司机电话"},    {"Start_date", "起运时间"},
                                  {"Total_amount", "票数"}, {"Add_date", "制单日期"}};

// Column order of the note grid, matching its header labels; NoteColumns is the column count.
enum NoteColumn {
    NoteNo,
    Consignee,
    Phone,
    Expected,
    Scanned,
    Received,
    Damaged,
    Remark,
    Difference,
    NoteColumns
};

// Returns the prompt's result, which confirm and closeEvent take as the clerk's answer to a
// question.
bool say(QWidget* owner, PromptKind kind, const QString& text) {
    return PromptSeam::current().show(Prompt{kind, QStringLiteral("到货确认"), text, owner});
}

} // namespace

ArrivalWindow::ArrivalWindow(Database& db, UiSession& session, AppSettings& settings,
                             QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session), m_settings(settings) {
    setObjectName(QStringLiteral("frm_Arrival"));
    setWindowTitle(QStringLiteral("到货确认"));
    m_place = receiving::ownPlace(db);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("lbl_heading"));
    m_open = new QPushButton(QStringLiteral("点货(&D)"), this);
    m_open->setObjectName(QStringLiteral("btn_open"));
    auto* refresh = new QPushButton(QStringLiteral("刷新(&R)"), this);
    refresh->setObjectName(QStringLiteral("btn_refresh"));
    auto* top = new QHBoxLayout;
    top->addWidget(m_heading, 1);
    top->addWidget(m_open);
    top->addWidget(refresh);

    m_bills = makeListGrid("grd_Arrival", this);
    m_model = new PagedListModel(this);
    reportPageFailures(m_model, this);
    m_bills->setModel(m_model);
    // The filter turns Return and Enter on the list into opening the bill.
    m_bills->installEventFilter(this);

    // the check of the bill opened
    m_billLabel = new QLabel(this);
    m_billLabel->setObjectName(QStringLiteral("lbl_bill"));
    m_scan = makeScanField(this, QStringLiteral("扫描件标签"));
    m_scan->setObjectName(QStringLiteral("edt_scan"));
    auto* scanLabel = new QLabel(QStringLiteral("扫描(&S)"), this);
    scanLabel->setBuddy(m_scan);
    m_scanSaid = new QLabel(this);
    m_scanSaid->setObjectName(QStringLiteral("lbl_scan"));
    m_scanSaid->setWordWrap(true);
    m_arrived = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    m_arrived->setObjectName(QStringLiteral("dtp_arrived"));
    m_arrived->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_arrived->setCalendarPopup(true);
    auto* arrivedLabel = new QLabel(QStringLiteral("到达时间(&T)"), this);
    arrivedLabel->setBuddy(m_arrived);
    m_confirm = new QPushButton(QStringLiteral("确认到货(&Q)"), this);
    m_confirm->setObjectName(QStringLiteral("btn_confirm"));
    m_drop = new QPushButton(QStringLiteral("放弃(&X)"), this);
    m_drop->setObjectName(QStringLiteral("btn_drop"));
    auto* checkBar = new QHBoxLayout;
    checkBar->addWidget(m_billLabel, 1);
    checkBar->addWidget(scanLabel);
    checkBar->addWidget(m_scan, 1);
    checkBar->addWidget(arrivedLabel);
    checkBar->addWidget(m_arrived);
    checkBar->addWidget(m_confirm);
    checkBar->addWidget(m_drop);

    m_notes = new QTableWidget(0, NoteColumns, this);
    m_notes->setObjectName(QStringLiteral("grd_ArrivalNotes"));
    m_notes->setHorizontalHeaderLabels(
        {QStringLiteral("托运单号"), QStringLiteral("收货人"), QStringLiteral("电话"),
         QStringLiteral("应到件数"), QStringLiteral("已扫件数"), QStringLiteral("实到件数"),
         QStringLiteral("破损件数"), QStringLiteral("说明"), QStringLiteral("差异")});
    m_notes->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_notes->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key starts an edit, so a clerk can type a count over a cell without double-clicking it.
    m_notes->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_notes->horizontalHeader()->setSectionResizeMode(Remark, QHeaderView::Stretch);
    m_notes->verticalHeader()->hide();
    for (int c : {NoteNo, Consignee, Phone})
        m_notes->setColumnWidth(c, 110);
    m_notes->setColumnWidth(Difference, 160);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_bills, 2);
    layout->addLayout(checkBar);
    layout->addWidget(m_scanSaid);
    layout->addWidget(m_notes, 3);

    connect(refresh, &QPushButton::clicked, this, &ArrivalWindow::reload);
    connect(m_open, &QPushButton::clicked, this, &ArrivalWindow::openCurrentBill);
    connect(m_bills, &QTableView::doubleClicked, this, [this] { openCurrentBill(); });
    connect(m_scan, &QLineEdit::returnPressed, this, &ArrivalWindow::scan);
    connect(m_confirm, &QPushButton::clicked, this, &ArrivalWindow::confirm);
    connect(m_drop, &QPushButton::clicked, this, &ArrivalWindow::dropCheck);
    connect(m_notes, &QTableWidget::cellChanged, this, &ArrivalWindow::noteEdited);
    // Marks the arrival time as set by hand. openCurrentBill blocks this signal when it resets the
    // time, so only the clerk's own edits count.
    connect(m_arrived, &QDateTimeEdit::dateTimeChanged, this, [this] { m_arrivedTyped = true; });
    // other clerks' confirmations and departures show while no bill is being checked
    new ListRefresher(
        this, db, [this] { return !m_check; }, [this] { reload(); });

    // Locks the check controls before the first load, so nothing is live until a bill is opened.
    setChecking(false);
    reload();
    m_bills->setFocus(Qt::OtherFocusReason); // the arrows choose a bill, Enter opens it
    resize(900, 600);
}

bool ArrivalWindow::mayWrite() const {
    return m_session.allowed(Right::Dispatch);
}

void ArrivalWindow::reload() {
    // The place is read again on each reload, so a place set after the window opened is picked up.
    m_place = receiving::ownPlace(m_db);
    m_heading->setText(m_place.isEmpty()
                           ? QStringLiteral("没有设定本站：请在服务站维护里指定本站，再确认到货。")
                           : QStringLiteral("在途发往 %1 的运输单（已起运）").arg(m_place));
    // Keeps the highlighted row across the reload, clamped to the new list: row 7 in a list that
    // shrank to 5 rows becomes row 4.
    const int row = m_bills->currentIndex().isValid() ? m_bills->currentIndex().row() : 0;
    const road::ListQuery q = receiving::arrivalList(m_db, m_place);
    loadPagedGrid(m_db, m_model, m_bills, q.rows, q.binds, q.order, kBillTitles, 90);
    if (m_model->rowCount() > 0)
        m_bills->setCurrentIndex(rowIndex(m_bills, qMin(row, m_model->rowCount() - 1)));
    m_open->setEnabled(!m_check && m_model->rowCount() > 0);
}

bool ArrivalWindow::openCurrentBill() {
    // Nothing opens while a check is in progress, so an unconfirmed check is never replaced.
    if (m_check || !m_bills->currentIndex().isValid())
        return false;
    const int billId =
        m_model->record(m_bills->currentIndex().row()).value(QStringLiteral("Move_ID")).toInt();
    QString err;
    std::optional<receiving::ArrivalCheck> check =
        receiving::ArrivalCheck::load(m_db, billId, &err);
    // A bill that cannot be loaded is reported with the loader's reason, and the list is reloaded
    // so it shows the current state.
    if (!check) {
        say(this, PromptKind::Warning, err);
        reload();
        return false;
    }
    m_check = std::move(check);
    {
        // Resetting the time must not count as the clerk typing it; otherwise confirm would use
        // the moment of opening instead of the moment of confirming.
        const QSignalBlocker quiet(m_arrived);
        m_arrived->setDateTime(QDateTime::currentDateTime());
    }
    m_arrivedTyped = false;
    m_billLabel->setText(QStringLiteral("运输单 %1：%2 票")
                             .arg(documentNumber(billId))
                             .arg(m_check->notes().size()));
    m_scanSaid->setText(QStringLiteral(
        "扫描每一件的标签，或在“实到件数”里输入件数；破损的件数和说明写在各自一栏。"));
    showNotes();
    setChecking(true);
    m_scan->setFocus(Qt::OtherFocusReason);
    return true;
}

void ArrivalWindow::showNotes() {
    // Set while the grid is filled, so noteEdited ignores the cellChanged signals this raises.
    m_filling = true;
    const QList<receiving::NoteCheck>& notes =
        m_check ? m_check->notes() : QList<receiving::NoteCheck>();
    m_notes->setRowCount(int(notes.size()));
    for (int r = 0; r < notes.size(); ++r) {
        const receiving::NoteCheck& n = notes[r];
        const auto cell = [&](int c, const QVariant& v, bool editable) {
            auto* item = new QTableWidgetItem;
            item->setData(Qt::EditRole, v);
            if (!editable)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // Only Received, Damaged and Remark are editable, and the four count columns are
            // right-aligned.
            if (c == Expected || c == Scanned || c == Received || c == Damaged)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_notes->setItem(r, c, item);
        };
        cell(NoteNo, documentNumber(n.noteId), false);
        cell(Consignee, n.consignee, false);
        cell(Phone, n.phone, false);
        cell(Expected, n.expected, false);
        cell(Scanned, int(n.scanned.size()), false);
        cell(Received, n.received, true);
        cell(Damaged, n.damaged, true);
        cell(Remark, n.remark, true);
        const QString diff = m_check->differences(r);
        cell(Difference, diff, false);
        if (!diff.isEmpty())
            m_notes->item(r, Difference)->setForeground(QColor(0xB0, 0x20, 0x20));
    }
    m_filling = false;
}

void ArrivalWindow::noteEdited(int row, int column) {
    // Ignores redraws and rows outside the check, so that grid row r always means note r of the
    // check.
    if (m_filling || !m_check || row < 0 || row >= m_check->notes().size())
        return;
    QTableWidgetItem* item = m_notes->item(row, column);
    if (column == Remark) {
        m_check->setRemark(row, item->text());
        return;
    }
    if (column != Received && column != Damaged)
        return;
    bool ok = false;
    const int n = item->text().trimmed().toInt(&ok);
    // Accepts 0 to 99999 after trimming. " 7 " gives 7, while "7a" or "-1" brings a warning and
    // puts back the count the check holds.
    if (!ok || n < 0 || n > 99999) {
        say(this, PromptKind::Warning, QStringLiteral("件数要填 0 或正整数。"));
        refreshRow(row); // the count as it was
        return;
    }
    if (column == Received)
        m_check->setReceived(row, n);
    else
        m_check->setDamaged(row, n);
    // The row is redrawn from the check, so the Difference column follows the new count.
    refreshRow(row);
}

// Redraws only the cells that can change in one row; the note number, consignee, phone and
// expected count stay as showNotes set them.
void ArrivalWindow::refreshRow(int row) {
    if (!m_check || row < 0 || row >= m_check->notes().size() || row >= m_notes->rowCount())
        return;
    m_filling = true;
    const receiving::NoteCheck& n = m_check->notes()[row];
    m_notes->item(row, Scanned)->setData(Qt::EditRole, int(n.scanned.size()));
    m_notes->item(row, Received)->setData(Qt::EditRole, n.received);
    m_notes->item(row, Damaged)->setData(Qt::EditRole, n.damaged);
    const QString diff = m_check->differences(row);
    m_notes->item(row, Difference)->setText(diff);
    m_notes->item(row, Difference)
        ->setForeground(diff.isEmpty() ? palette().text().color() : QColor(0xB0, 0x20, 0x20));
    m_filling = false;
}

void ArrivalWindow::scan() {
    const QString code = takeScan(m_scan);
    if (code.isEmpty() || !m_check)
        return;
    QString said;
    // Taken before scanning, because a successful scan adds to some note's scanned list.
    const bool first =
        std::none_of(m_check->notes().begin(), m_check->notes().end(),
                     [](const receiving::NoteCheck& n) { return !n.scanned.isEmpty(); });
    const std::optional<int> row = m_check->scan(m_db, code, &said);
    // The hint about counting the other notes from scans is added only for the first accepted scan
    // of a bill with more than one note.
    if (row && first && m_check->notes().size() > 1)
        said += QStringLiteral("（开始扫描：其他托运单按扫到的件数计，没有扫到的算 0 件）");
    m_scanSaid->setText(said);
    m_scanSaid->setStyleSheet(row ? QStringLiteral("color: #1d6b2a;")
                                  : QStringLiteral("color: #b02020; font-weight: bold;"));
    if (row) {
        // the scanner may have set every other note's count to what it has found of them
        for (int r = 0; r < m_notes->rowCount(); ++r)
            refreshRow(r);
        m_notes->setCurrentCell(*row, Scanned);
    }
}

bool ArrivalWindow::confirm() {
    if (!m_check)
        return false;
    if (!mayWrite()) {
        QString why;
        // Called again only to fetch the reason for the refusal.
        m_session.allowed(Right::Dispatch, &why);
        say(this, PromptKind::Warning, why);
        return false;
    }
    // a count still being typed counts too: leaving the cell stores it
    if (const QModelIndex at = m_notes->currentIndex(); at.isValid()) {
        m_notes->setCurrentIndex(QModelIndex());
        m_notes->setCurrentIndex(at);
    }
    QStringList differences;
    // Collects one line per note whose check reports a difference: the note number, a colon and
    // the text.
    for (int i = 0; i < m_check->notes().size(); ++i)
        if (const QString d = m_check->differences(i); !d.isEmpty())
            differences << QStringLiteral("%1：%2").arg(documentNumber(m_check->notes()[i].noteId),
                                                        d);
    // Answering no returns with the check kept, so the clerk can go on counting.
    if (!differences.isEmpty() && !say(this, PromptKind::Question,
                                       QStringLiteral("这些差异将登记为异常：\n%1\n\n确认到货吗？")
                                           .arg(differences.join(QLatin1Char('\n')))))
        return false;
    // Saved up front, because both the failure path and the success message need it after the
    // check may have been reset.
    const int billId = m_check->billId();
    QString err;
    bool done = false;
    // the moment it is confirmed, unless the clerk typed when the truck came
    done = m_check->confirm(m_db, m_session.at(windowTitle()),
                            m_arrivedTyped ? m_arrived->dateTime() : QDateTime::currentDateTime(),
                            &err);
    if (!done) {
        say(this, PromptKind::Warning, QStringLiteral("没有确认到货：") + err);
        // another clerk's confirmation: this check is over; a time to correct: it stays
        if (receiving::ArrivalCheck::load(m_db, billId))
            return false;
        m_check.reset();
        showNotes();
        setChecking(false);
        reload();
        return false;
    }
    m_scan->clear();
    m_scanSaid->clear();
    // The message counts the notes with differences, which is the same list the question showed.
    say(this, PromptKind::Information,
        differences.isEmpty()
            ? QStringLiteral("运输单 %1 已确认到货。").arg(documentNumber(billId))
            : QStringLiteral("运输单 %1 已确认到货，登记了 %2 票的差异，请在异常登记里跟进。")
                  .arg(documentNumber(billId))
                  .arg(differences.size()));
    m_check.reset();
    showNotes();
    setChecking(false);
    reload();
    m_bills->setFocus(Qt::OtherFocusReason);
    return true;
}

void ArrivalWindow::dropCheck() {
    m_check.reset();
    showNotes();
    m_scanSaid->clear();
    // Cleared here, then refilled by setChecking with the hint to choose a bill.
    m_billLabel->clear();
    setChecking(false);
    reload();
    m_bills->setFocus(Qt::OtherFocusReason);
}

void ArrivalWindow::setChecking(bool on) {
    // The list is locked while checking, so no second bill can be opened over the one in hand.
    m_bills->setEnabled(!on);
    m_open->setEnabled(!on && m_model->rowCount() > 0);
    m_scan->setEnabled(on);
    m_arrived->setEnabled(on);
    m_notes->setEnabled(on);
    // Confirm needs both a check in progress and the Dispatch right.
    m_confirm->setEnabled(on && mayWrite());
    m_drop->setEnabled(on);
    if (!on)
        m_billLabel->setText(QStringLiteral("选一张运输单，按回车或“点货”开始点货"));
}

void ArrivalWindow::closeEvent(QCloseEvent* e) {
    // a check half done is the clerk's work: closing drops it only when they say so
    if (m_check &&
        !say(
            this, PromptKind::Question,
            QStringLiteral("运输单 %1 正在点货，还没有确认到货。关闭窗口将放弃这次点货，是否关闭？")
                .arg(documentNumber(m_check->billId())))) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

bool ArrivalWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_bills && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openCurrentBill();
            // Consuming the key keeps the view from handling Enter as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace freight
