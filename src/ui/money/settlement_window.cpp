/*
 * Runs the clerk's daily settlement window. The upper grid shows either the operator's unsettled
 * collections or the lines of an opened settlement, with sums by kind and by method. The lower
 * grid lists this place's settlements, filtered by state. m_showing picks the upper source: 0
 * means the clerk's own unsettled collections, and a row activated below sets it to that
 * settlement's id. The settle, correct, confirm and return actions each call a money:: function
 * with an audit context, then reload both grids. Settling also prints the new settlement.
 */
#include "ui/money/settlement_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/db/audit.h"
#include "core/db/counters.h"
#include "core/db/database.h"
#include "core/db/dialect.h"
#include "core/money/collections.h"
#include "core/workflow/receiving.h"
#include "print/document_printer.h"
#include "ui/common/list_refresh.h"
#include "ui/common/prompts.h"
#include "ui/common/session.h"
#include "ui/common/titled_grid.h"

namespace freight {

namespace {

// When this last filter entry is chosen, an empty state is passed and no state condition is added.
const QString kAll = QStringLiteral("全部");

// The lists this window shows, as it reads them; settling, confirming and the sums are core's
// (money::settle, settledLines, settledByMethod, ...).
namespace shown {
// the 日结单 of a place (all places where it has none), of one state or (empty) all
QString settlements(const QString& place, const QString& state, QVariantList* binds) {
    // WHERE 1 = 1 lets each optional filter append " AND ..." the same way, and binds grow in step
    // with the placeholders. For example, a place with an empty state gives one bind and only the
    // place condition.
    QString sql = QStringLiteral(
        "SELECT settlement_id, clerk, made_at, freight_fen, cod_fen, lines, state, confirmed_by, "
        "confirmed_at, reason FROM settlement WHERE 1 = 1");
    if (!place.isEmpty()) {
        sql += QStringLiteral(" AND place = ?");
        *binds << place;
    }
    if (!state.isEmpty()) {
        sql += QStringLiteral(" AND state = ?");
        *binds << state;
    }
    return sql + QStringLiteral(" ORDER BY settlement_id DESC LIMIT 500");
}
// Column order: clerk 0, place 1, made_at 2, freight 3, cod 4, state 5, as printSettlement reads
// them.
const QString SettlementHead =
    QStringLiteral("SELECT clerk, place, made_at, freight_fen, cod_fen, state FROM settlement "
                   "WHERE settlement_id = ?");
} // namespace shown

// Same prompt path as the COD window, with this window's own caption.
bool say(QWidget* owner, PromptKind kind, const QString& text) {
    return PromptSeam::current().show(Prompt{kind, QStringLiteral("收款日结"), text, owner});
}

// Cells here hold formatted text. number only right-aligns the cell and does not store a numeric
// value.
void put(QTableWidget* t, int row, int column, const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t->setItem(row, column, item);
}

// Null is not checked here. The caller checks first where a column can be null, as for
// confirmed_at.
QString when(const QVariant& v) {
    return Dialect::dateFrom(v).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// An empty operator name falls back to a fixed label. Listing and settling both use this, so they
// always name the same clerk.
QString clerkOf(const UiSession& session) {
    return session.operatorName().isEmpty() ? QStringLiteral("(系统)") : session.operatorName();
}

} // namespace

SettlementWindow::SettlementWindow(Database& db, UiSession& session, AppSettings& settings,
                                   QWidget* parent)
    : QWidget(parent), m_db(db), m_session(session), m_settings(settings) {
    setObjectName(QStringLiteral("frm_Settlement"));
    setWindowTitle(QStringLiteral("收款日结"));

    // The heading text is set in reload according to m_showing.
    m_mine = new QLabel(this);
    m_mine->setObjectName(QStringLiteral("lbl_mine"));
    // Column 0 of each line row carries the collection's id in UserRole, which correctCurrent
    // reads.
    m_lines =
        makeItemGrid("grd_Unsettled",
                     {QStringLiteral("托运单号"), QStringLiteral("款项"), QStringLiteral("金额"),
                      QStringLiteral("方式"), QStringLiteral("凭证号"), QStringLiteral("收款时间"),
                      QStringLiteral("说明")},
                     this);
    m_lines->setColumnWidth(4, 150);
    m_lines->setColumnWidth(5, 140);
    m_sums = new QLabel(this);
    m_sums->setObjectName(QStringLiteral("lbl_sums"));
    m_sums->setWordWrap(true);
    // Enabled or disabled in reload according to the view, the lines and the rights.
    m_settle = new QPushButton(QStringLiteral("结账(&J)"), this);
    m_settle->setObjectName(QStringLiteral("btn_settle"));
    // a collection taken wrongly is put right by its opposite, with the reason, never changed
    m_correctWhy = new QLineEdit(this);
    m_correctWhy->setObjectName(QStringLiteral("edt_correct_reason"));
    m_correctWhy->setPlaceholderText(QStringLiteral("冲正的原因"));
    m_correct = new QPushButton(QStringLiteral("冲正(&Z)"), this);
    m_correct->setObjectName(QStringLiteral("btn_correct"));
    m_mineButton = new QPushButton(QStringLiteral("我的未结账(&W)"), this);
    m_mineButton->setObjectName(QStringLiteral("btn_mine"));
    auto* top = new QHBoxLayout;
    top->addWidget(m_sums, 1);
    top->addWidget(m_correctWhy);
    top->addWidget(m_correct);
    top->addWidget(m_mineButton);
    top->addWidget(m_settle);

    // Waiting is the first item, so the list starts filtered to waiting settlements.
    m_state = new QComboBox(this);
    m_state->setObjectName(QStringLiteral("cbx_state"));
    m_state->addItems({money::settlementState::Waiting, money::settlementState::Confirmed,
                       money::settlementState::Returned, kAll});
    auto* stateLabel = new QLabel(QStringLiteral("本站日结单(&S)"), this);
    stateLabel->setBuddy(m_state);
    // Column 0 carries the settlement id in UserRole. currentSettlement reads it.
    m_settlements = makeItemGrid(
        "grd_Settlements",
        {QStringLiteral("日结单号"), QStringLiteral("收款人"), QStringLiteral("结账时间"),
         QStringLiteral("运费"), QStringLiteral("代收货款"), QStringLiteral("合计"),
         QStringLiteral("笔数"), QStringLiteral("状态"), QStringLiteral("确认人"),
         QStringLiteral("确认时间"), QStringLiteral("退回原因")},
        this);
    m_settlements->setColumnWidth(2, 140);
    m_settlements->setColumnWidth(9, 140);
    m_confirm = new QPushButton(QStringLiteral("交款确认(&Q)"), this);
    m_confirm->setObjectName(QStringLiteral("btn_confirm"));
    m_reason = new QLineEdit(this);
    m_reason->setObjectName(QStringLiteral("edt_reason"));
    m_reason->setPlaceholderText(QStringLiteral("退回的原因"));
    m_return = new QPushButton(QStringLiteral("退回(&T)"), this);
    m_return->setObjectName(QStringLiteral("btn_return"));
    auto* print = new QPushButton(QStringLiteral("打印日结单(&P)"), this);
    print->setObjectName(QStringLiteral("btn_print"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(stateLabel);
    bottom->addWidget(m_state);
    bottom->addStretch();
    bottom->addWidget(m_confirm);
    bottom->addWidget(m_reason);
    bottom->addWidget(m_return);
    bottom->addWidget(print);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_mine);
    layout->addWidget(m_lines, 3);
    layout->addLayout(top);
    layout->addLayout(bottom);
    layout->addWidget(m_settlements, 2);

    connect(m_settle, &QPushButton::clicked, this, &SettlementWindow::settle);
    connect(m_correct, &QPushButton::clicked, this, &SettlementWindow::correctCurrent);
    // a 日结单 opened (double-click or Enter) shows its lines above, where one may be corrected
    connect(m_settlements, &QTableWidget::cellActivated, this, [this] {
        m_showing = currentSettlement();
        reload();
    });
    // Goes back to the operator's own unsettled collections.
    connect(m_mineButton, &QPushButton::clicked, this, [this] {
        m_showing = 0;
        reload();
    });
    connect(m_confirm, &QPushButton::clicked, this, &SettlementWindow::confirmCurrent);
    connect(m_return, &QPushButton::clicked, this, &SettlementWindow::returnCurrent);
    // Prints only when a settlement is selected; an id of 0 does nothing.
    connect(print, &QPushButton::clicked, this, [this] {
        if (const qint64 id = currentSettlement())
            printSettlement(id);
    });
    // A change of filter rebuilds both grids, not just the lower one.
    connect(m_state, &QComboBox::currentIndexChanged, this, &SettlementWindow::reload);
    new ListRefresher(
        this, db, [] { return true; }, [this] { reload(); });
    reload();
    resize(980, 640);
}

void SettlementWindow::reload() {
    // Recomputed on every reload from the session, so a change of operator shows their own
    // collections.
    const QString clerk = clerkOf(m_session);
    // one's own unsettled collections, or the lines of a 日结单 opened below (to correct one)
    m_mine->setText(m_showing
                        ? QStringLiteral("日结单 %1 的收款（冲正一笔：选中它，写明原因，按“冲正”）")
                              .arg(m_showing)
                        : QStringLiteral("%1 未结账的收款").arg(clerk));
    // The way back is offered only while a settlement is open.
    m_mineButton->setVisible(m_showing != 0);
    // A settlement's lines come from settledLines; otherwise the clerk's unsettled lines come from
    // money::unsettled.
    const QList<money::Line> lines =
        m_showing ? money::settledLines(m_db, m_showing) : money::unsettled(m_db, clerk);
    // Rows are sized first, so put can fill each cell by index.
    m_lines->setRowCount(int(lines.size()));
    QMap<QString, qint64> byMethod;
    qint64 freight = 0, cod = 0;
    for (int r = 0; r < lines.size(); ++r) {
        const money::Line& l = lines[r];
        put(m_lines, r, 0, documentNumber(l.noteId));
        put(m_lines, r, 1, l.kind);
        put(m_lines, r, 2, money::fenText(l.fen), true);
        put(m_lines, r, 3, l.method);
        put(m_lines, r, 4, l.reference);
        put(m_lines, r, 5, l.at.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        put(m_lines, r, 6, l.reason);
        m_lines->item(r, 0)->setData(Qt::UserRole, l.id);
        (l.kind == money::kind::Cod ? cod : freight) += l.fen;
        // QMap keeps its keys sorted, so the per-method part lists methods by name, not in the
        // order they were met.
        byMethod[l.method] += l.fen;
    }
    QStringList methods;
    for (auto it = byMethod.begin(); it != byMethod.end(); ++it)
        methods << QStringLiteral("%1 %2").arg(it.key(), money::fenText(it.value()));
    // With no lines the empty message is shown even while a settlement is open. Otherwise the
    // count, the two sums, their total and the per-method sums are shown.
    m_sums->setText(
        lines.isEmpty()
            ? QStringLiteral("没有未结账的收款。")
            : QStringLiteral("%1 笔：运费 %2 元，代收货款 %3 元，合计 <b>%4 元</b>（%5）")
                  .arg(lines.size())
                  .arg(money::fenText(freight), money::fenText(cod), money::fenText(freight + cod),
                       methods.join(QStringLiteral("，"))));
    // Settling is allowed only in the clerk's own view, with at least one line, and with
    // Right::Dispatch.
    m_settle->setEnabled(!m_showing && !lines.isEmpty() && m_session.allowed(Right::Dispatch));

    // The selected settlement is remembered so the same id can be selected again after the refill.
    const qint64 keep = currentSettlement();
    QVariantList binds;
    // The place is read fresh through receiving::ownPlace. The all-states entry is turned into an
    // empty state.
    const QString sql = shown::settlements(
        receiving::ownPlace(m_db),
        m_state->currentText() != kAll ? m_state->currentText() : QString(), &binds);
    QSqlQuery q = m_db.select(sql, binds);
    m_settlements->setRowCount(0);
    while (q.next()) {
        const int r = m_settlements->rowCount();
        m_settlements->insertRow(r);
        put(m_settlements, r, 0, q.value(0).toString());
        m_settlements->item(r, 0)->setData(Qt::UserRole, q.value(0).toLongLong());
        put(m_settlements, r, 1, q.value(1).toString());
        put(m_settlements, r, 2, when(q.value(2)));
        put(m_settlements, r, 3, money::fenText(q.value(3).toLongLong()), true);
        put(m_settlements, r, 4, money::fenText(q.value(4).toLongLong()), true);
        // The total column is computed here as freight plus COD fen, then formatted.
        put(m_settlements, r, 5, money::fenText(q.value(3).toLongLong() + q.value(4).toLongLong()),
            true);
        // The count of lines is right-aligned with the amounts.
        put(m_settlements, r, 6, q.value(5).toString(), true);
        put(m_settlements, r, 7, q.value(6).toString());
        put(m_settlements, r, 8, q.value(7).toString());
        // A settlement not yet confirmed has a null time and shows a blank cell.
        put(m_settlements, r, 9, q.value(8).isNull() ? QString() : when(q.value(8)));
        put(m_settlements, r, 10, q.value(9).toString());
        if (q.value(0).toLongLong() == keep)
            m_settlements->setCurrentCell(r, 0);
    }
    // With no kept row, the first (newest) row is selected, so currentSettlement is non-zero
    // whenever the list has rows.
    if (m_settlements->currentRow() < 0 && m_settlements->rowCount() > 0)
        m_settlements->setCurrentCell(0, 0);
    // Rights are checked again on every reload, so the confirm and return controls follow the
    // session.
    const bool finance = m_session.allowed(Right::Accounts);
    m_confirm->setEnabled(finance);
    m_return->setEnabled(finance);
    m_reason->setEnabled(finance);
}

// Returns 0 when the grid is not yet built, no row is current or column 0 is empty. Callers treat
// 0 as "none".
qint64 SettlementWindow::currentSettlement() const {
    const int r = m_settlements ? m_settlements->currentRow() : -1;
    if (r < 0 || !m_settlements->item(r, 0))
        return 0;
    return m_settlements->item(r, 0)->data(Qt::UserRole).toLongLong();
}

bool SettlementWindow::settle() {
    QString err;
    std::optional<qint64> id;
    // On failure the grids are reloaded anyway before returning false, so the list reflects
    // whatever was left unsettled.
    id = money::settle(m_db, m_session.at(windowTitle()), clerkOf(m_session), &err);
    if (!id) {
        say(this, PromptKind::Warning, QStringLiteral("没有结账：") + err);
        reload();
        return false;
    }
    qint64 cash = 0;
    // Only the cash method is summed for the hand-over message. For example, 5000 fen in cash and
    // 3000 fen by transfer ask for 5000 fen only.
    for (const auto& [method, fen] : money::settledByMethod(m_db, *id))
        if (method == money::method::Cash)
            cash += fen;
    say(this, PromptKind::Information,
        cash > 0 ? QStringLiteral("日结单 %1 已生成，请把现金 %2 元交给财务。")
                       .arg(*id)
                       .arg(money::fenText(cash))
                 : QStringLiteral("日结单 %1 已生成（没有现金，都是转账等方式收的）。").arg(*id));
    // Switching the filter to waiting makes the new settlement visible. If the index changes,
    // currentIndexChanged reloads once, and the explicit reload follows. The return value is the
    // print result.
    m_state->setCurrentText(money::settlementState::Waiting);
    reload();
    return printSettlement(*id);
}

bool SettlementWindow::printSettlement(qint64 id) {
    print::PrintedGrid g;
    // Without a head row, nothing is printed and false is returned.
    const QList<QSqlRecord> s = m_db.rows(shown::SettlementHead, {id});
    if (s.isEmpty())
        return false;
    g.before = QStringLiteral("日结单 %1").arg(id);
    g.about = {QStringLiteral("收款人：%1　站点：%2　结账时间：%3　状态：%4")
                   .arg(s.first().value(0).toString(), s.first().value(1).toString(),
                        when(s.first().value(2)), s.first().value(5).toString())};
    g.headers = {QStringLiteral("托运单号"), QStringLiteral("款项"),     QStringLiteral("方式"),
                 QStringLiteral("凭证号"),   QStringLiteral("收款时间"), QStringLiteral("金额")};
    g.numeric = {false, false, false, false, false, true};
    // n counts the printed lines for the total label.
    int n = 0;
    for (const money::Line& l : money::settledLines(m_db, id)) {
        g.rows << QStringList{documentNumber(l.noteId),
                              l.kind,
                              l.method,
                              l.reference,
                              l.at.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                              money::fenText(l.fen)};
        ++n;
    }
    // The printed total comes from the head's freight and COD, not from summing the lines above
    // it.
    const qint64 total = s.first().value(3).toLongLong() + s.first().value(4).toLongLong();
    g.rows << QStringList{QStringLiteral("合计 %1 笔").arg(n),
                          QString(),
                          QString(),
                          QString(),
                          QString(),
                          money::fenText(total)};
    // what is handed in is counted by method: the cash in the drawer, the rest by its references
    QStringList byMethod;
    // The footer lists each method's sum from money::settledByMethod, before the blanks for the
    // two signatures.
    for (const auto& [method, fen] : money::settledByMethod(m_db, id))
        byMethod << QStringLiteral("%1 %2 元").arg(method, money::fenText(fen));
    g.after = QStringLiteral("运费 %1 元，代收货款 %2 "
                             "元（%3）。　交款人：________　收款（财务）：________　打印：%4 %5")
                  .arg(money::fenText(s.first().value(3).toLongLong()),
                       money::fenText(s.first().value(4).toLongLong()),
                       byMethod.join(QStringLiteral("，")), m_session.operatorName(),
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    const QString title = QStringLiteral("日结单 %1").arg(id);
    return print::printGrid(g, title, this, PromptSeam::current().printTarget(title));
}

// The line id comes from column 0's UserRole. money::correct receives the reason text and can
// reject it. This works both on the clerk's unsettled lines and on an opened settlement's lines.
bool SettlementWindow::correctCurrent() {
    const int row = m_lines->currentRow();
    if (row < 0 || !m_lines->item(row, 0)) {
        say(this, PromptKind::Warning, QStringLiteral("请先选中要冲正的一笔收款。"));
        return false;
    }
    const qint64 id = m_lines->item(row, 0)->data(Qt::UserRole).toLongLong();
    QString err;
    std::optional<qint64> done;
    // On failure focus goes to the reason field. On success the reason is cleared and both grids
    // reload.
    done = money::correct(m_db, m_session.at(windowTitle()), id, m_correctWhy->text(), &err);
    if (!done) {
        say(this, PromptKind::Warning, QStringLiteral("没有冲正：") + err);
        m_correctWhy->setFocus(Qt::OtherFocusReason);
        return false;
    }
    m_correctWhy->clear();
    reload();
    return true;
}

// With nothing selected it returns false with no message. Otherwise it reloads after either
// outcome.
bool SettlementWindow::confirmCurrent() {
    const qint64 id = currentSettlement();
    if (!id)
        return false;
    QString err;
    bool done = false;
    done = money::confirmSettlement(m_db, m_session.at(windowTitle()), id, &err);
    say(this, done ? PromptKind::Information : PromptKind::Warning,
        done ? QStringLiteral("日结单 %1 已交款确认。").arg(id)
             : QStringLiteral("没有确认：") + err);
    reload();
    return done;
}

// The reason is passed to money::returnSettlement, which may refuse it. Failure leaves the text
// and focuses the field, and success clears it and reloads.
bool SettlementWindow::returnCurrent() {
    const qint64 id = currentSettlement();
    if (!id)
        return false;
    QString err;
    bool done = false;
    done = money::returnSettlement(m_db, m_session.at(windowTitle()), id, m_reason->text(), &err);
    if (!done) {
        say(this, PromptKind::Warning, QStringLiteral("没有退回：") + err);
        m_reason->setFocus(Qt::OtherFocusReason);
        return false;
    }
    say(this, PromptKind::Information,
        QStringLiteral("日结单 %1 已退回，其中的收款要由收款人重新结账。").arg(id));
    m_reason->clear();
    reload();
    return true;
}

} // namespace freight
