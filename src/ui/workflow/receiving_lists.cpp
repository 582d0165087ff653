/*
 * Builds a station's receiving windows: a notice list of notes that arrived here and are not yet
 * handed over in full, and an exception list filtered by state, with dialogs that settle an
 * exception or raise one. Each window sets a PagedListModel subclass that formats cells for
 * display onto its grid and loads it with loadPagedGrid from a query that receiving gives. After
 * each load it widens the columns known to hold long text and puts the cursor back on the record
 * that was current. Both reload paths, success or failure, end in currentChanged, which enables
 * the buttons from the session's Dispatch right and the current row. Actions go to receiving calls
 * or dialogs, and the list is read again once they succeed.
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

namespace freight {

namespace {

using receiving_parts::addButton;
using receiving_parts::addCaptioned;
using receiving_parts::warn;

// What these windows read beyond the lists core gives them (receiving::arrivalList,
// noticeList, exceptionList), as they read it.
namespace shown {
// a notice list with a column for the overdue mark, worked out per row as it is shown
QString withOverdueMark(const QString& list) {
    // The list becomes a subquery with an empty overdue column added, so the grid has a column and
    // a title for the mark; NoticeModel::data fills it per row at display time, since the mark
    // depends on the moment the list was read.
    return QStringLiteral("SELECT n.*, '' AS overdue FROM (%1) n").arg(list);
}
} // namespace shown

// The state choice that means no filter: ExceptionWindow::reload passes an empty state in its
// place.
const QString kAll = QStringLiteral("全部");

// Reads the value through Dialect::dateFrom, so a value that cannot be read as a date shows as an
// empty cell rather than raw text.
QString minute(const QVariant& v) {
    const QDateTime at = Dialect::dateFrom(v);
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// Names are compared without case, so a column that comes back as "OTRANS_ID" still matches
// "Otrans_id".
bool isField(const QSqlRecord& r, int column, const char* name) {
    return r.fieldName(column).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The rows of a paged list read to their end, for printing what the list holds.
void readWhole(PagedListModel* model) {
    // Each fetchMore reads the next page until canFetchMore turns false, so a long list is read
    // whole here.
    while (model->canFetchMore())
        model->fetchMore();
}

// Keeps the row of the same record current after the list was read again.
void keepRow(QTableView* grid, PagedListModel* model, const QString& key, const QVariant& value,
             int fallback) {
    // An invalid value means nothing was current, and the lookup by key is skipped.
    int r = value.isValid() ? model->rowOf(key, value, 5000) : -1;
    // When the record is gone, the cursor goes to the same row number, held to the last row: a
    // fallback of 7 with 5 rows gives 4. An empty list gives -1, and no row is set.
    if (r < 0)
        r = qMin(fallback, model->rowCount() - 1);
    if (r >= 0)
        grid->setCurrentIndex(rowIndex(grid, r));
}

// Columns whose texts are known to be wide (addresses, times, remarks) made wide enough at once.
void widen(QTableView* grid, const PagedListModel* model,
           const QList<QPair<const char*, int>>& widths) {
    const QSqlRecord cols = model->record();
    for (const auto& [field, chars] : widths) {
        // A field missing from the result is skipped. The width is chars times the width of '0'
        // plus 12 pixels, and never narrower than the column already is: with a 7-pixel '0', 24
        // chars give 180.
        const int c = cols.indexOf(QLatin1String(field));
        if (c >= 0)
            grid->setColumnWidth(
                c, qMax(grid->columnWidth(c),
                        grid->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12));
    }
}

// ---- 到货通知 ----

// The notice list as the clerk reads it: dates to the minute, and the notes waiting past the
// days allowed in colour, with how long they have waited.
class NoticeModel : public PagedListModel {
public:
    using PagedListModel::PagedListModel;
    // Set by reload just before loading, so every row is measured against the same moment rather
    // than the time it is painted.
    QDateTime now;
    // Overwritten in the constructor with receiving::noticeDays, the same number the heading
    // shows.
    int days = 3;

    // Days a row's note has waited since it arrived, when that is more than allowed; 0 otherwise.
    int overdueDays(int row) const {
        const QDateTime at = Dialect::dateFrom(record(row).value(QStringLiteral("arrived_at")));
        // A row is not overdue when its arrival cannot be read, or when the arrival plus the
        // allowed days is not yet before now.
        if (!at.isValid() || at.addDays(days) >= now)
            return 0;
        // Never less than 1, so a marked row never reads "0 days". With days set to 0, an arrival
        // earlier today gives a daysTo of 0 and shows 1.
        return qMax(1, int(at.daysTo(now)));
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return PagedListModel::data(index, role);
        const QSqlRecord cols = record();
        // The colours apply to every cell of an overdue row, not only to the overdue column, so
        // they are handled before the display formatting of single columns.
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            if (overdueDays(index.row()) == 0)
                return PagedListModel::data(index, role);
            return role == Qt::BackgroundRole ? QVariant(QColor(255, 226, 204))
                                              : QVariant(QColor(150, 30, 0));
        }
        if (role != Qt::DisplayRole)
            return PagedListModel::data(index, role);
        // This column holds whole fen and is shown as money text through fenText; a null shows
        // empty rather than a zero amount.
        if (isField(cols, index.column(), "cod_due_fen")) {
            const QVariant fen = PagedListModel::data(index, Qt::EditRole);
            return fen.isNull() ? QString() : money::fenText(fen.toLongLong());
        }
        // The query gives this column as '', and the text shown here is worked out from the row's
        // arrival instead.
        if (isField(cols, index.column(), "overdue")) {
            const int d = overdueDays(index.row());
            return d > 0 ? QStringLiteral("超期（已等 %1 天）").arg(d) : QString();
        }
        if (isField(cols, index.column(), "arrived_at") ||
            isField(cols, index.column(), "notified_at"))
            return minute(PagedListModel::data(index, Qt::EditRole));
        return PagedListModel::data(index, role);
    }
};

// Maps result fields to grid headers. NoticeWindow::print picks its column widths by these header
// texts, so renaming a title here changes the printed widths too.
const ColumnTitles kNoticeTitles = {
    {"Otrans_NO", "托运单号"},  {"Rece_name", "收货人"},    {"Rece_tel", "电话"},
    {"Rece_unit", "收货详址"},  {"Total_amount", "件数"},   {"remaining", "未交付件数"},
    {"arrived_at", "到达时间"}, {"overdue", "超期"},        {"notified_at", "最近通知"},
    {"to_collect", "应收运费"}, {"cod_due_fen", "代收货款"}};

// ---- 异常登记 ----

class ExceptionModel : public PagedListModel {
public:
    using PagedListModel::PagedListModel;
    // The raw value is read first, and every role other than display and edit returns it
    // unchanged.
    QVariant data(const QModelIndex& index, int role) const override {
        const QVariant v = PagedListModel::data(index, role);
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid())
            return v;
        const QSqlRecord cols = record();
        const int c = index.column();
        // the grid shows a number as the edit role gives it: the documents' numbers are given
        // as text there too, so that they read "NO.12" and not as a quantity
        const bool document = isField(cols, c, "Otrans_id") || isField(cols, c, "Move_ID") ||
                              isField(cols, c, "piece");
        // Outside the document columns, edit keeps the raw value, so sorting and editing still see
        // numbers; only display is formatted.
        if (role == Qt::EditRole && !document)
            return v;
        if (v.isNull()) // an amount not paid reads empty, not 0 (a server's empty numbers come
                        // typed)
            return QString();
        if (isField(cols, c, "found_at") || isField(cols, c, "closed_at"))
            return minute(v);
        // A zero document id stands for no document and shows empty.
        if (isField(cols, c, "Otrans_id") || isField(cols, c, "Move_ID"))
            return v.isNull() || v.toLongLong() == 0 ? QVariant(QString())
                                                     : QVariant(documentNumber(v.toLongLong()));
        if (isField(cols, c, "piece"))
            return v.isNull() || v.toInt() == 0
                       ? QVariant(QString())
                       : QVariant(QStringLiteral("第 %1 件").arg(v.toInt()));
        return v;
    }
};

const ColumnTitles kExceptionTitles = {
    {"exception_id", "编号"}, {"Otrans_id", "托运单号"}, {"Move_ID", "运输单号"},
    {"piece", "件"},          {"kind", "类型"},          {"quantity", "件数"},
    {"found_by", "登记人"},   {"found_at", "登记时间"},  {"remark", "说明"},
    {"state", "状态"},        {"outcome", "处理结果"},   {"amount", "金额"},
    {"closed_by", "结案人"},  {"closed_at", "结案时间"}, {"close_remark", "结案说明"}};

} // namespace

// ================================================================================ 到货通知

NoticeWindow::NoticeWindow(Database& db, UiSession& session, AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session), m_settings(settings) {
    setObjectName(QStringLiteral("frm_Notice"));
    setWindowTitle(QStringLiteral("到货通知"));
    // Empty when no station is set for this database; the heading and the printout then say so.
    m_place = receiving::ownPlace(db);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("lbl_heading"));
    m_heading->setText(
        QStringLiteral("到达本站（%1）还没有交付完的托运单，到达超过 %2 天的标为超期。")
            .arg(m_place.isEmpty() ? QStringLiteral("未设本站") : m_place)
            .arg(receiving::noticeDays(settings)));
    auto* bar = new QHBoxLayout;
    QPushButton* find = addButton(bar, this, "btn_find", QStringLiteral("刷新(&Q)"));
    m_notify = addButton(bar, this, "btn_notify", QStringLiteral("已通知(&T)"));
    m_notify->setToolTip(QStringLiteral("记下已通知当前托运单的收货人（F2）"));
    QPushButton* printButton = addButton(bar, this, "btn_print", QStringLiteral("打印(&P)"));
    bar->addStretch();
    connect(find, &QPushButton::clicked, this, &NoticeWindow::reload);
    connect(m_notify, &QPushButton::clicked, this, &NoticeWindow::markCurrent);
    connect(printButton, &QPushButton::clicked, this, &NoticeWindow::print);
    // one key per call made: the clerk goes down the list with the phone in hand
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    // The shortcut fires only while focus is inside this window, so F2 in another open window does
    // not mark a note here.
    f2->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f2, &QShortcut::activated, this, [this] {
        // Checks the button first, so F2 obeys the same rule of right and current row as 已通知.
        if (m_notify->isEnabled())
            markCurrent();
    });

    m_grid = makeListGrid("grd_Notice", this);
    m_grid->setAccessibleName(QStringLiteral("到货通知"));
    auto* model = new NoticeModel(this);
    // Uses the same setting as the heading, so the text and the colouring agree.
    model->days = receiving::noticeDays(settings);
    m_model = model;
    reportPageFailures(m_model, this);
    m_grid->setModel(m_model);
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("lbl_totals"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(m_heading);
    top->addLayout(bar);
    top->addWidget(m_grid, 1);
    top->addWidget(m_totals);
    // Every move of the current row re-evaluates the button states.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { currentChanged(); });
    // Given isVisible as its condition and reload as its action, so automatic reloading is tied to
    // this window being shown.
    new ListRefresher(
        this, db, [this] { return isVisible(); }, [this] { reload(); });
    reload();
    m_grid->setFocus(); // the clerk starts on the list: arrows, F2
}

bool NoticeWindow::reload() {
    // The current record's key is taken before loading, because the load replaces the model's
    // rows.
    const QModelIndex was = m_grid->currentIndex();
    const QVariant keep =
        was.isValid() ? m_model->record(was.row()).value(QStringLiteral("Otrans_id")) : QVariant();
    const road::ListQuery q = receiving::noticeList(m_db, m_place);
    // the mark is worked out per row from the arrival, against the time the list was read
    static_cast<NoticeModel*>(m_model)->now = QDateTime::currentDateTime();
    const QString rows = shown::withOverdueMark(q.rows);
    // On a failed load the database error is shown and the buttons are re-evaluated against what
    // the grid now holds.
    if (!loadPagedGrid(m_db, m_model, m_grid, rows, q.binds, q.order, kNoticeTitles, 70)) {
        warn(this, windowTitle(), m_db.lastError());
        currentChanged();
        return false;
    }
    widen(m_grid, m_model,
          {{"Rece_unit", 24},
           {"arrived_at", 16},
           {"notified_at", 16},
           {"overdue", 17},
           {"Rece_tel", 13}});
    keepRow(m_grid, m_model, QStringLiteral("Otrans_id"), keep, was.isValid() ? was.row() : 0);
    showTotals();
    currentChanged();
    return true;
}

void NoticeWindow::showTotals() {
    // summed from the rows read: the whole list when it came in one page (a station's day);
    // a longer one is summed when printed, which reads it to its end anyway, rather than
    // making every opening read a list that can hold years of notes
    qint64 pieces = 0, remaining = 0, fen = 0;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QSqlRecord row = m_model->record(r);
        pieces += row.value(QStringLiteral("Total_amount")).toLongLong();
        remaining += row.value(QStringLiteral("remaining")).toLongLong();
        // to_collect is in yuan, so it is turned into rounded fen before summing: 12.5 becomes
        // 1250.
        fen += qRound64(row.value(QStringLiteral("to_collect")).toDouble() * 100);
    }
    const QString sums = QStringLiteral("共 %1 票，%2 件，未交付 %3 件，应收运费 %4 元")
                             .arg(m_model->rowCount())
                             .arg(pieces)
                             .arg(remaining)
                             .arg(dashboard::moneyText(fen));
    // While pages remain unread the sums would cover only part of the list, so only the count read
    // so far is shown.
    m_totals->setText(
        m_model->canFetchMore()
            ? QStringLiteral("已读出前 %1 票，打印时合计全部").arg(m_model->rowCount())
            : sums);
}

void NoticeWindow::currentChanged() {
    // finance and read-only look on; the core refuses them anyway
    m_notify->setEnabled(m_session.allowed(Right::Dispatch) && m_grid->currentIndex().isValid());
}

bool NoticeWindow::markCurrent() {
    const QModelIndex i = m_grid->currentIndex();
    if (!i.isValid())
        return false;
    // Otrans_id of the current row is the note that markNotified records.
    const qint64 note = m_model->record(i.row()).value(QStringLiteral("Otrans_id")).toLongLong();
    QString err;
    bool ok = false;
    ok = receiving::markNotified(m_db, m_session.at(windowTitle()), note, {}, &err);
    // On a refusal the core's message is shown and the list is left as it was.
    if (!ok) {
        warn(this, windowTitle(), err);
        return false;
    }
    // The row number is taken before reloading. keepRow then puts the cursor back on the same
    // note, which stays listed until it is delivered, and the next line moves it one down. On the
    // last row the cursor stays put.
    const int row = i.row();
    reload();
    // on to the next consignee to call
    if (row + 1 < m_model->rowCount())
        m_grid->setCurrentIndex(rowIndex(m_grid, row + 1));
    m_grid->setFocus();
    return true;
}

void NoticeWindow::print() {
    // The whole list is read first, so that the printout and the totals line under it cover every
    // row, not only the pages already shown.
    readWhole(m_model);
    showTotals();
    print::PrintedGrid g = print::gridFromView(m_grid);
    g.before = QStringLiteral("到货通知    到达站：%1")
                   .arg(m_place.isEmpty() ? QStringLiteral("（未设本站）") : m_place);
    g.after = m_totals->text() + QStringLiteral("\n操作员：") + m_session.operatorName() +
              QStringLiteral("    打印时间：") +
              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Widths are chosen by header text: the address 18, the two times 12, the overdue mark 11 and
    // every other column 8.
    g.widths.clear();
    for (const QString& h : g.headers)
        g.widths << (h == QStringLiteral("收货详址")                                      ? 18
                     : h == QStringLiteral("到达时间") || h == QStringLiteral("最近通知") ? 12
                     : h == QStringLiteral("超期")                                        ? 11
                                                                                          : 8);
    print::printGrid(g, windowTitle(), this, PromptSeam::current().printTarget(windowTitle()), 10.0,
                     print::progressDialog(this, windowTitle()), true);
}

// ================================================================================ 异常登记

ExceptionWindow::ExceptionWindow(Database& db, UiSession& session, QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session) {
    setObjectName(QStringLiteral("frm_Exceptions"));
    setWindowTitle(QStringLiteral("异常登记"));
    m_place = receiving::ownPlace(db);
    auto* bar = new QHBoxLayout;
    m_state = new QComboBox(this);
    m_state->setObjectName(QStringLiteral("cbo_state"));
    // The order matters: index 0 is the open state, which raiseByHand switches to.
    m_state->addItems({receiving::Open, receiving::Closed, kAll});
    m_state->setMinimumContentsLength(4);
    addCaptioned(bar, this, QStringLiteral("状态(&S)"), m_state);
    m_close = addButton(bar, this, "btn_close_exception", QStringLiteral("结案(&J)"));
    m_raise = addButton(bar, this, "btn_raise", QStringLiteral("登记(&N)"));
    bar->addStretch();
    // Each change of the state filter reloads the list.
    connect(m_state, &QComboBox::currentIndexChanged, this, &ExceptionWindow::reload);
    connect(m_close, &QPushButton::clicked, this, &ExceptionWindow::closeCurrent);
    connect(m_raise, &QPushButton::clicked, this, &ExceptionWindow::raiseByHand);
    m_grid = makeListGrid("grd_Exceptions", this);
    m_grid->setAccessibleName(QStringLiteral("异常"));
    m_model = new ExceptionModel(this);
    reportPageFailures(m_model, this);
    m_grid->setModel(m_model);
    // Enter or a double click on a row starts 结案. This bypasses the button, which is why
    // closeCurrent checks that the button is enabled.
    connect(m_grid, &QTableView::activated, this, &ExceptionWindow::closeCurrent);
    auto* top = new QVBoxLayout(this);
    top->addLayout(bar);
    top->addWidget(m_grid, 1);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { currentChanged(); });
    new ListRefresher(
        this, db, [this] { return isVisible(); }, [this] { reload(); });
    reload();
    m_grid->setFocus(); // arrows to an exception, Enter to settle it
}

bool ExceptionWindow::reload() {
    const QModelIndex was = m_grid->currentIndex();
    const QVariant keep = was.isValid()
                              ? m_model->record(was.row()).value(QStringLiteral("exception_id"))
                              : QVariant();
    // 全部 becomes an empty state for exceptionList.
    const QString state = m_state->currentText() == kAll ? QString() : m_state->currentText();
    const road::ListQuery q = receiving::exceptionList(m_db, m_place, state);
    if (!loadPagedGrid(m_db, m_model, m_grid, q.rows, q.binds, q.order, kExceptionTitles, 64)) {
        warn(this, windowTitle(), m_db.lastError());
        currentChanged();
        return false;
    }
    widen(m_grid, m_model,
          {{"found_at", 16},
           {"closed_at", 16},
           {"remark", 20},
           {"close_remark", 20},
           {"Otrans_id", 9},
           {"Move_ID", 9}});
    keepRow(m_grid, m_model, QStringLiteral("exception_id"), keep, was.isValid() ? was.row() : 0);
    currentChanged();
    return true;
}

void ExceptionWindow::currentChanged() {
    const bool may = m_session.allowed(Right::Dispatch);
    const QModelIndex i = m_grid->currentIndex();
    // Only an open exception can be closed, and only by a session with the Dispatch right.
    m_close->setEnabled(may && i.isValid() &&
                        m_model->record(i.row()).value(QStringLiteral("state")).toString() ==
                            receiving::Open);
    m_raise->setEnabled(may);
}

void ExceptionWindow::closeCurrent() {
    // The same rule as the button applies when the call comes from the grid's activation.
    if (!m_close->isEnabled())
        return;
    const QModelIndex i = m_grid->currentIndex();
    if (!i.isValid())
        return;
    const QSqlRecord r = m_model->record(i.row());
    const qint64 id = r.value(QStringLiteral("exception_id")).toLongLong();
    // The text shown in the dialog: the id, the note's document number, the kind and the pieces,
    // with the remark in brackets only when there is one.
    const QString about =
        QStringLiteral("异常 %1：托运单 %2，%3 %4 件%5")
            .arg(QString::number(id),
                 documentNumber(r.value(QStringLiteral("Otrans_id")).toLongLong()),
                 r.value(QStringLiteral("kind")).toString(),
                 r.value(QStringLiteral("quantity")).toString(),
                 r.value(QStringLiteral("remark")).toString().isEmpty()
                     ? QString()
                     : QStringLiteral("（%1）").arg(r.value(QStringLiteral("remark")).toString()));
    // Opened without blocking and deleted when closed. Only an accepted close reloads the list,
    // while a cancel leaves the list and the cursor as they were.
    auto* d = new CloseExceptionDialog(m_db, m_session, id, about, this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QDialog::accepted, this, [this] {
        reload();
        m_grid->setFocus();
    });
    d->open();
}

void ExceptionWindow::raiseByHand() {
    if (!m_raise->isEnabled())
        return;
    auto* d = new RaiseExceptionDialog(m_db, m_session, this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QDialog::accepted, this, [this, d] {
        // The id of the exception just raised, used to put the cursor on it after the reload.
        const qint64 id = d->raisedId();
        // the new one is open: shown where the list shows open ones
        if (m_state->currentText() == receiving::Closed)
            m_state->setCurrentIndex(0);
        reload();
        // Stays negative when the new exception is not among the rows read, and the cursor is then
        // not moved.
        const int r = m_model->rowOf(QStringLiteral("exception_id"), id);
        if (r >= 0)
            m_grid->setCurrentIndex(rowIndex(m_grid, r));
        m_grid->setFocus();
    });
    d->open();
}

} // namespace freight
